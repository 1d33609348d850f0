/*
 * Supplies the description lines and settings pages for the mission nodes' editor boxes. A Lines
 * function formats some of a node's settings into numbered lines; a Page function builds a table
 * of rows, tying control numbers and labels to fields through FieldOf, and returns what
 * RunNodePage returns. Where a numbered choice appears on both the box and the page, both take its
 * name from the same source, so they agree. The helpers at the top build rows and options that
 * several pages share. The pedestrian creation also draws a preview, whose loaded models its box
 * keeps between draws.
 */
#include "editor/nodes/node_kinds.h"

#include "actors/pedestrians/pedestrian.h"
#include "core/base/file_paths.h"
#include "core/base/format.h"
#include "editor/nodes/option_lists.h"
#include "mission/nodes/mission_services.h"

namespace zr {

namespace {

// Short names for the control kinds the row tables use most; kinds needed on only one or two rows
// are written out there. kText stands for kText8, while multi-line text and text lists have kinds
// of their own.
constexpr PageControl kInt = PageControl::kInt;
constexpr PageControl kFloat = PageControl::kFloat;
constexpr PageControl kText = PageControl::kText8;
constexpr PageControl kCheck = PageControl::kCheck;
constexpr PageControl kCombo = PageControl::kCombo;
constexpr PageControl kColour = PageControl::kColour;

// Writes one description line, with the index counted from 0. SetLine takes the text first, so the
// two arguments change places here. Keep the index below the kLines of the kind's traits: with
// kLines = 1, as for the multiplayer car creation, only index 0 is a line.
void Line(TriggerEditorNode& box, int32_t index, WStringView text) {
    box.Description().SetLine(text, index);
}

// A combo box over a list of names.
PageOptions Names(const std::vector<WString>& list) {
    // The list is copied into the options, so the row has its own names and does not depend on how
    // long the caller's list lives.
    PageOptions options;
    options.items = list;
    return options;
}

// A file or folder the node loads: a relative path inside the game's folder, as the node checks it.
PageOptions GameFile() {
    // accepts points at the test that a typed text has to pass. It is a plain function with
    // nothing captured, so the options can be copied freely into a row.
    PageOptions options;
    options.accepts = &IsSafeRelativePath;
    return options;
}

// The four colour rows of a page (0 to 255 shown).
std::vector<PageRow> ColourRows(float (&colour)[4], int32_t firstControl) {
    // The four colour parts take the control numbers firstControl to firstControl + 3: with 1103
    // they are red 1103, green 1104, blue 1105 and alpha 1106. A page that uses these rows must
    // leave all four numbers free. The array is taken by reference because the rows are bound to
    // the caller's own elements, not to a copy.
    return {
        {firstControl, "Color red:", kColour, FieldOf(colour[0])},
        {firstControl + 1, "Color green:", kColour, FieldOf(colour[1])},
        {firstControl + 2, "Color blue:", kColour, FieldOf(colour[2])},
        {firstControl + 3, "Color alpha:", kColour, FieldOf(colour[3])},
    };
}

// Appends the rows of b to a in their order. Both lists come by value and the rows are moved, so a
// caller passes a temporary or gives its list up with std::move. A braced table cannot splice in
// another list, so pages with shared rows are put together here.
std::vector<PageRow> Join(std::vector<PageRow> a, std::vector<PageRow> b) {
    for (PageRow& row : b)
        a.push_back(std::move(row));
    return a;
}

// The counter's and the compare node's operator as text: the row edits the text, which becomes the
// operator again only when the author changed it.
template <class Game>
bool RunOperatorPage(TriggerEditorNode& box, Game& node, QWidget* parent, WStringView caption,
                     std::vector<PageRow> more) {
    // The page edits this local text in place of compareOp. The field and the lambda below both
    // refer to it, so it has to live until RunNodePage returns; it does, because that call is made
    // inside the return expression.
    WString op = Game::CompareOpName(node.compareOp);
    std::vector<PageRow> rows;
    // The lambda carries the edit back to the node: FieldOf(op) alone would change only the local
    // text. Game may be any node type with a compareOp field and static CompareOpName and
    // ParseCompareOp functions, which must be each other's inverse or an edited operator would
    // come back as another one.
    rows.emplace_back(1081, "Mode", kText, FieldOf(op), PageOptions{},
                      [&node, &op] { node.compareOp = Game::ParseCompareOp(op); });
    // The operator row comes first and the caller's rows follow. The compare node passes an empty
    // list, so its page is the operator row alone.
    return RunNodePage(box, parent, caption, Join(std::move(rows), std::move(more)));
}

// The seven settings the two spawners share, and their page ("Spawn Traffic" for both).
struct SpawnSettings {
    // References into the node, filled by position from a braced list. The three distances are all
    // floats, the two integers share a type and so do the two flags, so entries swapped within
    // such a group would still compile and the page would edit the wrong field. Keep the callers'
    // lists in this order.
    float& spawnIn;
    float& spawnOut;
    float& remove;
    int32_t& count;
    int32_t& type;
    uint8_t& fullStart;
    uint8_t& instantEmpty;
};

// The same options go to all three distance rows, so the caller decides for the three together
// whether they can be edited. The settings object is a temporary at both calls; it lives until the
// page has returned, and the rows are bound to the node's fields behind its references.
bool RunSpawnPage(TriggerEditorNode& box, QWidget* parent, const SpawnSettings& f, PageOptions distances,
                  int32_t maximumCount) {
    PageOptions count;
    // Both limits are set here, so the Count row runs from 0 to maximumCount: 0 to 1024 for
    // traffic.
    count.minimum = 0;
    count.maximum = maximumCount;
    return RunNodePage(box, parent, u"Spawn Traffic",
                       {
                           {1100, "Spawn In", kFloat, FieldOf(f.spawnIn), distances},
                           {1101, "Spawn Out", kFloat, FieldOf(f.spawnOut), distances},
                           {1102, "Remove", kFloat, FieldOf(f.remove), distances},
                           {1103, "Count", kInt, FieldOf(f.count), count},
                           {1033, "Type", kInt, FieldOf(f.type)},
                           {1034, "Full Start", kCheck, FieldOf(f.fullStart)},
                           {1036, "Instant Empty", kCheck, FieldOf(f.instantEmpty)},
                       });
}

}  // namespace

// ---- timer, counter and relays -------------------------------------------------------------------

void zrEditTimeTriggerTraits::Lines(TriggerEditorNode& box, const zrTimeTrigger& node) {
    // The box rounds to two decimals while the page is bound to the float itself. A duration of
    // 2.5 reads "Time: 2.50", and one of 0.004 reads "Time: 0.00" although it is not zero.
    Line(box, 0, FormatString("Time: %.2f", node.duration));
}

bool zrEditTimeTriggerTraits::Page(TriggerEditorNode& box, zrTimeTrigger& node, QWidget* parent) {
    return RunNodePage(box, parent, u"Time Trigger", {{1011, "Time in seconds:", kFloat, FieldOf(node.duration)}});
}

// With startValue 0 and targetValue 3 the last two lines read "Initial Count: 0" and "Max Count:
// 3". The operator's name comes from the same CompareOpName that fills the Mode text of the page.
void zrEditCountTriggerTraits::Lines(TriggerEditorNode& box, const zrCountTrigger& node) {
    Line(box, 0, FormatString("Operation: %s", zrCountTrigger::CompareOpName(node.compareOp)));
    Line(box, 1, FormatString("Initial Count: %d", node.startValue));
    Line(box, 2, FormatString("Max Count: %d", node.targetValue));
}

// The two counts are bound straight to the node's fields; only the operator takes the detour
// through text in RunOperatorPage.
bool zrEditCountTriggerTraits::Page(TriggerEditorNode& box, zrCountTrigger& node, QWidget* parent) {
    return RunOperatorPage(box, node, parent, u"Count Trigger",
                           {
                               {1012, "Initial Count", kInt, FieldOf(node.startValue)},
                               {1013, "Max Count", kInt, FieldOf(node.targetValue)},
                           });
}

// The box and the page both call numberToFire "Count".
void zrEditRandomTriggerTraits::Lines(TriggerEditorNode& box, const zrRandomTrigger& node) {
    Line(box, 0, FormatString("Count = %d", node.numberToFire));
}

bool zrEditRandomTriggerTraits::Page(TriggerEditorNode& box, zrRandomTrigger& node, QWidget* parent) {
    return RunNodePage(box, parent, u"Dialog", {{1006, "Count", kInt, FieldOf(node.numberToFire)}});
}

void zrEditKeyTriggerTraits::Lines(TriggerEditorNode& box, const zrKeyTrigger&) {
    Line(box, 0, u"Type: ToDo");
    Line(box, 1, u"KeyCount: ToDo");
}

bool zrEditKeyTriggerTraits::Page(TriggerEditorNode& box, zrKeyTrigger&, QWidget* parent) {
    return RunNodePage(box, parent, u"Dialog", {});
}

// ---- nodes that act on nodes ---------------------------------------------------------------------

void zrEditScriptCleanTraits::Lines(TriggerEditorNode& box, const zrScriptClean& node) {
    Line(box, 0, FormatString("CleanWorld = %s", BoolText(node.cleanWorld)));
}

bool zrEditScriptCleanTraits::Page(TriggerEditorNode& box, zrScriptClean& node, QWidget* parent) {
    return RunNodePage(box, parent, u"Script Clean", {{1042, "Clean World", kCheck, FieldOf(node.cleanWorld)}});
}

// ---- drivers and pedestrians ---------------------------------------------------------------------

void zrEditCreateAIDriverTriggerTraits::Lines(TriggerEditorNode& box, const zrCreateAIDriver& node) {
    // The box and the page use different words for the same fields: "Random spawn" here is "Spawn
    // near target" there, and "Random respawn" is "Respawn near target". Change both when one of
    // these settings changes its meaning.
    Line(box, 0, FormatString("Random spawn: %s", BoolText(node.spawnNearTarget)));
    Line(box, 1, FormatString("Random respawn: %s", BoolText(node.respawnNearTarget)));
    Line(box, 2, FormatString("Follow path: %s", BoolText(node.followPath)));
}

bool zrEditCreateAIDriverTriggerTraits::Page(TriggerEditorNode& box, zrCreateAIDriver& node, QWidget* parent) {
    // The rows follow the order of the table, not of the control numbers: 1105 stands before 1104.
    // A number has to be unique only within its own page, since 1033 is a check box here and a
    // combo box for the damage type elsewhere. A new row therefore needs a number that none of
    // these sixteen uses.
    return RunNodePage(box, parent, u"Create AI Driver",
                       {
                           {1033, "Spawn near target", kCheck, FieldOf(node.spawnNearTarget)},
                           {1100, "Weapon Level", kInt, FieldOf(node.weaponLevel)},
                           {1034, "Spawn Rockets", kCheck, FieldOf(node.spawnRockets)},
                           {1035, "Follow Path", kCheck, FieldOf(node.followPath)},
                           {1036, "Turn on horn", kCheck, FieldOf(node.hornOn)},
                           {1101, "First Path Node", kText, FieldOf(node.firstPathNode)},
                           {1037, "Respawn near target", kCheck, FieldOf(node.respawnNearTarget)},
                           {1102, "Max Velocity", kFloat, FieldOf(node.maxVelocity)},
                           {1103, "Max Acceleration", kFloat, FieldOf(node.maxAcceleration)},
                           {1038, "Turn on lights", kCheck, FieldOf(node.lightsOn)},
                           {1039, "Non agressive", kCheck, FieldOf(node.nonAggressive)},
                           {1040, "Allow weapon control", kCheck, FieldOf(node.allowWeaponControl)},
                           {1041, "Allow boost control", kCheck, FieldOf(node.allowBoostControl)},
                           {1105, "Driver", kText, FieldOf(node.driverModel)},
                           {1104, "Priority", kFloat, FieldOf(node.priority)},
                           {1042, "Crush Traffic", kCheck, FieldOf(node.crushTraffic)},
                       });
}

// The line names the stored mode whether or not setMode is on, so the name alone does not tell
// that the node will apply it.
void zrEditModifyPedTraits::Lines(TriggerEditorNode& box, const zrModifyPed& node) {
    Line(box, 0, FormatString("Mode: %s", OptionName(PedestrianModeNames(), node.mode)));
}

// The rows come in pairs with almost the same label: the one without a colon is the check box, the
// one with it is the value. The table does not tie the two together, so a new setting needs both
// rows and its own set flag.
bool zrEditModifyPedTraits::Page(TriggerEditorNode& box, zrModifyPed& node, QWidget* parent) {
    // Each value beside the check box that says whether the node applies it.
    return RunNodePage(box, parent, u"Modify Ped",
                       {
                           {1033, "Mode", kCheck, FieldOf(node.setMode)},
                           {1101, "Mode:", kCombo, FieldOf(node.mode), Names(PedestrianModeNames())},
                           {1034, "Animation", kCheck, FieldOf(node.setAnimation)},
                           {1104, "Animation:", kText, FieldOf(node.animationName), GameFile()},
                           {1035, "HP", kCheck, FieldOf(node.setHp)},
                           {1100, "HP:", kFloat, FieldOf(node.hp)},
                           {1036, "MaxHP", kCheck, FieldOf(node.setMaxHp)},
                           {1102, "Max HP:", kFloat, FieldOf(node.maxHp)},
                           {1037, "Priority", kCheck, FieldOf(node.setPriority)},
                           {1105, "Priority:", kFloat, FieldOf(node.pedPriority)},
                       });
}

// ---- sound and screen image ----------------------------------------------------------------------

void zrEditCreateSoundTraits::Lines(TriggerEditorNode& box, const zrCreateSound& node) {
    // The name is passed to the line as it is stored, without a label; the two flags below it
    // carry theirs.
    Line(box, 0, node.soundName);
    Line(box, 1, FormatString("Spatial = %s", BoolText(node.spatial)));
    Line(box, 2, FormatString("Looped = %s", BoolText(node.looped)));
}

// Some labels differ from the fields they edit: the three Position rows write the parts of
// node.offset, and "Special Volume" writes fullVolume.
bool zrEditCreateSoundTraits::Page(TriggerEditorNode& box, zrCreateSound& node, QWidget* parent) {
    return RunNodePage(box, parent, u"Create Sound",
                       {
                           {1101, "Sound file:", kText, FieldOf(node.soundName), GameFile()},
                           {1042, "Spatial", kCheck, FieldOf(node.spatial)},
                           {1102, "Min distance:", kFloat, FieldOf(node.minDistance)},
                           {1103, "Max distance:", kFloat, FieldOf(node.maxDistance)},
                           {1043, "Looped", kCheck, FieldOf(node.looped)},
                           {1104, "Position X:", kFloat, FieldOf(node.offset.x)},
                           {1105, "Position Y:", kFloat, FieldOf(node.offset.y)},
                           {1106, "Position Z:", kFloat, FieldOf(node.offset.z)},
                           {1044, "Special Volume", kCheck, FieldOf(node.fullVolume)},
                       });
}

// Only the image and the wait are shown on the box; the fades, the colour, the shader and the
// volume link appear on the page alone.
void zrEditScreenImageTraits::Lines(TriggerEditorNode& box, const zrScreenImage& node) {
    Line(box, 0, FormatString("Image: %s", node.image));
    Line(box, 1, FormatString("Wait: %.2f", node.wait));
}

bool zrEditScreenImageTraits::Page(TriggerEditorNode& box, zrScreenImage& node, QWidget* parent) {
    // The page is built from two tables because the colour rows go between them. These three take
    // 1100 to 1102, directly below the first colour number.
    std::vector<PageRow> times = {
        {1100, "Fade in:", kFloat, FieldOf(node.fadeIn)},
        {1101, "Wait:", kFloat, FieldOf(node.wait)},
        {1102, "Fade out:", kFloat, FieldOf(node.fadeOut)},
    };
    std::vector<PageRow> rest = {
        {1111, "Image", kText, FieldOf(node.image), GameFile()},
        {1112, "Shader", kText, FieldOf(node.shaderName), GameFile()},
        {1033, "Link FX Volume", kCheck, FieldOf(node.linkFxVolume)},
    };
    // The inner Join puts the colour rows 1103 to 1106 after the times, and the outer one adds the
    // image, shader and volume rows. The nesting decides the order on the page: three times, four
    // colours, then the rest. A fourth time row numbered 1103 would clash with the red row.
    return RunNodePage(box, parent, u"Screen Image",
                       Join(Join(std::move(times), ColourRows(node.colour, 1103)), std::move(rest)));
}

// ---- items, time and messages --------------------------------------------------------------------

void zrEditTimeScalarTraits::Lines(TriggerEditorNode& box, const zrTimeScalar& node) {
    // Scalar and wait are rounded to two decimals here, so a scalar of 0.125 is stored exactly but
    // cannot be read exactly from the box.
    Line(box, 0, FormatString("Scalar = %.2f", node.scalar));
    Line(box, 1, FormatString("Wait = %.2f", node.wait));
}

bool zrEditTimeScalarTraits::Page(TriggerEditorNode& box, zrTimeScalar& node, QWidget* parent) {
    return RunNodePage(box, parent, u"Time Scalar",
                       {
                           {1100, "Fade in:", kFloat, FieldOf(node.fadeIn)},
                           {1101, "Wait:", kFloat, FieldOf(node.wait)},
                           {1102, "Fade out:", kFloat, FieldOf(node.fadeOut)},
                           {1103, "Scalar", kFloat, FieldOf(node.scalar)},
                       });
}

// Both lines look their numbers up in the lists that fill the page's combo boxes. Note that the
// Action text comes from the field called state.
void zrEditControlItemTraits::Lines(TriggerEditorNode& box, const zrControlItem& node) {
    Line(box, 0, OptionName(ControlItemNames(), node.control));
    Line(box, 1, OptionName(ControlActionNames(), node.state));
}

bool zrEditControlItemTraits::Page(TriggerEditorNode& box, zrControlItem& node, QWidget* parent) {
    return RunNodePage(box, parent, u"Control Item",
                       {
                           {1083, "Item", kCombo, FieldOf(node.control), Names(ControlItemNames())},
                           {1084, "Action", kCombo, FieldOf(node.state), Names(ControlActionNames())},
                       });
}

void zrEditGiveItemTraits::Lines(TriggerEditorNode& box, const zrGiveItem& node) {
    Line(box, 0, OptionName(GiveItemNames(), node.item));
}

// The node keeps a number and the name comes from GiveItemNames, so changing the order of that
// list would change what an already stored number is shown as.
bool zrEditGiveItemTraits::Page(TriggerEditorNode& box, zrGiveItem& node, QWidget* parent) {
    return RunNodePage(box, parent, u"Give Item",
                       {{1083, "Item", kCombo, FieldOf(node.item), Names(GiveItemNames())}});
}

// textKey is shown as the plain number that the node stores, not as the message it selects.
void zrEditCreateTextMessageTraits::Lines(TriggerEditorNode& box, const zrCreateTextMessage& node) {
    Line(box, 0, FormatString("Icon: %s", node.iconName));
    Line(box, 1, FormatString("Key: %d", node.textKey));
    Line(box, 2, FormatString("Absolute: %s", BoolText(node.absolute)));
}

bool zrEditCreateTextMessageTraits::Page(TriggerEditorNode& box, zrCreateTextMessage& node, QWidget* parent) {
    return RunNodePage(box, parent, u"Create Text Message",
                       {
                           {1100, "Icon Name", kText, FieldOf(node.iconName)},
                           {1101, "Key", kInt, FieldOf(node.textKey)},
                           {1033, "Absolute", kCheck, FieldOf(node.absolute)},
                       });
}

// ---- entities, comparison and removal ------------------------------------------------------------

void zrEditEntityKilledEventTraits::Lines(TriggerEditorNode& box, const zrEntityKilledEvent& node) {
    // referToKiller is compared with 0 because BoolText is to get a truth value, while the page's
    // check box is bound to the stored field itself. The page's other setting, waitForAll, has no
    // line on the box.
    Line(box, 0, FormatString("Refer killer = %s", BoolText(node.referToKiller != 0)));
}

bool zrEditEntityKilledEventTraits::Page(TriggerEditorNode& box, zrEntityKilledEvent& node, QWidget* parent) {
    return RunNodePage(box, parent, u"Entity Killed Event",
                       {
                           {1110, "Refer to Killer", kCheck, FieldOf(node.referToKiller)},
                           {1101, "Check for all entities", kCheck, FieldOf(node.waitForAll)},
                       });
}

void zrEditCompareTriggerTraits::Lines(TriggerEditorNode& box, const zrCompareTrigger& node) {
    Line(box, 0, FormatString("Operation: %s", zrCompareTrigger::CompareOpName(node.compareOp)));
}

bool zrEditCompareTriggerTraits::Page(TriggerEditorNode& box, zrCompareTrigger& node, QWidget* parent) {
    return RunOperatorPage(box, node, parent, u"Compare Trigger", {});
}

void zrEditDestroyAIDriverTraits::Lines(TriggerEditorNode& box, const zrDestroyAIDriver& node) {
    Line(box, 0, FormatString("Keep Car : %s", BoolText(node.keepCar)));
}

bool zrEditDestroyAIDriverTraits::Page(TriggerEditorNode& box, zrDestroyAIDriver& node, QWidget* parent) {
    return RunNodePage(box, parent, u"Dialog", {{1033, "Keep Car", kCheck, FieldOf(node.keepCar)}});
}

// ---- actions and events --------------------------------------------------------------------------

void zrEditHurtEntityTraits::Lines(TriggerEditorNode& box, const zrHurtEntity& node) {
    Line(box, 0, FormatString("Damage = %.2f", node.damage));
}

// The damage type is chosen by name from DamageTypeNames and is visible only on this page; the box
// shows the amount alone.
bool zrEditHurtEntityTraits::Page(TriggerEditorNode& box, zrHurtEntity& node, QWidget* parent) {
    return RunNodePage(box, parent, u"Hurt Entity",
                       {
                           {1100, "Damage", kFloat, FieldOf(node.damage)},
                           {1033, "Type", kCombo, FieldOf(node.damageType), Names(DamageTypeNames())},
                       });
}

void zrEditEndGameTraits::Lines(TriggerEditorNode& box, const zrEndGame& node) {
    Line(box, 0, FormatString("Silent : %s", BoolText(node.silent)));
    Line(box, 1, FormatString("Success : %s", BoolText(node.success)));
}

// Only the menu page carries a path test; the two flags need no options. The menu page is also the
// one setting that Lines leaves out.
bool zrEditEndGameTraits::Page(TriggerEditorNode& box, zrEndGame& node, QWidget* parent) {
    return RunNodePage(box, parent, u"Dialog",
                       {
                           {1033, "Silent", kCheck, FieldOf(node.silent)},
                           {1034, "Succes", kCheck, FieldOf(node.success)},
                           {1100, "Menu page", kText, FieldOf(node.menuFile), GameFile()},
                       });
}

// The row labelled "Speed" edits minSpeed.
bool zrEditPlayerCarTriggerTraits::Page(TriggerEditorNode& box, zrPlayerCarTrigger& node, QWidget* parent) {
    return RunNodePage(box, parent, u"Player-Car Trigger", {{1152, "Speed", kFloat, FieldOf(node.minSpeed)}});
}

// ---- spawners ------------------------------------------------------------------------------------

void zrEditSpawnTrafficTraits::Lines(TriggerEditorNode& box, const zrSpawnTraffic& node) {
    Line(box, 0, FormatString("Count = %d", node.carCount));
}

// The node's own field names differ from the labels they get: outerRadius is shown as "Spawn In",
// innerRadius as "Spawn Out" and thirdDistance as "Remove". They are matched only by their place
// in the list below.
bool zrEditSpawnTrafficTraits::Page(TriggerEditorNode& box, zrSpawnTraffic& node, QWidget* parent) {
    // The three distances are shown as the node keeps them; its file always holds the defaults
    // and the game reads none of them, so a value typed there would be lost.
    PageOptions fixed;
    fixed.readOnly = true;
    // The spawner takes at most 1024 cars (a larger count is cut when it loads).
    return RunSpawnPage(box, parent,
                        {node.outerRadius, node.innerRadius, node.thirdDistance, node.carCount, node.unusedInt,
                         node.unusedFlags[0], node.unusedFlags[1]},
                        fixed, 1024);
}

// ---- music, model, HUD and note ------------------------------------------------------------------

void zrEditPlayMusicTraits::Lines(TriggerEditorNode& box, const zrPlayMusic& node) {
    Line(box, 0, node.musicFile);
}

// The row is called "Music folder" and edits musicFile, the same text that the box shows as its
// only line. The volume uses a track bar instead of a typed number.
bool zrEditPlayMusicTraits::Page(TriggerEditorNode& box, zrPlayMusic& node, QWidget* parent) {
    return RunNodePage(box, parent, u"Play Music",
                       {
                           {1097, "Music folder", kText, FieldOf(node.musicFile), GameFile()},
                           {1113, "Volume", PageControl::kTrackBar, FieldOf(node.volume)},
                       });
}

void zrEditShowModelTraits::Lines(TriggerEditorNode& box, const zrShowModel& node) {
    Line(box, 0, node.modelFile);
    Line(box, 1, FormatString("Collision = %s", BoolText(node.collision)));
}

// The model file must pass the relative path test; the collision flag is independent of it.
bool zrEditShowModelTraits::Page(TriggerEditorNode& box, zrShowModel& node, QWidget* parent) {
    return RunNodePage(box, parent, u"Show Model",
                       {
                           {1100, "Model file", kText, FieldOf(node.modelFile), GameFile()},
                           {1033, "Collision", kCheck, FieldOf(node.collision)},
                       });
}

void zrEditHUDLinkTraits::Lines(TriggerEditorNode& box, const zrHUDLink& node) {
    Line(box, 0, node.imageName);
    Line(box, 1, OptionName(HudKindNames(), node.hudKind));
    Line(box, 2, OptionName(CounterModeNames(), node.counterMode));
}

bool zrEditHUDLinkTraits::Page(TriggerEditorNode& box, zrHUDLink& node, QWidget* parent) {
    // Kind and counter mode are numbers that the combo boxes show by name, from the same two lists
    // that Lines uses.
    std::vector<PageRow> kinds = {
        {1033, "Kind", kCombo, FieldOf(node.hudKind), Names(HudKindNames())},
        {1101, "Counter", kCombo, FieldOf(node.counterMode), Names(CounterModeNames())},
    };
    std::vector<PageRow> image = {{1111, "Image", kText, FieldOf(node.imageName), GameFile()}};
    // The order is kind and counter, the colour rows 1103 to 1106, then the image. Of the numbers
    // below the colours only 1102 is still free between the counter and the red row.
    return RunNodePage(box, parent, u"HUD Link",
                       Join(Join(std::move(kinds), ColourRows(node.colour, 1103)), std::move(image)));
}

void zrEditTextNoteTraits::Lines(TriggerEditorNode& box, const zrTextNote& node) {
    Line(box, 0, node.text);
}

bool zrEditTextNoteTraits::Page(TriggerEditorNode& box, zrTextNote& node, QWidget* parent) {
    return RunNodePage(box, parent, u"Text note:",
                       {{1000, "Change the text of this note:", PageControl::kMultiLine, FieldOf(node.text)}});
}

// ---- Rush mode -----------------------------------------------------------------------------------

bool zrEditRushCreatePlayerTraits::Page(TriggerEditorNode& box, zrRushCreatePlayer& node, QWidget* parent) {
    // The "AI Name" row edits an integer, unlike the "Name" row above it, which edits text.
    return RunNodePage(box, parent, u"Create Rush Player",
                       {
                           {1097, "Name", kText, FieldOf(node.name)},
                           {1033, "Allow AI", kCheck, FieldOf(node.allowAi)},
                           {1034, "Allow Carselect", kCheck, FieldOf(node.allowCarSelect)},
                           {1098, "AI Name", kInt, FieldOf(node.aiName)},
                       });
}

// The first three rows edit single integers, while earnCars and loseCars are each bound as a whole
// list to one control.
bool zrEditRushEndGameTraits::Page(TriggerEditorNode& box, zrRushEndGame& node, QWidget* parent) {
    return RunNodePage(box, parent, u"Rush end game",
                       {
                           {1100, "Respect", kInt, FieldOf(node.respect)},
                           {1101, "Money", kInt, FieldOf(node.money)},
                           {1102, "Contacts", kInt, FieldOf(node.contacts)},
                           {1121, "Earn car", PageControl::kTextList, FieldOf(node.earnCars)},
                           {1122, "Lose car", PageControl::kTextList, FieldOf(node.loseCars)},
                       });
}

// ---- pedestrians, spawners, boss, script parameter and multiplayer ----------------------------------

void zrEditCreatePedTraits::Place(zrCreatePed& node, const TriggerPlacement& placement) {
    // The position is taken over unchanged, but the rotation gets an extra half turn; 3.14159274
    // is pi as a float. With an unrotated placement the axis (0, 0, 1) ends up at (0, 0, -1) and
    // the vertical axis stays put. Quaternion products depend on their order: for a placement
    // turned only about the vertical axis the order makes no difference, but for a tilted one
    // swapping the factors would give another pose.
    node.position = placement.position;
    // Half a turn about the vertical axis, before the placed rotation.
    node.rotation = Quaternion::FromAxisAngle(Vector3(0.0f, 1.0f, 0.0f), 3.14159274f) * placement.rotation;
}

// The type line shows the name as stored, even when no pedestrian type matches it; the preview is
// then simply not drawn.
void zrEditCreatePedTraits::Lines(TriggerEditorNode& box, const zrCreatePed& node) {
    Line(box, 0, FormatString("Type: %s", node.typeName));
    Line(box, 1, FormatString("Mode: %s", OptionName(PedestrianModeNames(), node.mode)));
}

// The type row is a kNameCombo bound to the name's text, whereas the mode row is a kCombo bound to
// a number. That is why a type missing from the list can still be kept.
bool zrEditCreatePedTraits::Page(TriggerEditorNode& box, zrCreatePed& node, QWidget* parent) {
    // The types found when the editor started; any other name is stored as typed (the game takes
    // the first type that starts with it).
    PageOptions types = Names(EditorPedestrianNames());
    // The animation is a file of the type's own folder, as the node checks it.
    PageOptions animation;
    // This replaces the path test of GameFile: the text here has to be a file name, not a relative
    // path. The refusal text set with it tells the author which folder is meant.
    animation.accepts = &IsSafeFileName;
    animation.refusal = "must name a file in the pedestrian type's folder";
    return RunNodePage(box, parent, u"Create Pedestrian",
                       {
                           {1033, "Type", PageControl::kNameCombo, FieldOf(node.typeName), types},
                           {1101, "Mode", kCombo, FieldOf(node.mode), Names(PedestrianModeNames())},
                           {1100, "HP", kFloat, FieldOf(node.health)},
                           {1102, "Max HP", kFloat, FieldOf(node.maxHealth)},
                           {1104, "Animation", kText, FieldOf(node.animationName), animation},
                           {1105, "Priority", kFloat, FieldOf(node.priority)},
                       });
}

// Defined here, where MeshInstance and Skeleton are complete types. The previews own both through
// unique_ptr, and code that may destroy them needs the full types; a constructor counts too, since
// it destroys the members already built if a later step throws.
zrEditCreatePed::zrEditCreatePed() = default;

// Only the base is copied. The preview members are not named, so they start from their defaults:
// the unique_ptrs in them cannot be copied, and the new box loads its own previews when it is
// first drawn.
zrEditCreatePed::zrEditCreatePed(const zrEditCreatePed& other) : EditNode(other) {}

zrEditCreatePed::~zrEditCreatePed() = default;

// Finds the pedestrian type for the current name, takes or builds its model, and draws it at the
// node's place. previews_ holds one entry for each type drawn so far and this function removes
// none: going from one type to a second and back builds two entries, and the return to the first
// reuses its loaded model.
void zrEditCreatePed::RenderPreview(const TriggerRender& render) {
    // Leaving before the lookup means that a call without a drawing target loads no files and
    // leaves the cache untouched.
    if (!render.drawing) return;
    // The type is looked up again only when the name changes (an unknown name is logged once).
    if (!resolvedOnce_ || resolvedName_ != typeName) {
        // The flag marks that a lookup was made at all. Without it, a first name equal to the
        // starting value of resolvedName_ would pass as already looked up. It is set even when
        // nothing is found, so an unknown name is not searched for again on every draw.
        resolvedOnce_ = true;
        resolvedName_ = typeName;
        resolved_ = PedestrianTypeList::Find(typeName);
    }
    // A null result is remembered like any other: nothing is drawn until the name changes.
    const PedestrianType* type = resolved_;
    if (!type) return;
    // Entries are matched by the address of the type, not by the typed name, so two names that
    // lead to the same type share one model.
    auto it = std::find_if(previews_.begin(), previews_.end(), [&](const Preview& p) { return p.type == type; });
    if (it == previews_.end()) {
        Preview p;
        p.type = type;
        // The body must exist before the skeleton, which is given a plain pointer to it. Moving
        // the entry into previews_ afterwards moves only the unique_ptr; the mesh stays at its
        // address, so that pointer remains good.
        p.body = std::make_unique<MeshInstance>(type->meshFile);
        p.skeleton = std::make_unique<Skeleton>(type->skeletonFile, p.body.get());
        previews_.push_back(std::move(p));
        // push_back may move the storage and would leave the old iterator invalid, so it is set
        // again to the entry just added, the last one.
        it = previews_.end() - 1;
    }
    // The matrix is made anew at each draw from the node's current position and rotation, so a
    // moved or turned node needs no new model.
    const Matrix4 world = PedestrianBodyMatrix(position, rotation);
    Skeleton* skeleton = it->skeleton.get();
    // The lambda draws the skeleton for the pass it is given. It captures world and skeleton by
    // reference, so it may be called only while this function is running and must not be stored.
    render.drawing->DrawInstance(*it->body, render.layerBit,
                                 [&](int32_t pass) { skeleton->Render(world, pass, 0); });
}

void zrEditSpawnPedestriansTraits::Lines(TriggerEditorNode& box, const zrSpawnPedestrians& node) {
    Line(box, 0, FormatString("Count = %d", node.count));
}

// Unlike for traffic, the distances get default options, so they are not made read-only. The Count
// row runs from 0 to kMaxPooledPedestrians, and the seven fields have the same names and order as
// SpawnSettings.
bool zrEditSpawnPedestriansTraits::Page(TriggerEditorNode& box, zrSpawnPedestrians& node, QWidget* parent) {
    // A pool holds at most kMaxPooledPedestrians walkers (the game makes no more).
    return RunSpawnPage(box, parent,
                        {node.spawnIn, node.spawnOut, node.remove, node.count, node.type, node.fullStart,
                         node.instantEmpty},
                        PageOptions{}, kMaxPooledPedestrians);
}

void zrEditSpawnBossTraits::Lines(TriggerEditorNode& box, const zrSpawnBoss& node) {
    Line(box, 0, node.kind);
}

// The boss is typed as free text, with no list and no test set on the row; the box shows the same
// text.
bool zrEditSpawnBossTraits::Page(TriggerEditorNode& box, zrSpawnBoss& node, QWidget* parent) {
    return RunNodePage(box, parent, u"Dialog", {{1097, "Boss", kText, FieldOf(node.kind)}});
}

void zrEditScriptParameterTraits::Lines(TriggerEditorNode& box, const zrScriptParameter& node) {
    Line(box, 0, node.text);
}

// The parameter is edited as plain text without a test, so this page puts no rule of its own on
// what it may contain.
bool zrEditScriptParameterTraits::Page(TriggerEditorNode& box, zrScriptParameter& node, QWidget* parent) {
    return RunNodePage(box, parent, u"Script Parameter", {{1097, "Parameter", kText, FieldOf(node.text)}});
}

void zrEditMPCreateCarTraits::Lines(TriggerEditorNode& box, const zrMPCreateCar& node) {
    Line(box, 0, FormatString("RandomLocations = %s", BoolText(node.randomLocations)));
}

// The start velocity is bound as a whole to one kVelocity control, not to a row for each part. Of
// all these settings only randomLocations also appears on the box, which has a single line.
bool zrEditMPCreateCarTraits::Page(TriggerEditorNode& box, zrMPCreateCar& node, QWidget* parent) {
    return RunNodePage(box, parent, u"MP Create Car",
                       {
                           {1097, "Velocity", PageControl::kVelocity, FieldOf(node.startVelocity)},
                           {1100, "HP", kFloat, FieldOf(node.carHp)},
                           {1102, "Max HP", kFloat, FieldOf(node.carMaxHp)},
                           {1036, "Turn on horn", kCheck, FieldOf(node.hornOn)},
                           {1038, "Turn on lights", kCheck, FieldOf(node.lightsOn)},
                           {1103, "Driver", kText, FieldOf(node.driverModel)},
                           {1104, "Priority", kFloat, FieldOf(node.priority)},
                           {1039, "Random Locations", kCheck, FieldOf(node.randomLocations)},
                       });
}

// The box has one line and gives it to the operation; the amount can be seen only on the page.
void zrEditMPActionTraits::Lines(TriggerEditorNode& box, const zrMPAction& node) {
    Line(box, 0, OptionName(ScoreOperationNames(), node.action));
}

bool zrEditMPActionTraits::Page(TriggerEditorNode& box, zrMPAction& node, QWidget* parent) {
    return RunNodePage(box, parent, u"MP Action",
                       {
                           {1033, "Action", kCombo, FieldOf(node.action), Names(ScoreOperationNames())},
                           {1101, "Amount", kInt, FieldOf(node.amount)},
                       });
}

}  // namespace zr
