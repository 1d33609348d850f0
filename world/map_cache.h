// The cache of worlds already read: per world file, the collision mesh data and the two road
// networks, read once and shared by every game of that world (the games of a server).
//
// The cached networks belong to the cache and are in no registry: each game makes its own network
// entity over their nodes (RoadNetworkMaker with shareNodesOf), so that a game that ends deletes
// only its own entity. Entries are shared read-only; any thread may look them up.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "core/base/strings.h"
#include "world/road_network.h"

namespace zr {

class TriMeshData;

struct MapCacheEntry {
    MapCacheEntry() = default;
    ~MapCacheEntry();
    MapCacheEntry(const MapCacheEntry&) = delete;
    MapCacheEntry& operator=(const MapCacheEntry&) = delete;

    // Built; the entry holds one reference.
    TriMeshData* mesh = nullptr;
    std::unique_ptr<WorldRoadNetwork> traffic;
    std::unique_ptr<WorldRoadNetwork> race;
    float bounds[6] = {0, 0, 0, 0, 0, 0};
};

class MapCache {
public:
    // The entry of the world file (compared without regard to case), or null.
    std::shared_ptr<const MapCacheEntry> Find(WStringView worldFile) const;
    void Add(WStringView worldFile, std::shared_ptr<const MapCacheEntry> entry);
    size_t Count() const;

private:
    mutable std::mutex mutex_;
    std::map<WString, std::shared_ptr<const MapCacheEntry>, LessNoCase> entries_;
};

// Reads the collision section and both road networks of a world file into a new entry (networks
// made with the maker, for no game). Null, with a log line, when the file is no world; a damaged
// file gives an entry of what was sound.
std::shared_ptr<MapCacheEntry> BuildMapCacheEntry(WStringView worldFile, RoadNetworkMaker& maker);

}  // namespace zr
