// The mission node's page (289 "Mission"): its fields over the start node, the forced colours shown
// from 1, the team blocks with the car files, the AI modes, what is refused, and that an OK with
// nothing typed saves the same bytes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>

#include "editor/graph/mission_document.h"
#include "editor/nodes/editor_palette.h"
#include "editor/nodes/mission_root_editor.h"
#include "tests/editor/editor_fixtures.h"

namespace zr::test {
namespace {

class MissionPageTest : public ::testing::Test {
protected:
    MissionPageTest() {
        EnsureOffscreenQt();
        SetUpEditorNodeClasses();
        EditorPalette::Build();
    }
    zrEditMission& Root(MissionDocument& doc) { return *dynamic_cast<zrEditMission*>(doc.Root()); }
    // The names a team's list shows and which of them are selected.
    static std::vector<std::string> Listed(QWidget& page, int32_t control, bool selectedOnly) {
        std::vector<std::string> names;
        auto* list = PageControl<QListWidget>(page, control);
        if (!list) {
            ADD_FAILURE() << "no list " << control;
            return names;
        }
        for (int i = 0; i < list->count(); ++i)
            if (!selectedOnly || list->item(i)->isSelected()) names.push_back(list->item(i)->text().toStdString());
        return names;
    }
    static void Select(QWidget& page, int32_t control, const QString& name, bool on) {
        auto* list = PageControl<QListWidget>(page, control);
        ASSERT_NE(list, nullptr);
        const QList<QListWidgetItem*> found = list->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        found[0]->setSelected(on);
    }

    DemoDataFolder data;
    ScriptedEditorUi ui;
};

TEST_F(MissionPageTest, ThePageShowsTheStartNodesSettings) {
    MissionDocument doc;
    ASSERT_TRUE(doc.Open(u"Scripts\\DriveDemo.zrScript", nullptr));
    zrEditMission& root = Root(doc);
    root.forcedCars[2] = {u"Hauler", 3};
    root.aiMode = 4;
    ui.onDialog = [&](QDialog& page) {
        EXPECT_EQ(page.windowTitle(), QStringLiteral("Mission"));
        EXPECT_EQ(TextOf(page, 1098), QStringLiteral("Maps\\World.ZRW"));
        EXPECT_EQ(TextOf(page, 1099), QStringLiteral("Menu\\Loading?.ZRT"));
        EXPECT_EQ(TextOf(page, 1116), QStringLiteral("DriveDemo"));
        EXPECT_TRUE(PageControl<QCheckBox>(page, 1120)->isChecked());
        EXPECT_FALSE(PageControl<QCheckBox>(page, 1117)->isChecked());
        // Forced colours show from 1.
        EXPECT_EQ(TextOf(page, 1109), QStringLiteral("1"));
        EXPECT_EQ(TextOf(page, 1121), QStringLiteral("Hauler"));
        EXPECT_EQ(TextOf(page, 1122), QStringLiteral("4"));
        auto* modes = PageControl<QComboBox>(page, 1138);
        EXPECT_EQ(modes->count(), 5);
        EXPECT_EQ(modes->itemText(0), QStringLiteral("Equal Type"));
        EXPECT_EQ(modes->itemText(4), QStringLiteral("Lower Class"));
        EXPECT_EQ(modes->currentIndex(), 4);
        // No team: the four blocks unticked, every list the car files without their extension.
        for (int32_t check : {1033, 1034, 1035, 1036})
            EXPECT_FALSE(PageControl<QCheckBox>(page, check)->isChecked());
        EXPECT_EQ(PageControl<QCheckBox>(page, 1036)->text(), QStringLiteral("Gold Team"));
        for (int32_t list : {1118, 1090, 1089, 1091}) {
            EXPECT_EQ(Listed(page, list, false), (std::vector<std::string>{"Hauler", "Swift"}));
            EXPECT_TRUE(Listed(page, list, true).empty());
        }
        return Press(page, 2);
    };
    EXPECT_FALSE(root.Settings(nullptr));
}

TEST_F(MissionPageTest, ForcedColoursAreShownFromOneAndStoredFromZero) {
    MissionDocument doc;
    doc.NewMission(nullptr);
    zrEditMission& root = Root(doc);
    root.forcedCars[0].colour = 5;
    ui.onDialog = [&](QDialog& page) {
        EXPECT_EQ(TextOf(page, 1109), QStringLiteral("6"));
        TypeInto(page, 1109, QStringLiteral("1"));
        TypeInto(page, 1108, QStringLiteral("Swift"));
        TypeInto(page, 1124, QStringLiteral("2"));
        return Press(page, 1);
    };
    EXPECT_TRUE(root.Settings(nullptr));
    EXPECT_EQ(root.forcedCars[0].colour, 0);
    EXPECT_EQ(root.forcedCars[0].car, u"Swift");
    EXPECT_EQ(root.forcedCars[3].colour, 1);
    EXPECT_EQ(root.forcedCars[1].colour, 0);
}

TEST_F(MissionPageTest, TeamBlocksMakeOneRecordPerTickedTeam) {
    MissionDocument doc;
    doc.NewMission(nullptr);
    zrEditMission& root = Root(doc);
    // A blue team with a car of each spelling and one without a file; a record of a team number the
    // page cannot show.
    root.teams = {{1, 11, {u"swift", u"Gone"}}, {7, 70, {u"Odd"}}};
    ui.onDialog = [&](QDialog& page) {
        EXPECT_TRUE(PageControl<QCheckBox>(page, 1034)->isChecked());
        EXPECT_EQ(TextOf(page, 1101), QStringLiteral("11"));
        EXPECT_EQ(Listed(page, 1090, false), (std::vector<std::string>{"Hauler", "Swift", "Gone (no car file)"}));
        EXPECT_EQ(Listed(page, 1090, true), (std::vector<std::string>{"Swift", "Gone (no car file)"}));
        // Red gets a team without cars; gold one with the Hauler.
        Tick(page, 1033, true);
        TypeInto(page, 1100, QStringLiteral("5"));
        Tick(page, 1036, true);
        Select(page, 1091, QStringLiteral("Hauler"), true);
        return Press(page, 1);
    };
    EXPECT_TRUE(root.Settings(nullptr));
    ASSERT_EQ(root.teams.size(), 4u);
    EXPECT_EQ(root.teams[0].team, 0);
    EXPECT_EQ(root.teams[0].value, 5);
    EXPECT_TRUE(root.teams[0].cars.empty());
    EXPECT_EQ(root.teams[1].team, 1);
    EXPECT_EQ(root.teams[1].value, 11);
    // The car without a file is kept; the stored spelling too.
    EXPECT_EQ(root.teams[1].cars, (std::vector<WString>{u"swift", u"Gone"}));
    EXPECT_EQ(root.teams[2].team, 3);
    EXPECT_EQ(root.teams[2].cars, std::vector<WString>{u"Hauler"});
    EXPECT_EQ(root.teams[3].team, 7);

    // Unticking blue drops its record and its cars.
    ui.onDialog = [&](QDialog& page) {
        Tick(page, 1034, false);
        return Press(page, 1);
    };
    EXPECT_TRUE(root.Settings(nullptr));
    ASSERT_EQ(root.teams.size(), 3u);
    EXPECT_EQ(root.teams[0].team, 0);
    EXPECT_EQ(root.teams[1].team, 3);
    EXPECT_EQ(root.teams[2].team, 7);

    // Unselected, the car without a file leaves the list for good.
    root.teams[1].cars = {u"Hauler", u"Gone"};
    ui.onDialog = [&](QDialog& page) {
        Select(page, 1091, QStringLiteral("Gone (no car file)"), false);
        return Press(page, 1);
    };
    EXPECT_TRUE(root.Settings(nullptr));
    EXPECT_EQ(root.teams[1].cars, std::vector<WString>{u"Hauler"});
    // No cap on the selection.
    root.teams[1].cars.clear();
    for (int i = 0; i < 70; ++i)
        root.teams[1].cars.push_back(u"Car" + FromUtf8(std::to_string(i)));
    ui.onDialog = [&](QDialog& page) {
        Select(page, 1091, QStringLiteral("Swift"), true);
        return Press(page, 1);
    };
    EXPECT_TRUE(root.Settings(nullptr));
    EXPECT_EQ(root.teams[1].cars.size(), 71u);
}

TEST_F(MissionPageTest, NamesThatAnEightBitFileCannotHoldAreRefused) {
    MissionDocument doc;
    doc.NewMission(nullptr);
    zrEditMission& root = Root(doc);
    ui.onDialog = [&](QDialog& page) {
        TypeInto(page, 1098, QString::fromUtf16(u"Maps\\\u0141\u00f3d\u017a.ZRW"));
        EXPECT_EQ(Press(page, 1), QDialog::Rejected);
        EXPECT_TRUE(ui.Told("\"Map\" holds characters that the file cannot store"));
        // Latin-1 is fine.
        TypeInto(page, 1098, QString::fromUtf16(u"Maps\\K\u00f6ln.ZRW"));
        return Press(page, 1);
    };
    EXPECT_TRUE(root.Settings(nullptr));
    EXPECT_EQ(root.worldFile, u"Maps\\K\u00f6ln.ZRW");
}

TEST_F(MissionPageTest, AnOkWithNothingTypedSavesTheSameBytes) {
    for (const char* name : {"DriveDemo", "VolumeDemo", "RaceDemo"}) {
        SCOPED_TRACE(name);
        MissionDocument doc;
        const WString path = u"Scripts\\" + FromUtf8(name) + u".zrScript";
        ASSERT_TRUE(doc.Open(path, nullptr));
        zrEditMission& root = Root(doc);
        // Values the page shows rounded or not at all stay as they are.
        root.aiMode = 11;
        root.teams = {{2, 3, {u"Nowhere", u"SWIFT"}}, {2, 4, {}}};
        WString why;
        ASSERT_TRUE(doc.SaveMission(u"Scripts\\Before.zrScript", &why));
        ui.onDialog = [&](QDialog& page) { return Press(page, 1); };
        EXPECT_TRUE(root.Settings(nullptr));
        ASSERT_TRUE(doc.SaveMission(u"Scripts\\After.zrScript", &why));
        EXPECT_EQ(data.Read("Scripts/After.zrScript"), data.Read("Scripts/Before.zrScript"));
    }
}

}  // namespace
}  // namespace zr::test
