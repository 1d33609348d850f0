// Fuzz target of the property-set reader and the world-object factory: the input is a property set
// (seeds: data/Maps/Properties/*.txt). The set is read through the file layer as the loaders read
// it, and an object of every kind the set names is made and deleted.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "world/objects/track_objects.h"
#include "world/world_object_factory.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init();
    zr::RegisterTrackObjectKinds();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zr;
    fuzz::MountMemoryFiles().Add(u"Maps\\Properties\\Fuzz.txt",
                                 std::string(reinterpret_cast<const char*>(data), size));
    KindReport reported;
    delete LoadServerWorldObject(nullptr, u"Fuzz", u"Fuzz.txt", &reported);
    delete LoadWorldObject(nullptr, u"Fuzz", u"Fuzz.txt", &reported);
    return 0;
}
