// zrdata mesh <input.obj> <output.ZRM> [--skeleton skeleton.txt] [--shader file.ZRS] [--node name]
//                                       [--nodes] [--version 2|3|4]
// zrdata skeleton <input.txt> <output.ZRSK> [--version 1|2|3|4]
// zrdata animation <input.txt> <output.ZRA> --skeleton skeleton.txt [--older-layout]
//
// Models for the engine from text sources.
//
// `mesh` reads a Wavefront OBJ file (v, vt, vn, f with any number of corners, usemtl, mtllib, g
// and o). OBJ's right-handed coordinates become the engine's left-handed ones by negating z, the
// corners of each face are taken in reverse order so that its front stays the front (clockwise in
// the engine), and texture rows count from the top (v becomes 1 - v). Faces without normals get
// their face normal. The mesh has one part, one group and one node (named by --node, else after the
// file), and one draw item per material in the order the materials are first used. With --nodes
// each OBJ group is a group and node of its own, named like the group; a group whose name begins
// with "WHEEL_" or "DAMAGE_" is stored about the centre of its box, which becomes its node's
// position. A group name in double quotes may hold blanks (g "Heli blades [main]"). A line
// zr_text "TEXT" adds a line to the text of the current group's node (its properties, such as
// ENTITY zrTurret): what stands between the line's first and last double quote. A line zr_pivot
// stores the current group about the centre of its box, as the wheels are (a part that turns about
// its own centre). A line "zr_marker NAME x y z x2 y2 z2" adds a marker (coordinates as OBJ's,
// converted the same way). A line "zr_properties GROUP key value ..." adds key/value lines to the
// text of the node of that group, wherever the group is given (a damage model's part: "Mass",
// "ForceScale", "TorqueScale").
// The materials come from the MTL files named by mtllib (one that is not there is warned of, and
// its materials are drawn white):
//   newmtl NAME             a material (its name the rest of the line, as after usemtl: blanks
//                           between its words count as one)
//   Kd r g b                its colour, the constant "Diffuse" (four floats with d); default white
//   d a                     its opacity (default 1)
//   map_Kd FILE             its texture, the constant "Tex0" (the engine loads the .ZRT of that name)
//   zr_shader FILE.ZRS      its shader definition
//   zr_texture NAME FILE    a further texture constant
//   zr_constant NAME f...   a constant of one to four floats
// Without zr_shader a material gets --shader, else Models\Shaders\zrModel_Skinned.ZRS for a skinned
// mesh, Models\Shaders\zrModel_Textured.ZRS with a texture, Models\Shaders\zrModel_Lit.ZRS without.
// With --skeleton the mesh is a skinned body: each vertex follows the bone named like the OBJ group
// (g) or object (o) its face belongs to, and vertices are 36 bytes (position, bone index as a float,
// normal, texture coordinates) instead of 32 (position, normal, texture coordinates).
//
// `skeleton` and `animation` read this project's own text formats: one statement a line, words
// separated by blanks, '#' starting a comment, coordinates in the engine's (left-handed, +Y up)
// space.
//   Skeleton:
//     bone NAME PARENT hx hy hz tx ty tz    a bone with its head and tail; PARENT is "-" for a
//                                           top-level bone, else a bone given before; bones are
//                                           numbered in the order given
//     box NAME cx cy cz ex ey ez            the bone's body box: centre (in the bone's frame) and
//                                           half-extents
//   The root-motion bone, whose movement the game takes as the model's own, is the first child of
//   the last top-level bone.
//   Animation (with the skeleton it is made for, for the bones' heads):
//     bones NAME...                         the animated bones, in channel order (once, first)
//     key SECONDS                           a new key lasting that long; its poses start at rest
//     turn NAME ax ay az DEGREES            the bone turns about the axis through its head
//     move NAME x y z                       the bone moves (after turning)
//   A looping animation ends with a key equal to its first (the last key closes the loop; its
//   duration is not played), plus whatever the root-motion bone travelled in one loop.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/base/strings.h"
#include "core/math/quaternion.h"
#include "core/math/scalar.h"
#include "devices/meshes/animation.h"
#include "devices/meshes/mesh_data.h"
#include "devices/meshes/skeleton.h"
#include "tools/zrdata/commands.h"
#include "tools/zrdata/text_source.h"

namespace zr::tools {

namespace {

// ---- arguments and text --------------------------------------------------------------------------

struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
    std::vector<std::string> flags;
};

bool ParseArgs(const std::vector<std::string>& args, const std::vector<std::string>& valueOptions,
               const std::vector<std::string>& flagOptions, Arguments* out, std::string* error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() <= 2 || a.compare(0, 2, "--") != 0) {
            out->positional.push_back(a);
            continue;
        }
        std::string name = a.substr(2), value;
        const size_t eq = name.find('=');
        const bool hasValue = eq != std::string::npos;
        if (hasValue) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        bool isValue = false, isFlag = false;
        for (const std::string& v : valueOptions)
            isValue |= v == name;
        for (const std::string& f : flagOptions)
            isFlag |= f == name;
        if (isFlag && !hasValue) {
            out->flags.push_back(name);
        } else if (isValue) {
            if (!hasValue) {
                if (i + 1 >= args.size()) {
                    *error = "--" + name + " needs a value";
                    return false;
                }
                value = args[++i];
            }
            out->values[name] = value;
        } else {
            *error = "unknown option --" + name;
            return false;
        }
    }
    return true;
}

// Reads three floats from words[first..first+2].
bool ReadVector(const Line& line, size_t first, Vector3* v) {
    return line.words.size() >= first + 3 && ToFloat(line.words[first], &v->x) &&
           ToFloat(line.words[first + 1], &v->y) && ToFloat(line.words[first + 2], &v->z);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// ---- skeletons -----------------------------------------------------------------------------------

struct SkeletonSource {
    std::vector<SkeletonBone> topLevel;
    std::map<std::string, Vector3> heads;    // bind-space heads by name
    std::map<std::string, int32_t> indices;  // bone indices by name
};

SkeletonBone* FindIn(std::vector<SkeletonBone>& bones, const WString& name) {
    for (SkeletonBone& b : bones) {
        if (WideEqualsNoCase(b.name, name)) return &b;
        if (SkeletonBone* found = FindIn(b.children, name)) return found;
    }
    return nullptr;
}

bool ReadSkeletonSource(const std::string& path, SkeletonSource* out) {
    std::string text;
    if (!ReadTextSource(path, "a skeleton source", &text)) return false;
    int32_t next = 0;
    for (const Line& line : SplitLines(text)) {
        const std::string& what = line.words[0];
        if (what == "bone") {
            SkeletonBone b;
            if (line.words.size() != 9 || !ReadVector(line, 3, &b.head) || !ReadVector(line, 6, &b.tail)) {
                PrintError(Where(path, line) + "expected: bone NAME PARENT hx hy hz tx ty tz");
                return false;
            }
            b.name = WidenString(line.words[1]);
            b.index = next++;
            if (FindIn(out->topLevel, b.name)) {
                PrintError(Where(path, line) + "bone " + line.words[1] + " is given twice");
                return false;
            }
            out->heads[line.words[1]] = b.head;
            out->indices[line.words[1]] = b.index;
            if (line.words[2] == "-") {
                out->topLevel.push_back(b);
            } else if (SkeletonBone* parent = FindIn(out->topLevel, WidenString(line.words[2]))) {
                b.offset = b.head - parent->tail;
                parent->children.push_back(b);
            } else {
                PrintError(Where(path, line) + "parent " + line.words[2] + " is not a bone given before");
                return false;
            }
        } else if (what == "box") {
            Vector3 centre, half;
            SkeletonBone* b =
                line.words.size() == 8 ? FindIn(out->topLevel, WidenString(line.words[1])) : nullptr;
            if (!b || !ReadVector(line, 2, &centre) || !ReadVector(line, 5, &half)) {
                PrintError(Where(path, line) +
                           "expected: box NAME cx cy cz ex ey ez (of a bone given before)");
                return false;
            }
            b->boxCentre = centre;
            b->boxHalfExtents = half;
        } else {
            PrintError(Where(path, line) + "unknown statement " + what);
            return false;
        }
    }
    if (next == 0) {
        PrintError(path + ": no bones");
        return false;
    }
    if (next > kMaxBones) {
        PrintError(path + ": more than " + std::to_string(kMaxBones) + " bones");
        return false;
    }
    return true;
}

// ---- animations ----------------------------------------------------------------------------------

struct PendingPose {
    Quaternion turn;
    Vector3 move;
};

bool ReadAnimationSource(const std::string& path, const SkeletonSource& skeleton, std::vector<WString>* bones,
                         std::vector<AnimationKey>* keys) {
    std::string text;
    if (!ReadTextSource(path, "an animation source", &text)) return false;
    std::vector<std::string> names;
    std::vector<PendingPose> pending;
    auto closeKey = [&] {
        if (keys->empty()) return;
        for (size_t b = 0; b < names.size(); ++b) {
            const Vector3 head = skeleton.heads.at(names[b]);
            KeyPose& pose = keys->back().poses[b];
            pose.rotation = pending[b].turn;
            pose.position = head - pending[b].turn.Rotate(head) + pending[b].move;
        }
    };
    auto channel = [&](const std::string& name) -> int {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return static_cast<int>(i);
        return -1;
    };
    for (const Line& line : SplitLines(text)) {
        const std::string& what = line.words[0];
        if (what == "bones") {
            if (!names.empty() || line.words.size() < 2) {
                PrintError(Where(path, line) + "one bones statement with at least one bone comes first");
                return false;
            }
            for (size_t i = 1; i < line.words.size(); ++i) {
                if (!skeleton.heads.count(line.words[i])) {
                    PrintError(Where(path, line) + line.words[i] + " is not a bone of the skeleton");
                    return false;
                }
                names.push_back(line.words[i]);
            }
        } else if (what == "key") {
            float seconds = 0.0f;
            if (names.empty() || line.words.size() != 2 || !ToFloat(line.words[1], &seconds) ||
                seconds < 0.0f) {
                PrintError(Where(path, line) + "expected: key SECONDS (not negative, after bones)");
                return false;
            }
            closeKey();
            AnimationKey key;
            key.duration = seconds;
            key.poses.resize(names.size());
            keys->push_back(key);
            pending.assign(names.size(), PendingPose());
        } else if (what == "turn" || what == "move") {
            const int c = line.words.size() >= 2 ? channel(line.words[1]) : -1;
            if (keys->empty() || c < 0) {
                PrintError(Where(path, line) + what +
                           " needs a key before it and a bone of the bones statement");
                return false;
            }
            Vector3 v;
            float degrees = 0.0f;
            if (what == "turn") {
                if (line.words.size() != 6 || !ReadVector(line, 2, &v) || !ToFloat(line.words[5], &degrees) ||
                    v.LengthSquared() == 0.0f) {
                    PrintError(Where(path, line) + "expected: turn NAME ax ay az DEGREES");
                    return false;
                }
                pending[static_cast<size_t>(c)].turn =
                    pending[static_cast<size_t>(c)].turn *
                    Quaternion::FromAxisAngle(v.Normalized(), degrees * kDegree);
            } else {
                if (line.words.size() != 5 || !ReadVector(line, 2, &v)) {
                    PrintError(Where(path, line) + "expected: move NAME x y z");
                    return false;
                }
                pending[static_cast<size_t>(c)].move += v;
            }
        } else {
            PrintError(Where(path, line) + "unknown statement " + what);
            return false;
        }
    }
    closeKey();
    if (keys->empty()) {
        PrintError(path + ": no keys");
        return false;
    }
    for (const std::string& n : names)
        bones->push_back(WidenString(n));
    return true;
}

// ---- meshes --------------------------------------------------------------------------------------

struct ObjMaterial {
    WString shader;
    float colour[4] = {1, 1, 1, 1};
    std::string texture;
    std::vector<MaterialConstant> extra;
};

// The files a material's texture name stands for beside its library, found as the game finds them
// (either slash, ".\", case): the name as written, and the .ZRT the engine loads for that name.
// Both are noted as names an input holds (the output must not take either, whether it exists or
// not); false when neither exists.
bool FindTexture(const std::string& path, const std::string& texture) {
    const size_t cut = texture.find_last_of("/\\");
    const size_t dot = texture.find_last_of('.');
    const std::string zrt =
        (dot == std::string::npos || (cut != std::string::npos && dot < cut) ? texture : texture.substr(0, dot)) +
        ".ZRT";
    bool found = false;
    for (const std::string& name : {texture, zrt}) {
        bool exists = false;
        NoteInput(SourceNamePath(path, name, &exists), "a texture that " + path + " names");
        found = found || exists;
    }
    return found;
}

// A material whose texture is not beside its library (as named, or as the .ZRT the engine loads
// for that name) draws without it unless the game's data brings one: said, not refused.
void WarnOfMissingTexture(const std::string& path, const Line& line, const std::string& texture) {
    if (FindTexture(path, texture)) return;
    PrintError(Where(path, line) + "warning: the texture " + texture +
               " is not beside the material library (nor its .ZRT); the model shows it only if the "
               "game's data brings it");
}

// The words of a line from the first given on, joined by one blank: a material's name as OBJ and
// MTL writers put it after newmtl and usemtl, blanks and all.
std::string WordsFrom(const Line& line, size_t first) {
    std::string out;
    for (size_t i = first; i < line.words.size(); ++i)
        out += (i > first ? " " : "") + line.words[i];
    return out;
}

bool ReadMtl(const std::string& path, std::map<std::string, ObjMaterial>* materials) {
    std::string text;
    if (!ReadTextSource(path, "an MTL material library", &text)) return false;
    ObjMaterial* current = nullptr;
    for (const Line& line : SplitLines(text)) {
        const std::string& what = line.words[0];
        if (what == "newmtl") {
            if (line.words.size() < 2) {
                PrintError(Where(path, line) + "newmtl needs the material's name");
                return false;
            }
            current = &(*materials)[WordsFrom(line, 1)];
            continue;
        }
        if (!current) continue;
        if (what == "Kd") {
            if (line.words.size() != 4 || !ToFloat(line.words[1], &current->colour[0]) ||
                !ToFloat(line.words[2], &current->colour[1]) ||
                !ToFloat(line.words[3], &current->colour[2])) {
                PrintError(Where(path, line) + "expected: Kd r g b");
                return false;
            }
        } else if (what == "d") {
            if (line.words.size() != 2 || !ToFloat(line.words[1], &current->colour[3])) {
                PrintError(Where(path, line) + "expected: d alpha");
                return false;
            }
        } else if (what == "map_Kd" && line.words.size() >= 2) {
            current->texture = line.words.back();
            WarnOfMissingTexture(path, line, current->texture);
        } else if (what == "zr_shader" && line.words.size() == 2) {
            current->shader = WidenString(line.words[1]);
        } else if (what == "zr_texture" && line.words.size() == 3) {
            MaterialConstant c;
            c.name = WidenString(line.words[1]);
            c.type = kMaterialConstantTexture;
            c.data.assign(line.words[2].begin(), line.words[2].end());
            current->extra.push_back(c);
            FindTexture(path, line.words[2]);
        } else if (what == "zr_constant" && line.words.size() >= 3 && line.words.size() <= 6) {
            MaterialConstant c;
            c.name = WidenString(line.words[1]);
            for (size_t i = 2; i < line.words.size(); ++i) {
                float f = 0.0f;
                if (!ToFloat(line.words[i], &f)) {
                    PrintError(Where(path, line) + "zr_constant takes one to four numbers");
                    return false;
                }
                const auto* b = reinterpret_cast<const uint8_t*>(&f);
                c.data.insert(c.data.end(), b, b + 4);
            }
            current->extra.push_back(c);
        } else if (what.rfind("zr_", 0) == 0) {
            PrintError(Where(path, line) + "unknown statement " + what);
            return false;
        }
        // Other MTL statements (Ka, Ks, Ns, illum, ...) mean nothing to the engine.
    }
    return true;
}

struct Corner {
    int32_t position = -1;
    int32_t tex = -1;
    int32_t normal = -1;
};

// "v", "v/t", "v//n", "v/t/n", with negative numbers counting back from the end.
bool ParseCorner(const std::string& word, int32_t counts[3], Corner* c) {
    int32_t* fields[3] = {&c->position, &c->tex, &c->normal};
    size_t start = 0;
    for (int f = 0; f < 3; ++f) {
        const size_t slash = word.find('/', start);
        const std::string part =
            word.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!part.empty()) {
            int32_t n = 0;
            if (!ToInt(part, &n) || n == 0) return false;
            n = n > 0 ? n - 1 : counts[f] + n;
            if (n < 0 || n >= counts[f]) return false;
            *fields[f] = n;
        } else if (f == 0) {
            return false;
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return true;
}

// The text between the first and the last double quote of the line as written; false when there
// are not two.
bool QuotedText(const Line& line, std::string* out) {
    const size_t first = line.raw.find('"');
    const size_t last = line.raw.rfind('"');
    if (first == std::string::npos || last == first) return false;
    *out = line.raw.substr(first + 1, last - first - 1);
    return true;
}

Vector3 FromObj(const Vector3& v) {
    return Vector3(v.x, v.y, -v.z);
}

struct VertexKey {
    int32_t position, tex, normal, bone, group;
    Vector3 faceNormal;
    bool operator<(const VertexKey& o) const {
        if (position != o.position) return position < o.position;
        if (tex != o.tex) return tex < o.tex;
        if (normal != o.normal) return normal < o.normal;
        if (bone != o.bone) return bone < o.bone;
        if (group != o.group) return group < o.group;
        if (faceNormal.x != o.faceNormal.x) return faceNormal.x < o.faceNormal.x;
        if (faceNormal.y != o.faceNormal.y) return faceNormal.y < o.faceNormal.y;
        return faceNormal.z < o.faceNormal.z;
    }
};

void Put(std::vector<uint8_t>* bytes, float f) {
    const auto* b = reinterpret_cast<const uint8_t*>(&f);
    bytes->insert(bytes->end(), b, b + 4);
}

// With split, every OBJ group (g or o) is a node and group of its own, named like it (faces before
// the first group form the node named nodeName); the vertices of a group whose name begins with
// "WHEEL_" or "DAMAGE_" are taken about the centre of its box, which becomes the node's position,
// so that the game can turn the wheel, or swing the part, about its own centre.
bool BuildMesh(const std::string& path, const SkeletonSource* skeleton, const WString& defaultShader,
               const std::string& nodeName, MeshData* out, bool split = false) {
    std::string text;
    if (!ReadTextSource(path, "an OBJ mesh", &text)) return false;
    std::vector<Vector3> positions, normals;
    std::vector<std::pair<float, float>> texCoords;
    std::map<std::string, ObjMaterial> library;
    std::vector<std::string> materialOrder;
    // Triangles by node and material; the nodes in the order first used.
    std::vector<std::string> nodeOrder{nodeName};
    std::vector<std::string> nodeTexts(1);
    // zr_properties lines by group name.
    std::map<std::string, std::string> groupProperties;
    std::vector<bool> nodePivots(1, false);
    std::vector<std::map<std::string, std::vector<int32_t>>> trianglesByMaterial(1);
    std::vector<std::pair<Vector3, Vector3>> nodeBounds(1, {Vector3(1e30f, 1e30f, 1e30f), Vector3(-1e30f, -1e30f, -1e30f)});
    std::vector<int32_t> vertexNode;
    int32_t node = 0;
    std::map<VertexKey, int32_t> vertexIndex;
    MeshPartData part;
    part.streams.resize(1);
    const bool skinned = skeleton != nullptr;
    std::string material = "(default)", group;
    int32_t bone = 0;
    Vector3 low(1e30f, 1e30f, 1e30f), high(-1e30f, -1e30f, -1e30f);

    for (const Line& line : SplitLines(text)) {
        const std::string& what = line.words[0];
        if (what == "v" || what == "vn") {
            Vector3 v;
            if (!ReadVector(line, 1, &v)) {
                PrintError(Where(path, line) + "expected three numbers");
                return false;
            }
            (what == "v" ? positions : normals).push_back(FromObj(v));
        } else if (what == "vt") {
            float u = 0.0f, v = 0.0f;
            if (line.words.size() < 3 || !ToFloat(line.words[1], &u) || !ToFloat(line.words[2], &v)) {
                PrintError(Where(path, line) + "expected: vt u v");
                return false;
            }
            texCoords.emplace_back(u, 1.0f - v);
        } else if (what == "mtllib") {
            for (size_t i = 1; i < line.words.size(); ++i) {
                // A library that is not there leaves the mesh usable, drawn white, as a missing
                // texture leaves it untextured: said, not refused.
                bool found = false;
                const std::string libraryFile = SourceNamePath(path, line.words[i], &found);
                NoteInput(libraryFile, "the material library of " + path);
                if (!found) {
                    PrintError(Where(path, line) + "warning: the material library " + line.words[i] +
                               " is not beside the OBJ file; its materials are drawn white");
                    continue;
                }
                if (!ReadMtl(libraryFile, &library)) return false;
            }
        } else if (what == "usemtl") {
            material = line.words.size() >= 2 ? WordsFrom(line, 1) : "(default)";
        } else if (what == "g" || what == "o") {
            group = line.words.size() >= 2 ? line.words[1] : std::string();
            if (!group.empty() && group[0] == '"' && !QuotedText(line, &group)) {
                PrintError(Where(path, line) + "a quoted group name needs its closing quote");
                return false;
            }
            if (split) {
                const auto at = std::find(nodeOrder.begin(), nodeOrder.end(), group.empty() ? nodeName : group);
                node = static_cast<int32_t>(at - nodeOrder.begin());
                if (at == nodeOrder.end()) {
                    nodeOrder.push_back(group);
                    nodeTexts.emplace_back();
                    nodePivots.push_back(false);
                    trianglesByMaterial.emplace_back();
                    nodeBounds.emplace_back(Vector3(1e30f, 1e30f, 1e30f), Vector3(-1e30f, -1e30f, -1e30f));
                }
            }
            if (skinned) {
                auto it = skeleton->indices.find(group);
                if (it == skeleton->indices.end()) {
                    PrintError(Where(path, line) + "no bone of the skeleton is named " + group);
                    return false;
                }
                bone = it->second;
            }
        } else if (what == "f") {
            int32_t counts[3] = {static_cast<int32_t>(positions.size()),
                                 static_cast<int32_t>(texCoords.size()),
                                 static_cast<int32_t>(normals.size())};
            std::vector<Corner> corners;
            for (size_t i = 1; i < line.words.size(); ++i) {
                Corner c;
                if (!ParseCorner(line.words[i], counts, &c)) {
                    PrintError(Where(path, line) + "corner " + line.words[i] +
                               " names no vertex of the file");
                    return false;
                }
                corners.push_back(c);
            }
            if (corners.size() < 3) {
                PrintError(Where(path, line) + "a face needs three corners");
                return false;
            }
            // Reversed: the engine's fronts turn clockwise.
            std::reverse(corners.begin(), corners.end());
            const Vector3& a = positions[static_cast<size_t>(corners[0].position)];
            Vector3 faceNormal = Vector3::Cross(positions[static_cast<size_t>(corners[1].position)] - a,
                                                positions[static_cast<size_t>(corners[2].position)] - a);
            faceNormal = faceNormal.LengthSquared() > 0.0f ? faceNormal.Normalized() : Vector3::UnitY;
            if (std::find(materialOrder.begin(), materialOrder.end(), material) == materialOrder.end())
                materialOrder.push_back(material);
            std::vector<int32_t>& triangles = trianglesByMaterial[static_cast<size_t>(node)][material];
            std::vector<int32_t> ids;
            for (const Corner& c : corners) {
                VertexKey key{c.position, c.tex, c.normal, skinned ? bone : 0, node,
                              c.normal < 0 ? faceNormal : Vector3()};
                auto found = vertexIndex.find(key);
                if (found == vertexIndex.end()) {
                    const Vector3 p = positions[static_cast<size_t>(c.position)];
                    const Vector3 n =
                        c.normal >= 0 ? normals[static_cast<size_t>(c.normal)].Normalized() : faceNormal;
                    const std::pair<float, float> t = c.tex >= 0 ? texCoords[static_cast<size_t>(c.tex)]
                                                                 : std::pair<float, float>(0.0f, 0.0f);
                    std::vector<uint8_t>& bytes = part.streams[0].bytes;
                    for (float f : {p.x, p.y, p.z})
                        Put(&bytes, f);
                    if (skinned) Put(&bytes, static_cast<float>(bone));
                    for (float f : {n.x, n.y, n.z, t.first, t.second})
                        Put(&bytes, f);
                    low = Vector3(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
                    high = Vector3(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
                    auto& nb = nodeBounds[static_cast<size_t>(node)];
                    nb.first = Vector3(std::min(nb.first.x, p.x), std::min(nb.first.y, p.y), std::min(nb.first.z, p.z));
                    nb.second = Vector3(std::max(nb.second.x, p.x), std::max(nb.second.y, p.y), std::max(nb.second.z, p.z));
                    vertexNode.push_back(node);
                    found = vertexIndex.emplace(key, part.vertexCount++).first;
                }
                ids.push_back(found->second);
            }
            for (size_t i = 1; i + 1 < ids.size(); ++i)
                triangles.insert(triangles.end(), {ids[0], ids[i], ids[i + 1]});
        } else if (what == "zr_pivot") {
            nodePivots[static_cast<size_t>(node)] = true;
        } else if (what == "zr_text") {
            std::string text;
            if (!QuotedText(line, &text)) {
                PrintError(Where(path, line) + "expected: zr_text \"TEXT\"");
                return false;
            }
            std::string& into = nodeTexts[static_cast<size_t>(node)];
            if (!into.empty()) into += "\r\n";
            into += text;
        } else if (what == "zr_properties") {
            if (line.words.size() < 4 || line.words.size() % 2 != 0) {
                PrintError(Where(path, line) + "expected: zr_properties GROUP key value [key value ...]");
                return false;
            }
            std::string& into = groupProperties[line.words[1]];
            for (size_t i = 2; i + 1 < line.words.size(); i += 2) {
                if (!into.empty()) into += "\r\n";
                into += line.words[i] + " " + line.words[i + 1];
            }
        } else if (what == "zr_marker") {
            MeshMarker m;
            if (line.words.size() != 8 || !ReadVector(line, 2, &m.first) || !ReadVector(line, 5, &m.second)) {
                PrintError(Where(path, line) + "expected: zr_marker NAME x y z x2 y2 z2");
                return false;
            }
            m.name = WidenString(line.words[1]);
            m.first = FromObj(m.first);
            m.second = FromObj(m.second);
            out->markers.push_back(m);
        }
        // Other OBJ statements (s, l, p, ...) are not drawn by the engine.
    }
    if (part.vertexCount == 0) {
        PrintError(path + ": no faces");
        return false;
    }
    for (const auto& [name, text] : groupProperties) {
        const auto at = std::find(nodeOrder.begin(), nodeOrder.end(), name);
        if (at == nodeOrder.end()) {
            PrintError(path + ": zr_properties names the group " + name + ", which has no node (use --nodes)");
            return false;
        }
        std::string& into = nodeTexts[static_cast<size_t>(at - nodeOrder.begin())];
        if (!into.empty()) into += "\r\n";
        into += text;
    }
    if (skinned) {
        part.elements = {VertexElement{0, 0, kDeclFloat3, 0, kUsagePosition, 0},
                         VertexElement{0, 12, kDeclFloat1, 0, kUsageBlendIndices, 0},
                         VertexElement{0, 16, kDeclFloat3, 0, kUsageNormal, 0},
                         VertexElement{0, 28, kDeclFloat2, 0, kUsageTexCoord, 0}};
        part.streams[0].stride = 36;
    } else {
        part.elements = {VertexElement{0, 0, kDeclFloat3, 0, kUsagePosition, 0},
                         VertexElement{0, 12, kDeclFloat3, 0, kUsageNormal, 0},
                         VertexElement{0, 24, kDeclFloat2, 0, kUsageTexCoord, 0}};
        part.streams[0].stride = 32;
    }

    // Materials, once each, in the order first used.
    std::map<std::string, int32_t> materialIndex;
    for (const std::string& name : materialOrder) {
        auto found = library.find(name);
        if (found == library.end() && name != "(default)")
            std::fprintf(stderr, "zrdata: %s: material %s is not defined; it is drawn white\n", path.c_str(),
                         name.c_str());
        const ObjMaterial m = found != library.end() ? found->second : ObjMaterial();
        MeshMaterialData md;
        md.shader = !m.shader.empty()        ? m.shader
                    : !defaultShader.empty() ? defaultShader
                    : skinned                ? WString(u"Models\\Shaders\\zrModel_Skinned.ZRS")
                    : !m.texture.empty()     ? WString(u"Models\\Shaders\\zrModel_Textured.ZRS")
                                             : WString(u"Models\\Shaders\\zrModel_Lit.ZRS");
        MaterialConstant diffuse;
        diffuse.name = u"Diffuse";
        for (float f : m.colour)
            Put(&diffuse.data, f);
        md.constants.push_back(diffuse);
        if (!m.texture.empty()) {
            MaterialConstant t;
            t.name = u"Tex0";
            t.type = kMaterialConstantTexture;
            t.data.assign(m.texture.begin(), m.texture.end());
            md.constants.push_back(t);
        }
        md.constants.insert(md.constants.end(), m.extra.begin(), m.extra.end());
        materialIndex[name] = static_cast<int32_t>(out->materials.size());
        out->materials.push_back(md);
    }
    // Wheels and the parts that swing on damage are taken about their own centres.
    std::vector<Vector3> pivots(nodeOrder.size());
    for (size_t n = 0; n < nodeOrder.size(); ++n) {
        const WString name = WidenString(nodeOrder[n]);
        const bool centred = split && (WideStartsWithNoCase(name, u"WHEEL_") || WideStartsWithNoCase(name, u"DAMAGE_"));
        if (centred || (split && nodePivots[n])) pivots[n] = (nodeBounds[n].first + nodeBounds[n].second) * 0.5f;
    }
    const int32_t stride = skinned ? 36 : 32;
    for (int32_t v = 0; v < part.vertexCount; ++v) {
        const Vector3& pivot = pivots[static_cast<size_t>(vertexNode[static_cast<size_t>(v)])];
        if (pivot.x == 0.0f && pivot.y == 0.0f && pivot.z == 0.0f) continue;
        uint8_t* at = part.streams[0].bytes.data() + static_cast<size_t>(v) * static_cast<size_t>(stride);
        float p[3];
        std::memcpy(p, at, sizeof p);
        p[0] -= pivot.x;
        p[1] -= pivot.y;
        p[2] -= pivot.z;
        std::memcpy(at, p, sizeof p);
    }
    for (size_t n = 0; n < nodeOrder.size(); ++n) {
        if (trianglesByMaterial[n].empty()) continue;
        MeshGroupData g;
        g.name = WidenString(nodeOrder[n]);
        const auto& nb = split ? nodeBounds[n] : std::pair<Vector3, Vector3>(low, high);
        g.bounds.centre = (nb.first + nb.second) * 0.5f - pivots[n];
        g.bounds.halfExtents = nb.second - (nb.first + nb.second) * 0.5f;
        for (const std::string& name : materialOrder) {
            auto t = trianglesByMaterial[n].find(name);
            if (t == trianglesByMaterial[n].end() || t->second.empty()) continue;
            const std::vector<int32_t>& triangles = t->second;
            MeshDrawItem item;
            item.part = 0;
            item.material = materialIndex[name];
            item.firstIndex = static_cast<int32_t>(part.indices.size());
            item.indexCount = static_cast<int32_t>(triangles.size());
            const auto range = std::minmax_element(triangles.begin(), triangles.end());
            item.firstVertex = *range.first;
            item.vertexCount = *range.second - *range.first + 1;
            part.indices.insert(part.indices.end(), triangles.begin(), triangles.end());
            g.items.push_back(item);
        }
        MeshNodeData nodeData;
        nodeData.name = g.name;
        nodeData.text = WidenString(nodeTexts[n]);
        nodeData.position = pivots[n];
        nodeData.group = static_cast<int32_t>(out->groups.size());
        out->groups.push_back(g);
        out->nodes.push_back(nodeData);
    }
    out->parts.push_back(std::move(part));
    return true;
}

bool VersionOption(const Arguments& a, int32_t low, int32_t high, int32_t fallback, int32_t* version,
                   std::string* error) {
    *version = fallback;
    auto it = a.values.find("version");
    if (it == a.values.end()) return true;
    if (!ToInt(it->second, version) || *version < low || *version > high) {
        *error = "--version must be " + std::to_string(low) + " to " + std::to_string(high);
        return false;
    }
    return true;
}

}  // namespace

bool ReadObjMesh(const std::string& path, const std::string& nodeName, MeshData* out) {
    return BuildMesh(path, nullptr, WString(), nodeName, out);
}

bool ReadMtlMaterial(const std::string& path, const std::string& name, MeshMaterialData* out) {
    std::map<std::string, ObjMaterial> library;
    if (!ReadMtl(path, &library)) return false;
    auto found = library.find(name);
    if (found == library.end()) {
        PrintError(path + ": no material is named " + name);
        return false;
    }
    const ObjMaterial& m = found->second;
    *out = MeshMaterialData();
    out->shader = !m.shader.empty()    ? m.shader
                  : !m.texture.empty() ? WString(u"Models\\Shaders\\zrModel_Textured.ZRS")
                                       : WString(u"Models\\Shaders\\zrModel_Lit.ZRS");
    MaterialConstant diffuse;
    diffuse.name = u"Diffuse";
    for (float f : m.colour)
        Put(&diffuse.data, f);
    out->constants.push_back(diffuse);
    if (!m.texture.empty()) {
        MaterialConstant t;
        t.name = u"Tex0";
        t.type = kMaterialConstantTexture;
        t.data.assign(m.texture.begin(), m.texture.end());
        out->constants.push_back(t);
    }
    out->constants.insert(out->constants.end(), m.extra.begin(), m.extra.end());
    return true;
}

int RunMesh(const std::vector<std::string>& args) {
    const Command& command = *FindCommand("mesh");
    Arguments a;
    std::string error;
    if (!ParseArgs(args, {"skeleton", "shader", "node", "version"}, {"nodes"}, &a, &error))
        return UsageError(command, error);
    if (a.positional.size() != 2) return UsageError(command, "expected an input OBJ file and an output file");
    const std::string& output = a.positional[1];
    MeshData mesh;
    if (!VersionOption(a, 2, kMeshFileVersion, kMeshFileVersion, &mesh.version, &error))
        return UsageError(command, error);
    SkeletonSource skeleton;
    const bool skinned = a.values.count("skeleton") != 0;
    if (skinned && !ReadSkeletonSource(a.values["skeleton"], &skeleton)) return kExitData;
    const std::string node = a.values.count("node") ? a.values["node"] : BaseName(a.positional[0]);
    const WString shader = a.values.count("shader") ? WidenString(a.values["shader"]) : WString();
    const bool split = std::find(a.flags.begin(), a.flags.end(), "nodes") != a.flags.end();
    if (!BuildMesh(a.positional[0], skinned ? &skeleton : nullptr, shader, node, &mesh, split)) return kExitData;
    WString reason;
    if (!ValidateMeshData(mesh, &reason)) {
        PrintError(a.positional[0] + ": " + ToNarrowString(reason));
        return kExitData;
    }
    if (RefuseOutputs({output})) return kExitData;
    // A mesh in a texture's file: the engine would take it for the texture of that name.
    if (output.size() >= 4 && CompareNarrowNoCase(std::string_view(output).substr(output.size() - 4), ".ZRT") == 0) {
        PrintError("will not write " + output + ": a .ZRT file is a texture, which the engine would read the mesh as; "
                   "nothing was written, give the mesh a .ZRM file");
        return kExitData;
    }
    return ReplaceFile(output, EncodeMeshData(mesh)) ? kExitOk : kExitData;
}

int RunSkeleton(const std::vector<std::string>& args) {
    const Command& command = *FindCommand("skeleton");
    Arguments a;
    std::string error;
    int32_t version = 0;
    if (!ParseArgs(args, {"version"}, {}, &a, &error) ||
        !VersionOption(a, 1, kSkeletonFileVersion, kSkeletonFileVersion, &version, &error))
        return UsageError(command, error);
    if (a.positional.size() != 2) return UsageError(command, "expected an input text and an output file");
    SkeletonSource skeleton;
    if (!ReadSkeletonSource(a.positional[0], &skeleton)) return kExitData;
    return WriteOutputFile(a.positional[1], EncodeSkeleton(skeleton.topLevel, version)) ? kExitOk : kExitData;
}

int RunAnimation(const std::vector<std::string>& args) {
    const Command& command = *FindCommand("animation");
    Arguments a;
    std::string error;
    if (!ParseArgs(args, {"skeleton"}, {"older-layout"}, &a, &error)) return UsageError(command, error);
    if (a.positional.size() != 2) return UsageError(command, "expected an input text and an output file");
    if (!a.values.count("skeleton")) return UsageError(command, "--skeleton names the skeleton's text");
    SkeletonSource skeleton;
    if (!ReadSkeletonSource(a.values["skeleton"], &skeleton)) return kExitData;
    std::vector<WString> bones;
    std::vector<AnimationKey> keys;
    if (!ReadAnimationSource(a.positional[0], skeleton, &bones, &keys)) return kExitData;
    const bool older = std::find(a.flags.begin(), a.flags.end(), "older-layout") != a.flags.end();
    float length = 0.0f;
    for (const AnimationKey& k : keys)
        length += k.duration;
    const std::vector<uint8_t> bytes =
        older ? EncodeAnimationOlderLayout(bones, keys, length) : EncodeAnimation(bones, keys);
    return WriteOutputFile(a.positional[1], bytes) ? kExitOk : kExitData;
}

}  // namespace zr::tools
