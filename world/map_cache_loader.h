// The world of a game without rendering (the games of a server, and every game until the world is
// drawn): the collision mesh and the road networks come from the session's map cache when it holds
// the world file (else the file is read as the base loader does), the models are boxes only, and the
// objects are made without render data.
#pragma once

#include "core/base/fixed_array.h"
#include "world/world_loader.h"
#include "world/world_object_factory.h"

namespace zr {

struct MapCacheEntry;

class MapCacheWorldLoader : public WorldFileLoader {
public:
    explicit MapCacheWorldLoader(WorldGame* game);
    ~MapCacheWorldLoader() override;

    float LoadCollision(int32_t* counter) override;
    float LoadNetworks(int32_t* counter) override;
    float LoadModels(int32_t* counter) override;
    float LoadObjects(int32_t* counter) override;

    // One box-only model per model of the file; the objects' models point into it.
    const FixedArray<WorldModel>& GetModelBoxes() const { return modelBoxes_; }
    // The objects made from the file, in file order (owned by the scene registry).
    const std::vector<zrWorldObjectBase*>& GetServerObjects() const { return serverObjects_; }

private:
    // The session's entry for the world file when it has mesh data; looked up once.
    const MapCacheEntry* CachedWorld();

    FixedArray<WorldModel> modelBoxes_;
    std::vector<zrWorldObjectBase*> serverObjects_;
    std::shared_ptr<const MapCacheEntry> cacheEntry_;
    bool cacheLookedUp_ = false;
    KindReport kindsReported_;
};

}  // namespace zr
