// Shared helpers of the effects' tests: a video device without GL whose buffers live in memory
// (every lock and draw recorded), a camera that sees a box around the origin, and a world of
// effects made on that device for a test game.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/math/camera/camera.h"
#include "core/math/matrix.h"
#include "core/math/scalar.h"
#include "core/objects/registry.h"
#include "tests/devices/video/sprite_fixtures.h"
#include "tests/world/world_fixtures.h"
#include "world/effects/world_effects.h"

namespace zr::test {

// 16- or 32-bit indices in memory, as the device would choose them.
class WideIndexBuffer : public IndexBuffer {
public:
    WideIndexBuffer(int32_t count, bool wide)
        : wide_(wide), wideValues_(wide ? static_cast<size_t>(count) : 0), narrowValues_(wide ? 0 : static_cast<size_t>(count)),
          count_(count) {}
    bool IsLocked() const override { return locked_; }
    void* Lock(ElementRange range, int32_t) override {
        if (locked_ || range.first < 0 || range.count <= 0 || range.first + range.count > count_) return nullptr;
        locked_ = true;
        lockFirsts.push_back(range.first);
        if (wide_) return wideValues_.data() + range.first;
        return narrowValues_.data() + range.first;
    }
    uint32_t* GetIndex(int32_t) override { return nullptr; }
    void Unlock() override { locked_ = false; }
    void SetStartIndex(int32_t) override {}
    bool Is16Bit() const override { return !wide_; }
    void OnDeviceLost() override {}
    void OnDeviceReset() override {}
    void RebuildWithCopy() override {}
    int32_t GetIndexCount() const override { return count_; }
    int32_t GetStartIndex() const override { return 0; }
    void SetName(WStringView n) override { name_ = WString(n); }
    const WString& GetName() const override { return name_; }
    bool IsDefaultPool() const override { return true; }

    uint32_t At(int32_t i) const {
        return wide_ ? wideValues_[static_cast<size_t>(i)] : narrowValues_[static_cast<size_t>(i)];
    }
    std::vector<int32_t> lockFirsts;

private:
    bool wide_;
    std::vector<uint32_t> wideValues_;
    std::vector<uint16_t> narrowValues_;
    int32_t count_;
    bool locked_ = false;
    WString name_;
};

// Buffers and vertex formats in memory, named stand-in shaders (each serving the passes given to
// the device), textures of a size; every draw is recorded with its shader and ranges.
class EffectsTestDevice : public VideoDevice {
public:
    explicit EffectsTestDevice(bool hardware = true) {
        flags_ = hardware ? kHardwareVertexProcessing : 0;
        backBufferWidth_ = 640;
        backBufferHeight_ = 480;
        pixelShaderLevel_ = 30;
    }
    bool Reset(WindowBase*, int32_t, int32_t, int32_t, std::vector<Texture*>*) override { return true; }
    void SetGamma(float, float) override {}
    Texture* CreateTexture(const TextureDesc& d) override {
        return new SizedTexture(static_cast<float>(d.imageWidth), static_cast<float>(d.imageHeight), u"");
    }
    Shader* CreateShader(WStringView fileName) override {
        auto* s = new PassShader(fileName, passMask);
        shaders.push_back(s);
        return s;
    }
    VertexBuffer* CreateVertexBuffer(int32_t size, int32_t count, bool, bool) override {
        auto* b = new MemoryVertexBuffer(size, count);
        vertexBuffers.push_back(b);
        return b;
    }
    IndexBuffer* CreateIndexBuffer(int32_t count, int32_t addressed, bool, bool) override {
        return new WideIndexBuffer(count, addressed > kMax16BitIndexedVertices);
    }
    VertexFormat* CreateVertexFormat(const std::vector<VertexElement>& e) override { return new FormatStub(e); }
    void SetVertexStreams(int32_t, VertexBuffer* b) override { bound = b; }
    void SetShader(Shader* s, int32_t pass, int32_t) override {
        shader = s;
        shaderPass = pass;
    }
    void Clear(int32_t, const ColorF&, float, int32_t) override {}
    bool CaptureScreen(std::vector<uint32_t>&, int32_t*, int32_t*) override { return false; }
    void DumpStats() override {}
    void DrawIndexed(ElementRange indices, ElementRange vertices, int32_t) override {
        draws.push_back({shader ? ToUtf8(shader->GetName()) : std::string(), shaderPass, indices, vertices,
                         bound ? bound->GetStartVertex() : 0});
    }

    // A shader whose default technique serves the passes of a mask.
    class PassShader : public NamedShader {
    public:
        PassShader(WStringView name, int32_t mask) : NamedShader(name), mask_(mask) {}
        int32_t GetPassMask(int32_t) override { return mask_; }
        void SetMask(int32_t mask) { mask_ = mask; }

    private:
        int32_t mask_;
    };

    struct Draw {
        std::string shader;
        int32_t pass;
        ElementRange indices;
        ElementRange vertices;
        int32_t startVertex;
    };
    // The passes the shaders it makes serve (every pass by default).
    int32_t passMask = -1;
    std::vector<Draw> draws;
    std::vector<Shader*> shaders;
    std::vector<MemoryVertexBuffer*> vertexBuffers;
    VertexBuffer* bound = nullptr;
    Shader* shader = nullptr;
    int32_t shaderPass = -1;
};

// A camera 1000 units in front of the origin looking at it (along +z).
inline void LookAtOrigin(zrCamera* camera) {
    camera->SetPosition(Vector3(0.0f, 0.0f, -1000.0f));
    camera->SetRotation(LookAlong(Vector3(0.0f, 0.0f, 1.0f)));
    camera->SetViewport(IntRect{0, 0, 640, 480});
    camera->SetAspect(640.0f / 480.0f);
    camera->SetNearPlane(1.0f);
    camera->SetFarPlane(20000.0f);
    camera->UpdateMatrices();
}

// A test game with a registry, the fake device, world parameters and a WorldEffects made as the
// world makes them.
class EffectsFixture : public WorldFixture {
protected:
    explicit EffectsFixture(bool hardware = true) : device(hardware) {
        game.video = &device;
        game.camera = &camera;
        game.shaderParams = &params;
        game.registry = session.registry.get();
        LookAtOrigin(&camera);
    }
    ~EffectsFixture() override {
        session.registry.reset();
        effects.reset();
    }

    void MakeEffects() {
        effects = std::make_unique<WorldEffects>(&game, &params);
        effects->CreateParticleSystems(*game.registry);
        effects->CreateSparks(*game.registry);
    }

    zrRender Pass(int32_t pass) { return zrRender(&camera, pass); }

    EffectsTestDevice device;
    zrCamera camera;
    ShaderParams params;
    std::unique_ptr<WorldEffects> effects;
};

}  // namespace zr::test
