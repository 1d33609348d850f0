/*
 * Ties an object's deletion to its registry, if it has one, and ends the chain of message maps.
 */
#include "core/objects/entity.h"

#include "core/objects/registry.h"

namespace zr {

Entity::~Entity() {
    if (owner_) owner_->Unregister(this);
}

bool Entity::IsA(int32_t) const {
    return false;
}

void Entity::DestroyEntity() {
    if (owner_)
        owner_->Destroy(this);
    else
        delete this;
}

MessageMap& Entity::ClassMessageMap() {
    static MessageMap map{nullptr};
    return map;
}

}  // namespace zr
