// The car's driving HUD: resources, the sprite-renderer canvas and the drawing in the HUD pass.
#include "vehicles/car/car_hud.h"

#include <algorithm>
#include <cmath>

#include "core/base/format.h"
#include "core/base/language.h"
#include "core/base/log.h"
#include "core/engine/process/engine_access.h"
#include "core/math/camera/camera.h"
#include "core/math/orientation.h"
#include "core/math/scalar.h"
#include "devices/video/shader_params.h"
#include "devices/video/sprite_renderer.h"
#include "gui/fonts/font.h"
#include "gui/fonts/font_table.h"
#include "vehicles/car/car.h"
#include "vehicles/car/car_addons.h"
#include "vehicles/car/car_session_link.h"
#include "world/road_network.h"
#include "world/world_game.h"

namespace zr {

namespace {

// Loads the car's HUD images and draws them, with text, in a virtual screen of fixed size.
// OnHumanRender picks the HUD pass, wraps the shared sprite renderer in a SpriteHudCanvas and
// calls DrawHud, which reads the car's state and sends everything through that canvas. The free
// helpers turn gear, engine speed and camera pose into table indices, angles and map placement.
// Blocks that set a transform put the identity back afterwards, as later blocks rely on it.
const ColorF kWhite{1.0f, 1.0f, 1.0f, 1.0f};
const ColorF kRed{1.0f, 0.0f, 0.0f, 1.0f};
const ColorF kGreen{0.0f, 1.0f, 0.0f, 1.0f};
const ColorF kBlue{0.0f, 0.0f, 1.0f, 1.0f};

// Sprite placement codes of the HUD.
constexpr int32_t kTopLeft = 9;
constexpr int32_t kBottomLeft = 12;
constexpr int32_t kCentre = 18;
constexpr int32_t kBottomRight = 36;

// Caps engineRpm alone; a higher wheelRpm can still take the needle past it.
constexpr float kTachoMaxRpm = 9500.0f;
const Vector2 kTachoCentre{90.0f, 510.0f};

// Gear-pin positions by gear + 1 (R, N, 1 .. 6).
const Vector2 kGearPins[8] = {{-132.0f, -105.0f}, {-68.0f, -72.5f}, {-100.0f, -105.0f}, {-100.0f, -40.0f},
                              {-68.0f, -105.0f},  {-68.0f, -40.0f}, {-36.0f, -105.0f},  {-36.0f, -40.0f}};

constexpr int32_t kSpeedUnitText = 80000;
// GearTableIndex is added to this key and the next, so reverse reads 80010, neutral 80011 and
// sixth 80017.
constexpr int32_t kGearNameText = 80010;
constexpr int32_t kGearLineText = 80020;
constexpr int32_t kWrongWayText = 60052;

void DeleteResources(CarHudResources* r) { delete r; }

RectF FullRect(const Texture& t) {
    return RectF{0.0f, 0.0f, t.GetImageWidth(), t.GetImageHeight()};
}

// Without an engine the text is empty and the HUD draws on.
WString LanguageText(int32_t key) {
    EngineAccess* engine = CurrentEngine();
    return engine ? engine->GetLanguage().GetText(key) : WString();
}

// Sets the turning part in the screen plane and the shift; the other elements stay those of the
// identity.
Matrix4 PlaneTransform(float m00, float m01, float m10, float m11, Vector2 at) {
    Matrix4 m;
    m.m[0][0] = m00;
    m.m[0][1] = m01;
    m.m[1][0] = m10;
    m.m[1][1] = m11;
    m.SetTranslation(Vector3(at.x, at.y, 0.0f));
    return m;
}

bool Finite(float v) { return std::isfinite(v); }

// (p - low) / range clamped to 0..1; a range that is not positive and finite gives the low end.
float UnitPosition(float p, float low, float range) {
    // The negated test catches zero, negative and NaN ranges, so a missing road network with zero
    // extents gives 0 instead of a division by zero.
    if (!(range > 0.0f) || !Finite(range) || !Finite(p) || !Finite(low)) return 0.0f;
    return ClampFloat((p - low) / range, 0.0f, 1.0f);
}

}  // namespace

// ---- helpers -----------------------------------------------------------------------------------------

CarHudResourcesPtr MakeCarHudResources() { return CarHudResourcesPtr(new CarHudResources(), &DeleteResources); }

// Swaps the file's extension for that of a texture and keeps the folder: maps/city.wld becomes
// maps/city.ZRT.
WString MapImageOfWorld(WStringView worldFile) {
    WString name(worldFile);
    const size_t dot = name.find_last_of(u'.');
    const size_t slash = name.find_last_of(u"\\/");
    // A dot counts as the start of an extension only after the last slash. In v1.2/city the dot
    // belongs to the folder, so the result is v1.2/city.ZRT.
    if (dot != WString::npos && (slash == WString::npos || dot > slash)) name.resize(dot);
    return name + u".ZRT";
}

int32_t GearTableIndex(int32_t gear) {
    // Widened first, because adding 1 to the largest 32-bit gear would overflow. Gear -1 gives 0,
    // gear 6 gives 7, and gears beyond either end share the end entry.
    const int64_t i = static_cast<int64_t>(gear) + 1;
    return static_cast<int32_t>(std::clamp<int64_t>(i, 0, 7));
}

Vector2 GearPinPosition(int32_t gear) { return kGearPins[GearTableIndex(gear)]; }

// Zero points at pi and each 1000 adds an eighth of pi, so 8000 lands half a turn further on. The
// needle and the shift mark share this scale.
float TachoAngle(float rpm) { return rpm * 0.001f * kPi * 0.125f + kPi; }

// Returns the camera's place in the box as fractions and the turn that keeps its heading up.
// Camera height and tilt do not matter, as y is left out.
MiniMapPlacement PlaceMiniMap(const Vector3& cameraPosition, const Quaternion& cameraRotation, const Vector3& boxCentre,
                              const Vector3& boxHalfExtents) {
    MiniMapPlacement p;
    // A box centred at 0 with a half extent of 1000 puts a camera at x 500 at 0.75. Outside the
    // box the place sticks to the edge.
    p.u = UnitPosition(cameraPosition.x, boxCentre.x - boxHalfExtents.x, 2.0f * boxHalfExtents.x);
    p.v = UnitPosition(cameraPosition.z, boxCentre.z - boxHalfExtents.z, 2.0f * boxHalfExtents.z);
    // The camera keeps the world-to-view rotation: its axes in the world are the columns (the
    // view looks along minus the third, its up is the second), as the map item and the markers'
    // projection read them.
    const RotationRows rows = RotationRows::FromQuaternion(cameraRotation);
    Vector3 h(rows.m[0][2], 0.0f, rows.m[2][2]);
    // The flattened axis vanishes when the camera looks straight down or up, and normalising it
    // would then divide by almost nothing.
    if (!(h.Length() > 1e-4f) || !Finite(h.x) || !Finite(h.z)) {
        // Looking straight down or up: the camera's up axis points where it heads.
        h = Vector3(-rows.m[0][1], 0.0f, -rows.m[2][1]);
    }
    const float length = h.Length();
    // If the second axis fails as well, the place is kept and the turn stays at its default.
    if (!(length > 1e-4f) || !Finite(length)) return p;
    // Looking along minus z gives h of (0, 0, 1), and m00 and m11 become -1: a half turn that
    // brings the map's lower side to the top.
    const float hx = h.x / length, hz = h.z / length;
    // The map image has x to the right and z up; the camera's forward (minus its heading) is
    // turned to point up the screen.
    p.m00 = -hz;
    p.m01 = hx;
    p.m10 = -hx;
    p.m11 = -hz;
    return p;
}

// ---- the sprite-renderer canvas ----------------------------------------------------------------------

void SpriteHudCanvas::SetVirtualResolution(float width, float height) {
    renderer_.SetVirtualResolution(width, height);
}
void SpriteHudCanvas::ResetVirtualResolution() { renderer_.ResetVirtualResolution(); }
void SpriteHudCanvas::SetTransform(const Matrix4& transform) { renderer_.SetTransform(transform); }
void SpriteHudCanvas::DrawSprite(Texture* texture, const RectF& source, int32_t flags, Vector2 position,
                                 int32_t screenFlags, const ColorF& colour, Shader* shader) {
    // A HUD's own shader (the mini-map's and its window's, the radar's mask) reads the renderer's
    // texture and transform as the renderer's shaders do; without them it drew whatever the sprite
    // before had left bound (the car's map showed its frame twice: two rings, no track).
    if (shader && shader->GetParent() != &renderer_) shader->SetParent(&renderer_);
    renderer_.DrawSprite(texture, source, flags, position, screenFlags, colour, shader);
}
void SpriteHudCanvas::FillRect(const RectF& rect, const ColorF& colour) {
    renderer_.FillRect(rect, colour, nullptr);
}
void SpriteHudCanvas::DrawText(WStringView text, WStringView font, Vector2 position, int32_t screenFlags,
                               const ColorF& colour) {
    // A font that is not found draws nothing, and the two measuring methods below then give 0, so
    // layout still works.
    if (Font* f = GetFont(font)) renderer_.DrawText(text, *f, position, screenFlags, colour, nullptr, false);
}
float SpriteHudCanvas::TextWidth(WStringView text, WStringView font) {
    Font* f = GetFont(font);
    return f ? f->GetTextWidth(text) : 0.0f;
}
float SpriteHudCanvas::FontHeight(WStringView font) {
    Font* f = GetFont(font);
    return f ? static_cast<float>(f->GetSize()) : 0.0f;
}
Vector2 SpriteHudCanvas::ViewportSize() const {
    const VideoDevice& d = renderer_.GetDevice();
    return Vector2(static_cast<float>(d.GetViewportWidth()), static_cast<float>(d.GetViewportHeight()));
}
Shader* SpriteHudCanvas::AdditiveShader() const { return renderer_.GetAdditiveShader(); }

// ---- the car's side ----------------------------------------------------------------------------------

void zrCar::SetHudResources(CarHudResourcesPtr resources) { hudResources_ = std::move(resources); }

// Fills a new set and puts it in place at the end, replacing the old one as a whole. Without a
// video device the present set is left alone.
void zrCar::LoadHudResources() {
    VideoDevice* video = game_ ? game_->GetVideoDevice() : nullptr;
    if (!video) return;
    CarHudResourcesPtr r = MakeCarHudResources();
    // Wraps the loaded pointer at once, so the set owns it. An image that failed to load stays
    // null and is skipped when drawing.
    auto load = [&](WStringView name) { return std::unique_ptr<Texture>(video->LoadResource(name)); };
    r->left = load(u"HUD_Left.ZRT");
    r->right = load(u"HUD_Right.ZRT");
    r->tachoArrow = load(u"HUD_TachoArrow.ZRT");
    r->tachoLine = load(u"HUD_TachoLine.ZRT");
    r->gearPin = load(u"HUD_GearPin.ZRT");
    r->nitro = load(u"HUD_Nitro.ZRT");
    r->map = load(MapImageOfWorld(game_->GetWorldFile()));
    r->mapMask = load(u"HUD_MapMask.ZRT");
    r->mapBorder = load(u"HUD_MapBorder.ZRT");
    r->mapShader.reset(video->CreateShader(u"zrSprite_Map.ZRS"));
    r->mapMaskShader.reset(video->CreateShader(u"zrSprite_MapMask.ZRS"));
    hudResources_ = std::move(r);
}

void zrCar::OnHumanRender(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrHumanRender))) return;
    const auto* m = static_cast<const zrHumanRender*>(payload);
    // The message arrives for other render passes too, and drawing in those would repeat the HUD.
    if (m->pass != kHudRenderPass) return;
    CarSessionLink* link = Link();
    // A hidden HUD or a halted session draws nothing.
    if (!link->IsHudShown() || link->GetHaltValue() != 0) return;
    SpriteRenderer* renderer = GetSpriteRenderer();
    if (!renderer) return;
    SpriteHudCanvas canvas(*renderer);
    DrawHud(canvas, m->camera);
}

// The resources may be absent altogether: the images are then left out, while speed, gear and
// warning texts still appear. The camera may be null, which drops the popup and the mini-map.
void zrCar::DrawHud(CarHudCanvas& canvas, const zrCamera* camera) {
    const CarDescription& d = *description_;
    CarHudResources* res = hudResources_.get();
    auto draw = [&](const std::unique_ptr<Texture>& t, int32_t flags, Vector2 at, int32_t screen, const ColorF& c,
                    Shader* shader = nullptr) {
        // FullRect reads the texture's size, so the null test has to come first.
        if (t) canvas.DrawSprite(t.get(), FullRect(*t), flags, at, screen, c, shader);
    };

    // 1. The stunt popup over the car.
    if (camera && scorePopup.age < 2.0f) {
        // Twice the half height lifts the popup a full car height above the body's position.
        const Vector3 point = body_.GetPosition() + Vector3(0.0f, 2.0f * d.boundsHalfExtents.y, 0.0f);
        const Vector3 forward = RotationRows::FromQuaternion(camera->GetRotation()).Row(2) * -1.0f;
        const Vector2 viewport = canvas.ViewportSize();
        // Points behind the camera would project to a mirrored place on the screen, so they are
        // dropped, and an empty viewport would divide by zero below.
        if (viewport.x > 0.0f && viewport.y > 0.0f && Vector3::Dot(point - camera->GetPosition(), forward) > 0.0f) {
            const Vector2 s = camera->ProjectToScreen(point);
            const float sx = kHudWidth / viewport.x;
            const float sy = kHudHeight / viewport.y;
            const Vector2 at(s.x * sx, s.y * sy);
            const WString text = FormatString(scorePopup.points < 0 ? "%d" : "+%d", scorePopup.points);
            const float nameWidth = canvas.TextWidth(driverName, u"StuntFont");
            const Vector2 place(at.x - nameWidth * sx * 0.5f + 150.0f * sx,
                                at.y - 2.0f * canvas.FontHeight(u"StuntFont") * sx);
            // Fades evenly over the two seconds the popup lives: half visible at age 1, gone at 2.
            ColorF c{scorePopup.colour[0], scorePopup.colour[1], scorePopup.colour[2],
                     ClampFloat(1.0f - scorePopup.age * 0.5f, 0.0f, 1.0f)};
            if (Finite(place.x) && Finite(place.y)) canvas.DrawText(text, u"StuntFont", place, kTopLeft, c);
        }
    }

    // 2. The virtual screen; the left gauge.
    canvas.SetVirtualResolution(kHudWidth, kHudHeight);
    canvas.SetTransform(Matrix4());
    if (res) draw(res->left, kBottomLeft, Vector2(0.0f, 0.0f), kBottomLeft, kWhite);

    // 3. Tachometer needle.
    const float rpm = std::max(ClampFloat(engineRpm, 0.0f, kTachoMaxRpm), Finite(wheelRpm) ? wheelRpm : 0.0f);
    if (res && res->tachoArrow) {
        // The needle is drawn centred on the origin, turned there and then moved to the dial's
        // centre. Moving before turning would swing it around the screen corner.
        Matrix4 turn = Matrix4::AxisRotation(Vector3(0.0f, 0.0f, 1.0f), TachoAngle(rpm));
        turn.SetTranslation(Vector3(kTachoCentre.x, kTachoCentre.y, 0.0f));
        canvas.SetTransform(turn);
        draw(res->tachoArrow, kCentre, Vector2(0.0f, 0.0f), kTopLeft, kWhite);
        canvas.SetTransform(Matrix4());
    }

    // 4. Shift mark (manual gearbox only).
    if (setup.manualGears && gear > 0 && res && res->tachoLine) {
        const float shift = d.ShiftRpm(gear, setup.RatioFactor());
        // A shift speed of 0 means there is no mark to show for this gear.
        if (shift != 0.0f && Finite(shift)) {
            Matrix4 turn = Matrix4::AxisRotation(Vector3(0.0f, 0.0f, 1.0f), TachoAngle(shift));
            turn.SetTranslation(Vector3(kTachoCentre.x, kTachoCentre.y, 0.0f));
            canvas.SetTransform(turn);
            draw(res->tachoLine, kCentre, Vector2(0.0f, 0.0f), kTopLeft, kWhite);
            canvas.SetTransform(Matrix4());
        }
    }

    // 5. Engine speed.
    canvas.DrawText(FormatString("%.0f", rpm), u"RPMFont", Vector2(99.0f, -120.0f), kBottomLeft, kGreen);

    // 6. Speed and its unit.
    const WString speed = FormatString("%.0f", body_.GetLinearVelocity().Length() * 0.36f);
    canvas.DrawText(speed, u"VelFont", Vector2(155.0f, -52.0f), kBottomLeft, kWhite);
    // The unit starts after the measured width of the number, so it moves along when the speed
    // gains a digit.
    canvas.DrawText(LanguageText(kSpeedUnitText), u"ExtraVelFont",
                    Vector2(canvas.TextWidth(speed, u"VelFont") + 162.0f, -34.0f), kBottomLeft, kWhite);

    // 7. Boost gauge, its top cut by what is used; a full tank pulses.
    if (res && res->nitro) {
        const float amount = boost_ ? ClampFloat(boost_->amount, 0.0f, 1.0f) : 0.0f;
        RectF source = FullRect(*res->nitro);
        // At an amount of 0.25 an image 200 high is cut from 150 down. Its lower quarter remains,
        // and the bottom-left anchor keeps it at the foot of the gauge.
        source.top = source.bottom * (1.0f - amount);
        canvas.DrawSprite(res->nitro.get(), source, kBottomLeft, Vector2(0.0f, 0.0f), kBottomLeft, kWhite, nullptr);
        if (hudPhase < 1.0f || (boost_ && boost_->amount == 1.0f)) {
            // The pulse follows a half sine, dark at phase 0 and 1 and brightest at 0.5. Added
            // over the gauge it brightens the filled part, as it uses the same cut source.
            const float grey = std::fabs(std::sin(hudPhase * kPi));
            canvas.DrawSprite(res->nitro.get(), source, kBottomLeft, Vector2(0.0f, 0.0f), kBottomLeft,
                              ColorF{grey, grey, grey, grey}, canvas.AdditiveShader());
        }
    }

    // 8. Gear display.
    const int32_t gearIndex = GearTableIndex(gear);
    if (res) {
        draw(res->right, kBottomRight, Vector2(0.0f, 0.0f), kBottomRight, kWhite);
        draw(res->gearPin, kCentre, kGearPins[gearIndex], kBottomRight, kWhite);
    }

    // 9. Gear texts, red as a hint to shift.
    const ColorF gearColour = gear > 0 && ChooseAutomaticGear(0.0f) != gear ? kRed : kWhite;
    // The name and the line under it use the pin's index, so an out-of-range gear shows the same
    // end entry in all three.
    canvas.DrawText(LanguageText(kGearNameText + gearIndex), u"VelFont", Vector2(-228.0f, -52.0f), kBottomRight,
                    gearColour);
    const WString line = LanguageText(kGearLineText + gearIndex);
    canvas.DrawText(line, u"ExtraVelFont", Vector2(canvas.TextWidth(line, u"ExtraVelFont") - 225.0f, -34.0f),
                    kBottomRight, gearColour);

    // 10. Mini-map.
    RoadNetworks* networks = game_ ? game_->GetRoadNetworks() : nullptr;
    // Without a race network the box is empty. The place is then 0 on both axes, but the window is
    // still drawn.
    WorldRoadNetwork* race = networks ? networks->race : nullptr;
    if (camera && res && res->mapMask) {
        const Vector3 centre = race ? race->GetCentre() : Vector3();
        const Vector3 half = race ? race->GetHalfExtents() : Vector3();
        const MiniMapPlacement p = PlaceMiniMap(camera->GetPosition(), camera->GetRotation(), centre, half);
        const float maskW = res->mapMask->GetImageWidth();
        const float maskH = res->mapMask->GetImageHeight();
        // Half the mask's size in from the top right corner, so the window touches both edges.
        const Vector2 anchor(kHudWidth - maskW * 0.5f, maskH * 0.5f);
        // The border, mask and map are drawn around this anchor under one turn, so they rotate
        // together with the camera.
        canvas.SetTransform(PlaneTransform(p.m00, p.m01, p.m10, p.m11, anchor));
        draw(res->mapBorder, kCentre, Vector2(0.0f, 0.0f), kTopLeft, kWhite);
        draw(res->mapMask, kCentre, Vector2(0.0f, 0.0f), kTopLeft, kWhite, res->mapMaskShader.get());
        Vector2 mapSize;
        if (res->map) {
            const float mapW = res->map->GetImageWidth();
            const float mapH = res->map->GetImageHeight();
            // The map slides against the camera so that its spot lies at the window's centre. For
            // an image 1056 wide and u at 0.75 the shift is -256. The vertical sign is opposite
            // because the image has z upward, and the 32 taken off leaves the image's margin out
            // of the scale.
            draw(res->map, kCentre, Vector2(-(mapW - 32.0f) * (p.u - 0.5f), (mapH - 32.0f) * (p.v - 0.5f)), kTopLeft,
                 kWhite, res->mapShader.get());
            // Kept at zero or above for images smaller than the margin. Without a map the size
            // passed on stays at its default.
            mapSize = Vector2(std::max(0.0f, mapW - 32.0f), std::max(0.0f, mapH - 32.0f));
        }
        // The markers of the map (checkpoints, racers) go round this window.
        Link()->NoteMiniMapDrawn(anchor, mapSize, centre, half);
        // The centre dot marks the camera's place and must not turn with the map.
        canvas.SetTransform(Matrix4());
        canvas.FillRect(RectF{anchor.x - 1.5f, anchor.y - 1.5f, anchor.x + 1.5f, anchor.y + 1.5f}, kBlue);
    }

    // 11. Wrong way.
    if (wrongWayLevel > 0.0f) {
        const WString text = LanguageText(kWrongWayText);
        // The offset grows with the font's height, so the warning keeps its distance from the
        // centre when the font changes.
        const float height = canvas.FontHeight(u"BigFontHUD");
        canvas.DrawText(text, u"BigFontHUD",
                        Vector2(-0.5f * canvas.TextWidth(text, u"BigFontHUD"), -2.25f * height - 120.0f), kCentre,
                        ColorF{1.0f, 1.0f, 1.0f, ClampFloat(wrongWayLevel, 0.0f, 1.0f)});
    }
    // The renderer is shared, so its transform and resolution are put back for whoever draws next.
    canvas.SetTransform(Matrix4());
    canvas.ResetVirtualResolution();
}

}  // namespace zr
