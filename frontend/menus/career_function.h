// The shape of most career menu functions: an entity whose constructor registers its message
// handlers, with the handlers given as ZR_OP(Name) (each header defines ZR_OP for its own list).
#pragma once

#include "core/objects/entity.h"

#define ZR_CAREER_FUNCTION(Name, ...)  \
    class Name : public Entity {       \
        ZR_ENTITY_ROOT_CLASS(Name)     \
    public:                            \
        Name();                        \
        __VA_ARGS__                    \
    };
