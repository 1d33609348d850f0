// Fuzz target of the property-set reader and the world-object factory: the input is a property set
// (seeds: data/Maps/Properties/*.txt). The set is read through the file layer as the loaders read
// it, and an object of every kind the set names is made and deleted.
#include <cstddef>
#include <cstdint>

#include "core/base/log.h"
#include "fuzz/memory_file_system.h"
#include "world/objects/track_objects.h"
#include "world/world_object_factory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zr;
    GlobalLog().SetVerbosity(0);
    static const bool registered = (RegisterTrackObjectKinds(), true);
    (void)registered;
    fuzz::MountedFile file(u"Maps\\Properties\\Fuzz.txt", data, size);
    KindReport reported;
    delete LoadServerWorldObject(nullptr, u"Fuzz", u"Fuzz.txt", &reported);
    delete LoadWorldObject(nullptr, u"Fuzz", u"Fuzz.txt", &reported);
    return 0;
}
