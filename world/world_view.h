// Views of the world: the visible set one camera sees and the passes it is drawn in (the question
// the visibility scene puts to each candidate, zrVisTest, is in world_object.h).
//
// A view is gathered by a visibility query (the rendering world's CollectView and the like): every
// candidate that answers visible joins the view's entity list; a world object that queued its own
// parts into the view's draw buckets leaves the other two lists alone; every other visible entity
// is drawn whole or, with the bits of its visible parts, in part.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/math/vector.h"
#include "core/objects/entity.h"
#include "core/objects/step_messages.h"
#include "world/world_object.h"

namespace zr {

class zrCamera;

namespace msg {
// Payload: zrVisRender. The visibility compiler asks an entity that moves to draw the volume it
// can occupy.
inline TypeId zrVisRender{"zrVisRender"};
}  // namespace msg

// The passes a view is drawn in: first and count.
struct PassRange {
    int32_t first = 0;
    int32_t count = 0;
};

// The pair every gathering query hands on to its candidates.
constexpr PassRange kGatherPasses{1, 31};
// The passes of the main view's frame.
constexpr PassRange kFramePasses{0, 32};

struct PartialEntity {
    Entity* entity = nullptr;
    std::vector<bool> parts;
};

class ViewKeeper;

// What one camera sees.
struct VisibleSet {
    // Every candidate that answered visible (when the query collects).
    std::vector<Entity*> visible;
    // Sent zrRender whole.
    std::vector<Entity*> whole;
    // Sent zrRender with the bits of their visible parts.
    std::vector<PartialEntity> partial;
    // One bucket per material, made on first use.
    DrawBucketArray buckets;

    VisibleSet() = default;
    // A copy holds the same entities but is kept by nobody.
    VisibleSet(const VisibleSet& other);
    VisibleSet& operator=(const VisibleSet& other);
    ~VisibleSet();

    // Empties the entries of every bucket (their storage is kept).
    void ClearBucketEntries();
    // Empties the three lists and the buckets' entries.
    void ClearAll();
    // Takes every trace of the entity out: its places in the three lists and, for a world object,
    // its parts in the buckets. Only the address is used (the entity may be being freed).
    void Forget(const Entity* entity);
    // The keeper that holds this view, or null.
    const ViewKeeper* GetKeeper() const { return keeper_; }

private:
    friend class ViewKeeper;
    ViewKeeper* keeper_ = nullptr;
};

// The views of one world that outlive the query that filled them: the main view, the lit view,
// each spot light's own views, the car shadow's receivers, the water's reflection. They are read
// long after they were gathered (the rear-view mirror and the car shadow draw from inside a step,
// between two frames' gathers), so every entity that leaves the world leaves each of them at once:
// no kept view ever names an entity that was freed. A view leaves its keeper when it goes; the
// views still kept when the keeper goes are let go.
class ViewKeeper {
public:
    ViewKeeper() = default;
    ViewKeeper(const ViewKeeper&) = delete;
    ViewKeeper& operator=(const ViewKeeper&) = delete;
    ~ViewKeeper();

    // Keeps the view (taking it from the keeper that held it before).
    void Keep(VisibleSet& view);
    void Release(VisibleSet& view);
    // The entity leaves the world: it leaves every kept view.
    void Forget(const Entity* entity);
    // The entities the kept views name in their lists (for checks).
    std::vector<const Entity*> HeldEntities() const;
    size_t Count() const { return views_.size(); }

private:
    std::vector<VisibleSet*> views_;
};

// A view of the world that the visibility compiler renders besides the direct one (the water
// reflections): it sets a camera up for itself, may name the techniques its tests draw with, and
// draws what it needs before the tests.
class ReflectionView {
public:
    virtual ~ReflectionView() = default;
    // Turns the camera into this view's camera.
    virtual void ReflectCamera(zrCamera& camera) = 0;
    // Kind 1 (depth fill) or 2 (test) becomes this view's technique; false for a kind it does not
    // change.
    virtual bool GetOcclusionTechnique(int32_t* kind) = 0;
    // Mode 0: draws the view's own surfaces; mode 1: fills the depth of what view holds as this
    // view sees it.
    virtual void RenderOcclusion(zrCamera& camera, int32_t mode, VisibleSet& view) = 0;
};

// Payload of zrVisRender.
struct zrVisRenderPayload {
    zrCamera* camera = nullptr;
    float unused = 0.0f;
    // The technique to draw with.
    int32_t technique = 0;

    zrVisRenderPayload() { msg::zrVisRender.Hash(); }
};
static_assert(std::is_trivially_copyable_v<zrVisRenderPayload>);

}  // namespace zr
