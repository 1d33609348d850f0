// Ghost texts of the data tool ("zrdata ghost"): read into a recording that must encode and read
// back with the same samples; a wrong text gives messages, never a fault.
#include <string>
#include <vector>

#include "actors/drivers/ghost_recording.h"
#include "core/base/stream.h"
#include "fuzz/fuzz_support.h"
#include "tools/zrdata/ghost_source.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init([](const zr::fuzz::SeedWriter& write) {
        const std::string text =
            "driver A B  # name\ncar Swift\nslot 3\nbestLap 12.5\nrate 10\n"
            "drive 1.5 throttle 0.5 steer -0.25 gear 2\ndrive 0.2 brake 1 handbrake 1 gear -1\n";
        write("inputs.txt", std::vector<uint8_t>(text.begin(), text.end()));
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;  // the sample limit, not the text, bounds the work
    zr::GhostRecording ghost;
    std::vector<std::string> errors;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (zr::tools::ReadGhostSource(text, "fuzz.txt", &ghost, &errors)) {
        if (ghost.samples.empty() || ghost.samples.size() > static_cast<size_t>(zr::tools::kMaxGhostSamples))
            __builtin_trap();
        zr::MemoryStream s(u"Scripts\\Fuzz\\SP_0.zrGhost", ghost.Encode());
        zr::GhostRecording back;
        if (!back.Read(s, true) || back.samples.size() != ghost.samples.size()) __builtin_trap();
    } else if (errors.empty()) {
        __builtin_trap();
    }
    return 0;
}
