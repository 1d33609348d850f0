// Object dumps (saved scenes, missions): references between objects, strings and plain fields
// read by the objects' own load handlers.
#include <memory>
#include <vector>

#include "core/base/stream.h"
#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "fuzz/fuzz_support.h"

namespace {

// A node with a number, names and references to other nodes (the shape of the game's objects).
class Node : public zr::Entity {
    ZR_ENTITY_ROOT_CLASS(Node)
public:
    Node() {
        ZR_HANDLE_MESSAGE(zr::msg::zrSerializeSave, OnSave);
        ZR_HANDLE_MESSAGE(zr::msg::zrSerializeLoad, OnLoad);
    }
    // The order of the writes is the format: OnLoad has to read the same fields in the same order,
    // or all that follows is misread.
    void OnSave(void* payload) {
        auto* w = static_cast<zr::DumpWriter*>(payload);
        w->WriteInt(value);
        w->WriteString(name);
        w->WriteWideString(title);
        w->WriteInt(static_cast<int32_t>(refs.size()));
        for (int32_t r : refs)
            w->WriteReference(r);
        // A constant that no field holds; OnLoad reads it and drops it, which keeps the stream in
        // step for what comes after this node.
        w->WriteFloat(1.5f);
    }
    void OnLoad(void* payload) {
        auto* r = static_cast<zr::DumpReader*>(payload);
        zr::Stream* s = r->GetStream();
        value = s->ReadInt();
        r->ReadString(name);
        s->ReadWideString(title);
        const int32_t n = s->ReadCount(4);
        // The list gets its full size before the loop because the reader is handed the address of
        // each element. Growing it one by one could move elements whose addresses were already
        // given out.
        refs.assign(static_cast<size_t>(n), 0);
        for (int32_t i = 0; i < n; ++i)
            r->ReadReference(&refs[static_cast<size_t>(i)]);
        s->ReadFloat();
    }
    int32_t value = 0;
    zr::WString name, title;
    std::vector<int32_t> refs;
};

// A leaf with one field.
class Leaf : public zr::Entity {
    ZR_ENTITY_ROOT_CLASS(Leaf)
public:
    Leaf() {
        ZR_HANDLE_MESSAGE(zr::msg::zrSerializeSave, OnSave);
        ZR_HANDLE_MESSAGE(zr::msg::zrSerializeLoad, OnLoad);
    }
    void OnSave(void* payload) { static_cast<zr::DumpWriter*>(payload)->WriteShort(7); }
    // The value is dropped, but the read must stay to consume the short that OnSave wrote.
    void OnLoad(void* payload) { static_cast<zr::DumpReader*>(payload)->GetStream()->ReadShort(); }
};

// The factories live as long as the process, since the reader made for each input is given
// pointers to them.
zr::ClassNodeFactory<Node> nodeFactory;
zr::ClassNodeFactory<Leaf> leafFactory;

void MakeSeeds(const zr::fuzz::SeedWriter& write) {
    zr::CountingEntityRegistry registry;
    auto* a = new Node;
    auto* b = new Node;
    auto* leaf = new Leaf;
    registry.RegisterNewId(a);
    registry.RegisterNewId(b);
    registry.RegisterNewId(leaf);
    a->value = 1;
    a->name = u"first";
    a->title = u"Title";
    // The references cover the cases of a graph: another node, an object of a different class, the
    // node itself and 0 for none. With b pointing back at a, there is also a cycle of two.
    a->refs = {b->GetId(), leaf->GetId(), a->GetId(), 0};
    b->refs = {a->GetId()};
    zr::DumpWriter writer;
    writer.SetRegistry(&registry);
    // The leaf is not among these roots, only referenced by a. A seed is written only when Build
    // succeeds.
    if (writer.Build({a->GetId(), b->GetId(), 0})) write("Objects.dump", writer.Bytes());
    if (writer.Build({leaf->GetId()})) write("Leaf.dump", writer.Bytes());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init(MakeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Registry and reader are made anew for each input, so no ids carry over. The reader is
    // declared second and so is destroyed before the registry it points to.
    zr::CountingEntityRegistry registry;
    zr::DumpReader reader;
    reader.SetRegistry(&registry);
    reader.RegisterClass(&nodeFactory);
    reader.RegisterClass(&leafFactory);
    zr::MemoryStream s(u"Missions\\Fuzz.dump", std::vector<uint8_t>(data, data + size));
    std::vector<int32_t> roots;
    reader.ReadFrom(s, roots, false);
    return 0;
}
