// An engine on a manual clock with a scripted input device, for tests of the engine shell.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "core/base/file_system.h"
#include "core/engine/app_settings.h"
#include "core/engine/command_queue.h"
#include "core/engine/engine.h"
#include "devices/frame/frame_devices.h"
#include "devices/input/input_manager.h"
#include "devices/video/video_device.h"
#include "tests/support/test_support.h"

namespace zr::test {

// A process that records what the engine does to it.
class RecordingMLP : public MLP {
public:
    // The journal is borrowed, so it must outlive the process. Several processes can share one,
    // which shows their calls in a single order.
    RecordingMLP(WStringView name, std::vector<std::string>* journal) : MLP(name), journal_(journal) {}
    void Input(float) override { Note("input"); }
    void Update(float dt) override {
        lastDt = dt;
        Note("update");
        // The callback runs after the note, so whatever it triggers, such as a push that
        // deactivates this process, is journalled behind "update".
        if (onUpdate) onUpdate();
    }
    void Render() override { Note("render"); }
    void Activate() override {
        Note("activate");
        // A negative value leaves the fade alone, while 0 and above are set as the process becomes
        // active.
        if (fadeOnActivate >= 0) SetFade(fadeOnActivate);
    }
    void Deactivate() override { Note("deactivate"); }
    void Release() override { Note("release"); }
    void Note(const std::string& what) {
        // A null journal turns recording off. Otherwise an entry reads name, colon, event, as in
        // "a:update".
        if (journal_) journal_->push_back(ToUtf8(GetName()) + ":" + what);
    }
    float fadeOnActivate = -1.0f;
    float lastDt = 0.0f;
    std::function<void()> onUpdate;

private:
    std::vector<std::string>* journal_;
};

// A video device that records the engine's calls and captures a fixed picture.
class FakeVideoDevice : public VideoDevice {
public:
    bool Reset(WindowBase*, int32_t w, int32_t h, int32_t, std::vector<Texture*>*) override {
        backBufferWidth_ = w;
        backBufferHeight_ = h;
        calls.push_back("reset");
        return true;
    }
    void SetGamma(float, float) override {}
    void BeginScene() override { calls.push_back("begin"); }
    void Clear(int32_t flags, const ColorF&, float, int32_t) override {
        calls.push_back("clear " + std::to_string(flags));
    }
    void EndScene() override { calls.push_back("end"); }
    void Present() override { calls.push_back("present"); }
    void KeepFrameCopy() override { calls.push_back("keep"); }
    bool CaptureScreen(std::vector<uint32_t>& pixels, int32_t* w, int32_t* h) override {
        *w = 2;
        *h = 2;
        // Top row: blue, green; bottom row: red, white (bytes blue, green, red, alpha).
        pixels = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
        return true;
    }
    void DumpStats() override { calls.push_back("dump"); }
    std::vector<std::string> calls;
};

class EngineFixture : public ::testing::Test {
protected:
    // The body runs once all members exist, so the addresses handed to the engine here are those
    // of finished objects.
    EngineFixture() : engine(clock) {
        engine.SetSettings(&settings);
        engine.Startup(0);
        queue = std::make_unique<CommandQueue>(engine);
        settings.commandQueue = queue.get();
        input = new ScriptedInputDevice;
        AttachDevices(engine, nullptr, nullptr, input);
        engine.StartRunning();
    }
    ~EngineFixture() override {
        // The fixture owns the input device, so the engine must let go of it before it is deleted.
        AttachDevices(engine, nullptr, nullptr, nullptr);
        delete input;
    }
    // One frame of the given length.
    void Frame(double seconds = 0.01) {
        // The clock moves first, so that RunFrame measures this length. The queue is updated last,
        // by the same exact time, and so a WAIT counts the frame just run.
        clock.Advance(seconds);
        engine.RunFrame();
        queue->Update(engine.GetExactFrameTime());
    }

    // Declared first, so it is already there when the engine is built and started, and it is
    // destroyed after the other members.
    LogCapture log{3};
    // Must stay above the engine, whose constructor takes it: members are built in the order of
    // their declaration.
    ManualClock clock;
    zrEngine engine;
    ApplicationSettings settings;
    std::unique_ptr<CommandQueue> queue;
    ScriptedInputDevice* input;
};

}  // namespace zr::test
