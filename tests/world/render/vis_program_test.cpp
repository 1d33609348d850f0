// The visibility compiler run from the console of the program on a copy of the demo data: TRAFFICVIS,
// VISCOMPILE and VISSAVE write "Maps\World.ZRV"; a second run loads it, saves the same bytes under
// another name, and draws the same picture with the vis data switched on and off. The crate the
// demo's block hides is in no node's list.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "core/base/stream.h"
#include "platform/image/image.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

// The objects of Maps\World.txt: the track's 28 surface pieces, then the placed objects; the block,
// the crate it hides and the pond are the last three.
constexpr int32_t kBlockIndex = 36;
constexpr int32_t kHiddenIndex = 37;
constexpr int32_t kPondIndex = 38;

struct VisSummary {
    int32_t version = 0;
    int32_t baseId = 0;
    int32_t nodes = 0;
    std::set<int32_t> objectIds;
    // The reference ids of the nodes' records other than the direct view's (the pond's
    // reflection), with the objects those records list.
    std::set<int32_t> reflectionIds;
    int32_t reflectedObjects = 0;
    // The vis nodes of the direct views' records, and the road nodes just out of sight, all
    // nodes together.
    int32_t nodesSeen = 0;
    int32_t trafficNodes = 0;
};

// Reads a version-10 vis file far enough to gather every object id of every node.
bool Summarise(const std::string& bytes, VisSummary* out) {
    MemoryStream s(u"Maps\\World.ZRV", std::vector<uint8_t>(bytes.begin(), bytes.end()));
    if (!s.ReadZr2Magic()) return false;
    out->version = s.ReadInt();
    if (out->version != 10) return false;
    s.ReadByte();
    s.ReadInt();
    s.ReadInt();
    s.ReadInt();
    out->baseId = s.ReadInt();
    out->nodes = s.ReadCount(21);
    for (int32_t n = 0; n < out->nodes && !s.Failed(); ++n) {
        s.Skip(12 + 1 + 4);
        const int32_t entries = s.ReadCount(12);
        for (int32_t e = 0; e < entries; ++e) {
            const int32_t refId = s.ReadInt();
            const int32_t objects = s.ReadCount(4);
            if (refId != 0) {
                out->reflectionIds.insert(refId);
                out->reflectedObjects += objects;
            }
            for (int32_t o = 0; o < objects; ++o)
                out->objectIds.insert(s.ReadInt());
            const int32_t nodes = s.ReadCount(4);
            if (refId == 0) out->nodesSeen += nodes;
            for (int32_t k = 0; k < nodes; ++k)
                s.ReadInt();
        }
        for (int list = 0; list < 2; ++list) {
            const int32_t count = s.ReadCount(4);
            if (list == 0) out->trafficNodes += count;
            for (int32_t k = 0; k < count; ++k)
                s.ReadInt();
        }
    }
    return !s.Failed() && s.Remaining() == 0;
}

class VisProgramTest : public ::testing::Test {
protected:
    VisProgramTest() { CopyRunData(dir.Path()); }

    int Run(const std::string& name, const std::string& lines) {
        const std::string script =
            "APPNAME zrEngine Application\r\nDEBUG 1\r\nVAR VideoMode 800x600@32\r\nFILE Config.cfg\r\n"
            "LANGUAGE English\r\nBLOCK\r\n" +
            lines + "EXIT\r\n";
        dir.Write(name, script);
        ChildProcess game(ZRGAME_PATH, {name}, dir.Path(), {"ZR_HEADLESS=1"});
        EXPECT_TRUE(game.Started());
        game.CloseInput();
        const int code = game.Wait(kEventTimeout);
        output = game.Output();
        return code;
    }
    std::string Read(const std::string& file) const {
        std::ifstream in(dir.File(file), std::ios::binary);
        EXPECT_TRUE(in.good()) << file;
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    TempDir dir;
    std::string output;
};

TEST_F(VisProgramTest, CompileSaveLoadAndDrawTheSameWithAndWithoutVisData) {
    ASSERT_EQ(Run("Compile.cfg",
                  "CREATESPGAME CarDemo\r\nBLOCK\r\nWAIT 0.5\r\nTRAFFICVIS 400\r\nVISCOMPILE\r\nWAIT 0.1\r\nVISSAVE\r\n"
                  "WAIT 0.1\r\n"),
              0)
        << output;
    EXPECT_NE(output.find("Generated "), std::string::npos) << output;
    EXPECT_NE(output.find("Computing node 0"), std::string::npos) << output;
    const std::string compiled = Read("Maps/World.ZRV");
    VisSummary summary;
    ASSERT_TRUE(Summarise(compiled, &summary));
    EXPECT_GT(summary.nodes, 10);
    // Some node sees the block; none sees the crate inside it.
    EXPECT_EQ(summary.objectIds.count(summary.baseId + kBlockIndex), 1u);
    EXPECT_EQ(summary.objectIds.count(summary.baseId + kHiddenIndex), 0u);
    EXPECT_EQ(summary.objectIds.count(summary.baseId), 1u) << "the first piece of the road";
    // Each node sees vis nodes (at least its own box, which holds it), so that what moves near
    // them is drawn; the road nodes just out of sight are listed for the traffic.
    EXPECT_GE(summary.nodesSeen, summary.nodes);
    EXPECT_GT(summary.trafficNodes, 0);
    // The nodes that see the pond keep a record for its reflection too, listing what it mirrors.
    EXPECT_EQ(summary.objectIds.count(summary.baseId + kPondIndex), 1u);
    EXPECT_EQ(summary.reflectionIds.size(), 1u);
    EXPECT_GT(summary.reflectedObjects, 0);

    // The second run loads the file beside the world, saves it again unchanged, and with the game
    // paused draws the same picture with the vis data on and off.
    ASSERT_EQ(Run("Load.cfg",
                  "VAR INTPause 1\r\nCREATESPGAME CarDemo\r\nBLOCK\r\nWAIT 0.5\r\nVISSAVE Maps\\Copy.ZRV\r\n"
                  "VISENABLE 1\r\nWAIT 0.2\r\nSCREENSHOT\r\nWAIT 0.2\r\nVISENABLE 0\r\nWAIT 0.2\r\n"
                  "SCREENSHOT\r\nWAIT 0.2\r\n"),
              0)
        << output;
    EXPECT_EQ(Read("Maps/Copy.ZRV"), compiled);
    platform::Image on, off;
    ASSERT_TRUE(platform::ReadImageFile(dir.File("Shot0001.TGA"), &on));
    ASSERT_TRUE(platform::ReadImageFile(dir.File("Shot0002.TGA"), &off));
    EXPECT_EQ(on.pixels, off.pixels);

    // Names outside the data folder or of another kind are refused with a line; nothing is written.
    ASSERT_EQ(Run("Bad.cfg", "CREATESPGAME CarDemo\r\nBLOCK\r\nWAIT 0.3\r\nVISSAVE ..\\Out.ZRV\r\nVISSAVE Maps\\World.ZRW\r\n"),
              0)
        << output;
    EXPECT_NE(output.find("..\\Out.ZRV"), std::string::npos) << output;
    EXPECT_NE(output.find("Maps\\World.ZRW"), std::string::npos) << output;
    EXPECT_NE(output.find("is not a name a vis file may have"), std::string::npos) << output;
    EXPECT_FALSE(std::ifstream(dir.File("../Out.ZRV")).good());
}

}  // namespace
}  // namespace zr::test
