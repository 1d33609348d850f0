/*
 * Connects mission nodes to the running game, going from a game pointer to the context, engine,
 * menu or canvas behind it, so that a node can carry on when a link is missing. ServicesOf picks
 * the installed provider or the session's default one, and GameObjectOf, MenusOf and CanvasOf ask
 * it for a part. The default provider forwards network, replay and start-pause calls to the game's
 * context or focus mode, and offers the rules and the current menu through small adapters.
 * Adapters made here are shared, static or per thread, so their pointers are for use at once, not
 * for keeping.
 */
#include "mission/nodes/mission_services.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "core/base/log.h"
#include "core/engine/engine.h"
#include "core/engine/process/engine_access.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/video/shader_params.h"
#include "devices/video/sprite_renderer.h"
#include "devices/video/texture.h"
#include "game/game_context.h"
#include "game/camera/entity_camera.h"
#include "game/game_mlp.h"
#include "game/hud/hud.h"
#include "game/rules/game_rules.h"
#include "game/session_launcher.h"
#include "gui/fonts/font_table.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_links.h"
#include "mission/nodes/trigger.h"

namespace zr {

namespace {

// Not owned, so a provider has to stay alive while it is set here. Atomic, so that setting it on
// one thread and reading it on another do not race.
std::atomic<MissionServices*> g_services{nullptr};

// 2D drawing through the engine's sprite renderer and the font table.
class SpriteCanvas : public MissionCanvas {
public:
    explicit SpriteCanvas(SpriteRenderer& sprites) : sprites_(sprites) {}

    void SetVirtualResolution(float width, float height) override {
        sprites_.SetVirtualResolution(width, height);
    }
    void ResetVirtualResolution() override { sprites_.ResetVirtualResolution(); }
    void FillRect(const RectF& rect, const ColorF& colour) override {
        sprites_.FillRect(rect, colour, sprites_.GetAlphaShader());
    }
    // When no font is found the text measures 0, and DrawText draws nothing.
    float TextWidth(WStringView font, WStringView text) override {
        Font* f = GetFont(font);
        return f ? f->GetTextWidth(text) : 0.0f;
    }
    float TextRangeWidth(WStringView font, WStringView text, int32_t first, int32_t count) override {
        Font* f = GetFont(font);
        return f ? f->GetTextRangeWidth(text, first, count) : 0.0f;
    }
    void DrawText(WStringView text, WStringView font, int32_t align, Vector2 position, int32_t screenAlign,
                  const ColorF& colour) override {
        if (Font* f = GetFont(font))
            sprites_.DrawText(text, *f, position, screenAlign, colour, sprites_.GetAlphaShader(), false);
    }
    std::unique_ptr<Texture> LoadTexture(WStringView fileName) override {
        // The raw pointer from the device is wrapped at once, so the caller owns the texture and
        // deletes it by dropping the result.
        return std::unique_ptr<Texture>(sprites_.GetDevice().LoadResource(fileName));
    }
    void DrawImage(Texture* texture, int32_t align, Vector2 position, int32_t screenAlign,
                   const ColorF& colour) override {
        if (!texture) return;
        const TextureRectF full = Texture::GetFullRect(*texture);
        sprites_.DrawSprite(texture, RectF{full.left, full.top, full.right, full.bottom}, align, position,
                            screenAlign, colour, sprites_.GetAlphaShader());
    }

    Vector2 GetViewportSize() override {
        const VideoDevice& device = sprites_.GetDevice();
        return Vector2(static_cast<float>(device.GetViewportWidth()), static_cast<float>(device.GetViewportHeight()));
    }
    std::unique_ptr<Shader> CreateShader(WStringView fileName) override {
        std::unique_ptr<Shader> shader(sprites_.GetDevice().CreateShader(fileName));
        if (shader) shader->SetParent(&sprites_);
        return shader;
    }
    void FillViewport(const ColorF& colour, Shader* shader) override {
        const Vector2 size = GetViewportSize();
        sprites_.FillRect(RectF{0.0f, 0.0f, size.x, size.y}, colour, shader ? shader : sprites_.GetAlphaShader());
    }
    void DrawQuad(Texture* texture, const RectF& source, const RectF& dest, const ColorF& colour,
                  Shader* shader) override {
        sprites_.DrawQuad(texture, source, dest, colour, shader ? shader : sprites_.GetAlphaShader());
    }

    // CanvasOf compares this address with the current renderer's to see whether its kept canvas
    // still fits.
    SpriteRenderer& Sprites() const { return sprites_; }

private:
    SpriteRenderer& sprites_;
};

}  // namespace

void SessionMissionServices::SendToClients(GameMLP* game, int32_t destination, int32_t messageId,
                                           const void* payload, int32_t size) {
    zrGameContext* context = ContextOf(game);
    if (context && context->HasServerEndpoint()) context->SendToClients(destination, messageId, payload, size, 0, 0, false);
}

void SessionMissionServices::CloseServerSocket(GameMLP* game) {
    zrGameContext* context = ContextOf(game);
    if (context && context->HasServerEndpoint()) context->ReleaseSockets();
}

void SessionMissionServices::RecordReplayEvent(GameMLP* game, int32_t entityId, int32_t messageId, const void* data,
                                               int32_t size) {
    zrGameContext* context = ContextOf(game);
    // The time stamp is asked for only once a recorder is known to exist.
    if (context && context->HasReplayRecorder())
        context->RecordReplayEvent(entityId, messageId, data, size, context->GetReplayTimeStamp());
}

bool SessionMissionServices::IsGhostRace(GameMLP* game) {
    zrGameContext* context = ContextOf(game);
    return context && context->IsGhostRace();
}

void SessionMissionServices::BeginStartPause(GameMLP* game, const std::vector<int32_t>& nodes) {
    if (game) game->BeginFocus(nodes);
}

float SessionMissionServices::GetStartPauseFade(GameMLP* game) {
    return game ? game->GetFocusFade() : 0.0f;
}

namespace {

// The game object of a game: its zrProcessGame's messages and voices, the HUD's mini-map around the
// game camera.
class ProcessGameObject : public MissionGameObject {
public:
    // Set by GetGameObject before the object is handed out; the methods still check it for null.
    GameMLP* game = nullptr;

    void ShowMessage(int32_t textNumber, int32_t slot) override {
        // The rules take the slot first and the text number second, the reverse of this interface.
        if (zrProcessGame* rules = game ? game->GetProcessGame() : nullptr) rules->ShowMessage(slot, textNumber);
    }
    bool GetNewestMessage(WString* text) override {
        zrProcessGame* rules = game ? game->GetProcessGame() : nullptr;
        // The front of the list counts as the newest message. Without one, text is left as it was.
        if (!rules || rules->Messages().empty()) return false;
        *text = rules->Messages().front().text;
        return true;
    }
    Vector2 WorldToMiniMap(const Vector3& position) override {
        MiniMapFrame frame;
        const MiniMapSource* map = GetMiniMapSource();
        if (map) map->GetMiniMapFrame(&frame);
        // Without a camera the position is worked out from a default place with no rotation, and
        // without a map source from a default frame. Callers should therefore ask HasMiniMap
        // first, as DrawMiniMapIcon does.
        zrEntityCamera* camera = game ? game->GetEntityCamera() : nullptr;
        const Vector3 at = camera ? camera->GetPosition() : Vector3();
        const Quaternion turn = camera ? camera->GetRotation() : Quaternion::Identity;
        // The zr:: prefix is needed: inside the class the plain name finds this method and hides
        // the free function. SwitchToMenu below needs it for the same reason.
        return zr::WorldToMiniMap(frame, at, turn, position);
    }
    bool HasMiniMap() override {
        MiniMapFrame frame;
        const MiniMapSource* map = GetMiniMapSource();
        // A source may exist and still have no frame to give, so its answer counts as well as its
        // presence. The frame itself is thrown away.
        return map && map->GetMiniMapFrame(&frame);
    }
};

}  // namespace

MissionGameObject* SessionMissionServices::GetGameObject(GameMLP* game) {
    if (!game || !game->GetProcessGame()) return nullptr;
    // Asked and used at once, on the thread that steps the game.
    thread_local ProcessGameObject object;
    // Each call on a thread answers the same object, so a pointer kept from an earlier call would
    // now speak for this game instead.
    object.game = game;
    return &object;
}

namespace {

// The mission's menus on the GUI's current menu.
class CurrentMenuMissionMenus : public MissionMenus {
public:
    bool HasCurrentMenu() override { return GetCurrentMenu() != nullptr; }
    void CreateCurrentMenu(const WString& menuFile, bool showCursor) override {
        ReplaceCurrentMenu(std::make_unique<GameMenu>(menuFile, showCursor));
    }
    void SwitchToMenu(const WString& menuFile) override {
        if (GameMenu* menu = GetCurrentMenu()) zr::SwitchToMenu(menuFile, &menu->GetOpenItems());
    }
    void SetMenuPauseFlag(uint8_t value) override {
        // Nonzero enables the menu and 0 disables it.
        if (GameMenu* menu = GetCurrentMenu()) menu->SetEnabled(value != 0);
    }
    void SetGameEndFlag(uint8_t value) override {
        if (zrGameContext* root = CurrentGameRoot()) root->keepRunningUnderMenu = value;
    }
    bool ReturnToMenus(const WString& endPage) override { return EndedGameToMenus(endPage); }
};

}  // namespace

// The adapter has no state and looks up the current menu on each call, so one object serves
// whichever game asks and follows a replaced menu.
MissionMenus* SessionMissionServices::GetMenus(GameMLP*) {
    static CurrentMenuMissionMenus menus;
    return GetCurrentMenu() ? &menus : nullptr;
}

void SetMissionServices(MissionServices* services) {
    g_services.store(services);
}

// The session's provider is built on the first call and stays until the program ends, so the
// result is never null. The game does not affect the choice; callers pass it on to the provider's
// methods.
MissionServices* ServicesOf(GameMLP* game) {
    static SessionMissionServices session;
    MissionServices* set = g_services.load();
    return set ? set : &session;
}

MissionGameObject* GameObjectOf(GameMLP* game) {
    MissionServices* s = ServicesOf(game);
    return s ? s->GetGameObject(game) : nullptr;
}

MissionMenus* MenusOf(GameMLP* game) {
    // The program's menus are not a hosted game's.
    if (IsHostedGame(game)) return nullptr;
    MissionServices* s = ServicesOf(game);
    return s ? s->GetMenus(game) : nullptr;
}

MissionCanvas* CanvasOf(GameMLP* game) {
    // A provider that answers null for the canvas does not end the search: the sprite renderer's
    // canvas is tried next.
    if (MissionServices* s = ServicesOf(game))
        if (MissionCanvas* c = s->GetCanvas(game)) return c;
    // Drawing happens on the main thread, which owns the sprite renderer.
    SpriteRenderer* sprites = GetSpriteRenderer();
    if (!sprites) return nullptr;
    thread_local std::unique_ptr<SpriteCanvas> canvas;
    // The canvas holds a reference to the renderer it was built with, so it is made again when the
    // current renderer is another object.
    if (!canvas || &canvas->Sprites() != sprites) canvas = std::make_unique<SpriteCanvas>(*sprites);
    return canvas.get();
}

zrGameContext* ContextOf(GameMLP* game) {
    return game ? game->GetContext() : nullptr;
}

// The order decides the answer: the context's own engine first, then null for a hosted game, and
// the program's engine last. A game that is not hosted but has no engine of its own therefore
// still gets the program's.
EngineAccess* EngineOf(GameMLP* game) {
    if (zrGameContext* context = ContextOf(game)) {
        if (zrEngine* engine = context->GetEngine()) return engine;
        // A hosted game has none, and does not borrow the program's.
        if (context->IsHosted()) return nullptr;
    }
    return CurrentEngine();
}

bool IsHostedGame(GameMLP* game) {
    zrGameContext* context = ContextOf(game);
    return context && context->IsHosted();
}

AudioDevice* MissionAudioDevice(GameMLP* game) {
    EngineAccess* engine = EngineOf(game);
    return engine ? engine->GetAudioDevice() : nullptr;
}

InputManager* MissionInputDevice(GameMLP* game) {
    EngineAccess* engine = EngineOf(game);
    return engine ? engine->GetInputDevice() : nullptr;
}

void DrawMiniMapIcon(GameMLP* game, Texture* icon, const Vector3& position, const ColorF& colour) {
    MissionGameObject* object = GameObjectOf(game);
    SpriteRenderer* sprites = GetSpriteRenderer();
    if (!icon || !object || !sprites || !object->HasMiniMap()) return;
    zrProcessGame* rules = game ? game->GetProcessGame() : nullptr;
    // The rules' own icon shader is preferred; without rules or without that shader the sprite
    // renderer's alpha shader is used.
    Shader* shader = rules && rules->GetMapIconShader() ? rules->GetMapIconShader() : sprites->GetAlphaShader();
    const TextureRectF full = Texture::GetFullRect(*icon);
    // The map position is in units of this virtual screen, so the resolution is set before the
    // sprite is drawn. It is reset afterwards, or later drawing would be scaled by it too.
    sprites->SetVirtualResolution(800.0f, 600.0f);
    sprites->DrawSprite(icon, RectF{full.left, full.top, full.right, full.bottom}, kAlignHCentre | kAlignVCentre,
                        object->WorldToMiniMap(position), kAlignTopLeft, colour, shader);
    sprites->ResetVirtualResolution();
}

void LogAbsentServiceOnce(const char* line) {
    static std::mutex lock;
    static std::set<std::string> said;
    std::lock_guard<std::mutex> hold(lock);
    // The second member is true only when the line was not in the set yet. The set keeps strings,
    // so equal texts at different addresses count as one line.
    if (said.insert(line).second) LogMessage("%s", line);
}

// A host that also plays has both endpoints and does not count, nor does a session with neither or
// a node without a game.
bool IsPureNetworkClient(GameMLP* game) {
    zrGameContext* context = ContextOf(game);
    return context && !context->HasServerEndpoint() && context->HasClientEndpoint();
}

}  // namespace zr
