// MP3, WMA and M4A sound files through the media decoder and the mixing device.
#include <cstdlib>

#include "devices/audio/media_decoder.h"
#include "fuzz/sound_target.h"
#include "tests/devices/audio/audio_fixtures.h"

namespace {

void MakeSeeds(const zr::fuzz::SeedWriter&) {
    // Short tones from the project's encoders (whichever the library has).
    const std::string dir = std::getenv("ZR_FUZZ_SEED_DIR");
    const std::vector<int16_t> tone = zr::test::Tone(440.0, 22050, 2205, 2, 0.5);
    for (const char* container : {"mp3", "ipod"}) {
        std::string reason;
        bool missing = false;
        zr::test::EncodeMedia(dir + "/Seed." + (std::string(container) == "mp3" ? "MP3" : "M4A"), container,
                              tone, 2, 22050, &reason, &missing);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init(MakeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zr::fuzz::FuzzSound(data, size, u".MP3",
                        [](zr::WStringView name, zr::Stream* s) { return new zr::MediaDecoder(name, s); });
    return 0;
}
