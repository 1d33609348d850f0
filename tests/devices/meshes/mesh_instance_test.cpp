// Mesh instances drawn by the real device: passes, hidden and placed entries, shared shaders.
#include <gtest/gtest.h>

#include <cstring>

#include "devices/meshes/mesh.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/video/video_device.h"
#include "tests/devices/meshes/meshes_fixture.h"

namespace zr::test {
namespace {

class MeshInstanceTest : public MeshGlFixture {
protected:
    // Two nodes: "Left" with a red quad left of the centre, "Right" with a green quad right of it;
    // a third item of Right uses a material without a shader.
    void SetUp() override {
        MeshGlFixture::SetUp();
        if (HasFatalFailure()) return;
        MeshBuilder b;
        const int32_t red = b.Material(u"Models\\Shaders\\zrModel_Flat.ZRS", {ColourConstant(1, 0, 0)});
        const int32_t green = b.Material(u"Models\\Shaders\\zrModel_Flat.ZRS", {ColourConstant(0, 1, 0)});
        const int32_t none = b.Material(u"", {});
        b.Quad(-0.8f, -0.4f, -0.2f, 0.4f, 0, red);
        b.Quad(0.2f, -0.4f, 0.8f, 0.4f, 0, green);
        b.Quad(0.2f, -0.9f, 0.8f, -0.5f, 0, none);
        MeshData& d = b.data;
        d.groups.push_back(MeshGroupData{u"Right", {}, {d.groups[0].items[1], d.groups[0].items[2]}});
        d.groups[0].items.resize(1);
        d.nodes[0].name = u"Left";
        MeshNodeData right;
        right.name = u"Right";
        right.group = 1;
        d.nodes.push_back(right);
        WriteBytes("Models/Pair.ZRM", EncodeMeshData(d));
    }

    // Draws pass p of the instance placed by matrix into a black frame, with the camera at the
    // identity; returns the draw calls it made.
    int Draw(MeshInstance& m, int32_t pass, const Matrix4& matrix = Matrix4::Identity) {
        const Matrix4 identity;
        m.SetMatrix(m.AddParam(u"View", kParamMatrix, false, true), &identity);
        m.SetMatrix(m.AddParam(u"Proj", kParamMatrix, false, true), &identity);
        device_->BeginScene();
        device_->Clear(kClearTarget | kClearDepth, ColorF{0, 0, 0, 1}, 1.0f, 0);
        const int before = device_->GetCounter(VideoDevice::kDrawCalls);
        m.RenderPass(matrix, pass, 0);
        const int draws = device_->GetCounter(VideoDevice::kDrawCalls) - before;
        device_->EndScene();
        device_->Present();
        frame = Capture();
        return draws;
    }

    // The pixel at a point of clip space.
    uint32_t Pixel(float x, float y) const {
        return At(frame, static_cast<int>((x * 0.5f + 0.5f) * Width()),
                  static_cast<int>((0.5f - y * 0.5f) * Height()));
    }

    std::vector<uint32_t> frame;
};

TEST_F(MeshInstanceTest, OnlyThePassesTheShadersHaveAreDrawn) {
    MeshInstance pair(u"Pair.ZRM");
    EXPECT_EQ(Draw(pair, 3), 0);
    EXPECT_EQ(pair.SelectTechnique(0), 1);
    // Two items with shaders; the one without is skipped.
    EXPECT_EQ(Draw(pair, 0), 2);
    EXPECT_EQ(Pixel(-0.5f, 0), 0xFFFF0000u);
    EXPECT_EQ(Pixel(0.5f, 0), 0xFF00FF00u);
    EXPECT_EQ(Pixel(0.5f, -0.7f), 0xFF000000u);
}

TEST_F(MeshInstanceTest, HiddenEntriesAreSkippedAndFixedOnesIgnoreTheMatrix) {
    MeshInstance pair(u"Pair.ZRM");
    pair.FindEntry(u"left")->hidden = true;
    EXPECT_EQ(Draw(pair, 0), 1);
    EXPECT_EQ(Pixel(-0.5f, 0), 0xFF000000u);
    pair.FindEntry(u"left")->hidden = false;
    // Moved up by 0.5: the relative entry follows, the fixed one stays.
    pair.FindEntry(u"Right")->relative = false;
    EXPECT_EQ(Draw(pair, 0, Matrix4::Translation({0, 0.5f, 0})), 2);
    EXPECT_EQ(Pixel(-0.5f, 0.7f), 0xFFFF0000u);
    EXPECT_EQ(Pixel(-0.5f, -0.3f), 0xFF000000u);
    EXPECT_EQ(Pixel(0.5f, -0.3f), 0xFF00FF00u);
    // An entry moved by game code is drawn where it was moved.
    pair.FindEntry(u"Right")->position = Vector3(0, -0.5f, 0);
    Draw(pair, 0);
    EXPECT_EQ(Pixel(0.5f, 0.3f), 0xFF000000u);
    EXPECT_EQ(Pixel(0.5f, -0.7f), 0xFF00FF00u);
}

TEST_F(MeshInstanceTest, InstancesShareTheShadersAndLendThemselvesWhileDrawing) {
    MeshInstance a(u"Pair.ZRM"), b(u"Pair.ZRM");
    ASSERT_EQ(a.GetShaders().size(), 3u);
    EXPECT_EQ(a.GetShaders(), b.GetShaders());
    EXPECT_NE(a.GetShaders()[0], nullptr);
    EXPECT_EQ(a.GetShaders()[2], nullptr);
    Draw(a, 0);
    EXPECT_EQ(a.GetShaders()[0]->GetParent(), &a);
    b.GetEntries()[0].position = Vector3(0, 0.5f, 0);
    Draw(b, 0);
    EXPECT_EQ(a.GetShaders()[0]->GetParent(), &b);
    EXPECT_EQ(Pixel(-0.5f, 0.7f), 0xFFFF0000u);
    // Drawing the first again draws it with its own placement.
    Draw(a, 0);
    EXPECT_EQ(Pixel(-0.5f, 0.7f), 0xFF000000u);
    // The device made the shaders; they stay while an instance does.
    std::unique_ptr<MeshInstance> c(a.Clone());
    EXPECT_EQ(c->GetMesh()->refCount, 3);
}

// A model held past its device (a list that outlives a run of the program): the next device,
// even at the old one's address, gets a mesh of its own from the shared list and draws it; the old
// instance lets its mesh go without touching the shaders that went with the first device.
TEST_F(MeshInstanceTest, ADeviceMadeAfterAnotherWentGetsMeshesOfItsOwn) {
    auto kept = std::make_unique<MeshInstance>(u"Pair.ZRM");
    Mesh* old = kept->GetMesh();
    const VideoDevice* first = device_.get();
    const uint64_t firstSerial = first->GetSerial();
    EXPECT_TRUE(old->MadeOn(first));
    SetMeshDevice(nullptr);
    device_.reset();
    EXPECT_FALSE(old->DeviceAlive());
    device_.reset(CreateWindowlessVideoDevice());
    ASSERT_TRUE(device_->Reset(nullptr, Width(), Height(), kFormatX8R8G8B8, nullptr));
    SetMeshDevice(device_.get());
    EXPECT_GT(device_->GetSerial(), firstSerial);
    EXPECT_FALSE(old->MadeOn(device_.get())) << "made on the device that went";
    EXPECT_FALSE(old->DeviceAlive());

    MeshInstance fresh(u"Pair.ZRM");
    EXPECT_NE(fresh.GetMesh(), old);
    EXPECT_TRUE(fresh.GetMesh()->MadeOn(device_.get()));
    EXPECT_EQ(MeshInstance(u"Pair.ZRM").GetMesh(), fresh.GetMesh()) << "shared on the new device";
    Draw(fresh, 0);
    EXPECT_EQ(Pixel(-0.5f, 0.0f), 0xFFFF0000u);
    EXPECT_EQ(Pixel(0.5f, 0.0f), 0xFF00FF00u);
    kept.reset();
    EXPECT_EQ(LoadedMeshes(), std::vector<Mesh*>{fresh.GetMesh()});
}

TEST_F(MeshInstanceTest, TheWorldParameterOutlivesTheDrawThatSetIt) {
    // RenderPass computes each entry's world matrix in its own frame; the parameter keeps a copy,
    // so a later validation or draw never reads the frame after it is gone.
    MeshInstance pair(u"Pair.ZRM");
    pair.FindEntry(u"Right")->position = Vector3(0.25f, -0.5f, 0);
    Draw(pair, 0);
    const ShaderParam* world = pair.FindOwnParam(pair.GetWorldParam());
    ASSERT_NE(world, nullptr);
    EXPECT_TRUE(world->copy);
    ASSERT_EQ(world->buffer.size(), sizeof(Matrix4));
    EXPECT_EQ(world->data, world->buffer.data());
    Matrix4 last;
    std::memcpy(&last, world->data, sizeof(Matrix4));
    // The last entry drawn was "Right": its placement, transposed for the shaders.
    Matrix4 placement = Matrix4::Identity;
    placement.SetTranslation(Vector3(0.25f, -0.5f, 0));
    const Matrix4 expected = placement.Transposed();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(last.m[r][c], expected.m[r][c], 1e-6f) << r << "," << c;
    // The shaders validate again with the instance as their parent after the draw.
    EXPECT_EQ(pair.SelectTechnique(0), 1);
    EXPECT_EQ(Draw(pair, 0), 2);
}

}  // namespace
}  // namespace zr::test
