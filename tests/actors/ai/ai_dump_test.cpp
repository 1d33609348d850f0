// The AI creation nodes' dump records: read and saved byte for byte at the versions before and
// after the pilot's constraints, and a list count past the end of the dump.
#include <gtest/gtest.h>

#include "mission/nodes/actors/ai_nodes.h"
#include "tests/mission/nodes/mission_fixtures.h"

namespace zr::test {
namespace {

// A zero count is followed by no ids, so the next field of a record starts straight after these
// two counts.
void WriteLists(DumpWriter& w) {
    w.WriteInt(0);  // controlled
    w.WriteInt(0);  // targets
}

TEST(AINodeDumpTest, TheNodesReadAndSaveByteForByteAtTheirVersions) {
    NodeClassRegistry::Fill();
    ProvideAINodes();
    const std::vector<uint8_t> plain = RawDump("zrCreateAI", 50, [](DumpWriter& w) {
        WriteLists(w);
        WriteEmptyBaseBlock(w);
    });
    ExpectSameAfterReadAndSave(plain, 50);
    // 33 is the last version without the five constraint bytes and 34 the first with them; 50 is
    // the version the plain node uses above.
    for (int32_t version : {33, 34, 50}) {
        SCOPED_TRACE(version);
        const std::vector<uint8_t> bytes = RawDump("zrCreateChopperAI", version, [&](DumpWriter& w) {
            WriteLists(w);
            // Alternating ones and zeros make a read that slips by one byte show up in moveOnly
            // and cannon below.
            for (uint8_t b : {1, 0, 1, 0})
                w.WriteByte(b);
            w.WriteFloat(0.5f);
            w.WriteFloat(250.0f);
            if (version >= kPilotConstraintsVersion)
                for (uint8_t b : {1, 0, 1, 0, 1})
                    w.WriteByte(b);
            WriteEmptyBaseBlock(w);
        });
        // The round trip alone would pass if reading and saving mixed up two fields in the same
        // way, so the record is also read into a node and its fields checked.
        ExpectSameAfterReadAndSave(bytes, version);
        CountingEntityRegistry registry;
        auto* node = ReadOne<zrCreateChopperAI>(registry, bytes);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->settings.moveOnly, 1);
        EXPECT_EQ(node->settings.cannon, 0);
        EXPECT_EQ(node->settings.throttle, 0.5f);
        EXPECT_EQ(node->settings.velocity, 250.0f);
        EXPECT_EQ(node->settings.constraints[0], version >= 34 ? 1 : 0) << "older dumps have them off";
        EXPECT_EQ(node->settings.constraints[4], version >= 34 ? 1 : 0);
    }
}

TEST(AINodeDumpTest, ACountBeyondTheBytesLeftReadsNoReferences) {
    NodeClassRegistry::Fill();
    ProvideAINodes();
    // The record ends right after a count of 2147483647, so not one of the promised ids is there.
    const std::vector<uint8_t> bytes = RawDump("zrCreateAI", 50, [](DumpWriter& w) { w.WriteInt(0x7FFFFFFF); });
    CountingEntityRegistry registry;
    auto* node = ReadOne<zrCreateAI>(registry, bytes);
    // Either outcome passes: no node at all, or a node with an empty list.
    if (node) EXPECT_TRUE(node->controlledNodes.empty());
}

}  // namespace
}  // namespace zr::test
