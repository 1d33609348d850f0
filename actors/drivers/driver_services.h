// What the drivers use of the race flow and the game object, which live above them: a checkpoint's
// goal nodes, the game's viewer list, the camera that follows the local player, and a driver's own
// player. Race flow's classes implement these interfaces; until they exist tests give doubles.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/strings.h"
#include "core/math/quaternion.h"
#include "core/math/vector.h"

namespace zr {

class EntityRegistry;
class Entity;
class Texture;
class WorldGame;
class zrPlayer;
struct RoadNode;

// A checkpoint as the race driver reads it: the road nodes of the race network that lie within its
// radius, gathered when the mission pre-cached, in node order.
class RaceGoalSource {
public:
    virtual ~RaceGoalSource() = default;
    virtual const std::vector<const RoadNode*>& GetGoalNodes() const = 0;
};

// The goal nodes of the entity registered under id (empty when it is no checkpoint).
const std::vector<const RoadNode*>& FindGoalNodes(EntityRegistry* registry, int32_t id);

// The positions around which the world is kept alive (the game object's viewer records).
class ViewerList {
public:
    virtual ~ViewerList() = default;
    virtual void GetViewerPositions(std::vector<Vector3>* positions) const = 0;
};

// The viewer list of a game (null: none). A dedicated server steps many games side by side on its
// threads, so each game has its own: the game object sets it for its game while it exists (null
// forgets it), and a driver asks for the one of the game it drives in.
void SetViewerList(WorldGame* game, ViewerList* viewers);
ViewerList* GetViewerList(WorldGame* game);

// How the mirror camera looks: behind the vehicle (mode 3, looking back), its field of view, aspect
// and planes; placed on the vehicle once per image.
struct MirrorView {
    int32_t vehicleId = 0;
    float fieldOfView = 0.0f;  // radians
    float aspect = 1.0f;
    float nearPlane = 1.0f;
    float farPlane = 1000.0f;
    int32_t mode = 3;
    bool lookBack = true;
    float placeStep = 0.05f;  // the final-update step the camera places itself with
};

// What the human driver uses of the game's presentation: the race's HUD pages and the mirror
// image. The game implements it; without it (a headless game) there are no pages and no mirror.
class DriverPresentation {
public:
    virtual ~DriverPresentation() = default;
    // The race's HUD prefix (for example "HUD\SP_").
    virtual WString GetHudPrefix() const = 0;
    // False when the game has no HUD: pages are then neither added nor removed.
    virtual bool HasHud() const = 0;
    virtual void AddHudPage(WStringView file) = 0;
    virtual void RemoveHudPage(WStringView file) = 0;
    // Renders what the mirror camera sees (sky, then the world passes) into the colour and depth
    // targets.
    virtual void RenderMirror(const MirrorView& view, Texture* colour, Texture* depth) = 0;
};

// The presentation of the running game (null: none). The program installs the game's at start-up.
void SetDriverPresentation(DriverPresentation* presentation);
DriverPresentation* GetDriverPresentation();

// The camera that follows the local player's vehicle (the game's entity camera).
class FollowCamera {
public:
    virtual ~FollowCamera() = default;
    virtual void SetTarget(int32_t entityId) = 0;
    virtual int32_t GetMode() const = 0;
    virtual void SetMode(int32_t mode) = 0;
    virtual void SetLookBack(bool on) = 0;
};

// The rotation of a vehicle (which faces its local -z axis) that faces along direction, kept upright.
Quaternion FacingAlong(const Vector3& direction);

// A new player registered under a new id in the game's registry; null without a registry, or when
// the registry refuses the player (the refused player is deleted, not left to nobody).
zrPlayer* CreateRegisteredPlayer(WorldGame* game);

// The message part registered under id, or null.
Entity* FindEntity(EntityRegistry* registry, int32_t id);

}  // namespace zr
