// "zrdata character": descriptions of each version from joint and combo lines, written by the
// game's own encoder, and sources it refuses with the line that is wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actors/characters/character_file.h"
#include "core/base/stream.h"
#include "tests/actors/characters/character_fixtures.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

// Runs the zrdata tool as a child process in a temporary folder and checks its exit code, its
// printed text and the files it leaves there. Run returns the exit code and keeps the text in
// output, which the next call overwrites, so a check on output belongs to the latest run. Bytes
// fetches a written file from the same folder. One test reads descriptions back with
// ReadCharacterFile, the other feeds sources and command lines that have to be refused.
class CharacterToolTest : public ::testing::Test {
protected:
    int Run(const std::vector<std::string>& args) {
        ChildProcess tool(ZRDATA_PATH, args, dir.Path());
        EXPECT_TRUE(tool.Started());
        // With its input closed, the tool would see end of file there instead of waiting for text
        // until the timeout.
        tool.CloseInput();
        const int code = tool.Wait(kEventTimeout);
        output = tool.Output();
        return code;
    }
    std::vector<uint8_t> Bytes(const std::string& name) {
        const std::string text = dir.Read(name);
        return std::vector<uint8_t>(text.begin(), text.end());
    }
    TempDir dir;
    std::string output;
};

TEST_F(CharacterToolTest, JointAndComboLinesBecomeADescriptionOfEachVersion) {
    dir.Write("src.txt",
              "# two joints and a combo\n"
              "joint Hips Spine mass 15 limit1 -20 40 erp1 0.8\n"
              "joint Spine Head mode 1 limit2 -5 5 cfm2 0.25   # comment\n"
              "combo Characters\\A\\Punch.xml\n");
    for (int32_t version = 0; version <= 2; ++version) {
        SCOPED_TRACE(version);
        ASSERT_EQ(Run({"character", "src.txt", "Out.ZRC", "--version", std::to_string(version)}), 0) << output;
        std::vector<JointDesc> joints;
        std::vector<WString> combos;
        int32_t read = -1;
        WString reason;
        MemoryStream s(u"Out.ZRC", Bytes("Out.ZRC"));
        ASSERT_EQ(ReadCharacterFile(s, &joints, &combos, &read, &reason), CharacterFileRead::kOk);
        EXPECT_EQ(read, version);
        ASSERT_EQ(joints.size(), 2u);
        EXPECT_EQ(joints[0].mass, 15.0f);
        // Version 0 gives the flag back as 0 although the source sets the limit, while the angles
        // and stop values survive in every version.
        EXPECT_EQ(joints[0].limit1, version >= 1 ? 1 : 0);
        EXPECT_EQ(joints[0].minAngle1, -20.0f);
        EXPECT_EQ(joints[0].stopErp1, 0.8f);
        EXPECT_EQ(joints[1].mode, 1);
        // The second joint line names no mass, so 10 is the default.
        EXPECT_EQ(joints[1].mass, 10.0f);
        EXPECT_EQ(joints[1].maxAngle2, 5.0f);
        EXPECT_EQ(joints[1].stopCfm2, 0.25f);
        EXPECT_EQ(combos, version >= 2 ? std::vector<WString>{u"Characters\\A\\Punch.xml"} : std::vector<WString>{});
    }
    // Without a version: what the game writes.
    ASSERT_EQ(Run({"character", "src.txt", "Default.ZRC"}), 0) << output;
    // Out.ZRC still holds the loop's last pass, so equal bytes mean that the default is version 2.
    EXPECT_EQ(Bytes("Default.ZRC"), Bytes("Out.ZRC"));
}

TEST_F(CharacterToolTest, BadSourcesNameTheirLineAndWriteNothing) {
    const std::pair<const char*, const char*> cases[] = {
        {"joint A B\njoint A B\n", ":2: the pair A B is given twice"},
        {"joint A B mass 1 mass 2\n", "mass is given twice"},
        {"joint A B limit1 5\n", "limit1 takes two finite numbers"},
        {"joint A B mass nan\n", "mass takes a finite number"},
        {"joint A B stiffness 3\n", "unknown joint field stiffness"},
        {"\nbone A\n", ":2: unknown statement bone"},
        {"combo\n", "expected: combo FILE"},
        {"joint A\n", "expected: joint PARENT CHILD"},
    };
    for (auto [source, message] : cases) {
        dir.Write("bad.txt", source);
        EXPECT_EQ(Run({"character", "bad.txt", "Bad.ZRC"}), 1) << source;
        EXPECT_NE(output.find(message), std::string::npos) << output;
        EXPECT_TRUE(dir.Read("Bad.ZRC").empty());
    }
    // A wrong command line gives 2, where a wrong source gives 1: here the output name is missing,
    // then the version is past 2.
    EXPECT_EQ(Run({"character", "bad.txt"}), 2);
    EXPECT_EQ(Run({"character", "bad.txt", "Bad.ZRC", "--version", "3"}), 2);
}

}  // namespace
}  // namespace zr::test
