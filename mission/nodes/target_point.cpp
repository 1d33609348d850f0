/*
 * Implements a point that relays triggers under the sender it received and answers queries about
 * its place. When it is attached to an entity, its stored pose counts as an offset in that
 * entity's frame: the orientation and target handlers let the entity fill the caller's record
 * first, then add the offset in place. If the entity does not answer, or the chain is too deep,
 * the stored position is given as it is. The editor drawing asks the entity through
 * zrTriggerOrientation instead.
 */
#include "mission/nodes/target_point.h"

#include "core/base/stream.h"
#include "core/math/matrix.h"
#include "core/math/orientation.h"
#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "core/objects/target_messages.h"
#include "mission/nodes/mission_services.h"

namespace zr {

namespace {

// Dumps below version 15 go straight from the position to the reference; the rotation then keeps
// the value it had.
constexpr int32_t kRotationVersion = 15;
constexpr float kMarkerLength = 10.0f;

}  // namespace

zrTriggerTarget::zrTriggerTarget() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrGetTriggerTarget, OnGetTriggerTarget);
    ZR_HANDLE_MESSAGE(msg::zrTriggerOrientation, OnTriggerOrientation);
    ZR_HANDLE_MESSAGE(msg::zrTriggerRender, OnTriggerRender);
    ZR_HANDLE_MESSAGE(msg::zrOrientation, OnOrientation);
    ZR_HANDLE_MESSAGE(msg::zrTargetMessage, OnTargetMessage);
}

void zrTriggerTarget::OnTriggerMessage(void* payload, int32_t size) {
    if (enabled) FireAs(SenderOf(payload, size));
}

void zrTriggerTarget::OnGetTriggerTarget(void* payload, int32_t size) {
    if (payload && size == static_cast<int32_t>(sizeof(TriggerTargets)))
        static_cast<TriggerTargets*>(payload)->push_back(GetId());
}

void zrTriggerTarget::OnTriggerOrientation(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(TriggerOrientation))) return;
    auto* o = static_cast<TriggerOrientation*>(payload);
    o->position = position;
    o->rotation = rotation;
}

void zrTriggerTarget::OnOrientation(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(zrOrientation))) return;
    auto* o = static_cast<zrOrientation*>(payload);
    // Written before the attachment test, so an unattached point has already given its full answer
    // when it returns.
    o->position = position;
    o->rotation = rotation;
    if (attachedEntity == 0) return;
    // Points attached to one another would ask each other forever.
    TriggerChainStep step(this);
    // The order of the tests matters: when the chain step is refused, the entity is not asked at
    // all, which ends a loop of points attached to one another.
    if (!step.Entered() || !QueryEntityOrientation(GetOwner(), static_cast<uint32_t>(attachedEntity), o, 0)) {
        // The entity may have written part of the record before giving up.
        o->position = position;
        o->rotation = rotation;
        return;
    }
    // Copied first because the record's rotation is overwritten below. With the entity at (100, 0,
    // 50), unturned, and a stored position of (0, 2, 0), the answer is (100, 2, 50); if the entity
    // turns, the offset turns with it.
    const Quaternion entityRotation = o->rotation;
    o->position = o->position + entityRotation.Rotate(position);
    o->rotation = rotation * entityRotation;
}

void zrTriggerTarget::OnTargetMessage(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(zrTargetMessage))) return;
    auto* t = static_cast<zrTargetMessage*>(payload);
    TriggerChainStep step(this);
    // The attachment test comes first, so a point without an entity sends no query and uses its
    // stored position.
    const bool answered = attachedEntity != 0 && step.Entered() &&
                          QueryEntityTarget(GetOwner(), static_cast<uint32_t>(attachedEntity), t, 0) != 0;
    if (answered)
        t->position = t->position + t->rotation.Rotate(position);
    else
        t->position = position;
    // Set after the query on purpose: the entity's answer may have filled these fields with its
    // own values, and the record has to describe the point, which has no geometry.
    t->geometry = nullptr;
    t->health = 1.0f;
    t->maxHealth = 0.0f;
    t->priority = 1.0f;
}

void zrTriggerTarget::OnTriggerRender(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(TriggerRender))) return;
    const auto* render = static_cast<const TriggerRender*>(payload);
    if (!render->drawing) return;
    Vector3 point = position;
    TriggerOrientation carrier;
    // A zero result means that the entity is not registered or has no handler for this message;
    // the marker is then drawn at the stored position.
    if (attachedEntity != 0 && QueryTriggerOrientation(GetOwner(), attachedEntity, &carrier, 0)) {
        Matrix4 m;
        m.SetRotation(carrier.rotation);
        m.SetTranslation(carrier.position);
        point = Vector3::TransformPoint(position, m);
    }
    const ColorF white{1.0f, 1.0f, 1.0f, 1.0f};
    render->drawing->DrawLine(point, point + Vector3(0.0f, kMarkerLength, 0.0f), white);
    Matrix4 own;
    own.SetRotation(rotation);
    // Row 2 is used as the forward direction. For an unturned point it is (0, 0, 1), so the second
    // line ends 10 units along z, while the first always runs 10 units along y.
    const Vector3 forward = own.Row(2);
    render->drawing->DrawLine(point, point + forward * kMarkerLength, white);
}

void zrTriggerTarget::SerializeSave(DumpWriter& w) {
    w.WriteFloat(position.x);
    w.WriteFloat(position.y);
    w.WriteFloat(position.z);
    w.WriteFloat(rotation.x);
    w.WriteFloat(rotation.y);
    w.WriteFloat(rotation.z);
    w.WriteFloat(rotation.w);
    // Written as an object reference, not as a plain integer, to match ReadReference in the load.
    w.WriteReference(attachedEntity);
    zrTrigger::SerializeSave(w);
}

void zrTriggerTarget::SerializeLoad(DumpReader& r) {
    if (Stream* s = r.GetStream()) {
        position.x = s->ReadFloat();
        position.y = s->ReadFloat();
        position.z = s->ReadFloat();
        if (r.GetVersion() >= kRotationVersion) {
            rotation.x = s->ReadFloat();
            rotation.y = s->ReadFloat();
            rotation.z = s->ReadFloat();
            rotation.w = s->ReadFloat();
        }
    }
    // Outside the stream test, unlike the floats; the order still follows the save: pose,
    // reference, base block.
    r.ReadReference(&attachedEntity);
    zrTrigger::SerializeLoad(r);
}

}  // namespace zr
