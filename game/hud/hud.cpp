/*
 * Keeps the HUD's pages and the mini-map projection. A zrHUD makes itself current when constructed
 * and then works from messages: input, update and render go to its pages in list order, so later
 * pages are drawn over earlier ones, and a reset drops them. HudVisible is one switch shared by
 * these handlers. Separately, a global pointer names the mini-map drawn last, and WorldToMiniMap
 * places world positions on the frame such a source reports.
 */
#include "game/hud/hud.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/base/strings.h"
#include "core/engine/app_settings.h"
#include "core/engine/engine.h"
#include "core/engine/process/console_command.h"
#include "core/math/matrix.h"
#include "core/objects/step_messages.h"
#include "devices/input/input_manager.h"
#include "game/game_context.h"
#include "game/session_launcher.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_pages.h"
#include "gui/menu/menu_services.h"

namespace zr {

namespace {

std::atomic<zrHUD*> g_currentHud{nullptr};
constexpr int32_t kScrollLockCode = 70;
constexpr float kOpenAtOnce = 10.0f;

std::unique_ptr<GameMenu> OpenPage(WStringView file, bool cursor) {
    auto menu = std::make_unique<GameMenu>(file, cursor);
    menu->SetEnabled(true);
    // One long step of 10 stands in for many frames, so a page is past its opening fades before it
    // is first drawn.
    menu->Update(kOpenAtOnce, 0);
    return menu;
}

}  // namespace

bool& HudVisible() {
    static bool visible = true;
    return visible;
}

zrHUD* zrHUD::Current() {
    return g_currentHud.load();
}

zrHUD::zrHUD() {
    ZR_HANDLE_MESSAGE(msg::zrGameReset, OnReset);
    ZR_HANDLE_MESSAGE(msg::zrUserInput, OnInput);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    g_currentHud = this;
}

zrHUD::~zrHUD() {
    zrHUD* self = this;
    // Clears the pointer only while it still names this HUD. If HUD B was made before HUD A is
    // destroyed, A's destructor finds B there and leaves it. A failed exchange overwrites its
    // first argument, hence the local copy of this.
    g_currentHud.compare_exchange_strong(self, nullptr);
}

void zrHUD::AddMenu(WStringView file, bool cursor) {
    zrGameContext* root = CurrentGameRoot();
    if (root && root->GetReplayPlayer()) return;
    menus_.push_back(OpenPage(file, cursor));
}

void zrHUD::RemoveMenu(WStringView file) {
    for (auto it = menus_.rbegin(); it != menus_.rend(); ++it) {
        if (WideEqualsNoCase((*it)->GetFile(), file)) {
            // A reverse iterator's base() lies one element further on, so std::next(it).base() is
            // the page itself. With pages A, B, A, removing A erases the third. The erase
            // invalidates the iterators, so the loop must end here.
            menus_.erase(std::next(it).base());
            return;
        }
    }
}

bool zrHUD::ShowsRaceHudPage() const {
    static const WString kRaceHud = u"RacingHUD.zrMenu";
    for (const auto& menu : menus_) {
        const WString& file = menu->GetFile();
        // The length test keeps the unsigned subtraction below from wrapping. An 18-character name
        // is compared from index 2, as the suffix has 16 characters.
        if (file.size() < kRaceHud.size() || menu->GetOpenItems().empty()) continue;
        if (WideEqualsNoCase(WStringView(file).substr(file.size() - kRaceHud.size()), kRaceHud)) return true;
    }
    return false;
}

void zrHUD::ClearMenus() {
    menus_.clear();
}

void zrHUD::Refresh() {
    for (auto& menu : menus_) {
        const WString file = menu->GetFile();
        // The new page is complete before the assignment destroys the old one, which is still
        // needed for its cursor setting. Replacing in place keeps the drawing order.
        menu = OpenPage(file, menu->ShowsCursor());
    }
}

void zrHUD::OnInput(void*, int32_t) {
    InputManager* input = MenuInput();
    zrGameContext* root = CurrentGameRoot();
    zrEngine* engine = root ? root->GetEngine() : nullptr;
    ApplicationSettings* settings = engine ? engine->GetSettings() : nullptr;
    // The toggle comes before the visibility test; after it, a hidden HUD could not be shown
    // again.
    if (input && settings && settings->debug && input->WasPressed(kScrollLockCode)) HudVisible() = !HudVisible();
    if (!HudVisible()) return;
    for (auto& menu : menus_)
        menu->Input();
}

void zrHUD::OnUpdate(void* payload, int32_t size) {
    if (!HudVisible()) return;
    float dt = 0.0f;
    // A missing or short payload leaves the step at 0, and the pages are still updated.
    if (payload && size >= static_cast<int32_t>(sizeof dt)) dt = *static_cast<float*>(payload);
    for (auto& menu : menus_)
        menu->Update(dt, 0);
}

void zrHUD::OnRender(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrRender)) || !HudVisible()) return;
    const zrRender* r = static_cast<const zrRender*>(payload);
    // Render messages carry a pass number; without this test the pages would be drawn again in
    // other passes.
    if (r->pass != kHudPagePass) return;
    for (auto& menu : menus_)
        menu->Render(0.0f, 0.0f);
}

void RegisterHudCommands(zrEngine& engine) {
    engine.AddOwnedCommand(std::make_unique<FunctionCommand>(u"HUDREFRESH", [](const WString&) {
        // The cache is emptied first so that Refresh builds from the files. This happens even
        // without a current HUD.
        ClearMenuCache();
        if (zrHUD* hud = zrHUD::Current()) hud->Refresh();
    }));
}

namespace {
std::atomic<const MiniMapSource*> g_miniMap{nullptr};

// The frame of the mini-map a vehicle's HUD drew last.
class NotedMiniMap : public MiniMapSource {
public:
    bool GetMiniMapFrame(MiniMapFrame* frame) const override {
        if (!frame) return false;
        *frame = frame_;
        return true;
    }
    void Set(const MiniMapFrame& frame) { frame_ = frame; }

private:
    MiniMapFrame frame_;
};

NotedMiniMap& Noted() {
    // Static storage keeps the published pointer valid after the vehicle's HUD that supplied the
    // frame is gone.
    static NotedMiniMap noted;
    return noted;
}

float FiniteOrZero(float v) {
    return std::isfinite(v) ? v : 0.0f;
}
}  // namespace

void NoteShownMiniMap(const MiniMapFrame& frame) {
    MiniMapFrame f;
    f.anchorX = FiniteOrZero(frame.anchorX);
    f.anchorY = FiniteOrZero(frame.anchorY);
    f.mapWidth = std::max(0.0f, FiniteOrZero(frame.mapWidth));
    f.mapHeight = std::max(0.0f, FiniteOrZero(frame.mapHeight));
    f.centreX = FiniteOrZero(frame.centreX);
    f.centreZ = FiniteOrZero(frame.centreZ);
    f.halfX = frame.halfX > 0.0f && std::isfinite(frame.halfX) ? frame.halfX : 0.0f;
    f.halfZ = frame.halfZ > 0.0f && std::isfinite(frame.halfZ) ? frame.halfZ : 0.0f;
    Noted().Set(f);
    SetMiniMapSource(&Noted());
}

void SetMiniMapSource(const MiniMapSource* source) {
    g_miniMap = source;
}

const MiniMapSource* GetMiniMapSource() {
    return g_miniMap.load();
}

Vector2 WorldToMiniMap(const MiniMapFrame& f, const Vector3& camera, const Quaternion& cameraRotation,
                       const Vector3& position) {
    // Only an exact 0 stops here, before the divisions. Sources are expected to turn negative or
    // non-finite extents into 0 beforehand, as NoteShownMiniMap does.
    if (!(f.halfX != 0.0f) || !(f.halfZ != 0.0f)) return Vector2(f.anchorX, f.anchorY);
    const float u = (position.x - f.centreX) / f.halfX;
    const float v = (position.z - f.centreZ) / f.halfZ;
    const float uc = (camera.x - f.centreX) / f.halfX;
    const float vc = (camera.z - f.centreZ) / f.halfZ;
    // Offsets from the camera in map pixels. With halfX 500 and mapWidth 200, a position 50
    // further along x gives 0.1 * 200 / 2 = 10. The z difference is reversed because image rows
    // run downwards.
    const float a = (u - uc) * f.mapWidth / 2.0f;
    const float b = (vc - v) * f.mapHeight / 2.0f;
    // The camera's forward direction on the ground: the third row of its transposed rotation.
    const RotationRows rows = RotationRows::FromQuaternion(cameraRotation);
    Vector3 forward(rows.m[0][2], 0.0f, rows.m[2][2]);
    // A camera looking straight up or down has no ground direction, and normalising a zero vector
    // would divide by zero.
    if (forward.LengthSquared() == 0.0f) forward = Vector3(0.0f, 0.0f, 1.0f);
    forward.Normalize();
    RotationRows R;
    MakeOrientationFromDirection(forward, &R);
    // These are the same entries and signs as the turn in MapTransform; change both together, or
    // markers will drift off the map picture.
    return Vector2(f.anchorX - (a * R.m[0][0] + b * R.m[2][0]), f.anchorY - (a * R.m[0][2] + b * R.m[2][2]));
}

}  // namespace zr
