// The demo track drawn by the program: zrgame on a copy of the demo data, on the headless display,
// runs a script that starts the demo mission, waits for it to load and takes a screenshot. The
// camera stands behind the start grid looking along the bottom straight: the road lies below the
// horizon, the sky above it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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
    "BLOCK\r\n"  // until the loading screen hands over to the game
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

    // The reviewed picture (DemoTrack.ppm: the means of 8 x 8 blocks): close on average, and few
    // blocks far off. The shot and its block means, in the reference's form, are kept in the build
    // tree for review.
    std::string means = "P6\n100 75\n255\n";
    std::ifstream in(std::string(ZR_SOURCE_DIR) + "/tests/world/render/DemoTrack.ppm", std::ios::binary);
    const std::string ppm((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string header = "P6\n100 75\n255\n";
    ASSERT_EQ(ppm.size(), header.size() + 100 * 75 * 3);
    ASSERT_EQ(ppm.compare(0, header.size(), header), 0);
    double total = 0.0;
    int far = 0;
    for (int by = 0; by < 75; ++by)
        for (int bx = 0; bx < 100; ++bx) {
            int sum[3] = {0, 0, 0};
            for (int y = by * 8; y < by * 8 + 8; ++y)
                for (int x = bx * 8; x < bx * 8 + 8; ++x) {
                    const Rgb c = At(image, x, y);
                    sum[0] += c.r;
                    sum[1] += c.g;
                    sum[2] += c.b;
                }
            int worst = 0;
            for (int k = 0; k < 3; ++k) {
                const int want = static_cast<uint8_t>(ppm[header.size() + (by * 100 + bx) * 3 + k]);
                const int got = (sum[k] + 32) / 64;
                means.push_back(static_cast<char>(got));
                const int d = std::abs(got - want);
                total += d;
                worst = std::max(worst, d);
            }
            if (worst > 40) ++far;
        }
    {
        std::error_code error;
        std::filesystem::create_directories(ZR_SHOTS_DIR, error);
        std::filesystem::copy_file(dir.File("Shot0001.TGA"), std::string(ZR_SHOTS_DIR) + "/DemoTrack.TGA",
                                   std::filesystem::copy_options::overwrite_existing, error);
        std::ofstream(std::string(ZR_SHOTS_DIR) + "/DemoTrack.ppm", std::ios::binary) << means;
    }
    EXPECT_LT(total / (100 * 75 * 3), 4.0) << "the shot is in " << ZR_SHOTS_DIR;
    EXPECT_LT(far, 75) << "blocks far from the reference; the shot is in " << ZR_SHOTS_DIR;
}

TEST_F(DemoTrackProgramTest, DamagedVisAndSkyFilesAreNamedAndTheTrackIsStillDrawn) {
    // A vis file cut short after its header, and a lighting file cut inside its fog values.
    dir.Write("Maps/World.ZRV", std::string("ZR2\x0a\0\0\0\x01\0\0\0\0", 12));
    dir.Write("Skies/Demo/Lighting.QNS", std::string("ZR2\x06\0\0\0\0\0", 10));
    ASSERT_EQ(Run(kScript), 0) << output;
    EXPECT_NE(output.find("Maps\\World.ZRV is damaged"), std::string::npos) << output;
    EXPECT_NE(output.find("Skies\\Demo\\Lighting.QNS"), std::string::npos) << output;
    platform::Image image;
    ASSERT_TRUE(platform::ReadImageFile(dir.File("Shot0001.TGA"), &image));
    EXPECT_GT(Share(image, 0, 120, [](Rgb c) { return c.b > c.r + 30 && c.b > 120; }), 0.9) << output;
    EXPECT_GT(Share(image, 480, 600,
                    [](Rgb c) { return std::abs(c.r - c.g) < 24 && std::abs(c.b - c.g) < 40 && c.g > 30 && c.g < 200; }),
              0.5);
}

}  // namespace
}  // namespace zr::test
