#include "core/engine/engine.h"

#include <unistd.h>

#include <algorithm>
#include <climits>

#include "core/base/log.h"
#include "core/base/random.h"
#include "core/base/resource_factory.h"
#include "core/base/text_tree.h"
#include "core/engine/key_bindings.h"
#include "core/engine/key_codes.h"
#include "core/engine/mlp_factory.h"
#include "core/window/window.h"

namespace zr {

namespace {

WString CurrentDirectory() {
    char buf[4096];
    if (!getcwd(buf, sizeof buf)) return WString();
    return FromUtf8(buf);
}

// The window's close, move, size and typed-character messages.
class EngineWindowHandler : public WindowMessageHandler {
public:
    explicit EngineWindowHandler(zrEngine& engine)
        : WindowMessageHandler({kMsgMove, kMsgSize, kMsgChar, kMsgClose}), engine_(engine) {}
    intptr_t Handle(WindowBase& window, uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        switch (message) {
            case kMsgClose:
                engine_.RequestStop();
                break;
            case kMsgChar: {
                char16_t c = static_cast<char16_t>(wParam);
                // Tab, line ends, Escape and the console keys never reach text fields.
                if (c == 9 || c == 10 || c == 13 || c == 27 || c == 96 || c == 126) break;
                engine_.GetFrameDevices().TypeCharacter(c);
                break;
            }
            default:
                // Move and size: the platform window keeps its rectangle up to date itself.
                break;
        }
        return 0;
    }

private:
    zrEngine& engine_;
};

}  // namespace

constexpr int32_t zrEngine::kVersion[3];

WString zrEngine::VersionNumbers() {
    return FormatString("%d.%d.%d", kVersion[0], kVersion[1], kVersion[2]);
}

zrEngine::zrEngine(Clock& clock)
    : MLP(u"zrEngine"),
      clock_(&clock),
      timer_(clock),
      frameDevices_(std::make_unique<FrameDevices>()),
      workingDirectory_(CurrentDirectory()),
      language_(&languageTexts_),
      keyBindings_(std::make_unique<KeyBindings>(*this)),
      factories_(std::make_unique<MLPFactoryRegistry>(*this)) {
    buildName_ = FormatString("zrEngine [Build %s]", VersionNumbers());
    buildFileName_ = FormatString("zrEngine_[Build_%s]", VersionNumbers());
    // The engine the libraries below reach through CurrentEngine(): the first one made.
    if (!CurrentEngine()) SetCurrentEngine(this);
}

namespace {

// The engine that last said it has no process (once each time its stack runs empty).
const zrEngine*& NoProcessReportedBy() {
    static const zrEngine* engine = nullptr;
    return engine;
}

}  // namespace

zrEngine::~zrEngine() {
    if (NoProcessReportedBy() == this) NoProcessReportedBy() = nullptr;
    for (auto& h : windowHandlers_)
        WindowBase::RemoveHandler(h.get());
    // Commands this engine made leave every command map before they are freed.
    for (auto& c : ownedCommands_)
        if (c->GetOwner()) c->GetOwner()->RemoveCommand(c.get());
    if (CurrentEngine() == this) SetCurrentEngine(nullptr);
}

// ---- life ---------------------------------------------------------------------------------------

void zrEngine::Startup(int32_t warningLevel) {
    RegisterEngineCommands();
    GlobalLog().SetVerbosity(warningLevel);
    top_ = nullptr;
    window_ = nullptr;
    frameTime_ = 0.0f;
    frameSeconds_ = 0.0;
    rawFrameTime_ = 0.0f;
    timeScale_ = 1.0f;
    runFlags_.fetch_or(kRunning);
    samples_.fill(0.0);
    sampleIndex_ = 0;
    averagedSamples_ = 1;
    runFlags_.fetch_or(kStackHandling);
    fpsAccumulator_ = 0.0;
    fpsFrames_ = 0;
    fps_ = 0.0f;
    InstallWindowMessageHandlers();
}

void zrEngine::InstallWindowMessageHandlers() {
    if (!windowHandlers_.empty()) return;
    windowHandlers_.push_back(std::make_unique<EngineWindowHandler>(*this));
    WindowBase::AddHandler(windowHandlers_.back().get());
}

void zrEngine::SetDevices(VideoDevice* video, AudioDevice* audio, InputManager* input,
                          std::unique_ptr<FrameDevices> frameDevices) {
    video_ = video;
    audio_ = audio;
    input_ = input;
    frameDevices_ = frameDevices ? std::move(frameDevices) : std::make_unique<FrameDevices>();
    if (input_) frameDevices_->SetTextLookup([this](int32_t key) { return language_.GetText(key); });
    // The console is made once, with the devices; clearing the devices after Shutdown makes none.
    if (consoleFactory_ && !console_ && !shutDown_) console_ = consoleFactory_();
    runFlags_.fetch_and(~(kShowFps | kShowPrimitives | kShowVertices | kShowDrawCalls | kShowShaderConstants |
                          kShowShaderConstantsSkipped | kShowTextureSwitches));
}

void zrEngine::StartRunning() {
    if (video_ && startRunningHook_) startRunningHook_();
    timer_.Start();
}

void zrEngine::Shutdown() {
    shutDown_ = true;
    delete console_;
    console_ = nullptr;
    if (deviceDeleter_) {
        deviceDeleter_(video_, audio_, window_);
    } else if (audio_ || video_ || window_) {
        // Only the layer that made the devices knows their types (here they are only declared):
        // without its deleter they stay with their maker.
        LogWarning("ENGINE: shut down without a device deleter; the devices are left to their maker");
    }
    audio_ = nullptr;
    video_ = nullptr;
    window_ = nullptr;
    frameDevices_ = std::make_unique<FrameDevices>();
}

void zrEngine::RestoreWorkingDirectory() {
    if (!workingDirectory_.empty() && chdir(ToUtf8(workingDirectory_).c_str()) != 0)
        LogMessage("ENGINE: cannot return to the folder %s", workingDirectory_);
}

void zrEngine::AddOwnedCommand(std::unique_ptr<ConsoleCommand> command) {
    if (!command) return;
    AddCommand(command.get());
    ownedCommands_.push_back(std::move(command));
}

void zrEngine::AddInputPoller(InputPoller* poller) {
    if (poller && IndexOfPointer(pollers_, poller) < 0) pollers_.push_back(poller);
}

void zrEngine::RemoveInputPoller(InputPoller* poller) {
    EraseFirstPointer(pollers_, poller);
}

// ---- the frame ----------------------------------------------------------------------------------

void zrEngine::RunFrame() {
    bool loaded = true;
    do {
        MeasureFrameTime();
        Throttle();
    } while (StepMLPs(&loaded));
    frameDevices_->BeginAudioFrame();
    lastFrameUndrawn_ = false;
    if (video_) {
        if (FrameMayStayUndrawn()) {
            lastFrameUndrawn_ = true;
            undrawnSeconds_ += frameSeconds_;
            if (!drawingPaused_) LogDetail("zrEngine: the picture is unchanged; drawing paused");
            drawingPaused_ = true;
        } else {
            const bool lookingForChange = drawingPaused_ && !redrawRequested_;
            redrawRequested_ = false;
            undrawnSeconds_ = 0.0;
            // A queued console line runs after Present and may capture the frame (SCREENSHOT).
            bool queued = false;
            {
                CriticalSectionLock l(CommandLock());
                queued = !consoleLines_.empty();
            }
            frameDevices_->BeginScene(queued);
            Render(loaded);
            CompareDrawnFrame();
            frameDevices_->EndSceneAndPresent();
            // A look for a change that found none leaves drawing paused.
            if (drawingPaused_ && !(lookingForChange && lastPictureStill_)) {
                drawingPaused_ = false;
                LogDetail("zrEngine: drawing resumed");
            }
        }
    }
    frameDevices_->EndAudioFrame();
    RunConsoleQueue();
}

bool zrEngine::FrameMayStayUndrawn() const {
    // A look for a change every tenth of a second: what changes with time alone (a caret's blink,
    // a text from the network) shows at most that late.
    constexpr double kLookForChangeSeconds = 0.1;
    if (redrawRequested_ || !lastPictureStill_ || undrawnSeconds_ + frameSeconds_ >= kLookForChangeSeconds)
        return false;
    if (!window_ || desktopTool_ || !top_ || !(top_->GetFlags() & kDrawsOnlyWhenChanged)) return false;
    // A top still fading in over the processes under it.
    if (top_->GetFade() < 1.0f && std::any_of(stack_.begin(), stack_.end(), [](MLP* p) { return p != nullptr; }))
        return false;
    if (console_ && console_->IsOpen()) return false;
    if (runFlags_.load() & (kShowFps | kShowPrimitives | kShowVertices | kShowDrawCalls | kShowShaderConstants |
                            kShowShaderConstantsSkipped | kShowTextureSwitches))
        return false;
    // A playing video changes its texture, not what is drawn with it.
    if (frameDevices_->PlaysVideo()) return false;
    return ConfigStore().Find(u"DrawUnchangedFrames").GetInt(0) == 0;
}

void zrEngine::CompareDrawnFrame() {
    // The picture is known when the sprite renderer drew all of it; two such frames of one
    // signature are the same picture.
    uint64_t signature = 0;
    const bool known = frameDevices_->PictureSignature(&signature);
    lastPictureStill_ = known && haveSignature_ && signature == lastSignature_;
    haveSignature_ = known;
    lastSignature_ = signature;
}

void zrEngine::MeasureFrameTime() {
    // In double precision throughout: the processes see the frame time as a float, but the sums of
    // frame times (the running time, a process's time, WAIT, the frame counter's second) are made
    // of the exact values, so that frames of well under a microsecond still add up to real time.
    const double raw = timer_.Tick();
    samples_[static_cast<size_t>(sampleIndex_)] = raw;
    sampleIndex_ = (sampleIndex_ + 1) % 10;
    double sum = 0.0, weights = 0.0, w = 1.0;
    for (int32_t i = 0; i < averagedSamples_; ++i) {
        int32_t idx = (sampleIndex_ - 1 - i + 20) % 10;
        sum += w * samples_[static_cast<size_t>(idx)];
        weights += w;
        w *= 0.5;
    }
    frameSeconds_ = (sum / weights) * timeScale_;
    frameTime_ = static_cast<float>(frameSeconds_);
    ++fpsFrames_;
    const double rawScaled = raw * timeScale_;
    rawFrameTime_ = static_cast<float>(rawScaled);
    fpsAccumulator_ += rawScaled;
    // A second of frames, to the clock's nanosecond (a shortfall below that is rounding).
    if (fpsAccumulator_ >= 1.0 - 1e-9) {
        fps_ = static_cast<float>(fpsFrames_ / fpsAccumulator_);
        fpsFrames_ = 0;
        fpsAccumulator_ -= 1.0;
    }
}

void zrEngine::Throttle() {
    float sleep = sleepTime_;
    if (video_ && frameTime_ < 0.1f && window_ && !window_->IsForeground()) sleep += 0.05f;
    if (sleep >= 0.0f) SleepSeconds(sleep, *clock_);
}

void zrEngine::ReleaseStacked(bool keepFlagged) {
    std::vector<MLP*> kept;
    for (MLP* p : stack_) {
        if (p && keepFlagged && (p->GetFlags() & kKeepOnSwitch)) {
            kept.push_back(p);
            continue;
        }
        if (p) p->Release();
    }
    stack_.swap(kept);
}

bool zrEngine::StepMLPs(bool* loaded) {
    MLP* current = top_;
    *loaded = true;
    bool switched = false;
    const bool stacked = (runFlags_.load() & kStackHandling) != 0;
    if (!current) {
        Input(frameTime_);
        // Said once each time the stack runs empty: an idle program does not fill its log.
        if (console_ && NoProcessReportedBy() != this) LogMessage("zrEngine: No MLP loaded!");
        NoProcessReportedBy() = this;
        *loaded = false;
    } else {
        if (NoProcessReportedBy() == this) NoProcessReportedBy() = nullptr;
        LogDebug("zrEngine: Using %s for %.2f seconds", current->GetName(), current->GetTime());
        current->AddTime(frameSeconds_);
        runningTime_ += frameSeconds_;
        if (!(current->GetFlags() & kSkipEngineInput)) Input(frameTime_);
        if (stacked && top_ != current) {
            if (!(top_ && top_->GetFade() < 1.0f)) ReleaseStacked(false);
            current = top_;
            switched = true;
        }
        if (stacked) {
            std::vector<MLP*> snapshot = stack_;
            for (MLP* p : snapshot)
                if (p && (p->GetFlags() & kUpdateWhenStacked)) p->Update(frameTime_);
        }
        if (current) current->Update(frameTime_);
        if (stacked && top_ != current) {
            if (!(top_ && top_->GetFade() < 1.0f)) ReleaseStacked(true);
            current = top_;
            switched = true;
        }
    }
    if (console_) {
        console_->Update(frameTime_);
    }
    // Once per pass, with the pass's time.
    frameDevices_->AdvanceAnimatedTextures(frameTime_);
    return switched;
}

void zrEngine::Input(float dt) {
    if (!input_) return;
    float saved = frameTime_;
    frameTime_ = dt;
    frameDevices_->UpdateInput(dt);
    if (console_ && console_->IsOpen()) {
        if (consoleEnabled_) {
            if (frameDevices_->KeyPressed(kKeyTilde) || frameDevices_->KeyPressed(kKeyEscape))
                console_->Deactivate();
            else
                console_->InputStep(dt);
        }
    } else {
        if (console_ && consoleEnabled_ && frameDevices_->KeyPressed(kKeyTilde)) {
            console_->Activate();
        } else if (top_) {
            top_->Input(dt);
        }
        std::vector<InputPoller*> pollers = pollers_;
        for (InputPoller* p : pollers)
            p->Poll();
    }
    frameDevices_->UpdateAudio(dt);
    frameTime_ = saved;
}

void zrEngine::Render(bool loaded) {
    if (!loaded) frameDevices_->ClearWhole();
    const bool stacked = (runFlags_.load() & kStackHandling) != 0;
    if (!stacked) {
        if (top_) top_->Render();
    } else if (top_ && top_->GetFade() < 1.0f) {
        size_t k = 0;
        for (size_t i = stack_.size(); i-- > 0;)
            if (stack_[i] && stack_[i]->GetFade() >= 1.0f) {
                k = i;
                break;
            }
        std::vector<MLP*> kept;
        for (size_t i = 0; i < stack_.size(); ++i) {
            MLP* p = stack_[i];
            if (i < k && !(p && (p->GetFlags() & kKeepOnSwitch))) {
                if (p) p->Release();
                continue;
            }
            kept.push_back(p);
        }
        stack_.swap(kept);
        for (MLP* p : stack_)
            if (p) p->Render();
        top_->Render();
    } else if (top_) {
        ReleaseStacked(true);
        top_->Render();
    }
    if (console_) console_->Render();
    if (statistics_) {
        uint32_t f = runFlags_.load();
        auto Count = [this](FrameDevices::Counter c) { return frameDevices_->CounterValue(c); };
        if (f & kShowFps) statistics_->DrawLine(-180.0f, 20.0f, FormatString("%.4f", fps_));
        struct Line {
            uint32_t flag;
            float y;
            int32_t value;
        };
        const Line lines[] = {
            {kShowPrimitives, 40.0f, Count(FrameDevices::Counter::kPrimitives)},
            {kShowVertices, 60.0f, Count(FrameDevices::Counter::kVertices)},
            {kShowDrawCalls, 80.0f, Count(FrameDevices::Counter::kDrawCalls)},
            {kShowShaderConstants, 100.0f, Count(FrameDevices::Counter::kShaderConstantsSet)},
            {kShowShaderConstantsSkipped, 120.0f, Count(FrameDevices::Counter::kShaderConstantsSkipped)},
            {kShowTextureSwitches, 140.0f, Count(FrameDevices::Counter::kTextureSwitches)},
        };
        for (const Line& l : lines)
            if (f & l.flag) statistics_->DrawLine(-180.0f, l.y, FormatString("%d", l.value));
    }
}

// ---- processes ----------------------------------------------------------------------------------

void zrEngine::PushMLP(MLP* process, bool activate) {
    redrawRequested_ = true;
    if (!process) return;
    stack_.push_back(top_);
    process->SetFade(0.0f);
    previousTop_ = top_;
    if (top_) top_->Deactivate();
    process->SetTime(0.0f);
    if (activate) process->Activate();
    top_ = process;
}

void zrEngine::SetTopMLP(MLP* process, bool activate) {
    redrawRequested_ = true;
    previousTop_ = top_;
    if (top_) top_->Deactivate();
    top_ = process;
    if (process) {
        process->SetTime(0.0f);
        if (activate) process->Activate();
    }
}

void zrEngine::RemoveMLP(MLP* process) {
    redrawRequested_ = true;
    if (!process) return;
    for (MLP*& p : stack_)
        if (p == process) p = nullptr;
    if (previousTop_ == process) previousTop_ = nullptr;
    if (top_ == process) {
        process->Deactivate();
        top_ = nullptr;
    }
}

bool zrEngine::ExecuteCommand(WStringView command, const WString& argument) {
    // What a command changes is drawn at once.
    redrawRequested_ = true;
    std::vector<MLP*> stack = stack_;
    for (MLP* p : stack)
        if (p && p->RunCommand(command, argument)) return true;
    if (top_ && top_->RunCommand(command, argument)) return true;
    if (RunCommand(command, argument)) return true;
    if (console_ && console_->RunCommand(command, argument)) return true;
    return false;
}

void zrEngine::QueueConsoleLine(WStringView line) {
    CriticalSectionLock l(CommandLock());
    consoleLines_.emplace_back(line);
}

void zrEngine::RunConsoleQueue() {
    ++frameNumber_;
    Random15();
    CriticalSectionLock l(CommandLock());
    while (!consoleLines_.empty()) {
        WString line = std::move(consoleLines_.front());
        consoleLines_.pop_front();
        size_t blank = line.find(u' ');
        WString command = blank == WString::npos ? line : line.substr(0, blank);
        WString argument;
        if (blank != WString::npos && line.size() >= blank + 2) argument = line.substr(blank + 1);
        if (!ExecuteCommand(command, argument)) LogMessage("Command not recognized");
    }
}

}  // namespace zr
