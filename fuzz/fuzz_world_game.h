// A game for the fuzz targets that need a scene: a registry and a physics world with gravity; no
// world file, no devices.
#pragma once

#include "core/objects/registry.h"
#include "world/physics/physics_world.h"
#include "world/world_game.h"
#include "world/world_loader.h"

namespace zr::fuzz {

// Only the registry, physics world, message channel and draw buckets are real here. The session,
// world loader, road networks, video device and shader parameters are null, so code run on this
// game has to cope without them.
class FuzzGame : public WorldGame {
public:
    FuzzGame() {
        physics.CreateSpace();
        physics.SetGravity(Vector3(0.0f, kDefaultWorldGravity, 0.0f));
    }
    // The destructor's body runs before any member is destroyed, so pending deletions are carried
    // out while the physics world and channel still exist.
    ~FuzzGame() override { registry.FlushDeletions(); }
    WorldSession* GetSession() override { return nullptr; }
    const WString& GetWorldFile() const override { return worldFile; }
    WorldFileLoader* GetWorld() override { return nullptr; }
    // The getter is const but hands out a mutable registry, so a FuzzGame must not itself be
    // declared const.
    EntityRegistry* GetRegistry() const override { return const_cast<CountingEntityRegistry*>(&registry); }
    void SetRegistry(EntityRegistry*) override {}
    // Every channel number gets the same channel, so messages are not kept apart by number.
    MessageChannel& GetChannel(int32_t) override { return channel; }
    PhysicsWorld* GetPhysicsWorld() const override { return const_cast<PhysicsWorld*>(&physics); }
    void SetPhysicsWorld(PhysicsWorld*) override {}
    RoadNetworks* GetRoadNetworks() override { return nullptr; }
    RoadNetworks* CreateRoadNetworks() override { return nullptr; }
    WorldRoadNetwork* CreateRoadNetwork(const float*, const WorldRoadNetwork*) override { return nullptr; }
    void RunEngineInput(float) override {}
    VideoDevice* GetVideoDevice() const override { return nullptr; }
    ShaderParams* GetWorldShaderParams() override { return nullptr; }
    DrawBucketArray& GetMainDrawBuckets() override { return buckets; }
    void AddCommand(ConsoleCommand*) override {}
    void RemoveCommand(ConsoleCommand*) override {}
    bool GetFinishTrackDirection(int32_t*) const override { return false; }

    PhysicsWorld physics;  // declared first: it goes last
    WString worldFile;
    DrawBucketArray buckets;
    MessageChannel channel{true};
    // Members are destroyed in reverse order, so the registry, declared last, goes before
    // everything above it.
    CountingEntityRegistry registry;
};

}  // namespace zr::fuzz
