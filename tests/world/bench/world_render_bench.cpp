// Frames per second of the demo track drawn by the program, with the vis data on and off.
//
//   world_render_bench [FRAMES] [--window] [--fragments] [--uncut] [--uncovered] [--cleared]
//
// Runs the program's start-up in this process on a copy of the build's run data (build/rundata),
// with the program's own subsystems, at 800 x 600: starts the demo race (RaceDemo, its cars racing),
// generates the vis nodes over the traffic network and compiles them (TRAFFICVIS 400, VISCOMPILE),
// then flies the game camera along the race network, 60 units above the road and looking along it,
// FRAMES frames (default 300): once to warm up (the software renderer builds its code for each new
// kind of draw as it meets it), then five times with the vis data on (VISENABLE 1) by turns with
// five times with it off (each pair in the other order than the last: the race goes on), and prints for each the median frames per second and, as counts that
// the machine's load does not sway, the GL draws and the zrVisTest messages of a frame.
//   --window: on the display the application window picks (run it under xvfb-run -a, with Mesa's
//     software renderer) instead of the headless one; a plain clear-and-swap window of the same size
//     runs first, as the peer, and the flight with the vis data on runs once more with every frame
//     copied into the window (the device's own frame) instead of drawn straight into it.
//   --fragments: three more flights with the fragments of every draw counted: vis data on with one
//     material's parts drawn nearest first and then as gathered, and vis data off: the fragments
//     per frame, in all and of the kinds of draw that write the most.
//   --uncut: five more flights (vis data on) with the frame's cuts of fragments turned off
//     (spot lights held to their cones on the screen, the lit objects taken out of the main view
//     before its first pass, particles too faint to show and the fragments that change nothing
//     dropped by the alpha tests of the sprites, the car shadow and the lights), by turns with
//     five more with them on, and (with --fragments) one more
//     counted without them: the figures before the cuts, in the same run. Each figure of frames per
//     second is the median of the flights of its kind.
//   --uncovered: the same with the lit objects' pass 0 drawn in colour although their ambient pass
//     covers it (GlobalLighting::CoverInPassTwo off): five flights by turns with five with it on,
//     and (with --fragments) one more counted.
//   --cleared: five flights with the frame's clear filled at once (GLVideo::DeferFrameClears off),
//     by turns with five with it filled only where nothing covered it (the same pictures), and
//     (with --fragments) one more counted.
//   --unbatched: five flights with the text's glyphs drawn one batch each, by turns with five with
//     a batch per run of glyphs on one texture (the same pictures), and (with --fragments) one more
//     counted.
//   --without KIND (more than once for more kinds): what the draws of a kind cost: five flights
//     without the draws whose kind (as the fragment counts name it) begins with KIND, by turns with
//     five with them (the pictures differ: a measure, not a frame of the program).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/game_program.h"
#include "app/run_application.h"
#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "core/engine/app_settings.h"
#include "core/engine/command_queue.h"
#include "core/engine/engine.h"
#include "core/engine/subsystem.h"
#include "core/math/matrix.h"
#include "core/math/scalar.h"
#include "devices/materials/materials.h"
#include "devices/meshes/cube_mapper.h"
#include "devices/meshes/mesh_optimizer.h"
#include "devices/video/gl/gl_video.h"
#include "devices/video/sprite_renderer.h"
#include "game/game_mlp.h"
#include "game/game_startup.h"
#include "gui/fonts/font_table.h"
#include "platform/window/zr_window.h"
#include "tests/support/plain_frame.h"
#include "tests/support/test_support.h"
#include "world/lights/global_lighting.h"
#include "world/effects/particle_renderer.h"
#include "world/lights/light_manager.h"
#include "world/render/world_render.h"
#include "world/road_network.h"
#include "world/visibility/racing_scene.h"
#include "world/world_loader.h"

namespace zr {
namespace {

// The flight: the FLY command moves the camera one step and queues itself on the script for the
// next frame (a console line queued while the console's lines run would run in the same frame).
class FlySubsystem : public Subsystem {
public:
    // The flights, in order.
    enum Phase {
        kWarmUp,
        kVisOn,
        kVisOff,
        kCopied,
        kFragments,
        kFragmentsUnsorted,
        kUncut,
        kFragmentsUncut,
        kUncovered,
        kFragmentsUncovered,
        kWithout,
        kUnbatched,
        kFragmentsUnbatched,
        kFragmentsVisOff,
        kCleared,
        kFragmentsCleared,
        kPhases
    };
    FlySubsystem(int32_t frames, std::vector<Phase> phases, std::vector<std::string> without)
        : frames_(frames), phases_(std::move(phases)), without_(std::move(without)) {}
    const char* Name() const override { return "fly"; }
    void RegisterFactories(zrEngine& engine) override {
        engine.AddOwnedCommand(
            std::make_unique<FunctionCommand>(u"FLY", [this, &engine](const WString&) { Step(engine); }));
    }

    // The median of each kind of flight's frames per second (a kind can fly more than once).
    double Fps(Phase phase) const { return Median(fps_[phase]); }
    std::vector<double> fps_[kPhases];
    // The lowest and highest frames per second and processor time of a kind of flight, as text.
    std::string Range(Phase phase) const {
        if (fps_[phase].size() < 2) return std::string();
        const auto f = std::minmax_element(fps_[phase].begin(), fps_[phase].end());
        const auto c = std::minmax_element(cpuMs_[phase].begin(), cpuMs_[phase].end());
        char text[128];
        std::snprintf(text, sizeof text, " [%zu flights: %.1f to %.1f frames a second, %.1f to %.1f ms]",
                      fps_[phase].size(), *f.first, *f.second, c.first == cpuMs_[phase].end() ? 0.0 : *c.first,
                      c.second == cpuMs_[phase].end() ? 0.0 : *c.second);
        return text;
    }
    // The same of the processor time per frame, in milliseconds (all of the process's threads,
    // the software renderer's among them: less swayed by the machine's load than the wall clock).
    double CpuMs(Phase phase) const { return Median(cpuMs_[phase]); }
    std::vector<double> cpuMs_[kPhases];
    // GL draws and zrVisTest messages per frame of each flight of a kind.
    std::vector<double> draws_[kPhases];
    std::vector<double> tests_[kPhases];
    double Draws(Phase phase) const { return Median(draws_[phase]); }
    double Tests(Phase phase) const { return Median(tests_[phase]); }
    // Of the counted flights: parts of one material nearest first, as gathered, without the cuts,
    // with the lit objects' pass 0 in colour, a batch per glyph, and with the vis data off.
    static constexpr int kCountedKinds = 7;
    std::vector<gl::FragmentCount> fragments[kCountedKinds];
    int64_t countedFrames[kCountedKinds] = {0, 0, 0, 0, 0, 0, 0};

private:
    static double Median(std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) * 0.5;
    }

    // The slot of a counted flight, -1 for the others.
    static int Counted(Phase phase) {
        return phase == kFragments           ? 0
               : phase == kFragmentsUnsorted  ? 1
               : phase == kFragmentsUncut     ? 2
               : phase == kFragmentsUncovered ? 3
               : phase == kFragmentsUnbatched ? 4
               : phase == kFragmentsVisOff    ? 5
               : phase == kFragmentsCleared   ? 6
                                              : -1;
    }

    void Step(zrEngine& engine) {
        GameMLP* game = GameMLP::Current();
        RoadNetworks* nets = game ? game->GetRoadNetworks() : nullptr;
        const int32_t nodes = nets && nets->race ? nets->race->GetNodeCount() : 0;
        if (nodes < 2) {
            LogMessage("world_render_bench: the demo mission has no race network to fly along");
            engine.RequestStop();
            return;
        }
        const Phase phase = phases_[static_cast<size_t>(phase_)];
        auto* gl = dynamic_cast<gl::GLVideo*>(engine.GetVideoDevice());
        if (frame_ == 0) {
            engine.ExecuteCommand(u"VISENABLE", phase == kVisOff || phase == kFragmentsVisOff ? u"0" : u"1");
            if (gl) {
                gl->AllowFrameInWindow(phase != kCopied);
                gl->SkipDraws(phase == kWithout ? without_ : std::vector<std::string>());
                const bool batched = phase != kUnbatched && phase != kFragmentsUnbatched;
                SpriteRenderer::GlyphRuns() = batched;
                gl->DeferFrameClears(phase != kCleared && phase != kFragmentsCleared);
                if (Counted(phase) >= 0) gl->CountFragments(true);
                zrWorldRender::NearestFirst() = phase != kFragmentsUnsorted;
            }
            const bool cut = phase != kUncut && phase != kFragmentsUncut;
            zrLightManager::LimitToCone() = cut;
            zrParticleRenderer::CutUnseen() = cut;
            if (gl) gl->AllowAlphaTests(cut);
            GlobalLighting::GatherEarly() = cut;
            GlobalLighting::CoverInPassTwo() = phase != kUncovered && phase != kFragmentsUncovered;
            start_ = std::chrono::steady_clock::now();
            startCpu_ = std::clock();
            startFrame_ = engine.GetFrameNumber();
            startDraws_ = gl ? gl->GetStats().draws : 0;
            startTests_ = TestsSent(game);
        }
        // Once round the loop over the frames, between the race nodes.
        const float along = static_cast<float>(frame_) / static_cast<float>(frames_) * static_cast<float>(nodes);
        const int32_t i = static_cast<int32_t>(along) % nodes;
        const float f = along - std::floor(along);
        const Vector3 a = nets->race->GetNodePosition(i);
        const Vector3 b = nets->race->GetNodePosition((i + 1) % nodes);
        const Vector3 c = nets->race->GetNodePosition((i + 2) % nodes);
        const Vector3 at = a + (b - a) * f;
        Vector3 forward = (b - a) * (1.0f - f) + (c - b) * f;
        forward.y = 0.0f;
        forward = forward.LengthSquared() > 0.0f ? forward.Normalized() : Vector3(1.0f, 0.0f, 0.0f);
        zrCamera& camera = game->GetOwnCamera();
        camera.SetPosition(at + Vector3(0.0f, 60.0f, 0.0f));
        Matrix4 frame;
        MakeOrientationWithUp((forward + Vector3(0.0f, -0.1f, 0.0f)).Normalized(), Vector3::UnitY, &frame);
        MultiplyMatrixByAxisRotation(&frame, Vector3::UnitY, -kPi);
        camera.SetRotation(Quaternion::FromMatrix(frame));

        if (++frame_ >= frames_) {
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
            const int32_t frames = engine.GetFrameNumber() - startFrame_;
            fps_[phase].push_back(seconds > 0.0 ? frames / seconds : 0.0);
            if (frames > 0) {
                cpuMs_[phase].push_back(1000.0 * static_cast<double>(std::clock() - startCpu_) / CLOCKS_PER_SEC / frames);
                if (gl) draws_[phase].push_back(static_cast<double>(gl->GetStats().draws - startDraws_) / frames);
                tests_[phase].push_back(static_cast<double>(TestsSent(game) - startTests_) / frames);
            }
            if (gl && Counted(phase) >= 0) {
                const int k = Counted(phase);
                gl->CountFragments(false);
                fragments[k] = gl->FragmentCounts(&countedFrames[k]);
            }
            frame_ = 0;
            if (++phase_ == static_cast<int32_t>(phases_.size())) {
                engine.RequestStop();
                return;
            }
        }
        if (CommandQueue* queue = engine.GetSettings() ? engine.GetSettings()->commandQueue : nullptr) {
            queue->SetWait(1e-6);
            queue->Append(u"FLY", u"");
        }
    }

    static uint64_t TestsSent(GameMLP* game) {
        WorldFileLoader* world = game ? game->GetWorld() : nullptr;
        auto* scene = world ? dynamic_cast<zrRacingScene*>(world->GetRacingScene()) : nullptr;
        return scene ? scene->GetTestsSent() : 0;
    }

    int32_t frames_;
    std::vector<Phase> phases_;
    std::vector<std::string> without_;
    int32_t frame_ = 0;
    int32_t phase_ = 0;
    int32_t startFrame_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::clock_t startCpu_ = 0;
    int64_t startDraws_ = 0;
    uint64_t startTests_ = 0;
};

}  // namespace
}  // namespace zr

namespace {

// Five flights of each kind by turns, the pairs in alternating order (a b, b a, a b, ...): the race
// goes on meanwhile (skid marks gather, cars move), and a kind that always flew second would
// always meet the later race.
void ByTurns(std::vector<zr::FlySubsystem::Phase>& phases, zr::FlySubsystem::Phase a, zr::FlySubsystem::Phase b) {
    for (int i = 0; i < 5; ++i) {
        phases.push_back(i % 2 == 0 ? a : b);
        phases.push_back(i % 2 == 0 ? b : a);
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zr;
    int32_t frames = 300;
    bool window = false, countFragments = false, uncut = false, uncovered = false, unbatched = false, cleared = false;
    std::vector<std::string> without;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--window")
            window = true;
        else if (a == "--fragments")
            countFragments = true;
        else if (a == "--uncut")
            uncut = true;
        else if (a == "--uncovered")
            uncovered = true;
        else if (a == "--unbatched")
            unbatched = true;
        else if (a == "--cleared")
            cleared = true;
        else if (a == "--without" && i + 1 < argc)
            without.push_back(argv[++i]);
        else
            frames = std::max(10, std::atoi(argv[i]));
    }
    // The first flight meets every kind of draw first; the flights with the vis data on and off
    // then go by turns, so that neither has the machine's quieter minutes or the earlier race to
    // itself.
    std::vector<FlySubsystem::Phase> phases = {FlySubsystem::kWarmUp};
    ByTurns(phases, FlySubsystem::kVisOn, FlySubsystem::kVisOff);
    if (window) phases.push_back(FlySubsystem::kCopied);
    if (countFragments) {
        phases.push_back(FlySubsystem::kFragments);
        phases.push_back(FlySubsystem::kFragmentsUnsorted);
        phases.push_back(FlySubsystem::kFragmentsVisOff);
    }
    if (uncut) {
        // Flights with and without the cuts by turns, five of each, for medians side by side on a
        // machine whose load changes (the race goes on meanwhile).
        ByTurns(phases, FlySubsystem::kUncut, FlySubsystem::kVisOn);
        if (countFragments) phases.push_back(FlySubsystem::kFragmentsUncut);
    }
    if (uncovered) {
        ByTurns(phases, FlySubsystem::kUncovered, FlySubsystem::kVisOn);
        if (countFragments) phases.push_back(FlySubsystem::kFragmentsUncovered);
    }
    if (unbatched) {
        ByTurns(phases, FlySubsystem::kUnbatched, FlySubsystem::kVisOn);
        if (countFragments) phases.push_back(FlySubsystem::kFragmentsUnbatched);
    }
    if (cleared) {
        ByTurns(phases, FlySubsystem::kCleared, FlySubsystem::kVisOn);
        if (countFragments) phases.push_back(FlySubsystem::kFragmentsCleared);
    }
    if (!without.empty()) {
        ByTurns(phases, FlySubsystem::kWithout, FlySubsystem::kVisOn);
    }
    test::TempDir dir;
    setenv("ZR_TEST_DATA", ZR_RUNDATA_DIR, 0);
    test::CopyRunData(dir.Path());
    if (chdir(dir.Path().c_str()) != 0) return 1;
    double plain = 0.0;
    std::string driver = "headless";
    if (window) {
        // The peer: a plain window of the same size on the same display, the GL finished each frame.
        plain = test::PlainClearAndSwap(3.0, true, &driver);
    } else {
        setenv("ZR_HEADLESS", "1", 1);
    }
    dir.Write("Bench.cfg",
              "APPNAME zrEngine Application\r\nDEBUG 1\r\nVAR VideoMode 800x600@32\r\nFILE Config.cfg\r\n"
              "LANGUAGE English\r\nBLOCK\r\nSLEEPTIME 0\r\nCREATESPGAME RaceDemo\r\nBLOCK\r\nTRAFFICVIS 400\r\n"
              "VISCOMPILE\r\nFLY\r\n");
    GlobalLog().SetVerbosity(1);
    // A shown window keeps to the display's refresh rate unless told otherwise.
    ConfigStore().Set(u"FrameRateCap", u"0");

    zrEngine engine;
    ApplicationSettings settings;
    settings.configScript = u"Bench.cfg";
    settings.windowed = true;
    settings.resX = 800;
    settings.resY = 600;
    // The program's own subsystems (the vis commands come with the game's), then the flight.
    FlySubsystem fly(frames, phases, without);
    GameProgram program(engine);
    std::vector<Subsystem*> subsystems = program.Subsystems();
    subsystems.push_back(&fly);
    const int code = RunApplication(engine, settings, GameProgram::Hooks(), subsystems);
    std::printf("demo track, 800 x 600, %d frames along the race network, display %s\n", frames, driver.c_str());
    if (window) std::printf("  plain clear and swap (finished): %.1f frames per second\n", plain);
    std::printf("  warm-up flight (vis data on): %.1f frames per second\n", fly.Fps(FlySubsystem::kWarmUp));
    for (FlySubsystem::Phase phase : {FlySubsystem::kVisOn, FlySubsystem::kVisOff}) {
        std::printf("  vis data %s %.1f frames per second", phase == FlySubsystem::kVisOn ? "on: " : "off:",
                    fly.Fps(phase));
        if (plain > 0.0) std::printf(" (%.2f of plain)", fly.Fps(phase) / plain);
        std::printf(", %.1f ms of processor time a frame, %.1f draws and %.1f zrVisTest messages a frame%s\n",
                    fly.CpuMs(phase), fly.Draws(phase), fly.Tests(phase), fly.Range(phase).c_str());
    }
    if (fly.Fps(FlySubsystem::kVisOff) > 0.0)
        std::printf("  vis data on / off: %.3f of the frames per second, %.3f of the processor time\n",
                    fly.Fps(FlySubsystem::kVisOn) / fly.Fps(FlySubsystem::kVisOff),
                    fly.CpuMs(FlySubsystem::kVisOff) > 0.0 ? fly.CpuMs(FlySubsystem::kVisOn) / fly.CpuMs(FlySubsystem::kVisOff)
                                                            : 0.0);
    if (window) {
        std::printf("  vis data on, every frame copied into the window: %.1f frames per second",
                    fly.Fps(FlySubsystem::kCopied));
        if (plain > 0.0) std::printf(" (%.2f of plain)", fly.Fps(FlySubsystem::kCopied) / plain);
        std::printf("\n");
    }
    if (uncut) {
        std::printf("  vis data on, without the cuts of fragments: %.1f frames per second",
                    fly.Fps(FlySubsystem::kUncut));
        if (plain > 0.0) std::printf(" (%.2f of plain)", fly.Fps(FlySubsystem::kUncut) / plain);
        std::printf(", %.1f ms of processor time a frame%s", fly.CpuMs(FlySubsystem::kUncut),
                    fly.Range(FlySubsystem::kUncut).c_str());
        std::printf("\n");
    }
    if (uncovered) {
        std::printf("  vis data on, the lit objects' pass 0 in colour: %.1f frames per second",
                    fly.Fps(FlySubsystem::kUncovered));
        if (plain > 0.0) std::printf(" (%.2f of plain)", fly.Fps(FlySubsystem::kUncovered) / plain);
        std::printf(", %.1f ms of processor time a frame%s", fly.CpuMs(FlySubsystem::kUncovered),
                    fly.Range(FlySubsystem::kUncovered).c_str());
        std::printf("\n");
    }
    if (unbatched) {
        std::printf("  vis data on, a batch per glyph: %.1f frames per second",
                    fly.Fps(FlySubsystem::kUnbatched));
        if (plain > 0.0) std::printf(" (%.2f of plain)", fly.Fps(FlySubsystem::kUnbatched) / plain);
        std::printf(", %.1f ms of processor time a frame%s\n", fly.CpuMs(FlySubsystem::kUnbatched),
                    fly.Range(FlySubsystem::kUnbatched).c_str());
        std::printf("  vis data on, as drawn (by turns): %.1f frames per second", fly.Fps(FlySubsystem::kVisOn));
        if (plain > 0.0) std::printf(" (%.2f of plain)", fly.Fps(FlySubsystem::kVisOn) / plain);
        std::printf(", %.1f ms of processor time a frame%s\n", fly.CpuMs(FlySubsystem::kVisOn),
                    fly.Range(FlySubsystem::kVisOn).c_str());
    }
    if (cleared) {
        std::printf("  vis data on, the frame's clear filled at once: %.1f frames per second", fly.Fps(FlySubsystem::kCleared));
        if (plain > 0.0) std::printf(" (%.2f of plain)", fly.Fps(FlySubsystem::kCleared) / plain);
        std::printf(", %.1f ms of processor time a frame%s\n", fly.CpuMs(FlySubsystem::kCleared),
                    fly.Range(FlySubsystem::kCleared).c_str());
    }
    if (!without.empty()) {
        std::string kinds;
        for (const std::string& k : without)
            kinds += (kinds.empty() ? "" : ", ") + k;
        std::printf("  vis data on, without the draws of %s: %.1f frames per second", kinds.c_str(),
                    fly.Fps(FlySubsystem::kWithout));
        if (plain > 0.0) std::printf(" (%.2f of plain)", fly.Fps(FlySubsystem::kWithout) / plain);
        std::printf(", %.1f ms of processor time a frame%s\n", fly.CpuMs(FlySubsystem::kWithout),
                    fly.Range(FlySubsystem::kWithout).c_str());
        std::printf("  vis data on, with them (by turns): %.1f frames per second, %.1f ms of processor time a frame%s\n",
                    fly.Fps(FlySubsystem::kVisOn), fly.CpuMs(FlySubsystem::kVisOn),
                    fly.Range(FlySubsystem::kVisOn).c_str());
    }
    static const char* const kCountedFlights[FlySubsystem::kCountedKinds] = {
        "vis data on, one material's parts nearest first", "vis data on, one material's parts as gathered",
        "vis data on, without the cuts", "vis data on, the lit objects' pass 0 in colour",
        "vis data on, a batch per glyph", "vis data off", "vis data on, the frame's clear filled at once"};
    for (int k = 0; k < FlySubsystem::kCountedKinds && countFragments; ++k) {
        if (fly.countedFrames[k] <= 0) continue;
        int64_t total = 0;
        for (const gl::FragmentCount& c : fly.fragments[k])
            total += c.fragments;
        const double n = static_cast<double>(fly.countedFrames[k]);
        std::printf("  fragments per frame (%lld frames, %s): %.0f, %.2f window-fulls\n",
                    static_cast<long long>(fly.countedFrames[k]), kCountedFlights[k], total / n,
                    total / n / (800.0 * 600.0));
        for (size_t i = 0; i < fly.fragments[k].size() && i < 12; ++i) {
            const gl::FragmentCount& c = fly.fragments[k][i];
            std::printf("    %10.0f  %6.1f draws  %s\n", c.fragments / n, c.draws / n, c.what.c_str());
        }
    }
    return code;
}
