// What the game and the mission editor share: the editor-active flag, the registry of the document
// the editor works on, the published selection, the editor's opener, the game-ended notice and the
// drawing of the editor's nodes in the game's world.
//
// MISSIONEDITOR (a developer command of the game process, after SHOWVQ) toggles the editor-active
// flag, which is the game's drawing of the editor's nodes and nothing else; the first one also
// opens the editor through the opener that the program's start-up sets (the editor lives in a
// module loaded on that first use; tests set an opener that makes it in their own process). A
// failing opener logs why, and the command has then only toggled the flag; the editor is opened at
// most once per run. Placing from the game holds from the first MISSIONEDITOR on, drawn or not.
//
// While the flag is set and the editor has a registry, GameMLP::Render hands the game to the
// overlay (set by the mission logic's start-up), which sends zrTriggerRender to the registry's
// nodes so that they draw themselves in the world.
//
// Everything here belongs to the main thread, except the game-ended notice, which a game's
// destructor sends from the thread that ends it (the editor only listens in a program with a
// window, whose games end on the main thread).
#pragma once

#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

#include "core/base/strings.h"
#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "core/objects/identifiers.h"

namespace zr {

class EntityRegistry;
class GameMLP;
class zrCamera;
class zrEngine;

// ---- the editor-active flag -----------------------------------------------------------------------

bool MissionEditorActive();
void SetMissionEditorActive(bool active);

// ---- the registry the editor works on ---------------------------------------------------------------

// The node registry of the document the editor works on last (null: none).
EntityRegistry* MissionEditorRegistry();
void SetMissionEditorRegistry(EntityRegistry* registry);
// Clears it when it is this registry (a document going away).
void ForgetMissionEditorRegistry(EntityRegistry* registry);

// ---- the published selection ------------------------------------------------------------------------

// The entity ids of the selected nodes of the view whose selection changed last, in selection
// order, and the registry they live in.
struct MissionEditorSelection {
    std::vector<int32_t> ids;
    EntityRegistry* registry = nullptr;
};
const MissionEditorSelection& PublishedMissionEditorSelection();
void PublishMissionEditorSelection(std::vector<int32_t> ids, EntityRegistry* registry);
// Empties it when it lives in this registry.
void ForgetMissionEditorSelection(EntityRegistry* registry);

// ---- placing the selection from the game's view ---------------------------------------------------

namespace msg {
// Payload: TriggerPlacement, to each node of the published selection (PlaceMissionEditorSelection).
inline TypeId zrTriggerSendOrientation{"zrTriggerSendOrientation"};
}  // namespace msg

// The payload of zrTriggerSendOrientation: where the designer places the selected nodes.
struct TriggerPlacement {
    Vector3 position;
    Quaternion rotation;  // identity when the placement has none
    int32_t unused = 0;
    uint8_t endPose = 0;  // set while the end-pose key is held
    uint8_t padding[3] = {0, 0, 0};
};
static_assert(sizeof(TriggerPlacement) == 36 && std::is_trivially_copyable_v<TriggerPlacement>);

// A placement's rotation is the node's own pose, as vehicles have it (a node faces its local -z
// axis): a node placed at the camera faces where the camera looks.
//
// The placement keys of a game in a debugging run, once the editor is started: each held key sends
// the selection's nodes (in the selection's own registry) a placement: Backspace the ground under
// the point the camera looks at (the view ray's hit, 50,000 units ahead; nothing when it meets
// nothing), upright and facing the camera's heading; End the camera's own place and pose; Insert
// held sets the end-pose flag. The number of placements sent.
int32_t SendMissionEditorPlacements(GameMLP& game);
// The point the game's camera looks at: the view ray's hit, 50,000 units ahead; false when it meets
// nothing (or the game has no camera).
bool MissionEditorLookPoint(GameMLP& game, Vector3* point);
// Backspace's placement: the ground under the point the camera looks at (a wall's hit steps out of
// the wall first), upright and facing the camera's heading. False when the view ray meets nothing.
bool LookPlacement(GameMLP& game, TriggerPlacement* placement);
// The camera's pose as a node's: its rotation turned into the nodes' convention.
Quaternion CameraPose(const zrCamera& camera);
// A rotation made upright: it faces its own forward laid flat (looking straight up or down, its up
// laid flat).
Quaternion UprightHeading(const Quaternion& rotation);
// The ground under a point: where a ray cast straight down from just above it meets the world;
// false when nothing is below (or the game has no world).
bool GroundBelow(GameMLP& game, const Vector3& point, Vector3* ground);
// The placement of a node that stands on the ground (a car, a checkpoint, a character): upright,
// facing its heading, on the ground under its place in the running game (the place kept without a
// game or with no ground under it).
TriggerPlacement StandOnGround(const TriggerPlacement& placement);
// The placement a node made in the editor starts with: Backspace's, else the camera's own place,
// upright and facing the camera's heading. False when the game has no camera.
bool NewNodePlacement(GameMLP& game, TriggerPlacement* placement);
// Sends one placement to every id of the published selection; the number of nodes that took it.
int32_t PlaceMissionEditorSelection(const TriggerPlacement& placement);

// ---- MISSIONEDITOR -------------------------------------------------------------------------------------

// Opens the editor on the engine; false with the reason in *why when it cannot be opened.
using MissionEditorOpener = std::function<bool(zrEngine& engine, WString* why)>;
// The program's start-up sets it; an empty function removes it.
void SetMissionEditorOpener(MissionEditorOpener opener);
// The command: toggles the flag; the first one also opens the editor (engine may be null: the flag
// only). A full-screen game goes into a window of its configured size first, so that the editor's
// windows show beside it and the mouse reaches them (back to full screen when the editor cannot open).
void RunMissionEditorCommand(zrEngine* engine);
// Whether the first MISSIONEDITOR has been given.
bool MissionEditorStarted();
// Back to the start of a run (tests).
void ResetMissionEditorLink();

// ---- the game-ended notice ---------------------------------------------------------------------------

// Told when a game process ends, so that nothing keeps a pointer to it, and when nodes of the
// selection took a placement (their mission has changed).
class MissionEditorGameListener {
public:
    virtual ~MissionEditorGameListener() = default;
    virtual void GameEnded(GameMLP* game) = 0;
    virtual void NodesPlaced(EntityRegistry* /*registry*/, const std::vector<int32_t>& /*ids*/) {}
};
void AddMissionEditorGameListener(MissionEditorGameListener* listener);
void RemoveMissionEditorGameListener(MissionEditorGameListener* listener);
// GameMLP's destructor.
void NotifyMissionEditorGameEnded(GameMLP* game);

// ---- the editor's nodes in the world -------------------------------------------------------------

// Draws the nodes of the editor's registry for the game (after its world is drawn).
using MissionEditorOverlay = std::function<void(GameMLP& game, EntityRegistry& registry)>;
void SetMissionEditorOverlay(MissionEditorOverlay overlay);
// GameMLP::Render: the overlay, while the flag is set and the editor has a registry.
void DrawMissionEditorOverlay(GameMLP& game);

}  // namespace zr
