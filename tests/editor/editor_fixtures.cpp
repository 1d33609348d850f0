/*
 * Puts the editor tests in a known state and drives the editor from code: finds palette entries
 * and dialog controls, runs scripted dialogs, mounts a fresh copy of the demo data and checks that
 * missions save back byte for byte. A lookup that fails adds a test failure and still returns a
 * value, so the test goes on. A DemoDataFolder has to exist before a mission is opened by its
 * relative path, because its constructor sets both the working folder and the mounted file system.
 * Its destructor undoes both.
 */
#include "tests/editor/editor_fixtures.h"

#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "core/window/qt/qt_application.h"
#include "editor/graph/mission_document.h"
#include "editor/nodes/editor_palette.h"
#include "editor/nodes/trigger_editor_node.h"
#include "game/game_context.h"
#include "mission/nodes/node_registry.h"
#include "mission/nodes/drivers/driver_nodes.h"
#include "mission/nodes/flow_nodes.h"
#include "mission/nodes/mission_loading.h"
#include "mission/race/race_nodes.h"

namespace zr::test {

// The first match wins. After a failure the result is index 0, the None entry, whose factory is
// null.
int32_t EntryNamed(const char* name) {
    for (int32_t i = 0; i < EditorPalette::kEntryCount; ++i)
        if (EditorPalette::Entry(i).name == MakeWideString(name)) return i;
    ADD_FAILURE() << "no palette entry " << name;
    return 0;
}

std::vector<uint8_t> Record(EditorNode* node) {
    // The registry stays empty, so a link's target is not found in it while the node writes its
    // record.
    CountingEntityRegistry nothing;
    DumpWriter w;
    w.SetRegistry(&nothing);
    w.SetVersion(kMissionDumpVersion);
    // The writer's registry and version are set before this message, since the node writes its
    // bytes while handling it. The writer itself travels as the message's data, with its size
    // beside it.
    node->GetEntity()->HandleMessage(msg::zrSerializeSave.Hash(), &w, static_cast<int32_t>(sizeof w), 0);
    return w.Bytes();
}

std::vector<std::string> Lines(const TriggerEditorNode& node) {
    std::vector<std::string> lines;
    for (int32_t i = 0; i < node.Description().Count(); ++i)
        lines.push_back(ToUtf8(node.Description().Line(i)));
    return lines;
}

// No event loop runs here: onDialog works on the dialog directly and its return value stands for
// the user's choice.
int ScriptedEditorUi::RunModal(QDialog& dialog) {
    return onDialog ? onDialog(dialog) : QDialog::Rejected;
}

bool TypeInto(QWidget& page, int32_t control, const QString& text) {
    if (auto* edit = PageControl<QLineEdit>(page, control)) {
        edit->setText(text);
        return true;
    }
    if (auto* box = PageControl<QPlainTextEdit>(page, control)) {
        box->setPlainText(text);
        return true;
    }
    // A combo box with a fixed list does not count as a text control and ends in the failure
    // below.
    if (auto* combo = PageControl<QComboBox>(page, control); combo && combo->isEditable()) {
        combo->setEditText(text);
        return true;
    }
    ADD_FAILURE() << "no text control " << control;
    return false;
}

QString TextOf(QWidget& page, int32_t control) {
    if (auto* edit = PageControl<QLineEdit>(page, control)) return edit->text();
    if (auto* box = PageControl<QPlainTextEdit>(page, control)) return box->toPlainText();
    if (auto* combo = PageControl<QComboBox>(page, control); combo && combo->isEditable()) return combo->currentText();
    ADD_FAILURE() << "no text control " << control;
    return QString();
}

void Tick(QWidget& page, int32_t control, bool on) {
    auto* box = PageControl<QCheckBox>(page, control);
    // A failed ASSERT leaves this function alone; the calling test goes on.
    ASSERT_NE(box, nullptr) << "no check box " << control;
    box->setChecked(on);
}

int Press(QDialog& dialog, int32_t button) {
    auto* b = PageControl<QPushButton>(dialog, button);
    if (!b) {
        ADD_FAILURE() << "no button " << button;
        return dialog.result();
    }
    // click() runs directly connected slots before it returns, so the result read next already
    // reflects the press. A disabled button ignores the click and the result stays as it was.
    b->click();
    return dialog.result();
}

DemoDataFolder::DemoDataFolder() {
    char buf[PATH_MAX];
    // Taken before chdir, so that the destructor can return to it.
    oldDir_ = getcwd(buf, sizeof buf) ? buf : ".";
    CopyRunData(dir_.Path());
    if (dir_.Read("Scripts/DriveDemo.zrScript").empty()) ADD_FAILURE() << "the demo data is missing (ZR_TEST_DATA)";
    if (chdir(dir_.Path().c_str()) != 0) ADD_FAILURE() << "cannot enter " << dir_.Path();
    Files().UnmountAll();
    Files().Mount(std::make_unique<DirectoryFileSystem>(dir_.Path()));
}

DemoDataFolder::~DemoDataFolder() {
    // The folder is unmounted and left here, because dir_ is destroyed after this body has run.
    Files().UnmountAll();
    if (chdir(oldDir_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << oldDir_;
}

std::string WithAnUnknownNode(const std::string& mission) {
    const int32_t known = zrTimeTrigger::ClassTypeId().Hash();
    // The id is searched for as its four bytes in memory order. The replacement has the same
    // length, so the positions of the other bytes in the file do not change.
    const std::string from(reinterpret_cast<const char*>(&known), 4);
    const size_t at = mission.find(from);
    EXPECT_NE(at, std::string::npos) << "no Time Trigger in the mission";
    std::string damaged = mission;
    if (at != std::string::npos)
        damaged.replace(at, 4, std::string(reinterpret_cast<const char*>(&kUnknownClassId), 4));
    return damaged;
}

std::vector<std::string> DemoMissionFiles(const DemoDataFolder& data) {
    std::vector<std::string> files;
    const std::filesystem::path root(data.Dir().Path());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().extension() == ".zrScript")
            files.push_back(entry.path().lexically_relative(root).generic_string());
    // Directory iteration has no fixed order; sorting makes the list the same on each run.
    std::sort(files.begin(), files.end());
    return files;
}

size_t ExpectEveryDemoMissionSavesBackAsItWasRead(const DemoDataFolder& data, GameMLP* game) {
    // The editor is given paths with backslashes: Scripts/DriveDemo.zrScript becomes
    // Scripts\DriveDemo.zrScript.
    auto gamePath = [](const std::string& file) {
        WString path = FromUtf8(file);
        std::replace(path.begin(), path.end(), u'/', u'\\');
        return path;
    };
    // Listed before the loop writes its copies below Saved, which have the same extension. A later
    // call on the same folder would list those copies too.
    const std::vector<std::string> missions = DemoMissionFiles(data);
    for (const std::string& name : missions) {
        SCOPED_TRACE(name);
        const std::string original = data.Read(name);
        MissionDocument doc;
        EXPECT_TRUE(doc.Open(gamePath(name), game));
        if (!doc.Root()) {
            ADD_FAILURE() << "no root";
            continue;
        }
        EXPECT_FALSE(doc.IsModified());
        EXPECT_FALSE(doc.ReadInPart());
        WString why;
        const std::string saved = "Saved/" + name;
        if (!doc.SaveMission(gamePath(saved), &why)) {
            ADD_FAILURE() << ToUtf8(why);
            continue;
        }
        EXPECT_EQ(data.Read(saved), original);
        // Saved again, and opened from the saved file and saved: the same bytes.
        EXPECT_TRUE(doc.SaveMission(u"Saved\\Again.zrScript", &why));
        EXPECT_EQ(data.Read("Saved/Again.zrScript"), original);
        MissionDocument reopened;
        EXPECT_TRUE(reopened.Open(gamePath(saved), game));
        EXPECT_TRUE(reopened.SaveMission(u"Saved\\Third.zrScript", &why));
        EXPECT_EQ(data.Read("Saved/Third.zrScript"), original);
        EXPECT_EQ(reopened.Nodes().size(), doc.Nodes().size());
    }
    return missions.size();
}

void SetUpEditorNodeClasses() {
    SetUpMissions();
    zrGameContext::SetMissionReader(&ReadMissionForGame);
    ProvideDriverNodes();
    SetUpRaceNodes();
}

void EnsureOffscreenQt() {
    // The folder is held by a pointer that is not deleted, so it stays in place until the process
    // ends.
    static TempDir* settings = nullptr;
    if (!settings) {
        // The editor's recent files go to a folder of the test's own.
        settings = new TempDir;
        // Both variables have to be set before the application is made, since Qt picks its
        // platform at that moment.
        setenv("XDG_CONFIG_HOME", settings->Path().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    ASSERT_TRUE(EnsureQtApplication()) << "no Qt application on the offscreen platform";
}

std::unique_ptr<ChildProcess> StartGameOnDisplay(const std::string& program, const std::string& display,
                                                 const DemoDataFolder& data, const std::string& script) {
    return std::make_unique<ChildProcess>(
        program, std::vector<std::string>{script}, data.Dir().Path(),
        std::vector<std::string>{"DISPLAY=" + display, "ZR_HEADLESS=", "QT_QPA_PLATFORM=xcb", "SDL_AUDIODRIVER=dummy",
                                 "XDG_CONFIG_HOME=" + data.Dir().Path()});
}

}  // namespace zr::test
