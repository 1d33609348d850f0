// Libraries bound on first use: not mapped before, mapped after the first call, and the calls
// arrive with their arguments as made (integers, floating point, variable argument lists).
#include "platform/lazy/lazy_library.h"

#include <SDL.h>
#include <gtest/gtest.h>
extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

#include <cstdio>
#include <fstream>
#include <string>

namespace zr::platform {
namespace {

// Whether a library whose file name starts with prefix is mapped into this process.
bool Mapped(const std::string& prefix) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const size_t slash = line.rfind('/');
        if (slash != std::string::npos && line.compare(slash + 1, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

TEST(LazyLibraryTest, TheWindowLibraryIsMappedOnItsFirstCall) {
    ASSERT_FALSE(Mapped("libSDL2")) << "nothing has called the library yet";
    EXPECT_FALSE(IsLazyLibraryLoaded("libSDL2-2.0.so.0"));
    SDL_version v{};
    SDL_GetVersion(&v);
    EXPECT_EQ(v.major, 2);
    EXPECT_TRUE(Mapped("libSDL2"));
    EXPECT_TRUE(IsLazyLibraryLoaded("libSDL2-2.0.so.0"));
    // Floating-point and variable arguments pass through the first call of each function intact.
    EXPECT_DOUBLE_EQ(SDL_pow(2.0, 10.0), 1024.0);
    EXPECT_FLOAT_EQ(SDL_powf(3.0f, 2.0f), 9.0f);
    char text[64];
    EXPECT_EQ(SDL_snprintf(text, sizeof text, "%d %s %.2f %c", 42, "args", 2.5, 'x'), 14);
    EXPECT_STREQ(text, "42 args 2.50 x");
    SDL_SetError("error %d of %s", 7, "seven");
    EXPECT_STREQ(SDL_GetError(), "error 7 of seven");
}

TEST(LazyLibraryTest, TheMediaLibrariesAreMappedOnTheirFirstCall) {
    ASSERT_FALSE(Mapped("libavutil")) << "nothing has called the library yet";
    ASSERT_FALSE(Mapped("libavcodec"));
    EXPECT_EQ(av_rescale(1000, 3, 4), 750);
    EXPECT_EQ(av_rescale_q(90000, AVRational{1, 90000}, AVRational{1, 1000}), 1000);
    EXPECT_TRUE(Mapped("libavutil"));
    EXPECT_FALSE(Mapped("libavcodec")) << "only the library called is loaded";
}

}  // namespace
}  // namespace zr::platform
