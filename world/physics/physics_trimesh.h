// Triangle meshes: shared, reference-counted vertex and triangle lists, and the mesh geometry.
//
// A mesh asks the surfaces of both objects about every triangle a shape is tested against
// (zrTriangleContact); either side can leave the triangle out of the pair's contacts.
#pragma once

#include <ode/ode.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/math/vector.h"
#include "world/physics/physics_object.h"

namespace zr {

// Three vertex indices.
struct TriMeshTriangle {
    int32_t index[3] = {0, 0, 0};
};

static_assert(sizeof(Vector3) == 12 && sizeof(TriMeshTriangle) == 12, "the mesh lists are 12-byte records");

// The lists of a triangle mesh, shared by every mesh object made over them. Created with a count
// of 1 (the creator's reference); each mesh object holds one more; Release at zero deletes it.
// References may be taken and dropped on any thread.
class TriMeshData {
public:
    TriMeshData();
    TriMeshData(const TriMeshData&) = delete;
    TriMeshData& operator=(const TriMeshData&) = delete;

    void AddRef() { refCount_.fetch_add(1, std::memory_order_relaxed); }
    // Drops a reference; the data is deleted when none is left.
    void Release();
    int32_t GetRefCount() const { return refCount_.load(std::memory_order_acquire); }

    // To be filled before Build; the library reads them in place afterwards, so they must not
    // change or move until the next Build.
    std::vector<Vector3>& GetVertices() { return vertices_; }
    std::vector<TriMeshTriangle>& GetTriangles() { return triangles_; }
    const std::vector<Vector3>& GetVertices() const { return vertices_; }
    const std::vector<TriMeshTriangle>& GetTriangles() const { return triangles_; }

    // Hands both lists to the library as single-precision data. A triangle that names a vertex
    // outside the list or one that is not finite is logged and made empty (it keeps its index but
    // never touches anything); empty lists give a mesh that touches nothing. Answers the number of
    // triangles left out that way.
    int32_t Build();
    bool IsBuilt() const { return built_; }

    dTriMeshDataID GetOdeData() const { return data_; }

private:
    ~TriMeshData();

    dTriMeshDataID data_ = nullptr;
    std::vector<Vector3> vertices_;
    std::vector<TriMeshTriangle> triangles_;
    std::atomic<int32_t> refCount_{1};
    bool built_ = false;
};

class PhysicsTriMesh : public PhysicsObject {
public:
    // Takes a reference on the given data, or makes new data of its own (count 1).
    explicit PhysicsTriMesh(TriMeshData* data = nullptr);
    // Destroys the geometry (queued while the world's space is locked), then drops the reference;
    // the data stays alive until the geometry is really gone.
    ~PhysicsTriMesh() override;

    std::vector<Vector3>& GetVertices() { return data_->GetVertices(); }
    std::vector<TriMeshTriangle>& GetTriangles() { return data_->GetTriangles(); }
    // TriMeshData::Build on the shared data; this object's bounds follow.
    int32_t Build();
    TriMeshData* GetData() const { return data_; }

    // Asks both sides' surfaces about one triangle of the mesh: 1 keep it, 0 leave it out.
    static int32_t SendTriangleContact(PhysicsObject* mesh, PhysicsObject* other, int32_t triangle);

private:
    TriMeshData* data_;
};

}  // namespace zr
