// Fuzz target of the property-set reader and the world-object factory: the input is a property set
// (seeds: data/Maps/Properties/*.txt). The set is read through the file layer as the loaders read
// it, and an object of every kind the set names is made and deleted. Each object is also made in a
// small scene with a physics world and, when the kind can be destroyed, destroyed there: its wreck
// flies from the set's Mass and damping for a few steps, and the game's reset puts it back.
#include <cstddef>
#include <cstdint>

#include "core/objects/target_messages.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_world_game.h"
#include "world/objects/destructibles.h"
#include "world/objects/track_objects.h"
#include "world/world_object_factory.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init();
    zr::RegisterTrackObjectKinds();
    zr::RegisterDestructibleObjectKinds();
    return 0;
}

namespace {

using namespace zr;

void DestroyInScene(fuzz::FuzzGame& game, zrWorldObjectBase* object) {
    static const WorldModel model = [] {
        WorldModel m;
        m.box = BoundingBox{Vector3(0.0f, 5.0f, 0.0f), Vector3(2.0f, 5.0f, 2.0f)};
        return m;
    }();
    object->model = &model;
    object->worldBox = PlaceModelBox(model.box, object->position, object->orientation);
    game.registry.AddToSceneNewId(object);
    zrDamageMessage hit;
    hit.amount = 1e6f;
    hit.kind = 2;
    object->HandleMessage(msg::zrDamageMessage.Hash(), &hit, static_cast<int32_t>(sizeof hit), 0);
    if (auto* damage = dynamic_cast<zrDamageObjectBase*>(object)) {
        damage->Kill(0);
        for (int32_t i = 0; i < 20; ++i) {
            damage->UpdatePieces(1.0f / 75.0f);
            game.physics.Step(1.0f / 75.0f);
        }
        damage->Reset();
    } else if (auto* tree = dynamic_cast<zrTree*>(object)) {
        tree->Fall(0);
        tree->Reset();
    }
    game.registry.Destroy(object);
    game.registry.FlushDeletions();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::MountMemoryFiles().Add(u"Maps\\Properties\\Fuzz.txt",
                                 std::string(reinterpret_cast<const char*>(data), size));
    KindReport reported;
    delete LoadServerWorldObject(nullptr, u"Fuzz", u"Fuzz.txt", &reported);
    delete LoadWorldObject(nullptr, u"Fuzz", u"Fuzz.txt", &reported);
    fuzz::FuzzGame game;
    DestroyInScene(game, LoadServerWorldObject(&game, u"Fuzz", u"Fuzz.txt", &reported));
    return 0;
}
