// The demo track drawn by the program: zrgame on a copy of the demo data, on the headless display,
// runs a script that starts the demo mission, waits for it to load and takes a screenshot. The
// camera stands behind the start grid looking along the bottom straight: the road lies below the
// horizon, the sky above it.
#include <gtest/gtest.h>

#include <string>

#include "platform/image/image.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

struct Rgb {
    int r, g, b;
};

class DemoTrackProgramTest : public ::testing::Test {
protected:
    DemoTrackProgramTest() { CopyRunData(dir.Path()); }

    int Run(const std::string& script) {
        dir.Write("Shot.cfg", script);
        ChildProcess game(ZRGAME_PATH, {"Shot.cfg"}, dir.Path(), {"ZR_HEADLESS=1"});
        EXPECT_TRUE(game.Started());
        game.CloseInput();
        const int code = game.Wait(kEventTimeout);
        output = game.Output();
        return code;
    }
    Rgb At(const platform::Image& image, int x, int y) const {
        const uint32_t p = image.Pixel(x, y);
        return Rgb{static_cast<int>(p & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>((p >> 16) & 0xFF)};
    }
    // The share of pixels in a band of rows for which the test holds.
    template <class Test>
    double Share(const platform::Image& image, int y0, int y1, Test test) const {
        int hits = 0, all = 0;
        for (int y = y0; y < y1; y += 2)
            for (int x = 0; x < image.width; x += 2, ++all)
                if (test(At(image, x, y))) ++hits;
        return all ? static_cast<double>(hits) / all : 0.0;
    }

    TempDir dir;
    std::string output;
};

// The start-up of the program as the demo's script has it, then the mission and the picture.
const char* const kScript =
    "APPNAME zrEngine Application\r\n"
    "VAR VideoMode 800x600@32\r\n"
    "FILE Config.cfg\r\n"
    "LANGUAGE English\r\n"
    "BLOCK\r\n"
    "CREATESPGAME CarDemo\r\n"
    "WAIT 1\r\n"
    "SCREENSHOT\r\n"
    "WAIT 0.2\r\n"
    "EXIT\r\n";

TEST_F(DemoTrackProgramTest, TheDemoMissionShowsTheRoadBelowTheHorizonAndTheSkyAbove) {
    ASSERT_EQ(Run(kScript), 0) << output;
    EXPECT_EQ(output.find("Failed loading"), std::string::npos) << output;
    EXPECT_EQ(output.find("damaged"), std::string::npos) << output;
    platform::Image image;
    std::string error;
    ASSERT_TRUE(platform::ReadImageFile(dir.File("Shot0001.TGA"), &image, &error)) << error << output;
    ASSERT_EQ(image.width, 800);
    ASSERT_EQ(image.height, 600);

    // The sky: blue over red and green across the top of the picture.
    const double sky = Share(image, 0, 120, [](Rgb c) { return c.b > c.r + 30 && c.b > 120; });
    EXPECT_GT(sky, 0.9) << output;
    // The road: grey (the asphalt's two greys under the light and the fog) in the bottom middle.
    const double road = Share(image, 480, 600, [](Rgb c) {
        return std::abs(c.r - c.g) < 24 && std::abs(c.b - c.g) < 40 && c.g > 30 && c.g < 200;
    });
    EXPECT_GT(road, 0.5) << output;
    // The walls' red and white stripes are somewhere below the horizon.
    const double walls = Share(image, 300, 600, [](Rgb c) { return c.r > 120 && c.g < 80 && c.b < 80; });
    EXPECT_GT(walls, 0.002);
}

}  // namespace
}  // namespace zr::test
