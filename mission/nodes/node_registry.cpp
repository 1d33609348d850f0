/*
 * Builds one process-wide set of entries from a constant table of class names, each pairing the
 * hash of its name with a factory that makes the node. The first call of Fill, Provide or
 * RegisterWith builds the set; rows with a creation function get their factory then, and the
 * others wait for Provide. Entries, factories and the mutex that guards them sit in a single
 * Registry, and each public call takes that mutex. Entries and FindFactory do not build the set,
 * so one of the other three calls must have run first.
 */
#include "mission/nodes/node_registry.h"

#include <iterator>
#include <memory>
#include <mutex>

#include "core/base/log.h"
#include "core/objects/identifiers.h"
#include "mission/nodes/building_trigger.h"
#include "mission/nodes/camera_node.h"
#include "mission/nodes/event_nodes.h"
#include "mission/nodes/flow_nodes.h"
#include "mission/nodes/global_lighting_node.h"
#include "mission/nodes/light_nodes.h"
#include "mission/nodes/music.h"
#include "mission/nodes/post_effect_node.h"
#include "mission/nodes/presentation_nodes.h"
#include "mission/nodes/reset_trigger.h"
#include "mission/nodes/script_link.h"
#include "mission/nodes/sky_node.h"
#include "mission/nodes/sound_nodes.h"
#include "mission/nodes/start_trigger.h"
#include "mission/nodes/target_point.h"
#include "mission/nodes/time_scale_node.h"
#include "mission/nodes/volume_nodes.h"

namespace zr {

namespace {

using Creator = Entity* (*)();

// One plain function per node class, so its address can stand in the constexpr table. The caller
// owns the new node.
template <class T>
Entity* Make() {
    return new T;
}

// The table in its fixed order: the name each entry is registered under, and the class made for it
// where this library has the class.
struct TableRow {
    const char* registeredAs;
    Creator create;
};

// A null creation function marks a class this library cannot make: its id and name are still
// registered, and Provide can add the factory later. The order of the rows is the order in which
// RegisterWith hands out the factories.
constexpr TableRow kTable[] = {
    {"zrCreateAIDriver", nullptr},
    {"zrCreateCamera", &Make<zrCreateCamera>},
    {"zrCreateCar", nullptr},
    {"zrCreateHumanDriver", nullptr},
    {"zrCreatePed", nullptr},
    {"zrCreateSound", &Make<zrCreateSound>},
    {"zrDestroyAIDriver", nullptr},
    {"zrDestroyEntity", nullptr},
    {"zrResetTrigger", &Make<zrResetTrigger>},
    {"zrEnableTrigger", &Make<zrEnableTrigger>},
    {"zrDisableTrigger", &Make<zrDisableTrigger>},
    {"zrCountTrigger", &Make<zrCountTrigger>},
    {"zrDummyTrigger", &Make<zrDummyTrigger>},
    {"zrKeyTrigger", &Make<zrKeyTrigger>},
    {"zrVolumeTrigger", &Make<zrVolumeTrigger>},
    {"zrRandomTrigger", &Make<zrRandomTrigger>},
    {"zrDelayTrigger", &Make<zrDelayTrigger>},
    {"zrTimeTrigger", &Make<zrTimeTrigger>},
    {"zrCreateTextMessage", &Make<zrCreateTextMessage>},
    {"zrEndGame", &Make<zrEndGame>},
    {"zrDestroySound", &Make<zrDestroySound>},
    {"zrStartTrigger", &Make<zrStartTrigger>},
    {"zrEnterEvent", &Make<zrEnterEvent>},
    {"zrLeaveEvent", &Make<zrLeaveEvent>},
    {"zrEntityKilledEvent", &Make<zrEntityKilledEvent>},
    {"zrCutSceneBars", &Make<zrCutSceneBars>},
    {"zrScreenImage", &Make<zrScreenImage>},
    {"zrTriggerTarget", &Make<zrTriggerTarget>},
    {"zrGiveItem", nullptr},
    {"zrControlItem", nullptr},
    {"zrHUDLink", &Make<zrHUDLink>},
    {"zrShowModel", &Make<zrShowModel>},
    {"zrScriptLink", &Make<zrScriptLink>},
    {"zrScriptClean", &Make<zrScriptClean>},
    {"zrTimeScalar", &Make<zrTimeScalar>},
    {"zrHurtEntity", nullptr},
    {"zrModifyPed", nullptr},
    {"zrCompareTrigger", &Make<zrCompareTrigger>},
    {"zrTextNote", &Make<zrTextNote>},
    {"zrSpawnTraffic", nullptr},
    {"zrSpawnPedestrians", nullptr},
    {"zrPlayMusic", &Make<zrPlayMusic>},
    {"zrLoadSky", &Make<zrLoadSky>},
    {"zrSpawnBoss", nullptr},
    {"zrScriptParameter", nullptr},
    {"zrMPCreateCar", nullptr},
    {"zrMPScoreMenu", nullptr},
    {"zrMPAction", nullptr},
    {"zrEntityCache", nullptr},
    {"zrCheckpoint", nullptr},
    {"zrFinish", nullptr},
    {"zrRushCreatePlayer", nullptr},
    {"zrRushEndGame", nullptr},
    {"zrRushStart", nullptr},
    {"zrBuildingTrigger", &Make<zrBuildingTrigger>},
    {"zrCreateChopper", nullptr},
    {"zrCreateShip", nullptr},
    {"zrCreateAirplane", nullptr},
    {"zrCreateCharacter", nullptr},
    {"zrCreateAI", nullptr},
    {"zrCreateSpotLight", &Make<zrCreateSpotLight>},
    // Dumps that name the light itself hold a creation node.
    {"zrSpotLight", &Make<zrCreateSpotLight>},
    {"zrGlobalLighting", &Make<zrGlobalLighting>},
    {"zrCreatePostEffect", &Make<zrCreatePostEffect>},
    {"zrPlayerCarTrigger", &Make<zrPlayerCarTrigger>},
    {"zrCreateFastLight", &Make<zrCreateFastLight>},
    // Written by the mission editor: without them a saved mission stopped reading at the first.
    {"zrNearEvent", &Make<zrNearEvent>},
    {"zrCreateCharacterAI", nullptr},
    {"zrModifyCharacter", nullptr},
    // Saved by the mission editor under its own class; the AI library gives it its factory.
    {"zrCreateChopperAI", nullptr},
};

}  // namespace

// Derived from the table, so adding or removing a row needs no second change here.
const int32_t NodeClassRegistry::kEntryCount = static_cast<int32_t>(std::size(kTable));

namespace {

// Adapts a callable to the NodeFactory interface, so table functions and the callables passed to
// Provide are held the same way. With an empty callable, Create returns null instead of throwing
// std::bad_function_call.
class FunctionNodeFactory : public NodeFactory {
public:
    FunctionNodeFactory(int32_t classId, std::function<Entity*()> create)
        : NodeFactory(classId), create_(std::move(create)) {}
    Entity* Create() override { return create_ ? create_() : nullptr; }

private:
    std::function<Entity*()> create_;
};

struct Registry {
    std::mutex mutex;
    std::vector<NodeClassEntry> entries;
    // Factories live as long as the process: readers keep pointers to them.
    std::vector<std::unique_ptr<NodeFactory>> factories;
};

// A function-local static is constructed at its first use, and only once even with several
// threads, so a call to Provide during static initialisation in another library finds it
// constructed.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// The caller must hold r.mutex. It is not recursive, so nothing called from here may come back
// into NodeClassRegistry.
void FillLocked(Registry& r) {
    // Entries that exist mean an earlier call has done the work. Filling again would double the
    // rows and register the messages and identifiers anew.
    if (!r.entries.empty()) return;
    RegisterTriggerMessages();
    r.entries.reserve(NodeClassRegistry::kEntryCount);
    for (const TableRow& row : kTable) {
        NodeClassEntry entry;
        entry.registeredAs = row.registeredAs;
        entry.classId = IdentifierHash(row.registeredAs);
        // Done for rows without a factory too, so their ids have a name as well.
        RegisterIdentifier(entry.classId, MakeWideString(row.registeredAs));
        if (row.create) {
            r.factories.push_back(std::make_unique<FunctionNodeFactory>(entry.classId, row.create));
            // The entry borrows the factory and the factories vector owns it. When that vector
            // grows it moves the unique_ptrs, not the objects behind them, so this address stays
            // good.
            entry.factory = r.factories.back().get();
        }
        r.entries.push_back(entry);
    }
}

}  // namespace

void NodeClassRegistry::Fill() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.mutex);
    FillLocked(r);
}

// Compares names by content and stops at the first match. For example, the first call for
// "zrFinish" returns true and a second returns false, while "zrPlayMusic" is refused at once
// because its table row already brought a factory.
bool NodeClassRegistry::Provide(std::string_view registeredAs, std::function<Entity*()> create) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.mutex);
    // Lets a library provide its class before Fill has run; the later Fill then finds the entries
    // and leaves the new factory in place.
    FillLocked(r);
    for (NodeClassEntry& entry : r.entries) {
        if (registeredAs != entry.registeredAs) continue;
        // The first factory wins: replacing it would leave readers that were handed the old one
        // disagreeing with the table.
        if (entry.factory) {
            LogMessage("NodeClassRegistry: ^1%s^7 has a factory already",
                       MakeWideString(std::string(registeredAs).c_str()));
            return false;
        }
        r.factories.push_back(std::make_unique<FunctionNodeFactory>(entry.classId, std::move(create)));
        entry.factory = r.factories.back().get();
        return true;
    }
    LogMessage("NodeClassRegistry: ^1%s^7 is not a node class of missions",
               MakeWideString(std::string(registeredAs).c_str()));
    return false;
}

// The lock is held while the reader takes the factories, so RegisterClass must not call back into
// this registry. Classes provided after this call are not known to this reader.
void NodeClassRegistry::RegisterWith(DumpReader& reader) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.mutex);
    FillLocked(r);
    for (const NodeClassEntry& entry : r.entries)
        if (entry.factory) reader.RegisterClass(entry.factory);
}

// The copy is a snapshot: a factory provided later does not show in it, but the factory pointers
// it does hold point to the registry's own objects.
std::vector<NodeClassEntry> NodeClassRegistry::Entries() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.mutex);
    return r.entries;
}

// Null stands for both an unknown id and a known entry that still has no factory; use Entries to
// tell them apart.
NodeFactory* NodeClassRegistry::FindFactory(int32_t classId) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.mutex);
    for (const NodeClassEntry& entry : r.entries)
        if (entry.classId == classId && entry.factory) return entry.factory;
    return nullptr;
}

}  // namespace zr
