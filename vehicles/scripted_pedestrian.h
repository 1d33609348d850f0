// What a mission node changes of a scripted pedestrian besides what zrPedScript carries: the
// pedestrian entity (the characters library) implements this beside its Entity part, and the
// modify-pedestrian node finds it on an entity with dynamic_cast. An entity without it is no
// scripted pedestrian.
#pragma once

#include "core/base/strings.h"

namespace zr {

class Animation;

class ScriptedPedestrian {
public:
    virtual ~ScriptedPedestrian() = default;
    // The pedestrian's hit points (0: dead).
    virtual float GetHitPoints() const = 0;
    // The name of the pedestrian's type folder under "Pedestrians".
    virtual WString GetTypeFolderName() const = 0;
    // Attaches the animation to the pedestrian's skeleton. The animation outlives the pedestrian: the
    // caller keeps it until the game ends.
    virtual void AttachAnimation(const Animation* animation) = 0;
    // The priority the pedestrian answers as a target (zrTargetMessage).
    virtual void SetPriority(float priority) = 0;
};

}  // namespace zr
