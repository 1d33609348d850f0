// Force-feedback motors that record what they are told.
#pragma once

#include <string>
#include <vector>

#include "devices/input/force_feedback.h"

namespace zr::test {

// Handles run from 0 in the order of accepted uploads, so a test can name them in advance.
class FakeMotors : public HapticDevice {
public:
    struct Call {
        std::string what;
        int32_t handle = -1;
        EffectParams params;
        int32_t iterations = 0;
    };

    int32_t Upload(const EffectParams& p) override {
        // A refused condition effect returns -1, leaves no call behind and uses up no handle: a
        // constant effect uploaded after it still gets handle 0.
        if (refuseConditions && p.IsCondition()) return -1;
        calls.push_back(Call{"upload", next, p, 0});
        return next++;
    }
    bool Modify(int32_t handle, const EffectParams& p) override {
        calls.push_back(Call{"modify", handle, p, 0});
        return true;
    }
    bool Run(int32_t handle, int32_t iterations) override {
        calls.push_back(Call{"run", handle, {}, iterations});
        return true;
    }
    bool Stop(int32_t handle) override {
        calls.push_back(Call{"stop", handle, {}, 0});
        return true;
    }
    void Release(int32_t handle) override { calls.push_back(Call{"release", handle, {}, 0}); }
    // Time is only summed and not listed as a call, so frames don't disturb a journal that a test
    // compares.
    void Update(float dt) override { updated += dt; }

    // "what handle" for each call, e.g. "run 0".
    std::vector<std::string> Journal() const {
        // Parameters and iterations are left out; a test that needs them reads them from calls.
        std::vector<std::string> j;
        for (const Call& c : calls)
            j.push_back(c.what + " " + std::to_string(c.handle));
        return j;
    }

    std::vector<Call> calls;
    bool refuseConditions = false;
    float updated = 0;

private:
    int32_t next = 0;
};

}  // namespace zr::test
