// The data tool's ghost texts: the samples a drive line makes, what a wrong text is told, and the
// demo ghost of the loop in the assembled demo data, which is the game's own ghost file of its text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "actors/drivers/ghost_recording.h"
#include "core/base/stream.h"
#include "tools/zrdata/ghost_source.h"

namespace zr::test {
namespace {

// Checks the ghost text reader of the data tool from both sides: good texts become samples, wrong
// ones become messages. The first two tests pass short texts straight to ReadGhostSource and look
// at the recording or the errors it fills. The last reads the loop's real source text, encodes the
// result and compares it byte for byte with the ghost files in the assembled data. That test needs
// ZR_TEST_DATA to name the data folder and ZR_SOURCE_DIR to be defined by the build.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(GhostSourceTest, DriveLinesHoldTheirInputsAtTheRate) {
    GhostRecording g;
    std::vector<std::string> errors;
    // The name line carries doubled spaces and a trailing remark: the outer spaces and the remark
    // go, while the two spaces inside the name stay.
    ASSERT_TRUE(tools::ReadGhostSource("driver  Ann  Lee  # the rival\ncar Swift\nslot 1\nrate 10\n"
                                       "drive 0.5 throttle 1 steer -0.5 gear 2\nrate 2\ndrive 1 brake 1\n",
                                       "g.txt", &g, &errors))
        << errors.front();
    EXPECT_EQ(ToUtf8(g.driverName), "Ann  Lee");
    EXPECT_EQ(ToUtf8(g.carName), "Swift");
    EXPECT_EQ(g.participantId, 1);
    // 0.5 s at rate 10 gives five samples, at 0.0 to 0.4; the rate then changes to 2 and 1 s gives
    // two more, at 0.5 and 1.0, so seven in all.
    ASSERT_EQ(g.samples.size(), 7u);
    EXPECT_FLOAT_EQ(g.samples[4].time, 0.4f);
    EXPECT_FLOAT_EQ(g.samples[5].time, 0.5f);
    EXPECT_FLOAT_EQ(g.samples[6].time, 1.0f);
    EXPECT_EQ(g.samples[0].input.GetGear(), 2);
    EXPECT_GT(g.samples[0].input.GetThrottle(), 0.9f);
    EXPECT_LT(g.samples[0].input.GetSteering(), -0.4f);
    // Inputs do not carry over from one drive line to the next: the second names no gear and no
    // throttle, so it has gear 1 and throttle 0 instead of the 2 and 1 before it.
    EXPECT_EQ(g.samples[5].input.GetGear(), 1);
    EXPECT_EQ(g.samples[5].input.GetThrottle(), 0.0f);
    EXPECT_GT(g.samples[5].input.GetBrake(), 0.9f);
    EXPECT_FLOAT_EQ(g.clock, 1.5f);
    EXPECT_FLOAT_EQ(g.bestLap, 1.5f);  // the whole time when not named
}

TEST(GhostSourceTest, WrongTextsAreToldByLineAndGiveNothing) {
    const std::string head = "driver A\ncar Swift\n";
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {"car Swift\ndrive 1\n", "g.txt: no driver line"},
        {"driver A\ndrive 1\n", "g.txt: no car line"},
        {head, "g.txt: no drive line"},
        {head + "drive 0\n", "g.txt:3: drive needs seconds"},
        {head + "drive 601\n", "g.txt:3: drive needs seconds"},
        {head + "drive nan\n", "g.txt:3: drive needs seconds"},
        {head + "drive 1 throttle 2\n", "g.txt:3: throttle needs a number from 0 to 1"},
        {head + "drive 1 steer -1.5\n", "g.txt:3: steer needs a number from -1 to 1"},
        {head + "drive 1 gear 8\n", "g.txt:3: gear needs a whole number"},
        {head + "drive 1 gear\n", "g.txt:3: gear needs a value"},
        {head + "drive 1 nitro 1\n", "g.txt:3: unknown input nitro"},
        {head + "slot 8\ndrive 1\n", "g.txt:3: slot needs"},
        {head + "rate 0\ndrive 1\n", "g.txt:3: rate needs"},
        {head + "bestLap -1\ndrive 1\n", "g.txt:3: bestLap needs"},
        {head + "car Hauler\ndrive 1\n", "g.txt:3: car is given twice"},
        {head + "lap 1\ndrive 1\n", "g.txt:3: unknown statement lap"},
        {head + "rate 200\ndrive 600\ndrive 600\ndrive 600\n", "g.txt:6: more than 262144 samples"},
    };
    for (const Case& c : cases) {
        GhostRecording g;
        // A value set beforehand shows that a failed read leaves the caller's recording as it was.
        g.carName = u"kept";
        std::vector<std::string> errors;
        EXPECT_FALSE(tools::ReadGhostSource(c.text, "g.txt", &g, &errors)) << c.text;
        ASSERT_FALSE(errors.empty()) << c.text;
        // A match at position 0 means the error begins with the expected words, so the end of a
        // message may change freely.
        EXPECT_EQ(errors.front().rfind(c.message, 0), 0u) << errors.front();
        EXPECT_EQ(ToUtf8(g.carName), "kept");
    }
}

TEST(GhostSourceTest, TheLoopsDemoGhostIsItsTextInTheGamesGhostFile) {
    const char* data = std::getenv("ZR_TEST_DATA");
    ASSERT_NE(data, nullptr) << "the assembled demo data is missing (ZR_TEST_DATA)";
    const std::string source = ReadFile(std::string(ZR_SOURCE_DIR) + "/data/Scripts/src/LoopGhost.txt");
    GhostRecording g;
    std::vector<std::string> errors;
    ASSERT_TRUE(tools::ReadGhostSource(source, "LoopGhost.txt", &g, &errors));
    const std::vector<uint8_t> expected = g.Encode();
    // One text serves all four weathers, so SP_0 to SP_3 must hold identical bytes.
    for (int weather = 0; weather < 4; ++weather) {
        const std::string file = ReadFile(std::string(data) + "/Scripts/Loop/SP_" + std::to_string(weather) + ".zrGhost");
        ASSERT_FALSE(file.empty()) << "no demo ghost for weather " << weather;
        EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.end()), expected);
        GhostRecording read;
        MemoryStream s(u"Scripts\\Loop\\SP_0.zrGhost", std::vector<uint8_t>(file.begin(), file.end()));
        ASSERT_TRUE(read.Read(s, true));
        EXPECT_EQ(ToUtf8(read.driverName), "Loop Ghost");
        EXPECT_EQ(ToUtf8(read.carName), "Swift");
        EXPECT_EQ(read.participantId, 1);
        EXPECT_FLOAT_EQ(read.clock, g.clock);
        EXPECT_FLOAT_EQ(read.bestLap, g.bestLap);
    }
}

}  // namespace
}  // namespace zr::test
