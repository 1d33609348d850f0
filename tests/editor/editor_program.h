// The program with the mission editor, run in this process as its entry runs it: RunApplication with
// the program's subsystems (materials, models and text for drawing, the game session, the mission
// logic with the drivers' and the race's nodes, the GUI and the front end) on a copy of the demo
// data, SDL's and Qt's offscreen platforms, a manual clock and an audio device that notes when it is
// muted. MISSIONEDITOR opens the editor in this process (the module the program loads holds the same
// code).
//
// The test's step runs once per pass of the main loop: from the script's TESTSTEP on, once per frame,
// and while the editor is open once per pass whether or not the game's frame runs (the game stands
// still while its window is not in front). It returns false to end the run.
//
// The later editor tests use it too: drive the windows with QTest from the step, answer the editor's
// questions with the ScriptedEditorUi, read the game through GameMLP::Current().
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QEvent>

#include "core/engine/app_settings.h"
#include "core/engine/engine.h"
#include "tests/editor/editor_fixtures.h"

namespace zr {
class AudioDevice;
class GameMLP;
class zrCar;
class GraphView;
class MissionEditor;
struct GraphPoint;
}  // namespace zr

namespace zr::test {

// A mouse event at a point of the graph, sent to the view's viewport; a double-click (press,
// release, double-click, release) there.
void Mouse(GraphView* view, QEvent::Type type, GraphPoint g, Qt::MouseButton button, Qt::MouseButtons buttons);
void DoubleClick(GraphView* view, GraphPoint g);

// The configuration script of a debugging run of a demo mission: the program's start-up, frames of
// 40 ms on the test's clock, the profile page without its menu, the mission, and the test's step
// from then on.
std::string DebugRunScript(const std::string& mission);
// The same as the maker's Editor.cfg runs it: with the keyboard's default keys (W drives, X the
// free camera), which the player's keys then reach.
std::string MakersRunScript(const std::string& mission);
// The player's car in the running game, or null.
zrCar* PlayerCar(GameMLP& game);

class EditorProgram {
public:
    EditorProgram();
    ~EditorProgram();

    // Runs the program with the script as its configuration script until the step returns false
    // (or the run ends by itself). Returns RunApplication's code.
    int Run(const std::string& script, const std::function<bool(EditorProgram& program)>& step);

    // How many passes the step has run.
    int Passes() const { return passes_; }
    // How often the user's end of the run reached the open editor.
    int EndQuestions() const { return endQuestions_; }
    // The editor, while it is open.
    MissionEditor* Editor() const;
    // Once the game has loaded its mission, opens the editor on it (MISSIONEDITOR, once); the editor
    // once it shows a document, else null (the step then waits for the next pass).
    MissionEditor* EditorOnTheRunningMission();
    // Tells the game's window that it lost or gained the input focus (as the window system would).
    void SetGameWindowFocus(bool focused);
    // Whether the audio device is muted now, and how often it was muted.
    bool Muted() const;
    int TimesMuted() const;
    // Everything the program logged.
    std::string LogText() const;

    // The platform's SDL input device, which reads the keys a test pushes into SDL's event queue
    // as it reads a keyboard (else the program's scripted device).
    bool sdlInput = false;
    // The game full screen, as a player's profile has it (else in a window, as Editor.cfg runs it).
    bool fullScreen = false;
    DemoDataFolder data;
    ScriptedEditorUi ui;
    LogCapture log{1};
    ManualClock clock;
    zrEngine engine{clock};
    ApplicationSettings settings;

private:
    class Stepper;
    friend class Stepper;
    std::unique_ptr<Stepper> stepper_;
    int passes_ = 0;
    int endQuestions_ = 0;
    bool editorAsked_ = false;
};

// The player typing a console line in the game's window with SDL key events, as at a keyboard: the
// console key (unless the console is open), the line, Return. Step runs once per pass and pushes the
// next events; it returns true once Return has gone up. The game's window needs the keys (its frames
// read them), so the step waits while it is not in front.
class ConsoleTyping {
public:
    explicit ConsoleTyping(std::string line) : line_(std::move(line)) {}
    bool Step(EditorProgram& program);

private:
    enum Stage { kStart, kConsoleKeyUp, kWaitOpen, kText, kReturnDown, kReturnUp, kDone };
    std::string line_;
    Stage stage_ = kStart;
};

}  // namespace zr::test
