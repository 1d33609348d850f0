/*
 * Turns a fast light's settings into the constant block its shader reads. LoadResources fetches
 * the falloff textures and the shader by name and ends in Update, which places the camera first
 * and then derives the block from it. After a setting changes, Update has to run again, since the
 * block does not follow on its own.
 */
#include "world/lights/fast_light.h"

#include "core/objects/step_messages.h"
#include "devices/video/shader_params.h"
#include "devices/video/texture.h"
#include "devices/video/video_device.h"

namespace zr {

zrFastLight::zrFastLight() {
    ZR_HANDLE_MESSAGE(msg::zrGameReset, OnGameReset);
}

// Delegating to the default constructor registers the copy itself for zrGameReset. The active flag
// is not carried over, so the copy needs its own Activate.
zrFastLight::zrFastLight(zrFastLight& s) : zrFastLight() {
    CopySettingsFrom(s);
    xyFalloff = std::move(s.xyFalloff);
    zFalloff = std::move(s.zFalloff);
    shader = std::move(s.shader);
}

void zrFastLight::CopySettingsFrom(const zrFastLight& s) {
    kind = s.kind;
    position = s.position;
    rotation = s.rotation;
    for (int i = 0; i < 4; ++i) {
        diffuse[i] = s.diffuse[i];
        specular[i] = s.specular[i];
    }
    shadows = s.shadows;
    shadowWidth = s.shadowWidth;
    shadowHeight = s.shadowHeight;
    dynamicShadows = s.dynamicShadows;
    positional = s.positional;
    fov = s.fov;
    aspect = s.aspect;
    xyFalloffName = s.xyFalloffName;
    nearDistance = s.nearDistance;
    farDistance = s.farDistance;
    zFalloffName = s.zFalloffName;
    userValue = s.userValue;
    shaderName = s.shaderName;
    camera = s.camera;
    constants = s.constants;
}

zrFastLight::~zrFastLight() {
    shader.reset();
    zFalloff.reset();
    xyFalloff.reset();
}

void zrFastLight::OnGameReset(void*) {
    DestroyEntity();
}

void zrFastLight::LoadResources(VideoDevice* device) {
    // Without a device the resources stay as they are, but the block is still worked out.
    if (device) {
        xyFalloff.reset(device->LoadResource(xyFalloffName));
        zFalloff.reset(device->LoadResource(zFalloffName));
        shader.reset(device->CreateShader(shaderName));
    }
    Update();
}

void zrFastLight::Update() {
    camera.SetPosition(position);
    camera.SetRotation(rotation);
    camera.SetFov(fov);
    camera.SetAspect(aspect);
    camera.SetNearPlane(nearDistance);
    camera.SetFarPlane(farDistance);
    camera.UpdateMatrices();
    FastLightConstants& c = constants;
    for (int i = 0; i < 3; ++i) {
        // The fourth component is a strength: a red of 0.8 at strength 0.5 is stored as 0.4.
        c.diffuse[i] = diffuse[i] * diffuse[3];
        c.specular[i] = specular[i] * specular[3];
    }
    c.nearDistance = nearDistance;
    c.invRange = 1.0f / (farDistance - nearDistance);
    const Vector3 v = positional ? position : Matrix4::Rotation(rotation).Row(2);
    c.positionOrDirection[0] = v.x;
    c.positionOrDirection[1] = v.y;
    c.positionOrDirection[2] = v.z;
    c.userValue = static_cast<float>(userValue);
    Matrix4 p;
    p.m[0][0] = 0.5f;
    p.m[1][1] = -0.5f;
    p.m[2][2] = 1.0f;
    // Clip space -1..1 becomes texture space 0..1 with y flipped, plus half a texel: a width of
    // 512 gives 0.5 + 0.5 / 512, about 0.501. A size of 0 counts as 1 to avoid a division by zero.
    p.m[3][0] = 0.5f + 0.5f / static_cast<float>(shadowWidth != 0 ? shadowWidth : 1);
    p.m[3][1] = 0.5f + 0.5f / static_cast<float>(shadowHeight != 0 ? shadowHeight : 1);
    c.projector = (camera.GetView() * camera.GetProjection() * p).Transposed();
    // Other kinds leave the ranges and the volume as they were.
    if (kind == kFastLightPoint) {
        c.ranges[0] = c.ranges[1] = c.ranges[2] = farDistance;
        c.ranges[3] = 0.0f;
        c.volume = Matrix4::Translation(position).Transposed();
    } else if (kind == kFastLightCone) {
        c.ranges[0] = fov * 0.5f / aspect;
        c.ranges[1] = fov * 0.5f;
        c.ranges[2] = farDistance - nearDistance;
        c.ranges[3] = nearDistance;
        Quaternion q = rotation;
        q.PostMultiplyAxisAngle(Vector3::UnitY, kPi);
        q = Quaternion(-q.x, -q.y, -q.z, q.w);
        Matrix4 m;
        m.SetRotation(q);
        m.SetTranslation(position);
        c.volume = m.Transposed();
    }
}

}  // namespace zr
