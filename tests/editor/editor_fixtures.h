// Shared helpers of the mission editor's tests: a painter that records what boxes and links draw, a
// user that answers the editor's questions from a script and notes what it was told, the demo data
// mounted in a fresh folder, and the Qt application on the offscreen platform.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "core/base/file_system.h"
#include "core/engine/engine.h"
#include "editor/app/mission_editor.h"
#include "editor/nodes/editor_ui.h"
#include "editor/nodes/node_painter.h"
#include "tests/support/test_support.h"

namespace zr {
class EditorNode;
class GameMLP;
class TriggerEditorNode;
}  // namespace zr

namespace zr::test {

// Everything a node draws, in order.
class RecordingPainter : public NodePainter {
public:
    struct Op {
        enum Kind { kSave, kRestore, kClip, kOutlined, kFill, kText, kLine } kind;
        GraphRect rect;
        Rgb colour;
        GraphPoint from, to;
        WString text;
        int32_t width = 0;
    };
    void Save() override { ops.push_back({Op::kSave, {}, {}, {}, {}, {}, 0}); }
    void Restore() override { ops.push_back({Op::kRestore, {}, {}, {}, {}, {}, 0}); }
    void ClipTo(const GraphRect& r) override { ops.push_back({Op::kClip, r, {}, {}, {}, {}, 0}); }
    void OutlinedRect(const GraphRect& r, Rgb c) override { ops.push_back({Op::kOutlined, r, c, {}, {}, {}, 0}); }
    void FillRect(const GraphRect& r, Rgb c) override { ops.push_back({Op::kFill, r, c, {}, {}, {}, 0}); }
    void Text(GraphPoint at, WStringView text, Rgb c) override {
        ops.push_back({Op::kText, {}, c, at, {}, WString(text), 0});
    }
    void Line(GraphPoint a, GraphPoint b, Rgb c, int32_t w) override { ops.push_back({Op::kLine, {}, c, a, b, {}, w}); }

    std::vector<Op> Of(Op::Kind kind) const {
        std::vector<Op> list;
        for (const Op& op : ops)
            if (op.kind == kind) list.push_back(op);
        return list;
    }
    std::vector<Op> ops;
};

// Answers the editor's questions from queues (an empty queue answers Cancel, no file) and notes every
// message and beep.
class ScriptedEditorUi : public EditorUi {
public:
    struct Message {
        WString text;
        WString caption;
        Icon icon;
    };
    ScriptedEditorUi() { SetEditorUi(this); }
    ~ScriptedEditorUi() override { SetEditorUi(nullptr); }

    void Inform(QWidget*, WStringView text, WStringView caption, Icon icon) override {
        messages.push_back({WString(text), WString(caption), icon});
    }
    void Beep() override { ++beeps; }
    SaveAnswer AskToSave(QWidget*, WStringView document) override {
        asked.push_back(WString(document));
        if (saveAnswers.empty()) return SaveAnswer::kCancel;
        const SaveAnswer a = saveAnswers.front();
        saveAnswers.pop_front();
        return a;
    }
    // Yes while confirmations holds true at its front; an empty queue answers No.
    bool Confirm(QWidget*, WStringView text, WStringView) override {
        questions.push_back(WString(text));
        if (confirmations.empty()) return false;
        const bool yes = confirmations.front();
        confirmations.pop_front();
        return yes;
    }
    WString ChooseFileToOpen(QWidget*) override { return Next(openFiles); }
    WString ChooseFileToSave(QWidget*, WStringView) override { return Next(saveFiles); }
    int RunModal(QDialog& dialog) override;
    // The colour chooser: the start colour is kept; the next of colours is the choice (none left:
    // cancelled).
    bool ChooseColour(QWidget*, const int (&start)[3], int (&chosen)[3]) override {
        colourStarts.push_back({start[0], start[1], start[2]});
        if (colours.empty()) return false;
        for (int i = 0; i < 3; ++i)
            chosen[i] = colours.front()[static_cast<size_t>(i)];
        colours.pop_front();
        return true;
    }

    bool Told(const std::string& text) const {
        for (const Message& m : messages)
            if (ToUtf8(m.text).find(text) != std::string::npos) return true;
        return false;
    }

    std::vector<Message> messages;
    int beeps = 0;
    std::vector<WString> asked;
    std::deque<SaveAnswer> saveAnswers;
    std::vector<WString> questions;
    std::deque<bool> confirmations;
    std::deque<WString> openFiles;
    std::deque<WString> saveFiles;
    std::deque<std::array<int, 3>> colours;
    std::vector<std::array<int, 3>> colourStarts;
    // Runs in place of a modal dialog; its result is the dialog's (Rejected without one).
    std::function<int(QDialog&)> onDialog;

private:
    static WString Next(std::deque<WString>& queue) {
        if (queue.empty()) return WString();
        WString w = queue.front();
        queue.pop_front();
        return w;
    }
};

// The assembled demo data copied into a fresh folder, which becomes the working folder and is the one
// mounted file system while the object lives.
class DemoDataFolder {
public:
    DemoDataFolder();
    ~DemoDataFolder();
    const TempDir& Dir() const { return dir_; }
    // The bytes of a file of the folder ('/' separated).
    std::string Read(const std::string& name) const { return dir_.Read(name); }

private:
    TempDir dir_;
    std::string oldDir_;
};

// ---- pages ---------------------------------------------------------------------------------------

// The control of a page's row by its number (objectName), of the type asked; null when there is none.
template <class W>
W* PageControl(QWidget& page, int32_t control) {
    return page.findChild<W*>(QString::number(control));
}
// Types the text into the row's line edit, box of lines or editable combo box (replacing what it
// holds); false when the row has none of them.
bool TypeInto(QWidget& page, int32_t control, const QString& text);
// The text a row's line edit, box of lines or editable combo box shows.
QString TextOf(QWidget& page, int32_t control);
// Ticks or unticks the row's check box.
void Tick(QWidget& page, int32_t control, bool on);
// Presses the button of that number (OK is 1, Cancel 2); the dialog's result afterwards.
int Press(QDialog& dialog, int32_t button);

// The palette entry of that name (a test failure when there is none).
int32_t EntryNamed(const char* name);
// A node's own record, as the mission file holds it (its links as references to nothing written).
std::vector<uint8_t> Record(EditorNode* node);
// The description lines of a box.
std::vector<std::string> Lines(const TriggerEditorNode& node);

// Sets up the node classes the editor reads (the game's registry and the race's and drivers' nodes).
void SetUpEditorNodeClasses();

// A mission file's bytes with the class id of its first Time Trigger changed to kUnknownClassId, a
// class no editor class stands for (the node and what follows it in the file cannot be read).
constexpr int32_t kUnknownClassId = 0x1234567;
std::string WithAnUnknownNode(const std::string& mission);

// The mission files of the data folder, in every folder below it ('/' separated, sorted).
std::vector<std::string> DemoMissionFiles(const DemoDataFolder& data);
// Opens every demo mission with the game as its nodes' game (may be null), saves it, saves it again
// and opens and saves what was saved: each time the data file's bytes. Returns how many it checked.
size_t ExpectEveryDemoMissionSavesBackAsItWasRead(const DemoDataFolder& data, GameMLP* game);
// The Qt application on the offscreen platform (made once).
void EnsureOffscreenQt();

// The program (zrgame) on a virtual display, in the data folder, on the script (the shipped
// Editor.cfg unless another): its windows on X, no sound, the editor's settings in the data folder.
std::unique_ptr<ChildProcess> StartGameOnDisplay(const std::string& program, const std::string& display,
                                                 const DemoDataFolder& data, const std::string& script = "Editor.cfg");
// Waits, reading the game's output, until the test holds; false when the time ran out first.
template <class Test>
bool UntilWhileRunning(ChildProcess& game, Test test) {
    const Deadline deadline;
    while (!deadline.Passed()) {
        if (test()) return true;
        game.ReadOutput(0.05);
    }
    return test();
}

// The Misc menu's settings windows: starts the editor (a new mission open), triggers the command
// twice, checks its text, that it is enabled and that two visible windows of type W opened, hands
// them to check, then closes the first through its Close and checks that it deleted itself.
template <class W>
void CheckMiscWindows(MissionEditor::Command command, const char* text, const std::function<void(const QList<W*>&)>& check) {
    SetUpEditorNodeClasses();
    zrEngine engine;
    auto editor = std::make_unique<MissionEditor>(engine);
    editor->Start();
    QAction* action = editor->Action(command);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QString::fromLatin1(text));
    EXPECT_TRUE(action->isEnabled());
    action->trigger();
    action->trigger();
    const QList<W*> open = editor->MainWindow()->findChildren<W*>();
    ASSERT_EQ(open.size(), 2);
    EXPECT_TRUE(open[0]->isVisible());
    check(open);
    QPointer<W> first = open[0];
    EXPECT_TRUE(first->CloseWindow());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    editor.reset();
}

}  // namespace zr::test
