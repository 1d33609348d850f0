#include "editor/nodes/editor_palette.h"

#include <map>
#include <memory>
#include <set>

#include "editor/nodes/editor_node_factory.h"
#include "editor/nodes/mission_root_editor.h"
#include "editor/nodes/plain_editors.h"
#include "mission/nodes/node_registry.h"

namespace zr {

namespace {

using MakeFactory = EditorNodeFactory* (*)(int32_t classId);

template <class Node>
EditorNodeFactory* Make(int32_t classId) {
    return classId == 0 ? new EditNodeFactory<Node>() : new EditNodeFactory<Node>(classId);
}

template <class Node>
int32_t GameClassId() {
    return Node::GameClass::ClassTypeId().Hash();
}

struct Row {
    const char* name;
    int32_t controlId;
    PaletteRole role;
    int32_t linkKind;
    const char* group;
    const char* editorClass;
    MakeFactory make;  // null while the class does not exist
};

constexpr PaletteRole kNode = PaletteRole::kNode;

// The table in index order (entry 0 is left as it is constructed).
const Row kRows[EditorPalette::kEntryCount] = {
    {"None", 0, PaletteRole::kNone, -1, "", "", nullptr},
    {"Edit/Select arrow", 1059, PaletteRole::kSelect, -1, "Edit/Select:", "", nullptr},
    {"Make Normal Link", 1056, PaletteRole::kLink, kNormalLink, "Edit/Select:", "", nullptr},
    {"Make Target Link", 1058, PaletteRole::kLink, kTargetLink, "Edit/Select:", "", nullptr},
    {"Make Subject Link", 1061, PaletteRole::kLink, kSubjectLink, "Edit/Select:", "", nullptr},
    {"Make Alternate Link", 1063, PaletteRole::kLink, kAlternateLink, "Edit/Select:", "", nullptr},
    {"Text Note", 1062, kNode, -1, "Helpers:", "zrEditTextNote", nullptr},
    {"Dummy Trigger", 1033, kNode, -1, "Basic", "zrEditDummyTrigger", &Make<zrEditDummyTrigger>},
    {"Time Trigger", 1038, kNode, -1, "Basic", "zrEditTimeTrigger", &Make<zrEditTimeTrigger>},
    {"Count Trigger", 1054, kNode, -1, "Basic", "zrEditCountTrigger", &Make<zrEditCountTrigger>},
    {"Reset Trigger", 1034, kNode, -1, "Basic", "zrEditResetTrigger", &Make<zrEditResetTrigger>},
    {"Enable Trigger", 1069, kNode, -1, "Basic", "zrEditEnableTrigger", &Make<zrEditEnableTrigger>},
    {"Disable Trigger", 1047, kNode, -1, "Basic", "zrEditDisableTrigger", &Make<zrEditDisableTrigger>},
    {"Volume Trigger", 1043, kNode, -1, "Volume:", "zrEditVolumeTrigger", &Make<zrEditVolumeTrigger>},
    {"Key Trigger", 1036, kNode, -1, "Basic", "zrEditKeyTrigger", &Make<zrEditKeyTrigger>},
    {"Random Trigger", 1042, kNode, -1, "Basic", "zrEditRandomTrigger", &Make<zrEditRandomTrigger>},
    {"Delay Trigger", 1041, kNode, -1, "Basic", "zrEditDelayTrigger", &Make<zrEditDelayTrigger>},
    {"Create Car", 1035, kNode, -1, "Car:", "zrEditCreateCarTrigger", &Make<zrEditCreateCarTrigger>},
    {"Create Human Driver", 1037, kNode, -1, "Player", "zrEditCreateDriverTrigger", &Make<zrEditCreateDriverTrigger>},
    {"Create AI Driver", 1039, kNode, -1, "Car:", "zrEditCreateAIDriverTrigger", &Make<zrEditCreateAIDriverTrigger>},
    {"Destroy AI Driver", 1049, kNode, -1, "Car:", "zrEditDestroyAIDriver", &Make<zrEditDestroyAIDriver>},
    {"Create Camera", 1040, kNode, -1, "Whatever", "zrEditCreateCameraTrigger", nullptr},
    {"Create Sound", 1070, kNode, -1, "HUD:", "zrEditCreateSound", &Make<zrEditCreateSound>},
    {"Destroy Sound", 1048, kNode, -1, "HUD:", "zrEditDestroySound", &Make<zrEditDestroySound>},
    {"Create Text Message", 1050, kNode, -1, "HUD:", "zrEditCreateTextMessage", &Make<zrEditCreateTextMessage>},
    {"Destroy Entity", 1071, kNode, -1, "Entity:", "zrEditDestroyEntity", nullptr},
    {"Enter Event", 1045, kNode, -1, "Volume:", "zrEditEnterEvent", &Make<zrEditEnterEvent>},
    {"Leave Event", 1052, kNode, -1, "Volume:", "zrEditLeaveEvent", &Make<zrEditLeaveEvent>},
    {"Entity Killed Event", 1053, kNode, -1, "Entity:", "zrEditEntityKilledEvent", &Make<zrEditEntityKilledEvent>},
    {"Create Pedestrian", 1064, kNode, -1, "Ped", "zrEditCreatePed", nullptr},
    {"Modify Ped", 1066, kNode, -1, "Ped", "zrEditModifyPed", nullptr},
    {"Screen Image", 1073, kNode, -1, "HUD:", "zrEditScreenImage", nullptr},
    {"Create Trigger Target", 1065, kNode, -1, "Whatever", "zrEditTriggerTarget", &Make<zrEditTriggerTarget>},
    {"HUD Link", 1074, kNode, -1, "HUD:", "zrEditHUDLink", &Make<zrEditHUDLink>},
    {"Near Event", 1075, kNode, -1, "Volume:", "zrEditNearEvent", &Make<zrEditNearEvent>},
    {"Time Scalar", 1076, kNode, -1, "HUD:", "zrEditTimeScalar", nullptr},
    {"Player-Car Trigger", 1077, kNode, -1, "Volume:", "zrEditPlayerCarTrigger", &Make<zrEditPlayerCarTrigger>},
    {"Script Clean", 1078, kNode, -1, "Script:", "zrEditScriptClean", nullptr},
    {"Script Link", 1079, kNode, -1, "Script:", "zrEditScriptLink", nullptr},
    {"Give Item", 1080, kNode, -1, "Car:", "zrEditGiveItem", nullptr},
    {"Control Item", 1081, kNode, -1, "Car:", "zrEditControlItem", nullptr},
    {"Show Model", 1082, kNode, -1, "HUD:", "zrEditShowModel", nullptr},
    {"Cutscene Bars", 1083, kNode, -1, "HUD:", "zrEditCutSceneBars", &Make<zrEditCutSceneBars>},
    {"Hurt Entity", 1090, kNode, -1, "Entity:", "zrEditHurtEntity", nullptr},
    {"Create Character", 1085, kNode, -1, "Character:", "zrEditCreateCharacter", nullptr},
    {"Modify Character", 1086, kNode, -1, "Character:", "zrEditModCharacter", nullptr},
    {"Create AI Character", 1087, kNode, -1, "Character:", "zrEditCreateCharacterAI", &Make<zrEditCreateCharacterAI>},
    {"End Game", 1072, kNode, -1, "HUD:", "zrEditEndGame", &Make<zrEditEndGame>},
    {"Compare Trigger", 1044, kNode, -1, "Basic", "zrEditCompareTrigger", &Make<zrEditCompareTrigger>},
    {"Spawn Traffic", 1091, kNode, -1, "Spawn", "zrEditSpawnTraffic", &Make<zrEditSpawnTraffic>},
    {"Spawn Pedestrians", 1089, kNode, -1, "Spawn", "zrEditSpawnPedestrians", nullptr},
    {"Load Sky", 1068, kNode, -1, "Spawn", "zrEditLoadSky", &Make<zrEditLoadSky>},
    {"Play Music", 1084, kNode, -1, "Spawn", "zrEditPlayMusic", &Make<zrEditPlayMusic>},
    {"Spawn Boss", 1088, kNode, -1, "Spawn", "zrEditSpawnBoss", nullptr},
    {"Script Parameter", 1092, kNode, -1, "Script:", "zrEditScriptParameter", nullptr},
    {"MP Create Car", 1094, kNode, -1, "Multiplayer", "zrEditMPCreateCar", nullptr},
    {"MP Score Menu", 1093, kNode, -1, "Multiplayer", "zrEditMPScoreMenu", nullptr},
    {"Entity Cache", 1095, kNode, -1, "Entity:", "zrEditEntityCache", nullptr},
    {"MP Action", 1096, kNode, -1, "Multiplayer", "zrEditMPAction", nullptr},
    {"Checkpoint", 1046, kNode, -1, "Whatever", "zrEditCheckpoint", &Make<zrEditCheckpoint>},
    {"Finish", 1051, kNode, -1, "Whatever", "zrEditFinish", &Make<zrEditFinish>},
    {"Create Rush player", 1097, kNode, -1, "Player", "zrEditRushCreatePlayer", &Make<zrEditRushCreatePlayer>},
    {"Rush end game", 1099, kNode, -1, "Whatever", "zrEditRushEndGame", &Make<zrEditRushEndGame>},
    {"Rush start", 1098, kNode, -1, "Whatever", "zrEditRushStart", &Make<zrEditRushStart>},
    {"Create Chopper", 1100, kNode, -1, "", "zrEditCreateChopper", nullptr},
    {"Create Chopper AI", 1101, kNode, -1, "", "zrEditCreateChopperAI", nullptr},
    {"Building Trigger", 1102, kNode, -1, "", "zrEditBuildingTrigger", nullptr},
    {"Create Ship", 1103, kNode, -1, "", "zrEditCreateShip", nullptr},
    {"Create Airplane", 1104, kNode, -1, "", "zrEditCreateAirplane", nullptr},
    {"Create AI", 1105, kNode, -1, "", "zrEditCreateAI", nullptr},
    {"OLD Spotlight", -1, kNode, -1, "", "zrEditSpotLight", &Make<zrEditSpotLight>},
    {"Spotlight", 1107, kNode, -1, "", "zrEditSpotLight", &Make<zrEditSpotLight>},
    {"Global lighting", 1108, kNode, -1, "", "zrEditGlobalLighting", &Make<zrEditGlobalLighting>},
    {"Post effect", 1109, kNode, -1, "", "zrEditCreatePostEffect", nullptr},
    {"Fast Light", 1110, kNode, -1, "", "zrEditFastLight", &Make<zrEditFastLight>},
};

// Every editor class with the game class it is made over: a class id of the node class registry
// that the palette does not cover gets a factory of the editor class over that id's game class.
struct EditorClass {
    int32_t (*gameClassId)();
    MakeFactory make;
};

const EditorClass kEditorClasses[] = {
    {&GameClassId<zrEditDummyTrigger>, &Make<zrEditDummyTrigger>},
    {&GameClassId<zrEditTimeTrigger>, &Make<zrEditTimeTrigger>},
    {&GameClassId<zrEditCountTrigger>, &Make<zrEditCountTrigger>},
    {&GameClassId<zrEditResetTrigger>, &Make<zrEditResetTrigger>},
    {&GameClassId<zrEditEnableTrigger>, &Make<zrEditEnableTrigger>},
    {&GameClassId<zrEditDisableTrigger>, &Make<zrEditDisableTrigger>},
    {&GameClassId<zrEditVolumeTrigger>, &Make<zrEditVolumeTrigger>},
    {&GameClassId<zrEditKeyTrigger>, &Make<zrEditKeyTrigger>},
    {&GameClassId<zrEditRandomTrigger>, &Make<zrEditRandomTrigger>},
    {&GameClassId<zrEditDelayTrigger>, &Make<zrEditDelayTrigger>},
    {&GameClassId<zrEditCreateCarTrigger>, &Make<zrEditCreateCarTrigger>},
    {&GameClassId<zrEditCreateDriverTrigger>, &Make<zrEditCreateDriverTrigger>},
    {&GameClassId<zrEditCreateAIDriverTrigger>, &Make<zrEditCreateAIDriverTrigger>},
    {&GameClassId<zrEditDestroyAIDriver>, &Make<zrEditDestroyAIDriver>},
    {&GameClassId<zrEditCreateSound>, &Make<zrEditCreateSound>},
    {&GameClassId<zrEditDestroySound>, &Make<zrEditDestroySound>},
    {&GameClassId<zrEditCreateTextMessage>, &Make<zrEditCreateTextMessage>},
    {&GameClassId<zrEditEnterEvent>, &Make<zrEditEnterEvent>},
    {&GameClassId<zrEditLeaveEvent>, &Make<zrEditLeaveEvent>},
    {&GameClassId<zrEditEntityKilledEvent>, &Make<zrEditEntityKilledEvent>},
    {&GameClassId<zrEditTriggerTarget>, &Make<zrEditTriggerTarget>},
    {&GameClassId<zrEditHUDLink>, &Make<zrEditHUDLink>},
    {&GameClassId<zrEditNearEvent>, &Make<zrEditNearEvent>},
    {&GameClassId<zrEditPlayerCarTrigger>, &Make<zrEditPlayerCarTrigger>},
    {&GameClassId<zrEditCutSceneBars>, &Make<zrEditCutSceneBars>},
    {&GameClassId<zrEditCreateCharacterAI>, &Make<zrEditCreateCharacterAI>},
    {&GameClassId<zrEditEndGame>, &Make<zrEditEndGame>},
    {&GameClassId<zrEditCompareTrigger>, &Make<zrEditCompareTrigger>},
    {&GameClassId<zrEditSpawnTraffic>, &Make<zrEditSpawnTraffic>},
    {&GameClassId<zrEditLoadSky>, &Make<zrEditLoadSky>},
    {&GameClassId<zrEditPlayMusic>, &Make<zrEditPlayMusic>},
    {&GameClassId<zrEditCheckpoint>, &Make<zrEditCheckpoint>},
    {&GameClassId<zrEditFinish>, &Make<zrEditFinish>},
    {&GameClassId<zrEditRushCreatePlayer>, &Make<zrEditRushCreatePlayer>},
    {&GameClassId<zrEditRushEndGame>, &Make<zrEditRushEndGame>},
    {&GameClassId<zrEditRushStart>, &Make<zrEditRushStart>},
    {&GameClassId<zrEditSpotLight>, &Make<zrEditSpotLight>},
    {&GameClassId<zrEditGlobalLighting>, &Make<zrEditGlobalLighting>},
    {&GameClassId<zrEditFastLight>, &Make<zrEditFastLight>},
    {&GameClassId<zrEditMission>, &Make<zrEditMission>},
};

const std::vector<const char*> kGroups = {"View:",   "Edit/Select:", "Helpers:", "Basic",       "Script:",
                                          "Entity:", "Car:",         "Volume:",  "Character:",  "Ped",
                                          "Player",  "HUD:",         "Whatever", "Multiplayer", "Spawn"};

struct Palette {
    bool built = false;
    PaletteEntry entries[EditorPalette::kEntryCount];
    // Factories live to the end of the process (nodes point at them).
    std::vector<std::unique_ptr<EditorNodeFactory>> factories;
    std::unique_ptr<EditorNodeFactory> root;
    // Factories for class ids of the registry beyond the palette, by id.
    std::map<int32_t, EditorNodeFactory*> extra;
};

Palette& ThePalette() {
    static Palette palette;
    return palette;
}

}  // namespace

void EditorPalette::Build() {
    Palette& p = ThePalette();
    if (p.built) return;
    p.built = true;
    for (int32_t i = 1; i < kEntryCount; ++i) {
        const Row& row = kRows[i];
        PaletteEntry& e = p.entries[i];
        e.name = MakeWideString(row.name);
        e.controlId = row.controlId;
        e.iconResource = 0;
        e.role = row.role;
        e.linkKind = row.linkKind;
        e.group = row.group;
        e.editorClass = MakeWideString(row.editorClass);
        if (row.make) {
            p.factories.emplace_back(row.make(0));
            e.factory = p.factories.back().get();
        }
    }
    for (int32_t i = 0; i < kEntryCount; ++i) {
        PaletteEntry& e = p.entries[i];
        e.index = i;
        if (e.factory) e.factory->SetName(e.name);
    }
}

bool EditorPalette::IsBuilt() {
    return ThePalette().built;
}

const PaletteEntry& EditorPalette::Entry(int32_t index) {
    Build();
    Palette& p = ThePalette();
    return p.entries[index >= 0 && index < kEntryCount ? index : 0];
}

const std::vector<const char*>& EditorPalette::Groups() {
    return kGroups;
}

EditorNodeFactory& EditorPalette::RootFactory() {
    Palette& p = ThePalette();
    if (!p.root) p.root.reset(Make<zrEditMission>(0));
    return *p.root;
}

void EditorPalette::RegisterFactories(DumpReader& reader, MissionDocument* document) {
    Build();
    Palette& p = ThePalette();
    std::set<int32_t> registered;
    auto add = [&](EditorNodeFactory* factory) {
        factory->SetDocument(document);
        reader.RegisterClass(factory);
        registered.insert(factory->GetClassId());
    };
    for (PaletteEntry& e : p.entries)
        if (e.factory) add(e.factory);
    add(&RootFactory());
    for (const NodeClassEntry& entry : NodeClassRegistry::Entries()) {
        if (registered.count(entry.classId)) continue;
        auto known = p.extra.find(entry.classId);
        if (known == p.extra.end()) {
            for (const EditorClass& c : kEditorClasses) {
                if (c.gameClassId() != entry.classId) continue;
                p.factories.emplace_back(c.make(entry.classId));
                known = p.extra.emplace(entry.classId, p.factories.back().get()).first;
                break;
            }
        }
        if (known != p.extra.end()) add(known->second);
    }
}

}  // namespace zr
