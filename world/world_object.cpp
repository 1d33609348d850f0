/*
 * Tests placed world objects against a camera and maintains what each view collects. VisTest
 * grades an object by distance, checks its box against the frustum, and has QueueParts add its
 * parts to the bucket array the calling thread has made current, which must be set beforehand.
 * Lists and entries hold bare pointers, so ViewKeeper tracks the views that outlive a query and
 * strikes a departing entity out of each. View and keeper point at each other, and either may be
 * destroyed first.
 */
#include "world/world_object.h"

#include <algorithm>
#include <cmath>

#include "core/math/camera/camera.h"
#include "devices/video/shader_params.h"
#include "world/world_view.h"

namespace zr {

// Returned by reference so that a caller can switch it; while it is null, as on a new thread,
// QueueParts queues nothing.
DrawBucketArray*& CurrentDrawBuckets() {
    thread_local DrawBucketArray* current = nullptr;
    return current;
}

int32_t AlphaFadeTechnique() {
    static const int32_t id = static_cast<int32_t>(ComputeStringCrc(u"AlphaFade"));
    return id;
}

BoundingBox PlaceModelBox(const BoundingBox& modelBox, const Vector3& position, const Quaternion& orientation) {
    Matrix4 m;
    m.SetRotation(orientation);
    m.SetTranslation(position);
    return TransformBoundingBox(modelBox, m);
}

zrWorldObject::zrWorldObject() {
    ZR_HANDLE_MESSAGE(msg::zrVisTest, VisTest);
    ZR_HANDLE_MESSAGE(msg::zrOcclusionRender, OnOcclusionRender);
    ZR_HANDLE_MESSAGE(msg::zrOcclusionData, GetBounds);
    ZR_HANDLE_MESSAGE(msg::zrBoxVisTest, OnBoxVisTest);
}

zrWorldObject::VisResult zrWorldObject::FadeTest(const zrCamera& camera) const {
    const float f = camera.GetLodFactor();
    const float nearDistance = alphaNear * f;
    const float range = f * alphaRange;
    const ClipPlane& plane = camera.GetFrustum().eyePlane;
    const Vector3& c = worldBox.centre;
    const Vector3& e = worldBox.halfExtents;
    // The box spans s - r to s + r along the plane's normal. With f 1, alphaNear 100, alphaRange
    // 50 and r 10, a centre at 89 is solid (100 - 89 - 10 = 1), one at 90 is fading, and one at
    // 160 is hidden (150 - 160 + 10 = 0).
    const float s = Vector3::Dot(plane.normal, c) - plane.d;
    const float r = plane.absNormal.x * e.x + plane.absNormal.y * e.y + plane.absNormal.z * e.z;
    const float farDistance = nearDistance + range;
    if (farDistance - s + r <= 0.0f) return kHidden;
    if (nearDistance - s - r > 0.0f) return kSolid;
    return kFading;
}

void zrWorldObject::VisTest(void* payload) {
    auto* p = static_cast<VisibilityQuery*>(payload);
    if (!p->camera) {
        p->visible = 0;
        return;
    }
    const VisResult result = FadeTest(*p->camera);
    if (result != kHidden && p->camera->GetFrustum().IntersectsBox(worldBox)) {
        QueueParts(result);
        p->visible = 1;
        p->putInLists = 0;
        return;
    }
    p->visible = 0;
}

void zrWorldObject::QueueParts(VisResult result) {
    DrawBucketArray* buckets = CurrentDrawBuckets();
    if (!model || !buckets) return;
    const int32_t fade = AlphaFadeTechnique();
    for (size_t i = 0; i < model->parts.size(); ++i) {
        const int32_t material = model->parts[i].material;
        // A material outside the bucket array (a damaged file) is not drawn.
        if (material < 0 || material >= buckets->Count()) continue;
        DrawBucket& bucket = (*buckets)[material];
        int32_t technique = 0;
        if (Shader* shader = bucket.shader) {
            technique = shader->GetStyleHash();
            // Fading needs a shader that has the technique; otherwise its own style stays. The
            // index is tested because the id, a CRC cast to signed, may itself be negative.
            if (result == kFading && shader->StyleIndexOf(fade) >= 0) technique = fade;
        }
        // The entry keeps the index into model->parts, so skipped parts leave gaps: materials 2,
        // -1, 2 put parts 0 and 2 into bucket 2.
        bucket.entries.push_back(DrawEntry{this, static_cast<int32_t>(i), technique});
    }
}

void zrWorldObject::GetBounds(void* payload) {
    auto* p = static_cast<zrOcclusionData*>(payload);
    if (model) p->box = model->box;
    // Uses the current pose, so a position stored by SetPosition shows here, while VisTest goes on
    // reading the stored worldBox.
    Matrix4 m;
    m.SetRotation(orientation);
    m.SetTranslation(position);
    p->matrix = m;
    p->weight = 1.0f;
}

}  // namespace zr

namespace zr {

void VisibleSet::ClearBucketEntries() {
    for (int32_t i = 0; i < buckets.Count(); ++i)
        buckets[i].entries.clear();
}

void VisibleSet::ClearAll() {
    visible.clear();
    whole.clear();
    partial.clear();
    ClearBucketEntries();
}

VisibleSet::VisibleSet(const VisibleSet& other)
    : visible(other.visible), whole(other.whole), partial(other.partial), buckets(other.buckets) {}

// Leaves keeper_ alone: the target stays with the keeper that lists it. Copying the pointer would
// name a keeper whose views_ may lack this view.
VisibleSet& VisibleSet::operator=(const VisibleSet& other) {
    if (this == &other) return *this;
    visible = other.visible;
    whole = other.whole;
    partial = other.partial;
    buckets = other.buckets;
    return *this;
}

VisibleSet::~VisibleSet() {
    if (keeper_) keeper_->Release(*this);
}

void VisibleSet::Forget(const Entity* entity) {
    if (!entity) return;
    visible.erase(std::remove(visible.begin(), visible.end(), entity), visible.end());
    whole.erase(std::remove(whole.begin(), whole.end(), entity), whole.end());
    partial.erase(std::remove_if(partial.begin(), partial.end(),
                                 [entity](const PartialEntity& p) { return p.entity == entity; }),
                  partial.end());
    // Only a world object queues parts into buckets. The entity is matched by its address alone:
    // one that is being freed can no longer say what it is.
    for (int32_t i = 0; i < buckets.Count(); ++i) {
        std::vector<DrawEntry>& entries = buckets[i].entries;
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [entity](const DrawEntry& d) {
                                         return d.object && static_cast<const Entity*>(d.object) == entity;
                                     }),
                      entries.end());
    }
}

// Clears the links directly, because Release would erase from views_ while the loop walks it.
ViewKeeper::~ViewKeeper() {
    for (VisibleSet* view : views_)
        view->keeper_ = nullptr;
}

// The early return prevents a second listing, and releasing from the former keeper first leaves
// the view in one list at most.
void ViewKeeper::Keep(VisibleSet& view) {
    if (view.keeper_ == this) return;
    if (view.keeper_) view.keeper_->Release(view);
    view.keeper_ = this;
    views_.push_back(&view);
}

void ViewKeeper::Release(VisibleSet& view) {
    if (view.keeper_ != this) return;
    view.keeper_ = nullptr;
    views_.erase(std::remove(views_.begin(), views_.end(), &view), views_.end());
}

void ViewKeeper::Forget(const Entity* entity) {
    for (VisibleSet* view : views_)
        view->Forget(entity);
}

// An entity appears once per list naming it, so one in both visible and whole comes back twice.
std::vector<const Entity*> ViewKeeper::HeldEntities() const {
    std::vector<const Entity*> held;
    for (const VisibleSet* view : views_) {
        held.insert(held.end(), view->visible.begin(), view->visible.end());
        held.insert(held.end(), view->whole.begin(), view->whole.end());
        for (const PartialEntity& p : view->partial)
            held.push_back(p.entity);
    }
    return held;
}

}  // namespace zr
