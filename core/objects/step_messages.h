// The messages of a running game's fixed step and its render passes, which every subsystem's
// objects answer: input, the three updates, game reset, trigger destruction and pre-caching,
// mission triggers, the geometry query and the render pass. All are in-process payloads; receivers
// use sizeof.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/objects/identifiers.h"

namespace zr {

class PhysicsObject;
class zrCamera;

namespace msg {
// Payload: the frame or step time (one float).
inline TypeId zrUserInput{"zrUserInput"};
inline TypeId zrPreUpdate{"zrPreUpdate"};
inline TypeId zrUpdate{"zrUpdate"};
inline TypeId zrFinalUpdate{"zrFinalUpdate"};
// Payload: one byte, 0. Sent when a mission restarts in the loaded world.
inline TypeId zrGameReset{"zrGameReset"};
inline TypeId zrTriggerDestroy{"zrTriggerDestroy"};
// Payload: one byte. The entities load what they will need.
inline TypeId zrTriggerPreCache{"zrTriggerPreCache"};
// Payload: the sender's entity id (int32).
inline TypeId zrTriggerMessage{"zrTriggerMessage"};
// Payload: a PhysicsObject pointer that the receiver fills with its collision geometry.
inline TypeId zrGetGeometry{"zrGetGeometry"};
// Payload: zrRender.
inline TypeId zrRender{"zrRender"};
}  // namespace msg

// Registers the identifiers of this header (each sender does it before its first send anyway;
// this makes the names known to the log from the start).
inline void RegisterStepMessages() {
    for (const TypeId* id : {&msg::zrUserInput, &msg::zrPreUpdate, &msg::zrUpdate, &msg::zrFinalUpdate,
                             &msg::zrGameReset, &msg::zrTriggerDestroy, &msg::zrTriggerPreCache,
                             &msg::zrTriggerMessage, &msg::zrGetGeometry, &msg::zrRender})
        id->Hash();
}

// One render pass of one view.
struct zrRender {
    zrCamera* camera = nullptr;  // the view's camera
    int32_t pass = 0;            // pass number
    uint32_t passMask = 0;       // 1 << pass
    int32_t technique = 0;       // technique for every material; 0: each material's own
    int32_t drawCount = 0;       // world parts drawn so far in this pass
    // The visible parts of the entity being drawn, when a view draws it in part.
    const std::vector<bool>* partBits = nullptr;
    // 0 in an ordinary pass.
    int32_t marker = 0;

    zrRender() { msg::zrRender.Hash(); }
    zrRender(zrCamera* c, int32_t p) : camera(c), pass(p), passMask(1u << (p & 31)) { msg::zrRender.Hash(); }
};

static_assert(std::is_trivially_copyable_v<zrRender>);

}  // namespace zr
