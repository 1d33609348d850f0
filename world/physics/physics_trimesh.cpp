/*
 * Checks triangle lists, hands them to the library in a form it accepts, and turns its
 * per-triangle callbacks into entity messages. TriMeshData holds the lists under a reference
 * count, and PhysicsTriMesh keeps one reference while its geometry uses them. The library reads
 * the lists in place, so they must stay alive and unchanged in size for as long as a geometry uses
 * them, and a change needs another Build.
 */
#include "world/physics/physics_trimesh.h"

#include <cmath>

#include "core/base/log.h"
#include "core/objects/entity.h"
#include "world/physics/physics_messages.h"
#include "world/physics/physics_runtime.h"

namespace zr {
namespace {

// What an empty mesh is built over: one triangle without area touches nothing.
const float kEmptyVertex[3] = {0.0f, 0.0f, 0.0f};
const dTriIndex kEmptyTriangle[3] = {0, 0, 0};

int TriangleCallback(dGeomID mesh, dGeomID other, int triangle) {
    auto* meshObject = static_cast<PhysicsObject*>(dGeomGetData(mesh));
    auto* otherObject = static_cast<PhysicsObject*>(dGeomGetData(other));
    // Returning 1 accepts the triangle, so a geometry with no object behind it collides without
    // asking anyone.
    if (!meshObject || !otherObject) return 1;
    return PhysicsTriMesh::SendTriangleContact(meshObject, otherObject, triangle);
}

}  // namespace

TriMeshData::TriMeshData() {
    PreparePhysicsThread();
    data_ = dGeomTriMeshDataCreate();
}

TriMeshData::~TriMeshData() {
    if (data_) dGeomTriMeshDataDestroy(data_);
}

void TriMeshData::Release() {
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // The acquire and release ordering lets the deleting thread see what other threads wrote
    // before they let go.
    if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

// Repairs the lists in place before the library sees them and returns how many triangles were
// refused. Triangles that merely have no area are counted for the log but not in the result.
int32_t TriMeshData::Build() {
    // The library takes int counts of vertices and indices.
    if (vertices_.size() > 0x7fffffff / 3 || triangles_.size() > 0x7fffffff / 3) {
        LogMessage("^1TriMeshData^7: too many vertices or triangles for one mesh; the mesh is left empty");
        vertices_.clear();
        triangles_.clear();
    }
    int32_t badVertices = 0;
    std::vector<bool> badVertex;
    for (size_t i = 0; i < vertices_.size(); ++i) {
        if (IsFinite(vertices_[i])) continue;
        // The marks are allocated at the first bad vertex, so a clean mesh pays nothing for them.
        if (badVertex.empty()) badVertex.resize(vertices_.size(), false);
        badVertex[i] = true;
        vertices_[i] = Vector3();
        ++badVertices;
    }
    if (badVertices > 0)
        LogWarning("TriMeshData: %d vertices are not finite; their triangles are left out of collisions",
                   badVertices);

    int32_t refused = 0;
    int32_t degenerate = 0;
    for (size_t t = 0; t < triangles_.size(); ++t) {
        TriMeshTriangle& tri = triangles_[t];
        bool usable = true;
        for (int32_t index : tri.index)
            if (index < 0 || size_t(index) >= vertices_.size()) usable = false;
        // The marks exist only when a bad vertex was found, and the indices are known to be in
        // range by now, so the lookup stays within bounds.
        if (usable && badVertices > 0) {
            for (int32_t index : tri.index)
                if (badVertex[index]) usable = false;
        }
        if (!usable) {
            // The first five are logged one by one and a larger number gets a total: eight refused
            // triangles give five lines and a summary.
            if (refused < 5)
                LogWarning(
                    "TriMeshData: triangle %d (%d, %d, %d) names a missing or unusable vertex of %d; it "
                    "is left out of collisions",
                    int32_t(t), tri.index[0], tri.index[1], tri.index[2], int32_t(vertices_.size()));
            ++refused;
            // Kept in place so that the later triangles keep their indices; it has no area.
            tri.index[0] = tri.index[1] = tri.index[2] = 0;
            continue;
        }
        const Vector3& a = vertices_[tri.index[0]];
        const Vector3 n = Vector3::Cross(vertices_[tri.index[1]] - a, vertices_[tri.index[2]] - a);
        // The cross product of two edges is zero when corners coincide or lie on one line. The
        // negated comparison also counts a NaN result.
        if (!(n.LengthSquared() > 0.0f)) ++degenerate;
    }
    if (refused > 5) LogWarning("TriMeshData: %d triangles in all were left out of collisions", refused);
    if (degenerate > 0)
        LogDetail("TriMeshData: %d of %d triangles have no area and never touch anything", degenerate,
                  int32_t(triangles_.size()));

    if (vertices_.empty() || triangles_.empty()) {
        if (!vertices_.empty() || !triangles_.empty())
            LogWarning("TriMeshData: a mesh with %d vertices and %d triangles touches nothing",
                       int32_t(vertices_.size()), int32_t(triangles_.size()));
        // The library refuses empty lists by ending the process.
        dGeomTriMeshDataBuildSingle(data_, kEmptyVertex, 12, 1, kEmptyTriangle, 3, 12);
    } else {
        // The index count is per corner but the stride is per triangle: 2 triangles pass a count
        // of 6.
        dGeomTriMeshDataBuildSingle(data_, vertices_.data(), sizeof(Vector3), int(vertices_.size()),
                                    triangles_.data(), int(triangles_.size() * 3), sizeof(TriMeshTriangle));
    }
    built_ = true;
    return refused;
}

PhysicsTriMesh::PhysicsTriMesh(TriMeshData* data) : data_(data) {
    PreparePhysicsThread();
    if (data_)
        data_->AddRef();
    else
        data_ = new TriMeshData();
    InitGeometry(dCreateTriMesh(nullptr, data_->GetOdeData(), &TriangleCallback, nullptr, nullptr), true);
}

PhysicsTriMesh::~PhysicsTriMesh() {
    // The geometry may outlive this object in the world's queue; it keeps its own reference.
    ReleaseGeometry(data_);
    // This comes after ReleaseGeometry because it may drop the last reference and free lists the
    // geometry was still reading.
    data_->Release();
}

int32_t PhysicsTriMesh::Build() {
    const int32_t refused = data_->Build();
    ShapeChanged();
    return refused;
}

// Each side gets a payload with itself first. Both messages are sent before either answer is read,
// so a refusal by the first does not hide the triangle from the second; contact needs both accept
// fields still nonzero.
int32_t PhysicsTriMesh::SendTriangleContact(PhysicsObject* mesh, PhysicsObject* other, int32_t triangle) {
    Entity* s1 = mesh->GetSurface(triangle);
    Entity* s2 = other->GetSurface(triangle);
    TriangleContactPayload first{mesh, other, s1, s2, triangle, 1};
    TriangleContactPayload second{other, mesh, s2, s1, triangle, 1};
    if (s1) s1->HandleMessage(msg::zrTriangleContact, &first, sizeof(first), 0);
    if (s2) s2->HandleMessage(msg::zrTriangleContact, &second, sizeof(second), 0);
    return first.accept && second.accept ? 1 : 0;
}

}  // namespace zr
