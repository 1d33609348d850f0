/*
 * Turns a constant table of rows into the palette's entries and the factories that make editor
 * nodes. Build copies each row into an entry, makes a factory where the row has an editor class,
 * names it after the entry, and then logs where the rows, the editor classes and the game's node
 * class table disagree. All state sits in one Palette object that is filled on first use and keeps
 * every factory. RegisterFactories hands those factories to a dump reader in an order that
 * matters, and adds unnamed ones for game class ids that no entry or root factory covers.
 */
#include "editor/nodes/editor_palette.h"

#include <iterator>
#include <map>
#include <memory>
#include <set>

#include "core/base/log.h"
#include "editor/nodes/editor_node_factory.h"
#include "editor/nodes/mission_root_editor.h"
#include "editor/nodes/plain_editors.h"
#include "editor/nodes/volume_editors.h"
#include "mission/nodes/node_registry.h"

namespace zr {

namespace {

using MakeFactory = EditorNodeFactory* (*)(int32_t classId);

// Class id 0 stands for "the class's own id": it picks the default constructor, which asks
// Node::ClassId(). Any other value makes the factory answer to that id instead, as
// RegisterFactories needs for ids beyond the palette.
template <class Node>
EditorNodeFactory* Make(int32_t classId) {
    return classId == 0 ? new EditNodeFactory<Node>() : new EditNodeFactory<Node>(classId);
}

// A plain function, so that the table can hold its address and the hash is taken when someone
// asks, not while the table is set up.
template <class Node>
int32_t GameClassId() {
    return Node::GameClass::ClassTypeId().Hash();
}

// An editor class: its factory's maker, the game class it is made over, its own name and the id
// its nodes answer.
struct EditorClass {
    MakeFactory make = nullptr;  // null while the class does not exist
    int32_t (*gameClassId)() = nullptr;
    const char* typeName = "";
    int32_t (*classId)() = nullptr;
};

// Holds only function addresses and a name, so listing a class in a row makes no factory; that
// waits until make is called.
template <class Node>
constexpr EditorClass kClass{&Make<Node>, &GameClassId<Node>, Node::TraitsClass::kTypeName, &Node::ClassId};

// Rows are filled by position, so the order of these fields must match the columns of kRows. The
// editorClass text repeats what editor.typeName says on purpose of comparison:
// NodeKindDisagreements reports a row where the two differ.
struct Row {
    const char* name;
    int32_t controlId;
    PaletteRole role;
    int32_t linkKind;
    const char* group;
    const char* editorClass;
    EditorClass editor;
};

constexpr PaletteRole kNode = PaletteRole::kNode;

// The table in index order (entry 0 is left as it is constructed).
const Row kRows[] = {
    {"None", 0, PaletteRole::kNone, -1, "", "", {}},
    {"Edit/Select arrow", 1059, PaletteRole::kSelect, -1, "Edit/Select:", "", {}},
    {"Make Normal Link", 1056, PaletteRole::kLink, kNormalLink, "Edit/Select:", "", {}},
    {"Make Target Link", 1058, PaletteRole::kLink, kTargetLink, "Edit/Select:", "", {}},
    {"Make Subject Link", 1061, PaletteRole::kLink, kSubjectLink, "Edit/Select:", "", {}},
    {"Make Alternate Link", 1063, PaletteRole::kLink, kAlternateLink, "Edit/Select:", "", {}},
    {"Text Note", 1062, kNode, -1, "Helpers:", "zrEditTextNote", kClass<zrEditTextNote>},
    {"Dummy Trigger", 1033, kNode, -1, "Basic", "zrEditDummyTrigger", kClass<zrEditDummyTrigger>},
    {"Time Trigger", 1038, kNode, -1, "Basic", "zrEditTimeTrigger", kClass<zrEditTimeTrigger>},
    {"Count Trigger", 1054, kNode, -1, "Basic", "zrEditCountTrigger", kClass<zrEditCountTrigger>},
    {"Reset Trigger", 1034, kNode, -1, "Basic", "zrEditResetTrigger", kClass<zrEditResetTrigger>},
    {"Enable Trigger", 1069, kNode, -1, "Basic", "zrEditEnableTrigger", kClass<zrEditEnableTrigger>},
    {"Disable Trigger", 1047, kNode, -1, "Basic", "zrEditDisableTrigger", kClass<zrEditDisableTrigger>},
    {"Volume Trigger", 1043, kNode, -1, "Volume:", "zrEditVolumeTrigger", kClass<zrEditVolumeTrigger>},
    {"Key Trigger", 1036, kNode, -1, "Basic", "zrEditKeyTrigger", kClass<zrEditKeyTrigger>},
    {"Random Trigger", 1042, kNode, -1, "Basic", "zrEditRandomTrigger", kClass<zrEditRandomTrigger>},
    {"Delay Trigger", 1041, kNode, -1, "Basic", "zrEditDelayTrigger", kClass<zrEditDelayTrigger>},
    {"Create Car", 1035, kNode, -1, "Car:", "zrEditCreateCarTrigger", kClass<zrEditCreateCarTrigger>},
    {"Create Human Driver", 1037, kNode, -1, "Player", "zrEditCreateDriverTrigger", kClass<zrEditCreateDriverTrigger>},
    {"Create AI Driver", 1039, kNode, -1, "Car:", "zrEditCreateAIDriverTrigger", kClass<zrEditCreateAIDriverTrigger>},
    {"Destroy AI Driver", 1049, kNode, -1, "Car:", "zrEditDestroyAIDriver", kClass<zrEditDestroyAIDriver>},
    {"Create Camera", 1040, kNode, -1, "Whatever", "zrEditCreateCameraTrigger", kClass<zrEditCreateCameraTrigger>},
    {"Create Sound", 1070, kNode, -1, "HUD:", "zrEditCreateSound", kClass<zrEditCreateSound>},
    {"Destroy Sound", 1048, kNode, -1, "HUD:", "zrEditDestroySound", kClass<zrEditDestroySound>},
    {"Create Text Message", 1050, kNode, -1, "HUD:", "zrEditCreateTextMessage", kClass<zrEditCreateTextMessage>},
    {"Destroy Entity", 1071, kNode, -1, "Entity:", "zrEditDestroyEntity", kClass<zrEditDestroyEntity>},
    {"Enter Event", 1045, kNode, -1, "Volume:", "zrEditEnterEvent", kClass<zrEditEnterEvent>},
    {"Leave Event", 1052, kNode, -1, "Volume:", "zrEditLeaveEvent", kClass<zrEditLeaveEvent>},
    {"Entity Killed Event", 1053, kNode, -1, "Entity:", "zrEditEntityKilledEvent", kClass<zrEditEntityKilledEvent>},
    {"Create Pedestrian", 1064, kNode, -1, "Ped", "zrEditCreatePed", kClass<zrEditCreatePed>},
    {"Modify Ped", 1066, kNode, -1, "Ped", "zrEditModifyPed", kClass<zrEditModifyPed>},
    {"Screen Image", 1073, kNode, -1, "HUD:", "zrEditScreenImage", kClass<zrEditScreenImage>},
    {"Create Trigger Target", 1065, kNode, -1, "Whatever", "zrEditTriggerTarget", kClass<zrEditTriggerTarget>},
    {"HUD Link", 1074, kNode, -1, "HUD:", "zrEditHUDLink", kClass<zrEditHUDLink>},
    {"Near Event", 1075, kNode, -1, "Volume:", "zrEditNearEvent", kClass<zrEditNearEvent>},
    {"Time Scalar", 1076, kNode, -1, "HUD:", "zrEditTimeScalar", kClass<zrEditTimeScalar>},
    {"Player-Car Trigger", 1077, kNode, -1, "Volume:", "zrEditPlayerCarTrigger", kClass<zrEditPlayerCarTrigger>},
    {"Script Clean", 1078, kNode, -1, "Script:", "zrEditScriptClean", kClass<zrEditScriptClean>},
    {"Script Link", 1079, kNode, -1, "Script:", "zrEditScriptLink", kClass<zrEditScriptLink>},
    {"Give Item", 1080, kNode, -1, "Car:", "zrEditGiveItem", kClass<zrEditGiveItem>},
    {"Control Item", 1081, kNode, -1, "Car:", "zrEditControlItem", kClass<zrEditControlItem>},
    {"Show Model", 1082, kNode, -1, "HUD:", "zrEditShowModel", kClass<zrEditShowModel>},
    {"Cutscene Bars", 1083, kNode, -1, "HUD:", "zrEditCutSceneBars", kClass<zrEditCutSceneBars>},
    {"Hurt Entity", 1090, kNode, -1, "Entity:", "zrEditHurtEntity", kClass<zrEditHurtEntity>},
    {"Create Character", 1085, kNode, -1, "Character:", "zrEditCreateCharacter", kClass<zrEditCreateCharacter>},
    {"Modify Character", 1086, kNode, -1, "Character:", "zrEditModCharacter", kClass<zrEditModCharacter>},
    {"Create AI Character", 1087, kNode, -1, "Character:", "zrEditCreateCharacterAI", kClass<zrEditCreateCharacterAI>},
    {"End Game", 1072, kNode, -1, "HUD:", "zrEditEndGame", kClass<zrEditEndGame>},
    {"Compare Trigger", 1044, kNode, -1, "Basic", "zrEditCompareTrigger", kClass<zrEditCompareTrigger>},
    {"Spawn Traffic", 1091, kNode, -1, "Spawn", "zrEditSpawnTraffic", kClass<zrEditSpawnTraffic>},
    {"Spawn Pedestrians", 1089, kNode, -1, "Spawn", "zrEditSpawnPedestrians", kClass<zrEditSpawnPedestrians>},
    {"Load Sky", 1068, kNode, -1, "Spawn", "zrEditLoadSky", kClass<zrEditLoadSky>},
    {"Play Music", 1084, kNode, -1, "Spawn", "zrEditPlayMusic", kClass<zrEditPlayMusic>},
    {"Spawn Boss", 1088, kNode, -1, "Spawn", "zrEditSpawnBoss", kClass<zrEditSpawnBoss>},
    {"Script Parameter", 1092, kNode, -1, "Script:", "zrEditScriptParameter", kClass<zrEditScriptParameter>},
    {"MP Create Car", 1094, kNode, -1, "Multiplayer", "zrEditMPCreateCar", kClass<zrEditMPCreateCar>},
    {"MP Score Menu", 1093, kNode, -1, "Multiplayer", "zrEditMPScoreMenu", kClass<zrEditMPScoreMenu>},
    {"Entity Cache", 1095, kNode, -1, "Entity:", "zrEditEntityCache", kClass<zrEditEntityCache>},
    {"MP Action", 1096, kNode, -1, "Multiplayer", "zrEditMPAction", kClass<zrEditMPAction>},
    {"Checkpoint", 1046, kNode, -1, "Whatever", "zrEditCheckpoint", kClass<zrEditCheckpoint>},
    {"Finish", 1051, kNode, -1, "Whatever", "zrEditFinish", kClass<zrEditFinish>},
    {"Create Rush player", 1097, kNode, -1, "Player", "zrEditRushCreatePlayer", kClass<zrEditRushCreatePlayer>},
    {"Rush end game", 1099, kNode, -1, "Whatever", "zrEditRushEndGame", kClass<zrEditRushEndGame>},
    {"Rush start", 1098, kNode, -1, "Whatever", "zrEditRushStart", kClass<zrEditRushStart>},
    {"Create Chopper", 1100, kNode, -1, "", "zrEditCreateChopper", kClass<zrEditCreateChopper>},
    {"Create Chopper AI", 1101, kNode, -1, "", "zrEditCreateChopperAI", kClass<zrEditCreateChopperAI>},
    {"Building Trigger", 1102, kNode, -1, "", "zrEditBuildingTrigger", kClass<zrEditBuildingTrigger>},
    {"Create Ship", 1103, kNode, -1, "", "zrEditCreateShip", kClass<zrEditCreateShip>},
    {"Create Airplane", 1104, kNode, -1, "", "zrEditCreateAirplane", kClass<zrEditCreateAirplane>},
    {"Create AI", 1105, kNode, -1, "", "zrEditCreateAI", kClass<zrEditCreateAI>},
    {"OLD Spotlight", -1, kNode, -1, "", "zrEditSpotLight", kClass<zrEditSpotLight>},
    {"Spotlight", 1107, kNode, -1, "", "zrEditSpotLight", kClass<zrEditSpotLight>},
    {"Global lighting", 1108, kNode, -1, "", "zrEditGlobalLighting", kClass<zrEditGlobalLighting>},
    {"Post effect", 1109, kNode, -1, "", "zrEditCreatePostEffect", kClass<zrEditCreatePostEffect>},
    {"Fast Light", 1110, kNode, -1, "", "zrEditFastLight", kClass<zrEditFastLight>},
};

}  // namespace

// Stands after kRows because it needs the finished array. It counts entry 0 too, so valid indexes
// run from 0 to kEntryCount - 1, and a new row raises it without further edits.
const int32_t EditorPalette::kEntryCount = static_cast<int32_t>(std::size(kRows));

namespace {

// The root's class (it has no entry).
constexpr EditorClass kRootClass = kClass<zrEditMission>;

// Each non-empty group text in kRows has its match here, colon included where it has one
// ("Volume:" but "Basic"). No row uses "View:".
const std::vector<const char*> kGroups = {"View:",   "Edit/Select:", "Helpers:", "Basic",       "Script:",
                                          "Entity:", "Car:",         "Volume:",  "Character:",  "Ped",
                                          "Player",  "HUD:",         "Whatever", "Multiplayer", "Spawn"};

// The plain pointers in entries and extra point at factories owned by the factories vector. When
// the vector grows it moves the owning pointers, not the factories themselves, so the plain
// pointers stay valid; removing an element would leave them dangling.
struct Palette {
    bool built = false;
    // Same indexes as kRows: entry i is filled from row i.
    PaletteEntry entries[std::size(kRows)];
    // Factories live to the end of the process (nodes point at them).
    std::vector<std::unique_ptr<EditorNodeFactory>> factories;
    // Kept apart from the vector because it is made on the first call of RootFactory, which may
    // come before Build.
    std::unique_ptr<EditorNodeFactory> root;
    // Factories for class ids of the registry beyond the palette, by id.
    std::map<int32_t, EditorNodeFactory*> extra;
};

// A local static, constructed at the first call, so code that runs during static initialization of
// another file still gets a constructed object.
Palette& ThePalette() {
    static Palette palette;
    return palette;
}

}  // namespace

// Works in three steps: copy the rows and make the factories, set indexes and factory names, then
// compare with the game's table and log. A disagreement is only logged; the palette stays usable.
void EditorPalette::Build() {
    Palette& p = ThePalette();
    if (p.built) return;
    // Set before the work, not after it: Disagreements, called at the end, calls Build again, and
    // without the flag the two would call each other without end.
    p.built = true;
    // Starts at 1, so entry 0 keeps the defaults of PaletteEntry: the name "None", no role and no
    // factory.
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
        // Tool rows have an empty EditorClass and keep a null factory. Two rows of one class get a
        // factory each: "OLD Spotlight" and "Spotlight" share a class id but carry different
        // names.
        if (row.editor.make) {
            p.factories.emplace_back(row.editor.make(0));
            e.factory = p.factories.back().get();
        }
    }
    // Runs from 0 this time, so that entry 0 gets its index as well; the null check passes over it
    // and the tools.
    for (int32_t i = 0; i < kEntryCount; ++i) {
        PaletteEntry& e = p.entries[i];
        e.index = i;
        if (e.factory) e.factory->SetName(e.name);
    }
    for (const std::string& line : Disagreements()) LogMessage("EditorPalette: %s", MakeWideString(line.c_str()));
}

// Gathers the facts from kRows and leaves the comparing to NodeKindDisagreements. If the palette
// is not built yet, the call to Build runs this function once inside itself to log the lines; the
// outer call then works them out again for its caller.
std::vector<std::string> EditorPalette::Disagreements() {
    Build();
    NodeClassRegistry::Fill();
    std::vector<PaletteKindFacts> facts;
    for (int32_t i = 0; i < kEntryCount; ++i) {
        const Row& row = kRows[i];
        // The select and link tools make no nodes, so a missing editor class is no disagreement
        // for them.
        if (row.role != PaletteRole::kNode) continue;
        PaletteKindFacts f;
        f.index = i;
        f.name = row.name;
        f.rowClass = row.editorClass;
        f.controlId = row.controlId;
        // Without a class the typeName stays empty and both ids stay 0; the empty name is the mark
        // NodeKindDisagreements tests.
        if (row.editor.make) {
            f.typeName = row.editor.typeName;
            f.classId = row.editor.classId();
            f.gameClassId = row.editor.gameClassId();
        }
        facts.push_back(std::move(f));
    }
    // The root has no row, so its id is passed separately; otherwise its game entry would be
    // listed as unread.
    return NodeKindDisagreements(facts, NodeClassRegistry::Entries(), kRootClass.classId());
}

// Works on its arguments alone, without the palette's state. Lines about palette entries come
// first, in palette order, then lines about game classes that nothing reads, in the game table's
// order.
std::vector<std::string> NodeKindDisagreements(const std::vector<PaletteKindFacts>& palette,
                                               const std::vector<NodeClassEntry>& game, int32_t rootClassId) {
    std::vector<std::string> lines;
    std::set<int32_t> gameIds;
    for (const NodeClassEntry& entry : game) gameIds.insert(entry.classId);
    // Collects every id some editor class can read; whatever the game's table holds beyond it is
    // reported by the last loop.
    std::set<int32_t> read = {rootClassId};
    std::map<int32_t, const PaletteKindFacts*> controls;
    for (const PaletteKindFacts& f : palette) {
        const std::string entry = "entry " + std::to_string(f.index) + " \"" + f.name + "\"";
        // Leaves the entry after one line: its ids are still 0 and would add misleading lines
        // about class id 0. Its control is not compared either.
        if (f.typeName.empty()) {
            lines.push_back(entry + " has no editor class (its row names " + f.rowClass + ")");
            continue;
        }
        if (f.rowClass != f.typeName)
            lines.push_back(entry + " names " + f.rowClass + ", its editor class is " + f.typeName);
        if (!gameIds.count(f.classId))
            lines.push_back(entry + " (" + f.typeName + ") reads class id " + std::to_string(f.classId) +
                            ", which the game's node class table lacks");
        if (!gameIds.count(f.gameClassId))
            lines.push_back(entry + " (" + f.typeName + ") is made over game class id " +
                            std::to_string(f.gameClassId) + ", which the game's node class table lacks");
        // Both ids count as read, because RegisterFactories can make a second factory of the same
        // editor class under the game class's id when no other factory has it.
        read.insert(f.classId);
        read.insert(f.gameClassId);
        // Leaves out -1, the mark of an entry without a button. The map keeps the first entry of a
        // control: if entries 7, 8 and 9 all had control 1038, lines would appear for 8 and 9,
        // both naming entry 7.
        if (f.controlId > 0) {
            auto [other, added] = controls.emplace(f.controlId, &f);
            if (!added)
                lines.push_back(entry + " has control " + std::to_string(f.controlId) + ", as entry " +
                                std::to_string(other->second->index) + " has");
        }
    }
    for (const NodeClassEntry& entry : game)
        if (!read.count(entry.classId))
            lines.push_back(std::string("game class ") + entry.registeredAs + " has no editor class to read it");
    return lines;
}

// Asks without building. It is already true while Build is still filling the table, and a call of
// RootFactory alone does not make it true.
bool EditorPalette::IsBuilt() {
    return ThePalette().built;
}

// The entries are a fixed array in a static object, so the reference stays valid after the call.
// Indexes -1 and kEntryCount both give entry 0.
const PaletteEntry& EditorPalette::Entry(int32_t index) {
    Build();
    Palette& p = ThePalette();
    return p.entries[index >= 0 && index < kEntryCount ? index : 0];
}

const std::vector<const char*>& EditorPalette::Groups() {
    return kGroups;
}

// Made on first request, without Build and without a name. Later calls return the same factory, so
// nodes that point at it agree on one.
EditorNodeFactory& EditorPalette::RootFactory() {
    Palette& p = ThePalette();
    if (!p.root) p.root.reset(kRootClass.make(0));
    return *p.root;
}

// Registers in three rounds: palette entries with a button and then those without, the root, then
// leftover ids of the game's table. "Spotlight" therefore comes before "OLD Spotlight", whose
// control is -1, and the reader keeps "Spotlight" for their shared id. Build must come first: it
// makes the factories and, through Disagreements, fills the registry that the last round walks.
void EditorPalette::RegisterFactories(DumpReader& reader, MissionDocument* document) {
    Build();
    Palette& p = ThePalette();
    std::set<int32_t> registered;
    // The factories are shared by all documents, so SetDocument replaces the document of the
    // previous call; nodes made by Create from then on go by the new one. The ids are noted for
    // the last round to skip.
    auto add = [&](EditorNodeFactory* factory) {
        factory->SetDocument(document);
        reader.RegisterClass(factory);
        registered.insert(factory->GetClassId());
    };
    // A class id read from a file is made by the first factory registered for it: the one the
    // designer places with a button, so that a node read back keeps the title it was placed with;
    // an entry without a button only reads ids that no button's factory makes.
    for (bool withButton : {true, false})
        for (PaletteEntry& e : p.entries)
            if (e.factory && e.HasButton() == withButton) add(e.factory);
    add(&RootFactory());
    // Only ids that no palette entry or root factory answers get past the check below.
    for (const NodeClassEntry& entry : NodeClassRegistry::Entries()) {
        if (registered.count(entry.classId)) continue;
        // A factory made for an earlier document is found here and used again, so opening more
        // files does not pile up factories.
        auto known = p.extra.find(entry.classId);
        if (known == p.extra.end()) {
            // An editor class made over the id's game class: the palette's, or the root's.
            auto maker = [&](const EditorClass& c) {
                // The test for a null make must come first: the tool rows have a null gameClassId
                // too, and calling it would crash.
                if (!c.make || c.gameClassId() != entry.classId) return false;
                // Passes the game's id, so the factory answers to that instead of the editor
                // class's own id. It is given no name, so its nodes keep the class's own title.
                p.factories.emplace_back(c.make(entry.classId));
                // Sets the outer iterator through the capture, which is how the code after the
                // search learns that a factory was made.
                known = p.extra.emplace(entry.classId, p.factories.back().get()).first;
                return true;
            };
            // Tries the root's class, then the rows in index order, and stops at the first match,
            // so at most one factory is made per id.
            if (!maker(kRootClass))
                for (const Row& row : kRows)
                    if (maker(row.editor)) break;
        }
        // Still at the end when no editor class is made over this id: the reader then gets no
        // factory for it from here, and Disagreements lists the class.
        if (known != p.extra.end()) add(known->second);
    }
}

}  // namespace zr
