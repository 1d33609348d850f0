// OGG sound files through OggDecoder and the mixing device.
#include "devices/audio/ogg_decoder.h"
#include "fuzz/sound_target.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zr::fuzz::FuzzSound(data, size, u".OGG",
                        [](zr::WStringView name, zr::Stream* s) { return new zr::OggDecoder(name, s); });
    return 0;
}
