/*
 * Reads a mesh file into a MeshData record, checks that the record's numbers agree with each
 * other, and encodes a record back into bytes. The readers take their fields strictly in sequence
 * from one stream, so the order of the calls is the file layout, and EncodeMeshData has to change
 * together with them. A reader reports trouble by returning false once the stream has failed, and
 * ReadMeshData turns that into a reason for the log. The record reaches the caller only after
 * ValidateMeshData accepts it, which lets mesh building index and copy without checking again.
 */
#include "devices/meshes/mesh_data.h"

#include <algorithm>

#include "core/base/format.h"
#include "core/base/log.h"
#include "core/math/matrix.h"
#include "devices/meshes/byte_writer.h"

namespace zr {

namespace {

// Bytes of one vertex element in the file: two shorts and four single bytes, 2 * 2 + 4 = 8.
constexpr int32_t kElementBytes = 8;

// Separate statements fix the reading order; as arguments of one constructor call the three reads
// could happen in any order.
Vector3 ReadVector(Stream& s) {
    Vector3 v;
    v.x = s.ReadFloat();
    v.y = s.ReadFloat();
    v.z = s.ReadFloat();
    return v;
}

// The file stores w last, after x, y and z.
Quaternion ReadRotation(Stream& s) {
    Quaternion q;
    q.x = s.ReadFloat();
    q.y = s.ReadFloat();
    q.z = s.ReadFloat();
    q.w = s.ReadFloat();
    return q;
}

bool ReadPart(Stream& s, MeshPartData* part, WString* reason) {
    const int32_t elementCount = s.ReadCount(kElementBytes);
    part->elements.resize(static_cast<size_t>(elementCount));
    for (VertexElement& e : part->elements) {
        e.stream = s.ReadShort();
        e.offset = s.ReadShort();
        e.type = s.ReadByte();
        e.method = s.ReadByte();
        e.usage = s.ReadByte();
        e.usageIndex = s.ReadByte();
    }
    // A trailing end marker is not an element.
    if (!part->elements.empty() && IsVertexElementEnd(part->elements.back())) part->elements.pop_back();
    // The vertices take no bytes at this point, so there is no entry size to give; the count is
    // held against the file with each stream's stride below.
    part->vertexCount = s.ReadCount(0);
    // A stream takes at least 5 bytes: one for the dynamic flag and four for the stride.
    const int32_t streamCount = s.ReadCount(5);
    part->streams.resize(static_cast<size_t>(streamCount));
    for (MeshVertexStream& stream : part->streams) {
        stream.dynamic = s.ReadByte() != 0;
        stream.stride = s.ReadInt();
        // Multiplied in 64 bits: a stride of 65536 and 65536 vertices make 4294967296, which would
        // wrap to 0 in 32 bits and pass the test below.
        const int64_t bytes = static_cast<int64_t>(stream.stride) * part->vertexCount;
        // Tested before the resize, so a wrong count in the file cannot ask for memory beyond the
        // file's own size. A stride of 0 passes here and is refused by ValidateMeshData.
        if (s.Failed() || stream.stride < 0 || bytes > s.Remaining()) {
            *reason = u"vertex data longer than the file";
            return false;
        }
        stream.bytes.resize(static_cast<size_t>(bytes));
        if (bytes > 0) s.ReadExact(stream.bytes.data(), static_cast<int32_t>(bytes));
    }
    const int32_t indexCount = s.ReadCount(4);
    part->indices.resize(static_cast<size_t>(indexCount));
    for (int32_t& i : part->indices)
        i = s.ReadInt();
    if (s.Failed()) *reason = u"a part's counts do not fit the file";
    return !s.Failed();
}

bool ReadMaterial(Stream& s, MeshMaterialData* m) {
    m->shader = s.ReadString();
    // 12 bytes is the least a constant takes: four each for the name's length, the type and the
    // data size.
    const int32_t constantCount = s.ReadCount(12);
    m->constants.resize(static_cast<size_t>(constantCount));
    for (MaterialConstant& c : m->constants) {
        c.name = s.ReadString();
        c.type = s.ReadInt();
        const int32_t size = s.ReadCount(1);
        c.data.resize(static_cast<size_t>(size));
        if (size > 0) s.ReadExact(c.data.data(), size);
        // Leaves at the first failure instead of going through the remaining constants on a failed
        // stream.
        if (s.Failed()) return false;
    }
    return !s.Failed();
}

}  // namespace

bool ReadMeshMaterials(Stream& s, std::vector<MeshMaterialData>* materials) {
    const int32_t materialCount = s.ReadCount(8);
    materials->resize(static_cast<size_t>(materialCount));
    for (MeshMaterialData& m : *materials)
        if (!ReadMaterial(s, &m)) return false;
    // Also catches a failure in reading the count itself, when the loop has nothing to visit.
    return !s.Failed();
}

// The version decides which fields a group has: from 4 on bounds and name, in 3 the name alone,
// before that neither. Fields the file lacks keep their defaults, and the re-export message is
// logged once per group.
bool ReadMeshGroups(Stream& s, int32_t version, WStringView logName, std::vector<MeshGroupData>* groups) {
    const int32_t groupCount = s.ReadCount(4);
    groups->resize(static_cast<size_t>(groupCount));
    for (MeshGroupData& g : *groups) {
        if (version >= 4) {
            g.bounds.centre = ReadVector(s);
            g.bounds.halfExtents = ReadVector(s);
        }
        if (version >= 3)
            g.name = s.ReadString();
        else
            LogMessage("Please re-export %s", logName);
        // A draw item is six integers, 6 * 4 = 24 bytes.
        const int32_t itemCount = s.ReadCount(24);
        g.items.resize(static_cast<size_t>(itemCount));
        for (MeshDrawItem& item : g.items) {
            item.part = s.ReadInt();
            item.material = s.ReadInt();
            item.firstVertex = s.ReadInt();
            item.vertexCount = s.ReadInt();
            item.firstIndex = s.ReadInt();
            item.indexCount = s.ReadInt();
        }
        if (s.Failed()) return false;
    }
    return !s.Failed();
}

bool ReadMeshNodes(Stream& s, bool withWord, WStringView logName, std::vector<MeshNodeData>* nodes) {
    // The least a node takes is 56 bytes, in reading order: name, position, rotation, third, the
    // skipped integer, text and group, with 4 for each string. The word is left out of the sum
    // because withWord may be false.
    const int32_t nodeCount = s.ReadCount(4 + 12 + 16 + 12 + 4 + 4 + 4);
    nodes->resize(static_cast<size_t>(nodeCount));
    for (MeshNodeData& n : *nodes) {
        n.name = s.ReadString();
        n.position = ReadVector(s);
        n.rotation = ReadRotation(s);
        n.third = ReadVector(s);
        // Read and dropped to keep the stream in step; EncodeMeshData writes a 0 in this place.
        s.ReadInt();
        n.text = s.ReadString();
        n.group = s.ReadInt();
        if (withWord)
            n.word = s.ReadInt();
        else
            LogMessage("Please re-export %s", logName);
        if (s.Failed()) return false;
    }
    return !s.Failed();
}

bool ReadMeshMarkers(Stream& s, std::vector<MeshMarker>* markers) {
    // A marker takes at least 28 bytes: 4 for its name and 12 for each of the two vectors.
    const int32_t markerCount = s.ReadCount(4 + 24);
    markers->resize(static_cast<size_t>(markerCount));
    for (MeshMarker& m : *markers) {
        m.name = s.ReadString();
        m.first = ReadVector(s);
        m.second = ReadVector(s);
    }
    return !s.Failed();
}

// Gives the byte just past the furthest element of one stream, which is the smallest stride that
// can hold them. An element at offset 12 whose type takes 8 bytes ends at 20. Taking the maximum
// makes the order of the elements irrelevant; a stream without elements gives 0.
int32_t ElementsExtent(const std::vector<VertexElement>& elements, int32_t stream) {
    int32_t extent = 0;
    for (const VertexElement& e : elements)
        if (e.stream == stream) extent = std::max(extent, e.offset + VertexDeclTypeSize(e.type));
    return extent;
}

MeshReadResult ReadMeshData(Stream& s, WStringView logName, MeshData* out, WString* reason) {
    // The caller sets the name beforehand, so it is saved across the reset. After a failure the
    // record holds that name and, if reading got that far, the version, but no geometry.
    const WString name = out->name;
    *out = MeshData();
    out->name = name;
    reason->clear();
    // The size is tested first, so a file that is too short is turned down without reading the
    // magic.
    if (s.GetSize() < 10 || !s.ReadZr2Magic()) return MeshReadResult::kNotValid;
    s.ReadInt();
    const int32_t kind = s.ReadInt();
    // Stored before the kind is judged, so the caller learns the version of a file of another kind
    // too.
    out->version = s.ReadInt();
    if (kind != kMeshFileKind) return MeshReadResult::kWrongKind;
    s.ReadInt();
    s.ReadString();

    // Filled apart from the caller's record and moved there at the very end, so a damaged file
    // never leaves half a mesh in it.
    MeshData d;
    d.name = name;
    d.version = out->version;
    auto damaged = [&](const char16_t* what) {
        // A more exact reason wins: when ReadPart has already said "vertex data longer than the
        // file", the general text about the part is not used.
        if (reason->empty()) *reason = what;
        return MeshReadResult::kDamaged;
    };

    const int32_t partCount = s.ReadCount(12);
    d.parts.resize(static_cast<size_t>(partCount));
    for (MeshPartData& p : d.parts)
        if (!ReadPart(s, &p, reason)) return damaged(u"a part does not fit the file");

    if (!ReadMeshMaterials(s, &d.materials)) return damaged(u"a material does not fit the file");
    if (!ReadMeshGroups(s, d.version, logName, &d.groups)) return damaged(u"a group does not fit the file");
    // In this kind of file a node is always read with its word, matching what EncodeMeshData
    // writes.
    if (!ReadMeshNodes(s, true, logName, &d.nodes)) return damaged(u"a node does not fit the file");
    if (!ReadMeshMarkers(s, &d.markers)) return damaged(u"the markers do not fit the file");

    // The trailing lists are optional: files written without them end here.
    if (s.Remaining() >= 4) {
        // Fewer than 4 bytes left over cannot hold this count and are ignored.
        const int32_t listCount = s.ReadCount(4);
        d.extraLists.resize(static_cast<size_t>(listCount));
        for (std::vector<int32_t>& list : d.extraLists) {
            const int32_t n = s.ReadCount(4);
            list.resize(static_cast<size_t>(n));
            for (int32_t& v : list)
                v = s.ReadInt();
        }
        if (s.Failed()) return damaged(u"the closing lists do not fit the file");
    }

    if (!ValidateMeshData(d, reason)) return MeshReadResult::kDamaged;
    *out = std::move(d);
    return MeshReadResult::kOk;
}

// Stops at the first rule broken and puts it in the reason. Parts come first, because the group
// checks measure draw items against their parts. Nodes, markers and the closing lists are not
// examined.
bool ValidateMeshData(const MeshData& d, WString* reason) {
    auto fail = [reason](const WString& text) {
        *reason = text;
        return false;
    };
    for (size_t p = 0; p < d.parts.size(); ++p) {
        const MeshPartData& part = d.parts[p];
        const int32_t partNumber = static_cast<int32_t>(p);
        // Has to come before the byte check below, where the count is cast to an unsigned size and
        // a negative one would turn huge.
        if (part.vertexCount < 0)
            return fail(FormatString("part %d has a negative vertex count", partNumber));
        for (const VertexElement& e : part.elements) {
            if (e.stream >= part.streams.size())
                return fail(FormatString("part %d has an element of stream %d, which it lacks", partNumber,
                                         static_cast<int32_t>(e.stream)));
            // A size of 0 stands for an unknown type; ElementsExtent would count such an element
            // as taking no room.
            if (VertexDeclTypeSize(e.type) == 0)
                return fail(FormatString("part %d has an element of unknown type %d", partNumber,
                                         static_cast<int32_t>(e.type)));
        }
        for (size_t s = 0; s < part.streams.size(); ++s) {
            const MeshVertexStream& stream = part.streams[s];
            const int32_t extent = ElementsExtent(part.elements, static_cast<int32_t>(s));
            // Padding is allowed: with elements ending at byte 20, a stride of 24 passes and one
            // of 16 is refused.
            if (stream.stride <= 0 || stream.stride < extent)
                return fail(
                    FormatString("part %d stream %d: stride %d is too short for its elements (%d bytes)",
                                 partNumber, static_cast<int32_t>(s), stream.stride, extent));
            // Must match exactly, since StaticMesh::Build copies the whole vector into a buffer
            // made for stride times vertex count.
            if (stream.bytes.size() !=
                static_cast<size_t>(stream.stride) * static_cast<size_t>(part.vertexCount))
                return fail(FormatString("part %d stream %d holds the wrong number of bytes", partNumber,
                                         static_cast<int32_t>(s)));
        }
        // With 24 vertices the indices 0 to 23 are accepted; a part without vertices can have no
        // indices.
        for (size_t i = 0; i < part.indices.size(); ++i)
            if (part.indices[i] < 0 || part.indices[i] >= part.vertexCount)
                return fail(FormatString("part %d: index %d is %d, outside the %d vertices", partNumber,
                                         static_cast<int32_t>(i), part.indices[i], part.vertexCount));
    }
    for (size_t g = 0; g < d.groups.size(); ++g)
        for (size_t i = 0; i < d.groups[g].items.size(); ++i) {
            const MeshDrawItem& item = d.groups[g].items[i];
            const WString where =
                FormatString("group %d item %d", static_cast<int32_t>(g), static_cast<int32_t>(i));
            // Guards the lookup of the part a few lines down, so it has to stay ahead of it.
            if (item.part < 0 || item.part >= static_cast<int32_t>(d.parts.size()))
                return fail(FormatString("%s draws part %d of %d", where, item.part,
                                         static_cast<int32_t>(d.parts.size())));
            // -1 is accepted here and replaced by material 0 in Mesh::TakeDescription.
            if (item.material < -1 || item.material >= static_cast<int32_t>(d.materials.size()))
                return fail(FormatString("%s uses material %d of %d", where, item.material,
                                         static_cast<int32_t>(d.materials.size())));
            const MeshPartData& part = d.parts[static_cast<size_t>(item.part)];
            // Added in 64 bits, since a first index near the 32-bit limit plus a count would
            // overflow. With 36 indices, 30 + 6 just fits and 31 + 6 does not.
            if (item.firstIndex < 0 || item.indexCount < 0 ||
                static_cast<int64_t>(item.firstIndex) + item.indexCount >
                    static_cast<int64_t>(part.indices.size()))
                return fail(FormatString("%s: indices %d + %d outside the part's %d", where, item.firstIndex,
                                         item.indexCount, static_cast<int32_t>(part.indices.size())));
            // The same range rule for vertices; an empty range starting right at the end passes.
            if (item.firstVertex < 0 || item.vertexCount < 0 ||
                static_cast<int64_t>(item.firstVertex) + item.vertexCount > part.vertexCount)
                return fail(FormatString("%s: vertices %d + %d outside the part's %d", where,
                                         item.firstVertex, item.vertexCount, part.vertexCount));
        }
    return true;
}

// Writes the fields in the order ReadMeshData takes them. The record is not validated here, so its
// sizes have to agree before the call.
std::vector<uint8_t> EncodeMeshData(const MeshData& d) {
    ByteWriter w;
    w.Magic();
    // This 0, the one after the version and the empty string fill places that the reader skips.
    w.Int(0);
    w.Int(kMeshFileKind);
    w.Int(d.version);
    w.Int(0);
    w.String(u"");
    w.Int(static_cast<int32_t>(d.parts.size()));
    for (const MeshPartData& p : d.parts) {
        // The elements are written without an end marker; ReadPart drops one if it is there but
        // does not need it.
        w.Int(static_cast<int32_t>(p.elements.size()));
        for (const VertexElement& e : p.elements) {
            w.Short(e.stream);
            w.Short(e.offset);
            w.Byte(e.type);
            w.Byte(e.method);
            w.Byte(e.usage);
            w.Byte(e.usageIndex);
        }
        w.Int(p.vertexCount);
        w.Int(static_cast<int32_t>(p.streams.size()));
        for (const MeshVertexStream& s : p.streams) {
            w.Byte(s.dynamic ? 1 : 0);
            w.Int(s.stride);
            // No length goes in front: the reader works it out as stride times vertex count, so
            // any other size would shift everything that follows.
            w.Bytes(s.bytes.data(), s.bytes.size());
        }
        w.Int(static_cast<int32_t>(p.indices.size()));
        for (int32_t i : p.indices)
            w.Int(i);
    }
    w.Int(static_cast<int32_t>(d.materials.size()));
    for (const MeshMaterialData& m : d.materials) {
        w.String(m.shader);
        w.Int(static_cast<int32_t>(m.constants.size()));
        for (const MaterialConstant& c : m.constants) {
            w.String(c.name);
            w.Int(c.type);
            w.Int(static_cast<int32_t>(c.data.size()));
            w.Bytes(c.data.data(), c.data.size());
        }
    }
    w.Int(static_cast<int32_t>(d.groups.size()));
    for (const MeshGroupData& g : d.groups) {
        // The same version limits as in ReadMeshGroups. Encoding a record of version 3 loses the
        // bounds, and one below 3 loses the group names too.
        if (d.version >= 4) {
            w.Vector(g.bounds.centre);
            w.Vector(g.bounds.halfExtents);
        }
        if (d.version >= 3) w.String(g.name);
        w.Int(static_cast<int32_t>(g.items.size()));
        for (const MeshDrawItem& i : g.items) {
            w.Int(i.part);
            w.Int(i.material);
            w.Int(i.firstVertex);
            w.Int(i.vertexCount);
            w.Int(i.firstIndex);
            w.Int(i.indexCount);
        }
    }
    w.Int(static_cast<int32_t>(d.nodes.size()));
    for (const MeshNodeData& n : d.nodes) {
        w.String(n.name);
        w.Vector(n.position);
        w.Rotation(n.rotation);
        w.Vector(n.third);
        w.Int(0);
        w.String(n.text);
        w.Int(n.group);
        w.Int(n.word);
    }
    w.Int(static_cast<int32_t>(d.markers.size()));
    for (const MeshMarker& m : d.markers) {
        w.String(m.name);
        w.Vector(m.first);
        w.Vector(m.second);
    }
    // Written even when there are no lists; the reader then finds a count of 0.
    w.Int(static_cast<int32_t>(d.extraLists.size()));
    for (const std::vector<int32_t>& list : d.extraLists) {
        w.Int(static_cast<int32_t>(list.size()));
        for (int32_t v : list)
            w.Int(v);
    }
    return w.Take();
}

// Turns the box about the group's origin first and moves it afterwards. A box centred at (1, 0,
// 0), turned half round about the y axis and placed at (10, 0, 0), ends up centred at (9, 0, 0).
BoundingBox PlaceNodeBounds(const BoundingBox& groupBounds, const Vector3& position, const Quaternion& rotation) {
    Matrix4 placement = Matrix4::Rotation(rotation);
    placement.SetTranslation(position);
    return TransformBoundingBox(groupBounds, placement);
}

}  // namespace zr
