// Frames per second of the engine's statistics frame beside a plain clear-and-swap program.
//
//   frame_bench [--seconds S]
//
// Both run at 800 x 600 on the same display: the one the application window picks. It needs a real
// display: the headless window keeps its presents to the refresh rate and shows nothing, so without
// one run it under a virtual X server (xvfb-run -a frame_bench), with Mesa's software renderer.
//   - plain: a window with a GL context that clears and swaps, nothing else; then the same with a
//     frame kept off screen and copied into the window as Present does (the limit of such a frame);
//   - engine: the program's start-up (RunApplication) on the demo data with a script that turns on
//     the frame statistics (FPS 1) and runs for S seconds; the frames are counted as the statistics
//     line is drawn, after a second of warming up.
// The engine's window has the plain one's size (windowed): full screen it would be the desktop's, and
// its frame would be scaled on the way. The ratio of the two is printed with its goal (0.8).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/run_application.h"
#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "core/engine/app_settings.h"
#include "core/engine/command_queue.h"
#include "core/engine/engine.h"
#include "core/engine/subsystem.h"
#include "devices/audio/audio_device.h"
#include "devices/materials/materials.h"
#include "devices/video/gl/gl_video_factory.h"
#include "devices/video/sprite_renderer.h"
#include "gui/fonts/font_table.h"
#include "platform/gl/gl.h"
#include "platform/window/app_window.h"
#include "platform/window/video_driver.h"
#include "platform/window/zr_window.h"
#include "tests/support/plain_frame.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr double kWarmUp = 1.0;
using zr::test::PlainClearAndSwap;

// Counts the frames by their frames-per-second line, and draws it as the program does.
class CountingStatistics : public zr::StatisticsRenderer {
public:
    void DrawLine(float x, float y, zr::WStringView text) override {
        if (x == -180.0f && y == 20.0f) {
            const auto now = Clock::now();
            if (frames == 0 && first == Clock::time_point()) first = now;
            const double t = std::chrono::duration<double>(now - first).count();
            if (t < kWarmUp) {
                counted = now;
            } else {
                ++frames;
                last = now;
            }
        }
        zr::SpriteRenderer* sprites = zr::GetSpriteRenderer();
        zr::Font* font = zr::GetDefaultFont();
        if (!sprites || !font) return;
        sprites->DrawText(text, *font, zr::Vector2(x, y), zr::kAlignRight | 1, zr::ColorF{1, 1, 1, 1},
                          sprites->GetAlphaShader(), true);
    }
    double Fps() const {
        const double t = std::chrono::duration<double>(last - counted).count();
        return t > 0 ? frames / t : 0.0;
    }
    Clock::time_point first{}, counted{}, last{};
    int frames = 0;
};

// The program's materials, as its start-up list has them.
class MaterialsSubsystem : public zr::Subsystem {
public:
    const char* Name() const override { return "materials"; }
    void Prepare(zr::zrEngine&, zr::ApplicationSettings&) override { zr::RegisterMaterials(); }
};

// The program's text subsystem with the counting statistics lines; gamma: a black level for the
// gamma ramp set when running starts (0: the identity).
class CountingTextSubsystem : public zr::Subsystem {
public:
    explicit CountingTextSubsystem(float gamma) : gamma_(gamma) {}
    const char* Name() const override { return "text"; }
    void SetUpVideo(zr::zrEngine& engine) override { zr::LoadFonts(engine.GetVideoDevice()); }
    void StartRunning(zr::zrEngine& engine) override {
        if (gamma_ > 0.0f) engine.GetVideoDevice()->SetGamma(gamma_, 0.0f);
        sprites_ = std::make_unique<zr::SpriteRenderer>(*engine.GetVideoDevice());
        zr::SetSpriteRenderer(sprites_.get());
        engine.SetStatisticsRenderer(&statistics_);
    }
    void ReleaseDevices(zr::zrEngine& engine) override {
        engine.SetStatisticsRenderer(nullptr);
        zr::SetSpriteRenderer(nullptr);
        sprites_.reset();
        zr::ReleaseFonts();
    }
    double Fps() const { return statistics_.Fps(); }

private:
    float gamma_;
    std::unique_ptr<zr::SpriteRenderer> sprites_;
    CountingStatistics statistics_;
};

// gamma: a black level for the gamma ramp (0: the identity).
double EngineStatisticsFrame(double seconds, float gamma, const std::string& data) {
    char pattern[] = "/tmp/zr_frame_bench_XXXXXX";
    const std::string dir = mkdtemp(pattern);
    std::error_code ec;
    fs::copy(data, dir, fs::copy_options::recursive, ec);
    std::ofstream(dir + "/FrameBench.cfg") << "VAR VideoMode 800x600@32\r\nBLOCK\r\nFPS 1\r\nWAIT "
                                           << (seconds + kWarmUp + 0.5) << "\r\nEXIT\r\n";
    const fs::path previous = fs::current_path();
    fs::current_path(dir);

    zr::zrEngine engine;
    zr::ApplicationSettings settings;
    settings.configScript = u"FrameBench.cfg";
    // A window of the plain program's size: full screen, the frame would be scaled to the desktop's.
    settings.windowed = true;
    zr::PlatformHooks hooks;
    hooks.createWindow = [](const zr::WString& title, const zr::WindowRect& client,
                            bool fullScreen) -> zr::WindowBase* {
        return zr::zrWindow::Create(title, client, fullScreen).release();
    };
    hooks.desktopSize = [](int32_t* w, int32_t* h) { return zr::GetDesktopSize(w, h); };
    hooks.createVideo = [] { return zr::CreateVideoDevice(); };
    MaterialsSubsystem materials;
    CountingTextSubsystem text(gamma);
    const std::vector<zr::Subsystem*> subsystems = {&materials, &text};
    int pipeFds[2];
    if (pipe(pipeFds) == 0) hooks.consoleInputFd = pipeFds[0];  // no console lines
    zr::RunApplication(engine, settings, hooks, subsystems);
    fs::current_path(previous);
    fs::remove_all(dir);
    return text.Fps();
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 4.0;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--seconds") seconds = std::atof(argv[i + 1]);
        if (std::string(argv[i]) == "--only") only = argv[i + 1];
    }
    zr::GlobalLog().AddSink(new zr::ConsoleSink(stderr));
    // The program keeps a shown window to the display's refresh rate; the bench counts what it can do.
    zr::ConfigStore().Set(u"FrameRateCap", u"0");
    std::string driver;
    double plain = 0, plainFinished = 0, plainCopy = 0, frame = 0, frameRamp = 0;
    if (only.empty() || only == "plain") {
        plain = PlainClearAndSwap(seconds, false, &driver);
        plainFinished = PlainClearAndSwap(seconds, true, &driver);
        plainCopy = PlainClearAndSwap(seconds, true, &driver, true);
    }
    if (only.empty() || only == "engine") frame = EngineStatisticsFrame(seconds, 0.0f, ZR_RUNDATA);
    if (only.empty() || only == "ramp") frameRamp = EngineStatisticsFrame(seconds, 0.1f, ZR_RUNDATA);
    std::printf("display: SDL driver \"%s\", %d x %d\n", driver.c_str(), kWidth, kHeight);
    std::printf("%-52s %10s\n", "frames per second", "fps");
    std::printf("%-52s %10.0f\n", "plain clear and swap", plain);
    std::printf("%-52s %10.0f\n", "plain clear, swap and wait for the GL to finish", plainFinished);
    std::printf("%-52s %10.0f\n", "plain clear off screen, copy to the window, swap", plainCopy);
    std::printf("%-52s %10.0f\n", "engine statistics frame (identity ramp)", frame);
    std::printf("%-52s %10.0f\n", "engine statistics frame (a gamma ramp)", frameRamp);
    if (plainFinished > 0 && frame > 0) {
        const double ratio = frame / plainFinished;
        std::printf("%-52s %10.2f (goal >= 0.80: %s)\n", "ratio, identity ramp / plain with finish", ratio,
                    ratio >= 0.8 ? "met" : "MISSED");
        std::printf("%-52s %10.2f\n", "ratio, identity ramp / plain", frame / plain);
        if (plainCopy > 0)
            std::printf("%-52s %10.2f\n", "ratio, identity ramp / plain with the copy", frame / plainCopy);
    }
    return 0;
}
