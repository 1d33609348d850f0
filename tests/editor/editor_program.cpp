/*
 * Runs the whole program inside the test process and calls a test's step function from its main
 * loop. Run writes the script, adds a stepper to the program's subsystems and hands them to
 * RunApplication. Until the editor opens, a console command that queues itself again drives the
 * step; from then on the stepper stands in for the editor as the engine's desktop tool, forwards
 * the calls to it and steps from Pump. Input enters as SDL or Qt events, and the audio state is
 * read back through a file-level pointer that Run clears at the end.
 */
#include "tests/editor/editor_program.h"

#include <SDL.h>

#include <cstdlib>

#include <QApplication>
#include <QMouseEvent>

#include "core/engine/command_queue.h"
#include "core/engine/process/console_command.h"
#include "devices/audio/mixer_audio_device.h"
#include "editor/app/mission_editor.h"
#include "editor/graph/graph_view.h"
#include "core/objects/registry.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "game/mission_editor_link.h"
#include "gui/console/gui_console.h"
#include "mission/nodes/actors/characters_subsystem.h"
#include "platform/window/app_window.h"
#include "tests/devices/input/sdl_events.h"
#include "tests/gui/program/program_subsystems.h"
#include "vehicles/car/car.h"

namespace zr::test {

namespace {

// The mixing device without output; it notes every change of its enabled state.
class MuteRecordingAudio : public MixerAudioDevice {
public:
    MuteRecordingAudio() : MixerAudioDevice(nullptr, Options{false}) {}
    void SetEnabled(float enabled) override {
        // Only exactly zero counts as muted. Each call with zero is counted, so two in a row add
        // two.
        muted = enabled == 0.0f;
        if (muted) ++timesMuted;
        MixerAudioDevice::SetEnabled(enabled);
    }
    bool muted = false;
    int timesMuted = 0;
};

// Set by the createAudio hook in Run and cleared when RunApplication returns; outside a run Muted
// gives false and TimesMuted gives 0.
MuteRecordingAudio* g_audio = nullptr;

}  // namespace

// Runs the test's step: once per frame from TESTSTEP, and once per main-loop pass while the editor
// is open (it then stands between the engine and the editor as the engine's desktop tool).
class EditorProgram::Stepper : public Subsystem, public DesktopTool {
public:
    Stepper(EditorProgram& program, std::function<bool(EditorProgram&)> step)
        : program_(program), step_(std::move(step)) {}

    const char* Name() const override { return "editor test"; }
    void RegisterFactories(zrEngine& engine) override {
        engine.AddOwnedCommand(std::make_unique<FunctionCommand>(u"TESTSTEP", [this](const WString&) {
            // Returning before Requeue also ends the command's chain, so a pass is not stepped
            // twice; Pump starts the chain again when the editor closes.
            if (editor_) return;  // the editor's passes step now
            Step();
            Requeue();
        }));
        SetMissionEditorOpener([this](zrEngine& e, WString* why) {
            if (!OpenMissionEditor(e, why)) return false;
            // The editor's tool must be read before this object replaces it, or editor_ would
            // point at the stepper itself and Pump would call itself without end. If opening
            // fails, neither changes and TESTSTEP goes on stepping.
            editor_ = e.GetDesktopTool();
            e.SetDesktopTool(this);
            return true;
        });
    }
    // The opener captures this object, so it must not stay registered after the stepper is done.
    void Finish() override { SetMissionEditorOpener(nullptr); }

    bool Pump(double waitSeconds) override {
        const bool open = editor_ && editor_->Pump(waitSeconds);
        if (!open) {
            // Cleared before the command is queued, because TESTSTEP does nothing while editor_ is
            // set. The step below still runs in this closing pass, and already finds the editor
            // released here.
            editor_ = nullptr;
            Requeue();
        }
        Step();
        return open;
    }
    // The user's end of the run (EXIT, the window's close) reaches the editor; the end of the test
    // (its step returned false) closes it without a question.
    bool QueryEnd() override {
        if (stepEnded_ || !editor_) return true;
        const bool end = editor_->QueryEnd();
        // Counted whether the editor agreed or refused; an end caused by the test's own step
        // returns earlier and is not counted.
        ++program_.endQuestions_;
        return end;
    }
    void Close() override {
        if (editor_) editor_->Close();
        editor_ = nullptr;
    }

private:
    void Step() {
        // Raised before the call, so the first step already sees Passes() as 1.
        ++program_.passes_;
        if (!step_(program_)) {
            // Set before the stop is requested, so that a QueryEnd that follows finds it and does
            // not ask the editor.
            stepEnded_ = true;
            program_.engine.RequestStop();
        }
    }
    void Requeue() {
        ApplicationSettings* s = program_.engine.GetSettings();
        if (!s || !s->commandQueue) return;
        s->commandQueue->SetWait(1e-6);
        s->commandQueue->Append(u"TESTSTEP", u"");
    }

    EditorProgram& program_;
    std::function<bool(EditorProgram&)> step_;
    DesktopTool* editor_ = nullptr;
    bool stepEnded_ = false;
};

// The graph point is mapped to viewport coordinates and from there to global ones, since the event
// carries both. button is the one that changed, buttons those held afterwards, hence Qt::NoButton
// on a release. sendEvent delivers at once, so the view has handled the event on return.
void Mouse(GraphView* view, QEvent::Type type, GraphPoint g, Qt::MouseButton button,
           Qt::MouseButtons buttons) {
    QWidget* port = view->viewport();
    const QPointF local(view->ToWidget(g));
    QMouseEvent event(type, local, port->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(port, &event);
}

void DoubleClick(GraphView* view, GraphPoint g) {
    Mouse(view, QEvent::MouseButtonPress, g, Qt::LeftButton, Qt::LeftButton);
    Mouse(view, QEvent::MouseButtonRelease, g, Qt::LeftButton, Qt::NoButton);
    Mouse(view, QEvent::MouseButtonDblClick, g, Qt::LeftButton, Qt::LeftButton);
    Mouse(view, QEvent::MouseButtonRelease, g, Qt::LeftButton, Qt::NoButton);
}

// TESTSTEP comes last, after the mission's command, because it starts the chain of steps. With
// "DriveDemo" the mission's line reads CREATESPGAME DriveDemo.
std::string DebugRunScript(const std::string& mission) {
    return std::string("DEBUG 1\r\n") + kProgramStartScript +
           "SLEEPTIME 0.04\r\n"
           "CREATEMENU Profile.zrMenu\r\n"
           "MENUENABLED 0\r\n"
           "CREATESPGAME " +
           mission +
           "\r\n"
           "BLOCK\r\n"
           "TESTSTEP\r\n";
}

std::string MakersRunScript(const std::string& mission) {
    return "VAR InputDevice Keyboard\r\nFILE Misc\\DefaultInput.cfg\r\n" + DebugRunScript(mission);
}

// The player's car in the running game, or null.
zrCar* PlayerCar(GameMLP& game) {
    zrGameContext* root = CurrentGameRoot();
    // An id of 0 means there is no local car; an object of another type under the id also gives
    // null, through the cast.
    if (!root || root->localPlayerCarId == 0 || !game.GetRegistry()) return nullptr;
    return dynamic_cast<zrCar*>(game.GetRegistry()->FindById(static_cast<uint32_t>(root->localPlayerCarId)));
}

EditorProgram::EditorProgram() {
    EnsureOffscreenQt();
    setenv("ZR_HEADLESS", "1", 1);
    ResetMissionEditorLink();
}

EditorProgram::~EditorProgram() {
    ResetMissionEditorLink();
}

MissionEditor* EditorProgram::Editor() const {
    return CurrentMissionEditor();
}

MissionEditor* EditorProgram::EditorOnTheRunningMission() {
    // The call that queues the command still returns null. The flag is never reset, so one program
    // object asks for the editor at most once, even if it is closed later.
    if (!editorAsked_) {
        GameMLP* game = GameMLP::Current();
        if (!game || !game->IsLoaded()) return nullptr;
        engine.QueueConsoleLine(u"MISSIONEDITOR");
        editorAsked_ = true;
        return nullptr;
    }
    MissionEditor* editor = Editor();
    return editor && editor->ActiveDocument() ? editor : nullptr;
}

void EditorProgram::SetGameWindowFocus(bool focused) {
    WindowBase* window = engine.GetWindow();
    platform::AppWindow* platformWindow = window ? window->GetPlatformWindow() : nullptr;
    if (!platformWindow) {
        ADD_FAILURE() << "the game has no window";
        return;
    }
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = platformWindow->GetWindowId();
    event.window.event = focused ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    // SDL copies the event into its queue, so the local may go; the window learns of the change
    // only when the queue is read.
    SDL_PushEvent(&event);
}

bool EditorProgram::Muted() const {
    return g_audio && g_audio->muted;
}

int EditorProgram::TimesMuted() const {
    return g_audio ? g_audio->timesMuted : 0;
}

std::string EditorProgram::LogText() const {
    std::string text;
    for (const std::string& line : log.Lines())
        text += line + "\n";
    return text;
}

bool ConsoleTyping::Step(EditorProgram& program) {
    WindowBase* window = program.engine.GetWindow();
    // Tested before the focus, so finished typing still reports true when the window is no longer
    // in front.
    if (stage_ == kDone) return true;
    if (!window || !window->IsForeground()) return false;
    auto* console = dynamic_cast<zrGUIConsole*>(program.engine.GetConsole());
    switch (stage_) {
        case kStart:
            // A console already fully open skips the console key and goes straight to the text.
            if (console && console->GetConsoleFade() >= 1.0f) {
                stage_ = kText;
                return false;
            }
            PushKey(SDL_SCANCODE_GRAVE, true);
            stage_ = kConsoleKeyUp;
            return false;
        case kConsoleKeyUp:
            PushKey(SDL_SCANCODE_GRAVE, false);
            stage_ = kWaitOpen;
            return false;
        case kWaitOpen:
            if (console && console->GetConsoleFade() >= 1.0f) stage_ = kText;
            return false;
        case kText:
            PushText(line_.c_str());
            stage_ = kReturnDown;
            return false;
        case kReturnDown:
            PushKey(SDL_SCANCODE_RETURN, true);
            stage_ = kReturnUp;
            return false;
        case kReturnUp:
            // True means only that the release has been pushed; the caller still has to wait for
            // the command's effect.
            PushKey(SDL_SCANCODE_RETURN, false);
            stage_ = kDone;
            return true;
        case kDone:
            return true;
    }
    return false;
}

int EditorProgram::Run(const std::string& script, const std::function<bool(EditorProgram& program)>& step) {
    data.Dir().Write("Program.cfg", script);
    settings.configScript = u"Program.cfg";
    settings.windowed = !fullScreen;
    // The program mounts its data folder itself.
    Files().UnmountAll();

    ProgramDrawingSubsystem drawing;
    ProgramGameSubsystems game(engine);
    // The pedestrian, AI and spawn nodes, as the program has them.
    CharactersSubsystem characters;
    stepper_ = std::make_unique<Stepper>(*this, step);
    // The list holds plain pointers: the subsystems are locals of this function, and the stepper a
    // member, so all of them outlive RunApplication.
    std::vector<Subsystem*> subsystems = {&drawing};
    for (Subsystem* s : game.List())
        subsystems.push_back(s);
    subsystems.push_back(&characters);
    subsystems.push_back(stepper_.get());

    PlatformHooks hooks = ProgramWindowHooks();
    if (sdlInput) hooks.createInput = [] { return CreateInputDevice(); };
    hooks.createAudio = [] {
        g_audio = new MuteRecordingAudio;
        return g_audio;
    };
    const int code = RunApplication(engine, settings, hooks, subsystems);
    // Cleared so that Muted and TimesMuted do not reach for the device after the run.
    g_audio = nullptr;
    return code;
}

}  // namespace zr::test
