// Visibility data: vis nodes, points along the roads at which the view was rendered in advance,
// each listing per reference id (0 for the direct view, else the id of a water reflection) the
// entities and the other vis nodes seen from there, and the road nodes of the traffic network that
// lie just out of sight. The list of them, and the ".ZRV" file that stores it.
//
// ".ZRV" (little-endian; version 10 is written): "ZR2", version int32, visibility switch uint8,
// generation first int32, generation end int32, compile progress int32 (version > 7), base id
// int32, node count int32, then each node: position (3 floats), compilable uint8, radius float
// (version >= 9, else -1), entry count int32, entries {RefID int32, object count int32, object ids
// (-1 for none), node count int32, node indices}, traffic count int32, traffic node indices,
// nearest count int32 and nearest node indices (version >= 10). Nodes of versions below 6 hold a
// position, an object count and the object ids only.
//
// Reading is checked: counts are bounded by the bytes left, negative indices and indices past the
// end give an empty slot, a file of a newer version is refused with a log line, and a damaged file
// leaves the list as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/base/strings.h"
#include "core/math/vector.h"

namespace zr {

class Entity;
class EntityRegistry;
class Stream;
class WorldRoadNetwork;
class PositionedVisNode;

constexpr int32_t kVisFileVersion = 10;

// One record of a node for one reference id.
struct VisRefData {
    int32_t refId = 0;
    // May hold nulls: ids the file names that found no entity.
    std::vector<Entity*> objects;
    std::vector<PositionedVisNode*> nodes;
};

// What reading needs of the world.
struct VisReadContext {
    // Entity ids are looked up here (null: every id gives none).
    EntityRegistry* registry = nullptr;
    // The node list being read, for node indices.
    const std::vector<std::unique_ptr<PositionedVisNode>>* nodes = nullptr;
    // The traffic network; null: traffic indices are read and dropped.
    const WorldRoadNetwork* traffic = nullptr;
};

// Little-endian bytes of a file being written.
class VisWriter {
public:
    void Byte(uint8_t b) { bytes.push_back(b); }
    void Int(int32_t v);
    void Float(float f);
    std::vector<uint8_t> bytes;
};

class VisNode {
public:
    VisNode() = default;
    VisNode(const VisNode&) = default;
    VisNode& operator=(const VisNode&) = default;
    virtual ~VisNode() = default;

    // The entry of a reference id; a shared empty record when there is none (nothing is added).
    const VisRefData& FindEntry(int32_t refId) const;
    // The index of the entry of a reference id, appending an empty one when there is none.
    int32_t GetOrAddEntry(int32_t refId);
    // Entry count, entries and traffic nodes (an empty slot is written as -1).
    void WriteSet(VisWriter& out) const;

    // Entry count, entries and traffic nodes; ids shifted by shift (RefIDs too, unless 0). False
    // when an id or index found nothing (the slot is then empty).
    virtual bool Read(const VisReadContext& context, Stream& stream, int32_t shift);
    // The old layout: entry count, and per entry a RefID and a list of entity ids.
    virtual bool ReadSimple(const VisReadContext& context, Stream& stream, int32_t shift);
    virtual void Write(VisWriter& out) const { WriteSet(out); }

    std::vector<VisRefData> entries;
    // Indices into the traffic network's nodes; -1 for an empty slot.
    std::vector<int32_t> trafficNodes;
    // For each traffic node, the compilable vis node nearest to it.
    std::vector<PositionedVisNode*> nearestNodes;
    // The node's position in its list.
    int32_t index = 0;
};

class PositionedVisNode : public VisNode {
public:
    // Position, compilable, radius, the set, then the nearest nodes' indices.
    void Write(VisWriter& out) const override;
    // A record of version 6 to 10. Below version 10 the nearest list is rebuilt over the whole
    // list (which must then be complete: the caller rebuilds it after reading every node).
    bool ReadPositioned(const VisReadContext& context, Stream& stream, int32_t version, int32_t shift);

    Vector3 position;
    // The spacing it was generated with; -1 when not stored.
    float radius = -1.0f;
    uint8_t compilable = 0;
};

// Casts a ray for the node generation: true on a hit, with its point and normal.
using VisRayCast = std::function<bool(const Vector3& from, const Vector3& direction, float length, Vector3* hit,
                                      Vector3* normal)>;

// The node list of a racing scene with the values the file stores beside it.
class VisNodeList {
public:
    // The node with the smallest squared distance to the point (the first of equal ones), among
    // the compilable ones when asked; null for an empty list.
    PositionedVisNode* FindNearest(const Vector3& point, bool compilableOnly) const;
    // Adds a node unless one lies within radius of it (a non-compilable neighbour that a compilable
    // node can see becomes compilable instead); with the ground check, only above ground within
    // 100 units. Indices are left to the caller.
    bool AddNode(const Vector3& position, float radius, bool checkGround, bool compilable, const VisRayCast& ray);
    // Every object and node of the source's entries that the target's entry of the same RefID lacks
    // is appended to it.
    static void MergeInto(const VisNode& source, VisNode& target);
    // Deletes every node; the compile progress becomes 0.
    void Clear();
    // Gives every node its position as index.
    void Renumber();
    // The nearest list of a node: for each traffic node, the nearest compilable node.
    void RebuildNearest(VisNode& node, const WorldRoadNetwork* traffic) const;

    // Node generation (the console commands). A road or marker point gives a node halfway between
    // 10 units above it and what lies above it within 60 units.
    struct Marker {
        Vector3 position;
    };
    void GenerateFromRoads(float spacing, const WorldRoadNetwork* traffic, const WorldRoadNetwork* race,
                           const std::vector<Marker>& visMarkers, const VisRayCast& ray);
    int32_t SpawnAround(const PositionedVisNode& node, float spacing, const VisRayCast& ray);
    void SplitAll(float spacing, const VisRayCast& ray);
    void MergeNeighbours();

    // The file. Save answers the bytes of version 10; Load keeps the list as it was when the file
    // is not a vis file, is newer or is damaged (each logged with the file's name).
    std::vector<uint8_t> SaveBytes() const;
    bool Load(Stream& stream, const VisReadContext& context, int32_t currentBaseId);

    std::vector<std::unique_ptr<PositionedVisNode>> nodes;
    uint8_t visibilitySwitch = 1;
    int32_t generationFirst = 0;
    int32_t generationEnd = 0;
    int32_t compileProgress = 0;
    int32_t baseId = 0;
};

}  // namespace zr
