/*
 * Reads the collision mesh and road networks of a world file once and hands them out by file name.
 * BuildMapCacheEntry does the reading without touching a cache; the caller puts its result in with
 * Add, and Find returns it later. One mutex guards the map, while the entries themselves are
 * shared as const.
 */
#include "world/map_cache.h"

#include "core/base/file_system.h"
#include "core/base/log.h"
#include "world/physics/physics_trimesh.h"
#include "world/world_file.h"

namespace zr {

MapCacheEntry::~MapCacheEntry() {
    if (mesh) mesh->Release();
}

std::shared_ptr<const MapCacheEntry> MapCache::Find(WStringView worldFile) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(worldFile);
    // The returned pointer shares ownership, so the entry outlives a later Add that replaces it.
    return it == entries_.end() ? nullptr : it->second;
}

void MapCache::Add(WStringView worldFile, std::shared_ptr<const MapCacheEntry> entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An entry under the same name, in any case, is replaced.
    entries_[WString(worldFile)] = std::move(entry);
}

size_t MapCache::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

std::shared_ptr<MapCacheEntry> BuildMapCacheEntry(WStringView worldFile, RoadNetworkMaker& maker) {
    std::unique_ptr<Stream> stream = Files().OpenUnique(worldFile);
    switch (ReadWorldHeader(*stream)) {
        case WorldHeader::kOk:
            break;
        case WorldHeader::kNotValid:
            LogMessage("%s is not a valid world", WString(worldFile));
            return nullptr;
        case WorldHeader::kNotAWorld:
            LogMessage("%s is not a world", WString(worldFile));
            return nullptr;
    }
    WorldFileReport report(worldFile);
    auto entry = std::make_shared<MapCacheEntry>();
    entry->mesh = new TriMeshData();
    // The order is that of the file: each reader starts where the one before it stopped, and the
    // first failure ends the chain.
    bool sound = ReadCollisionVertices(*stream, &entry->mesh->GetVertices()) &&
                 ReadCollisionTriangles(*stream, static_cast<int32_t>(entry->mesh->GetVertices().size()),
                                        &entry->mesh->GetTriangles(), report) &&
                 ReadWorldBounds(*stream, entry->bounds);
    // Built even from a damaged section, because the entry is handed out all the same.
    entry->mesh->Build();
    if (!sound) {
        report.Damaged("collision section");
        return entry;
    }
    // The file holds the race network first. If the traffic network is damaged, the race network
    // already read stays in the entry.
    for (int32_t i = 0; i < 2 && sound; ++i) {
        std::vector<RoadNodeRecord> nodes;
        sound = ReadRoadNetwork(*stream, i == 0 ? "race" : "traffic", &nodes, report);
        if (!sound) break;
        std::unique_ptr<WorldRoadNetwork> network(maker.CreateRoadNetwork(nullptr, entry->bounds, nullptr));
        if (network) network->SetNodes(nodes);
        (i == 0 ? entry->race : entry->traffic) = std::move(network);
    }
    if (!sound) report.Damaged("road networks");
    return entry;
}

}  // namespace zr
