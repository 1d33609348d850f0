/*
 * Supplies the race HUD's mirror and map pictures for the viewed car, and turns the map around the
 * camera. For the map, BeginRender fetches the picture, records its anchor and size, becomes the
 * mini-map source and sets a sprite transform that EndRender takes off again. GetMiniMapFrame
 * later reports the recorded values with the current road box, so that markers can be placed on
 * the same map.
 */
#include "game/hud/player_map.h"

#include <algorithm>
#include <cmath>

#include "actors/drivers/human_driver.h"
#include "devices/video/sprite_renderer.h"
#include "devices/video/texture.h"
#include "game/camera/entity_camera.h"
#include "game/game_mlp.h"
#include "game/hud/race_hud_functions.h"
#include "gui/menu/menu_messages.h"
#include "gui/menu/menu_services.h"
#include "vehicles/car/car.h"

namespace zr {

namespace {

// Where a coordinate lies in a box's range, clamped to 0..1; a range without extent (or that is not
// a number) gives its low end.
float BoxFraction(float value, float centre, float half) {
    if (!(half > 0.0f) || !std::isfinite(half) || !std::isfinite(centre)) return 0.0f;
    // With centre 100 and half 50 the range is 50 to 150, so a value of 75 gives 25 / 100 = 0.25.
    const float f = (value - (centre - half)) / (2.0f * half);
    // Infinity goes to the end on its side, while NaN fails the comparison and gives 0; clamp
    // alone would let NaN through.
    if (!std::isfinite(f)) return f > 0.0f ? 1.0f : 0.0f;
    return std::clamp(f, 0.0f, 1.0f);
}

float Finite(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

// The road box the map covers: the race network's, else the traffic network's.
bool RoadBox(GameMLP* game, Vector3* centre, Vector3* half) {
    RoadNetworks* networks = game ? game->GetRoadNetworks() : nullptr;
    // On false the outputs are left unwritten, so callers may read them only after true.
    if (!networks) return false;
    WorldRoadNetwork* network = networks->race ? networks->race : networks->traffic;
    if (!network) return false;
    *centre = network->GetCentre();
    *half = network->GetHalfExtents();
    return true;
}

}  // namespace

// ---- zrPlayerMirror -----------------------------------------------------------------------------

zrPlayerMirror::zrPlayerMirror() {
    ZR_HANDLE_MESSAGE(msg::zrMenuImage, GetImage);
}

void zrPlayerMirror::GetImage(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuImagePayload>(payload, size);
    zrCar* car = ViewedCar();
    if (!p || !car) return;
    auto* driver = dynamic_cast<zrHumanDriver*>(car->GetDriver());
    if (!driver) return;
    p->texture = GetRaceHudCarReader().MirrorImage(*driver);
    // Raised even when the texture just read is null, so the request does not depend on a picture
    // already being there.
    driver->mirrorRequested = 1;
}

// ---- the map transform --------------------------------------------------------------------------

Vector2 MapCoordinates(const MapPlacement& m) {
    return Vector2(BoxFraction(m.camera.x, m.centreX, m.halfX), BoxFraction(m.camera.z, m.centreZ, m.halfZ));
}

Matrix4 MapTransform(const MapPlacement& m) {
    const Vector2 uv = MapCoordinates(m);
    // The margin is taken off both sides; an image smaller than its two margins counts as size 0
    // rather than negative.
    const float mapWidth = std::max(0.0f, Finite(m.imageWidth - 2.0f * kMapMargin));
    const float mapHeight = std::max(0.0f, Finite(m.imageHeight - 2.0f * kMapMargin));
    // The camera's forward direction on the ground: the third row of its transposed rotation.
    Matrix4 rotation;
    rotation.SetRotation(m.cameraRotation);
    Vector3 forward = rotation.TransposedRotation().Row(2);
    forward.y = 0.0f;
    forward.Normalize();
    // Tested after normalising, so a direction that became non-finite there is also replaced by +z
    // and does not reach the matrix.
    if (!std::isfinite(forward.x) || !std::isfinite(forward.z)) forward = Vector3(0.0f, 0.0f, 1.0f);
    RotationRows R;
    MakeOrientationFromDirection(forward, &R);
    Matrix4 turn;
    turn.m[0][0] = -R.m[0][0];
    turn.m[0][1] = -R.m[0][2];
    turn.m[1][0] = -R.m[2][0];
    turn.m[1][1] = -R.m[2][2];
    turn.SetTranslation(Vector3(Finite(m.anchorX), Finite(m.anchorY), 0.0f));
    // Moves the camera's point on the picture to the origin. For uv (0.25, 0.25) on a 200 by 200
    // map that point is 50 right of the margin and 150 below it, since v grows upwards and image
    // rows grow downwards.
    const Matrix4 shift = Matrix4::Translation(
        Vector3(-(kMapMargin + uv.x * mapWidth), -(kMapMargin + (1.0f - uv.y) * mapHeight), 0.0f));
    // The shift applies first, then the turn, whose translation puts the camera's point on the
    // anchor. In the other order the picture would turn about its corner.
    return shift * turn;
}

// ---- zrPlayerMap --------------------------------------------------------------------------------

zrPlayerMap::zrPlayerMap() {
    ZR_HANDLE_MESSAGE(msg::zrMenuImage, GetImage);
    ZR_HANDLE_MESSAGE(msg::zrMenuBeginRender, BeginRender);
    ZR_HANDLE_MESSAGE(msg::zrMenuEndRender, EndRender);
}

zrPlayerMap::~zrPlayerMap() {
    // The source is a bare pointer, so it must not outlive this item; a different map that has
    // taken over since is left in place.
    if (GetMiniMapSource() == this) SetMiniMapSource(nullptr);
}

void zrPlayerMap::GetImage(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuImagePayload>(payload, size);
    zrCar* car = ViewedCar();
    if (p && car) p->texture = GetRaceHudCarReader().MapImage(*car);
}

void zrPlayerMap::BeginRender(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemPayload>(payload, size);
    // Without a viewed car the previous mini-map source and the sprite transform both stay as they
    // are.
    if (!p || !ViewedCar()) return;
    MenuImagePayload image;
    // The item asks itself through the message, so GetImage fills the texture. If it stays null,
    // the placement keeps its default image size.
    SendMenuMessage(this, msg::zrMenuImage, image);
    MapPlacement m;
    m.anchorX = Finite(p->args.Find(u"PosX").GetFloat(0.0f));
    m.anchorY = Finite(p->args.Find(u"PosY").GetFloat(0.0f));
    if (image.texture) {
        m.imageWidth = image.texture->GetWidth();
        m.imageHeight = image.texture->GetHeight();
    }
    // Kept for GetMiniMapFrame, which has no menu arguments or texture at hand. The sizes must be
    // worked out as in MapTransform, or markers and picture would differ in scale.
    anchorX = m.anchorX;
    anchorY = m.anchorY;
    mapWidth = std::max(0.0f, Finite(m.imageWidth - 2.0f * kMapMargin));
    mapHeight = std::max(0.0f, Finite(m.imageHeight - 2.0f * kMapMargin));
    // The map drawn last is the one the markers go round.
    SetMiniMapSource(this);
    GameMLP* game = HudGame();
    if (zrEntityCamera* camera = game ? game->GetEntityCamera() : nullptr) {
        m.camera = camera->GetPosition();
        m.cameraRotation = camera->GetRotation();
    }
    Vector3 centre, half;
    if (RoadBox(game, &centre, &half)) {
        m.centreX = centre.x;
        m.centreZ = centre.z;
        m.halfX = half.x;
        m.halfZ = half.z;
    }
    if (SpriteRenderer* sprites = MenuSprites()) sprites->SetTransform(MapTransform(m));
}

void zrPlayerMap::EndRender(void*, int32_t) {
    // The sprite renderer is shared, so a transform left set would also move and turn whatever is
    // drawn next.
    if (SpriteRenderer* sprites = MenuSprites()) sprites->SetTransform(Matrix4::Identity);
}

bool zrPlayerMap::GetMiniMapFrame(MiniMapFrame* frame) const {
    if (!frame) return false;
    frame->anchorX = anchorX;
    frame->anchorY = anchorY;
    frame->mapWidth = mapWidth;
    frame->mapHeight = mapHeight;
    Vector3 centre, half;
    if (!RoadBox(HudGame(), &centre, &half)) {
        frame->centreX = frame->centreZ = frame->halfX = frame->halfZ = 0.0f;
        // Still true without a road network: the map exists, and the zero half extents make
        // WorldToMiniMap answer with the anchor.
        return true;
    }
    frame->centreX = centre.x;
    frame->centreZ = centre.z;
    // A box without extent counts as none (the projection then gives the anchor).
    frame->halfX = half.x > 0.0f && std::isfinite(half.x) ? half.x : 0.0f;
    frame->halfZ = half.z > 0.0f && std::isfinite(half.z) ? half.z : 0.0f;
    return true;
}

}  // namespace zr
