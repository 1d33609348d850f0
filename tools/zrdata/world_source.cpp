/*
 * Turns the text of a world source into a WorldSource, line by line, stopping at the first bad
 * statement, which is printed with its file and line. Plain statements append to the WorldSource's
 * lists through ReadStatement; a track block is gathered into a Track and handed to BuildTrack at
 * its "end". Faces and objects look up vertices and models at once, so those must come earlier in
 * the text. Links, deco routes and owned groups are kept by name and checked after the last line,
 * so they may name things given later.
 */
#include "tools/zrdata/world_source.h"

#include <cstddef>

#include "core/math/scalar.h"
#include "tools/zrdata/world_track.h"

namespace zr::tools::world {

namespace {

Quaternion YawRotation(float degrees) {
    return Quaternion::FromAxisAngle(Vector3::UnitY, degrees * kDegree);
}

// Reads "[at x y z] [yaw DEG] [rot x y z w] [owns GROUP]" options from word i on.
bool ReadPlacement(Reader& r, size_t i, Vector3* position, Quaternion* rotation, std::string* group) {
    // Options may come in any order and may repeat, the last one winning; yaw and rot write the
    // same rotation, so the later of the two replaces the other. Each branch steps i over its key
    // and values, which keeps i on a key at the top of the loop. What is not given keeps the
    // caller's value.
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
            // The negated comparison also turns away a NaN, for which the test is false. A
            // quaternion of almost no length holds no direction that Normalize could keep. The
            // length need not be 1: 0 0 0 2 is accepted and becomes 0 0 0 1.
            if (!r.Float(i + 1, &q.x) || !r.Float(i + 2, &q.y) || !r.Float(i + 3, &q.z) || !r.Float(i + 4, &q.w) ||
                !(Quaternion::Dot(q, q) > 1e-12f))
                return r.Fail("expected: rot x y z w (a rotation that is not zero)");
            q.Normalize();
            *rotation = q;
            i += 5;
        } else if (key == "owns" && group) {
            // A caller that passes no group, as the light statement does, does not get here:
            // "owns" is then an unknown option.
            if (i + 1 >= r.Count()) return r.Fail("expected: owns GROUP");
            *group = r.Word(i + 1);
            i += 2;
        } else {
            return r.Fail("unknown option " + key);
        }
    }
    return true;
}

// Handles one statement outside a track block. The line must hold at least one word. Word counts
// are tested before line.words is indexed directly, while the Reader's number calls test the index
// themselves.
bool ReadStatement(const std::string& file, const Line& line, WorldSource* w) {
    Reader r(file, line);
    const std::string& what = line.words[0];
    if (what == "g") {
        if (r.Count() != 2) return r.Fail("expected: g GROUP");
        // GroupIndex returns the group that already has this name, so a repeated g goes on filling
        // it.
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
            // Positive numbers count from 1 at the start of the list, negative ones back from its
            // end: with 8 vertices so far, 1 becomes 0 and -1 becomes 7, while 9 and -9 fall
            // outside and fail. Vertices made by earlier tracks are in the same list and count
            // too.
            n = n > 0 ? n - 1 : count + n;
            if (n < 0 || n >= count) return r.Fail("corner " + r.Word(i) + " names no vertex given before");
            corners.push_back(n);
        }
        // Faces given before the first g go to a group named World, which then stays current until
        // a g changes it.
        if (w->currentGroup < 0) w->currentGroup = w->GroupIndex("World");
        // The face is cut into a fan around its first corner: four corners give the triangles 0 1
        // 2 and 0 2 3. The fan fills the outline exactly when the face is convex.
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
        // Options are pairs of a key and a number. Int tests its index, so a key at the end of the
        // line without a number fails here instead of reading past the words.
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
        // The entry points at a NodeList inside *w, so the WorldSource must stay at its address
        // until the links are resolved. The line is stored with it so that an unknown id can be
        // reported where it was written.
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
        // first is the index of the first id, so a link needs 4 words and a glink or decolink 3;
        // with fewer there is no pair to join.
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
        // The letter becomes an index from 0: A gives 0, C gives 2.
        d.model = line.words[1][0] - 'A';
        d.ids.assign(line.words.begin() + 2, line.words.end());
        d.line = line;
        w->routes.push_back(d);
    } else if (what == "mesh") {
        if (r.Count() != 3) return r.Fail("expected: mesh NAME FILE.obj");
        if (w->FindModel(line.words[1]) >= 0) return r.Fail("model " + line.words[1] + " is given twice");
        MeshData mesh;
        if (!ReadObjMesh(SourceNamePath(file, line.words[2]), line.words[1], &mesh)) return r.Fail("the mesh was not read");
        Model m;
        m.name = line.words[1];
        m.centre = mesh.groups[0].bounds.centre;
        m.halfExtents = mesh.groups[0].bounds.halfExtents;
        // Both numbers are taken before the mesh and its materials are appended below, so they are
        // the places those will get.
        const int32_t meshIndex = static_cast<int32_t>(w->meshes.size());
        const int32_t firstMaterial = static_cast<int32_t>(w->materials.size());
        for (const MeshDrawItem& item : mesh.groups[0].items) {
            ModelPart part;
            part.mesh = meshIndex;
            // The item counts within the mesh's own materials, which go behind the ones already
            // held: with 5 held, its material 2 becomes 7. Vertex and index ranges need no shift,
            // as each mesh stays an entry of its own.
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
        // A model given this way is a box without parts, so it has bounds but refers to no mesh.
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
        // Tracks with a render statement add models too, so an object after such a block can use
        // one, as in NAME.Surface0.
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

}  // namespace

// Nothing is taken back on failure: w then holds what was added before the error.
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
        // The word count is tested first, so the words indexed after it exist: 8 without a
        // barrier, 10 with one.
        if ((r.Count() != 8 && r.Count() != 10) || line.words[2] != "width" || line.words[4] != "wall" ||
            line.words[6] != "step" || !r.Float(3, &t.width) || !r.Float(5, &t.wall) || !r.Float(7, &t.step) ||
            t.width <= 0.0f || t.wall <= 0.0f || t.step <= 0.0f)
            return r.Fail("expected: track NAME width W wall H step S [barrier B] (all above 0)");
        // Without a barrier option the collision walls rise as high as the drawn ones.
        t.barrier = t.wall;
        if (r.Count() == 10 && (line.words[8] != "barrier" || !r.Float(9, &t.barrier) || !(t.barrier >= t.wall)))
            return r.Fail("expected: barrier B (at least the wall's height) after the step");
        t.name = line.words[1];
        // BuildTrack creates the NAME.Road group, so finding it shows that the name is taken. A g
        // statement with that name blocks the track as well.
        if (w->FindGroup(t.name + ".Road") >= 0) return r.Fail("track " + t.name + " is given twice");
        bool ended = false;
        // This loop moves the outer loop's i, so reading goes on after the "end" line. A second
        // "track" before that is refused as an unknown track statement.
        for (++i; i < lines.size(); ++i) {
            if (lines[i].words[0] == "end") {
                ended = true;
                break;
            }
            if (!ReadTrackStatement(file, lines[i], &t)) return false;
        }
        if (!ended) return r.Fail("track " + t.name + " has no end");
        // Building waits for the end of the block because the samples depend on the full set of
        // pieces, hills and sections.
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
        // The ids A B C link A to B and B to C, without closing back to A; with bothWays B also
        // gets A, and C gets B. The ids of the line were resolved first, so an unknown one leaves
        // none of its links behind.
        for (size_t i = 0; i + 1 < indices.size(); ++i) {
            p.list->nodes[static_cast<size_t>(indices[i])].links.push_back(indices[i + 1]);
            if (p.bothWays) p.list->nodes[static_cast<size_t>(indices[i + 1])].links.push_back(indices[i]);
        }
    }
    // Routes are only checked here; their ids stay names.
    for (const DecoRoute& d : w->routes)
        for (const std::string& id : d.ids)
            if (w->deco.Find(id) < 0) return Reader(file, d.line).Fail("no deco node is named " + id);
    // An empty group name means that the object owns none.
    for (const Object& o : w->objects)
        if (!o.group.empty() && w->FindGroup(o.group) < 0) {
            Line l = o.line;
            return Reader(file, l).Fail("no collision group is named " + o.group);
        }
    return true;
}

}  // namespace zr::tools::world
