// Fixtures of the mesh tests: a data folder with the mesh search folders, builders of small mesh
// records and skinned bodies, and a real video device on a headless GL context with the demo
// shaders.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/base/file_system.h"
#include "core/base/resource_factory.h"
#include "core/math/matrix.h"
#include "devices/materials/materials.h"
#include "devices/meshes/animation.h"
#include "devices/meshes/mesh.h"
#include "devices/meshes/mesh_data.h"
#include "devices/meshes/skeleton.h"
#include "devices/video/gl/gl_video_factory.h"
#include "devices/video/video_device.h"
#include "platform/gl/egl_context.h"
#include "tests/support/screen_shot.h"
#include "tests/support/test_support.h"

namespace zr::test {

inline VertexElement Element(uint16_t offset, uint8_t type, uint8_t usage, uint16_t stream = 0) {
    VertexElement e;
    e.stream = stream;
    e.offset = offset;
    e.type = type;
    e.usage = usage;
    return e;
}

// Appends float values to a stream's bytes.
inline void PutFloats(std::vector<uint8_t>* bytes, std::initializer_list<float> values) {
    for (float f : values) {
        uint8_t b[4];
        std::memcpy(b, &f, 4);
        bytes->insert(bytes->end(), b, b + 4);
    }
}

inline MaterialConstant ColourConstant(float r, float g, float b, float a = 1.0f) {
    MaterialConstant c;
    c.name = u"Diffuse";
    c.type = 0;
    const float v[4] = {r, g, b, a};
    c.data.resize(16);
    std::memcpy(c.data.data(), v, 16);
    return c;
}

inline MaterialConstant TextureConstant(const char16_t* name, const char* file) {
    MaterialConstant c;
    c.name = name;
    c.type = kMaterialConstantTexture;
    c.data.assign(file, file + std::strlen(file));
    return c;
}

// Builds a mesh record of one part with position, normal (0, 0, -1) and texture coordinates
// (32-byte vertices), or with the skinned layout (position, bone, normal, texture: 36 bytes).
class MeshBuilder {
public:
    explicit MeshBuilder(bool skinned = false) : skinned_(skinned) {
        data.parts.resize(1);
        MeshPartData& p = data.parts[0];
        if (skinned) {
            p.elements = {Element(0, kDeclFloat3, kUsagePosition),
                          Element(12, kDeclFloat1, kUsageBlendIndices),
                          Element(16, kDeclFloat3, kUsageNormal), Element(28, kDeclFloat2, kUsageTexCoord)};
        } else {
            p.elements = {Element(0, kDeclFloat3, kUsagePosition), Element(12, kDeclFloat3, kUsageNormal),
                          Element(24, kDeclFloat2, kUsageTexCoord)};
        }
        p.streams.resize(1);
        p.streams[0].stride = skinned ? 36 : 32;
        data.groups.resize(1);
        data.groups[0].name = u"Body";
        MeshNodeData node;
        node.name = u"Body";
        node.group = 0;
        data.nodes.push_back(node);
    }

    int32_t Material(const WString& shader, std::vector<MaterialConstant> constants) {
        MeshMaterialData m;
        m.shader = shader;
        m.constants = std::move(constants);
        data.materials.push_back(m);
        return static_cast<int32_t>(data.materials.size()) - 1;
    }

    int32_t Vertex(const Vector3& p, float bone = 0.0f, float u = 0.0f, float v = 0.0f) {
        MeshPartData& part = data.parts[0];
        if (skinned_)
            PutFloats(&part.streams[0].bytes, {p.x, p.y, p.z, bone, 0.0f, 0.0f, -1.0f, u, v});
        else
            PutFloats(&part.streams[0].bytes, {p.x, p.y, p.z, 0.0f, 0.0f, -1.0f, u, v});
        return part.vertexCount++;
    }

    // A quad in the plane z, facing -z (clockwise as a camera looking along +z sees it), drawn as
    // one item with the material.
    void Quad(float x0, float y0, float x1, float y1, float z, int32_t material, float bone0 = 0.0f,
              float bone1 = -1.0f) {
        if (bone1 < 0.0f) bone1 = bone0;
        MeshPartData& part = data.parts[0];
        const int32_t firstVertex = part.vertexCount;
        const int32_t a = Vertex({x0, y0, z}, bone0, 0, 1), b = Vertex({x0, y1, z}, bone1, 0, 0),
                      c = Vertex({x1, y1, z}, bone1, 1, 0), d = Vertex({x1, y0, z}, bone0, 1, 1);
        const int32_t firstIndex = static_cast<int32_t>(part.indices.size());
        part.indices.insert(part.indices.end(), {a, b, c, a, c, d});
        MeshDrawItem item;
        item.part = 0;
        item.material = material;
        item.firstIndex = firstIndex;
        item.indexCount = 6;
        item.firstVertex = firstVertex;
        item.vertexCount = 4;
        data.groups[0].items.push_back(item);
    }

    MeshData data;

private:
    bool skinned_;
};

// A data folder mounted as the only file system, with the engine's search folders for meshes,
// textures and shaders; meshes are made on no device unless a test sets one.
class MeshDataFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Files().UnmountAll();
        Files().Mount(std::make_unique<DirectoryFileSystem>(dir_.Path()));
        MeshFactory().ClearFolders();
        MeshFactory().AddFolder(u"Models");
        TextureFactory().ClearFolders();
        TextureFactory().AddFolder(u"Textures");
        ShaderFactory().ClearFolders();
        for (const char16_t* folder : {u"Shaders", u"Shaders\\Legacy", u"Shaders\\Sprite", u"Shaders\\Utils"})
            ShaderFactory().AddFolder(folder);
        SetMeshDevice(nullptr);
    }

    void TearDown() override {
        SetMeshDevice(nullptr);
        MeshFactory().ClearFolders();
        TextureFactory().ClearFolders();
        ShaderFactory().ClearFolders();
        Files().UnmountAll();
    }

    void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
        dir_.Write(name, std::string(bytes.begin(), bytes.end()));
    }

    TempDir dir_;
};

// The same with a real device on a headless GL context, the materials registered, and the demo
// shaders (the engine's and the models') copied from the assembled run data.
class MeshGlFixture : public MeshDataFixture {
protected:
    virtual int Width() const { return 96; }
    virtual int Height() const { return 96; }

    void SetUp() override {
        MeshDataFixture::SetUp();
        RegisterMaterials();
        std::filesystem::path data;
        if (const char* runData = std::getenv("ZR_TEST_DATA")) data = runData;
        ASSERT_TRUE(std::filesystem::is_directory(data / "Models" / "Shaders")) << data;
        const std::filesystem::path to(dir_.Path());
        std::filesystem::copy(data / "Shaders", to / "Shaders", std::filesystem::copy_options::recursive);
        std::filesystem::create_directories(to / "Models");
        std::filesystem::copy(data / "Models" / "Shaders", to / "Models" / "Shaders",
                              std::filesystem::copy_options::recursive);
        std::string error;
        context_ = platform::HeadlessGlContext::Create({}, &error);
        ASSERT_NE(context_, nullptr) << error;
        device_.reset(CreateWindowlessVideoDevice());
        ASSERT_TRUE(device_->Reset(nullptr, Width(), Height(), kFormatX8R8G8B8, nullptr));
        SetMeshDevice(device_.get());
    }

    void TearDown() override {
        SetMeshDevice(nullptr);
        device_.reset();
        context_.reset();
        MeshDataFixture::TearDown();
    }

    std::vector<uint32_t> Capture() {
        std::vector<uint32_t> pixels;
        int32_t w = 0, h = 0;
        EXPECT_TRUE(device_->CaptureScreen(pixels, &w, &h));
        pixels.resize(static_cast<size_t>(Width() * Height()));
        return pixels;
    }
    uint32_t At(const std::vector<uint32_t>& p, int x, int y) const {
        return p[static_cast<size_t>(y * Width() + x)];
    }

    std::unique_ptr<platform::HeadlessGlContext> context_;
    std::unique_ptr<VideoDevice> device_;
};

inline ::testing::AssertionResult Near(const Vector3& a, const Vector3& b, float tolerance = 1e-4f) {
    if (std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
        std::fabs(a.z - b.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not (" << b.x
                                         << ", " << b.y << ", " << b.z << ")";
}

// A pose that turns a bone by angle (radians) about axis through its bind-space head.
inline KeyPose TurnAbout(const Vector3& head, const Vector3& axis, float angle) {
    KeyPose p;
    p.rotation = Quaternion::FromAxisAngle(axis, angle);
    p.position = head - p.rotation.Rotate(head);
    return p;
}

inline SkeletonBone Bone(const char16_t* name, int32_t index, const Vector3& head, const Vector3& tail) {
    SkeletonBone b;
    b.name = name;
    b.index = index;
    b.head = head;
    b.tail = tail;
    return b;
}

}  // namespace zr::test
