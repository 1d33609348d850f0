// The data tool's dump writer: nodes of any class from a text source, read back by the engine's
// dump reader, and written again byte for byte by the engine's writer; a bad source writes nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "core/base/file_system.h"
#include "core/base/stream.h"
#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "tests/support/test_support.h"

namespace zr {
namespace {

// A node with one value of every kind, in this order.
class zrToolTestAll : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrToolTestAll)
public:
    zrToolTestAll() {
        ZR_HANDLE_MESSAGE(msg::zrSerializeLoad, OnLoad);
        ZR_HANDLE_MESSAGE(msg::zrSerializeSave, OnSave);
    }
    // The values carry no names in the dump, so these reads must keep the order and widths of the
    // statements under the node in the source text. One read too many, too few or of the wrong
    // width would shift whatever follows it.
    void OnLoad(void* payload) {
        auto* r = static_cast<DumpReader*>(payload);
        Stream* s = r->GetStream();
        number = s->ReadInt();
        real = s->ReadFloat();
        small = s->ReadByte();
        r->ReadString(text);
        // Raw copies: three floats of 4 bytes make 12 and four make 16, so both types must hold
        // their floats side by side, without padding.
        s->ReadExact(&point, 12);
        s->ReadExact(&rotation, 16);
        r->ReadReference(&one);
        const int32_t n = s->ReadCount(4);
        // The list gets its full size before the loop, because growing it inside could move
        // elements whose addresses the reader has already been given.
        many.assign(static_cast<size_t>(n), 0);
        for (int32_t& id : many)
            r->ReadReference(&id);
        s->ReadExact(box, 16);
    }
    // Mirrors OnLoad value by value; a change to one needs the same change in the other. The
    // length goes ahead of the list because OnLoad must know how many references follow: for Root
    // below that is a 4 and then four references.
    void OnSave(void* payload) {
        auto* w = static_cast<DumpWriter*>(payload);
        w->WriteInt(number);
        w->WriteFloat(real);
        w->WriteByte(small);
        w->WriteString(text);
        w->WriteBytes(&point, 12);
        w->WriteBytes(&rotation, 16);
        w->WriteReference(one);
        w->WriteInt(static_cast<int32_t>(many.size()));
        for (int32_t id : many)
            w->WriteReference(id);
        w->WriteBytes(box, 16);
    }

    int32_t number = 0;
    float real = 0.0f;
    uint8_t small = 0;
    WString text;
    Vector3 point;
    Quaternion rotation;
    // After loading, references hold the registry ids of the entities they point to, with 0 for no
    // entity.
    int32_t one = 0;
    std::vector<int32_t> many;
    int32_t box[4] = {0, 0, 0, 0};
};

// A node with a string and a reference.
class zrToolTestLink : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrToolTestLink)
public:
    zrToolTestLink() {
        ZR_HANDLE_MESSAGE(msg::zrSerializeLoad, OnLoad);
        ZR_HANDLE_MESSAGE(msg::zrSerializeSave, OnSave);
    }
    void OnLoad(void* payload) {
        auto* r = static_cast<DumpReader*>(payload);
        r->ReadString(text);
        r->ReadReference(&link);
    }
    void OnSave(void* payload) {
        auto* w = static_cast<DumpWriter*>(payload);
        w->WriteString(text);
        w->WriteReference(link);
    }

    WString text;
    int32_t link = 0;
};

// Runs the tool as a child process in a temporary directory, so the relative names in its
// arguments and those given to dir mean the same files.
class ZrdataMissionTest : public ::testing::Test {
protected:
    int Run(const std::vector<std::string>& args) {
        test::ChildProcess tool(ZRDATA_PATH, args, dir.Path());
        // An ASSERT would not compile here: it returns without a value, and this function returns
        // int.
        EXPECT_TRUE(tool.Started());
        // Closing the input first means the tool cannot sit waiting for someone to type.
        tool.CloseInput();
        const int code = tool.Wait(30);
        // Replaced by every run, so a check of the output belongs before the next call of Run.
        output = tool.Output();
        return code;
    }

    std::vector<uint8_t> Bytes(const std::string& name) {
        const std::string s = dir.Read(name);
        return std::vector<uint8_t>(s.begin(), s.end());
    }

    test::TempDir dir;
    std::string output;
};

TEST_F(ZrdataMissionTest, NodesRoundTripThroughTheEnginesReaderAndWriter) {
    // Root names Leaf and Other before they are defined, and Leaf points back at Root, so the
    // source covers forward references and a cycle. A dash stands for no node, and a # inside
    // quotes belongs to the string.
    dir.Write("src/Demo.txt",
              "# a root with every kind of value\n"
              "version 42\n"
              "node Root zrToolTestAll\n"
              "  int -5\n"
              "  float 2.5\n"
              "  byte 200\n"
              "  string \"Maps\\World.ZRW  \xC3\xA9\"   # two blanks and a Latin-1 letter\n"
              "  vec3 1 2 -3.5\n"
              "  quat 0 0.6 0 0.8\n"
              "  ref Leaf\n"
              "  refs Leaf - Other Root\n"
              "  box 0 10 150 40\n"
              "node Leaf zrToolTestLink\n"
              "  string \"\"\n"
              "  ref Root\n"
              "node Other zrToolTestLink\n"
              "  string \"#not a comment\"\n"
              "  ref -\n");
    ASSERT_EQ(Run({"mission", "src/Demo.txt", "Scripts/Demo.zrScript"}), 0) << output;
    const std::vector<uint8_t> written = Bytes("Scripts/Demo.zrScript");

    CountingEntityRegistry registry;
    ClassNodeFactory<zrToolTestAll> all;
    ClassNodeFactory<zrToolTestLink> link;
    DumpReader reader;
    // The dump identifies a node's class by a hash, so the reader needs the factories of both
    // classes before it starts reading.
    reader.RegisterClass(&all);
    reader.RegisterClass(&link);
    reader.SetRegistry(&registry);
    MemoryStream stream(u"Demo.zrScript", written);
    std::vector<int32_t> roots;
    ASSERT_TRUE(reader.ReadFrom(stream, roots, true));
    EXPECT_EQ(reader.GetVersion(), 42);
    // Nothing may be left over: a handler that read too little would show up here even if its own
    // values looked right.
    EXPECT_EQ(stream.Remaining(), 0);
    // Three nodes are created but one is a root; the other two are reached through its references.
    ASSERT_EQ(roots.size(), 1u);
    ASSERT_EQ(reader.Created().size(), 3u);

    // The cast gives null for an entity of another class as well as for an unknown id, so the next
    // check covers both.
    auto* root = dynamic_cast<zrToolTestAll*>(registry.FindById(static_cast<uint32_t>(roots[0])));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->number, -5);
    EXPECT_EQ(root->real, 2.5f);
    EXPECT_EQ(root->small, 200);
    // The bytes C3 A9 in the source are UTF-8 for one letter, which arrives as the single unit
    // 00E9, with both blanks before it kept.
    EXPECT_EQ(root->text, u"Maps\\World.ZRW  \u00E9");
    EXPECT_EQ(root->point, Vector3(1, 2, -3.5f));
    EXPECT_EQ(root->rotation, Quaternion(0, 0.6f, 0, 0.8f));
    EXPECT_EQ(root->box[0], 0);
    EXPECT_EQ(root->box[1], 10);
    EXPECT_EQ(root->box[2], 150);
    EXPECT_EQ(root->box[3], 40);
    auto* leaf = dynamic_cast<zrToolTestLink*>(registry.FindById(static_cast<uint32_t>(root->one)));
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->text, u"");
    EXPECT_EQ(leaf->link, roots[0]);
    ASSERT_EQ(root->many.size(), 4u);
    // The line "refs Leaf - Other Root" must come back in that order: the id already seen in one,
    // 0 for the dash, the id of Other, then the root's own id.
    EXPECT_EQ(root->many[0], root->one);
    EXPECT_EQ(root->many[1], 0);
    EXPECT_EQ(root->many[3], roots[0]);
    auto* other = dynamic_cast<zrToolTestLink*>(registry.FindById(static_cast<uint32_t>(root->many[2])));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->text, u"#not a comment");
    EXPECT_EQ(other->link, 0);

    // The engine writes the same graph to the same bytes.
    DumpWriter writer;
    writer.SetRegistry(&registry);
    // The header stores the version, and the comparison below includes the header, so the 42 that
    // was read has to be passed on.
    writer.SetVersion(reader.GetVersion());
    ASSERT_TRUE(writer.Build(roots));
    EXPECT_EQ(writer.Bytes(), written);
}

TEST_F(ZrdataMissionTest, TheVersionIs50UnlessSet) {
    // The node refers to itself, which makes the smallest source with a reference that still leads
    // somewhere.
    dir.Write("One.txt", "node Only zrToolTestLink\nstring \"x\"\nref Only\n");
    ASSERT_EQ(Run({"mission", "One.txt", "One.zrScript"}), 0) << output;
    const std::vector<uint8_t> b = Bytes("One.zrScript");
    // Three letters and six integers of 4 bytes make 27, the last integer filling bytes 23 to 26.
    // The reads below rely on this check, as intAt has none of its own.
    ASSERT_GE(b.size(), 27u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 3), "ZR2");
    auto intAt = [&](size_t offset) {
        int32_t v;
        // Copied rather than read through an int pointer, since offsets such as 3 and 7 are not
        // aligned for one.
        std::memcpy(&v, &b[offset], 4);
        return v;
    };
    EXPECT_EQ(intAt(3), 0);
    EXPECT_EQ(intAt(7), kDumpFileKind);
    EXPECT_EQ(intAt(11), 50);
    EXPECT_EQ(intAt(15), 1);  // one root
    EXPECT_EQ(intAt(19), 0);  // its index
    EXPECT_EQ(intAt(23), zrToolTestLink::ClassTypeId().Hash());
}

TEST_F(ZrdataMissionTest, ABadSourceWritesNothing) {
    // The number in a message is the source line, counted from 1. In the unreachable case it is
    // the line that defines B: B points to A, but nothing leads from the root A to B. The int
    // 3000000000 is refused because 32 bits with a sign end at 2147483647.
    const struct {
        const char* source;
        const char* message;
    } cases[] = {
        {"# nothing\n", "Bad.txt: the source has no node"},
        {"int 5\n", "Bad.txt:1: a value before the first node"},
        {"node A zrX\nref B\n", "Bad.txt:2: no node is labelled B"},
        {"node A zrX\nrefs - C\n", "Bad.txt:2: no node is labelled C"},
        {"node A zrX\nnode A zrY\n", "Bad.txt:2: label A is given twice"},
        {"node A zrX\nnode B zrY\nref A\n", "Bad.txt:2: node B is not reachable from the root node A"},
        {"node A\n", "Bad.txt:1: expected: node LABEL CLASS"},
        {"node - zrX\n", "Bad.txt:1: \"-\" cannot be a label"},
        {"node A zrX\nfloat x\n", "Bad.txt:2: x is not a finite number"},
        {"node A zrX\nfloat inf\n", "Bad.txt:2: inf is not a finite number"},
        {"node A zrX\nint 3000000000\n", "Bad.txt:2: 3000000000 is not a whole number"},
        {"node A zrX\nbyte 256\n", "Bad.txt:2: a byte lies between -128 and 255"},
        {"node A zrX\nvec3 1 2\n", "Bad.txt:2: vec3 takes 3 values"},
        {"node A zrX\nbox 1 2 3 4.5\n", "Bad.txt:2: 4.5 is not a whole number"},
        {"node A zrX\nstring abc\n", "Bad.txt:2: expected: string \"TEXT\""},
        {"node A zrX\nstring \"a\" b\n", "Bad.txt:2: text after the closing quote"},
        {"node A zrX\nstring \"\xC4\x80\"\n", "Bad.txt:2: a string holds only characters 0 to 255"},
        {"node A zrX\nwhat 1\n", "Bad.txt:2: unknown statement what"},
        {"node A zrX\nversion 3\n", "Bad.txt:2: version comes once, before the first node"},
    };
    // Each bad source is tried on a file that exists, which must keep its contents, and on a new
    // name, which must not appear.
    dir.Write("Kept.zrScript", "old contents");
    for (const auto& c : cases) {
        dir.Write("Bad.txt", c.source);
        EXPECT_EQ(Run({"mission", "Bad.txt", "Kept.zrScript"}), 1) << c.source;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        EXPECT_EQ(dir.Read("Kept.zrScript"), "old contents");
        EXPECT_EQ(Run({"mission", "Bad.txt", "New.zrScript"}), 1);
        EXPECT_FALSE(std::ifstream(dir.File("New.zrScript")).good());
    }
    // A missing output name is a usage error with its own exit code, 2, apart from the 1 of a bad
    // source.
    EXPECT_EQ(Run({"mission", "Bad.txt"}), 2);
}

// The demo mission built into the run data: a start node naming the demo world.
TEST(DemoMissionTest, TheCarDemoStartsOnTheDemoWorld) {
    const char* data = std::getenv("ZR_TEST_DATA");
    ASSERT_NE(data, nullptr);
    // The mounts are shared by the whole process, so earlier ones are cleared to make sure the
    // mission comes from this directory; the call at the end clears this one for later tests.
    Files().UnmountAll();
    Files().Mount(std::make_unique<DirectoryFileSystem>(data));
    std::unique_ptr<Stream> s = Files().OpenUnique(u"Scripts\\CarDemo.zrScript");
    ASSERT_TRUE(s->IsOpen());
    std::vector<uint8_t> b(static_cast<size_t>(s->GetSize()));
    s->Read(b.data(), s->GetSize());
    ASSERT_GE(b.size(), 27u);
    int32_t version, classId;
    // The version lies at byte 11 and the class of the first node at byte 23, the same places as
    // in the tool's output above.
    std::memcpy(&version, &b[11], 4);
    std::memcpy(&classId, &b[23], 4);
    EXPECT_EQ(version, 50);
    EXPECT_EQ(classId, IdentifierHash("zrStartTrigger"));
    const std::string text(b.begin(), b.end());
    // A plain search through the bytes finds the path because the dump stores its strings with one
    // byte for each character.
    EXPECT_NE(text.find("Maps\\World.ZRW"), std::string::npos);
    Files().UnmountAll();
}

}  // namespace
}  // namespace zr
