// zrdata world <source.txt> <output.ZRW> [--map <output.ZRT>]
//
// With --map, also writes the mini-map image of the world: the road (every collision triangle that
// faces up) seen from above over the race network's box (its nodes inside the bounds), with a
// margin of 16 pixels on every side; 256 pixels along the box's longer side, x to the right and z
// up, transparent where there is no road.
//
// Writes a world file from a line-based text source: one statement a line, words separated by
// blanks, '#' starting a comment. Coordinates are the engine's (left-handed, +Y up; nothing is
// flipped); angles are in degrees. Names are single words; a name used before it is defined is an
// error, except in links, which may name nodes given later.
//
// Collision mesh
//   g GROUP                        following faces belong to the group (faces before any g belong
//                                  to the group "World"); groups are written in the order they
//                                  first appear, so each group's triangles are consecutive
//   v x y z                        a collision vertex
//   f a b c ...                    a face over vertices (1-based; negative numbers count back from
//                                  the last vertex given); four or more corners are fanned
//   bounds x0 y0 z0 x1 y1 z1       the world's six bounds floats (default: the box of the vertices)
//
// A generated race track (a closed road with walls on both sides, its race and traffic networks):
//   track NAME width W wall H step S [barrier B]
//     start x z HEADING            where the centre line starts; heading 0 runs along +x, 90 along +z
//     straight LENGTH
//     turn RADIUS DEGREES          positive degrees turn from +x towards +z
//     hill FROM TO HEIGHT          the road rises by HEIGHT between these distances along the line
//                                  (a smooth bump: HEIGHT x sin²)
//     section GROUP FROM TO        the road triangles between these distances form GROUP instead of
//                                  NAME.Road (for a contact surface)
//     racenodes EVERY              a race node on the centre line every EVERY samples, each linked
//                                  to the next in driving order
//     trafficnodes EVERY OFFSET    two traffic lanes OFFSET to either side of the centre line, one
//                                  linked in driving order, the other against it
//     render FILE.mtl ROAD WALL every N set SET
//                                  the road and both sides of the walls as a render mesh with the
//                                  materials ROAD and WALL of the MTL file (a path relative to the
//                                  source), in pieces of N samples: each piece is a model
//                                  NAME.Surface<k> and an object of that name with the property set
//                                  SET; the road's texture repeats every width along the line, the
//                                  walls' every wall height
//   end
// The centre line is sampled every S units; the road (groups NAME.Road and the sections) faces up,
// the walls (NAME.LeftWall, NAME.RightWall, H high) face the road. With a barrier, the walls' collision
// faces rise B above the road (B at least H; what is drawn stays H high): a car that jumps off a ramp
// high over the drawn wall still meets it. The line must close.
//
// Road networks, node graph and deco routes
//   node race|traffic ID x y z [inbounds 0|1] [value N]   a road node (inBounds 1 by default)
//   link race|traffic ID ID ...    one-way links from each node to the next
//   gnode ID x y z                 a node of the node graph
//   glink ID ID ...                links of the node graph, both ways
//   deconode ID x y z SPEED        a node of the deco route network
//   decolink ID ID ...             one-way links of the deco route network
//   decoroute MODEL ID ID ...      a route over deco nodes; MODEL is a letter: A is Models\A.ZRM
//
// Drawables
//   mesh NAME FILE.obj             a render mesh from a Wavefront OBJ file (a path relative to the
//                                  source) with the materials of its MTL files, and a model NAME
//                                  with one part per material and the mesh's box
//   model NAME cx cy cz ex ey ez   a model with a box (centre, half extents) and no parts
//
// Objects, markers, lights
//   object NAME SET MODEL [at x y z] [yaw DEG] [rot x y z w] [owns GROUP]
//                                  an object with the property set SET (read by the game from
//                                  Maps\Properties\SET) and a model given before; it owns the
//                                  collision triangles of GROUP
//   marker NAME x y z x2 y2 z2     a named marker: a position and a second vector
//   light NAME x y z [yaw DEG] [rot x y z w]
//                                  a light placement
//
// A bad source is reported with its file and line and nothing is written.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/math/quaternion.h"
#include "core/math/scalar.h"
#include "core/math/vector.h"
#include "devices/meshes/mesh_data.h"
#include "platform/image/image.h"
#include "tools/zrdata/commands.h"

namespace zr::tools {

namespace {

struct Triangle {
    int32_t a = 0, b = 0, c = 0;
};

struct Group {
    std::string name;
    std::vector<Triangle> triangles;
    int32_t first = 0;  // index of its first triangle in the file
};

struct NetNode {
    std::string id;
    Vector3 position;
    uint8_t inBounds = 1;
    int32_t value = 0;
    float speed = 0.0f;
    std::vector<int32_t> links;
};

// A node list with names.
struct NodeList {
    std::vector<NetNode> nodes;
    std::map<std::string, int32_t> byId;

    bool Add(NetNode node) {
        if (byId.count(node.id)) return false;
        byId[node.id] = static_cast<int32_t>(nodes.size());
        nodes.push_back(std::move(node));
        return true;
    }
    int32_t Find(const std::string& id) const {
        auto it = byId.find(id);
        return it == byId.end() ? -1 : it->second;
    }
};

// Links given by name, resolved once every node is known.
struct PendingLinks {
    NodeList* list;
    std::vector<std::string> ids;
    bool bothWays;
    Line line;
};

struct ModelPart {
    int32_t mesh = -1, material = -1, minVertex = 0, vertexCount = 0, startIndex = 0, indexCount = 0;
};

struct Model {
    std::string name;
    Vector3 centre, halfExtents;
    std::vector<ModelPart> parts;
};

struct Object {
    std::string name, set;
    int32_t model = 0;
    Vector3 position;
    Quaternion rotation;
    std::string group;
    Line line;
};

struct Marker {
    std::string name;
    Vector3 a, b;
};

struct Light {
    std::string name;
    Vector3 position;
    Quaternion rotation;
};

struct DecoRoute {
    int32_t model = 0;
    std::vector<std::string> ids;
    Line line;
};

struct WorldSource {
    std::vector<Vector3> vertices;
    std::vector<Group> groups;
    int32_t currentGroup = -1;
    bool hasBounds = false;
    float bounds[6] = {0, 0, 0, 0, 0, 0};
    NodeList race, traffic, graph, deco;
    std::vector<PendingLinks> links;
    std::vector<DecoRoute> routes;
    std::vector<MeshPartData> meshes;
    std::vector<MeshMaterialData> materials;
    std::vector<Model> models;
    std::vector<Object> objects;
    std::vector<Marker> markers;
    std::vector<Light> lights;

    int32_t GroupIndex(const std::string& name) {
        for (size_t i = 0; i < groups.size(); ++i)
            if (groups[i].name == name) return static_cast<int32_t>(i);
        groups.push_back(Group{name, {}, 0});
        return static_cast<int32_t>(groups.size() - 1);
    }
    int32_t FindGroup(const std::string& name) const {
        for (size_t i = 0; i < groups.size(); ++i)
            if (groups[i].name == name) return static_cast<int32_t>(i);
        return -1;
    }
    int32_t FindModel(const std::string& name) const {
        for (size_t i = 0; i < models.size(); ++i)
            if (models[i].name == name) return static_cast<int32_t>(i);
        return -1;
    }
};

// ---- reading words -------------------------------------------------------------------------------

class Reader {
public:
    Reader(const std::string& file, const Line& line) : file_(file), line_(line) {}

    bool Fail(const std::string& message) {
        PrintError(Where(file_, line_) + message);
        return false;
    }
    size_t Count() const { return line_.words.size(); }
    const std::string& Word(size_t i) const { return line_.words[i]; }
    bool Float(size_t i, float* out) const { return i < Count() && ToFloat(line_.words[i], out); }
    bool Int(size_t i, int32_t* out) const { return i < Count() && ToInt(line_.words[i], out); }
    bool Vector(size_t i, Vector3* v) const { return Float(i, &v->x) && Float(i + 1, &v->y) && Float(i + 2, &v->z); }

private:
    const std::string& file_;
    const Line& line_;
};

Quaternion YawRotation(float degrees) {
    return Quaternion::FromAxisAngle(Vector3::UnitY, degrees * kDegree);
}

// Reads "[at x y z] [yaw DEG] [rot x y z w] [owns GROUP]" options from word i on.
bool ReadPlacement(Reader& r, size_t i, Vector3* position, Quaternion* rotation, std::string* group) {
    while (i < r.Count()) {
        const std::string& key = r.Word(i);
        if (key == "at") {
            if (!r.Vector(i + 1, position)) return r.Fail("expected: at x y z");
            i += 4;
        } else if (key == "yaw") {
            float deg = 0.0f;
            if (!r.Float(i + 1, &deg)) return r.Fail("expected: yaw DEGREES");
            *rotation = YawRotation(deg);
            i += 2;
        } else if (key == "rot") {
            Quaternion q;
            if (!r.Float(i + 1, &q.x) || !r.Float(i + 2, &q.y) || !r.Float(i + 3, &q.z) || !r.Float(i + 4, &q.w) ||
                !(Quaternion::Dot(q, q) > 1e-12f))
                return r.Fail("expected: rot x y z w (a rotation that is not zero)");
            q.Normalize();
            *rotation = q;
            i += 5;
        } else if (key == "owns" && group) {
            if (i + 1 >= r.Count()) return r.Fail("expected: owns GROUP");
            *group = r.Word(i + 1);
            i += 2;
        } else {
            return r.Fail("unknown option " + key);
        }
    }
    return true;
}

// ---- the track generator -------------------------------------------------------------------------

struct TrackPiece {
    bool turn = false;
    float length = 0.0f;  // straight
    float radius = 0.0f, degrees = 0.0f;
};

struct TrackSection {
    std::string group;
    float from = 0.0f, to = 0.0f;
};

struct Hill {
    float from = 0.0f, to = 0.0f, height = 0.0f;
};

struct Track {
    std::string name;
    float width = 0.0f, wall = 0.0f, step = 0.0f;
    float barrier = 0.0f;  // how high the walls' collision faces rise (at least wall)
    bool started = false;
    float x = 0.0f, z = 0.0f, heading = 0.0f;
    std::vector<TrackPiece> pieces;
    std::vector<Hill> hills;
    std::vector<TrackSection> sections;
    int32_t raceEvery = 0;
    int32_t trafficEvery = 0;
    float trafficOffset = 0.0f;
    std::string renderMtl, roadMaterial, wallMaterial, renderSet;
    int32_t renderEvery = 0;
    Line renderLine;
    Line line;
};

// The centre line's point and heading (radians) at distance s along the pieces.
void PointAt(const Track& t, float s, Vector3* p, float* heading) {
    float x = t.x, z = t.z, h = t.heading * kDegree;
    for (const TrackPiece& piece : t.pieces) {
        const float length = piece.turn ? piece.radius * std::fabs(piece.degrees) * kDegree : piece.length;
        const float d = std::min(s, length);
        if (!piece.turn) {
            x += std::cos(h) * d;
            z += std::sin(h) * d;
        } else {
            const float sign = piece.degrees >= 0.0f ? 1.0f : -1.0f;
            // The centre of the bend lies to the turning side.
            const float cx = x - std::sin(h) * piece.radius * sign;
            const float cz = z + std::cos(h) * piece.radius * sign;
            const float a = d / piece.radius * sign;
            const float h2 = h + a;
            x = cx + std::sin(h2) * piece.radius * sign;
            z = cz - std::cos(h2) * piece.radius * sign;
            h = h2;
        }
        s -= d;
        if (s <= 0.0f) break;
    }
    *p = Vector3(x, 0.0f, z);
    *heading = h;
}

float TrackLength(const Track& t) {
    float total = 0.0f;
    for (const TrackPiece& piece : t.pieces)
        total += piece.turn ? piece.radius * std::fabs(piece.degrees) * kDegree : piece.length;
    return total;
}

float HeightAt(const Track& t, float s) {
    float y = 0.0f;
    for (const Hill& hill : t.hills) {
        if (s <= hill.from || s >= hill.to) continue;
        const float u = std::sin(kPi * (s - hill.from) / (hill.to - hill.from));
        y += hill.height * u * u;
    }
    return y;
}

// Orders the corners so that the face's normal ((b - a) x (c - a)) points along want.
Triangle Facing(const std::vector<Vector3>& v, int32_t a, int32_t b, int32_t c, const Vector3& want) {
    const Vector3 n = Vector3::Cross(v[static_cast<size_t>(b)] - v[static_cast<size_t>(a)],
                                     v[static_cast<size_t>(c)] - v[static_cast<size_t>(a)]);
    if (Vector3::Dot(n, want) < 0.0f) std::swap(b, c);
    return Triangle{a, b, c};
}

std::string FolderOf(const std::string& path);

// The track's render mesh, in pieces of t.renderEvery samples.
bool BuildTrackSurface(const std::string& file, const Track& t, int32_t samples, float ds,
                       const std::vector<Vector3>& centres, const std::vector<Vector3>& sides, WorldSource* w) {
    Reader r(file, t.renderLine);
    MeshMaterialData road, wall;
    if (!ReadMtlMaterial(FolderOf(file) + t.renderMtl, t.roadMaterial, &road) ||
        !ReadMtlMaterial(FolderOf(file) + t.renderMtl, t.wallMaterial, &wall))
        return r.Fail("the track's materials were not read");
    const int32_t roadMaterial = static_cast<int32_t>(w->materials.size());
    w->materials.push_back(road);
    w->materials.push_back(wall);
    const int32_t meshIndex = static_cast<int32_t>(w->meshes.size());

    MeshPartData mesh;
    mesh.elements = {VertexElement{0, 0, kDeclFloat3, 0, kUsagePosition, 0},
                     VertexElement{0, 12, kDeclFloat3, 0, kUsageNormal, 0},
                     VertexElement{0, 24, kDeclFloat2, 0, kUsageTexCoord, 0}};
    mesh.streams.resize(1);
    mesh.streams[0].stride = 32;
    std::vector<Vector3> positions;
    auto vertex = [&](const Vector3& p, const Vector3& n, float u, float v) {
        for (float f : {p.x, p.y, p.z, n.x, n.y, n.z, u, v}) {
            const auto* b = reinterpret_cast<const uint8_t*>(&f);
            mesh.streams[0].bytes.insert(mesh.streams[0].bytes.end(), b, b + 4);
        }
        positions.push_back(p);
        return mesh.vertexCount++;
    };
    // Ten vertices a sample, one row more than there are samples so that the texture runs on
    // across the seam: road left and right, then the four wall faces (bottom, top).
    const Vector3 up(0.0f, 1.0f, 0.0f);
    const Vector3 raise(0.0f, t.wall, 0.0f);
    for (int32_t i = 0; i <= samples; ++i) {
        const Vector3& p = centres[static_cast<size_t>(i % samples)];
        const Vector3& side = sides[static_cast<size_t>(i % samples)];
        const float along = ds * static_cast<float>(i);
        const Vector3 left = p + side * (t.width * 0.5f), right = p - side * (t.width * 0.5f);
        vertex(left, up, 0.0f, along / t.width);
        vertex(right, up, 1.0f, along / t.width);
        for (const auto& [base, normal] : {std::pair<Vector3, Vector3>{left, -side}, {left, side}, {right, side},
                                           {right, -side}}) {
            vertex(base, normal, along / t.wall, 1.0f);
            vertex(base + raise, normal, along / t.wall, 0.0f);
        }
    }
    auto triangle = [&](int32_t a, int32_t b, int32_t c, const Vector3& want) {
        const Vector3 n = Vector3::Cross(positions[static_cast<size_t>(b)] - positions[static_cast<size_t>(a)],
                                         positions[static_cast<size_t>(c)] - positions[static_cast<size_t>(a)]);
        if (Vector3::Dot(n, want) < 0.0f) std::swap(b, c);
        mesh.indices.insert(mesh.indices.end(), {a, b, c});
    };
    auto quad = [&](int32_t a, int32_t b, int32_t c, int32_t d, const Vector3& want) {
        triangle(a, b, c, want);
        triangle(a, c, d, want);
    };
    for (int32_t first = 0, piece = 0; first < samples; first += t.renderEvery, ++piece) {
        const int32_t last = std::min(first + t.renderEvery, samples);
        Model m;
        m.name = t.name + ".Surface" + std::to_string(piece);
        ModelPart roadPart, wallPart;
        roadPart.mesh = wallPart.mesh = meshIndex;
        roadPart.material = roadMaterial;
        wallPart.material = roadMaterial + 1;
        roadPart.startIndex = static_cast<int32_t>(mesh.indices.size());
        for (int32_t i = first; i < last; ++i) {
            const int32_t a = 10 * i, b = 10 * (i + 1);
            quad(a, a + 1, b + 1, b, up);
        }
        roadPart.indexCount = static_cast<int32_t>(mesh.indices.size()) - roadPart.startIndex;
        wallPart.startIndex = static_cast<int32_t>(mesh.indices.size());
        for (int32_t i = first; i < last; ++i) {
            const Vector3& side = sides[static_cast<size_t>(i)];
            const Vector3 normals[4] = {-side, side, side, -side};
            for (int32_t f = 0; f < 4; ++f) {
                const int32_t a = 10 * i + 2 + 2 * f, b = 10 * (i + 1) + 2 + 2 * f;
                quad(a, b, b + 1, a + 1, normals[f]);
            }
        }
        wallPart.indexCount = static_cast<int32_t>(mesh.indices.size()) - wallPart.startIndex;
        roadPart.minVertex = wallPart.minVertex = 10 * first;
        roadPart.vertexCount = wallPart.vertexCount = 10 * (last - first + 1);
        Vector3 low = positions[static_cast<size_t>(10 * first)], high = low;
        for (int32_t v = 10 * first; v < 10 * (last + 1); ++v) {
            const Vector3& p = positions[static_cast<size_t>(v)];
            low = Vector3(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
            high = Vector3(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
        }
        m.centre = (low + high) * 0.5f;
        m.halfExtents = high - m.centre;
        m.parts = {roadPart, wallPart};
        Object o;
        o.name = m.name;
        o.set = t.renderSet;
        o.model = static_cast<int32_t>(w->models.size());
        o.line = t.renderLine;
        w->models.push_back(m);
        w->objects.push_back(o);
    }
    w->meshes.push_back(std::move(mesh));
    return true;
}

bool BuildTrack(const std::string& file, const Track& t, WorldSource* w) {
    Reader r(file, t.line);
    if (!t.started || t.pieces.empty()) return r.Fail("track " + t.name + " needs a start and its pieces");
    const float length = TrackLength(t);
    const int32_t samples = static_cast<int32_t>(std::lround(length / t.step));
    if (samples < 3) return r.Fail("track " + t.name + " is shorter than three steps");
    Vector3 end;
    float endHeading = 0.0f;
    PointAt(t, length, &end, &endHeading);
    const float gap = std::hypot(end.x - t.x, end.z - t.z);
    if (gap > t.step * 0.5f)
        return r.Fail("track " + t.name + " does not close: it ends " + std::to_string(gap) + " units from its start");

    // Per sample: centre, left edge, right edge (on the road) and the tops of the walls.
    const float ds = length / static_cast<float>(samples);
    const int32_t base = static_cast<int32_t>(w->vertices.size());
    std::vector<Vector3> centres, sides;
    for (int32_t i = 0; i < samples; ++i) {
        const float s = ds * static_cast<float>(i);
        Vector3 p;
        float h = 0.0f;
        PointAt(t, s, &p, &h);
        p.y = HeightAt(t, s);
        const Vector3 side(-std::sin(h), 0.0f, std::cos(h));
        centres.push_back(p);
        sides.push_back(side);
        const Vector3 left = p + side * (t.width * 0.5f);
        const Vector3 right = p - side * (t.width * 0.5f);
        w->vertices.push_back(left);
        w->vertices.push_back(right);
        w->vertices.push_back(left + Vector3(0.0f, t.barrier, 0.0f));
        w->vertices.push_back(right + Vector3(0.0f, t.barrier, 0.0f));
    }
    const int32_t road = w->GroupIndex(t.name + ".Road");
    const int32_t leftWall = w->GroupIndex(t.name + ".LeftWall");
    const int32_t rightWall = w->GroupIndex(t.name + ".RightWall");
    std::vector<int32_t> sectionGroups;
    for (const TrackSection& section : t.sections) {
        if (w->FindGroup(section.group) >= 0) return r.Fail("group " + section.group + " is given twice");
        sectionGroups.push_back(w->GroupIndex(section.group));
    }
    const std::vector<Vector3>& v = w->vertices;
    for (int32_t i = 0; i < samples; ++i) {
        const int32_t j = (i + 1) % samples;
        const int32_t li = base + 4 * i, ri = li + 1, lti = li + 2, rti = li + 3;
        const int32_t lj = base + 4 * j, rj = lj + 1, ltj = lj + 2, rtj = lj + 3;
        const float mid = ds * (static_cast<float>(i) + 0.5f);
        int32_t group = road;
        for (size_t k = 0; k < t.sections.size(); ++k)
            if (mid >= t.sections[k].from && mid < t.sections[k].to) group = sectionGroups[k];
        const Vector3 up(0.0f, 1.0f, 0.0f);
        w->groups[static_cast<size_t>(group)].triangles.push_back(Facing(v, li, ri, rj, up));
        w->groups[static_cast<size_t>(group)].triangles.push_back(Facing(v, li, rj, lj, up));
        const Vector3 inward = -sides[static_cast<size_t>(i)];
        w->groups[static_cast<size_t>(leftWall)].triangles.push_back(Facing(v, li, lj, ltj, inward));
        w->groups[static_cast<size_t>(leftWall)].triangles.push_back(Facing(v, li, ltj, lti, inward));
        w->groups[static_cast<size_t>(rightWall)].triangles.push_back(Facing(v, ri, rj, rtj, -inward));
        w->groups[static_cast<size_t>(rightWall)].triangles.push_back(Facing(v, ri, rtj, rti, -inward));
    }

    if (t.renderEvery > 0 && !BuildTrackSurface(file, t, samples, ds, centres, sides, w)) return false;

    auto addLoop = [&](NodeList& list, const std::string& prefix, int32_t every, float offset, bool forward) {
        std::vector<int32_t> made;
        for (int32_t i = 0; i < samples; i += every) {
            NetNode n;
            n.id = prefix + std::to_string(i);
            n.position = centres[static_cast<size_t>(i)] + sides[static_cast<size_t>(i)] * offset;
            made.push_back(static_cast<int32_t>(list.nodes.size()));
            list.Add(n);
        }
        for (size_t k = 0; k < made.size(); ++k) {
            const size_t next = (k + 1) % made.size();
            const size_t from = forward ? k : next, to = forward ? next : k;
            list.nodes[static_cast<size_t>(made[from])].links.push_back(made[to]);
        }
    };
    if (t.raceEvery > 0) addLoop(w->race, t.name + ".race.", t.raceEvery, 0.0f, true);
    if (t.trafficEvery > 0) {
        addLoop(w->traffic, t.name + ".laneA.", t.trafficEvery, -t.trafficOffset, true);
        addLoop(w->traffic, t.name + ".laneB.", t.trafficEvery, t.trafficOffset, false);
    }
    return true;
}

// The track block's statements.
bool ReadTrackStatement(const std::string& file, const Line& line, Track* t) {
    Reader r(file, line);
    const std::string& what = line.words[0];
    if (what == "start") {
        if (r.Count() != 4 || !r.Float(1, &t->x) || !r.Float(2, &t->z) || !r.Float(3, &t->heading))
            return r.Fail("expected: start x z HEADING");
        t->started = true;
    } else if (what == "straight") {
        TrackPiece p;
        if (r.Count() != 2 || !r.Float(1, &p.length) || p.length <= 0.0f)
            return r.Fail("expected: straight LENGTH (above 0)");
        t->pieces.push_back(p);
    } else if (what == "turn") {
        TrackPiece p;
        p.turn = true;
        if (r.Count() != 3 || !r.Float(1, &p.radius) || !r.Float(2, &p.degrees) || p.radius <= 0.0f ||
            p.degrees == 0.0f)
            return r.Fail("expected: turn RADIUS DEGREES (radius above 0, degrees not 0)");
        t->pieces.push_back(p);
    } else if (what == "hill") {
        Hill h;
        if (r.Count() != 4 || !r.Float(1, &h.from) || !r.Float(2, &h.to) || !r.Float(3, &h.height) ||
            h.to <= h.from)
            return r.Fail("expected: hill FROM TO HEIGHT (TO above FROM)");
        t->hills.push_back(h);
    } else if (what == "section") {
        TrackSection s;
        if (r.Count() != 4 || !r.Float(2, &s.from) || !r.Float(3, &s.to) || s.to <= s.from)
            return r.Fail("expected: section GROUP FROM TO (TO above FROM)");
        s.group = line.words[1];
        t->sections.push_back(s);
    } else if (what == "racenodes") {
        if (r.Count() != 2 || !r.Int(1, &t->raceEvery) || t->raceEvery < 1)
            return r.Fail("expected: racenodes EVERY (1 or more)");
    } else if (what == "render") {
        if (r.Count() != 8 || line.words[4] != "every" || line.words[6] != "set" || !r.Int(5, &t->renderEvery) ||
            t->renderEvery < 1)
            return r.Fail("expected: render FILE.mtl ROAD WALL every N set SET (N 1 or more)");
        t->renderMtl = line.words[1];
        t->roadMaterial = line.words[2];
        t->wallMaterial = line.words[3];
        t->renderSet = line.words[7];
        t->renderLine = line;
    } else if (what == "trafficnodes") {
        if (r.Count() != 3 || !r.Int(1, &t->trafficEvery) || !r.Float(2, &t->trafficOffset) || t->trafficEvery < 1)
            return r.Fail("expected: trafficnodes EVERY OFFSET (EVERY 1 or more)");
    } else {
        return r.Fail("unknown track statement " + what);
    }
    return true;
}

// ---- the source ----------------------------------------------------------------------------------

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool ReadStatement(const std::string& file, const Line& line, WorldSource* w) {
    Reader r(file, line);
    const std::string& what = line.words[0];
    if (what == "g") {
        if (r.Count() != 2) return r.Fail("expected: g GROUP");
        w->currentGroup = w->GroupIndex(line.words[1]);
    } else if (what == "v") {
        Vector3 v;
        if (r.Count() != 4 || !r.Vector(1, &v)) return r.Fail("expected: v x y z");
        w->vertices.push_back(v);
    } else if (what == "f") {
        if (r.Count() < 4) return r.Fail("a face needs three corners");
        const int32_t count = static_cast<int32_t>(w->vertices.size());
        std::vector<int32_t> corners;
        for (size_t i = 1; i < r.Count(); ++i) {
            int32_t n = 0;
            if (!r.Int(i, &n) || n == 0) return r.Fail("corner " + r.Word(i) + " is not a vertex number");
            n = n > 0 ? n - 1 : count + n;
            if (n < 0 || n >= count) return r.Fail("corner " + r.Word(i) + " names no vertex given before");
            corners.push_back(n);
        }
        if (w->currentGroup < 0) w->currentGroup = w->GroupIndex("World");
        for (size_t i = 1; i + 1 < corners.size(); ++i)
            w->groups[static_cast<size_t>(w->currentGroup)].triangles.push_back(
                Triangle{corners[0], corners[i], corners[i + 1]});
    } else if (what == "bounds") {
        if (r.Count() != 7) return r.Fail("expected: bounds x0 y0 z0 x1 y1 z1");
        for (int i = 0; i < 6; ++i)
            if (!r.Float(static_cast<size_t>(i + 1), &w->bounds[i])) return r.Fail("bounds takes six numbers");
        w->hasBounds = true;
    } else if (what == "node") {
        NetNode n;
        NodeList* list = r.Count() >= 2 && line.words[1] == "race"      ? &w->race
                         : r.Count() >= 2 && line.words[1] == "traffic" ? &w->traffic
                                                                        : nullptr;
        if (!list || r.Count() < 6 || !r.Vector(3, &n.position))
            return r.Fail("expected: node race|traffic ID x y z [inbounds 0|1] [value N]");
        n.id = line.words[2];
        for (size_t i = 6; i < r.Count(); i += 2) {
            int32_t value = 0;
            if (!r.Int(i + 1, &value)) return r.Fail("expected a whole number after " + r.Word(i));
            if (r.Word(i) == "inbounds")
                n.inBounds = value ? 1 : 0;
            else if (r.Word(i) == "value")
                n.value = value;
            else
                return r.Fail("unknown option " + r.Word(i));
        }
        if (!list->Add(n)) return r.Fail("node " + n.id + " is given twice");
    } else if (what == "link" || what == "glink" || what == "decolink") {
        PendingLinks p{nullptr, {}, what == "glink", line};
        size_t first = 1;
        if (what == "link") {
            p.list = r.Count() >= 2 && line.words[1] == "race"      ? &w->race
                     : r.Count() >= 2 && line.words[1] == "traffic" ? &w->traffic
                                                                    : nullptr;
            first = 2;
            if (!p.list) return r.Fail("expected: link race|traffic ID ID ...");
        } else {
            p.list = what == "glink" ? &w->graph : &w->deco;
        }
        if (r.Count() < first + 2) return r.Fail(what + " needs at least two nodes");
        p.ids.assign(line.words.begin() + static_cast<std::ptrdiff_t>(first), line.words.end());
        w->links.push_back(p);
    } else if (what == "gnode") {
        NetNode n;
        if (r.Count() != 5 || !r.Vector(2, &n.position)) return r.Fail("expected: gnode ID x y z");
        n.id = line.words[1];
        if (!w->graph.Add(n)) return r.Fail("graph node " + n.id + " is given twice");
    } else if (what == "deconode") {
        NetNode n;
        if (r.Count() != 6 || !r.Vector(2, &n.position) || !r.Float(5, &n.speed))
            return r.Fail("expected: deconode ID x y z SPEED");
        n.id = line.words[1];
        if (!w->deco.Add(n)) return r.Fail("deco node " + n.id + " is given twice");
    } else if (what == "decoroute") {
        DecoRoute d;
        if (r.Count() < 3 || line.words[1].size() != 1 || line.words[1][0] < 'A' || line.words[1][0] > 'Z')
            return r.Fail("expected: decoroute MODEL ID ... (MODEL a letter A to Z)");
        d.model = line.words[1][0] - 'A';
        d.ids.assign(line.words.begin() + 2, line.words.end());
        d.line = line;
        w->routes.push_back(d);
    } else if (what == "mesh") {
        if (r.Count() != 3) return r.Fail("expected: mesh NAME FILE.obj");
        if (w->FindModel(line.words[1]) >= 0) return r.Fail("model " + line.words[1] + " is given twice");
        MeshData mesh;
        if (!ReadObjMesh(FolderOf(file) + line.words[2], line.words[1], &mesh)) return r.Fail("the mesh was not read");
        Model m;
        m.name = line.words[1];
        m.centre = mesh.groups[0].bounds.centre;
        m.halfExtents = mesh.groups[0].bounds.halfExtents;
        const int32_t meshIndex = static_cast<int32_t>(w->meshes.size());
        const int32_t firstMaterial = static_cast<int32_t>(w->materials.size());
        for (const MeshDrawItem& item : mesh.groups[0].items) {
            ModelPart part;
            part.mesh = meshIndex;
            part.material = firstMaterial + item.material;
            part.minVertex = item.firstVertex;
            part.vertexCount = item.vertexCount;
            part.startIndex = item.firstIndex;
            part.indexCount = item.indexCount;
            m.parts.push_back(part);
        }
        w->meshes.push_back(mesh.parts[0]);
        w->materials.insert(w->materials.end(), mesh.materials.begin(), mesh.materials.end());
        w->models.push_back(m);
    } else if (what == "model") {
        Model m;
        if (r.Count() != 8 || !r.Vector(2, &m.centre) || !r.Vector(5, &m.halfExtents))
            return r.Fail("expected: model NAME cx cy cz ex ey ez");
        m.name = line.words[1];
        if (w->FindModel(m.name) >= 0) return r.Fail("model " + m.name + " is given twice");
        w->models.push_back(m);
    } else if (what == "object") {
        Object o;
        if (r.Count() < 4) return r.Fail("expected: object NAME SET MODEL [at x y z] [yaw DEG] [rot x y z w] [owns GROUP]");
        o.name = line.words[1];
        o.set = line.words[2];
        o.model = w->FindModel(line.words[3]);
        if (o.model < 0) return r.Fail("model " + line.words[3] + " is not given before");
        o.line = line;
        if (!ReadPlacement(r, 4, &o.position, &o.rotation, &o.group)) return false;
        w->objects.push_back(o);
    } else if (what == "marker") {
        Marker m;
        if (r.Count() != 8 || !r.Vector(2, &m.a) || !r.Vector(5, &m.b))
            return r.Fail("expected: marker NAME x y z x2 y2 z2");
        m.name = line.words[1];
        w->markers.push_back(m);
    } else if (what == "light") {
        Light l;
        if (r.Count() < 5 || !r.Vector(2, &l.position)) return r.Fail("expected: light NAME x y z [yaw DEG] [rot x y z w]");
        l.name = line.words[1];
        if (!ReadPlacement(r, 5, &l.position, &l.rotation, nullptr)) return false;
        w->lights.push_back(l);
    } else {
        return r.Fail("unknown statement " + what);
    }
    return true;
}

bool ReadSource(const std::string& file, WorldSource* w) {
    std::string text;
    if (!ReadInputFile(file, &text)) return false;
    const std::vector<Line> lines = SplitLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (line.words[0] != "track") {
            if (line.words[0] == "end") return Reader(file, line).Fail("end without a track");
            if (!ReadStatement(file, line, w)) return false;
            continue;
        }
        Reader r(file, line);
        Track t;
        t.line = line;
        if ((r.Count() != 8 && r.Count() != 10) || line.words[2] != "width" || line.words[4] != "wall" ||
            line.words[6] != "step" || !r.Float(3, &t.width) || !r.Float(5, &t.wall) || !r.Float(7, &t.step) ||
            t.width <= 0.0f || t.wall <= 0.0f || t.step <= 0.0f)
            return r.Fail("expected: track NAME width W wall H step S [barrier B] (all above 0)");
        t.barrier = t.wall;
        if (r.Count() == 10 && (line.words[8] != "barrier" || !r.Float(9, &t.barrier) || !(t.barrier >= t.wall)))
            return r.Fail("expected: barrier B (at least the wall's height) after the step");
        t.name = line.words[1];
        if (w->FindGroup(t.name + ".Road") >= 0) return r.Fail("track " + t.name + " is given twice");
        bool ended = false;
        for (++i; i < lines.size(); ++i) {
            if (lines[i].words[0] == "end") {
                ended = true;
                break;
            }
            if (!ReadTrackStatement(file, lines[i], &t)) return false;
        }
        if (!ended) return r.Fail("track " + t.name + " has no end");
        if (!BuildTrack(file, t, w)) return false;
    }

    // Links and routes name nodes by id.
    for (const PendingLinks& p : w->links) {
        Reader r(file, p.line);
        std::vector<int32_t> indices;
        for (const std::string& id : p.ids) {
            const int32_t n = p.list->Find(id);
            if (n < 0) return r.Fail("no node is named " + id);
            indices.push_back(n);
        }
        for (size_t i = 0; i + 1 < indices.size(); ++i) {
            p.list->nodes[static_cast<size_t>(indices[i])].links.push_back(indices[i + 1]);
            if (p.bothWays) p.list->nodes[static_cast<size_t>(indices[i + 1])].links.push_back(indices[i]);
        }
    }
    for (const DecoRoute& d : w->routes)
        for (const std::string& id : d.ids)
            if (w->deco.Find(id) < 0) return Reader(file, d.line).Fail("no deco node is named " + id);
    for (const Object& o : w->objects)
        if (!o.group.empty() && w->FindGroup(o.group) < 0) {
            Line l = o.line;
            return Reader(file, l).Fail("no collision group is named " + o.group);
        }
    return true;
}

// ---- writing -------------------------------------------------------------------------------------

class Writer {
public:
    void Int(int32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
    }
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
    void String(const std::string& s) {
        Int(static_cast<int32_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    void String(const WString& s) { String(ToNarrowString(s)); }
    void Bytes(const std::vector<uint8_t>& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }

    std::vector<uint8_t> bytes;
};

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

std::vector<uint8_t> Encode(WorldSource& w) {
    Writer out;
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
        out.Int(m.streams.empty() ? 0 : m.streams[0].stride);
        out.Int(static_cast<int32_t>(m.streams.size()));
        for (const MeshVertexStream& s : m.streams) {
            out.Byte(s.dynamic ? 1 : 0);
            out.Int(m.vertexCount);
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

// ---- the mini-map image ----------------------------------------------------------------------------

constexpr int32_t kMapMargin = 16;
constexpr int32_t kMapLongSide = 256;
constexpr uint8_t kMapRoad[4] = {200, 200, 200, 255};
constexpr uint8_t kMapRaceLine[4] = {255, 255, 255, 255};

// Where a world point falls on the map: x to the right, z up.
struct MapFrame {
    float lowX = 0.0f, highZ = 0.0f, scaleX = 0.0f, scaleZ = 0.0f;
    float PixelX(float x) const { return static_cast<float>(kMapMargin) + (x - lowX) * scaleX; }
    float PixelY(float z) const { return static_cast<float>(kMapMargin) + (highZ - z) * scaleZ; }
};

void PutPixel(platform::Image& image, int32_t x, int32_t y, const uint8_t colour[4]) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
    std::memcpy(&image.pixels[(static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 4],
                colour, 4);
}

float Edge(float ax, float ay, float bx, float by, float px, float py) {
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

void FillTriangle(platform::Image& image, const float x[3], const float y[3], const uint8_t colour[4]) {
    const float area = Edge(x[0], y[0], x[1], y[1], x[2], y[2]);
    if (!(std::fabs(area) > 1e-6f)) return;
    const int32_t x0 = std::max(0, static_cast<int32_t>(std::floor(std::min({x[0], x[1], x[2]}))));
    const int32_t x1 = std::min(image.width - 1, static_cast<int32_t>(std::ceil(std::max({x[0], x[1], x[2]}))));
    const int32_t y0 = std::max(0, static_cast<int32_t>(std::floor(std::min({y[0], y[1], y[2]}))));
    const int32_t y1 = std::min(image.height - 1, static_cast<int32_t>(std::ceil(std::max({y[0], y[1], y[2]}))));
    for (int32_t py = y0; py <= y1; ++py)
        for (int32_t px = x0; px <= x1; ++px) {
            const float cx = static_cast<float>(px) + 0.5f, cy = static_cast<float>(py) + 0.5f;
            const float w0 = Edge(x[1], y[1], x[2], y[2], cx, cy);
            const float w1 = Edge(x[2], y[2], x[0], y[0], cx, cy);
            const float w2 = Edge(x[0], y[0], x[1], y[1], cx, cy);
            const bool inside = area > 0.0f ? (w0 >= 0.0f && w1 >= 0.0f && w2 >= 0.0f)
                                            : (w0 <= 0.0f && w1 <= 0.0f && w2 <= 0.0f);
            if (inside) PutPixel(image, px, py, colour);
        }
}

void DrawLine(platform::Image& image, float ax, float ay, float bx, float by, const uint8_t colour[4]) {
    const float length = std::max(std::fabs(bx - ax), std::fabs(by - ay));
    const int32_t steps = std::min(100000, static_cast<int32_t>(std::ceil(length)) + 1);
    for (int32_t i = 0; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        PutPixel(image, static_cast<int32_t>(std::floor(ax + (bx - ax) * t)),
                 static_cast<int32_t>(std::floor(ay + (by - ay) * t)), colour);
    }
}

// False (with the reason) when the race network has no node inside the bounds.
bool DrawMap(const WorldSource& w, platform::Image* image, std::string* error) {
    bool any = false;
    Vector3 low, high;
    for (const NetNode& n : w.race.nodes) {
        if (!n.inBounds) continue;
        if (!any) {
            low = high = n.position;
            any = true;
        }
        low = Vector3(std::min(low.x, n.position.x), std::min(low.y, n.position.y), std::min(low.z, n.position.z));
        high = Vector3(std::max(high.x, n.position.x), std::max(high.y, n.position.y), std::max(high.z, n.position.z));
    }
    if (!any) {
        *error = "the race network has no node inside the bounds; no map";
        return false;
    }
    const float sizeX = high.x - low.x, sizeZ = high.z - low.z;
    const int32_t inner = kMapLongSide - 2 * kMapMargin;
    int32_t innerX = inner, innerZ = inner;
    if (sizeX > sizeZ && sizeX > 0.0f)
        innerZ = std::max(1, static_cast<int32_t>(std::lround(static_cast<float>(inner) * sizeZ / sizeX)));
    else if (sizeZ > 0.0f)
        innerX = std::max(1, static_cast<int32_t>(std::lround(static_cast<float>(inner) * sizeX / sizeZ)));
    image->width = innerX + 2 * kMapMargin;
    image->height = innerZ + 2 * kMapMargin;
    image->pixels.assign(static_cast<size_t>(image->width) * static_cast<size_t>(image->height) * 4, 0);
    MapFrame f;
    f.lowX = low.x;
    f.highZ = high.z;
    // A box without extent along an axis puts everything at its low end.
    f.scaleX = sizeX > 0.0f ? static_cast<float>(innerX) / sizeX : 0.0f;
    f.scaleZ = sizeZ > 0.0f ? static_cast<float>(innerZ) / sizeZ : 0.0f;
    const auto vertex = [&](int32_t i) -> const Vector3* {
        return i >= 0 && i < static_cast<int32_t>(w.vertices.size()) ? &w.vertices[static_cast<size_t>(i)] : nullptr;
    };
    for (const Group& g : w.groups)
        for (const Triangle& t : g.triangles) {
            const Vector3* a = vertex(t.a);
            const Vector3* b = vertex(t.b);
            const Vector3* c = vertex(t.c);
            if (!a || !b || !c) continue;
            Vector3 normal = Vector3::Cross(*b - *a, *c - *a);
            const float length = normal.Length();
            if (!(length > 0.0f)) continue;
            if (std::fabs(normal.y / length) < 0.7f) continue;
            const float x[3] = {f.PixelX(a->x), f.PixelX(b->x), f.PixelX(c->x)};
            const float y[3] = {f.PixelY(a->z), f.PixelY(b->z), f.PixelY(c->z)};
            FillTriangle(*image, x, y, kMapRoad);
        }
    for (const NetNode& n : w.race.nodes)
        for (int32_t l : n.links) {
            if (l < 0 || l >= static_cast<int32_t>(w.race.nodes.size())) continue;
            const Vector3& to = w.race.nodes[static_cast<size_t>(l)].position;
            DrawLine(*image, f.PixelX(n.position.x), f.PixelY(n.position.z), f.PixelX(to.x), f.PixelY(to.z),
                     kMapRaceLine);
        }
    return true;
}

}  // namespace

int RunWorld(const std::vector<std::string>& args) {
    const Command& command = *FindCommand("world");
    // "--map FILE" or "--map=FILE".
    std::vector<std::string> rest;
    std::string mapFile;
    bool wantMap = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--map") {
            if (i + 1 >= args.size()) return UsageError(command, "--map needs an output file");
            mapFile = args[++i];
            wantMap = true;
        } else if (a.compare(0, 6, "--map=") == 0) {
            mapFile = a.substr(6);
            wantMap = true;
        } else {
            rest.push_back(a);
        }
    }
    if (wantMap && mapFile.empty()) return UsageError(command, "--map needs an output file");
    std::vector<std::string> positional, options;
    std::string error;
    if (!SplitArguments(rest, {}, &positional, &options, &error)) return UsageError(command, error);
    if (positional.size() != 2) return UsageError(command, "expected a source text and an output file");
    WorldSource source;
    if (!ReadSource(positional[0], &source)) return kExitData;
    if (wantMap) {
        platform::Image image;
        std::vector<uint8_t> bytes;
        if (!DrawMap(source, &image, &error) || !BuildPictureTexture(image, &bytes, &error)) {
            PrintError(error);
            return kExitData;
        }
        if (!WriteOutputFile(mapFile, bytes)) return kExitData;
    }
    return WriteOutputFile(positional[1], Encode(source)) ? kExitOk : kExitData;
}

}  // namespace zr::tools
