/*
 * Runs a modal page for a mission's start settings and writes the answers back into its start
 * trigger. Most rows are bound straight to the trigger's own fields, but its team list can have
 * any length and order, so it is first flattened into four fixed slots, one per team colour. The
 * page edits those slots, and after it is accepted they are compared with a copy taken beforehand;
 * only a difference turns them back into a list. The box's description is refreshed last, once the
 * team list is final.
 */
#include "editor/nodes/mission_root_editor.h"

#include <array>

#include "core/base/file_system.h"
#include "editor/nodes/property_page.h"

namespace zr {

namespace {

constexpr int32_t kTeamCount = 4;

// The four team blocks of the page: check box, name number, car list.
struct TeamBlock {
    const char* title;
    int32_t check;
    int32_t name;
    int32_t cars;
};
// The row index is the team number: row 2 is the block for records whose team is 2. Reordering the
// rows would attach the titles and controls to other teams.
constexpr TeamBlock kTeamBlocks[kTeamCount] = {
    {"Red Team", 1033, 1100, 1118},
    {"Blue Team", 1034, 1101, 1090},
    {"Green Team", 1035, 1102, 1089},
    {"Gold Team", 1036, 1104, 1091},
};

// The controls of the four forced cars: name and colour.
constexpr int32_t kForcedCarControls[4][2] = {{1108, 1109}, {1110, 1112}, {1121, 1122}, {1123, 1124}};
const char* const kForcedCarLabels[4][2] = {{"Forced car 1:", "Forced color 1:"},
                                            {"Forced car 2:", "Forced color 2:"},
                                            {"Forced car 3:", "Forced color 3:"},
                                            {"Forced car 4:", "Forced color 4:"}};

// What the team blocks show: one entry per team colour.
struct TeamsShown {
    // The three arrays share the team number as index. Name and cars count only where ticked is
    // set; TeamsOf ignores them for an unticked block.
    std::array<uint8_t, kTeamCount> ticked{};
    std::array<int32_t, kTeamCount> name{};
    std::array<std::vector<WString>, kTeamCount> cars;

    bool operator==(const TeamsShown& o) const { return ticked == o.ticked && name == o.name && cars == o.cars; }
};

// The first record of each team colour.
TeamsShown ShowTeams(const std::vector<zrStartTrigger::Team>& teams) {
    TeamsShown shown;
    for (const zrStartTrigger::Team& t : teams) {
        // With teams 1, 5, 1 the first record fills slot 1, 5 is out of range and the second 1 is
        // passed over because its slot is already ticked.
        if (t.team < 0 || t.team >= kTeamCount || shown.ticked[static_cast<size_t>(t.team)]) continue;
        const size_t i = static_cast<size_t>(t.team);
        shown.ticked[i] = 1;
        shown.name[i] = t.value;
        shown.cars[i] = t.cars;
    }
    return shown;
}

// One record per ticked block, in the order red, blue, green, gold; records of team numbers the
// page cannot show stay after them.
std::vector<zrStartTrigger::Team> TeamsOf(const TeamsShown& shown, const std::vector<zrStartTrigger::Team>& before) {
    // Built as a separate list, since before is still read at the end. A later record of a colour
    // already shown is not carried over.
    std::vector<zrStartTrigger::Team> teams;
    for (int32_t t = 0; t < kTeamCount; ++t) {
        const size_t i = static_cast<size_t>(t);
        if (!shown.ticked[i]) continue;
        zrStartTrigger::Team record;
        record.team = t;
        record.value = shown.name[i];
        record.cars = shown.cars[i];
        teams.push_back(std::move(record));
    }
    for (const zrStartTrigger::Team& t : before)
        if (t.team < 0 || t.team >= kTeamCount) teams.push_back(t);
    return teams;
}

}  // namespace

std::vector<WString> CarFileNames() {
    std::vector<WString> names;
    // Strips the four characters of the extension, so TRUCK.ZRC gives TRUCK; a name with nothing
    // ahead of the extension is left out.
    for (const WString& file : Files().ListFiles(u"Vehicles\\*.ZRC"))
        if (file.size() > 4) names.push_back(file.substr(0, file.size() - 4));
    return names;
}

bool EditMissionSettings(TriggerEditorNode& box, zrStartTrigger& start, QWidget* parent) {
    // Declared ahead of the page, whose rows are bound to these slots, so the slots outlive it.
    TeamsShown teams = ShowTeams(start.teams);
    const TeamsShown before = teams;
    const std::vector<WString> carNames = CarFileNames();

    PropertyPage page(u"Mission", parent);
    PageFields& f = page.Fields();
    f.AddRows({
        {1098, "Map:", PageControl::kText8, FieldOf(start.worldFile)},
        {1099, "Load screen:", PageControl::kText8, FieldOf(start.loadingImage)},
        {1119, "Pause On Start", PageControl::kCheck, FieldOf(start.pauseOnStart)},
        {1115, "Allow Start", PageControl::kCheck, FieldOf(start.allowStart)},
        {1097, "Name", PageControl::kInt, FieldOf(start.nameText)},
        {1103, "Description", PageControl::kInt, FieldOf(start.descriptionText)},
        {1116, "Internal Name", PageControl::kText8, FieldOf(start.internalName)},
        {1111, "Image Name", PageControl::kText8, FieldOf(start.imageName)},
        {1117, "Multiplay", PageControl::kCheck, FieldOf(start.multiplay)},
        {1105, "Respect", PageControl::kInt, FieldOf(start.respect)},
        {1106, "Money", PageControl::kInt, FieldOf(start.money)},
        {1107, "Contacts", PageControl::kInt, FieldOf(start.contacts)},
    });
    PageOptions aiModes;
    aiModes.items = {u"Equal Type", u"Equal Color", u"Equal Class", u"Higher Class", u"Lower Class"};
    f.AddRows({
        {1138, "AI Mode", PageControl::kCombo, FieldOf(start.aiMode), aiModes},
        {1120, "Play once", PageControl::kCheck, FieldOf(start.playOnce)},
    });
    f.AddSection("Forced cars:");
    PageOptions fromOne;
    fromOne.offset = 1;
    // The control and label tables have four rows, so forcedCars must not hold more than four
    // entries.
    for (size_t i = 0; i < start.forcedCars.size(); ++i) {
        zrStartTrigger::ForcedCar& car = start.forcedCars[i];
        f.AddRow({kForcedCarControls[i][0], kForcedCarLabels[i][0], PageControl::kText8, FieldOf(car.car)});
        f.AddRow({kForcedCarControls[i][1], kForcedCarLabels[i][1], PageControl::kInt, FieldOf(car.colour), fromOne});
    }
    PageOptions cars;
    cars.items = carNames;
    cars.missingMark = " (no car file)";
    for (size_t i = 0; i < kTeamCount; ++i) {
        const TeamBlock& block = kTeamBlocks[i];
        f.AddSection(block.title);
        f.AddRows({
            {block.check, block.title, PageControl::kCheck, FieldOf(teams.ticked[i])},
            {block.name, "Name", PageControl::kInt, FieldOf(teams.name[i])},
            {block.cars, "Cars", PageControl::kMultiSelect, FieldOf(teams.cars[i]), cars},
        });
    }

    if (!page.RunModal()) return false;
    // An unchanged page leaves the stored list exactly as it was, including order and repeated
    // colours. Once anything differs, a list of teams 3, 0 comes back as 0, 3.
    if (!(teams == before)) start.teams = TeamsOf(teams, start.teams);
    box.UpdateDescription();
    return true;
}

}  // namespace zr
