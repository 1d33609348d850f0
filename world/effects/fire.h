// Fire: a particle group of flame sprites. Each flame starts opaque at a random rotation, spins at
// a random rate and fades at a random rate (0.75, 0.5 or 0.375 a second); it goes back to the pool
// when it has faded. Drawn additively in pass 4 through the world's particle renderer. Flames show
// where an owner acquires effects and places them; nothing does on its own.
#pragma once

#include <cstdint>
#include <memory>

#include "core/base/random.h"
#include "world/effects/particle_group.h"

namespace zr {

class FireEffect : public ParticleEffect {
public:
    // The generator the random fade, spin and angle come from (null: a generator of its own).
    explicit FireEffect(Random15Generator* random) : random_(random) {}

    // Reset, then a new fade rate, spin and angle, one centred 20 x 20 quad, additive.
    void Reset() override;

    float fadeRate = 0.0f;  // alpha lost per second
    int8_t spin = 0;        // radians per second, -10 to 9

private:
    Random15Generator* random_;
    Random15Generator own_;
};

class FireMaker : public zrParticleGroup {
    ZR_ENTITY_CLASS(FireMaker, zrParticleGroup)
public:
    // Takes the texture ("Fire.ZRT"); random: the effects' generator (null: one of its own).
    FireMaker(std::unique_ptr<Texture> texture, Random15Generator* random);
    ~FireMaker() override;

    ParticleEffect* CreateEffect() override;
    // Moves, fades and spins the flames; a flame whose alpha reaches 0 goes back to the pool.
    void Update(float step) override;
    // zrGameReset: every flame goes.
    void OnGameReset();
    // zrRender: pass 4 draws the flames.
    void OnRender(void* payload);

    Texture* GetTexture() const { return texture_.get(); }

private:
    std::unique_ptr<Texture> texture_;
    Random15Generator* random_;
    Random15Generator own_;
};

}  // namespace zr
