/*
 * Loads a world from the session's cached entry while keeping the open world stream in step. The
 * cached collision and network sections are skipped in the stream rather than left unread, since
 * the model and object sections are read from the same stream after them. Without an entry,
 * collision and networks fall back to the base loader. Each Load method returns its progress, with
 * 1 for finished, and those that work in steps keep their place in the caller's counter.
 */
#include "world/map_cache_loader.h"

#include "core/base/log.h"
#include "core/base/stream.h"
#include "core/objects/registry.h"
#include "world/map_cache.h"
#include "world/world_geometry.h"

namespace zr {

MapCacheWorldLoader::MapCacheWorldLoader(WorldGame* game) : WorldFileLoader(game) {}

MapCacheWorldLoader::~MapCacheWorldLoader() = default;

const MapCacheEntry* MapCacheWorldLoader::CachedWorld() {
    // The flag is set before the lookup, so a miss is logged once and not searched for again.
    if (!cacheLookedUp_) {
        cacheLookedUp_ = true;
        WorldSession* session = game_ ? game_->GetSession() : nullptr;
        if (session) cacheEntry_ = session->FindMapCacheEntry(game_->GetWorldFile());
        // An entry without mesh data counts as a miss.
        if (cacheEntry_ && !cacheEntry_->mesh) cacheEntry_.reset();
        if (!cacheEntry_) LogMessage("%s was not found in map cache", game_ ? game_->GetWorldFile() : WString());
    }
    return cacheEntry_.get();
}

float MapCacheWorldLoader::LoadCollision(int32_t* counter) {
    // The cached path does the first steps in one call and sets the counter to 2; the base loader
    // carries on from there, or does all steps when there is no entry.
    if (*counter < 2) {
        const MapCacheEntry* entry = CachedWorld();
        if (entry) {
            if (!collisionGeometry_) CreateCollisionGeometry(entry->mesh);
            if (worldStream_) {
                int32_t triangles = 0;
                // The triangle count comes from the file's own section and sizes the owner table
                // that LoadObjects fills.
                if (SkipCollisionVertices(*worldStream_) && SkipCollisionTriangles(*worldStream_, &triangles))
                    collisionGeometry_->SizeTriangleOwners(triangles);
                else
                    StreamDamaged("collision section");
            } else {
                // With no stream to read, the bounds are taken from the entry.
                for (int i = 0; i < 6; ++i)
                    worldBounds_[i] = entry->bounds[i];
            }
            *counter = 2;
            return 0.3f;
        }
    }
    return WorldFileLoader::LoadCollision(counter);
}

float MapCacheWorldLoader::LoadNetworks(int32_t* counter) {
    if (!worldStream_ || !game_) return 1.0f;
    const MapCacheEntry* entry = CachedWorld();
    if (!entry) return WorldFileLoader::LoadNetworks(counter);
    switch (*counter) {
        case 0: {
            *counter = 1;
            RoadNetworks* pair = game_->CreateRoadNetworks();
            if (entry->traffic) pair->traffic = AddRoadNetwork(entry->traffic.get());
            if (entry->race) pair->race = AddRoadNetwork(entry->race.get());
            // Both sections are skipped even when the entry lacks a network, or the node graph
            // would be read from the wrong place.
            if (!SkipRoadNetwork(*worldStream_) || !SkipRoadNetwork(*worldStream_)) StreamDamaged("road networks");
            return 0.4f;
        }
        case 1:
            *counter = 2;
            if (!SkipNodeGraph(*worldStream_)) StreamDamaged("node graph");
            return 0.5f;
        default:
            SkipDecoRoutesDrawingIds();
            return 1.0f;
    }
}

float MapCacheWorldLoader::LoadModels(int32_t* counter) {
    if (!worldStream_) return 1.0f;
    if (!ReadModelBoxes(*worldStream_, &modelBoxes_)) StreamDamaged("model section");
    return 1.0f;
}

float MapCacheWorldLoader::LoadObjects(int32_t* counter) {
    EntityRegistry* registry = game_ ? game_->GetRegistry() : nullptr;
    if (!worldStream_) return 1.0f;
    // The objects belong to the scene: without one there is nothing to make them for.
    if (!registry) return WorldFileLoader::LoadObjects(counter);
    Stream& stream = *worldStream_;
    int32_t count = 0;
    if (!ReadObjectCount(stream, &count)) {
        StreamDamaged("object section");
        return 1.0f;
    }
    // Without collision geometry the count is 0, and the record check below gets that as its
    // triangle limit.
    const int32_t triangles = collisionGeometry_ ? collisionGeometry_->TriangleOwners().Count() : 0;
    serverObjects_.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        WorldObjectRecord record;
        if (!ReadObjectRecord(stream, &record)) {
            StreamDamaged("object section");
            break;
        }
        // A refused record is left out and the loop goes on, so an object's index in
        // serverObjects_ can be lower than its index in the file.
        if (!CheckObjectRecord(record, i, modelBoxes_.Count(), triangles, *report_)) continue;
        zrWorldObjectBase* object = LoadServerWorldObject(game_, record.name, record.properties, &kindsReported_);
        object->name = record.name;
        object->position = record.position;
        object->orientation = record.orientation;
        // Points into modelBoxes_, which must therefore not be resized while the objects live.
        object->model = &modelBoxes_[record.model];
        object->firstTriangle = record.firstTriangle;
        object->triangleCount = record.triangleCount;
        if (collisionGeometry_)
            collisionGeometry_->SetTriangleOwners(record.firstTriangle, record.triangleCount, object);
        // Needs the model, position and orientation set above, and is done before the object joins
        // the scene.
        object->worldBox = PlaceModelBox(object->model->box, object->position, object->orientation);
        registry->AddToSceneNewId(object);
        serverObjects_.push_back(object);
    }
    return 1.0f;
}

}  // namespace zr
