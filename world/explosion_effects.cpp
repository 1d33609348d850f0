#include "world/explosion_effects.h"

#include <atomic>

#include "core/base/log.h"

namespace zr {

namespace {

// Without an effects system: nothing is shown, which is said once.
class NoExplosionEffects : public ExplosionEffects {
public:
    int32_t Start(int32_t type, const Vector3& position, float, float* duration) override {
        // exchange returns the old value, so even when several threads start explosions at once
        // just one of them logs.
        if (!told_.exchange(true))
            LogMessage("Explosions: no effects system is installed; explosions (type %d at %.0f %.0f %.0f) are "
                       "not shown",
                       type, position.x, position.y, position.z);
        *duration = 0.0f;
        return 0;
    }
    void Move(int32_t, const Vector3&) override {}
    void End(int32_t) override {}

private:
    std::atomic<bool> told_{false};
};

NoExplosionEffects g_none;
std::atomic<ExplosionEffects*> g_effects{nullptr};

}  // namespace

ExplosionEffects& GetExplosionEffects() {
    ExplosionEffects* e = g_effects.load();
    return e ? *e : g_none;
}

void SetExplosionEffects(ExplosionEffects* effects) {
    g_effects.store(effects);
}

}  // namespace zr
