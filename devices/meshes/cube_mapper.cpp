/*
 * Renders a model into the six faces of a cube texture, saves each face as a TGA file and asks the
 * engine to stop. The zrCubeMapper constructor does all of it in order: size, render targets,
 * model, RenderFaces, SaveFaces. Separately, the file owns the shared unit box and sphere meshes,
 * which exist only between CreateUnitMeshes and ReleaseUnitMeshes.
 */
#include "devices/meshes/cube_mapper.h"

#include <algorithm>

#include "core/base/format.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "core/engine/process/engine_access.h"
#include "core/math/camera/camera.h"
#include "core/math/scalar.h"
#include "devices/meshes/mesh.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/video/texture.h"
#include "devices/video/video_device.h"

namespace zr {

namespace {

constexpr int32_t kMaxCubeSize = 4096;

// The static owner outlives its callers, so without ReleaseUnitMeshes the mesh would be destroyed
// only at program exit.
std::unique_ptr<MeshInstance>& UnitBox() {
    static std::unique_ptr<MeshInstance> box;
    return box;
}

std::unique_ptr<MeshInstance>& UnitSphere() {
    static std::unique_ptr<MeshInstance> sphere;
    return sphere;
}

void StopEngine() {
    if (EngineAccess* engine = CurrentEngine()) engine->RequestStop();
}

}  // namespace

// Each up vector is perpendicular to its direction. The two Y faces therefore take theirs along Z,
// as a Y up would make the cross product in RenderFaces zero. Face numbers outside 0 to 5 are
// clamped.
void zrCubeMapper::FaceDirection(int32_t face, Vector3* direction, Vector3* up) {
    static const Vector3 kDirections[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0},
                                           {0, 1, 0},  {0, 0, 1}, {0, 0, -1}};
    static const Vector3 kUps[6] = {{0, 1, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -1}, {0, 1, 0}, {0, 1, 0}};
    const int32_t i = std::clamp(face, 0, 5);
    *direction = kDirections[i];
    *up = kUps[i];
}

zrCubeMapper::zrCubeMapper(VideoDevice* device, const WString& modelFile)
    : MLP(u"zrCubeMapper"), device_(device) {
    size_ = ConfigStore().Find(u"CUBESIZE").GetInt(128);
    if (size_ < 1 || size_ > kMaxCubeSize) {
        LogMessage("zrCubeMapper: CUBESIZE %d is outside 1 .. %d; 128 is used", size_, kMaxCubeSize);
        size_ = 128;
    }
    if (!device_) {
        LogMessage("zrCubeMapper: no video device to render ^1%s^7 with", modelFile);
        StopEngine();
        return;
    }
    TextureDesc desc;
    desc.format = kFormatR8G8B8;
    desc.type = kTextureTypeCube;
    desc.imageWidth = size_;
    desc.levels = 1;
    desc.renderTarget = 1;
    cube_.reset(device_->CreateTexture(desc));
    depth_.reset(device_->CreateDepthStencil(size_, size_, kFormatD24S8, true, nullptr, 0));
    model_ = std::make_unique<MeshInstance>(modelFile);
    viewParam_ = model_->AddParam(u"View", kParamMatrix, false, true);
    projParam_ = model_->AddParam(u"Proj", kParamMatrix, false, true);
    // The cast gives null both for a texture that was not created and for one that is not a cube.
    if (!dynamic_cast<CubeTexture*>(cube_.get())) {
        LogMessage("zrCubeMapper: no cube render target of %d texels", size_);
    } else {
        RenderFaces();
        SaveFaces();
    }
    StopEngine();
}

zrCubeMapper::~zrCubeMapper() {
    depth_.reset();
    cube_.reset();
    model_.reset();
}

void zrCubeMapper::RenderFaces() {
    auto* cube = dynamic_cast<CubeTexture*>(cube_.get());
    if (!cube || !model_) return;
    for (int32_t i = 0; i < 6; ++i) {
        Texture* face = cube->GetFace(i);
        zrCamera camera;
        // A quarter-turn field of view on a square viewport makes neighbouring faces meet at their
        // edges without gap or overlap.
        camera.SetFov(kPi / 2.0f);
        camera.SetViewport(IntRect{0, 0, size_, size_});
        camera.SetNearPlane(1.0f);
        camera.SetFarPlane(1.0e18f);
        Vector3 direction, up;
        FaceDirection(i, &direction, &up);
        Matrix4 frame;
        // The rows form a right, up, direction frame of unit vectors. For face 4, up (0, 1, 0)
        // cross direction (0, 0, 1) gives (1, 0, 0), so the frame is the identity.
        frame.SetRow(0, Vector3::Cross(up, direction));
        frame.SetRow(1, up);
        frame.SetRow(2, direction);
        // The half turn about Y negates x and z: the direction row of face 0 goes from (-1, 0, 0)
        // to (1, 0, 0), while Y directions stay as they are.
        const Matrix4 halfTurn = Matrix4::Rotation(Quaternion::FromAxisAngle(Vector3::UnitY, -kPi));
        camera.SetRotation(Quaternion::FromMatrix(frame * halfTurn));
        camera.UpdateMatrices();
        // Matrix parameters are held in shader-constant order, the transpose of the camera's
        // row-vector matrices.
        const Matrix4 view = camera.GetView().Transposed();
        const Matrix4 proj = camera.GetProjection().Transposed();
        model_->SetMatrix(viewParam_, &view);
        model_->SetMatrix(projParam_, &proj);

        device_->BeginScene();
        device_->PushRenderTarget(face, 0);
        device_->PushDepthStencil(depth_.get(), 0);
        // All faces share one depth buffer, so the depths of the previous face must go or they
        // would hide parts of this one.
        device_->Clear(kClearDepth | kClearStencil, ColorF{1, 1, 1, 1}, 1.0f, 0);
        for (int32_t pass = 0; pass < 32; ++pass)
            model_->RenderPass(Matrix4::Identity, pass, 0);
        device_->PopRenderTarget();
        device_->PopDepthStencil();
        device_->EndScene();
    }
}

void zrCubeMapper::SaveFaces() {
    auto* cube = dynamic_cast<CubeTexture*>(cube_.get());
    if (!cube) return;
    for (int32_t i = 0; i < 6; ++i)
        if (Texture* face = cube->GetFace(i)) face->DumpToFile(FormatString("CubeFace_%d.TGA", i));
}

std::unique_ptr<MLP> CreateCubeMapper(const WString& modelFile) {
    return std::make_unique<zrCubeMapper>(GetMeshDevice(), modelFile);
}

// ---- unit meshes ---------------------------------------------------------------------------------

MeshInstance* UnitBoxMesh() {
    // Null before CreateUnitMeshes and after ReleaseUnitMeshes. The caller does not own the mesh.
    return UnitBox().get();
}

MeshInstance* UnitSphereMesh() {
    return UnitSphere().get();
}

// Calling this again replaces both meshes, and pointers handed out earlier then dangle.
void CreateUnitMeshes() {
    UnitBox() = std::make_unique<MeshInstance>(u"Models\\UnitBox.ZRM", WStringView());
    UnitSphere() = std::make_unique<MeshInstance>(u"Models\\UnitSphere.ZRM", WStringView());
}

void ReleaseUnitMeshes() {
    UnitSphere().reset();
    UnitBox().reset();
}

}  // namespace zr
