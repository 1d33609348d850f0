// The console commands that the engine itself answers.
#include <memory>

#include "core/base/file_paths.h"
#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/base/tga_file.h"
#include "core/engine/engine.h"
#include "core/window/rtf_console.h"

namespace zr {

// Fills the engine's command table with small lambdas that read their argument when the command
// runs and then change engine state, such as run flags, time scale or log sinks. SCREENSHOT takes
// a longer path: it probes the device, may queue itself again for a later frame, and then
// TakeScreenshot writes the picture under a free name. A second call returns at once, so no name
// is registered twice.
void zrEngine::RegisterEngineCommands() {
    if (commandsRegistered_) return;
    commandsRegistered_ = true;
    auto add = [this](const char16_t* name, FunctionCommand::Body body) {
        AddOwnedCommand(std::make_unique<FunctionCommand>(name, std::move(body)));
    };
    // Builds the body of an on/off command for one flag bit. The bit is captured by value because
    // the body outlives this call, and the current state is read when the command runs, not at
    // registration.
    auto flagSwitch = [this](uint32_t bit) {
        return [this, bit](const WString& a) {
            SetRunFlag(bit, ParseSwitchArgument((GetRunFlags() & bit) != 0, a));
        };
    };
    add(u"EXIT", [this](const WString&) { RequestStop(); });
    add(u"FPS", flagSwitch(kShowFps));
    add(u"POLY", flagSwitch(kShowPrimitives));
    add(u"VERTEX", flagSwitch(kShowVertices));
    add(u"RENDERCALL", flagSwitch(kShowDrawCalls));
    add(u"SHADERVAR", flagSwitch(kShowShaderConstants));
    add(u"SHADERVARIGNORE", flagSwitch(kShowShaderConstantsSkipped));
    add(u"TEXSWITCH", flagSwitch(kShowTextureSwitches));
    add(u"TIMESCALAR", [this](const WString& a) {
        float s = ParseFloatAt(a);
        // Keeps the scale at 0.01 or more: an argument of 0 or -2 gives 0.01, while 0.5 stays 0.5.
        timeScale_ = s < 0.01f ? 0.01f : s;
    });
    add(u"PRINTMLPSTACK", [this](const WString&) {
        // top_ is held outside stack_, hence the one added here and the extra line after the loop.
        LogMessage("MLPStack has %d entries", static_cast<int32_t>(stack_.size() + 1));
        int32_t i = 0;
        for (MLP* p : stack_) {
            if (p)
                LogMessage("%d. %s", i, p->GetName());
            else
                LogMessage("%d. null", i);
            ++i;
        }
        if (top_)
            LogMessage("%d. %s", i, top_->GetName());
        else
            LogMessage("%d. null", i);
    });
    add(u"WIREFRAME", [this](const WString& a) {
        if (video_) frameDevices_->SetWireframe(ParseSwitchArgument(frameDevices_->Wireframe(), a));
    });
    add(u"MEMREPORT", [](const WString&) {});
    add(u"VER", [this](const WString&) { GlobalLog().Write(0, buildName_); });
    add(u"SLEEPTIME", [this](const WString& a) { sleepTime_ = ParseFloatAt(a); });
    add(u"SCREENSHOT", [this](const WString& a) {
        // A device that drew the last frame straight into the window no longer has it: the
        // next frame is kept for the capture (once; "kept" marks the second try).
        std::vector<uint32_t> pixels;
        int32_t w = 0, h = 0;
        // These pixels are a probe and are dropped; TakeScreenshot captures again. With "kept" the
        // probe is skipped, so a device that never has a picture cannot requeue the command
        // forever.
        if (video_ && WideTrim(a) != u"kept" && !frameDevices_->CaptureScreen(pixels, &w, &h)) {
            QueueConsoleLine(u"SCREENSHOT kept");
            return;
        }
        TakeScreenshot();
    });
    add(u"TEXDUMP", [this](const WString&) {
        frameDevices_->DumpStats();
    });
    add(u"Console", [this](const WString& a) { consoleEnabled_ = ParseIntAt(a) != 0; });
    add(u"RTFCONSOLE", [](const WString& a) {
        WString path = WideTrim(a);
        if (!IsSafeRelativePath(path)) {
            LogMessage("RTFCONSOLE: ^1%s^7 is not a file name inside the game's folder", path);
            return;
        }
        auto sink = std::make_unique<RtfConsole>(path);
        if (!sink->IsOpen()) {
            LogMessage("RTFCONSOLE: cannot write ^1%s^7", path);
            return;
        }
        // release() ends the ownership here, so the sink outlives this command; one that did not
        // open was freed at the return above.
        GlobalLog().AddSink(sink.release());
    });
    add(u"INITVQ",
        [](const WString&) { LogMessage("INITVQ: plug-in engines are not supported on this platform"); });
    add(u"LANGUAGEREFRESH", [this](const WString&) { language_.Load(); });
}

void zrEngine::TakeScreenshot() {
    if (!video_) return;
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    // The sides are widened before multiplying, as 65536 by 65536 would overflow 32 bits.
    if (!frameDevices_->CaptureScreen(pixels, &width, &height) || width <= 0 || height <= 0 ||
        pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height))
        return;
    WString name;
    // Pads the number to four digits and stops at the first unused name, so earlier shots are
    // kept: Shot0001.TGA, Shot0010.TGA, Shot1000.TGA.
    for (int32_t i = 1; i < INT32_MAX; ++i) {
        const char* zeros = i <= 9 ? "000" : i < 100 ? "00" : i < 1000 ? "0" : "";
        name = FormatString("Shot%s%d.TGA", zeros, i);
        if (!Files().Exists(name)) break;
    }
    if (!WriteTga24(name, pixels, width, height)) LogMessage("SCREENSHOT: cannot write ^1%s^7", name);
    timer_.Start();
}

}  // namespace zr
