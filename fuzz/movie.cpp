// Movie files through the movie decoder: every picture decoded and converted.
#include <cstdlib>
#include <memory>

#include "core/base/stream.h"
#include "devices/movie/movie_decoder.h"
#include "fuzz/fuzz_support.h"
#include "tests/devices/movie/movie_fixtures.h"

namespace {

// The seed writer goes unused, since WriteTestMovie puts each movie straight into the seed
// directory. The two seeds differ in codec, container and tone.
void MakeSeeds(const zr::fuzz::SeedWriter&) {
    const std::string dir = std::getenv("ZR_FUZZ_SEED_DIR");
    const std::vector<zr::test::MoviePicture> pictures = {{0xFF0000, 0x00FF00, 0x0000FF},
                                                          {0xFFFFFF, 0x000000, 0x808080}};
    struct Kind {
        const char* name;
        const char* codec;
        const char* container;
        double tone;
    };
    for (const Kind& k :
         {Kind{"Seed.avi", "mpeg4", "avi", 0.0}, Kind{"Seed.mkv", "mjpeg", "matroska", 440.0}}) {
        zr::test::TestMovie movie = zr::test::MovieOf(pictures, 4);
        movie.width = 32;
        movie.height = 16;
        movie.videoCodec = k.codec;
        movie.container = k.container;
        movie.toneFrequency = k.tone;
        std::string reason;
        zr::test::WriteTestMovie(dir + "/" + k.name, movie, &reason);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init(MakeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The stream gets its own copy of the input. The name stays Fuzz.avi whatever container the
    // bytes hold, the Matroska seed included.
    zr::MovieDecoder movie(u"Fuzz.avi", std::make_unique<zr::MemoryStream>(
                                            u"Fuzz.avi", std::vector<uint8_t>(data, data + size)));
    // At most 16 pictures are taken, which bounds the work of one input. GetPixels runs only after
    // NextFrame has succeeded, and the first failure ends the loop.
    for (int i = 0; i < 16 && movie.NextFrame(); ++i)
        movie.GetPixels();
    return 0;
}
