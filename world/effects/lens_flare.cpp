/*
 * Draws the sun's flare and fades it by the last answer of an occlusion query. Render finds the
 * sun's point, updates inView and, when no query is pending and the countdown is at 0, draws the
 * test box between Begin and End. The answer arrives through OnVisibility. Update turns occluded
 * and inView into intensity, which sets the alpha of the sprites in later renders.
 */
#include "world/effects/lens_flare.h"

#include <algorithm>
#include <cmath>

#include "core/base/format.h"
#include "core/math/camera/camera.h"
#include "core/math/matrix.h"
#include "core/math/scalar.h"
#include "core/objects/identifiers.h"
#include "core/objects/step_messages.h"
#include "devices/meshes/cube_mapper.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/video/sprite_renderer.h"
#include "devices/video/texture.h"
#include "world/lights/sky.h"
#include "world/world_game.h"

namespace zr {

namespace {

// The unit box spans -1 to 1: scaled by 100 the sun's test box is 200 units across at 10,000
// units from the camera, a few pixels of the screen (at 20 units it would often cover none, and
// the sun would never show).
constexpr float kSunBoxScale = 100.0f;

}  // namespace

zrLensFlare::zrLensFlare(WorldGame* game) : game_(game) {
    ZR_HANDLE_MESSAGE(msg::zrGameReset, RemoveFromOwner);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdateMessage);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRenderMessage);
    testTechnique_ = static_cast<int32_t>(ComputeStringCrc(u"SpotLight_OcclusionTest"));
    device_ = game_ ? game_->GetVideoDevice() : nullptr;
    if (!device_) return;
    for (int32_t i = 0; i < kSprites; ++i)
        textures_[i].reset(device_->LoadResource(FormatString("vlare%d.ZRT", i)));
    device_->AddOcclusionQuery(this);
    countdown = 0;
}

zrLensFlare::~zrLensFlare() {
    // The device may be gone before the flare, so it is touched only while it is still alive.
    if (device_ && VideoDevice::IsAlive(device_)) device_->RemoveOcclusionQuery(this);
}

void zrLensFlare::RemoveFromOwner() { DestroyEntity(); }

void zrLensFlare::OnVisibility(bool hidden) {
    occluded = hidden ? 1 : 0;
    countdown = 10;
}

// A full fade out takes 0.2 seconds and a full fade in 0.1. As occluded starts at 1, the flare
// stays dark until a query has answered.
void zrLensFlare::Update(float step) {
    if (occluded || !inView)
        intensity -= 5.0f * step;
    else
        intensity += 10.0f * step;
    intensity = ClampFloat(intensity, 0.0f, 1.0f);
}

bool zrLensFlare::SunPoint(const Vector3& cameraPosition, Vector3* point) {
    zrSky* sky = zrSky::Current();
    if (!sky) return false;
    Matrix4 turn;
    // The turn applies to the direction alone. The camera position is added afterwards, so the sun
    // keeps its bearing however far the camera travels.
    MultiplyMatrixByAxisRotation(&turn, Vector3::UnitY, sky->rotation);
    *point = Vector3::TransformPoint(sky->flareDirection * 10000.0f, turn) + cameraPosition;
    return true;
}

// This is whole-number division: 1920 / 200 gives 9, while 100 / 200 gives 0 and is raised to 1,
// because Render divides by the result.
int32_t zrLensFlare::VirtualScale(int32_t pixels, int32_t virtualPixels) {
    return std::max(1, pixels / virtualPixels);
}

void zrLensFlare::Render(const zrRender& payload) {
    if (payload.pass != 28 || !payload.camera) return;
    lastSprites = 0;
    Vector3 point;
    if (!SunPoint(payload.camera->GetPosition(), &point)) return;
    if (!GetDeviceQuery() || !device_) return;
    bool inside = true;
    // A point less than 10 units outside a plane still counts as in view.
    for (const ClipPlane& plane : payload.camera->GetFrustum().planes)
        if (!(plane.Distance(point) > -10.0f)) inside = false;
    inView = inside ? 1 : 0;
    if (inView && !IsPending() && countdown == 0) {
        if (MeshInstance* box = UnitBoxMesh()) {
            Begin();
            Matrix4 world;
            world.Scale(Vector3(kSunBoxScale, kSunBoxScale, kSunBoxScale));
            world.Translate(point);
            device_->SetCamera(payload.camera);
            box->Render(world, payload.pass, testTechnique_);
            End();
        }
    }
    SpriteRenderer* sprites = GetSpriteRenderer();
    // The query above has to run even at zero intensity, or a hidden flare would never learn that
    // the sun is clear again.
    if (!(intensity > 0.0f) || !sprites) return;
    sprites->SetVirtualResolution(200.0f, 150.0f);
    const Vector2 s = payload.camera->ProjectToScreen(point);
    const float kx = static_cast<float>(VirtualScale(device_->GetBackBufferWidth(), 200));
    const float ky = static_cast<float>(VirtualScale(device_->GetBackBufferHeight(), 150));
    const Vector2 v(s.x / kx, s.y / ky);
    // Half the way from the sun to the centre, cut to whole units. With v = (40, 35), h is (30,
    // 20) and the points are (40, 35), (70, 55), (100, 75), (130, 95) and (160, 115).
    const Vector2 h(static_cast<float>(TruncateToInt((100.0f - v.x) * 0.5f)),
                    static_cast<float>(TruncateToInt((75.0f - v.y) * 0.5f)));
    const IntPoint vi = v.ToIntPoint();
    const Vector2 points[kSprites] = {v, v + h, Vector2(100.0f, 75.0f), Vector2(100.0f, 75.0f) + h,
                                      Vector2(200.0f - static_cast<float>(vi.x), 150.0f - static_cast<float>(vi.y))};
    // The square root makes alpha drop more slowly than intensity: 1 gives about 0.447, and 0.25
    // still gives half of that.
    const ColorF colour{1.0f, 1.0f, 1.0f, std::sqrt(0.2f * intensity)};
    // With the sun's point outside the viewport, only the sprite at the sun itself is drawn.
    const int32_t count = device_->GetViewportRect().Contains(s) ? kSprites : 1;
    for (int32_t i = 0; i < count; ++i) {
        Texture* t = textures_[i].get();
        if (!t) continue;
        const TextureRectF r = Texture::GetFullRect(*t);
        sprites->DrawSprite(t, RectF{r.left, r.top, r.right, r.bottom}, kAlignVCentre | kAlignHCentre, points[i],
                            kAlignTopLeft, colour, sprites->GetAdditiveShader());
        ++lastSprites;
    }
    // Undoes SetVirtualResolution; a return added between the two calls would leave the 200 x 150
    // scale set.
    sprites->ResetVirtualResolution();
}

void zrLensFlare::OnUpdateMessage(void* payload, int32_t size) {
    if (payload && size >= static_cast<int32_t>(sizeof(float))) Update(*static_cast<const float*>(payload));
}

void zrLensFlare::OnRenderMessage(void* payload) { Render(*static_cast<const zrRender*>(payload)); }

}  // namespace zr
