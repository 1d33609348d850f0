// The world source in memory, as the world command reads it from its text (the statements are
// described at the top of world_command.cpp), and the word reader its statements are read with.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "devices/meshes/mesh_data.h"
#include "tools/zrdata/commands.h"

namespace zr::tools::world {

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

// Reads a world source and every track it generates; a bad source is reported with its file and
// line, and false returned.
bool ReadSource(const std::string& file, WorldSource* w);

}  // namespace zr::tools::world
