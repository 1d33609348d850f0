// The part of every object the world's effects make that ties it to its WorldEffects: the object
// finds the renderers and pools it needs through it, and tells it when it goes. When the effects go
// first they cut the tie, and the object then draws and hands back nothing.
#pragma once

namespace zr {

class WorldEffects;

class EffectsMember {
public:
    EffectsMember() = default;
    // Leaves its effects' lists.
    virtual ~EffectsMember();
    EffectsMember(const EffectsMember&) = delete;
    EffectsMember& operator=(const EffectsMember&) = delete;

    WorldEffects* GetEffects() const { return effects_; }

private:
    friend class WorldEffects;
    WorldEffects* effects_ = nullptr;
};

}  // namespace zr
