// Ghost files ("Scripts\<race>\SP_<n>.zrGhost"), read whole and as headers, as the race and the
// front end read them.
#include "actors/drivers/ghost_recording.h"
#include "core/base/stream.h"
#include "fuzz/fuzz_support.h"

namespace {

// A recording as the human driver makes it: the demo car, a default setup, some inputs.
std::vector<uint8_t> Recorded(int32_t samples, const char16_t* name) {
    zr::GhostRecording r;
    r.bestLap = 62.5f;
    r.clock = 3.0f + static_cast<float>(samples) / 75.0f;
    r.driverName = name;
    r.carName = u"Swift";
    r.carSetup = zr::CarSetup(false);
    r.participantId = 1;
    for (int32_t i = 0; i < samples; ++i) {
        zr::GhostSample s;
        s.time = static_cast<float>(i) / 75.0f;
        s.input.SetThrottle(1.0f);
        s.input.SetSteering(static_cast<float>(i % 9) / 4.0f - 1.0f);
        s.input.SetGear(1 + i % 4);
        r.samples.push_back(s);
    }
    return r.Encode();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init([](const zr::fuzz::SeedWriter& write) {
        write("empty.zrGhost", Recorded(0, u""));
        write("short.zrGhost", Recorded(5, u"Player 1"));
        write("lap.zrGhost", Recorded(300, u"Demo Driver"));
        std::vector<uint8_t> cut = Recorded(20, u"Player 1");
        cut.resize(cut.size() - 3);
        write("cut.zrGhost", cut);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        zr::MemoryStream s(u"Scripts\\Fuzz\\SP_0.zrGhost", std::vector<uint8_t>(data, data + size));
        zr::GhostRecording r;
        if (r.Read(s, true)) r.Encode();
    }
    {
        zr::MemoryStream s(u"Scripts\\Fuzz\\SP_0.zrGhost", std::vector<uint8_t>(data, data + size));
        zr::GhostRecording r;
        r.Read(s, false);
    }
    return 0;
}
