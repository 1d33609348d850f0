// Fuzz target of the mission reader with every node class, the car and driver creation nodes', the
// race's (checkpoints, finish, Rush), the entity spawners with the characters they make and the
// nodes that act on entities: the input is a mission file (seeds: the demo missions,
// build/rundata/Scripts, and sky nodes with rain settings that make no rain). The probe read runs
// over it as the level loader's pre-read does, then the full read into a registry; the nodes are
// pre-cached, the roots triggered (a spawner spawns what its type list, read from the fuzzer's
// files, allows; characters come from the demo descriptions), the nodes stepped and drawn a few times, then each node triggered once by the node read before it (a
// finish node gets its reset and the results asked for) and the mission written again.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "fuzz/fuzz_support.h"
#include "mission/nodes/actors/ai_nodes.h"
#include "mission/nodes/actors/characters_subsystem.h"
#include "mission/nodes/actors/pedestrian_nodes.h"
#include "mission/nodes/drivers/driver_nodes.h"
#include "mission/nodes/entities/entity_spawners.h"
#include "mission/nodes/mission_loading.h"
#include "mission/nodes/music.h"
#include "mission/nodes/node_registry.h"
#include "mission/nodes/sky_node.h"
#include "mission/nodes/spawn/spawn_nodes.h"
#include "mission/nodes/trigger.h"
#include "mission/race/finish.h"
#include "mission/race/race_nodes.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Besides the demo missions: a sky node asking for rain at spawn rates that make no rain (0, -1,
    // NaN) or spawn more than a step may (1e9); the pedestrian, pilot and boss nodes at the dump
    // versions before and after their added fields.
    zr::fuzz::Init([](const zr::fuzz::SeedWriter& write) {
        using namespace zr;
        NodeClassRegistry::Fill();
        const float rates[] = {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 1e9f};
        const char* names[] = {"RainZero", "RainNegative", "RainNaN", "RainHuge"};
        for (size_t i = 0; i < 4; ++i) {
            CountingEntityRegistry registry;
            registry.SetNextId(0x10000);
            auto* sky = new zrLoadSky();
            sky->skyName = u"Demo";
            sky->weather = 1;
            sky->rainTexture = u"Rain.ZRT";
            sky->spawnRate = rates[i];
            registry.AddToSceneNewId(sky);
            DumpWriter writer;
            writer.SetRegistry(&registry);
            writer.SetVersion(50);
            if (writer.Build({sky->GetId()})) write(std::string(names[i]) + ".zrScript", writer.Bytes());
        }
        auto one = [&](const std::string& file, int32_t version, Entity* node) {
            CountingEntityRegistry registry;
            registry.SetNextId(0x10000);
            registry.AddToSceneNewId(node);
            DumpWriter writer;
            writer.SetRegistry(&registry);
            writer.SetVersion(version);
            if (writer.Build({node->GetId()})) write(file, writer.Bytes());
        };
        for (int32_t version : {11, 12}) {
            auto* ped = new zrCreatePed();
            ped->typeName = u"Civilian";
            ped->animationName = u"Wave.ZRA";
            one("CreatePed" + std::to_string(version) + ".zrScript", version, ped);
        }
        for (int32_t version : {33, 34}) {
            auto* pilot = new zrCreateChopperAI();
            pilot->settings.constraints[2] = 1;
            one("ChopperAI" + std::to_string(version) + ".zrScript", version, pilot);
        }
        for (int32_t version : {28, 29}) {
            auto* boss = new zrSpawnBoss();
            boss->position = Vector3(0.0f, 300.0f, 0.0f);
            one("SpawnBoss" + std::to_string(version) + ".zrScript", version, boss);
        }
        auto* crowd = new zrSpawnPedestrians();
        crowd->count = 8;
        one("SpawnPedestrians.zrScript", 50, crowd);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zr;
    NodeClassRegistry::Fill();
    ProvideDriverNodes();
    SetUpRaceNodes();
    ProvideEntityNodes();
    ProvideCharacters();
    const WString name = u"Scripts\\Fuzz.zrScript";
    // The demo data too: the spawners find their aircraft types and characters there.
    fuzz::MountMemoryFiles(true).Add(name, std::string(reinterpret_cast<const char*>(data), size));

    GameStartSettings settings;
    LoadMission(name, &settings);

    {
        CountingEntityRegistry registry;
        registry.SetNextId(0x10000);
        DumpReader reader;
        reader.SetRegistry(&registry);
        NodeClassRegistry::RegisterWith(reader);
        std::vector<int32_t> roots;
        reader.Read(name, roots, true);

        std::vector<Entity*> nodes;
        registry.CollectHandlers(nodes, 0);
        std::vector<int32_t> ids;
        for (Entity* e : nodes)
            ids.push_back(e->GetId());
        for (int32_t id : ids) {
            uint8_t unused = 0;
            registry.SendById(static_cast<uint32_t>(id), msg::zrTriggerPreCache.Hash(), &unused, 1, 0);
        }
        for (int32_t id : roots) {
            int32_t sender = 0;
            registry.SendById(static_cast<uint32_t>(id), msg::zrTriggerMessage.Hash(), &sender,
                              sizeof(sender), 0);
        }
        for (int step = 0; step < 3; ++step)
            for (int32_t id : ids) {
                float dt = 1.0f / 75.0f;
                registry.SendById(static_cast<uint32_t>(id), msg::zrUpdate.Hash(), &dt, sizeof(dt), 0);
                zrRender pass(nullptr, step == 0 ? 28 : 1);
                registry.SendById(static_cast<uint32_t>(id), msg::zrRender.Hash(), &pass, sizeof(pass), 0);
                TriggerTargets targets;
                QueryTriggerTargets(&registry, id, &targets, 0);
            }
        for (size_t i = 0; i < ids.size(); ++i) {
            int32_t sender = i > 0 ? ids[i - 1] : 0;
            registry.SendById(static_cast<uint32_t>(ids[i]), msg::zrTriggerMessage.Hash(), &sender,
                              sizeof(sender), 0);
        }
        for (int32_t id : ids) {
            uint8_t unused = 0;
            registry.SendById(static_cast<uint32_t>(id), msg::zrTriggerReset.Hash(), &unused, 1, 0);
            registry.SendById(static_cast<uint32_t>(id), msg::zrEnterHighScores.Hash(), &unused, 1, 0);
        }

        DumpWriter writer;
        writer.SetRegistry(&registry);
        writer.SetVersion(50);
        writer.Build(roots);
    }
    MusicPlayer::Instance().Shutdown();
    return 0;
}
