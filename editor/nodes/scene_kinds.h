// The editor classes of the kinds that put things into the scene: the sky, the car, helicopter,
// airplane, ship and character spawners and their AI, the race checkpoint and finish, the script
// link, the cut-scene camera, the post effect and the building trigger (the traits pattern of node_kinds.h).
// The three light kinds, whose pages edit the running world, are in light_pages.h.
//
// Placements from the game's view: the car, the checkpoint and the character stand on the ground
// under the placement, upright and facing its heading; the other spawners take the position and
// rotation as sent; the camera takes the start pose, or the end pose while the end-pose key is held, with
// the rotation conjugated; the AI kinds take a placement and ignore it.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "devices/meshes/mesh_instance.h"
#include "editor/nodes/node_kinds.h"
#include "mission/nodes/actors/ai_nodes.h"
#include "mission/nodes/building_trigger.h"
#include "mission/nodes/camera_node.h"
#include "mission/nodes/drivers/create_car.h"
#include "mission/nodes/entities/entity_spawners.h"
#include "mission/nodes/post_effect_node.h"
#include "mission/nodes/script_link.h"
#include "mission/nodes/sky_node.h"
#include "mission/race/checkpoint.h"
#include "mission/race/finish.h"

namespace zr {

// The place on the car, checkpoint and camera pages: X, Y and Z from this control number on (the
// camera: its start's, then its end's).
constexpr int32_t kPositionControl = 1301;

// The car types the car page offers: every "Vehicles\*.ZRC" of the mounted sources without its
// extension, sorted ignoring case.
std::vector<WString> CarTypeNames();

// The position and rotation of a placement into a node's own pair.
template <class Game, Vector3 Game::*Position, Quaternion Game::*Rotation>
void PlacePose(Game& node, const TriggerPlacement& placement) {
    node.*Position = placement.position;
    node.*Rotation = placement.rotation;
}

// The same for a node that stands on the ground: upright, facing the placement's heading, on the
// ground under its place (StandOnGround).
template <class Game, Vector3 Game::*Position, Quaternion Game::*Rotation>
void PlaceOnGround(Game& node, const TriggerPlacement& placement) {
    PlacePose<Game, Position, Rotation>(node, StandOnGround(placement));
}

struct zrEditLoadSkyTraits : KindTraits<zrLoadSky, zrEditLoadSkyTraits> {
    static constexpr const char* kTypeName = "zrEditLoadSky";
    static constexpr const char* kTitle = "Load Sky";
    static constexpr int32_t kLines = 1;
    static constexpr bool kHasPage = true;
    static void Lines(TriggerEditorNode& box, const zrLoadSky& node);
    static bool Page(TriggerEditorNode& box, zrLoadSky& node, QWidget* parent);
};

// ---- vehicles and characters ---------------------------------------------------------------------

struct zrEditCreateCarTriggerTraits : KindTraits<zrCreateCar, zrEditCreateCarTriggerTraits> {
    static constexpr const char* kTypeName = "zrEditCreateCarTrigger";
    static constexpr const char* kTitle = "Create Car";
    static constexpr int32_t kLines = 1;
    static constexpr bool kHasPage = true;
    template <class Node>
    static void RegisterMessages(MessageMap& map);
    static void Lines(TriggerEditorNode& box, const zrCreateCar& node);
    static bool Page(TriggerEditorNode& box, zrCreateCar& node, QWidget* parent);
};

// The car node draws its car in the game's view (zrTriggerRender): the car of its type (an unknown
// type: one random car, chosen again only when the type text changes) in the skin of its colour (a
// negative colour the first skin, a colour past the last skin the last), at its place. The node
// keeps one model per pair of car and skin it has drawn, so a frame after the first allocates
// nothing. No car list, or no drawing, draws nothing.
class zrEditCreateCarTrigger : public EditNode<zrCreateCar, zrEditCreateCarTriggerTraits> {
public:
    struct Preview {
        int32_t car = -1;
        int32_t skin = 0;
        std::unique_ptr<MeshInstance> model;
    };

    zrEditCreateCarTrigger();
    // A copy starts with an empty cache.
    zrEditCreateCarTrigger(const zrEditCreateCarTrigger& other);
    ~zrEditCreateCarTrigger() override;

    void RenderPreview(const TriggerRender& render);
    const std::vector<Preview>& PreviewCache() const { return previews_; }

private:
    std::vector<Preview> previews_;
    WString randomType_;
    int32_t randomCar_ = -1;
};

template <class Node>
void zrEditCreateCarTriggerTraits::RegisterMessages(MessageMap& map) {
    RegisterPlacement<Node, &PlaceOnGround<zrCreateCar, &zrCreateCar::position, &zrCreateCar::rotation>>(map);
    static RegistrationFlags render;
    map.Register(render, msg::zrTriggerRender, [](Entity* object, void* payload, int32_t size, int32_t) {
        if (!payload || size != static_cast<int32_t>(sizeof(TriggerRender))) return;
        static_cast<zrEditCreateCarTrigger*>(static_cast<Node*>(object))
            ->RenderPreview(*static_cast<const TriggerRender*>(payload));
    });
}

// The helicopter, airplane, ship and character spawners: the type, hit points and the place.
void PlaceSpawner(zrCreateEntityBase& node, const TriggerPlacement& placement);
void DescribeSpawner(TriggerEditorNode& box, const zrCreateEntityBase& node);
bool RunSpawnerPage(TriggerEditorNode& box, zrCreateEntityBase& node, QWidget* parent, WStringView caption);

template <class Game, class Self>
struct SpawnerTraits : KindTraits<Game, Self> {
    static constexpr int32_t kLines = 1;
    static constexpr bool kIgnoreTargetConsent = true;
    static constexpr bool kHasPage = true;
    template <class Node>
    static void RegisterMessages(MessageMap& map) {
        RegisterPlacement<Node, &Self::Place>(map);
    }
    static void Place(Game& node, const TriggerPlacement& placement) { PlaceSpawner(node, placement); }
    static void Lines(TriggerEditorNode& box, const Game& node) { DescribeSpawner(box, node); }
    static bool Page(TriggerEditorNode& box, Game& node, QWidget* parent) {
        return RunSpawnerPage(box, node, parent, MakeWideString(Self::kTitle));
    }
};

struct zrEditCreateChopperTraits : SpawnerTraits<zrCreateChopper, zrEditCreateChopperTraits> {
    static constexpr const char* kTypeName = "zrEditCreateChopper";
    static constexpr const char* kTitle = "Create Chopper";
};
struct zrEditCreateAirplaneTraits : SpawnerTraits<zrCreateAirplane, zrEditCreateAirplaneTraits> {
    static constexpr const char* kTypeName = "zrEditCreateAirplane";
    static constexpr const char* kTitle = "Create Airplane";
};
struct zrEditCreateShipTraits : SpawnerTraits<zrCreateShip, zrEditCreateShipTraits> {
    static constexpr const char* kTypeName = "zrEditCreateShip";
    static constexpr const char* kTitle = "Create Ship";
};
// A character stands on the ground.
struct zrEditCreateCharacterTraits : SpawnerTraits<zrCreateCharacter, zrEditCreateCharacterTraits> {
    static constexpr const char* kTypeName = "zrEditCreateCharacter";
    static constexpr const char* kTitle = "Create Character";
    static void Place(zrCreateCharacter& node, const TriggerPlacement& placement) {
        PlaceSpawner(node, StandOnGround(placement));
    }
};

// The AI kinds: the subject links are the controlled nodes, the target links the targets; a
// placement is taken and ignored.
template <class Game, class Self>
struct AIKindTraits : KindTraits<Game, Self> {
    static constexpr int32_t kLines = 1;
    static constexpr bool kIgnoreTargetConsent = true;
    static constexpr bool kHasPage = true;
    static void Bind(LinkBinder<Game>& links) {
        links.List(&Game::targets, kNormalLink);
        links.List(&Game::controlledNodes, kSubjectLink);
        links.List(&Game::targetNodes, kTargetLink);
    }
    template <class Node>
    static void RegisterMessages(MessageMap& map) {
        RegisterPlacement<Node, &IgnorePlacement<Game>>(map);
    }
};

// The AI page has OK and Cancel only: the node has no settings besides its links.
struct zrEditCreateAITraits : AIKindTraits<zrCreateAI, zrEditCreateAITraits> {
    static constexpr const char* kTypeName = "zrEditCreateAI";
    static constexpr const char* kTitle = "Create AI";
    static bool Page(TriggerEditorNode& box, zrCreateAI& node, QWidget* parent);
};

struct zrEditCreateChopperAITraits : AIKindTraits<zrCreateChopperAI, zrEditCreateChopperAITraits> {
    static constexpr const char* kTypeName = "zrEditCreateChopperAI";
    static constexpr const char* kTitle = "Create Chopper AI";
    static bool Page(TriggerEditorNode& box, zrCreateChopperAI& node, QWidget* parent);
};

// ---- race, script link, camera, post effect and building trigger ---------------------------------

struct zrEditCheckpointTraits : KindTraits<zrCheckpoint, zrEditCheckpointTraits> {
    static constexpr const char* kTypeName = "zrEditCheckpoint";
    static constexpr const char* kTitle = "Checkpoint";
    static constexpr int32_t kLines = 1;
    static constexpr bool kIgnoreTargetConsent = true;
    static constexpr bool kHasPage = true;
    static void Bind(LinkBinder<zrCheckpoint>& links) {
        links.List(&zrCheckpoint::targets, kNormalLink);
        links.List(&zrCheckpoint::alternateTargets, kAlternateLink);
    }
    template <class Node>
    static void RegisterMessages(MessageMap& map) {
        RegisterPlacement<Node,
                          &PlaceOnGround<zrCheckpoint, &zrCheckpoint::position, &zrCheckpoint::rotation>>(
            map);
    }
    static void Lines(TriggerEditorNode& box, const zrCheckpoint& node);
    static bool Page(TriggerEditorNode& box, zrCheckpoint& node, QWidget* parent);
};

struct zrEditFinishTraits : KindTraits<zrFinish, zrEditFinishTraits> {
    static constexpr const char* kTypeName = "zrEditFinish";
    static constexpr const char* kTitle = "Finish";
    static constexpr int32_t kLines = 2;
    static constexpr bool kIgnoreTargetConsent = true;
    static constexpr bool kHasPage = true;
    static void Bind(LinkBinder<zrFinish>& links) {
        links.List(&zrFinish::targets, kNormalLink);
        links.List(&zrFinish::loseTargets, kSubjectLink);
        links.List(&zrFinish::lapTargets, kTargetLink);
        links.List(&zrFinish::racerSources, kAlternateLink);
    }
    static bool Page(TriggerEditorNode& box, zrFinish& node, QWidget* parent);
};

struct zrEditScriptLinkTraits : KindTraits<zrScriptLink, zrEditScriptLinkTraits> {
    static constexpr const char* kTypeName = "zrEditScriptLink";
    static constexpr const char* kTitle = "Script Link";
    static constexpr int32_t kLines = 1;
    static constexpr bool kIgnoreTargetConsent = true;
    static constexpr bool kHasPage = true;
    static void Lines(TriggerEditorNode& box, const zrScriptLink& node);
    static bool Page(TriggerEditorNode& box, zrScriptLink& node, QWidget* parent);
};

// The cut-scene camera: the subject link is the entity it looks at (one, while none is set); the
// target and alternate links store nothing and are not offered.
struct zrEditCreateCameraTriggerTraits : KindTraits<zrCreateCamera, zrEditCreateCameraTriggerTraits> {
    static constexpr const char* kTypeName = "zrEditCreateCameraTrigger";
    static constexpr const char* kTitle = "Create Camera";
    static constexpr int32_t kLines = 3;
    static constexpr bool kHasPage = true;
    static void Bind(LinkBinder<zrCreateCamera>& links) {
        links.List(&zrCreateCamera::targets, kNormalLink);
        links.Single(&zrCreateCamera::targetNode, kSubjectLink, SingleLink::kOnlyWhileEmpty);
    }
    static void Place(zrCreateCamera& node, const TriggerPlacement& placement);
    template <class Node>
    static void RegisterMessages(MessageMap& map) {
        RegisterPlacement<Node, &Place>(map);
    }
    static void Lines(TriggerEditorNode& box, const zrCreateCamera& node);
    static bool Page(TriggerEditorNode& box, zrCreateCamera& node, QWidget* parent);
};

// The poses of the camera's move at which its visibility is recorded: from time 0 in steps of 0.1
// seconds, a pose that moved more than 250 units, turned by more than 0.25 or changed its field of
// view by more than 0.1 since the last one recorded (the first starts from the origin, no turn and a
// field of view of 0), and the pose that completes the move. Empty when the move is not complete
// after 6,000 steps.
std::vector<zrCreateCamera::Motion> CameraVisibilitySamples(const zrCreateCamera& camera);

enum class CameraVisibility { kComputed, kNoScene, kTooLong, kCancelled };
// "Compute visibility": the visible set of each sample (4:3) into a new record that replaces the
// camera's, with the scene's reference; without a running scene, past 6,000 steps or cancelled the
// old record stays. progress(done, all) is told after each sample; it returns false to cancel.
CameraVisibility ComputeCameraVisibility(zrCreateCamera& camera,
                                         const std::function<bool(int, int)>& progress);

struct zrEditCreatePostEffectTraits : KindTraits<zrCreatePostEffect, zrEditCreatePostEffectTraits> {
    static constexpr const char* kTypeName = "zrEditCreatePostEffect";
    static constexpr const char* kTitle = "Post effect";
    static constexpr int32_t kLines = 1;
    static constexpr bool kIgnoreTargetConsent = true;
    static constexpr bool kHasPage = true;
    static constexpr Rgb kSelectedColour{155, 155, 255};
    static constexpr Rgb kColour{200, 200, 255};
    static void Lines(TriggerEditorNode& box, const zrCreatePostEffect& node);
    static bool Page(TriggerEditorNode& box, zrCreatePostEffect& node, QWidget* parent);
};

// The building trigger: the page edits the start of the building names; its one line stays empty
// whatever the name; a placement is taken and ignored.
struct zrEditBuildingTriggerTraits : KindTraits<zrBuildingTrigger, zrEditBuildingTriggerTraits> {
    static constexpr const char* kTypeName = "zrEditBuildingTrigger";
    static constexpr const char* kTitle = "Building Trigger";
    static constexpr int32_t kLines = 1;
    static constexpr bool kIgnoreTargetConsent = true;
    static constexpr bool kHasPage = true;
    template <class Node>
    static void RegisterMessages(MessageMap& map) {
        RegisterPlacement<Node, &IgnorePlacement<zrBuildingTrigger>>(map);
    }
    static bool Page(TriggerEditorNode& box, zrBuildingTrigger& node, QWidget* parent);
};

using zrEditLoadSky = EditNode<zrLoadSky, zrEditLoadSkyTraits>;
using zrEditCreateChopper = EditNode<zrCreateChopper, zrEditCreateChopperTraits>;
using zrEditCreateAirplane = EditNode<zrCreateAirplane, zrEditCreateAirplaneTraits>;
using zrEditCreateShip = EditNode<zrCreateShip, zrEditCreateShipTraits>;
using zrEditCreateCharacter = EditNode<zrCreateCharacter, zrEditCreateCharacterTraits>;
using zrEditCreateAI = EditNode<zrCreateAI, zrEditCreateAITraits>;
using zrEditCreateChopperAI = EditNode<zrCreateChopperAI, zrEditCreateChopperAITraits>;
using zrEditCheckpoint = EditNode<zrCheckpoint, zrEditCheckpointTraits>;
using zrEditFinish = EditNode<zrFinish, zrEditFinishTraits>;
using zrEditScriptLink = EditNode<zrScriptLink, zrEditScriptLinkTraits>;
using zrEditCreateCameraTrigger = EditNode<zrCreateCamera, zrEditCreateCameraTriggerTraits>;
using zrEditCreatePostEffect = EditNode<zrCreatePostEffect, zrEditCreatePostEffectTraits>;
using zrEditBuildingTrigger = EditNode<zrBuildingTrigger, zrEditBuildingTriggerTraits>;

}  // namespace zr
