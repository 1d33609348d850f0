// Force-feedback effect files.
#include "devices/input/force_feedback.h"
#include "fuzz/fuzz_support.h"

namespace {

// The two seeds differ in form as well as content: the first has a comment, CRLF line ends, an
// effect count and keys prefixed for the second effect, the other bare newlines and a single
// effect without a count.
void MakeSeeds(const zr::fuzz::SeedWriter& write) {
    write("Road.ffe",
          zr::fuzz::ToBytes("; road feel\r\nEffects 2\r\nKind Spring\r\nMagnitude 0.6\r\n"
                            "2.Kind Periodic\r\n2.Waveform Sine\r\n2.Magnitude 0.2\r\n2.Period 0.05\r\n"));
    write("Crash.ffe",
          zr::fuzz::ToBytes("Kind Ramp\nStart 1\nEnd -0.5\nDuration 0.4\nDirection 270\n"
                            "AttackTime 0.1\nAttackLevel 0.2\nFadeTime 0.1\nFadeLevel 0\nRepeat 3\n"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init(MakeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zr::ParseEffectText(zr::WidenString(std::string(reinterpret_cast<const char*>(data), size)), u"Fuzz.ffe");
    return 0;
}
