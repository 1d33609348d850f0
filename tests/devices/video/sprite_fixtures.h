// A video device without GL for the sprite renderer and post-effect tests: buffers in memory,
// stand-in shaders and textures, and a log of what was bound, cleared and drawn.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devices/video/video_device.h"

namespace zr::test {

// A shader that only has a name. drawsNothing: the device draws nothing with it (as with a
// shader without a technique for the device).
class NamedShader : public Shader {
public:
    explicit NamedShader(WStringView name) : name_(name) {}
    void ClearBindings() override {}
    // The clone takes over the name alone: drawsNothing goes back to false and no parent is set.
    // The caller owns it.
    Shader* Clone() override { return new NamedShader(name_); }
    bool IsAvailable() override { return true; }
    WString GetName() override { return name_; }
    void SetStyleHash(int32_t, int32_t) override {}
    bool RecordTechniqueChoice(int32_t) override { return true; }
    bool SelectStyleByName(WStringView) override { return true; }
    bool SelectStyle(int32_t) override { return true; }
    bool SelectStyleByHash(int32_t) override { return true; }
    int32_t GetStyleIndex() override { return 0; }
    int32_t GetStyleHash() override { return 0; }
    void SelectTechniqueByLevel(int32_t) override {}
    int32_t HasValidatedTechnique(int32_t) override { return 1; }
    void ApplyAll() override {}
    int32_t GetPassMask(int32_t) override { return 1; }
    int32_t ValidateCurrentStyle() override { return 1; }
    bool IsTechniqueValidated(int32_t) override { return true; }
    int32_t StyleIndexOf(int32_t) override { return 0; }
    bool ValidatePass(int32_t, int32_t) override { return !drawsNothing; }
    int32_t GetFragmentCount(int32_t, int32_t) override { return 1; }
    bool ApplyFragment(int32_t, int32_t, int32_t) override { return true; }

    // While this is true, DrawIndexed returns before it counts or records anything, so code under
    // test sees a draw that left the draw counter unchanged. ValidatePass fails to match.
    bool drawsNothing = false;

private:
    WString name_;
};

// A texture of a size and a name.
class SizedTexture : public Texture {
public:
    // The size is given in pixels as floats, the type the image size getters return. No pixel
    // storage is allocated.
    SizedTexture(float w, float h, WStringView name, int32_t kind = kTexture2D)
        : Texture(kind), width_(w), height_(h), name_(name) {}
    float GetImageWidth() const override { return width_; }
    float GetImageHeight() const override { return height_; }
    void SetName(WStringView name) override { name_ = WString(name); }
    WString GetName() const override { return name_; }
    int32_t GetFormat() const override { return kFormatA8R8G8B8; }
    // Loading reports success and drops the pixels, so tests can check which texture was used but
    // not what it holds.
    bool LoadFromMemory(const TextureRect&, int32_t, LockedBits, int32_t) override { return true; }

private:
    float width_, height_;
    WString name_;
};

// Keeps its vertices in one byte array that is not reallocated after construction, so pointers
// from Lock stay valid and the data can be read back after Unlock. Lock flags are recorded but not
// acted on: a discarding lock leaves the old bytes in place.
class MemoryVertexBuffer : public VertexBuffer {
public:
    MemoryVertexBuffer(int32_t stride, int32_t count)
        : stride_(stride), count_(count), bytes_(static_cast<size_t>(stride) * count) {}
    bool IsLocked() const override { return locked_; }
    // Refuses a second lock before Unlock, an empty range and one that runs past the end. With
    // 65536 vertices, first 65532 and count 4 just fits, while count 5 gives null.
    void* Lock(ElementRange range, int32_t flags) override {
        if (locked_ || range.first < 0 || range.count <= 0 || range.first + range.count > count_)
            return nullptr;
        locked_ = true;
        // Refused locks have returned by now, so the last entry of both lists belongs to the last
        // lock that succeeded.
        lockFlags.push_back(flags);
        lockFirsts.push_back(range.first);
        lockFirst_ = range.first;
        // Ranges count vertices and not bytes: with a stride of 20, a lock at vertex 12 starts at
        // byte 240.
        return bytes_.data() + static_cast<size_t>(range.first) * stride_;
    }
    void* GetElement(int32_t i) override { return bytes_.data() + static_cast<size_t>(i) * stride_; }
    void Unlock() override { locked_ = false; }
    // The start vertex is stored for the draw and shifts neither Lock nor At, which both count
    // from the beginning of the buffer.
    void SetStartVertex(int32_t v) override { start_ = v; }
    void SetFrequency(int32_t, int32_t) override {}
    int32_t GetVertexCount() const override { return count_; }
    int32_t GetStride() const override { return stride_; }
    int32_t GetStartVertex() const override { return start_; }
    uint32_t GetFrequency() const override { return 1; }
    void SetName(WStringView name) override { name_ = WString(name); }
    const WString& GetName() const override { return name_; }
    bool IsDefaultPool() const override { return true; }

    // Takes an absolute vertex number without a bounds check, so a reader has to add the start
    // vertex itself, as DrawIndexed does.
    const uint8_t* At(int32_t vertex) const { return bytes_.data() + static_cast<size_t>(vertex) * stride_; }
    std::vector<int32_t> lockFlags;
    std::vector<int32_t> lockFirsts;

private:
    int32_t stride_, count_;
    std::vector<uint8_t> bytes_;
    bool locked_ = false;
    int32_t lockFirst_ = 0;
    int32_t start_ = 0;
    WString name_;
};

// The index counterpart of the vertex buffer, with the same locking rules. Indices are held as
// 16-bit values whatever format the device was asked for.
class MemoryIndexBuffer : public IndexBuffer {
public:
    explicit MemoryIndexBuffer(int32_t count) : indices_(static_cast<size_t>(count)) {}
    bool IsLocked() const override { return locked_; }
    void* Lock(ElementRange range, int32_t flags) override {
        const int32_t count = static_cast<int32_t>(indices_.size());
        if (locked_ || range.first < 0 || range.count <= 0 || range.first + range.count > count)
            return nullptr;
        locked_ = true;
        lockFlags.push_back(flags);
        // The pointer moves in whole 16-bit indices, so range.first needs no scaling to bytes.
        return indices_.data() + range.first;
    }
    // Storage is 16-bit, so there is no 32-bit element to point at.
    uint32_t* GetIndex(int32_t) override { return nullptr; }
    void Unlock() override { locked_ = false; }
    void SetStartIndex(int32_t i) override { start_ = i; }
    bool Is16Bit() const override { return true; }
    // The memory survives a device reset, which leaves nothing to release or restore here and in
    // the next two functions.
    void OnDeviceLost() override {}
    void OnDeviceReset() override {}
    void RebuildWithCopy() override {}
    int32_t GetIndexCount() const override { return static_cast<int32_t>(indices_.size()); }
    int32_t GetStartIndex() const override { return start_; }
    void SetName(WStringView name) override { name_ = WString(name); }
    const WString& GetName() const override { return name_; }
    bool IsDefaultPool() const override { return true; }

    uint16_t At(int32_t i) const { return indices_[static_cast<size_t>(i)]; }
    std::vector<int32_t> lockFlags;

private:
    std::vector<uint16_t> indices_;
    bool locked_ = false;
    int32_t start_ = 0;
    WString name_;
};

class FormatStub : public VertexFormat {
public:
    explicit FormatStub(std::vector<VertexElement> e) : elements_(std::move(e)) {}
    const std::vector<VertexElement>& GetElements() const override { return elements_; }

private:
    std::vector<VertexElement> elements_;
};

// The log of a draw: what was bound and the vertices drawn (as the shader would read them).
struct RecordedDraw {
    WString shader;
    WString texture;  // the "Tex0" the shader's parent chain gives
    Matrix4 world;    // the "World" it gives
    // Both starts are positions in the shared buffers. The two ranges below count from them, so a
    // batch placed behind another still has ranges beginning at 0.
    int32_t startVertex = 0;
    int32_t startIndex = 0;
    ElementRange indices;
    ElementRange vertices;
    // Mirrors the vertex the renderer writes: position at byte 0, colour at 8, texture coordinates
    // at 12, 20 bytes in all. DrawIndexed copies raw bytes into it, so the two layouts must change
    // together.
    struct Vertex {
        float x, y;
        uint32_t colour;
        float u, v;
    };
    // Index values as stored, relative to startVertex and not to the start of the buffer.
    std::vector<uint16_t> indexList;
    std::vector<Vertex> vertexList;
};

class SpriteTestDevice : public VideoDevice {
public:
    // The body calls this class's own SetViewport, which logs the call, so viewports holds one
    // entry before a test has done anything. Tests should compare sizes or look at the last entry.
    SpriteTestDevice(int32_t width, int32_t height) {
        backBufferWidth_ = width;
        backBufferHeight_ = height;
        SetViewport(nullptr, RectF{0, 0, static_cast<float>(width), static_cast<float>(height)}, 0, 1);
    }

    bool Reset(WindowBase*, int32_t w, int32_t h, int32_t, std::vector<Texture*>*) override {
        // Listeners hear of the loss first, and of the reset only once the new size and viewport
        // are in place, so those that rebuild in answer to it read the new size.
        NotifyDeviceLost();
        backBufferWidth_ = w;
        backBufferHeight_ = h;
        SetViewport(nullptr, RectF{0, 0, static_cast<float>(w), static_cast<float>(h)}, 0, 1);
        NotifyDeviceReset();
        return true;
    }
    void SetGamma(float, float) override {}
    Texture* CreateTexture(const TextureDesc& d) override {
        // Lets a test make texture creation fail and follow how the caller copes with null.
        if (refuseTextures) return nullptr;
        auto* t = new SizedTexture(static_cast<float>(d.imageWidth), static_cast<float>(d.imageHeight), u"");
        // Render targets alone go into the event log, as in "target 400x300"; plain textures would
        // clutter it.
        if (d.renderTarget)
            events.push_back("target " + std::to_string(d.imageWidth) + "x" + std::to_string(d.imageHeight));
        return t;
    }
    Shader* CreateShader(WStringView fileName) override {
        auto* s = new NamedShader(fileName);
        // The list remembers the shader without owning it, so an entry dangles once the shader's
        // owner has deleted it. The shader is also not entered in the device's shader list.
        made.push_back(s);
        return s;
    }
    VertexBuffer* CreateVertexBuffer(int32_t size, int32_t count, bool, bool) override {
        // The member points at the buffer made last. A second renderer on the same device replaces
        // it, and the index buffer too, so tests that look at these should have just one renderer.
        vertexBuffer = new MemoryVertexBuffer(size, count);
        return vertexBuffer;
    }
    IndexBuffer* CreateIndexBuffer(int32_t count, int32_t, bool, bool) override {
        indexBuffer = new MemoryIndexBuffer(count);
        return indexBuffer;
    }
    VertexFormat* CreateVertexFormat(const std::vector<VertexElement>& e) override {
        // Keeps a copy of the layout for tests to check, independent of the life of the returned
        // format.
        elements = e;
        return new FormatStub(e);
    }
    void SetRenderTarget(Texture* target, int32_t) override {
        const float w = target ? target->GetImageWidth() : static_cast<float>(backBufferWidth_);
        const float h = target ? target->GetImageHeight() : static_cast<float>(backBufferHeight_);
        // Binding a target resets the viewport to its whole area, or to that of the back buffer
        // for null. It goes through SetViewport and so adds an entry with a null source to the
        // viewport log.
        SetViewport(nullptr, RectF{0, 0, w, h}, 0, 1);
        events.push_back("bind " + (target ? ToUtf8(target->GetName()) : std::string("screen")));
    }
    void SetViewport(ShaderParams* source, const RectF& r, float, float) override {
        viewportRect_ = r;
        // The rectangle is kept exactly, while the pixel size is cut to whole numbers: an edge
        // from 0.5 to 0 gives a width of 0.
        viewportWidth_ = static_cast<int32_t>(r.right - r.left);
        viewportHeight_ = static_cast<int32_t>(r.bottom - r.top);
        viewports.push_back(r);
        viewportSources.push_back(source);
    }
    void SetVertexStreams(int32_t, VertexBuffer* b) override { boundVertices = b; }
    void SetIndexBuffer(IndexBuffer* b) override { boundIndices = b; }
    void SetShader(Shader* s, int32_t, int32_t) override { shader = s; }
    void Clear(int32_t flags, const ColorF& c, float, int32_t) override {
        char buf[64];
        // %g prints whole values without decimals, so opaque black with flags 3 reads "clear 3 0 0
        // 0 1". Tests that compare events depend on this form.
        std::snprintf(buf, sizeof buf, "clear %d %g %g %g %g", flags, c.r, c.g, c.b, c.a);
        events.push_back(buf);
    }
    bool CaptureScreen(std::vector<uint32_t>&, int32_t*, int32_t*) override { return false; }
    void DumpStats() override {}
    // Records a draw as the GPU would see it, copying everything at once, because the renderer may
    // overwrite its buffers and parameters right afterwards. A vertex and an index buffer must be
    // bound, and both must be the in-memory kinds above.
    void DrawIndexed(ElementRange indices, ElementRange vertices, int32_t) override {
        auto* s = dynamic_cast<NamedShader*>(shader);
        // Leaving before the counters change is the point: the draw has to look as if it had not
        // happened.
        if (s && s->drawsNothing) return;
        counters_[kVertices] += vertices.count;
        counters_[kDrawCalls] += 1;
        RecordedDraw d;
        d.shader = shader ? shader->GetName() : WString(u"(none)");
        if (shader) {
            // The lookup climbs the parent chain, so a texture or matrix set on the renderer is
            // found although the shader itself has no such parameter. With none found the record
            // keeps its defaults.
            if (ShaderParam* p = shader->FindParam(InternParamName(u"Tex0")))
                if (Texture* t = p->GetTexture()) d.texture = t->GetName();
            if (ShaderParam* p = shader->FindParam(InternParamName(u"World")))
                if (p->data) std::memcpy(&d.world, p->data, sizeof(Matrix4));
        }
        auto* vb = static_cast<MemoryVertexBuffer*>(boundVertices);
        auto* ib = static_cast<MemoryIndexBuffer*>(boundIndices);
        d.startVertex = vb->GetStartVertex();
        d.startIndex = ib->GetStartIndex();
        d.indices = indices;
        d.vertices = vertices;
        for (int32_t i = 0; i < indices.count; ++i)
            d.indexList.push_back(ib->At(d.startIndex + indices.first + i));
        for (int32_t i = 0; i < vertices.count; ++i) {
            RecordedDraw::Vertex v;
            // The three parts add up to an absolute vertex, for example 12 + 0 + 2 for the third
            // corner of a quad that follows three others. The copy reads 20 bytes, so the stride
            // must be no smaller.
            std::memcpy(&v, vb->At(d.startVertex + vertices.first + i), sizeof v);
            d.vertexList.push_back(v);
        }
        // The event text has to be built before the next line moves the record away.
        events.push_back("draw " + ToUtf8(d.shader) + " " + ToUtf8(d.texture));
        draws.push_back(std::move(d));
    }

    // One shared log, so the order of targets, binds, clears and draws can be checked against each
    // other.
    std::vector<std::string> events;
    std::vector<RecordedDraw> draws;
    std::vector<RectF> viewports;
    std::vector<ShaderParams*> viewportSources;
    std::vector<Shader*> made;
    std::vector<VertexElement> elements;
    // These pointers observe objects made or bound by the code under test. The device does not
    // delete them.
    MemoryVertexBuffer* vertexBuffer = nullptr;
    MemoryIndexBuffer* indexBuffer = nullptr;
    VertexBuffer* boundVertices = nullptr;
    IndexBuffer* boundIndices = nullptr;
    Shader* shader = nullptr;
    bool refuseTextures = false;
};

}  // namespace zr::test
