#include "world/world_object.h"

#include <cmath>

#include "core/math/camera/camera.h"
#include "devices/video/shader_params.h"
#include "world/world_view.h"

namespace zr {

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
            if (result == kFading && shader->StyleIndexOf(fade) >= 0) technique = fade;
        }
        bucket.entries.push_back(DrawEntry{this, static_cast<int32_t>(i), technique});
    }
}

void zrWorldObject::GetBounds(void* payload) {
    auto* p = static_cast<zrOcclusionData*>(payload);
    if (model) p->box = model->box;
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

}  // namespace zr
