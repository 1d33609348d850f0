// The time-scale node: slow (or fast) motion. A trigger blends the game's time scale from 1 to the
// node's scalar over the fade-in, holds the scalar for the wait and blends back to 1 over the
// fade-out, all counted in real time (each step's game time divided by the scale); the targets fire
// once, as the fade-out begins.
//
// The scale the node sets is finite and never below kMinimumTimeScale (the floor of the console's
// TIMESCALAR): a scale of 0 would stop the game's steps, and with them the node that brings it back.
#pragma once

#include <cstdint>

#include "mission/nodes/trigger.h"

namespace zr {

constexpr float kMinimumTimeScale = 0.01f;

class zrTimeScalar : public zrTrigger {
    ZR_ENTITY_CLASS(zrTimeScalar, zrTrigger)
public:
    zrTimeScalar();
    // An active node gives the game its normal speed back.
    ~zrTimeScalar() override;

    // While enabled: the blend starts with the next update (not replicated, targets not fired).
    void OnTriggerMessage(void* payload, int32_t size);
    // An active node sets the scale back to 1; then, active or not, the fade-out begins.
    void OnTriggerReset(void* payload, int32_t size);
    // Advances the blend by the step's real time and sets the game's scale.
    void OnUpdate(void* payload, int32_t size);

    // Scalar, fade-in, wait, fade-out; then the base block. After loading the node is idle.
    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    float Total() const { return fadeIn + wait + fadeOut; }
    bool IsActive() const { return elapsed < Total(); }
    // The blend factor at a time since the trigger: up over the fade-in, 1 in the wait, down over
    // the fade-out, 0 after it.
    float BlendAt(float seconds) const;
    // The scale the node gives the game: at least kMinimumTimeScale; 1 for a value that is not finite.
    static float SafeScale(float scale);

    float elapsed = 11.0f;
    float scalar = 1.0f;
    float fadeIn = 0.5f;
    float wait = 10.0f;
    float fadeOut = 0.5f;

private:
    void SetGameScale(float scale);
};

}  // namespace zr
