/*
 * Builds, stores and reloads a set of linked view points over a road scene. GenerateFromRoads
 * seeds the list from road nodes and markers, SplitAll grows it outward one generation at a time
 * through SpawnAround and AddNode, and MergeNeighbours shares the seen records between nearby
 * nodes. The list owns its nodes, and they refer to one another by raw pointer; the file stores
 * list indices instead, so Renumber has to follow additions before SaveBytes runs. Load creates
 * the nodes empty, fills them so that those indices resolve, and swaps them in once the stream has
 * been read without failure.
 */
#include "world/visibility/vis_node.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/base/log.h"
#include "core/base/stream.h"
#include "core/math/quaternion.h"
#include "core/math/matrix.h"
#include "core/math/scalar.h"
#include "core/objects/entity.h"
#include "core/objects/registry.h"
#include "world/road_network.h"

namespace zr {

namespace {

// Smallest records: what the counts are bounded by.
constexpr int32_t kEntryMinSize = 4 + 4 + 4;
// Position and object count, the least a node below version 6 takes.
constexpr int32_t kOldNodeMinSize = 12 + 4;
// Position, compilable byte, entry count and traffic count. Radius and nearest count are left out
// because versions 6 to 8 store neither, and a larger minimum could refuse a valid older file.
constexpr int32_t kNodeMinSize = 12 + 1 + 4 + 4;

// A function-local static outlives the callers, so FindEntry can return a reference to it on a
// miss.
const VisRefData& EmptyRecord() {
    static const VisRefData empty;
    return empty;
}

// An empty slot or an id shifted out of range gives null and leaves matched alone; matched is
// cleared when an id in range finds no entity, which includes having no registry.
Entity* LookUpEntity(const VisReadContext& context, int32_t storedId, int32_t shift, bool* matched) {
    // Ids are stored as int32; -1 (an empty slot) stays empty.
    if (storedId == -1) return nullptr;
    // The sum is taken in 64 bits because 0x7FFFFFFF plus a shift of 1 would overflow int32.
    const int64_t id = int64_t(storedId) + shift;
    if (id <= 0 || id > 0x7FFFFFFF) return nullptr;
    Entity* e = context.registry ? context.registry->FindById(static_cast<uint32_t>(id)) : nullptr;
    if (!e) {
        LogWarning("Node %d can not be matched", static_cast<int32_t>(id));
        *matched = false;
    }
    return e;
}

// A stored reference id moved by the id shift. 0 stays 0 (no reference); an id the shift takes out
// of the id range refers to nothing, as an entity id out of range does.
int32_t ShiftedRefId(int32_t refId, int32_t shift) {
    if (refId == 0) return 0;
    // Stored id 120 with shift 30 gives 150; stored id 5 with shift -10 gives -5 and so becomes 0.
    const int64_t id = int64_t(refId) + shift;
    return id <= 0 || id > 0x7FFFFFFF ? 0 : static_cast<int32_t>(id);
}

// The stored -1 of an empty slot also clears matched here, unlike in LookUpEntity. The pointer
// refers to the heap object, so it stays valid when the vector that owns it is moved.
PositionedVisNode* NodeAt(const VisReadContext& context, int32_t index, bool* matched) {
    const auto* nodes = context.nodes;
    if (!nodes || index < 0 || index >= static_cast<int32_t>(nodes->size())) {
        *matched = false;
        return nullptr;
    }
    return (*nodes)[static_cast<size_t>(index)].get();
}

// Separate statements fix the read order x, y, z; as arguments of one call the reads could run in
// any order.
Vector3 ReadVec(Stream& s) {
    Vector3 v;
    v.x = s.ReadFloat();
    v.y = s.ReadFloat();
    v.z = s.ReadFloat();
    return v;
}

}  // namespace

// ---- writing ---------------------------------------------------------------------------------------

void VisWriter::Int(int32_t v) {
    // Low byte first: 0x01020304 becomes 04 03 02 01. The unsigned cast keeps the shift well
    // defined for negative values, and -1 becomes four FF bytes.
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
}

void VisWriter::Float(float f) {
    uint32_t u;
    // Copies the bit pattern without breaking the aliasing rules: 1.0f is 0x3F800000 and is
    // written as 00 00 80 3F.
    std::memcpy(&u, &f, 4);
    Int(static_cast<int32_t>(u));
}

// ---- the node --------------------------------------------------------------------------------------

const VisRefData& VisNode::FindEntry(int32_t refId) const {
    for (const VisRefData& e : entries)
        if (e.refId == refId) return e;
    return EmptyRecord();
}

// Gives an index rather than a reference because appending may move the entries; references taken
// earlier are invalid after an append.
int32_t VisNode::GetOrAddEntry(int32_t refId) {
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].refId == refId) return static_cast<int32_t>(i);
    VisRefData e;
    e.refId = refId;
    entries.push_back(std::move(e));
    return static_cast<int32_t>(entries.size() - 1);
}

// Nodes are written by their index member, so the indices must match the list order at this point.
void VisNode::WriteSet(VisWriter& out) const {
    out.Int(static_cast<int32_t>(entries.size()));
    for (const VisRefData& e : entries) {
        out.Int(e.refId);
        out.Int(static_cast<int32_t>(e.objects.size()));
        for (Entity* o : e.objects)
            out.Int(o ? o->GetId() : -1);
        out.Int(static_cast<int32_t>(e.nodes.size()));
        for (const PositionedVisNode* n : e.nodes)
            out.Int(n ? n->index : -1);
    }
    out.Int(static_cast<int32_t>(trafficNodes.size()));
    for (int32_t t : trafficNodes)
        out.Int(t);
}

// The context's node list must already have its full length, since an entry may name a node that
// comes later in the file. A false result can leave the entries partly filled.
bool VisNode::Read(const VisReadContext& context, Stream& stream, int32_t shift) {
    bool matched = true;
    const int32_t count = stream.ReadCount(kEntryMinSize);
    entries.assign(static_cast<size_t>(count), VisRefData());
    for (VisRefData& e : entries) {
        const int32_t refId = stream.ReadInt();
        e.refId = ShiftedRefId(refId, shift);
        const int32_t objects = stream.ReadCount(4);
        e.objects.resize(static_cast<size_t>(objects));
        for (Entity*& o : e.objects)
            o = LookUpEntity(context, stream.ReadInt(), shift, &matched);
        const int32_t nodes = stream.ReadCount(4);
        e.nodes.resize(static_cast<size_t>(nodes));
        for (PositionedVisNode*& n : e.nodes)
            n = NodeAt(context, stream.ReadInt(), &matched);
        if (stream.Failed()) return false;
    }
    const int32_t traffic = stream.ReadCount(4);
    trafficNodes.clear();
    const int32_t trafficCount = context.traffic ? context.traffic->GetNodeCount() : 0;
    for (int32_t i = 0; i < traffic; ++i) {
        const int32_t t = stream.ReadInt();
        // The index has been consumed even though it is dropped, which keeps the stream aligned
        // for what follows.
        if (!context.traffic) continue;
        if (t < 0 || t >= trafficCount) {
            matched = false;
            // The placeholder keeps the slot, so the nearest list still pairs with the traffic
            // list by position.
            trafficNodes.push_back(-1);
        } else {
            trafficNodes.push_back(t);
        }
    }
    return matched && !stream.Failed();
}

// The minimum of 8 is a RefID and an object count. Entries are replaced, so their node lists end
// up empty, while trafficNodes is left as it was.
bool VisNode::ReadSimple(const VisReadContext& context, Stream& stream, int32_t shift) {
    bool matched = true;
    const int32_t count = stream.ReadCount(8);
    entries.assign(static_cast<size_t>(count), VisRefData());
    for (VisRefData& e : entries) {
        const int32_t refId = stream.ReadInt();
        e.refId = ShiftedRefId(refId, shift);
        const int32_t objects = stream.ReadCount(4);
        e.objects.resize(static_cast<size_t>(objects));
        for (Entity*& o : e.objects)
            o = LookUpEntity(context, stream.ReadInt(), shift, &matched);
    }
    return matched && !stream.Failed();
}

// The order of fields must stay in step with ReadPositioned.
void PositionedVisNode::Write(VisWriter& out) const {
    out.Float(position.x);
    out.Float(position.y);
    out.Float(position.z);
    out.Byte(compilable);
    out.Float(radius);
    WriteSet(out);
    out.Int(static_cast<int32_t>(nearestNodes.size()));
    for (const PositionedVisNode* n : nearestNodes)
        out.Int(n ? n->index : -1);
}

bool PositionedVisNode::ReadPositioned(const VisReadContext& context, Stream& stream, int32_t version,
                                       int32_t shift) {
    position = ReadVec(stream);
    compilable = stream.ReadByte();
    radius = version >= 9 ? stream.ReadFloat() : -1.0f;
    // An unmatched id does not stop the reading: the nearest indices behind the set still have to
    // be consumed.
    bool matched = Read(context, stream, shift);
    nearestNodes.clear();
    if (version >= 10) {
        const int32_t count = stream.ReadCount(4);
        for (int32_t i = 0; i < count; ++i)
            nearestNodes.push_back(NodeAt(context, stream.ReadInt(), &matched));
    }
    return matched && !stream.Failed();
}

// ---- the list --------------------------------------------------------------------------------------

PositionedVisNode* VisNodeList::FindNearest(const Vector3& point, bool compilableOnly) const {
    PositionedVisNode* best = nullptr;
    // This is a squared distance, so a node 100000 units away or farther is not found and the
    // result can be null for a list that has nodes.
    float bestDistance = 1e10f;
    for (const auto& n : nodes) {
        if (compilableOnly && !n->compilable) continue;
        const float d = (n->position - point).LengthSquared();
        if (d < bestDistance) {
            bestDistance = d;
            best = n.get();
        }
    }
    return best;
}

// Testing the nearest node is enough: if it lies beyond r, so do the others. With r 50 the limit
// is 2500, so a node 40 away (1600) blocks the new one, as does one exactly 50 away. The result is
// false too when the neighbour was merely made compilable. Without a ray function that upgrade
// needs no view test, but the ground check fails.
bool VisNodeList::AddNode(const Vector3& p, float r, bool checkGround, bool compilable, const VisRayCast& ray) {
    PositionedVisNode* n = FindNearest(p, false);
    const float r2 = r * r;
    if (n && compilable && !n->compilable && (n->position - p).LengthSquared() <= r2) {
        Vector3 hit, normal;
        const Vector3 dir = (n->position - p).Normalized();
        if (!ray || !ray(p, dir, 100.0f, &hit, &normal)) n->compilable = 1;
    }
    if (n && (n->position - p).LengthSquared() <= r2) return false;
    if (checkGround) {
        Vector3 hit, normal;
        if (!ray || !ray(p, Vector3(0.0f, -1.0f, 0.0f), 100.0f, &hit, &normal)) return false;
    }
    auto node = std::make_unique<PositionedVisNode>();
    node->position = p;
    node->radius = r;
    node->compilable = compilable ? 1 : 0;
    // The new node still has index 0 until Renumber runs.
    nodes.push_back(std::move(node));
    return true;
}

void VisNodeList::MergeInto(const VisNode& source, VisNode& target) {
    for (const VisRefData& s : source.entries) {
        // The reference is fetched anew for each source entry, because adding an entry can move
        // the earlier ones. Null objects compare like other values, so the target gains at most
        // one.
        VisRefData& t = target.entries[static_cast<size_t>(target.GetOrAddEntry(s.refId))];
        for (Entity* o : s.objects)
            if (std::find(t.objects.begin(), t.objects.end(), o) == t.objects.end()) t.objects.push_back(o);
        for (PositionedVisNode* n : s.nodes)
            if (std::find(t.nodes.begin(), t.nodes.end(), n) == t.nodes.end()) t.nodes.push_back(n);
    }
}

void VisNodeList::Clear() {
    // Frees the nodes, so node pointers kept outside the list dangle afterwards. The generation
    // range is not reset here.
    nodes.clear();
    compileProgress = 0;
}

void VisNodeList::Renumber() {
    for (size_t i = 0; i < nodes.size(); ++i)
        nodes[i]->index = static_cast<int32_t>(i);
}

void VisNodeList::RebuildNearest(VisNode& node, const WorldRoadNetwork* traffic) const {
    node.nearestNodes.clear();
    for (int32_t t : node.trafficNodes) {
        if (t < 0 || !traffic) {
            // A null keeps the two lists the same length, so slot i of one belongs to slot i of
            // the other.
            node.nearestNodes.push_back(nullptr);
            continue;
        }
        node.nearestNodes.push_back(FindNearest(traffic->GetNodePosition(t), true));
    }
}

void VisNodeList::GenerateFromRoads(float s, const WorldRoadNetwork* traffic, const WorldRoadNetwork* race,
                                    const std::vector<Marker>& visMarkers, const VisRayCast& ray) {
    Clear();
    // For a road at height 0 with nothing above, start is 10 and hit is 70, giving 40. A bridge
    // underside at 30 gives 20.
    auto midpoint = [&](const Vector3& at) {
        const Vector3 start = at + Vector3(0.0f, 10.0f, 0.0f);
        Vector3 hit = start + Vector3(0.0f, 60.0f, 0.0f), normal;
        Vector3 h;
        if (ray && ray(start, Vector3(0.0f, 1.0f, 0.0f), 60.0f, &h, &normal)) hit = h;
        return start + (hit - start) * 0.5f;
    };
    // Order matters: a node added earlier blocks later ones within the spacing, so traffic nodes
    // take precedence over race nodes.
    for (const WorldRoadNetwork* net : {traffic, race}) {
        if (!net) continue;
        for (int32_t i = 0; i < net->GetNodeCount(); ++i)
            AddNode(midpoint(net->GetNodePosition(i)), s, false, net->GetNodeFlag(i) != 0, ray);
    }
    LogMessage("Generated %d nodes", static_cast<int32_t>(nodes.size()));
    // Markers get a fiftieth of the spacing (50 becomes 1), so they can stand close to road nodes.
    // That small value is also stored as their radius.
    for (const Marker& m : visMarkers)
        AddNode(midpoint(m.position), s * 0.02f, false, true, ray);
    LogMessage("Generated %d nodes", static_cast<int32_t>(nodes.size()));
    Renumber();
    // The whole list is the first generation, so the next SplitAll starts from each of its
    // compilable nodes.
    generationFirst = 0;
    generationEnd = static_cast<int32_t>(nodes.size());
}

int32_t VisNodeList::SpawnAround(const PositionedVisNode& node, float s, const VisRayCast& ray) {
    int32_t added = 0;
    // The node may move in memory while nodes are appended: work from copies.
    const Vector3 origin = node.position;
    const bool compilable = node.compilable != 0;
    // Ten horizontal directions, 36 degrees apart. In the open, neighbouring candidates lie about
    // 1.24 times s from each other, so the spacing test in AddNode lets both through.
    for (int32_t k = 0; k < 10; ++k) {
        const Quaternion q = Quaternion::FromAxisAngle(Vector3::UnitY, 2.0f * kPi * static_cast<float>(k) / 10.0f);
        const Vector3 d = Matrix4::Rotation(q).Row(2);
        Vector3 hit, normal, candidate;
        // A blocked ray places the candidate 4 units off the surface along its normal. With s 50
        // and a wall met head-on at 60 it lands 56 away and passes the spacing test against the
        // origin; with the wall at 40 it lands at 36 and is refused.
        if (ray && ray(origin, d, 2.0f * s, &hit, &normal))
            candidate = hit + normal * 4.0f;
        else
            candidate = origin + d * (2.0f * s);
        if (AddNode(candidate, s, true, compilable, ray)) ++added;
    }
    return added;
}

void VisNodeList::SplitAll(float s, const VisRayCast& ray) {
    int32_t added = 0;
    const int32_t first = std::max(generationFirst, 0);
    // The end is fixed before the loop, so nodes appended during this pass wait for the next one.
    const int32_t end = std::min(generationEnd, static_cast<int32_t>(nodes.size()));
    for (int32_t i = first; i < end; ++i) {
        if (!nodes[static_cast<size_t>(i)]->compilable) continue;
        const PositionedVisNode copy = *nodes[static_cast<size_t>(i)];
        added += SpawnAround(copy, s, ray);
    }
    // The nodes just added become the next generation: a range of 0 to 100 with 30 additions turns
    // into 100 to 130.
    generationFirst = generationEnd;
    generationEnd = static_cast<int32_t>(nodes.size());
    Renumber();
    LogMessage("Splitted %d nodes ", added);
    LogMessage("Total: %d nodes", static_cast<int32_t>(nodes.size()));
}

void VisNodeList::MergeNeighbours() {
    // Merging reads from a snapshot, so data does not travel along a chain: if A is near B and B
    // near C, A receives what B held at the start, not what B gained from C.
    std::vector<PositionedVisNode> copies;
    copies.reserve(nodes.size());
    for (const auto& n : nodes)
        copies.push_back(*n);
    for (size_t j = 0; j < nodes.size(); ++j)
        for (size_t k = 0; k < nodes.size(); ++k) {
            if (j == k) continue;
            // Slightly more than the 2 times spacing at which SpawnAround places nodes: radius 50
            // reaches 105, which covers a neighbour 100 away.
            const float reach = 2.1f * std::max(copies[j].radius, copies[k].radius);
            if ((copies[j].position - copies[k].position).LengthSquared() < reach * reach)
                MergeInto(copies[k], *nodes[j]);
        }
}

// ---- the file --------------------------------------------------------------------------------------

std::vector<uint8_t> VisNodeList::SaveBytes() const {
    VisWriter out;
    out.Byte('Z');
    out.Byte('R');
    out.Byte('2');
    out.Int(kVisFileVersion);
    out.Byte(visibilitySwitch);
    out.Int(generationFirst);
    out.Int(generationEnd);
    out.Int(compileProgress);
    out.Int(baseId);
    out.Int(static_cast<int32_t>(nodes.size()));
    for (const auto& n : nodes)
        n->Write(out);
    // A member of a local is not moved implicitly on return, so without the move the buffer would
    // be copied.
    return std::move(out.bytes);
}

bool VisNodeList::Load(Stream& stream, const VisReadContext& outer, int32_t currentBaseId) {
    const WString& file = stream.GetName();
    if (stream.GetSize() < 10 || !stream.ReadZr2Magic()) {
        LogMessage("%s is not a visibility file", file);
        return false;
    }
    const int32_t version = stream.ReadInt();
    if (version > kVisFileVersion || version < 0) {
        LogMessage("%s is of version %d; this program reads versions up to %d. It is not loaded", file, version,
                   kVisFileVersion);
        return false;
    }
    const uint8_t visSwitch = stream.ReadByte();
    const int32_t first = stream.ReadInt();
    const int32_t end = stream.ReadInt();
    // Versions up to 7 do not store the progress, so the current value is kept.
    const int32_t progress = version > 7 ? stream.ReadInt() : compileProgress;
    const int32_t storedBase = stream.ReadInt();
    // Moves stored ids to the current numbering: stored base 1000 and current base 1500 give 500,
    // so entity 1020 is looked up as 1520.
    const int32_t shift = static_cast<int32_t>(int64_t(currentBaseId) - storedBase);
    const int32_t count = stream.ReadCount(version < 6 ? kOldNodeMinSize : kNodeMinSize);
    // Reading goes into a separate vector, which is what leaves the list untouched when the stream
    // fails.
    std::vector<std::unique_ptr<PositionedVisNode>> read;
    read.reserve(static_cast<size_t>(count));
    // The nodes must exist before their contents are read, because entries can refer to later
    // nodes.
    for (int32_t i = 0; i < count; ++i) {
        read.push_back(std::make_unique<PositionedVisNode>());
        read.back()->index = i;
    }
    VisReadContext context = outer;
    context.nodes = &read;
    for (auto& n : read) {
        if (version < 6) {
            n->position = ReadVec(stream);
            bool matched = true;
            VisRefData e;
            const int32_t objects = stream.ReadCount(4);
            for (int32_t k = 0; k < objects; ++k)
                e.objects.push_back(LookUpEntity(context, stream.ReadInt(), shift, &matched));
            // The old layout has no RefID, so its objects go into one entry with RefID 0.
            n->entries.push_back(std::move(e));
            n->compilable = 0;
            n->radius = -1.0f;
        } else {
            // The result is ignored on purpose: unmatched ids leave empty slots and do not reject
            // the file, while stream failure is tested below.
            n->ReadPositioned(context, stream, version, shift);
        }
        if (stream.Failed()) break;
    }
    if (stream.Failed()) {
        LogMessage("%s is damaged: it ends early or holds an impossible count; the visibility data is not loaded",
                   file);
        return false;
    }
    // Moving the vector leaves the nodes at their addresses, so the pointers resolved during
    // reading stay valid. The previous nodes are destroyed here.
    nodes = std::move(read);
    if (version < 10) {
        // Older files do not store the nearest nodes: each traffic node's nearest node of the whole
        // list.
        for (auto& n : nodes) {
            n->nearestNodes.clear();
            for (int32_t t : n->trafficNodes) {
                // Unlike RebuildNearest, this search also considers nodes that are not compilable.
                // A negative traffic index or a missing network gives a null slot.
                PositionedVisNode* best = nullptr;
                if (t >= 0 && outer.traffic) {
                    const Vector3 p = outer.traffic->GetNodePosition(t);
                    float bestDistance = 1e11f;
                    for (auto& m : nodes) {
                        const float d = (m->position - p).LengthSquared();
                        if (d < bestDistance) {
                            bestDistance = d;
                            best = m.get();
                        }
                    }
                }
                n->nearestNodes.push_back(best);
            }
        }
    }
    visibilitySwitch = visSwitch;
    generationFirst = first;
    generationEnd = end;
    compileProgress = progress;
    // The ids were already shifted to the current base, so the stored one no longer applies.
    baseId = currentBaseId;
    return true;
}

}  // namespace zr
