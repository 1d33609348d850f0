// Ghost files: the layout, cut samples, damaged headers, saving through a temporary file, and the
// ghost driver's replay order.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "actors/drivers/ghost_driver.h"
#include "actors/drivers/ghost_recording.h"
#include "core/base/file_system.h"
#include "core/base/stream.h"

namespace zr::test {
namespace {

// Five samples at 0.0 to 2.0 seconds, with throttle rising from 0 to 1 in quarters and steering
// alternating between -0.5 and 0.5, so swapped or repeated samples show up in a comparison. The
// tests rely on the count of five and on the lengths of both names.
GhostRecording Sample() {
    GhostRecording r;
    r.bestLap = 61.25f;
    r.clock = 75.5f;
    r.driverName = u"Racer \u00e9";
    r.carName = u"Swift";
    r.carSetup = CarSetup(true);
    r.carSetup.engineLevel = 2;
    r.participantId = 3;
    for (int i = 0; i < 5; ++i) {
        GhostSample s;
        s.time = 0.5f * static_cast<float>(i);
        s.input.SetThrottle(static_cast<float>(i) / 4.0f);
        s.input.SetSteering(i % 2 ? 0.5f : -0.5f);
        r.samples.push_back(s);
    }
    return r;
}

// The bytes come from memory and the path only names the stream, so no file is needed. Passing
// false for samples asks for the header alone.
bool Load(const std::vector<uint8_t>& bytes, GhostRecording* out, bool samples = true) {
    MemoryStream s(u"Scripts\\Test\\SP_0.zrGhost", bytes);
    return out->Read(s, samples);
}

// Floats are compared exactly, so a round trip may not lose any precision.
void ExpectSame(const GhostRecording& a, const GhostRecording& b) {
    EXPECT_EQ(a.bestLap, b.bestLap);
    EXPECT_EQ(a.clock, b.clock);
    EXPECT_EQ(a.driverName, b.driverName);
    EXPECT_EQ(a.carName, b.carName);
    EXPECT_TRUE(a.carSetup == b.carSetup);
    EXPECT_EQ(a.participantId, b.participantId);
    // A size mismatch leaves this helper at once, which keeps the loop from indexing past the end
    // of b.
    ASSERT_EQ(a.samples.size(), b.samples.size());
    for (size_t i = 0; i < a.samples.size(); ++i) {
        EXPECT_EQ(a.samples[i].time, b.samples[i].time);
        EXPECT_TRUE(a.samples[i].input == b.samples[i].input);
    }
}

TEST(GhostFileTest, LayoutAndRoundTrip) {
    const GhostRecording r = Sample();
    const std::vector<uint8_t> bytes = r.Encode();
    // The driver name takes two bytes a unit (2 * 7) and the car name one byte a character (5),
    // each after a four-byte count. The sum is 170, and five samples of 8 bytes make 210.
    const size_t fixed = 3 + 12 + 8 + 4 + 2 * 7 + 4 + 5 + 116 + 4;
    ASSERT_EQ(bytes.size(), fixed + 5 * 8);
    EXPECT_EQ(bytes[0], 'Z');
    EXPECT_EQ(bytes[2], '2');
    // The driver name's count and first unit, the car name's count and bytes.
    EXPECT_EQ(bytes[23], 7);
    EXPECT_EQ(bytes[27], 'R');
    // The seventh unit starts 12 bytes into the name; 0xE9 there is its low byte, which shows the
    // units are little-endian.
    EXPECT_EQ(bytes[27 + 12], 0xE9);
    EXPECT_EQ(bytes[41], 5);
    EXPECT_EQ(bytes[45], 'S');
    GhostRecording back;
    ASSERT_TRUE(Load(bytes, &back));
    ExpectSame(r, back);
    // Read again and written again: the same bytes.
    EXPECT_EQ(back.Encode(), bytes);
    // The header alone.
    GhostRecording header;
    ASSERT_TRUE(Load(bytes, &header, false));
    EXPECT_TRUE(header.samples.empty());
    EXPECT_EQ(header.driverName, r.driverName);
}

TEST(GhostFileTest, EmptyNameAndNoSamples) {
    GhostRecording r;
    const std::vector<uint8_t> bytes = r.Encode();
    EXPECT_EQ(bytes.size(), 3u + 12 + 8 + 4 + 4 + 116 + 4);
    // The OR is zero only if all four bytes of the driver name's count are zero.
    EXPECT_EQ(bytes[23] | bytes[24] | bytes[25] | bytes[26], 0);
    GhostRecording back;
    ASSERT_TRUE(Load(bytes, &back));
    EXPECT_TRUE(back.samples.empty());
    EXPECT_TRUE(back.driverName.empty());
}

TEST(GhostFileTest, TrailingFragmentsShorterThanASampleAreDropped) {
    const std::vector<uint8_t> whole = Sample().Encode();
    // Samples are 8 bytes, so cutting 1 to 7 bytes always leaves part of the fifth: the read must
    // still succeed, with four.
    for (size_t cut = 1; cut <= 7; ++cut) {
        std::vector<uint8_t> bytes(whole.begin(), whole.end() - static_cast<ptrdiff_t>(cut));
        GhostRecording back;
        ASSERT_TRUE(Load(bytes, &back)) << cut;
        EXPECT_EQ(back.samples.size(), 4u) << "cut by " << cut;
    }
}

TEST(GhostFileTest, ShortForeignAndDamagedFilesAreRefused) {
    const std::vector<uint8_t> whole = Sample().Encode();
    GhostRecording r;
    // Nine bytes end inside the 12-byte block that follows the three leading characters.
    EXPECT_FALSE(Load(std::vector<uint8_t>(whole.begin(), whole.begin() + 9), &r));
    std::vector<uint8_t> foreign = whole;
    foreign[0] = 'X';
    EXPECT_FALSE(Load(foreign, &r));
    // Cut inside the setup.
    EXPECT_FALSE(Load(std::vector<uint8_t>(whole.begin(), whole.begin() + 100), &r));
    // A name count far beyond the file.
    std::vector<uint8_t> huge = whole;
    // Byte 26 is the count's high byte, so 7 becomes 0x7F000007.
    huge[26] = 0x7F;
    EXPECT_FALSE(Load(huge, &r));
    std::vector<uint8_t> negative = whole;
    // As a signed 32-bit number, 0xFF000007 is negative, so a check against an upper limit alone
    // would let it through.
    negative[26] = 0xFF;
    EXPECT_FALSE(Load(negative, &r));
}

TEST(GhostFileTest, SaveGoesThroughATemporaryFileAndLoadsBack) {
    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char folder[] = "/tmp/zr-ghost-XXXXXX";
    const std::string dir = mkdtemp(folder);
    char* cwd = getcwd(nullptr, 0);
    const std::string old = cwd;
    free(cwd);
    // The working directory and the mount both point at the new folder, so saved files land there
    // and loads look there. The folder starts empty, so Save has to create Scripts/Demo itself.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    Files().UnmountAll();
    Files().Mount(std::make_unique<DirectoryFileSystem>(dir));
    const GhostRecording r = Sample();
    EXPECT_TRUE(r.Save(u"Scripts\\Demo\\SP_0.zrGhost"));
    EXPECT_NE(access((dir + "/Scripts/Demo/SP_0.zrGhost").c_str(), F_OK), -1);
    // No temporary file may remain after a successful save.
    EXPECT_EQ(access((dir + "/Scripts/Demo/SP_0.zrGhost.tmp").c_str(), F_OK), -1);
    GhostRecording back;
    // The different letter case checks that lookup through the mount ignores case.
    ASSERT_TRUE(back.Load(u"scripts\\demo\\sp_0.ZRGHOST"));
    ExpectSame(r, back);
    EXPECT_FALSE(back.Load(u"Scripts\\Demo\\Missing.zrGhost"));
    // A folder where the file should go: the save fails and says so.
    ASSERT_EQ(mkdir((dir + "/Blocked.zrGhost").c_str(), 0755), 0);
    EXPECT_FALSE(r.Save(u"Blocked.zrGhost"));
    Files().UnmountAll();
    // Leave the folder before deleting it, so later tests don't run in a removed working
    // directory.
    ASSERT_EQ(chdir(old.c_str()), 0);
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace zr::test
