/*
 * Drives the game's time scale from a single counter, elapsed. A trigger sets it to 0, a reset
 * moves it to the start of the fade-out, and each update advances it and sets the scale from the
 * blend at that moment. The node is active while the counter is below the sum of the three phases.
 */
#include "mission/nodes/time_scale_node.h"

#include <cmath>

#include "core/base/stream.h"
#include "core/math/scalar.h"
#include "core/objects/dump.h"
#include "game/game_mlp.h"

namespace zr {

zrTimeScalar::zrTimeScalar() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerReset, OnTriggerReset);
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
}

zrTimeScalar::~zrTimeScalar() {
    // Without this, a node deleted in mid-blend would leave the game at its last scale, with no
    // further update to bring it back.
    if (IsActive()) SetGameScale(1.0f);
}

float zrTimeScalar::SafeScale(float scale) {
    // Tested first because a NaN compares false with everything and would pass the minimum test
    // below.
    if (!std::isfinite(scale)) return 1.0f;
    return scale < kMinimumTimeScale ? kMinimumTimeScale : scale;
}

void zrTimeScalar::SetGameScale(float scale) {
    if (GameMLP* game = GetGame()) game->SetTimeScale(SafeScale(scale));
}

void zrTimeScalar::OnTriggerMessage(void*, int32_t) {
    if (enabled) elapsed = 0.0f;
}

void zrTimeScalar::OnTriggerReset(void*, int32_t) {
    if (IsActive()) SetGameScale(1.0f);
    // From here the update takes the branch that does not fire, so a reset during the fade-in or
    // the wait skips the targets.
    elapsed = fadeIn + wait;
}

float zrTimeScalar::BlendAt(float seconds) const {
    // With the default phases, 0.25 s gives 0.5 and 10.75 s gives 0.5 again. A phase of length 0
    // fails its test, so there is no division by zero.
    if (seconds < fadeIn) return seconds / fadeIn;
    const float e = seconds - fadeIn;
    if (e < wait) return 1.0f;
    const float e2 = e - wait;
    if (e2 < fadeOut) return 1.0f - e2 / fadeOut;
    return 0.0f;
}

void zrTimeScalar::OnUpdate(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(float))) return;
    if (!IsActive()) return;
    GameMLP* game = GetGame();
    const float dt = *static_cast<const float*>(payload);
    // The step is game time: the real time it took is the step over the scale it ran at.
    const float current = game ? SafeScale(game->GetTimeScale()) : 1.0f;
    // A step of 0.01 s at scale 0.5 counts as 0.02 s.
    const float real = dt / current;
    if (elapsed < fadeIn + wait) {
        elapsed += real;
        // Reached only on the update that crosses the end of the wait, hence once per run.
        if (elapsed >= fadeIn + wait) Fire();
    } else {
        elapsed += real;
    }
    // The update that passes the total gets a blend of 0 and so sets the scale back to 1; later
    // updates return early.
    SetGameScale(LerpFloat(1.0f, scalar, BlendAt(elapsed)));
}

void zrTimeScalar::SerializeSave(DumpWriter& w) {
    w.WriteFloat(scalar);
    w.WriteFloat(fadeIn);
    w.WriteFloat(wait);
    w.WriteFloat(fadeOut);
    zrTrigger::SerializeSave(w);
}

void zrTimeScalar::SerializeLoad(DumpReader& r) {
    if (Stream* s = r.GetStream()) {
        scalar = s->ReadFloat();
        fadeIn = s->ReadFloat();
        wait = s->ReadFloat();
        fadeOut = s->ReadFloat();
    }
    elapsed = Total();
    zrTrigger::SerializeLoad(r);
}

}  // namespace zr
