// The character settings window over the demo fighter and two small descriptions of the test's own
// (two joints; none): the joint list by depth, which values it writes when the joint or character is
// switched, saved or the window closed, what it refuses, a character without joints and none at all,
// two windows over the same descriptions, failed saves, and the Misc menu that opens it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QComboBox>
#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <filesystem>
#include <memory>

#include "actors/characters/character_data.h"
#include "core/window/qt/qt_application.h"
#include "editor/app/character_settings_dialog.h"
#include "tests/editor/editor_fixtures.h"

namespace zr::test {
namespace {

// The bytes of a description file holding these joints and actions.
std::vector<uint8_t> FileBytes(const std::vector<JointDesc>& joints, const std::vector<WString>& actions) {
    std::vector<uint8_t> bytes;
    WString reason;
    EXPECT_TRUE(EncodeCharacterFile(joints, actions, kCharacterFileVersion, &bytes, &reason)) << ToUtf8(reason);
    return bytes;
}

JointDesc Joint(const char16_t* parent, const char16_t* child, float mass) {
    JointDesc j;
    j.parent = parent;
    j.child = child;
    j.mass = mass;
    j.limit1 = 1;
    j.minAngle1 = -15.0f;
    j.maxAngle1 = 25.0f;
    j.stopErp1 = 0.75f;
    return j;
}

class CharacterSettingsTest : public ::testing::Test {
protected:
    CharacterSettingsTest() {
        EnsureOffscreenQt();
        // Beside the fighter (14 joints, from its skeleton): a scout of two joints and a jointless
        // dummy, neither with a skeleton.
        Put("Scout", FileBytes({Joint(u"Hips", u"Spine", 7.0f), Joint(u"Spine", u"Head", 2.5f)}, {u"Scout\\Wave.xml"}));
        Put("Dummy", FileBytes({}, {u"Dummy\\Stand.xml"}));
        for (const char* name : {"Fighter", "Scout", "Dummy"}) {
            auto c = std::make_unique<CharacterData>();
            c->Load(FromUtf8(name) + u".ZRC");
            characters.push_back(std::move(c));
        }
    }
    ~CharacterSettingsTest() override {
        for (QPointer<CharacterSettingsDialog>& d : dialogs)
            delete d.data();
    }

    void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        data.Dir().Write("Characters/" + name + ".ZRC", std::string(bytes.begin(), bytes.end()));
    }
    CharacterSettingsDialog* Open() {
        std::vector<CharacterData*> list;
        for (auto& c : characters)
            list.push_back(c.get());
        auto* d = new CharacterSettingsDialog(list);
        dialogs.emplace_back(d);
        return d;
    }
    CharacterData& Fighter() { return *characters[0]; }
    CharacterData& Scout() { return *characters[1]; }
    CharacterData& Dummy() { return *characters[2]; }
    // What the character's file would hold.
    static std::vector<uint8_t> Figures(const CharacterData& c) { return FileBytes(c.joints, c.comboNames); }

    DemoDataFolder data;
    ScriptedEditorUi ui;
    std::vector<std::unique_ptr<CharacterData>> characters;
    std::vector<QPointer<CharacterSettingsDialog>> dialogs;
};

TEST_F(CharacterSettingsTest, ItListsTheJointsByDepthAndAnUntouchedCloseChangesNothing) {
    ASSERT_EQ(Fighter().joints.size(), 14u);
    ASSERT_EQ(Fighter().comboNames.size(), 2u);
    const std::vector<uint8_t> fighter = Figures(Fighter()), scout = Figures(Scout());
    CharacterSettingsDialog* d = Open();
    ASSERT_EQ(d->CharacterChoice()->count(), 3);
    EXPECT_EQ(d->CharacterChoice()->itemText(0), QStringLiteral("Fighter"));
    EXPECT_EQ(d->CharacterChoice()->itemText(2), QStringLiteral("Dummy"));
    EXPECT_EQ(d->CurrentIndex(), 0);
    EXPECT_EQ(d->CurrentJointIndex(), 0);

    QComboBox* joints = d->JointChoice();
    ASSERT_EQ(joints->count(), 14);
    EXPECT_EQ(joints->currentIndex(), 0);
    // One "+ " for each level below the ragdoll's first bone.
    EXPECT_EQ(joints->itemText(0), QStringLiteral("Hips - Spine"));
    EXPECT_EQ(joints->itemText(1), QStringLiteral("+ Spine - Head"));
    EXPECT_EQ(joints->itemText(3), QStringLiteral("+ + LeftUpperArm - LeftForearm"));
    EXPECT_EQ(joints->itemText(4), QStringLiteral("+ + + LeftForearm - LeftHand"));
    EXPECT_EQ(joints->itemText(8), QStringLiteral("Hips - LeftThigh"));

    // The first joint's values and the actions, one a line.
    const JointDesc& hips = Fighter().joints[0];
    EXPECT_EQ(TextOf(*d, 1126), QString::asprintf("%.6g", hips.mass));
    EXPECT_EQ(TextOf(*d, 1139), QStringLiteral("-20"));
    EXPECT_EQ(TextOf(*d, 1144), QStringLiteral("0.8"));
    EXPECT_TRUE(PageControl<QCheckBox>(*d, 1146)->isChecked());
    EXPECT_FALSE(PageControl<QCheckBox>(*d, 1149)->isChecked());
    EXPECT_EQ(TextOf(*d, 1150), QStringLiteral("Characters\\Fighter\\Punch1.xml\nCharacters\\Fighter\\Kick.xml"));

    ASSERT_TRUE(d->SelectJoint(4));
    EXPECT_EQ(TextOf(*d, 1126), QStringLiteral("3"));
    ASSERT_TRUE(d->SelectCharacter(1));
    ASSERT_TRUE(d->SelectCharacter(0));
    EXPECT_TRUE(d->CloseWindow());
    EXPECT_EQ(Figures(Fighter()), fighter);
    EXPECT_EQ(Figures(Scout()), scout);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(CharacterSettingsTest, AnotherCharacterWithFewerJointsShowsItsFirst) {
    CharacterSettingsDialog* d = Open();
    ASSERT_TRUE(d->SelectJoint(9));
    TypeInto(*d, 1126, QStringLiteral("11.5"));
    // Through the combo, as the designer switches.
    d->CharacterChoice()->setCurrentIndex(1);
    EXPECT_EQ(d->CurrentIndex(), 1);
    EXPECT_EQ(d->CurrentJointIndex(), 0);
    ASSERT_EQ(d->JointChoice()->count(), 2);
    EXPECT_EQ(d->JointChoice()->currentIndex(), 0);
    // Read from its file alone: no skeleton gives depths.
    EXPECT_EQ(d->JointChoice()->itemText(1), QStringLiteral("Spine - Head"));
    EXPECT_EQ(TextOf(*d, 1126), QStringLiteral("7"));
    EXPECT_EQ(TextOf(*d, 1150), QStringLiteral("Scout\\Wave.xml"));
    // The fighter's joint took the edit on the switch.
    EXPECT_EQ(Fighter().joints[9].mass, 11.5f);

    d->JointChoice()->setCurrentIndex(1);
    EXPECT_EQ(d->CurrentJointIndex(), 1);
    EXPECT_EQ(TextOf(*d, 1126), QStringLiteral("2.5"));
    EXPECT_FALSE(d->SelectJoint(2));
    EXPECT_FALSE(d->SelectJoint(-1));
    EXPECT_EQ(d->CurrentJointIndex(), 1);
    EXPECT_FALSE(d->SelectCharacter(3));
}

TEST_F(CharacterSettingsTest, JointValuesAndActionsRoundTripAndSaveReadsBack) {
    const std::string scoutFile = data.Read("Characters/Scout.ZRC");
    const std::string fighterFile = data.Read("Characters/Fighter.ZRC");
    CharacterSettingsDialog* d = Open();
    ASSERT_TRUE(d->SelectCharacter(1));
    ASSERT_TRUE(d->SelectJoint(1));
    TypeInto(*d, 1126, QStringLiteral("3.25"));
    Tick(*d, 1149, true);
    TypeInto(*d, 1141, QStringLiteral("-45"));
    TypeInto(*d, 1142, QStringLiteral("45.5"));
    TypeInto(*d, 1147, QStringLiteral("1e-05"));
    TypeInto(*d, 1148, QStringLiteral("0.2"));
    Tick(*d, 1146, false);
    // Empty lines are no actions; a trailing line break adds none.
    TypeInto(*d, 1150, QStringLiteral("Scout\\Wave.xml\n\nScout\\Salute.xml\r\n"));
    ASSERT_TRUE(d->SelectJoint(0));
    const JointDesc& head = Scout().joints[1];
    EXPECT_EQ(head.mass, 3.25f);
    EXPECT_EQ(head.limit1, 0);
    EXPECT_EQ(head.limit2, 1);
    EXPECT_EQ(head.minAngle2, -45.0f);
    EXPECT_EQ(head.maxAngle2, 45.5f);
    EXPECT_EQ(head.stopCfm2, 1e-05f);
    EXPECT_EQ(head.stopErp2, 0.2f);
    // Untouched: kept bit for bit.
    EXPECT_EQ(head.minAngle1, -15.0f);
    EXPECT_EQ(head.stopErp1, 0.75f);
    EXPECT_EQ(Scout().comboNames, (std::vector<WString>{u"Scout\\Wave.xml", u"Scout\\Salute.xml"}));
    EXPECT_EQ(TextOf(*d, 1150), QStringLiteral("Scout\\Wave.xml\nScout\\Salute.xml"));

    // Save writes the shown character only, edits typed since included.
    TypeInto(*d, 1143, QStringLiteral("0.125"));
    ASSERT_TRUE(d->SaveCharacter());
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_NE(data.Read("Characters/Scout.ZRC"), scoutFile);
    EXPECT_EQ(data.Read("Characters/Fighter.ZRC"), fighterFile);
    CharacterData reread;
    reread.Load(u"Scout.ZRC");
    ASSERT_TRUE(reread.fileRead);
    EXPECT_EQ(Scout().joints[0].stopCfm1, 0.125f);
    EXPECT_EQ(Figures(reread), Figures(Scout()));
    EXPECT_EQ(reread.comboNames, Scout().comboNames);
}

TEST_F(CharacterSettingsTest, ARefusedValueKeepsTheJointAndTheCharacter) {
    CharacterSettingsDialog* d = Open();
    ASSERT_TRUE(d->SelectJoint(2));
    const std::vector<uint8_t> before = Figures(Fighter());
    const std::string file = data.Read("Characters/Fighter.ZRC");
    TypeInto(*d, 1150, QStringLiteral("Characters\\Fighter\\Kick.xml"));
    TypeInto(*d, 1140, QStringLiteral("wide"));
    d->JointChoice()->setCurrentIndex(3);
    EXPECT_EQ(d->CurrentJointIndex(), 2);
    EXPECT_EQ(d->JointChoice()->currentIndex(), 2);
    d->CharacterChoice()->setCurrentIndex(1);
    EXPECT_EQ(d->CurrentIndex(), 0);
    EXPECT_EQ(d->CharacterChoice()->currentIndex(), 0);
    EXPECT_FALSE(d->SaveCharacter());
    EXPECT_FALSE(d->CloseWindow());
    ASSERT_EQ(ui.messages.size(), 4u);
    for (const ScriptedEditorUi::Message& m : ui.messages) {
        EXPECT_EQ(ToUtf8(m.text), "\"Max angle 1\" needs a number.");
        EXPECT_EQ(m.caption, u"Character Settings");
    }
    // Nothing was written, the actions neither.
    EXPECT_EQ(Figures(Fighter()), before);
    EXPECT_EQ(data.Read("Characters/Fighter.ZRC"), file);
    TypeInto(*d, 1140, QStringLiteral("50"));
    EXPECT_TRUE(d->SelectJoint(3));
    EXPECT_EQ(Fighter().joints[2].maxAngle1, 50.0f);
    EXPECT_EQ(Fighter().comboNames, (std::vector<WString>{u"Characters\\Fighter\\Kick.xml"}));
}

TEST_F(CharacterSettingsTest, ACharacterWithoutJointsShowsItsActionsOnly) {
    CharacterSettingsDialog* d = Open();
    ASSERT_TRUE(d->SelectCharacter(2));
    EXPECT_EQ(d->CurrentJoint(), nullptr);
    EXPECT_EQ(d->JointChoice()->count(), 0);
    EXPECT_FALSE(d->JointChoice()->isEnabled());
    EXPECT_FALSE(d->JointFields().isEnabled());
    EXPECT_EQ(TextOf(*d, 1126), QString());
    EXPECT_FALSE(PageControl<QCheckBox>(*d, 1146)->isChecked());
    EXPECT_FALSE(d->SelectJoint(0));
    EXPECT_TRUE(d->CharacterFields().isEnabled());
    TypeInto(*d, 1150, QStringLiteral("Dummy\\Sit.xml"));
    ASSERT_TRUE(d->SaveCharacter());
    CharacterData reread;
    reread.Load(u"Dummy.ZRC");
    EXPECT_TRUE(reread.fileRead);
    EXPECT_TRUE(reread.joints.empty());
    EXPECT_EQ(reread.comboNames, (std::vector<WString>{u"Dummy\\Sit.xml"}));
    // Back to one with joints: they are shown and enabled again.
    ASSERT_TRUE(d->SelectCharacter(1));
    EXPECT_TRUE(d->JointFields().isEnabled());
    EXPECT_EQ(TextOf(*d, 1126), QStringLiteral("7"));
    EXPECT_TRUE(d->CloseWindow());
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(CharacterSettingsTest, WithoutCharactersEveryFieldIsDisabledAndNothingIsRead) {
    auto* d = new CharacterSettingsDialog(std::vector<CharacterData*>());
    dialogs.emplace_back(d);
    EXPECT_EQ(d->Current(), nullptr);
    EXPECT_EQ(d->CurrentJoint(), nullptr);
    EXPECT_EQ(d->CharacterChoice()->count(), 0);
    EXPECT_FALSE(d->CharacterChoice()->isEnabled());
    EXPECT_FALSE(d->JointChoice()->isEnabled());
    EXPECT_FALSE(d->JointFields().isEnabled());
    EXPECT_FALSE(d->CharacterFields().isEnabled());
    EXPECT_FALSE(PageControl<QPushButton>(*d, 1080)->isEnabled());
    EXPECT_FALSE(d->SelectCharacter(0));
    EXPECT_FALSE(d->SelectJoint(0));
    EXPECT_FALSE(d->SaveCharacter());
    EXPECT_TRUE(d->CloseWindow());
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(CharacterSettingsTest, TwoWindowsShareTheDescriptions) {
    CharacterSettingsDialog* a = Open();
    CharacterSettingsDialog* b = Open();
    ASSERT_TRUE(b->SelectCharacter(1));
    TypeInto(*a, 1143, QStringLiteral("0.01"));
    TypeInto(*a, 1150, QStringLiteral("Characters\\Fighter\\Punch2.xml"));
    ASSERT_TRUE(a->SelectCharacter(1));
    ASSERT_TRUE(b->SelectCharacter(0));
    EXPECT_EQ(TextOf(*b, 1143), QStringLiteral("0.01"));
    EXPECT_EQ(TextOf(*b, 1150), QStringLiteral("Characters\\Fighter\\Punch2.xml"));
}

TEST_F(CharacterSettingsTest, AFailedSaveSaysWhyAndKeepsTheOldFile) {
    const std::string before = data.Read("Characters/Scout.ZRC");
    // For a user the modes do not stop, the temporary file's name is taken by a folder.
    std::filesystem::create_directory(data.Dir().File("Characters/Scout.ZRC.tmp"));
    CharacterSettingsDialog* d = Open();
    ASSERT_TRUE(d->SelectCharacter(1));
    // A folder that takes no file: the edits stay in the loaded character, the file as it was.
    TypeInto(*d, 1150, QStringLiteral("Scout\\Wave.xml"));
    TypeInto(*d, 1126, QStringLiteral("9"));
    ASSERT_EQ(chmod(data.Dir().File("Characters").c_str(), 0555), 0);
    EXPECT_FALSE(d->SaveCharacter());
    chmod(data.Dir().File("Characters").c_str(), 0755);
    ASSERT_EQ(ui.messages.size(), 1u);
    std::string text = ToUtf8(ui.messages[0].text);
    EXPECT_NE(text.find("Characters\\Scout.ZRC could not be saved"), std::string::npos) << text;
    EXPECT_NE(text.find("cannot create"), std::string::npos) << text;
    EXPECT_EQ(ui.messages[0].icon, EditorUi::Icon::kError);
    EXPECT_EQ(data.Read("Characters/Scout.ZRC"), before);
    EXPECT_EQ(Scout().joints[0].mass, 9.0f);
    EXPECT_EQ(Scout().comboNames, std::vector<WString>{u"Scout\\Wave.xml"});

    // An action the file cannot carry is refused on the page, naming the field; neither the joint's
    // value typed with it nor the action reaches the character, and nothing is written.
    ui.messages.clear();
    TypeInto(*d, 1150, QString::fromUtf8("Scout\\Wave\xE2\x80\x94Left.xml"));
    TypeInto(*d, 1126, QStringLiteral("7"));
    EXPECT_FALSE(d->SaveCharacter());
    ASSERT_EQ(ui.messages.size(), 1u);
    text = ToUtf8(ui.messages[0].text);
    EXPECT_NE(text.find("\"Actions\""), std::string::npos) << text;
    EXPECT_NE(text.find("cannot store"), std::string::npos) << text;
    EXPECT_EQ(ui.messages[0].icon, EditorUi::Icon::kWarning);
    EXPECT_EQ(data.Read("Characters/Scout.ZRC"), before);
    EXPECT_EQ(Scout().joints[0].mass, 9.0f);
    EXPECT_EQ(Scout().comboNames, std::vector<WString>{u"Scout\\Wave.xml"});
}

TEST_F(CharacterSettingsTest, TheMiscMenuOpensCharacterSettingsOverTheGamesDescriptions) {
    CheckMiscWindows<CharacterSettingsDialog>(
        MissionEditor::kCharacterSettings, "Character Settings", [](const QList<CharacterSettingsDialog*>& open) {
            ASSERT_GE(CharacterDataList::Count(), 3);
            // The program's list, in its order, and its descriptions themselves.
            EXPECT_EQ(open[0]->CharacterChoice()->count(), CharacterDataList::Count());
            EXPECT_EQ(open[0]->Current(), CharacterDataList::Get(0));
            EXPECT_EQ(open[1]->Current(), CharacterDataList::Get(0));
        });
}

}  // namespace
}  // namespace zr::test
