// The pedestrian nodes' dump records: read and saved byte for byte, the creation node's priority
// only from dump version 12.
#include <gtest/gtest.h>

#include "mission/nodes/actors/pedestrian_nodes.h"
#include "tests/mission/nodes/mission_fixtures.h"

namespace zr::test {
namespace {

// Builds the raw bytes of pedestrian node dumps by hand, so that the nodes' reading is checked
// against a written layout and not against their own saving. Each record is read and saved again
// and must come out unchanged; the creation node is then read once more for its fields. The node
// classes must be registered before a dump is read.
std::vector<uint8_t> CreatePedDump(int32_t version, const char* animation) {
    return RawDump("zrCreatePed", version, [=](DumpWriter& w) {
        w.WriteString(u"Civilian");
        WritePlacement(w, Vector3(1, 2, 3), Quaternion(0, 0.6f, 0, 0.8f));
        w.WriteInt(2);
        w.WriteString(FromUtf8(animation));
        w.WriteFloat(20.0f);
        w.WriteFloat(40.0f);
        w.WriteReference(0);
        if (version >= 12) w.WriteFloat(0.75f);
        WriteEmptyBaseBlock(w);
    });
}

TEST(PedestrianNodeDumpTest, TheNodesReadAndSaveByteForByteAndOldDumpsHaveTheDefaultPriority) {
    NodeClassRegistry::Fill();
    ProvidePedestrianNodes();
    // 11 and 12 lie on either side of the version that brought in the priority; 50 stands for the
    // later ones.
    for (int32_t version : {11, 12, 50}) {
        SCOPED_TRACE(version);
        const std::vector<uint8_t> bytes = CreatePedDump(version, "Wave.ZRA");
        ExpectSameAfterReadAndSave(bytes, version);
        CountingEntityRegistry registry;
        auto* node = ReadOne<zrCreatePed>(registry, bytes);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->typeName, u"Civilian");
        EXPECT_EQ(node->mode, 2);
        EXPECT_EQ(node->animationName, u"Wave.ZRA");
        EXPECT_EQ(node->maxHealth, 40.0f);
        // A version 11 record holds no priority, so the node keeps its default of 0.35.
        EXPECT_FLOAT_EQ(node->priority, version >= 12 ? 0.75f : 0.35f);
    }
    const std::vector<uint8_t> parameter = RawDump("zrScriptParameter", 50, [](DumpWriter& w) {
        w.WriteString(u"Plaza");
        WriteEmptyBaseBlock(w);
    });
    ExpectSameAfterReadAndSave(parameter, 50);
}

}  // namespace
}  // namespace zr::test
