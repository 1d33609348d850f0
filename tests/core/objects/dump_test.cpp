/*
 * Builds graphs of Part entities in a source registry, has a DumpWriter turn them into bytes and a
 * DumpReader rebuild them in a separate target registry, and compares the bytes, ids, log lines
 * and journal. Save and load messages carry the writer or reader as payload, and Part's two
 * handlers must go through the fields in the same order. A file-scope journal pointer and a static
 * load hook link Parts to the running test, so the fixture sets them before it and clears them
 * after it. Damaged input is made by cutting, patching or hand-building bytes.
 */
#include "core/objects/dump.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "core/base/file_system.h"
#include "core/base/stream.h"
#include "core/objects/registry.h"
#include "tests/support/test_support.h"

namespace zr {
namespace {

std::vector<std::string>* gJournal = nullptr;

// A node with a number, a name and references to other nodes.
class Part : public Entity {
    ZR_ENTITY_ROOT_CLASS(Part)
public:
    Part() {
        ZR_HANDLE_MESSAGE(msg::zrSerializeSave, OnSave);
        ZR_HANDLE_MESSAGE(msg::zrSerializeLoad, OnLoad);
        ZR_HANDLE_MESSAGE(msg::zrSceneAdd, OnSceneAdd);
        ZR_HANDLE_MESSAGE(msg::zrSceneDel, OnSceneDel);
    }
    ~Part() override {
        // Parts made by a test with Add never set loaded, so the journal shows just the deletion
        // of Parts a reader made.
        if (gJournal && loaded) gJournal->push_back("~" + ToUtf8(name));
    }
    // The writer itself is the payload. The order here is the file layout: value, name, reference
    // count, references, trailer. WriteReference may write a whole nested Part in place, so the
    // trailer can lie far behind the count.
    void OnSave(void* payload, int32_t size) {
        EXPECT_EQ(size, static_cast<int32_t>(sizeof(DumpWriter)));
        auto* w = static_cast<DumpWriter*>(payload);
        w->WriteInt(value);
        w->WriteString(name);
        w->WriteInt(static_cast<int32_t>(refs.size()));
        for (int32_t r : refs)
            w->WriteReference(r);
        w->WriteInt(0x7E57);  // a trailing field after the references
    }
    // Must mirror OnSave field for field. A nested Part's OnLoad can run inside ReadReference,
    // before this one has reached its trailer.
    void OnLoad(void* payload, int32_t size) {
        EXPECT_EQ(size, static_cast<int32_t>(sizeof(DumpReader)));
        auto* r = static_cast<DumpReader*>(payload);
        Stream* s = r->GetStream();
        value = s->ReadInt();
        r->ReadString(name);
        int32_t n = s->ReadCount(4);
        // Sized in full before addresses of its elements are handed out, since growing the vector
        // inside the loop could move them.
        refs.assign(static_cast<size_t>(n), 0);
        for (int32_t i = 0; i < n; ++i)
            r->ReadReference(&refs[static_cast<size_t>(i)]);
        trailer = s->ReadInt();
        version = r->GetVersion();
        flag = r->GetFlag();
        context = r->GetContext();
        // OnLoad runs to its end even when the reader has stopped partway, so a half-read Part is
        // marked too and its deletion shows in the journal.
        loaded = true;
        if (onLoad) onLoad(r);
    }
    void OnSceneAdd() {
        if (gJournal) gJournal->push_back(ToUtf8(name));
    }
    void OnSceneDel() {
        if (gJournal) gJournal->push_back("-" + ToUtf8(name));
    }

    int32_t value = 0;
    WString name;
    std::vector<int32_t> refs;
    int32_t trailer = 0;
    int32_t version = -1;
    bool flag = false;
    void* context = nullptr;
    bool loaded = false;  // made by a reader
    // One hook for the whole class, called at the end of OnLoad while the reader is still at work;
    // NestedDumpsAreLimited starts further reads from it.
    static std::function<void(DumpReader*)> onLoad;
};
std::function<void(DumpReader*)> Part::onLoad;

// A class the readers do not know.
class Stranger : public Entity {
    ZR_ENTITY_ROOT_CLASS(Stranger)
public:
    Stranger() { ZR_HANDLE_MESSAGE(msg::zrSerializeSave, OnSave); }
    void OnSave(void* payload) { static_cast<DumpWriter*>(payload)->WriteInt(12345); }
};

class DumpTest : public ::testing::Test {
protected:
    // Two registries keep what was read apart from what was written, so target.Count() counts the
    // reader's objects alone. Part gets a factory here and Stranger does not.
    void SetUp() override {
        gJournal = &journal;
        Part::onLoad = nullptr;
        writer.SetRegistry(&source);
        reader.SetRegistry(&target);
        reader.RegisterClass(&factory);
    }
    // The journal is declared last in the fixture and so is destroyed first; with the pointer
    // cleared, a Part destroyed after it cannot write to it.
    void TearDown() override {
        gJournal = nullptr;
        Part::onLoad = nullptr;
    }

    // Registers the Part in source, which gives it the id that references and Build use. For a
    // cycle, refs has to be filled in afterwards, when both ids exist.
    Part* Add(int32_t value, const char* name, std::vector<int32_t> refs = {}) {
        auto* p = new Part;
        p->value = value;
        p->name = WidenString(name);
        p->refs = std::move(refs);
        source.RegisterNewId(p);
        return p;
    }
    Part* Target(int32_t id) { return dynamic_cast<Part*>(target.FindById(static_cast<uint32_t>(id))); }

    bool ReadBytes(const std::vector<uint8_t>& bytes, std::vector<int32_t>& roots, bool flag = false) {
        MemoryStream s(u"Missions\\Test.zrm", bytes);
        return reader.ReadFrom(s, roots, flag);
    }

    CountingEntityRegistry source;
    CountingEntityRegistry target;
    DumpWriter writer;
    DumpReader reader;
    ClassNodeFactory<Part> factory;
    std::vector<std::string> journal;
};

// Little-endian, four bytes a value: 0x7E57 gives 57 7E 00 00. The unsigned cast makes negative
// values plain bit patterns, so -1 gives four FF bytes.
std::vector<uint8_t> Ints(std::initializer_list<int32_t> values) {
    std::vector<uint8_t> out;
    for (int32_t v : values)
        for (int s = 0; s < 32; s += 8)
            out.push_back(static_cast<uint8_t>((static_cast<uint32_t>(v) >> s) & 0xFF));
    return out;
}

// Three letters and four ints make 19 bytes: a zero at offset 3, the kind at 7, the version at 11
// and the root count at 15.
std::vector<uint8_t> Header(int32_t kind, int32_t version, int32_t roots) {
    std::vector<uint8_t> out{'Z', 'R', '2'};
    auto rest = Ints({0, kind, version, roots});
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(DumpTest, ZeroRootsIsNineteenBytes) {
    writer.SetVersion(3);
    ASSERT_TRUE(writer.Build({}));
    EXPECT_EQ(writer.Bytes(), Header(5, 3, 0));
    EXPECT_EQ(writer.Bytes().size(), 19u);
    std::vector<int32_t> roots{9};
    EXPECT_TRUE(ReadBytes(writer.Bytes(), roots));
    EXPECT_TRUE(roots.empty());
    EXPECT_EQ(reader.GetVersion(), 3);
}

// An index is given out when an object is first met, before its fields are written, and a null or
// unknown id uses one up as well: top gets 0, null 1, leaf 2 and 999 gets 3. A later meeting
// writes the index alone, with no class after it.
TEST_F(DumpTest, LayoutOfSharedAndNullReferences) {
    Part* leaf = Add(7, "leaf");
    Part* top = Add(1, "top", {0, leaf->GetId(), 999, leaf->GetId()});  // null, leaf, unknown id, leaf again
    writer.SetVersion(2);
    ASSERT_TRUE(writer.Build({top->GetId(), top->GetId()}));
    const int32_t partId = Part::ClassTypeId().Hash();
    std::vector<uint8_t> expected = Header(5, 2, 2);
    expected = Concat(expected, Ints({0, partId, 1}));  // top: index 0, class, value
    expected = Concat(expected, Ints({3}));             // name
    expected = Concat(expected, {'t', 'o', 'p'});
    expected = Concat(expected, Ints({4}));                // reference count
    expected = Concat(expected, Ints({1, 0}));             // null: index 1, class 0
    expected = Concat(expected, Ints({2, partId, 7, 4}));  // leaf: index 2
    expected = Concat(expected, {'l', 'e', 'a', 'f'});
    expected = Concat(expected, Ints({0, 0x7E57}));  // no references, trailer
    expected = Concat(expected, Ints({3, 0}));       // unknown id: index 3, null
    expected = Concat(expected, Ints({2}));          // leaf again: bare index
    expected = Concat(expected, Ints({0x7E57}));     // top's trailer
    expected = Concat(expected, Ints({0}));          // second root: bare index 0
    EXPECT_EQ(writer.Bytes(), expected);
}

// While a is read, b starts inside it and finds a by its index, so an object must have its id
// before its own fields are complete. c is first met inside b, hence c is whole first, then b,
// then a.
TEST_F(DumpTest, RoundTripWithSharedAndCyclicReferences) {
    Part* a = Add(1, "a");
    Part* b = Add(2, "b\xE9");
    Part* c = Add(3, "c");
    a->refs = {b->GetId(), c->GetId(), 0};
    b->refs = {a->GetId(), c->GetId()};  // back to a: a cycle
    c->refs = {c->GetId()};              // itself
    writer.SetVersion(11);
    ASSERT_TRUE(writer.Build({a->GetId(), c->GetId(), a->GetId()}));

    int context = 0;
    reader.SetContext(&context);
    std::vector<int32_t> roots;
    ASSERT_TRUE(ReadBytes(writer.Bytes(), roots, true));
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_EQ(target.Count(), 3u);
    EXPECT_EQ(reader.Created().size(), 3u);
    Part* ra = Target(roots[0]);
    ASSERT_NE(ra, nullptr);
    EXPECT_EQ(roots[2], roots[0]);
    ASSERT_EQ(ra->refs.size(), 3u);
    Part* rb = Target(ra->refs[0]);
    Part* rc = Target(ra->refs[1]);
    ASSERT_NE(rb, nullptr);
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(ra->refs[2], 0);
    EXPECT_EQ(roots[1], rc->GetId());
    EXPECT_EQ(rb->refs, (std::vector<int32_t>{ra->GetId(), rc->GetId()}));
    EXPECT_EQ(rc->refs, (std::vector<int32_t>{rc->GetId()}));
    EXPECT_EQ(ra->value, 1);
    EXPECT_EQ(rb->name, u"b\u00E9");
    for (Part* p : {ra, rb, rc}) {
        EXPECT_EQ(p->trailer, 0x7E57);
        EXPECT_EQ(p->version, 11);
        EXPECT_TRUE(p->flag);
        EXPECT_EQ(p->context, &context);
    }
    // Contained objects join the scene before their containers.
    EXPECT_EQ(journal, (std::vector<std::string>{"c", "b\xC3\xA9", "a"}));
}

TEST_F(DumpTest, BuildingTwiceGivesTheSameFile) {
    Part* a = Add(1, "a");
    Part* b = Add(2, "b", {a->GetId()});
    a->refs = {b->GetId()};
    ASSERT_TRUE(writer.Build({a->GetId()}));
    std::vector<uint8_t> first = writer.Bytes();
    ASSERT_TRUE(writer.Build({a->GetId()}));
    EXPECT_EQ(writer.Bytes(), first);

    // Likewise one reader reads two files independently: indexes are local to a file.
    std::vector<int32_t> r1, r2;
    ASSERT_TRUE(ReadBytes(first, r1));
    ASSERT_TRUE(ReadBytes(first, r2));
    EXPECT_NE(r1[0], r2[0]);
    EXPECT_EQ(target.Count(), 4u);
    // Follows the cycle in the second copy, which must lead back to itself and not into the first.
    EXPECT_EQ(Target(Target(r2[0])->refs[0])->refs[0], r2[0]);
}

TEST_F(DumpTest, WrongKindCreatesNothing) {
    test::LogCapture log;
    writer.Build({Add(1, "a")->GetId()});
    std::vector<uint8_t> bytes = writer.Bytes();
    // Offset 7 is the low byte of the kind, after three letters and a four-byte zero, so 5 becomes
    // 6.
    bytes[7] = 6;
    std::vector<int32_t> roots{42};
    EXPECT_FALSE(ReadBytes(bytes, roots));
    EXPECT_TRUE(log.Contains("Missions\\Test.zrm is not a serialisation dump"));
    EXPECT_EQ(target.Count(), 0u);
    EXPECT_EQ(roots, std::vector<int32_t>{42});
}

TEST_F(DumpTest, ForeignOrShortHeadersCreateNothing) {
    // An empty file, the letters alone, a wrong third letter in a header of full length, and a
    // header that loses its last byte below.
    const std::vector<std::vector<uint8_t>> cases = {
        {},
        {'Z', 'R', '2'},
        {'Z', 'R', '3', 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        Header(5, 0, 0)};
    for (size_t i = 0; i < cases.size(); ++i) {
        std::vector<uint8_t> bytes = cases[i];
        if (i == 3) bytes.pop_back();  // 18 bytes
        test::LogCapture log;
        std::vector<int32_t> roots{42};
        EXPECT_FALSE(ReadBytes(bytes, roots)) << i;
        EXPECT_TRUE(log.Contains("not a serialisation dump")) << i;
        EXPECT_EQ(roots, std::vector<int32_t>{42});
    }
    // A stream with nothing behind it also fails, but without a log line, which tells a missing
    // file from a damaged one.
    NullStream missing(u"Missing.zrm");
    std::vector<int32_t> roots;
    test::LogCapture log;
    EXPECT_FALSE(reader.ReadFrom(missing, roots, false));
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(target.Count(), 0u);
}

// Eight bytes follow the header, room for two bare four-byte indexes, so 5 roots cannot fit; -1
// and 0x7FFFFFFF try the sign and the extreme. The count has to be refused before the list is
// resized, as roots keeps its 42.
TEST_F(DumpTest, RootCountIsBoundedByTheFile) {
    for (int32_t count : {-1, 5, 0x7FFFFFFF}) {
        test::LogCapture log;
        std::vector<int32_t> roots{42};
        EXPECT_FALSE(ReadBytes(Concat(Header(5, 0, count), Ints({0, 0})), roots)) << count;
        EXPECT_TRUE(log.Contains("root count")) << count;
        EXPECT_EQ(roots, std::vector<int32_t>{42});
    }
}

// The stranger's fields have no known length, so the reader cannot find where the next object
// starts and must stop there. Its place is inside holder, so holder is incomplete too, while first
// was already whole.
TEST_F(DumpTest, UnknownClassStopsTheReadOnce) {
    auto* stranger = new Stranger;
    source.RegisterNewId(stranger);
    Part* first = Add(1, "first");
    // "holder" refers to the stranger and then to a known part.
    Part* after = Add(3, "after");
    Part* holder = Add(2, "holder", {stranger->GetId(), after->GetId()});
    ASSERT_TRUE(writer.Build({first->GetId(), holder->GetId(), after->GetId()}));

    test::LogCapture log;
    std::vector<int32_t> roots;
    EXPECT_FALSE(ReadBytes(writer.Bytes(), roots));
    EXPECT_TRUE(reader.Stopped());
    ASSERT_EQ(roots.size(), 3u);
    Part* rf = Target(roots[0]);
    ASSERT_NE(rf, nullptr);
    EXPECT_EQ(rf->trailer, 0x7E57);
    // The holder stopped half read: it was freed, and the root after it was not read at all.
    EXPECT_EQ(roots[1], 0);
    EXPECT_EQ(roots[2], 0);
    EXPECT_EQ(target.Count(), 1u);
    EXPECT_EQ(reader.Created(), std::vector<int32_t>{roots[0]});
    int unknown = 0;
    for (const auto& l : log.Lines())
        if (l.find("Unknown ClassID while reading Missions\\Test.zrm") != std::string::npos) ++unknown;
    EXPECT_EQ(unknown, 1);
    EXPECT_EQ(log.Lines().size(), 1u);
    // Only the whole object joined the scene; the half-read one was deleted without a message.
    EXPECT_EQ(journal, (std::vector<std::string>{"first", "~holder"}));
}

TEST_F(DumpTest, WhatAHalfReadObjectMadeGoesWithIt) {
    // outer -> (inner -> (leaf), cut): inner and leaf are whole, outer ends in the damage.
    Part* leaf = Add(3, "leaf");
    Part* inner = Add(2, "inner", {leaf->GetId()});
    Part* outer = Add(1, "outer", {inner->GetId()});
    Part* before = Add(0, "before", {leaf->GetId()});
    ASSERT_TRUE(writer.Build({before->GetId(), outer->GetId()}));
    // Cut off outer's trailer.
    std::vector<uint8_t> bytes = writer.Bytes();
    bytes.resize(bytes.size() - 2);
    test::LogCapture log;
    std::vector<int32_t> roots;
    EXPECT_FALSE(ReadBytes(bytes, roots));
    ASSERT_EQ(roots.size(), 2u);
    // "before" introduced the leaf and was whole: both stay. Inner was made while outer was read:
    // it leaves the scene it had joined, then outer (never in the scene) is deleted.
    EXPECT_NE(Target(roots[0]), nullptr);
    EXPECT_EQ(roots[1], 0);
    EXPECT_EQ(target.Count(), 2u);
    EXPECT_EQ(reader.Created().size(), 2u);
    EXPECT_EQ(journal, (std::vector<std::string>{"leaf", "before", "inner", "-inner", "~inner", "~outer"}));
    EXPECT_TRUE(log.Contains("ends inside an object's fields"));
}

TEST_F(DumpTest, EveryTruncationIsSurvived) {
    Part* a = Add(1, "alpha");
    Part* b = Add(2, "beta", {a->GetId()});
    Part* c = Add(3, "gamma", {b->GetId(), a->GetId()});
    a->refs = {c->GetId()};
    ASSERT_TRUE(writer.Build({a->GetId(), b->GetId()}));
    const std::vector<uint8_t> full = writer.Bytes();
    // Starts at 19, a whole header with neither of the two roots behind it; shorter cuts fail as
    // headers and are tested above.
    for (size_t n = 19; n < full.size(); ++n) {
        SCOPED_TRACE(n);
        // A new registry for each length, so that its count can be compared with what this one
        // read created.
        CountingEntityRegistry registry;
        DumpReader r;
        r.RegisterClass(&factory);
        r.SetRegistry(&registry);
        test::LogCapture log;
        std::vector<int32_t> roots;
        MemoryStream s(u"Cut.zrm", std::vector<uint8_t>(full.begin(), full.begin() + static_cast<long>(n)));
        EXPECT_FALSE(r.ReadFrom(s, roots, false));
        EXPECT_EQ(log.Lines().size(), 1u);
        EXPECT_TRUE(log.Contains("Cut.zrm"));
        // Whatever was created is registered and refers only to registered objects or to nothing.
        EXPECT_EQ(registry.Count(), r.Created().size());
        for (int32_t id : r.Created()) {
            auto* p = dynamic_cast<Part*>(registry.FindById(static_cast<uint32_t>(id)));
            ASSERT_NE(p, nullptr);
            for (int32_t ref : p->refs)
                EXPECT_TRUE(ref == 0 || registry.FindById(static_cast<uint32_t>(ref)));
        }
        for (int32_t root : roots)
            EXPECT_TRUE(root == 0 || registry.FindById(static_cast<uint32_t>(root)));
    }
}

TEST_F(DumpTest, ReferencesAfterTheStopReadNothing) {
    // Root 1 is unknown; root 2 would be a valid part, but is not read.
    const int32_t partId = Part::ClassTypeId().Hash();
    std::vector<uint8_t> bytes = Concat(Header(5, 0, 2), Ints({0, 0x1234, 1, partId, 5, 0, 0, 0}));
    test::LogCapture log;
    std::vector<int32_t> roots;
    EXPECT_FALSE(ReadBytes(bytes, roots));
    EXPECT_EQ(roots, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(target.Count(), 0u);
    int32_t place = 77;
    EXPECT_EQ(reader.ReadReference(&place), 0);  // outside a read
    EXPECT_EQ(place, 0);
}

TEST_F(DumpTest, DeepChainsAreRefusedNotOverflowed) {
    // A file of objects each introducing the next one inside its fields, deeper than allowed.
    const int32_t partId = Part::ClassTypeId().Hash();
    const int32_t depth = kMaxDumpNesting + 50;
    std::vector<uint8_t> bytes = Header(5, 0, 1);
    // Each round writes index, class, value, an empty name and a count of one reference, whose
    // contents are the next round.
    for (int32_t i = 0; i < depth; ++i)
        bytes = Concat(bytes, Ints({i, partId, i, 0, 1}));
    // The innermost reference is null; the trailers then follow from the innermost Part outwards.
    bytes = Concat(bytes, Ints({depth, 0}));
    for (int32_t i = 0; i < depth; ++i)
        bytes = Concat(bytes, Ints({0x7E57}));
    test::LogCapture log;
    std::vector<int32_t> roots;
    EXPECT_FALSE(ReadBytes(bytes, roots));
    EXPECT_TRUE(log.Contains("nest deeper"));
    // Every object of the chain was half read when the reader stopped: none stays.
    EXPECT_EQ(target.Count(), 0u);
    EXPECT_TRUE(reader.Created().empty());
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0], 0);

    // The writer refuses to make such a file.
    std::vector<Part*> chain;
    for (int32_t i = 0; i < depth; ++i)
        chain.push_back(Add(i, "n"));
    for (int32_t i = 0; i + 1 < depth; ++i)
        chain[static_cast<size_t>(i)]->refs = {chain[static_cast<size_t>(i) + 1]->GetId()};
    EXPECT_FALSE(writer.Build({chain[0]->GetId()}));
    // Leaves chain[0] to chain[kMaxDumpNesting - 1], exactly kMaxDumpNesting Parts, which the
    // writer accepts.
    chain[kMaxDumpNesting - 1]->refs.clear();
    EXPECT_TRUE(writer.Build({chain[0]->GetId()}));
    std::vector<int32_t> again;
    // The same reader works again after the refused file, so a new read clears the stop.
    EXPECT_TRUE(ReadBytes(writer.Bytes(), again));
}

TEST_F(DumpTest, NestedDumpsAreLimited) {
    Part* a = Add(1, "a");
    ASSERT_TRUE(writer.Build({a->GetId()}));
    const std::vector<uint8_t> bytes = writer.Bytes();
    // Every part read reads the same dump again from within its load.
    int loads = 0;
    // Each level makes its own DumpReader, so the limit has to be counted across readers. The
    // captured locals are gone after the test, which is why TearDown must clear the hook.
    Part::onLoad = [&](DumpReader*) {
        ++loads;
        DumpReader inner;
        inner.SetRegistry(&target);
        inner.RegisterClass(&factory);
        std::vector<int32_t> roots;
        MemoryStream s(u"Inner.zrm", bytes);
        inner.ReadFrom(s, roots, false);
    };
    test::LogCapture log;
    std::vector<int32_t> roots;
    // The outer read still succeeds because the hook drops the inner results. Each read that gets
    // through causes one load, the outer one included; the read tried from the last load is
    // refused and makes no Part, so loads ends at the limit.
    EXPECT_TRUE(ReadBytes(bytes, roots));
    EXPECT_EQ(loads, kMaxNestedDumps);
    EXPECT_TRUE(log.Contains("nested deeper"));
}

TEST_F(DumpTest, FirstFactoryOfAClassStays) {
    // The fixture has already registered its own factory for Part, so this one comes second and
    // must stay unused; on a fresh reader the order is turned round.
    struct Other : NodeFactory {
        Other() : NodeFactory(Part::ClassTypeId().Hash()) {}
        Entity* Create() override {
            ++made;
            return new Part;
        }
        int made = 0;
    } other;
    reader.RegisterClass(&other);
    ASSERT_TRUE(writer.Build({Add(1, "a")->GetId()}));
    std::vector<int32_t> roots;
    ASSERT_TRUE(ReadBytes(writer.Bytes(), roots));
    EXPECT_EQ(other.made, 0);

    DumpReader fresh;
    fresh.SetRegistry(&target);
    fresh.RegisterClass(&other);
    fresh.RegisterClass(&factory);
    MemoryStream s(u"x", writer.Bytes());
    ASSERT_TRUE(fresh.ReadFrom(s, roots, false));
    EXPECT_EQ(other.made, 1);
}

TEST_F(DumpTest, StringsAreEightBit) {
    writer.Build({});
    // Both strings are appended to the built dump, so the empty dump's length marks where they
    // begin.
    size_t start = writer.Bytes().size();
    writer.WriteString(u"a\u00E9\u0416");
    writer.WriteWideString(u"\u0416");
    std::vector<uint8_t> tail(writer.Bytes().begin() + static_cast<long>(start), writer.Bytes().end());
    // WriteString keeps the low byte of each unit, so U+0416 becomes 16; WriteWideString counts
    // units, not bytes, and writes both bytes, low first.
    EXPECT_EQ(tail, (std::vector<uint8_t>{3, 0, 0, 0, 'a', 0xE9, 0x16, 1, 0, 0, 0, 0x16, 0x04}));
}

TEST(DumpMessagesTest, IdentifiersAreRegistered) {
    DumpWriter w;
    DumpReader r;
    WString name;
    ASSERT_TRUE(GlobalIdentifiers().Find(msg::zrSerializeSave.Hash(), &name));
    EXPECT_EQ(name, u"zrSerializeSave");
    ASSERT_TRUE(GlobalIdentifiers().Find(msg::zrSerializeLoad.Hash(), &name));
    EXPECT_EQ(name, u"zrSerializeLoad");
}

}  // namespace
}  // namespace zr

// ---- files -------------------------------------------------------------------------------------

namespace zr {
namespace {

class DumpFileTest : public DumpTest {
protected:
    void SetUp() override {
        DumpTest::SetUp();
        Files().UnmountAll();
        Files().Mount(std::make_unique<DirectoryFileSystem>(dir.Path()));
    }
    // Unmounts while the directory still exists: dir is a member and is destroyed after TearDown.
    void TearDown() override {
        Files().UnmountAll();
        DumpTest::TearDown();
    }
    WString DiskPath(const std::string& name) const { return FromUtf8(dir.File(name)); }

    test::TempDir dir;
};

TEST_F(DumpFileTest, WrittenFileReadsBack) {
    Part* a = Add(1, "a");
    Part* b = Add(2, "b", {a->GetId()});
    a->refs = {b->GetId()};
    writer.SetVersion(4);
    ASSERT_TRUE(writer.WriteOne(DiskPath("Missions/Saved/Test.zrm"), a->GetId()));
    std::string bytes = dir.Read("Missions/Saved/Test.zrm");
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), writer.Bytes());

    std::vector<int32_t> roots;
    // The path differs from the disk name in case and in its separators, and must still find the
    // file.
    ASSERT_TRUE(reader.Read(u"MISSIONS\\saved\\test.ZRM", roots, true));
    ASSERT_EQ(roots.size(), 1u);
    Part* ra = Target(roots[0]);
    ASSERT_NE(ra, nullptr);
    EXPECT_EQ(ra->version, 4);
    EXPECT_EQ(Target(ra->refs[0])->refs[0], ra->GetId());
}

TEST_F(DumpFileTest, MissingFileIsSilent) {
    test::LogCapture log;
    std::vector<int32_t> roots{5};
    EXPECT_FALSE(reader.Read(u"Missions\\None.zrm", roots, false));
    EXPECT_EQ(roots, std::vector<int32_t>{5});
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(DumpFileTest, FailedWriteIsReportedAndKeepsTheOldFile) {
    Part* a = Add(1, "a");
    dir.Write("Blocker", "x");
    test::LogCapture log;
    EXPECT_FALSE(writer.WriteOne(DiskPath("Blocker/Test.zrm"), a->GetId()));
    EXPECT_TRUE(log.Contains("could not be written"));

    dir.Write("Kept.zrm", "old");
    // A directory occupies the name Kept.zrm.tmp, so the write fails there and the old file must
    // keep its contents.
    std::filesystem::create_directories(dir.File("Kept.zrm.tmp"));
    EXPECT_FALSE(writer.WriteOne(DiskPath("Kept.zrm"), a->GetId()));
    EXPECT_EQ(dir.Read("Kept.zrm"), "old");
}

}  // namespace
}  // namespace zr
