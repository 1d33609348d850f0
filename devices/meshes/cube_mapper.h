// The cube-map capture process "zrCubeMapper" and the shared unit meshes.
//
// PUSHMLP zrCubeMapper <model> renders the model, seen from the origin, into the six faces of a
// cube render target of CUBESIZE texels (configuration key, default 128), writes the faces as
// "CubeFace_0.TGA" .. "CubeFace_5.TGA" in the working folder and ends the program. Faces follow
// the cube texture's order: 0 looks along +X, 1 along -X, 2 along +Y, 3 along -Y, 4 along +Z and
// 5 along -Z; the top of faces 0, 1, 4 and 5 is +Y, of face 2 -Z and of face 3 +Z. The camera's
// near plane is 1: the model's surfaces must lie further away than that.
#pragma once

#include <memory>

#include "core/base/strings.h"
#include "core/engine/process/mlp.h"
#include "core/math/matrix.h"

namespace zr {

class MeshInstance;
class Texture;
class VideoDevice;

class zrCubeMapper : public MLP {
public:
    // Does all the work: renders, saves, and asks the engine to stop after this frame. Without a
    // video device it only logs and stops.
    zrCubeMapper(VideoDevice* device, const WString& modelFile);
    ~zrCubeMapper() override;

    void RenderFaces();
    void SaveFaces();

    int32_t GetCubeSize() const { return size_; }
    // The camera of face i: its view direction and up vector (the face table).
    static void FaceDirection(int32_t face, Vector3* direction, Vector3* up);

private:
    VideoDevice* device_;
    std::unique_ptr<MeshInstance> model_;
    std::unique_ptr<Texture> cube_;
    std::unique_ptr<Texture> depth_;
    int32_t viewParam_ = -1;
    int32_t projParam_ = -1;
    int32_t size_ = 128;
};

// The process of the factory "zrCubeMapper" (the engine's video device, the model file).
std::unique_ptr<MLP> CreateCubeMapper(const WString& modelFile);

// The shared unit meshes: a box from -1 to 1 on every axis and a sphere of radius 1 around the
// origin, drawn by world rendering, checkpoints and flares. None until CreateUnitMeshes.
MeshInstance* UnitBoxMesh();
MeshInstance* UnitSphereMesh();
// Makes "Models\UnitBox.ZRM" and "Models\UnitSphere.ZRM" (call with a video device).
void CreateUnitMeshes();
void ReleaseUnitMeshes();

}  // namespace zr
