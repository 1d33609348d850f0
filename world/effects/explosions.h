// Explosions drawn as animated sprites: flip-books read from folders of texture frames, played at
// 20 frames a second on camera-facing quads of a particle group.
//
// SpriteSequence is an image sequence with a clock, an anchor offset and a finished flag. The
// explosion-kind table holds six kinds, each with its sprite sequences, its sounds, a duration and
// a size; it is built once per program run for the video device (rebuilt for another device),
// under a lock, and holds no frames without a device. zrExplosionMaker is the particle group whose
// effects each show a copy of one sequence, which the effect owns; it advances them every step and
// takes an effect back once its animation has finished.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/strings.h"
#include "devices/video/texture.h"
#include "world/effects/particle_group.h"

namespace zr {

class VideoDevice;

class SpriteSequence : public SequenceTexture {
public:
    // The frames (not owned; shared with every copy) at 20 a second.
    explicit SpriteSequence(std::vector<Texture*> frames);

    // time += dt; frame = time x 20, held at the last frame; finished once the clock has run a frame
    // period past the last frame (at once for a sequence without frames).
    void Advance(float dt);
    void AdvanceSequence(float seconds) override { Advance(seconds); }
    // A copy at frame 0, time 0, not finished, with the same frames, rate, duration and anchor.
    Texture* Clone() override;
    std::unique_ptr<SpriteSequence> Copy() const;

    float time = 0.0f;
    float duration = 0.0f;  // frames / 20
    uint8_t finished = 0;
    float anchorX = 0.0f;  // offsets of the sprite in units of its size
    float anchorY = 0.0f;
};

// The anchor of a sequence read from a folder, by the end of the folder's name (any case).
void AnchorFromFolder(WStringView folder, float* anchorX, float* anchorY);

struct ExplosionKind {
    int32_t id = 0;
    std::vector<std::unique_ptr<SpriteSequence>> sprites;
    std::vector<WString> sounds;
    float duration = 1.0f;
    float size = 100.0f;
};

class ExplosionKinds {
public:
    // Builds the table for the device when it is empty or was built for another device (null: no
    // frames). Any thread may call it.
    static void Build(VideoDevice* device);
    // The first kind with the id, else the first kind; null before Build.
    static const ExplosionKind* Find(int32_t id);
    // Empties the table (the frames go with it).
    static void Clear();
    static size_t Count();
};

class ExplosionEffect : public ParticleEffect {
public:
    // The base Reset with one centred 200 x 200 quad, additive; the sequence shown goes.
    void Reset() override;
    // Shows a sequence (owned; the previous one goes).
    void SetSequence(std::unique_ptr<SpriteSequence> sequence);
    SpriteSequence* GetSequence() const { return sequence_.get(); }
    // Drops the sequence (the effect is back in the pool).
    void DropSequence();
    // One quad of drawn size 2s, moved by the sequence's anchor (0 without a sequence), additive.
    void SetSize(float s);

    // Which start placed it (ExplosionEffects handles).
    uint32_t serial = 0;

private:
    std::unique_ptr<SpriteSequence> sequence_;
};

class zrExplosionMaker : public zrParticleGroup {
    ZR_ENTITY_CLASS(zrExplosionMaker, zrParticleGroup)
public:
    zrExplosionMaker();
    ~zrExplosionMaker() override;

    ParticleEffect* CreateEffect() override;
    ExplosionEffect* AcquireExplosion() { return static_cast<ExplosionEffect*>(Acquire(kAcquireAlways)); }
    // Moves the effects, advances their sequences and takes back each one that has finished.
    void Update(float step) override;
    // zrRender: drawn once a frame, in the first pass the particle renderer's additive shader
    // serves.
    void OnRender(void* payload);

protected:
    void OnEffectReleased(ParticleEffect* effect) override;
};

}  // namespace zr
