// A two-bone skinned body drawn by the real device: skinned by the vertex shader from the
// skeleton's bone texture, and skinned on the processor by a soft mesh, at the same animation time.
#include <gtest/gtest.h>

#include <cmath>

#include "core/math/scalar.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/meshes/soft_mesh.h"
#include "tests/devices/meshes/meshes_fixture.h"

namespace zr::test {
namespace {

// An arm: Upper from (0, 0) to (0, 1), Lower from (0, 1) to (0, 2), both 0.2 wide, green, and a red
// marker 0.3 wide around the tip of Lower. The skeleton's top-level bone Root carries the arm, so
// that Upper is the root-motion bone.
class SkinnedDrawTest : public MeshGlFixture {
protected:
    static constexpr float kHalfView = 2.5f;  // the orthographic view shows -2.5 .. 2.5

    void SetUp() override {
        MeshGlFixture::SetUp();
        if (HasFatalFailure()) return;
        MeshBuilder body(true);
        const int32_t green =
            body.Material(u"Models\\Shaders\\zrModel_Skinned.ZRS", {ColourConstant(0, 1, 0)});
        const int32_t red = body.Material(u"Models\\Shaders\\zrModel_Skinned.ZRS", {ColourConstant(1, 0, 0)});
        body.Quad(-0.1f, 0.0f, 0.1f, 1.0f, 0.0f, green, 0.0f);
        body.Quad(-0.1f, 1.0f, 0.1f, 2.0f, 0.0f, green, 1.0f);
        body.Quad(-0.15f, 1.85f, 0.15f, 2.15f, -0.01f, red, 1.0f);
        WriteBytes("Models/Arm.ZRM", EncodeMeshData(body.data));

        SkeletonBone root = Bone(u"Root", 2, {0, 0, 0}, {0, 0.1f, 0});
        SkeletonBone upper = Bone(u"Upper", 0, {0, 0, 0}, {0, 1, 0});
        upper.children.push_back(Bone(u"Lower", 1, {0, 1, 0}, {0, 2, 0}));
        root.children.push_back(upper);
        WriteBytes("Models/Arm.ZRSK", EncodeSkeleton({root}, kSkeletonFileVersion));

        // Lower bends a quarter turn about +Z at the elbow over one second, and back.
        AnimationKey straight;
        straight.duration = 1.0f;
        straight.poses = {KeyPose(), KeyPose()};
        AnimationKey bent = straight;
        bent.poses[1] = TurnAbout({0, 1, 0}, Vector3::UnitZ, kPi / 2.0f);
        WriteBytes("Models/Bend.ZRA", EncodeAnimation({u"Upper", u"Lower"}, {straight, bent, straight}));
    }

    // The view: identity; the projection: orthographic over the square, depth z * 0.1 + 0.5.
    void SetCamera(ShaderParams& holder) {
        Matrix4 proj;
        proj.m[0][0] = proj.m[1][1] = 1.0f / kHalfView;
        proj.m[2][2] = 0.1f;
        proj.m[3][2] = 0.5f;
        const Matrix4 view;
        const Matrix4 projT = proj.Transposed();
        holder.SetMatrix(holder.AddParam(u"View", kParamMatrix, false, true), &view);
        holder.SetMatrix(holder.AddParam(u"Proj", kParamMatrix, false, true), &projT);
    }

    // Plays the bend on a skeleton of the holder, to the given time, and draws one frame.
    std::vector<uint32_t> DrawAt(MeshInstance& holder, float time, Skeleton** out = nullptr) {
        static Animation bend(u"Models\\Bend.ZRA", true);
        skeleton_ = std::make_unique<Skeleton>(u"Models\\Arm.ZRSK", &holder);
        EXPECT_TRUE(skeleton_->IsLoaded());
        skeleton_->AttachAnimation(&bend);
        EXPECT_NE(skeleton_->PlayAnimation(&bend, 0.0f, -1, 0.0f, 1.0f), nullptr);
        skeleton_->Update(time);
        skeleton_->Update(0.0f);
        SetCamera(holder);
        device_->BeginScene();
        device_->Clear(kClearTarget | kClearDepth, ColorF{0, 0, 0, 1}, 1.0f, 0);
        skeleton_->Render(Matrix4::Identity, 0, 0);
        device_->EndScene();
        device_->Present();
        if (out) *out = skeleton_.get();
        return Capture();
    }

    // The pixel a point of the view lands on.
    void PixelOf(float x, float y, int* px, int* py) const {
        *px = static_cast<int>((x / kHalfView * 0.5f + 0.5f) * static_cast<float>(Width()));
        *py = static_cast<int>((0.5f - y / kHalfView * 0.5f) * static_cast<float>(Height()));
    }

    std::unique_ptr<Skeleton> skeleton_;
};

TEST_F(SkinnedDrawTest, TheBendMovesTheTipWhereTheHandWorkedPoseHasIt) {
    MeshInstance arm(u"Models\\Arm.ZRM");
    Skeleton* skeleton = nullptr;
    const std::vector<uint32_t> frame = DrawAt(arm, 0.5f, &skeleton);
    ASSERT_NE(skeleton, nullptr);

    // Half a second into the first key, Lower's pose is halfway between the keys: turned 45 degrees
    // (spherically) and moved halfway from (0, 0, 0) to the bent key's (1, 1, 0) (linearly). The tip
    // (0, 2, 0) turns to (-2 sin 45, 2 cos 45, 0) and moves by (0.5, 0.5, 0).
    const float s = std::sqrt(0.5f);
    const Vector3 tip(0.5f - 2.0f * s, 0.5f + 2.0f * s, 0.0f);
    const SkeletonBone* lower = skeleton->FindBone(u"lower");
    ASSERT_NE(lower, nullptr);
    Vector3 point(0, 2, 0), direction(0, 1, 0);
    skeleton->TransformByBone(lower, &point, &direction);
    EXPECT_TRUE(Near(point, tip));
    EXPECT_TRUE(Near(direction, Vector3(-s, s, 0.0f)));
    // Upper has not moved.
    Vector3 elbow(0, 1, 0);
    skeleton->TransformByBone(skeleton->FindBone(u"Upper"), &elbow, nullptr);
    EXPECT_TRUE(Near(elbow, Vector3(0, 1, 0)));

    int x, y;
    PixelOf(tip.x, tip.y, &x, &y);
    const uint32_t atTip = At(frame, x, y);
    EXPECT_GT(Red(atTip), 120) << std::hex << atTip;
    EXPECT_LT(Green(atTip), 40) << std::hex << atTip;
    // Where the tip would be unbent there is nothing.
    PixelOf(0.0f, 2.0f, &x, &y);
    EXPECT_EQ(At(frame, x, y) & 0xFFFFFF, 0u);
    // The upper arm stands where it was.
    PixelOf(0.0f, 0.5f, &x, &y);
    EXPECT_GT(Green(At(frame, x, y)), 120);
    EXPECT_LT(Red(At(frame, x, y)), 40);
}

// Drawn once before its skeleton is attached, the arm neither warns about the bone texture the
// shader reads (the skeleton hands it over when it draws) nor loses it: drawn by its skeleton
// afterwards, it bends.
TEST_F(SkinnedDrawTest, ADrawBeforeTheSkeletonNeitherWarnsNorLosesTheBones) {
    MeshInstance arm(u"Models\\Arm.ZRM");
    SetCamera(arm);
    LogCapture log(3);
    device_->BeginScene();
    arm.Render(Matrix4::Identity, 0, 0);
    device_->EndScene();
    EXPECT_FALSE(log.Contains("BoneMatrices")) << ::testing::PrintToString(log.Lines());
    EXPECT_FALSE(log.Contains("not found")) << ::testing::PrintToString(log.Lines());

    const std::vector<uint32_t> frame = DrawAt(arm, 0.5f);
    const float s = std::sqrt(0.5f);
    int x, y;
    PixelOf(0.5f - 2.0f * s, 0.5f + 2.0f * s, &x, &y);
    EXPECT_GT(Red(At(frame, x, y)), 120) << "the bent tip";
    EXPECT_FALSE(log.Contains("BoneMatrices"));
}

TEST_F(SkinnedDrawTest, ProcessorSkinningDrawsWhatTheVertexShaderDraws) {
    for (float time : {0.25f, 0.5f, 1.3f}) {
        SCOPED_TRACE(time);
        MeshInstance hardware(u"Models\\Arm.ZRM");
        const std::vector<uint32_t> gpu = DrawAt(hardware, time);
        SoftMeshInstance soft(u"Models\\Arm.ZRM");
        ASSERT_TRUE(soft.BoneMatricesUntransposed());
        Skeleton* skeleton = nullptr;
        const std::vector<uint32_t> cpu = DrawAt(soft, time, &skeleton);

        // The soft mesh's tip vertex (vertex 9: the marker's second corner, (-0.15, 2.15)) is where
        // the bone matrix the vertex shader reads puts it.
        SoftOutputVertex out;
        ASSERT_TRUE(soft.ReadOutput(0, 0, 9, &out));
        const Matrix4& lower = skeleton->GetBoneMatrices()[1];
        EXPECT_TRUE(Near(out.position, Vector3::TransformPoint(Vector3(-0.15f, 2.15f, -0.01f), lower)));

        int lit = 0, different = 0;
        for (size_t i = 0; i < gpu.size(); ++i) {
            if ((gpu[i] & 0xFFFFFF) != 0) ++lit;
            const uint32_t a = gpu[i], b = cpu[i];
            if (std::abs(Red(a) - Red(b)) > 3 || std::abs(Green(a) - Green(b)) > 3 ||
                std::abs(Blue(a) - Blue(b)) > 3)
                ++different;
        }
        EXPECT_GT(lit, 100);
        EXPECT_LE(different, 4) << "of " << gpu.size() << " pixels";
    }
}

}  // namespace
}  // namespace zr::test
