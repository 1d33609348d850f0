// The engine object: devices, window, console, frame timer, the stack of main-loop processes, and
// one frame at a time for the main loop.
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/base/language.h"
#include "core/base/threads.h"
#include "core/engine/frame_devices.h"
#include "core/engine/process/engine_access.h"
#include "core/engine/process/graphical_console.h"
#include "core/engine/process/mlp.h"

namespace zr {

class VideoDevice;
class AudioDevice;
class InputManager;
class WindowBase;
class CommandQueue;
struct ApplicationSettings;
class KeyBindings;
class MLPFactoryRegistry;

// Polled once per engine input step (the key bindings are one).
class InputPoller {
public:
    virtual ~InputPoller() = default;
    virtual void Poll() = 0;
};

// A desktop tool window (the mission editor) that shares the main thread with the game. While one
// is set, each pass of the main loop runs the engine's frame only when the game's window is in
// front (see RunApplication), then hands the tool its turn.
class DesktopTool {
public:
    virtual ~DesktopTool() = default;
    // Handles the tool's waiting events, waiting up to waitSeconds for one when there are none.
    // False once the tool has ended: the main loop then drops it.
    virtual bool Pump(double waitSeconds) = 0;
    // The user ends the run (EXIT, the window's close, Quit) while the tool is open: the tool may ask
    // about unsaved work, and may close itself. False keeps the run going (the user cancelled).
    virtual bool QueryEnd() { return true; }
    // The run ends while the tool is open without a question (a stop signal, or after QueryEnd):
    // it keeps its unsaved work where it can first, then closes its windows without asking
    // anything. A stop signal (stop_request.h) reaches it here from the main loop; while the tool
    // waits on a question of its own (a modal dialog, outside the main loop) it is the tool's to
    // watch for one, keep its work at once and drop the question.
    virtual void Close() = 0;
};

// Draws the statistics lines (frames per second and the device counters); the 2D layer
// implements it once text can be drawn.
class StatisticsRenderer {
public:
    virtual ~StatisticsRenderer() = default;
    virtual void DrawLine(float x, float y, WStringView text) = 0;
};

class zrEngine : public MLP, public EngineAccess {
public:
    enum RunFlag : uint32_t {
        kRunning = 1u << 0,
        kStackHandling = 1u << 1,
        kShowFps = 1u << 2,
        kShowPrimitives = 1u << 3,
        kShowVertices = 1u << 4,
        kShowDrawCalls = 1u << 5,
        kShowShaderConstants = 1u << 6,
        kShowShaderConstantsSkipped = 1u << 7,
        kShowTextureSwitches = 1u << 8,
    };
    static constexpr int32_t kVersion[3] = {3, 5, 250};
    // The version as the program shows it: "3.5.250".
    static WString VersionNumbers();

    // The engine measures time on the given clock (tests pass a manual one).
    explicit zrEngine(Clock& clock = SystemClock());
    ~zrEngine() override;

    // ---- life ---------------------------------------------------------------------------------
    void Startup(int32_t warningLevel);
    // The devices of the run and what the frame uses of them (null: none; the engine then does
    // nothing with devices). The devices library's AttachDevices makes the second from the first.
    void SetDevices(VideoDevice* video, AudioDevice* audio, InputManager* input,
                    std::unique_ptr<FrameDevices> frameDevices);
    FrameDevices& GetFrameDevices() { return *frameDevices_; }
    void SetWindow(WindowBase* window) { window_ = window; }
    void StartRunning();
    void RunFrame();
    void Shutdown();
    void RestoreWorkingDirectory();

    // ---- processes and commands ---------------------------------------------------------------
    void PushMLP(MLP* process, bool activate) override;
    void SetTopMLP(MLP* process, bool activate) override;
    MLP* GetTopMLP() const override { return top_; }
    // Takes a process that is going away off the stack and off the top (deactivated when it was on
    // top); nothing is released.
    void RemoveMLP(MLP* process);
    const std::vector<MLP*>& GetStack() const { return stack_; }
    bool ExecuteCommand(WStringView command, const WString& argument) override;
    void QueueConsoleLine(WStringView line) override;
    void RunConsoleQueue();
    void Input(float dt) override;

    // ---- EngineAccess -------------------------------------------------------------------------
    VideoDevice* GetVideoDevice() const override { return video_; }
    AudioDevice* GetAudioDevice() const override { return audio_; }
    InputManager* GetInputDevice() const override { return input_; }
    WindowBase* GetWindow() const override { return window_; }
    Language& GetLanguage() override { return language_; }
    float GetFrameTime() const override { return frameTime_; }
    // The frame time before it is rounded to a float: what time sums are made of.
    double GetExactFrameTime() const { return frameSeconds_; }
    double GetRunningTime() const override { return runningTime_; }
    int32_t GetFrameNumber() const override { return frameNumber_; }
    void RequestStop() override { runFlags_.fetch_and(~kRunning); }
    // A stop taken back (a desktop tool's question was cancelled): the run goes on.
    void CancelStop() { runFlags_.fetch_or(kRunning); }
    bool IsRunning() const override { return (runFlags_.load() & kRunning) != 0; }
    void RestartFrameTimer() override { timer_.Start(); }

    // ---- frames left undrawn --------------------------------------------------------------------
    // The next frame is drawn whatever its top process allows (input arrived, a command ran).
    void RequestRedraw() { redrawRequested_ = true; }
    // Whether the last RunFrame left its picture undrawn: the one shown was still the frame's (see
    // MLP::kDrawsOnlyWhenChanged).
    bool LastFrameLeftUndrawn() const { return lastFrameUndrawn_; }

    // ---- state --------------------------------------------------------------------------------
    uint32_t GetRunFlags() const { return runFlags_.load(); }
    void SetRunFlag(uint32_t bit, bool on) {
        if (on)
            runFlags_.fetch_or(bit);
        else
            runFlags_.fetch_and(~bit);
    }
    float GetRawFrameTime() const { return rawFrameTime_; }
    float GetTimeScale() const { return timeScale_; }
    void SetTimeScale(float s) { timeScale_ = s; }
    float GetSleepTime() const { return sleepTime_; }
    void SetSleepTime(float s) { sleepTime_ = s; }
    int32_t GetAveragedSamples() const { return averagedSamples_; }
    void SetAveragedSamples(int32_t n) { averagedSamples_ = n < 1 ? 1 : n > 10 ? 10 : n; }
    float GetFps() const { return fps_; }
    bool IsConsoleEnabled() const { return consoleEnabled_; }
    void SetConsoleEnabled(bool on) { consoleEnabled_ = on; }
    GraphicalConsole* GetConsole() const { return console_; }
    const WString& GetWorkingDirectory() const { return workingDirectory_; }
    const WString& GetBuildName() const { return buildName_; }
    const WString& GetBuildFileName() const { return buildFileName_; }
    Clock& GetClock() const { return *clock_; }
    Timer& GetTimer() { return timer_; }
    // Registers a command that the engine owns (freed with the engine).
    void AddOwnedCommand(std::unique_ptr<ConsoleCommand> command);
    void AddInputPoller(InputPoller* poller);
    void RemoveInputPoller(InputPoller* poller);

    // Settings, command queue and script state of the run (set by the program's start-up).
    ApplicationSettings* GetSettings() const { return settings_; }
    void SetSettings(ApplicationSettings* s) { settings_ = s; }
    KeyBindings& GetKeyBindings() { return *keyBindings_; }
    MLPFactoryRegistry& GetFactories() { return *factories_; }

    // Hooks filled by the higher libraries at start-up.
    void SetConsoleFactory(std::function<GraphicalConsole*()> factory) {
        consoleFactory_ = std::move(factory);
    }
    void SetStatisticsRenderer(StatisticsRenderer* r) { statistics_ = r; }
    // The desktop tool of the run (not owned; null: none).
    void SetDesktopTool(DesktopTool* tool) { desktopTool_ = tool; }
    DesktopTool* GetDesktopTool() const { return desktopTool_; }
    // Called when the engine starts running with a video device (the sprite renderer is made).
    void SetStartRunningHook(std::function<void()> hook) { startRunningHook_ = std::move(hook); }
    // Called by Shutdown in place of deleting devices the engine does not own.
    void SetDeviceDeleter(std::function<void(VideoDevice*, AudioDevice*, WindowBase*)> d) {
        deviceDeleter_ = std::move(d);
    }

private:
    void MeasureFrameTime();
    void Throttle();
    // Returns whether a switch completed; loaded tells whether a process was there.
    bool StepMLPs(bool* loaded);
    void Render(bool loaded);
    // Whether this frame may stay undrawn: see MLP::kDrawsOnlyWhenChanged.
    bool FrameMayStayUndrawn() const;
    // After a drawn frame: whether its picture is the one drawn before.
    void CompareDrawnFrame();
    void ReleaseStacked(bool keepFlagged);
    void RegisterEngineCommands();
    void TakeScreenshot();
    void InstallWindowMessageHandlers();

    Clock* clock_;
    Timer timer_;
    std::array<double, 10> samples_{};
    int32_t sampleIndex_ = 0;
    int32_t averagedSamples_ = 1;
    float sleepTime_ = -1.0f;
    std::atomic<uint32_t> runFlags_{0};
    double fpsAccumulator_ = 0.0;
    int32_t fpsFrames_ = 0;
    float fps_ = 0.0f;
    std::vector<MLP*> stack_;
    MLP* previousTop_ = nullptr;
    MLP* top_ = nullptr;
    VideoDevice* video_ = nullptr;
    AudioDevice* audio_ = nullptr;
    InputManager* input_ = nullptr;
    std::unique_ptr<FrameDevices> frameDevices_;
    WindowBase* window_ = nullptr;
    GraphicalConsole* console_ = nullptr;
    bool consoleEnabled_ = true;
    float rawFrameTime_ = 0.0f;
    float frameTime_ = 0.0f;
    double frameSeconds_ = 0.0;
    double runningTime_ = 0.0;
    int32_t frameNumber_ = 0;
    bool redrawRequested_ = true;
    bool lastFrameUndrawn_ = false;
    bool lastPictureStill_ = false;
    bool haveSignature_ = false;
    bool drawingPaused_ = false;
    uint64_t lastSignature_ = 0;
    double undrawnSeconds_ = 0.0;
    float timeScale_ = 1.0f;
    WString workingDirectory_;
    std::vector<InputPoller*> pollers_;
    std::deque<WString> consoleLines_;
    WString buildName_;
    WString buildFileName_;
    std::map<int32_t, WString> languageTexts_;
    Language language_;
    ApplicationSettings* settings_ = nullptr;
    std::unique_ptr<KeyBindings> keyBindings_;
    std::unique_ptr<MLPFactoryRegistry> factories_;
    std::vector<std::unique_ptr<ConsoleCommand>> ownedCommands_;
    std::vector<std::unique_ptr<class WindowMessageHandler>> windowHandlers_;
    std::function<GraphicalConsole*()> consoleFactory_;
    StatisticsRenderer* statistics_ = nullptr;
    DesktopTool* desktopTool_ = nullptr;
    std::function<void()> startRunningHook_;
    std::function<void(VideoDevice*, AudioDevice*, WindowBase*)> deviceDeleter_;
    bool commandsRegistered_ = false;
    bool shutDown_ = false;
};

}  // namespace zr
