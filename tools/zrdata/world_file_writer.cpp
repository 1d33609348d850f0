/*
 * Turns a world source held in memory into the bytes of a world file. Encode walks the source
 * once, section by section, and appends each value to a Writer, whose buffer becomes the result.
 * No table of offsets is written, so the order of the writes is the format: a value added, dropped
 * or moved shifts everything after it. The groups' first-triangle numbers, filled in while the
 * collision section is written, are used again by the objects near the end, so those two steps
 * must keep their order.
 */
#include "tools/zrdata/world_file_writer.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace zr::tools::world {

namespace {

// Appends values to one growing buffer with no padding between them, so a value may start at any
// byte offset.
class Writer {
public:
    // Low byte first whatever the host's byte order: 258 becomes 02 01 00 00. The cast to unsigned
    // keeps the shifts well defined for negative values, and -1 becomes four FF bytes.
    void Int(int32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
    }
    // Copies the bit pattern instead of converting the number, so 1.0 goes out as 00 00 80 3F.
    void Float(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        Int(static_cast<int32_t>(u));
    }
    void Byte(uint8_t b) { bytes.push_back(b); }
    void Short(uint16_t s) {
        Byte(static_cast<uint8_t>(s & 0xFF));
        Byte(static_cast<uint8_t>(s >> 8));
    }
    void Vec(const Vector3& v) {
        Float(v.x);
        Float(v.y);
        Float(v.z);
    }
    void Quat(const Quaternion& q) {
        Float(q.x);
        Float(q.y);
        Float(q.z);
        Float(q.w);
    }
    // A byte count and then the characters, with no terminator: "Road" takes 8 bytes. An empty
    // string is just a zero count.
    void String(const std::string& s) {
        Int(static_cast<int32_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    // Converts before measuring, so the count in front is that of the narrow bytes that follow.
    void String(const WString& s) { String(ToNarrowString(s)); }
    // Writes no length of its own; the caller must put whatever size is needed in front.
    void Bytes(const std::vector<uint8_t>& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }

    std::vector<uint8_t> bytes;
};

// Each node is written with its position in the list as its number, and the links are written as
// they are stored. A node takes 29 bytes plus 4 for each link, so one with two links takes 37.
void WriteRoadNetwork(Writer& out, const NodeList& list) {
    out.Int(static_cast<int32_t>(list.nodes.size()));
    for (size_t i = 0; i < list.nodes.size(); ++i) {
        const NetNode& n = list.nodes[i];
        out.Int(static_cast<int32_t>(i));
        out.Vec(n.position);
        out.Float(0.0f);
        out.Byte(n.inBounds);
        out.Int(static_cast<int32_t>(n.links.size()));
        for (int32_t l : n.links)
            out.Int(l);
        out.Int(n.value);
    }
}

}  // namespace

std::vector<uint8_t> Encode(WorldSource& w) {
    Writer out;
    // Three letters and three integers make a 15-byte header.
    out.Byte('Z');
    out.Byte('R');
    out.Byte('2');
    out.Int(0);
    out.Int(5);
    out.Int(1);

    // Collision: the groups' triangles one after another.
    out.Int(static_cast<int32_t>(w.vertices.size()));
    for (const Vector3& v : w.vertices)
        out.Vec(v);
    int32_t triangles = 0;
    // A running total gives each group its start: groups of 10, 4 and 6 triangles start at 0, 10
    // and 14, and the total is 20. This holds only while the loop below writes the groups in the
    // same order.
    for (Group& g : w.groups) {
        g.first = triangles;
        triangles += static_cast<int32_t>(g.triangles.size());
    }
    out.Int(triangles);
    for (const Group& g : w.groups)
        for (const Triangle& t : g.triangles) {
            out.Int(t.a);
            out.Int(t.b);
            out.Int(t.c);
        }
    if (!w.hasBounds && !w.vertices.empty()) {
        // Starting from the first vertex, not from zero, keeps the origin out of the box when the
        // mesh lies away from it. Without vertices the bounds go out as they stand in the source.
        Vector3 low = w.vertices[0], high = w.vertices[0];
        for (const Vector3& v : w.vertices) {
            low = Vector3(std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z));
            high = Vector3(std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z));
        }
        const float b[6] = {low.x, low.y, low.z, high.x, high.y, high.z};
        std::copy(b, b + 6, w.bounds);
    }
    for (float f : w.bounds)
        out.Float(f);

    // Networks.
    WriteRoadNetwork(out, w.race);
    WriteRoadNetwork(out, w.traffic);
    out.Int(static_cast<int32_t>(w.graph.nodes.size()));
    for (const NetNode& n : w.graph.nodes) {
        out.Vec(n.position);
        out.Int(static_cast<int32_t>(n.links.size()));
        for (int32_t l : n.links)
            out.Int(l);
    }
    out.Int(static_cast<int32_t>(w.deco.nodes.size()));
    for (const NetNode& n : w.deco.nodes) {
        out.Vec(n.position);
        out.Float(n.speed);
        out.Int(static_cast<int32_t>(n.links.size()));
        for (int32_t l : n.links)
            out.Int(l);
    }
    out.Int(static_cast<int32_t>(w.routes.size()));
    for (const DecoRoute& d : w.routes) {
        out.Int(d.model);
        out.Int(static_cast<int32_t>(d.ids.size()));
        // A route keeps its nodes by name; here each name becomes the number that the deco
        // network's Find gives for it.
        for (const std::string& id : d.ids)
            out.Int(w.deco.Find(id));
    }

    // Render meshes: the vertex layout without an end marker, one stream.
    out.Int(static_cast<int32_t>(w.meshes.size()));
    for (const MeshPartData& m : w.meshes) {
        out.Int(static_cast<int32_t>(m.elements.size()));
        for (const VertexElement& e : m.elements) {
            out.Short(e.stream);
            out.Short(e.offset);
            out.Byte(e.type);
            out.Byte(e.method);
            out.Byte(e.usage);
            out.Byte(e.usageIndex);
        }
        // The stride is taken from the first stream and written once, ahead of the stream count; a
        // mesh without streams gets 0.
        out.Int(m.streams.empty() ? 0 : m.streams[0].stride);
        out.Int(static_cast<int32_t>(m.streams.size()));
        for (const MeshVertexStream& s : m.streams) {
            out.Byte(s.dynamic ? 1 : 0);
            out.Int(m.vertexCount);
            // No byte length goes in front of these bytes; the stride and the vertex count above
            // are the only sizes written for them.
            out.Bytes(s.bytes);
        }
        out.Int(static_cast<int32_t>(m.indices.size()));
        for (int32_t i : m.indices)
            out.Int(i);
    }

    // Materials: the default technique of every demo shader is its "Default" style.
    out.Int(static_cast<int32_t>(w.materials.size()));
    for (const MeshMaterialData& m : w.materials) {
        out.String(m.shader);
        out.String(std::string("Default"));
        out.Int(static_cast<int32_t>(m.constants.size()));
        for (const MaterialConstant& c : m.constants) {
            out.String(c.name);
            out.Int(c.type);
            // A texture constant holds text and goes out as a string. Both branches give the same
            // layout, a byte count followed by the data.
            if (c.type == kMaterialConstantTexture) {
                out.String(std::string(c.data.begin(), c.data.end()));
            } else {
                out.Int(static_cast<int32_t>(c.data.size()));
                out.Bytes(c.data);
            }
        }
    }

    // Models.
    out.Int(static_cast<int32_t>(w.models.size()));
    for (const Model& m : w.models) {
        out.Vec(m.centre);
        out.Vec(m.halfExtents);
        out.Int(0);
        out.Int(static_cast<int32_t>(m.parts.size()));
        for (const ModelPart& p : m.parts) {
            out.Int(p.mesh);
            out.Int(p.material);
            out.Int(p.minVertex);
            out.Int(p.vertexCount);
            out.Int(p.startIndex);
            out.Int(p.indexCount);
        }
    }

    // Objects.
    out.Int(static_cast<int32_t>(w.objects.size()));
    for (const Object& o : w.objects) {
        out.String(o.name);
        out.String(o.set);
        out.Vec(o.position);
        out.Quat(o.rotation);
        out.Vec(Vector3());
        out.Int(o.model);
        // An object refers to its triangles by range, using the start set in the collision
        // section. With no group, or a negative lookup, it gets 0 and 0; since 0 is also the first
        // group's start, only the count shows that nothing is owned.
        const int32_t g = o.group.empty() ? -1 : w.FindGroup(o.group);
        out.Int(g < 0 ? 0 : w.groups[static_cast<size_t>(g)].first);
        out.Int(g < 0 ? 0 : static_cast<int32_t>(w.groups[static_cast<size_t>(g)].triangles.size()));
    }

    // Markers and light placements.
    out.Int(static_cast<int32_t>(w.markers.size()));
    for (const Marker& m : w.markers) {
        out.String(m.name);
        out.Vec(m.a);
        out.Vec(m.b);
    }
    out.Int(static_cast<int32_t>(w.lights.size()));
    for (const Light& l : w.lights) {
        out.String(l.name);
        out.Vec(l.position);
        out.Quat(l.rotation);
    }
    return out.bytes;
}

}  // namespace zr::tools::world
