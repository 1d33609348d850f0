/*
 * Delivers a fixed-size record to the single entity registered under an id; the three public
 * senders differ only in the message and record type they hand to one shared helper.
 */
#include "core/objects/target_messages.h"

#include "core/objects/registry.h"

namespace zr {

namespace {
int32_t SendRecord(EntityRegistry* registry, uint32_t id, TypeId& message, void* payload, int32_t size,
                   int32_t flag) {
    // Only the registry test prevents a null dereference; FindById would give null for id 0
    // anyway.
    if (!registry || id == 0) return 0;
    Entity* target = registry->FindById(id);
    // Callers cannot tell this 0 from a handler that returned 0.
    if (!target) return 0;
    return target->HandleMessage(message.Hash(), payload, size, flag);
}
}  // namespace

int32_t QueryEntityTarget(EntityRegistry* registry, uint32_t id, zrTargetMessage* payload, int32_t flag) {
    return SendRecord(registry, id, msg::zrTargetMessage, payload, sizeof(zrTargetMessage), flag);
}

// The record is passed by pointer, so a receiver's destroyed mark lands in the caller's copy.
int32_t SendDamageMessage(EntityRegistry* registry, uint32_t id, zrDamageMessage* payload, int32_t flag) {
    return SendRecord(registry, id, msg::zrDamageMessage, payload, sizeof(zrDamageMessage), flag);
}

int32_t QueryEntityOrientation(EntityRegistry* registry, uint32_t id, zrOrientation* payload, int32_t flag) {
    return SendRecord(registry, id, msg::zrOrientation, payload, sizeof(zrOrientation), flag);
}

}  // namespace zr
