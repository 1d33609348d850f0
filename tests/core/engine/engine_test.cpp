#include "core/engine/engine.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/resource_factory.h"
#include "core/base/text_tree.h"
#include "core/engine/process/command_registrant.h"
#include "devices/frame/frame_devices.h"
#include "devices/video/texture.h"

#include "tests/core/engine/engine_fixture.h"

namespace zr::test {
namespace {

using EngineTest = EngineFixture;

TEST_F(EngineTest, FrameTimeIsAWeightedMeanOfRecentFrames) {
    engine.GetTimer().Start();
    Frame(0.02);
    EXPECT_NEAR(engine.GetFrameTime(), 0.02f, 1e-6);
    engine.SetAveragedSamples(2);
    Frame(0.04);
    // (newest + 0.5 * previous) / 1.5
    EXPECT_NEAR(engine.GetFrameTime(), (0.04f + 0.5f * 0.02f) / 1.5f, 1e-6);
    engine.SetAveragedSamples(3);
    Frame(0.01);
    EXPECT_NEAR(engine.GetFrameTime(), (0.01f + 0.5f * 0.04f + 0.25f * 0.02f) / 1.75f, 1e-6);
    engine.SetAveragedSamples(1);
    engine.SetTimeScale(0.5f);
    Frame(0.04);
    EXPECT_NEAR(engine.GetFrameTime(), 0.02f, 1e-6);
    EXPECT_NEAR(engine.GetRawFrameTime(), 0.02f, 1e-6);
}

TEST_F(EngineTest, FramesPerSecondOverOneSecond) {
    engine.GetTimer().Start();
    for (int i = 0; i < 10; ++i)
        Frame(0.1);
    EXPECT_NEAR(engine.GetFps(), 10.0f, 0.01f);
}

// Frames far shorter than a float can add to a running total (100 ns against the 0.24 us step of
// a float near 2 s) still add up: WAIT, the running time, the process's time and the frame counter
// keep real time, while the processes see each frame's time as a float.
TEST_F(EngineTest, TimeSumsKeepRealTimeWhateverTheFrameLength) {
    RecordingMLP top(u"top", nullptr);
    engine.SetTopMLP(&top, false);
    queue->LoadText(u"WAIT 2\nVAR WAITED 1\n", u"test");
    queue->Execute();
    engine.GetTimer().Start();
    const double runningBefore = engine.GetRunningTime();
    for (int i = 0; i < 200000; ++i)
        Frame(100e-9);
    EXPECT_FLOAT_EQ(top.lastDt, 100e-9f);
    EXPECT_NEAR(engine.GetRunningTime() - runningBefore, 0.02, 1e-9);
    EXPECT_NEAR(top.GetTime(), 0.02f, 1e-7f);
    EXPECT_EQ(engine.GetFps(), 0.0f) << "not a second yet";
    EXPECT_FALSE(ConfigStore().HasKey(u"WAITED"));
    Frame(1.98 - 1e-6);
    EXPECT_FALSE(ConfigStore().HasKey(u"WAITED")) << "a microsecond of the wait is left";
    EXPECT_NEAR(engine.GetFps(), 200001 / 1.999999, 0.5) << "the frames of the first second and more";
    Frame(1e-6);
    EXPECT_TRUE(ConfigStore().HasKey(u"WAITED"));
    EXPECT_NEAR(engine.GetRunningTime() - runningBefore, 2.0, 1e-9);
    EXPECT_NEAR(top.GetTime(), 2.0f, 1e-6f);
    engine.SetTopMLP(nullptr, false);
    ConfigStore().Set(u"WAITED", u"");
}

// The engine's frame advances every animated texture once, by the frame time.
TEST_F(EngineTest, AnimatedTexturesAdvanceOncePerFrame) {
    struct Picture : Texture {
        Picture() : Texture(kTexture2D) {}
        float GetImageWidth() const override { return 4.0f; }
        float GetImageHeight() const override { return 4.0f; }
        int32_t GetFormat() const override { return kFormatR8G8B8; }
    };
    AnimatedTexture animated(nullptr);
    auto* a = new Picture;
    auto* b = new Picture;
    animated.AddFrame(a);
    animated.AddFrame(b);
    animated.AddStep(a, 0.25f);
    animated.AddStep(b, 0.25f);
    RecordingMLP top(u"top", nullptr);
    engine.SetTopMLP(&top, false);
    engine.GetTimer().Start();
    const struct {
        double frame;
        int position;
        float timeOnPosition;
    } steps[] = {{0.125, 0, 0.125f}, {0.125, 0, 0.25f}, {0.125, 1, 0.125f}, {0.25, 0, 0.125f}, {0.5, 0, 0.125f}};
    for (const auto& step : steps) {
        Frame(step.frame);
        EXPECT_EQ(animated.GetPosition(), step.position) << step.frame;
        EXPECT_FLOAT_EQ(animated.GetTimeOnPosition(), step.timeOnPosition);
        EXPECT_EQ(animated.GetCurrent(), step.position == 0 ? static_cast<Texture*>(a) : b);
    }
    // Without a process the frame still advances them.
    engine.SetTopMLP(nullptr, false);
    Frame(0.25);
    EXPECT_EQ(animated.GetPosition(), 1);
}

TEST_F(EngineTest, SleepTimeAndThrottle) {
    engine.GetTimer().Start();
    Frame();
    int64_t before = clock.SleptMilliseconds();
    Frame();
    EXPECT_EQ(clock.SleptMilliseconds(), before);  // -1: never sleeps
    engine.ExecuteCommand(u"SLEEPTIME", u"0.02");
    Frame();
    EXPECT_EQ(clock.SleptMilliseconds(), before + 20);
    engine.ExecuteCommand(u"SLEEPTIME", u"-1");
    Frame();
    EXPECT_EQ(clock.SleptMilliseconds(), before + 20);
}

TEST_F(EngineTest, ConsoleLinesAreOfferedFromTheOldestProcessToTheEngine) {
    std::vector<std::string> order;
    RecordingMLP bottom(u"bottom", nullptr), top(u"top", nullptr);
    FunctionCommand onBottom(u"WHO", [&](const WString&) { order.push_back("bottom"); });
    FunctionCommand onTop(u"WHO", [&](const WString&) { order.push_back("top"); });
    FunctionCommand onlyTop(u"TOPONLY", [&](const WString& a) { order.push_back("top:" + ToUtf8(a)); });
    bottom.AddCommand(&onBottom);
    top.AddCommand(&onTop);
    top.AddCommand(&onlyTop);
    engine.PushMLP(&bottom, false);
    engine.PushMLP(&top, false);

    engine.QueueConsoleLine(u"who");
    engine.QueueConsoleLine(u"TopOnly ");      // one blank and nothing after it: empty argument
    engine.QueueConsoleLine(u"TOPONLY  two");  // the argument keeps the second blank
    engine.QueueConsoleLine(u"NOSUCHCOMMAND x");
    engine.RunConsoleQueue();
    EXPECT_EQ(order, (std::vector<std::string>{"bottom", "top:", "top: two"}));
    EXPECT_TRUE(log.Contains("Command not recognized"));
    bottom.RemoveCommand(&onBottom);
    top.RemoveCommand(&onTop);
    top.RemoveCommand(&onlyTop);
}

// One name, one command per process: a second command of a name the process (or the engine) holds
// is refused, the first stays, and the refusal names both registrants; the same command again is no
// second registration.
TEST_F(EngineTest, ASecondCommandOfANameIsRefusedNamingBothRegistrants) {
    TakeCommandRefusals();
    std::vector<std::string> heard;
    RecordingMLP process(u"zrTestMLP", nullptr);
    FunctionCommand first(u"RACEINFO", [&](const WString&) { heard.push_back("first"); });
    FunctionCommand second(u"raceinfo", [&](const WString&) { heard.push_back("second"); });
    FunctionCommand onEngine(u"EXIT", [&](const WString&) { heard.push_back("engine's second"); });
    {
        CommandRegistrant who("the race commands");
        process.AddCommand(&first);
        process.AddCommand(&first);
    }
    EXPECT_TRUE(TakeCommandRefusals().empty()) << "the same command again";
    {
        CommandRegistrant outer("the configuration script");
        CommandRegistrant who("the dedicated server");
        process.AddCommand(&second);
        engine.AddCommand(&onEngine);
    }
    const std::vector<CommandRefusal> refusals = TakeCommandRefusals();
    ASSERT_EQ(refusals.size(), 2u);
    EXPECT_EQ(ToUtf8(refusals[0].Text()),
              "Console command raceinfo is registered twice with zrTestMLP: by the race commands, then by the "
              "dedicated server; the second is refused");
    EXPECT_EQ(refusals[1].process, u"zrEngine");
    EXPECT_EQ(refusals[1].first, "an unnamed registrant") << "the fixture's start-up names nobody";
    EXPECT_EQ(refusals[1].second, "the dedicated server");
    EXPECT_TRUE(log.Contains("Console command raceinfo is registered twice with zrTestMLP")) << log.Text();
    EXPECT_EQ(second.GetOwner(), nullptr);
    // The first stays and answers; removing the refused one takes nothing away.
    process.RemoveCommand(&second);
    ASSERT_TRUE(process.RunCommand(u"RACEINFO", u""));
    EXPECT_EQ(engine.FindCommand(u"EXIT") == &onEngine, false);
    EXPECT_EQ(heard, std::vector<std::string>{"first"});
    EXPECT_TRUE(TakeCommandRefusals().empty()) << "taken once";
    process.RemoveCommand(&first);
}

TEST_F(EngineTest, FirstPushStacksAnEmptyEntry) {
    RecordingMLP game(u"GameMLP", nullptr);
    engine.PushMLP(&game, true);
    log.Clear();
    engine.ExecuteCommand(u"printmlpstack", u"");
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"MLPStack has 2 entries", "0. null", "1. GameMLP"}));
}

TEST_F(EngineTest, SwitchFromUpdateCompletesInTheSameFrame) {
    std::vector<std::string> j;
    RecordingMLP a(u"a", &j), b(u"b", &j);
    a.fadeOnActivate = 1.0f;
    b.fadeOnActivate = 1.5f;  // complete at once
    engine.PushMLP(&a, true);
    Frame();  // the stack cleanup of a's own push happens in render
    j.clear();
    bool pushed = false;
    a.onUpdate = [&] {
        if (pushed) return;
        pushed = true;
        engine.PushMLP(&b, true);
    };
    Frame();
    // a pushed b during its update: the stack is released in the same frame and b steps at once.
    EXPECT_EQ(j, (std::vector<std::string>{"a:input", "a:update", "a:deactivate", "b:activate", "a:release",
                                           "b:input", "b:update"}));
    EXPECT_EQ(engine.GetTopMLP(), &b);
    EXPECT_TRUE(engine.GetStack().empty());
}

TEST_F(EngineTest, FadingSwitchDrawsTheOldProcessBeneath) {
    std::vector<std::string> j;
    RecordingMLP a(u"a", &j), b(u"b", &j);
    a.fadeOnActivate = 1.0f;
    engine.PushMLP(&a, true);
    Frame();
    engine.PushMLP(&b, true);  // fade 0: the switch is in progress
    j.clear();
    Frame();
    // b is top and updated; a stays stacked but (without the update flag) is not updated.
    EXPECT_EQ(j, (std::vector<std::string>{"b:input", "b:update"}));
    EXPECT_EQ(engine.GetStack().size(), 2u);  // the null entry and a
    b.SetFade(1.0f);
    j.clear();
    Frame();
    // Faded in: a is released (no keep flag); only b is left.
    EXPECT_EQ(j, (std::vector<std::string>{"b:input", "b:update"}));
}

TEST_F(EngineTest, StackedProcessesWithFlagsKeepUpdatingAndSurvive) {
    std::vector<std::string> j;
    RecordingMLP a(u"a", &j), b(u"b", &j);
    a.SetFlags(MLP::kUpdateWhenStacked | MLP::kKeepOnSwitch);
    a.fadeOnActivate = 1.0f;
    engine.PushMLP(&a, true);
    Frame();
    b.fadeOnActivate = 1.0f;
    engine.PushMLP(&b, true);
    j.clear();
    Frame();
    EXPECT_EQ(j, (std::vector<std::string>{"b:input", "a:update", "b:update"}));
    ASSERT_FALSE(engine.GetStack().empty());
    EXPECT_EQ(engine.GetStack().back(), &a);
}

TEST_F(EngineTest, TopWithInputFlagBlocksTheEngineInput) {
    std::vector<std::string> j;
    RecordingMLP a(u"a", &j);
    a.SetFlags(MLP::kSkipEngineInput);
    engine.PushMLP(&a, true);
    input->Press(kKeyTilde);
    Frame();
    // The input device was not even updated.
    EXPECT_FALSE(input->WasPressed(kKeyTilde));
    EXPECT_EQ(std::count(j.begin(), j.end(), "a:input"), 0);
}

TEST_F(EngineTest, SwitchCommandsToggleAndSet) {
    struct Case {
        const char16_t* arg;
        bool expected;
    };
    const Case sequence[] = {{u"1", true}, {u"1", true},   {u"", false},
                             {u"", true},  {u" 0", false}, {u"x", true}};
    for (const Case& c : sequence) {
        engine.ExecuteCommand(u"FPS", c.arg);
        EXPECT_EQ((engine.GetRunFlags() & zrEngine::kShowFps) != 0, c.expected) << ToUtf8(c.arg);
    }
    engine.ExecuteCommand(u"TIMESCALAR", u"0");
    EXPECT_FLOAT_EQ(engine.GetTimeScale(), 0.01f);
    engine.ExecuteCommand(u"TIMESCALAR", u"-3");
    EXPECT_FLOAT_EQ(engine.GetTimeScale(), 0.01f);
    engine.ExecuteCommand(u"TIMESCALAR", u"2");
    EXPECT_FLOAT_EQ(engine.GetTimeScale(), 2.0f);
    EXPECT_TRUE(engine.ExecuteCommand(u"console", u"0"));  // the one lower-case name, in any case
    EXPECT_FALSE(engine.IsConsoleEnabled());
    log.Clear();
    engine.ExecuteCommand(u"VER", u"");
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"zrEngine [Build 3.5.250]"}));
    engine.ExecuteCommand(u"EXIT", u"");
    EXPECT_FALSE(engine.IsRunning());
}

TEST_F(EngineTest, RenderingDrawsTheFadingStackBeneathTheTop) {
    FakeVideoDevice video;
    AttachDevices(engine, &video, nullptr, input);
    std::vector<std::string> j;
    RecordingMLP a(u"a", &j), b(u"b", &j);
    Frame();
    // No process: a white clear of target, depth and stencil.
    EXPECT_EQ(video.calls, (std::vector<std::string>{"begin", "clear 7", "end", "present"}));
    a.fadeOnActivate = 1.0f;
    engine.PushMLP(&a, true);
    Frame();
    engine.PushMLP(&b, true);
    j.clear();
    Frame();
    EXPECT_EQ(j, (std::vector<std::string>{"b:input", "b:update", "a:render", "b:render"}));
    b.SetFade(1.0f);
    j.clear();
    Frame();
    EXPECT_EQ(j, (std::vector<std::string>{"b:input", "b:update", "a:release", "b:render"}));
    AttachDevices(engine, nullptr, nullptr, input);
}

// A console line queued for the end of the frame may capture it after Present (SCREENSHOT): the
// device is told before the frame is drawn, so that it keeps the frame; other frames are not kept.
TEST_F(EngineTest, AFrameWithQueuedConsoleLinesIsKeptForACaptureAfterPresent) {
    FakeVideoDevice video;
    AttachDevices(engine, &video, nullptr, input);
    Frame();
    EXPECT_EQ(video.calls, (std::vector<std::string>{"begin", "clear 7", "end", "present"}));
    video.calls.clear();
    engine.QueueConsoleLine(u"VER");
    Frame();
    EXPECT_EQ(video.calls, (std::vector<std::string>{"keep", "begin", "clear 7", "end", "present"}));
    video.calls.clear();
    Frame();
    EXPECT_EQ(video.calls, (std::vector<std::string>{"begin", "clear 7", "end", "present"}));
    AttachDevices(engine, nullptr, nullptr, input);
}

TEST_F(EngineTest, ScreenshotsTakeTheFirstFreeNumber) {
    FakeVideoDevice video;
    AttachDevices(engine, &video, nullptr, input);
    TempDir dir;
    MountDataFolder(dir.Path());
    for (int i : {1, 2, 4})
        dir.Write("Shot000" + std::to_string(i) + ".TGA", "x");
    std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.Path());
    engine.ExecuteCommand(u"SCREENSHOT", u"");
    engine.ExecuteCommand(u"SCREENSHOT", u"");
    std::filesystem::current_path(cwd);
    std::string tga = dir.Read("Shot0003.TGA");
    ASSERT_EQ(tga.size(), 18u + 12u);
    EXPECT_EQ(tga.substr(0, 18), std::string("\0\0\2\0\0\0\0\0\0\0\0\0\2\0\2\0\x18\0", 18));
    // Bottom row first, three bytes (blue, green, red) a pixel.
    EXPECT_EQ(tga.substr(18), std::string("\0\0\xFF\xFF\xFF\xFF\xFF\0\0\0\xFF\0", 12));
    EXPECT_EQ(dir.Read("Shot0005.TGA").size(), 30u);
    AttachDevices(engine, nullptr, nullptr, input);
}

TEST_F(EngineTest, StartupSetsTheResourceSearchFolders) {
    TempDir dir;
    MountDataFolder(dir.Path());
    dir.Write("Shaders/Plain.ZRS", "a");
    dir.Write("Shaders/Sprite/Plain.ZRS", "b");
    dir.Write("Menu/Images/Logo.ZRT", "c");
    dir.Write("Models/UnitBox.ZRM", "d");
    // Folders added later are searched first.
    EXPECT_EQ(ShaderFactory().Resolve(u"plain.zrs"), u"Shaders\\Sprite\\plain.zrs");
    EXPECT_EQ(TextureFactory().Resolve(u"Logo.ZRT"), u"Menu\\Images\\Logo.ZRT");
    EXPECT_EQ(MeshFactory().Resolve(u"UnitBox.ZRM"), u"Models\\UnitBox.ZRM");
    EXPECT_EQ(SoundFactory().Resolve(u"Missing.WAV"), u"");
    EXPECT_TRUE(log.Contains("SoundFactory: Sound ^1Missing.WAV^7 not found!"));
}

TEST_F(EngineTest, NoProcessStillRunsFrames) {
    Frame();
    Frame();
    EXPECT_EQ(engine.GetFrameNumber(), 2);
}

}  // namespace
}  // namespace zr::test
