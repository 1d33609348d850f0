// Mission files (".zrScript": a serialisation dump whose root is the mission's start node), read
// through the dump reader as a game reads them. The start node here reads the record of the demo
// missions' start node in its dump order (flags, texts, the world file and loading picture, the
// forced cars, the editor box and the list of targets), so the demo missions get past their first
// object; references in the targets list reach further start nodes.
#include <vector>

#include "core/base/stream.h"
#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "fuzz/fuzz_support.h"

namespace {

class zrStartTrigger : public zr::Entity {
    ZR_ENTITY_ROOT_CLASS(zrStartTrigger)
public:
    zrStartTrigger() { ZR_HANDLE_MESSAGE(zr::msg::zrSerializeLoad, OnLoad); }
    void OnLoad(void* payload) {
        auto* r = static_cast<zr::DumpReader*>(payload);
        zr::Stream* s = r->GetStream();
        s->ReadByte();  // pause on start
        s->ReadByte();  // allow start
        s->ReadInt();   // name text
        s->ReadInt();   // description text
        r->ReadString(internalName);
        r->ReadString(imageName);
        r->ReadString(worldFile);
        r->ReadString(loadingImage);
        s->ReadByte();  // multiplay
        for (int i = 0; i < 5; ++i)
            s->ReadInt();  // teams, respect, money, contacts, AI mode
        s->ReadByte();     // play once
        for (int i = 0; i < 4; ++i) {
            r->ReadString(forcedCars[i]);
            s->ReadInt();  // colour
        }
        for (int i = 0; i < 4; ++i)
            s->ReadInt();  // editor box
        const int32_t n = s->ReadCount(4);
        targets.assign(static_cast<size_t>(n), 0);
        for (int32_t i = 0; i < n; ++i)
            r->ReadReference(&targets[static_cast<size_t>(i)]);
    }
    zr::WString internalName, imageName, worldFile, loadingImage, forcedCars[4];
    std::vector<int32_t> targets;
};

zr::ClassNodeFactory<zrStartTrigger> startFactory;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zr::CountingEntityRegistry registry;
    zr::DumpReader reader;
    reader.SetRegistry(&registry);
    reader.RegisterClass(&startFactory);
    zr::MemoryStream s(u"Scripts\\Fuzz.zrScript", std::vector<uint8_t>(data, data + size));
    std::vector<int32_t> roots;
    reader.ReadFrom(s, roots, false);
    return 0;
}
