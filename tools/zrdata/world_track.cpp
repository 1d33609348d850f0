/*
 * Generates a closed, walled road from a Track and adds it to the WorldSource. ReadTrackStatement
 * fills the Track, one statement a call, and BuildTrack runs once the block is complete. It places
 * evenly spaced samples on the centre line with PointAt and HeightAt, and the collision triangles,
 * the optional render mesh and the node loops are made from those same samples. The side vector of
 * a sample points to the left edge, which is the side a positive turn bends towards. Distances
 * along the track are measured on the ground plane, without the rise of hills.
 */
#include "tools/zrdata/world_track.h"

#include <algorithm>
#include <cmath>

#include "core/math/scalar.h"

namespace zr::tools::world {

namespace {

// The centre line's point and heading (radians) at distance s along the pieces.
void PointAt(const Track& t, float s, Vector3* p, float* heading) {
    // Heading 0 runs along +x and 90 along +z. Each piece takes up to its own length from s and
    // leaves x, z and h as the start of the next, until s runs out. An s at or past the full
    // length gives the track's end, which BuildTrack needs for its closing test.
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
            // The heading changes by arc length over radius. From 0, 0 with heading 0, a turn of
            // radius 10 through 90 degrees has its centre at 0, 10 and ends at 10, 10 with heading
            // 90; through -90 the centre is 0, -10 and the end 10, -10.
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

// Must measure a piece as PointAt does, or the samples would stop short of the end or pile up on
// it. A turn of radius 10 through 90 degrees counts as about 15.7.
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
        // The squared sine starts and ends level, so a hill joins the flat road without a kink. A
        // hill from 100 to 200 of height 8 gives 4 at 125, 8 at 150 and 4 at 175. Hills that
        // overlap add up.
        const float u = std::sin(kPi * (s - hill.from) / (hill.to - hill.from));
        y += hill.height * u * u;
    }
    return y;
}

// Orders the corners so that the face's normal ((b - a) x (c - a)) points along want.
Triangle Facing(const std::vector<Vector3>& v, int32_t a, int32_t b, int32_t c, const Vector3& want) {
    const Vector3 n = Vector3::Cross(v[static_cast<size_t>(b)] - v[static_cast<size_t>(a)],
                                     v[static_cast<size_t>(c)] - v[static_cast<size_t>(a)]);
    // Exchanging two corners turns the normal round and keeps the same triangle. When the dot
    // product is 0 the given order stays.
    if (Vector3::Dot(n, want) < 0.0f) std::swap(b, c);
    return Triangle{a, b, c};
}

// The track's render mesh, in pieces of t.renderEvery samples.
bool BuildTrackSurface(const std::string& file, const Track& t, int32_t samples, float ds,
                       const std::vector<Vector3>& centres, const std::vector<Vector3>& sides, WorldSource* w) {
    // Errors are reported at the render statement, not at the track's first line.
    Reader r(file, t.renderLine);
    MeshMaterialData road, wall;
    if (!ReadMtlMaterial(SourceNamePath(file, t.renderMtl), t.roadMaterial, &road) ||
        !ReadMtlMaterial(SourceNamePath(file, t.renderMtl), t.wallMaterial, &wall))
        return r.Fail("the track's materials were not read");
    // The wall's material must follow the road's directly, since the pieces below reach it as
    // roadMaterial + 1.
    const int32_t roadMaterial = static_cast<int32_t>(w->materials.size());
    w->materials.push_back(road);
    w->materials.push_back(wall);
    const int32_t meshIndex = static_cast<int32_t>(w->meshes.size());

    MeshPartData mesh;
    // Position at byte 0, normal at 12 and texture coordinates at 24 make eight floats, hence the
    // stride of 32. The vertex lambda must write its floats in this order.
    mesh.elements = {VertexElement{0, 0, kDeclFloat3, 0, kUsagePosition, 0},
                     VertexElement{0, 12, kDeclFloat3, 0, kUsageNormal, 0},
                     VertexElement{0, 24, kDeclFloat2, 0, kUsageTexCoord, 0}};
    mesh.streams.resize(1);
    mesh.streams[0].stride = 32;
    std::vector<Vector3> positions;
    // Appends the raw bytes of one vertex and returns its index. The position is also kept in
    // positions, at the same index, for the facing test and the bounds.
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
    // The drawn walls use t.wall; the barrier height applies to the collision walls alone.
    const Vector3 raise(0.0f, t.wall, 0.0f);
    for (int32_t i = 0; i <= samples; ++i) {
        const Vector3& p = centres[static_cast<size_t>(i % samples)];
        const Vector3& side = sides[static_cast<size_t>(i % samples)];
        // The distance keeps growing on the extra row while its place comes from sample 0. With
        // 120 samples, row 120 lies on row 0 but carries the full length; going back to row 0
        // itself would run the whole texture backwards within the last step.
        const float along = ds * static_cast<float>(i);
        const Vector3 left = p + side * (t.width * 0.5f), right = p - side * (t.width * 0.5f);
        vertex(left, up, 0.0f, along / t.width);
        vertex(right, up, 1.0f, along / t.width);
        // Each wall is a single sheet drawn from both sides, so it needs two sets of vertices with
        // opposite normals: left inner, left outer, right inner, right outer. The normals array
        // further down must keep this order.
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
    // The corners must run round the outline, since the quad is split along a to c. Each half is
    // turned towards want by itself.
    auto quad = [&](int32_t a, int32_t b, int32_t c, int32_t d, const Vector3& want) {
        triangle(a, b, c, want);
        triangle(a, c, d, want);
    };
    // Neighbouring pieces share the row between them. With 120 samples and renderEvery 50 the
    // pieces cover rows 0 to 50, 50 to 100 and 100 to 120, so their vertex ranges start at 0, 500
    // and 1000 and hold 510, 510 and 210 vertices.
    for (int32_t first = 0, piece = 0; first < samples; first += t.renderEvery, ++piece) {
        const int32_t last = std::min(first + t.renderEvery, samples);
        Model m;
        m.name = t.name + ".Surface" + std::to_string(piece);
        ModelPart roadPart, wallPart;
        roadPart.mesh = wallPart.mesh = meshIndex;
        roadPart.material = roadMaterial;
        wallPart.material = roadMaterial + 1;
        // The road's indices are written first and the walls' after them, so each material gets
        // one unbroken index range. A piece of 50 steps has 300 road indices and 1200 wall
        // indices.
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
                // The road takes the first two vertices of a row, and wall face f the pair at 2 +
                // 2 * f, bottom before top. For row 3 and face 1 that is a = 34 and b = 44, giving
                // the quad 34, 44, 45, 35.
                const int32_t a = 10 * i + 2 + 2 * f, b = 10 * (i + 1) + 2 + 2 * f;
                quad(a, b, b + 1, a + 1, normals[f]);
            }
        }
        wallPart.indexCount = static_cast<int32_t>(mesh.indices.size()) - wallPart.startIndex;
        roadPart.minVertex = wallPart.minVertex = 10 * first;
        roadPart.vertexCount = wallPart.vertexCount = 10 * (last - first + 1);
        Vector3 low = positions[static_cast<size_t>(10 * first)], high = low;
        // Runs through row last as well, because the piece's final quads end on it.
        for (int32_t v = 10 * first; v < 10 * (last + 1); ++v) {
            const Vector3& p = positions[static_cast<size_t>(v)];
            low = Vector3(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
            high = Vector3(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
        }
        m.centre = (low + high) * 0.5f;
        m.halfExtents = high - m.centre;
        m.parts = {roadPart, wallPart};
        // The vertices are already in world coordinates, so the object gets no placement of its
        // own. Its model index is taken before the model is appended.
        Object o;
        o.name = m.name;
        o.set = t.renderSet;
        o.model = static_cast<int32_t>(w->models.size());
        o.line = t.renderLine;
        w->models.push_back(m);
        w->objects.push_back(o);
    }
    // Appended last, at the index the parts already hold; no other mesh may be added to w in
    // between.
    w->meshes.push_back(std::move(mesh));
    return true;
}

}  // namespace

// Expects step, width and wall above 0, as ReadSource checks. Failures found after the closing
// test leave the vertices and groups added so far in w.
bool BuildTrack(const std::string& file, const Track& t, WorldSource* w) {
    Reader r(file, t.line);
    if (!t.started || t.pieces.empty()) return r.Fail("track " + t.name + " needs a start and its pieces");
    const float length = TrackLength(t);
    // The step is stretched or shrunk so that a whole number fits: a length of 1003 with step 10
    // gives 100 samples, 10.03 apart.
    const int32_t samples = static_cast<int32_t>(std::lround(length / t.step));
    if (samples < 3) return r.Fail("track " + t.name + " is shorter than three steps");
    Vector3 end;
    float endHeading = 0.0f;
    PointAt(t, length, &end, &endHeading);
    const float gap = std::hypot(end.x - t.x, end.z - t.z);
    // The last sample is joined straight to the first, so a small gap is absorbed by that step.
    // With step 10 the end may lie up to 5 units from the start.
    if (gap > t.step * 0.5f)
        return r.Fail("track " + t.name + " does not close: it ends " + std::to_string(gap) + " units from its start");

    // Per sample: centre, left edge, right edge (on the road) and the tops of the walls.
    const float ds = length / static_cast<float>(samples);
    // The world may hold vertices already, so the track's indices start at base. Each sample adds
    // four in a fixed order that the triangles below rely on: with base 100, sample 5 has left
    // 120, right 121, left top 122 and right top 123.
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
        // A section needs a group name not used before, and that includes an earlier section of
        // this track, whose group was created by the line below.
        if (w->FindGroup(section.group) >= 0) return r.Fail("group " + section.group + " is given twice");
        sectionGroups.push_back(w->GroupIndex(section.group));
    }
    const std::vector<Vector3>& v = w->vertices;
    for (int32_t i = 0; i < samples; ++i) {
        // The last sample wraps round to sample 0, which closes the road and walls.
        const int32_t j = (i + 1) % samples;
        const int32_t li = base + 4 * i, ri = li + 1, lti = li + 2, rti = li + 3;
        const int32_t lj = base + 4 * j, rj = lj + 1, ltj = lj + 2, rtj = lj + 3;
        // A step goes to a section as a whole, by its midpoint. With ds 10 a section from 20 to 40
        // takes steps 2 and 3, with midpoints 25 and 35. Where sections overlap, the later one
        // wins.
        const float mid = ds * (static_cast<float>(i) + 0.5f);
        int32_t group = road;
        for (size_t k = 0; k < t.sections.size(); ++k)
            if (mid >= t.sections[k].from && mid < t.sections[k].to) group = sectionGroups[k];
        const Vector3 up(0.0f, 1.0f, 0.0f);
        w->groups[static_cast<size_t>(group)].triangles.push_back(Facing(v, li, ri, rj, up));
        w->groups[static_cast<size_t>(group)].triangles.push_back(Facing(v, li, rj, lj, up));
        // Points from the left wall to the road; the right wall uses its opposite. The collision
        // walls thus face the road only, unlike the drawn ones.
        const Vector3 inward = -sides[static_cast<size_t>(i)];
        w->groups[static_cast<size_t>(leftWall)].triangles.push_back(Facing(v, li, lj, ltj, inward));
        w->groups[static_cast<size_t>(leftWall)].triangles.push_back(Facing(v, li, ltj, lti, inward));
        w->groups[static_cast<size_t>(rightWall)].triangles.push_back(Facing(v, ri, rj, rtj, -inward));
        w->groups[static_cast<size_t>(rightWall)].triangles.push_back(Facing(v, ri, rtj, rti, -inward));
    }

    // renderEvery stays 0 without a render statement, and the track then gets collision and nodes
    // but no mesh.
    if (t.renderEvery > 0 && !BuildTrackSurface(file, t, samples, ds, centres, sides, w)) return false;

    auto addLoop = [&](NodeList& list, const std::string& prefix, int32_t every, float offset, bool forward) {
        std::vector<int32_t> made;
        // Ids carry the sample number, not a running count. With 10 samples and every 4 the nodes
        // are 0, 4 and 8, and the closing link from 8 to 0 spans just two steps.
        for (int32_t i = 0; i < samples; i += every) {
            NetNode n;
            n.id = prefix + std::to_string(i);
            n.position = centres[static_cast<size_t>(i)] + sides[static_cast<size_t>(i)] * offset;
            made.push_back(static_cast<int32_t>(list.nodes.size()));
            list.Add(n);
        }
        for (size_t k = 0; k < made.size(); ++k) {
            const size_t next = (k + 1) % made.size();
            // Backwards, each link runs from the next node to this one, so the loop is driven
            // against the track's direction.
            const size_t from = forward ? k : next, to = forward ? next : k;
            list.nodes[static_cast<size_t>(made[from])].links.push_back(made[to]);
        }
    };
    if (t.raceEvery > 0) addLoop(w->race, t.name + ".race.", t.raceEvery, 0.0f, true);
    if (t.trafficEvery > 0) {
        // With a positive offset laneA lies right of the centre line and runs along the track, and
        // laneB lies left and runs against it. A negative offset swaps the sides but not the
        // directions.
        addLoop(w->traffic, t.name + ".laneA.", t.trafficEvery, -t.trafficOffset, true);
        addLoop(w->traffic, t.name + ".laneB.", t.trafficEvery, t.trafficOffset, false);
    }
    return true;
}

// Stores one statement of the block. Straights and turns are kept in the order given, since each
// starts where the one before ends; the other statements may stand anywhere in the block. A
// repeated start, racenodes, trafficnodes or render replaces the earlier values.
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
        // PointAt divides by the radius, so 0 must not pass. The sign of the degrees chooses the
        // side of the bend.
        if (r.Count() != 3 || !r.Float(1, &p.radius) || !r.Float(2, &p.degrees) || p.radius <= 0.0f ||
            p.degrees == 0.0f)
            return r.Fail("expected: turn RADIUS DEGREES (radius above 0, degrees not 0)");
        t->pieces.push_back(p);
    } else if (what == "hill") {
        Hill h;
        // HeightAt divides by TO minus FROM, so the two must differ.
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
        // BuildTrack advances by this number, so 0 would keep its loop from ending; the default 0
        // stands for no nodes. The same holds for trafficnodes and for N in render.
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
        // Kept so that materials that fail to load during the build are reported at this
        // statement.
        t->renderLine = line;
    } else if (what == "trafficnodes") {
        if (r.Count() != 3 || !r.Int(1, &t->trafficEvery) || !r.Float(2, &t->trafficOffset) || t->trafficEvery < 1)
            return r.Fail("expected: trafficnodes EVERY OFFSET (EVERY 1 or more)");
    } else {
        return r.Fail("unknown track statement " + what);
    }
    return true;
}

}  // namespace zr::tools::world
