// The game session: its entity registry, the game process that owns the loaded world, and the cache
// of worlds already read. StartGame loads a mission and its world (or restarts the mission in the
// world already loaded) and fires the mission's root objects.
//
// Ids of the session registry: objects registered during a restart before the mission is read from
// 3, the world's own objects from 1000, the mission's objects from 0x10000, objects made while the
// game runs from 0x20000.
//
// Without a loading screen (no video device, or until the render side draws one) the world's eight
// loading stages run at once inside LoadLevel; a session made for an engine then makes the new game
// process the engine's top process.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/objects/entity.h"
#include "game/mission_reader.h"
#include "world/map_cache.h"
#include "world/world_game.h"

namespace zr {

class EntityRegistry;
class GameMLP;
class zrEngine;

constexpr uint32_t kRestartFirstId = 3;
constexpr uint32_t kMissionFirstId = 0x10000;
constexpr uint32_t kRunTimeFirstId = 0x20000;
constexpr uint32_t kClientRunTimeFirstId = 0x40000;

class zrGameContext : public Entity, public WorldSession {
    ZR_ENTITY_ROOT_CLASS(zrGameContext)
public:
    // engine: the engine whose process stack runs the game (null: the owner steps the game itself).
    explicit zrGameContext(zrEngine* engine = nullptr);
    // The registry's objects go first, while their game still exists; then the game.
    ~zrGameContext() override;

    // The one mission reader of the program (see mission_reader.h); an empty function removes it.
    static void SetMissionReader(MissionReader reader);
    static MissionReader GetMissionReader();

    // A new registry for the session (the old one goes with everything in it).
    virtual void StartNetwork();
    virtual void PollNetwork(float frameTime) {}
    virtual void Update(float frameTime) {}
    virtual void StopReplay() {}
    EntityRegistry* GetRegistry() const { return registry_.get(); }

    // LoadLevel, then FireTriggers with the root ids.
    void StartGame(const WString& missionFile, bool restart, bool keepMissionName);
    // Loads the mission and, when it names another world than the loaded one, that world. Answers
    // the mission's root ids (empty when the load failed; nothing is changed then).
    std::vector<int32_t> LoadLevel(const WString& missionFile, bool restart, bool keepMissionName);
    // Sends zrTriggerMessage to each id the registry holds (never on a pure client).
    void FireTriggers(const std::vector<int32_t>& ids);

    // ---- WorldSession ---------------------------------------------------------------------------------
    EntityRegistry* GetSceneRegistry() override { return registry_.get(); }
    std::shared_ptr<const MapCacheEntry> FindMapCacheEntry(WStringView worldFile) override;

    GameMLP* GetGameProcess() const { return process_.get(); }
    zrEngine* GetEngine() const { return engine_; }
    MapCache& GetMapCache() { return mapCache_; }
    bool HasSockets() const { return HasServerEndpoint() || HasClientEndpoint(); }

    // When 0, a single-player game stands still while the in-game menu holds it.
    uint8_t keepRunningUnderMenu = 0;

private:
    // Ends the running game: the registry's objects, then the game process.
    void DropGameProcess();

    zrEngine* engine_;
    std::unique_ptr<EntityRegistry> registry_;
    std::unique_ptr<GameMLP> process_;
    MapCache mapCache_;
};

}  // namespace zr
