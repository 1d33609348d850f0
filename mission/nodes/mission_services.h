// What a mission's nodes reach of the running game besides the game process itself: the network
// endpoints and the replay recorder of the session, the start pause, the game object with its
// messages and mini-map, the menu manager, and 2D drawing. Each part belongs to a later layer (race
// flow, the GUI, the render side) and may be absent: a node then skips the call, as it does for a
// missing HUD, and still passes its trigger on.
//
// The program sets one provider (SetMissionServices) that answers for every game process; until one
// is set every part is absent. A node reaches the parts through its game (ServicesOf), so a provider
// can answer per game (the games of a server) or once for the process. Tests set doubles.
//
// The game's own devices come through the game's engine: MissionAudioDevice and MissionInputDevice
// answer the audio and input device of the engine that runs the game, or of the program's engine
// when the node has no game.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/base/strings.h"
#include "core/math/geometry.h"
#include "core/math/matrix.h"
#include "core/math/vector.h"
#include "devices/video/video_device.h"

namespace zr {

class MeshInstance;

class AudioDevice;
class EngineAccess;
class GameMLP;
class InputManager;
class Texture;
class zrCamera;
class zrGameContext;

// The game object of the race flow: its message lines and its mini-map.
class MissionGameObject {
public:
    virtual ~MissionGameObject() = default;
    // Shows the language text of that number as a game message in the slot (and plays its voice,
    // "Audio\%d.WAV", when that file exists).
    virtual void ShowMessage(int32_t textNumber, int32_t slot) = 0;
    // The newest game message shown; false when there is none.
    virtual bool GetNewestMessage(WString* text) = 0;
    // The mini-map screen position of a world position.
    virtual Vector2 WorldToMiniMap(const Vector3& position) = 0;
    // Whether the screen shows a mini-map (markers are drawn only then).
    virtual bool HasMiniMap() { return true; }
};

// The menu manager of the screen and the game root's end flag.
class MissionMenus {
public:
    virtual ~MissionMenus() = default;
    virtual bool HasCurrentMenu() = 0;
    // Makes a menu manager for the menu file and makes it the current one.
    virtual void CreateCurrentMenu(const WString& menuFile, bool showCursor) = 0;
    // Switches the current menu manager to the page (default fades).
    virtual void SwitchToMenu(const WString& menuFile) = 0;
    virtual void SetMenuPauseFlag(uint8_t value) = 0;
    virtual void SetGameEndFlag(uint8_t value) = 0;
    // The game is over for the player: the menus take the screen back from its world with the page
    // (none: empty) on top. False when these menus do not; the page then opens over the game.
    virtual bool ReturnToMenus(const WString& endPage) { return false; }
};

// 2D drawing in a render pass: virtual screen, rectangles, text in named fonts, images.
class MissionCanvas {
public:
    virtual ~MissionCanvas() = default;
    virtual void SetVirtualResolution(float width, float height) = 0;
    virtual void ResetVirtualResolution() = 0;
    virtual void FillRect(const RectF& rect, const ColorF& colour) = 0;
    // Widths in the named font (the default font for an unknown name).
    virtual float TextWidth(WStringView font, WStringView text) = 0;
    virtual float TextRangeWidth(WStringView font, WStringView text, int32_t first, int32_t count) = 0;
    virtual void DrawText(WStringView text, WStringView font, int32_t align, Vector2 position,
                          int32_t screenAlign, const ColorF& colour) = 0;
    // A texture loaded by file name (shared by the device's cache); null when nothing can be loaded.
    virtual std::unique_ptr<Texture> LoadTexture(WStringView fileName) = 0;
    // The whole image, placed by the alignments, with the HUD's sprite shader.
    virtual void DrawImage(Texture* texture, int32_t align, Vector2 position, int32_t screenAlign,
                           const ColorF& colour) = 0;

    // ---- full-screen pictures, in pixels of the video device's viewport from its corner ----------
    // The viewport's width and height (0, 0 when nothing can be drawn).
    virtual Vector2 GetViewportSize() { return Vector2(); }
    // A shader of the video device for a definition file whose parameters come from the sprite
    // renderer; null when none can be made.
    virtual std::unique_ptr<Shader> CreateShader(WStringView fileName) { return nullptr; }
    // Fills the whole viewport with the colour through the shader (null: the sprite shader).
    virtual void FillViewport(const ColorF& colour, Shader* shader) {}
    // The texture's source rectangle drawn on the destination, tinted, through the shader.
    virtual void DrawQuad(Texture* texture, const RectF& source, const RectF& dest, const ColorF& colour,
                          Shader* shader) {}
};

// 3D drawing for the editor's view of the mission (zrTriggerRender).
class MissionDebugDrawing {
public:
    virtual ~MissionDebugDrawing() = default;
    virtual void DrawLine(const Vector3& from, const Vector3& to, const ColorF& colour) = 0;
    // A shared model (such as "UnitSphere.ZRM") drawn with the world matrix in the layers of the bit.
    virtual void DrawModel(WStringView modelFile, const Matrix4& world, uint32_t layerBit) = 0;
    // The same model seen through: what lies behind it and inside it shows (a volume's sphere). As
    // DrawModel by default.
    virtual void DrawSeeThrough(WStringView modelFile, const Matrix4& world, uint32_t layerBit) {
        DrawModel(modelFile, world, layerBit);
    }
    // A model the node keeps: the drawing makes it draw with the world's shader parameters, then
    // draw runs once per layer of the bit with that layer as the pass. Nothing by default (a drawing
    // without a world's renderer).
    virtual void DrawInstance(MeshInstance& instance, uint32_t layerBit, const std::function<void(int32_t pass)>& draw) {}
};

class MissionServices {
public:
    virtual ~MissionServices() = default;

    // ---- network (the session's server endpoint) ---------------------------------------------
    // Frames a copy of the message to every connected client (sent when the step's queues flush).
    virtual void SendToClients(GameMLP* game, int32_t destination, int32_t messageId, const void* payload,
                               int32_t size) {}
    // Logs every client out and closes the hosted session's sockets.
    virtual void CloseServerSocket(GameMLP* game) {}

    // ---- replay and ghost races ---------------------------------------------------------------
    // Records one message event for playback (only while a recorder records).
    virtual void RecordReplayEvent(GameMLP* game, int32_t entityId, int32_t messageId, const void* data,
                                   int32_t size) {}
    // The session names a ghost file: a ghost race.
    virtual bool IsGhostRace(GameMLP* game) { return false; }

    // ---- start pause --------------------------------------------------------------------------
    // Holds the game at its start until a key is pressed; the listed nodes get zrUpdate meanwhile.
    virtual void BeginStartPause(GameMLP* game, const std::vector<int32_t>& nodes) {}
    // 0 to 1; 0 without a pause.
    virtual float GetStartPauseFade(GameMLP* game) { return 0.0f; }

    // ---- presentation (each may be absent) ----------------------------------------------------
    virtual MissionGameObject* GetGameObject(GameMLP* game) { return nullptr; }
    virtual MissionMenus* GetMenus(GameMLP* game) { return nullptr; }
    // Null: the sprite renderer's canvas when there is a video device.
    virtual MissionCanvas* GetCanvas(GameMLP* game) { return nullptr; }
};

// The services a game's session gives by itself: frames to the clients through the context's
// server endpoint, replay events to its recorder, the ghost race from its ghost file name, the
// start pause as the game's focus mode, the game object of the game (its messages and voices, the
// HUD's mini-map around the game camera) and the GUI's current menu. What a provider does not set
// is this.
class SessionMissionServices : public MissionServices {
public:
    void SendToClients(GameMLP* game, int32_t destination, int32_t messageId, const void* payload,
                       int32_t size) override;
    void CloseServerSocket(GameMLP* game) override;
    void RecordReplayEvent(GameMLP* game, int32_t entityId, int32_t messageId, const void* data,
                           int32_t size) override;
    bool IsGhostRace(GameMLP* game) override;
    // The game holds still but for the listed nodes until a key goes down.
    void BeginStartPause(GameMLP* game, const std::vector<int32_t>& nodes) override;
    float GetStartPauseFade(GameMLP* game) override;
    // The game's zrProcessGame; null for a node without a game.
    MissionGameObject* GetGameObject(GameMLP* game) override;
    // The GUI's current menu while there is one (the program makes one at start-up): pages switch
    // on its open items, its pause flag is its enabled flag, the game end flag the game root's
    // keep-running flag. Without a current menu, absent.
    MissionMenus* GetMenus(GameMLP* game) override;
};

// The provider of every game's services (not owned); null (the default) gives the session's own
// (SessionMissionServices), every other part absent.
void SetMissionServices(MissionServices* services);
MissionServices* ServicesOf(GameMLP* game);

// The parts, or null when absent.
MissionGameObject* GameObjectOf(GameMLP* game);
MissionMenus* MenusOf(GameMLP* game);  // never a hosted game's
// The provider's canvas, else one over the sprite renderer and the font table (null without a
// video device).
MissionCanvas* CanvasOf(GameMLP* game);

// The game's session, or null for a node without a game.
zrGameContext* ContextOf(GameMLP* game);
// The engine that runs the game, else the program's engine (null in a process without one, and for
// a hosted game).
EngineAccess* EngineOf(GameMLP* game);
// A game a dedicated server hosts (zrGameContext::IsHosted).
bool IsHostedGame(GameMLP* game);
AudioDevice* MissionAudioDevice(GameMLP* game);
InputManager* MissionInputDevice(GameMLP* game);

// Draws the whole icon centred at the world position's place on the mini-map (an 800 x 600
// virtual screen) in the colour, with the game object's map-icon shader. Nothing without a
// mini-map, a video device or the icon.
void DrawMiniMapIcon(GameMLP* game, Texture* icon, const Vector3& position, const ColorF& colour);

// Logs the line the first time it is asked for (a service a node needs is absent: the node goes on
// without it, and says so once a run).
void LogAbsentServiceOnce(const char* line);

// A pure network client: a client endpoint and no server endpoint. Mission logic does not run
// there unless a firing is forced.
bool IsPureNetworkClient(GameMLP* game);

}  // namespace zr
