/*
 * Holds a spot light's resources and works out the matrices that lead from the world into its
 * shadow map. The owner sets place and settings, LoadTextures fetches the falloff and flare
 * images, and SetupShadowCamera turns the current values into a camera, six transposed matrices
 * and two world-to-texture ones. Those are copies, so SetupShadowCamera has to run again after a
 * change of place, field of view, distances or map size. The free functions do the matrix and
 * frustum-line work from plain parameters, without a light object.
 */
#include "world/lights/spot_light.h"

#include <algorithm>

#include "devices/video/shader_params.h"
#include "devices/video/texture.h"
#include "devices/video/video_device.h"
#include "world/lights/light_manager.h"
#include "world/world_game.h"
#include "world/world_loader.h"

namespace zr {

// Vectors are rows here, so the last row is the offset. With x = y = 0.5 the clip corner (-1, 1)
// lands on texture (0, 0) and (1, -1) on (1, 1); the negative y scale turns the image over because
// texture rows count downwards.
Matrix4 ShadowBiasMatrix(float x, float y, float depthScale, float depthBias) {
    Matrix4 b;
    b.m[0][0] = 0.5f;
    b.m[1][1] = -0.5f;
    b.m[2][2] = depthScale;
    b.m[3][0] = x;
    b.m[3][1] = y;
    b.m[3][2] = -depthBias;
    b.m[3][3] = 1.0f;
    return b;
}

void ComputeShadowMatrices(const Matrix4& vp, int32_t width, int32_t height, float depthScale, float depthBias,
                           Matrix4 matrices[6], Matrix4* worldToShadow) {
    // Half a texel: 0.0009765625 for a width of 512. A size of zero or less counts as 1, which
    // avoids a division by zero.
    const float sx = 0.5f / static_cast<float>(width > 0 ? width : 1);
    const float sy = 0.5f / static_cast<float>(height > 0 ? height : 1);
    const float x0 = 0.5f + sx, y0 = 0.5f + sy;
    // The step of the four offset matrices, 1/8192 of the texture whatever the map's size. For a
    // width of 512, x0 is 0.5009765625 and xp is 0.5010986328125.
    constexpr float d = 0.0001220703125f;
    // X0 + d is worked out from the half texel so that it stays exact.
    const float xp = sx + 0.5001220703125f, yp = sy + 0.5001220703125f;
    const float xm = x0 - d, ym = y0 - d;
    // The light matrix has no half-texel shift; the adjustment matrix and the offset matrices
    // after it do.
    matrices[0] = (vp * ShadowBiasMatrix(0.5f, 0.5f, depthScale, depthBias)).Transposed();
    *worldToShadow = vp * ShadowBiasMatrix(x0, y0, depthScale, depthBias);
    matrices[1] = worldToShadow->Transposed();
    // The offsets run (+, +), (+, -), (-, +), (-, -) in x and y; users of matrices[2] to [5]
    // depend on this order.
    matrices[2] = (vp * ShadowBiasMatrix(xp, yp, depthScale, depthBias)).Transposed();
    matrices[3] = (vp * ShadowBiasMatrix(xp, ym, depthScale, depthBias)).Transposed();
    matrices[4] = (vp * ShadowBiasMatrix(xm, yp, depthScale, depthBias)).Transposed();
    matrices[5] = (vp * ShadowBiasMatrix(xm, ym, depthScale, depthBias)).Transposed();
}

void ForEachLightFrustumLine(const Vector3& position, const Quaternion& rotation, float fov, float aspect,
                             float nearDistance, float farDistance, const float side[4],
                             const std::function<void(const Vector3&, const Vector3&, const ColorF&)>& line) {
    zrCamera camera;
    camera.SetPosition(position);
    camera.SetRotation(rotation);
    camera.SetFov(fov);
    camera.SetAspect(aspect);
    camera.SetNearPlane(nearDistance);
    camera.SetFarPlane(farDistance);
    camera.UpdateMatrices();
    Vector3 c[8];
    // The camera's corners are relative to its position, so the position is added to each. Entries
    // 0 to 3 are the near rectangle and 4 to 7 the far one, in matching order.
    for (int i = 0; i < 8; ++i)
        c[i] = camera.GetCorners()[i] + position;
    const ColorF green{0, 1, 0, 1}, red{1, 0, 0, 1}, edge{side[0], side[1], side[2], side[3]};
    for (int i = 0; i < 4; ++i) {
        // The remainder closes the rectangle: for i = 3 the line runs from corner 3 back to corner
        // 0.
        line(c[i], c[(i + 1) % 4], green);
        line(c[4 + i], c[4 + (i + 1) % 4], red);
        line(c[i], c[4 + i], edge);
    }
}

void DrawLightFrustum(VideoDevice& device, const Vector3& position, const Quaternion& rotation, float fov,
                      float aspect, float nearDistance, float farDistance, const float side[4]) {
    ForEachLightFrustumLine(position, rotation, fov, aspect, nearDistance, farDistance, side,
                            [&device](const Vector3& a, const Vector3& b, const ColorF& colour) {
                                device.DrawLine(a, b, colour);
                            });
}

SpotLight::SpotLight(WorldGame* game) : game_(game) {
    VideoDevice* device = game_ ? game_->GetVideoDevice() : nullptr;
    // Done before the device check, so a light without video still has its views set up.
    if (WorldFileLoader* world = game_ ? game_->GetWorld() : nullptr) {
        world->KeepView(ownView);
        world->KeepView(secondView);
    }
    if (!device) return;
    ShaderParams* params = game_->GetWorldShaderParams();
    ambientShader.reset(device->CreateShader(u"zrSpotLight_NoShadow_Ambient.ZRS"));
    diffuseShader.reset(device->CreateShader(u"zrSpotLight_NoShadow_Diffuse.ZRS"));
    specularShader.reset(device->CreateShader(u"zrSpotLight_NoShadow_Specular.ZRS"));
    for (Shader* s : {ambientShader.get(), diffuseShader.get(), specularShader.get()})
        if (s && params) s->SetParent(params);
    if (specularShader) specularTex1 = specularShader->AddParam(u"Tex1", kParamObject, false, true);
}

SpotLight::~SpotLight() {
    // A light never stays in the manager's list once it is gone.
    Unregister();
    xyTexture.reset();
    zTexture.reset();
    flareTexture.reset();
    specularShader.reset();
    diffuseShader.reset();
    ambientShader.reset();
}

void SpotLight::Register() {
    zrLightManager* manager = zrLightManager::Current();
    // Without a manager the flag stays 0, so a later call can still join.
    if (registered || !manager) return;
    registered = 1;
    manager->AddLight(this);
}

void SpotLight::Unregister() {
    if (!registered) return;
    registered = 0;
    if (zrLightManager* manager = zrLightManager::Current()) manager->RemoveLight(this);
}

// Leaves the matrices as they are; SetupShadowCamera must follow before they are used.
void SpotLight::SetOrientation(const zrOrientation& o) {
    position = o.position;
    rotation = o.rotation;
    settings.fov = o.extra.x;
}

void SpotLight::LoadTextures() {
    VideoDevice* device = game_ ? game_->GetVideoDevice() : nullptr;
    if (device) {
        auto load = [device](const WString& name, std::unique_ptr<Texture>* out, bool clamp) {
            // An empty name leaves the texture already held in place.
            if (name.empty()) return;
            out->reset(device->LoadResource(name));
            if (*out && clamp) {
                (*out)->SetAddressU(kAddressClamp);
                (*out)->SetAddressV(kAddressClamp);
            }
        };
        load(settings.xyFalloff, &xyTexture, true);
        load(settings.zFalloff, &zTexture, true);
        load(settings.flare, &flareTexture, false);
    }
    // Runs without a device too, as the matrices need none.
    SetupShadowCamera();
}

void SpotLight::SetupShadowCamera() {
    camera.SetPosition(position);
    camera.SetRotation(rotation);
    camera.SetFov(settings.fov);
    camera.SetAspect(settings.aspect);
    camera.SetNearPlane(settings.nearDistance);
    camera.SetFarPlane(settings.farDistance);
    camera.UpdateMatrices();
    // View comes before projection because vectors multiply from the left.
    const Matrix4 vp = camera.GetView() * camera.GetProjection();
    ComputeShadowMatrices(vp, settings.shadowWidth, settings.shadowHeight, kSpotDepthScale, 0.0f, matrices,
                          &worldToShadow);
    // The far distance must not be 0. At the default of 1000 the scale is 0.001.
    const float inv = 1.0f / settings.farDistance;
    depthSwap = worldToShadow;
    depthSwap.Scale(Vector3(inv, inv, inv));
    // Swapping columns 0 and 2 makes a transformed point carry its depth in x and its texture x in
    // z. worldToShadow is not touched, as depthSwap is a copy.
    for (auto& row : depthSwap.m)
        std::swap(row[0], row[2]);
}

void SpotLight::DrawFrustum(VideoDevice& device) const {
    static const float kWhite[4] = {1, 1, 1, 1};
    DrawLightFrustum(device, position, rotation, settings.fov, settings.aspect, settings.nearDistance,
                     settings.farDistance, kWhite);
}

}  // namespace zr
