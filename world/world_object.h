// The base classes of every object a world file places (buildings, trees, walls, speed cameras,
// track arrows, contact surfaces, damage objects, the ocean), the world model they show, and the
// draw buckets their visible parts are queued into.
//
// A game without a video device makes plain zrWorldObjectBase objects where a game with one makes
// zrWorldObject objects; every kind of object is a zrWorldObject.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/base/fixed_array.h"
#include "core/math/geometry.h"
#include "core/math/matrix.h"
#include "core/math/quaternion.h"
#include "core/objects/entity.h"
#include "devices/meshes/mesh_instance.h"

namespace zr {

class PositionedVisNode;
class Shader;
class ShaderParams;
class VisNode;
class zrCamera;
class zrWorldObject;

namespace msg {
inline TypeId zrVisTest{"zrVisTest"};
inline TypeId zrOcclusionRender{"zrOcclusionRender"};
inline TypeId zrOcclusionData{"zrOcclusionData"};
inline TypeId zrBoxVisTest{"zrBoxVisTest"};
}  // namespace msg

// One drawable part of a world model: index and vertex ranges of a render mesh drawn with a
// material.
struct WorldModelPart {
    int32_t startIndex = 0;
    int32_t indexCount = 0;
    int32_t minVertex = 0;
    int32_t vertexCount = 0;
    int32_t material = -1;  // -1: none
    int32_t mesh = -1;      // -1: not drawn
    Shader* shader = nullptr;
};

// A model of the world file: a local box and its parts. A world without rendering keeps the box
// alone.
struct WorldModel {
    BoundingBox box;
    std::vector<WorldModelPart> parts;
    int32_t reserved = 0;
    int32_t reserved2 = 0;
    int32_t reserved3 = -1;
    uint8_t reserved4 = 0;
};

struct DrawEntry {
    zrWorldObject* object = nullptr;
    int32_t part = 0;
    int32_t technique = 0;
};

// The parts of one material to draw in one view.
// A draw of one technique's pass 0 whose colour a later draw of another technique's pass 0 covers
// wholly: where a material allows it, the first draw writes depth only, with the fill technique.
// With coverFirst, the cover itself is drawn in the first draw's place (it writes the same depth,
// and its colour), and its own later draw leaves those materials out.
struct CoveredDraw {
    // The technique drawn first, the depth-only technique drawn in its place, the covering one.
    int32_t technique = 0;
    int32_t fill = 0;
    int32_t cover = 0;
    bool coverFirst = false;
};

struct DrawBucket {
    Shader* shader = nullptr;
    std::vector<DrawEntry> entries;
    int32_t reserved[4] = {0, 0, 0, 0};
};

using DrawBucketArray = FixedArray<DrawBucket>;

// The draw-bucket array that visibility tests queue into, switched per view. Each thread has its
// own (the games of a server run on several).
DrawBucketArray*& CurrentDrawBuckets();
// The identifier of the technique "AlphaFade".
int32_t AlphaFadeTechnique();

// The visibility scene as the objects of the world see it while they answer zrVisTest.
class VisScene {
public:
    virtual ~VisScene() = default;

    // The vis node of the query in progress (the last of the viewer stack), or null.
    virtual const PositionedVisNode* GetViewerCell() const = 0;
    // Whether node is among the nodes that cell sees in its record for the reference id.
    virtual bool CellSeesNode(const VisNode* cell, const VisNode* node, int32_t refId) const = 0;
    // The node nearest to the point (among the compilable ones when asked), or null.
    virtual const PositionedVisNode* FindNearestNode(const Vector3& point, bool compilableOnly) const = 0;
    // The world's static objects: the candidates when there is no vis data.
    virtual const std::vector<Entity*>& GetVisObjects() const = 0;
};

// Payload of zrVisTest.
struct VisibilityQuery {
    zrCamera* camera = nullptr;
    // Copied from the caller's view record (the pair of passes, kGatherPasses).
    int32_t viewInfo[2] = {0, 0};
    // Set by a receiver that is visible.
    uint8_t visible = 0;
    // Cleared by a receiver that queued its own parts for drawing, so that the scene does not
    // list it as well.
    uint8_t putInLists = 1;
    // A receiver visible only in part sets the bits of its visible parts.
    std::vector<bool> parts;
    VisScene* scene = nullptr;
    // 0 for the direct view, else the id of the reflection the view belongs to.
    int32_t refId = 0;
    // The stamped light query presets it; a receiver that must never be lit that way clears it.
    int32_t stampFlag = 0;

    VisibilityQuery() { msg::zrVisTest.Hash(); }

    // For a receiver that draws itself with this model: a light's stamped query takes a visible
    // receiver out of the main view, for the light to draw it with the technique it presets; a
    // receiver whose model has no such technique stays in the main view (drawn by neither view, it
    // would vanish whenever a light, a car's own head lights, reached it). No model: the same.
    void KeepInMainViewUnlessLit(MeshInstance* model) {
        if (stampFlag != 0 && (!model || model->SelectTechnique(stampFlag) == 0)) stampFlag = 0;
    }

    // The vis node of the query in progress, or null.
    const PositionedVisNode* GetViewerCell() const { return scene ? scene->GetViewerCell() : nullptr; }
    // True without a cell; else whether the cell sees the node in its record for this view's
    // reference id.
    bool IsCellVisible(const VisNode* cell, const VisNode* node) const {
        if (!cell) return true;
        return scene && scene->CellSeesNode(cell, node, refId);
    }
};

// The payload's older name, kept for the world objects' handlers.
using zrVisTest = VisibilityQuery;

// Payload of zrOcclusionData.
struct zrOcclusionData {
    BoundingBox box;
    Matrix4 matrix;
    float weight = 0.0f;

    zrOcclusionData() { msg::zrOcclusionData.Hash(); }
};

static_assert(std::is_trivially_copyable_v<zrOcclusionData>);

class zrWorldObjectBase : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrWorldObjectBase)
public:
    zrWorldObjectBase() = default;
    virtual void Hook() {}

    WString name;
    // Set by the loader; a model with a box alone in a world without rendering.
    const WorldModel* model = nullptr;
    Vector3 position;
    Quaternion orientation;
    // The model box transformed by the object's pose.
    BoundingBox worldBox;
    // The collision triangles of the world mesh that answer for this object.
    int32_t firstTriangle = 0;
    int32_t triangleCount = 0;
};

class zrWorldObject : public zrWorldObjectBase {
    ZR_ENTITY_CLASS(zrWorldObject, zrWorldObjectBase)
public:
    // The fade and frustum result of VisTest.
    enum VisResult : int32_t { kHidden = 0, kFading = 1, kSolid = 2 };

    zrWorldObject();

    // zrVisTest: fade and frustum test; a visible object queues its parts.
    virtual void VisTest(void* payload);
    virtual void OnOcclusionRender(void* payload) {}
    // zrOcclusionData: the model box, the world matrix and the weight 1.
    virtual void GetBounds(void* payload);
    virtual void OnBoxVisTest(void* payload) {}
    virtual Vector3 GetPosition() const { return position; }
    virtual Quaternion GetOrientation() const { return orientation; }
    // Store the value only: what is drawn keeps its load-time placement.
    virtual void SetPosition(const Vector3& p) { position = p; }
    virtual void SetOrientation(const Quaternion& q) { orientation = q; }
    // Called once by the rendering loader right after it placed the object.
    virtual void OnPlaced() {}
    // Called before each part is drawn when customParams is set, with the part's shader.
    virtual void SetupMaterial(ShaderParams* shader) {}

    // The fade result against the camera's view-distance plane (see VisTest).
    VisResult FadeTest(const zrCamera& camera) const;
    // Queues every part with a material into the current draw buckets.
    void QueueParts(VisResult result);

    // The transposed world matrix, as the shaders take it.
    Matrix4 worldMatrix;
    uint32_t matrixKey = 0;
    float alphaNear = 0.0f;
    float alphaRange = 0.0f;
    uint8_t hasOwnVis = 0;
    std::vector<int32_t> partTechniques;
    uint8_t customParams = 0;
};

// The box of a model placed with an orientation and a position.
BoundingBox PlaceModelBox(const BoundingBox& modelBox, const Vector3& position, const Quaternion& orientation);

}  // namespace zr
