// What the world needs of the game that owns it. The game session's code implements both
// interfaces: WorldSession is the session (the game context), WorldGame the game's main-loop
// process that owns one world.
#pragma once

#include <cstdint>
#include <memory>

#include "core/base/fixed_array.h"
#include "core/base/strings.h"

namespace zr {

class CarSessionLink;
class ConsoleCommand;
class Entity;
class EntityRegistry;
class MessageChannel;
class PhysicsWorld;
class ShaderParams;
class VideoDevice;
class WorldFileLoader;
class WorldRoadNetwork;
class zrViewRay;
struct DrawBucket;
struct MapCacheEntry;
struct RoadNetworks;
struct Vector3;
class zrCamera;

using DrawBucketArray = FixedArray<DrawBucket>;

// The session a world runs in: its registry, its network endpoints, its replay player and
// recorder, and the cache of worlds already read.
class WorldSession {
public:
    virtual ~WorldSession() = default;

    // The one registry of the session and its world.
    virtual EntityRegistry* GetSceneRegistry() = 0;
    // A game a dedicated server hosts on its worker threads: it does not read the program's
    // settings while it steps (the pause of the program's own game is not its pause).
    virtual bool IsHostedSession() const { return false; }

    // Each fixed step polls the server endpoint, then the client endpoint, and ends by flushing the
    // server endpoint's send queues. Sessions without endpoints do nothing.
    virtual bool HasServerEndpoint() const { return false; }
    virtual bool HasClientEndpoint() const { return false; }
    virtual void PollServerEndpoint() {}
    virtual void PollClientEndpoint() {}
    virtual void FlushServerEndpoint() {}

    // The replay player delivers every event due by its clock, then advances the clock by dt.
    virtual bool HasReplayPlayer() const { return false; }
    virtual void PlayReplayUntilNow(float dt) {}
    // The replay recorder's clock.
    virtual bool HasReplayRecorder() const { return false; }
    virtual void AdvanceReplayRecorder(float dt) {}

    // The cached collision mesh and road networks of a world file, or null.
    virtual std::shared_ptr<const MapCacheEntry> FindMapCacheEntry(WStringView worldFile) { return nullptr; }

    // A session that is also its cars' link returns itself here, which spares the cars a cross-cast
    // at each use; null leaves the cars to find out by themselves.
    virtual CarSessionLink* GetCarSessionLink() { return nullptr; }
};

// The game process that owns one world.
class WorldGame {
public:
    // The six per-step message channels of the game process, in the order the world attaches them
    // to the registry.
    enum Channel : int32_t {
        kInputChannel = 0,  // zrUserInput and zrPreUpdate
        kUpdateChannel,
        kFinalUpdateChannel,
        kResetChannel,
        kDestroyChannel,
        kPreCacheChannel,
        kChannelCount,
    };

    virtual ~WorldGame() = default;

    virtual WorldSession* GetSession() = 0;
    // The world file the game was started with ("Maps\World.ZRW" and the like).
    virtual const WString& GetWorldFile() const = 0;
    virtual WorldFileLoader* GetWorld() = 0;

    // The scene registry, set by the world's Init.
    virtual EntityRegistry* GetRegistry() const = 0;
    virtual void SetRegistry(EntityRegistry* registry) = 0;
    virtual MessageChannel& GetChannel(int32_t channel) = 0;
    // Set by the world's constructor.
    virtual PhysicsWorld* GetPhysicsWorld() const = 0;
    virtual void SetPhysicsWorld(PhysicsWorld* world) = 0;

    // The pair of road networks, null until the world made it.
    virtual RoadNetworks* GetRoadNetworks() = 0;
    virtual RoadNetworks* CreateRoadNetworks() = 0;
    // A new road-network entity of this game (see RoadNetworkMaker).
    virtual WorldRoadNetwork* CreateRoadNetwork(const float bounds[6], const WorldRoadNetwork* shareNodesOf) = 0;

    // The engine's input step, which the world runs once per fixed step.
    virtual void RunEngineInput(float dt) = 0;
    // Null without a video device.
    virtual VideoDevice* GetVideoDevice() const = 0;
    // The shader parameters the world's materials share; null in a world without rendering.
    virtual ShaderParams* GetWorldShaderParams() = 0;
    virtual DrawBucketArray& GetMainDrawBuckets() = 0;
    // Console commands of the game process.
    virtual void AddCommand(ConsoleCommand* command) = 0;
    virtual void RemoveCommand(ConsoleCommand* command) = 0;

    // The track direction of the newest finish node still alive; false when there is none.
    virtual bool GetFinishTrackDirection(int32_t* direction) const = 0;
    // The game's own ray for line-of-sight tests (null: none). Each game has its own: a dedicated
    // server steps its games on worker threads, so no game may cast another's ray.
    virtual zrViewRay* GetViewRay() const { return nullptr; }

    // ---- what the rendering world asks of its game (a game without rendering keeps the defaults) --

    // The rendering world hands over its shared shader parameters (null when it goes).
    virtual void SetWorldShaderParams(ShaderParams* params) {}
    // The game camera the main view is drawn from; null when the game has none.
    virtual zrCamera* GetCamera() { return nullptr; }
    // The mode of the camera that follows the game's entities (13 in cut scenes); 0 without one.
    virtual int32_t GetCameraMode() const { return 0; }
    // The engine's DEBUG flag.
    virtual bool IsDebug() const { return false; }
    // Whether a keyboard key (scan code) is held now.
    virtual bool IsKeyDown(int32_t scanCode) const { return false; }
    // The number of the frame being drawn.
    virtual int32_t GetFrameNumber() const { return 0; }
    // The game's HUD entity, made by the rendering world when it is set up (not yet added to the
    // registry); null when the game has none.
    virtual Entity* CreateHud() { return nullptr; }
    // An ambient sound entity at a position playing the sounds named after soundName within the
    // distances (not yet added to the registry); null when the game has none.
    virtual Entity* CreateAmbientSound(const Vector3& position, float minDistance, float maxDistance,
                                       WStringView soundName) {
        return nullptr;
    }
};

}  // namespace zr
