/*
 * Turns folders of texture frames into a table of explosion kinds and plays them as animated quads
 * in a particle group. Build fills one table for the whole program, and Find hands out entries of
 * it. The table owns the textures, while its sequences and their copies only point at them, so a
 * copy is usable only as long as the table keeps its frames. Each step the maker advances the
 * sequence of every active effect and releases those that are done. At render time it draws the
 * whole group in a single pass.
 */
#include "world/effects/explosions.h"

#include <map>
#include <mutex>

#include "core/base/file_system.h"
#include "core/base/format.h"
#include "core/objects/step_messages.h"
#include "devices/video/video_device.h"
#include "world/effects/particle_renderer.h"
#include "world/effects/world_effects.h"

namespace zr {

namespace {

constexpr float kSequenceRate = 20.0f;

// The mutex guards all the other fields, and every ExplosionKinds method takes it first. The
// sequences in kinds hold plain pointers to textures owned by frames, so the two are emptied
// together.
struct KindTable {
    std::mutex mutex;
    bool built = false;
    // The device the frames were loaded on, by its serial: a later device can sit at the address of
    // one that has gone.
    uint64_t deviceSerial = 0;
    std::vector<ExplosionKind> kinds;
    std::vector<std::unique_ptr<Texture>> frames;
};

// Kept for the whole run (its frames may belong to a device that has gone by the time statics are
// destroyed).
KindTable& Table() {
    static auto* table = new KindTable();
    return *table;
}

struct KindSource {
    int32_t id;
    const char16_t* sprites;
    const char16_t* sounds;
};

// The kinds in table order. A record for airstrikes (kind 0's sprites, "Audio\Airstrike_Explosion"
// sounds) would share id 3 with the missile and never be found, so it is not made.
constexpr KindSource kKinds[] = {
    {0, u"Textures\\FX\\Explosion*.", u"Audio\\Explosion*.WAV"},
    {1, u"Textures\\FX\\Explosion*.", u"Audio\\Rocket_Explosion*.WAV"},
    {2, u"Textures\\FX\\Explosion*.", u"Audio\\Mine_Explosion*.WAV"},
    {3, u"Textures\\FX\\Explosion*.", u"Audio\\Missile_Explosion*.WAV"},
    {4, u"Textures\\FX\\Building Explosion*.", u"Audio\\Building_Explosion*.WAV"},
    {5, u"Textures\\FX\\Explosion Not Destroyed*.", u"Audio\\Explosion*.WAV"},
};

}  // namespace

// ---- sequences ---------------------------------------------------------------------------------------

SpriteSequence::SpriteSequence(std::vector<Texture*> frames) {
    frames_ = std::move(frames);
    frameRate_ = kSequenceRate;
    // Eight frames give 8 / 20 = 0.4 seconds; no frames give 0.
    duration = static_cast<float>(frames_.size()) / kSequenceRate;
}

// With 8 frames, a time of 0.4 gives frame 8, which shows as frame 7 and is not yet finished. At
// 0.45 the number reaches 9, one past the count, and the sequence finishes. The last frame is thus
// held for two frame periods, from 0.35 to 0.45.
void SpriteSequence::Advance(float dt) {
    time += dt;
    const int32_t count = static_cast<int32_t>(frames_.size());
    if (count == 0) {
        finished = 1;
        frameIndex_ = 0;
        return;
    }
    const float f = time * frameRate_;
    // Far past the end the frame number no longer fits an int: one past the last is enough.
    const int32_t frame = f >= static_cast<float>(count + 1) ? count + 1 : f > 0.0f ? static_cast<int32_t>(f) : 0;
    frameIndex_ = frame;
    if (frame >= count) {
        if (frame > count) finished = 1;
        frameIndex_ = count - 1;
    }
}

// The constructor leaves time and finished at their defaults, so the copy starts afresh however
// far this one has played. Only the frame pointers are shared.
std::unique_ptr<SpriteSequence> SpriteSequence::Copy() const {
    auto copy = std::make_unique<SpriteSequence>(frames_);
    copy->frameRate_ = frameRate_;
    copy->duration = duration;
    copy->anchorX = anchorX;
    copy->anchorY = anchorY;
    return copy;
}

// The caller owns the result.
Texture* SpriteSequence::Clone() { return Copy().release(); }

void AnchorFromFolder(WStringView folder, float* anchorX, float* anchorY) {
    static const struct {
        const char16_t* ending;
        float x, y;
    } kAnchors[] = {
        {u"EXPLOSION NOT DESTROYED", 0.078125f, -0.1796875f}, {u"BUILDING EXPLOSION1", 0.046875f, 0.37109375f},
        {u"BUILDING EXPLOSION2", 0.08984375f, 0.48828125f},   {u"EXPLOSION1", 0.16015625f, 0.21484375f},
        {u"EXPLOSION2", -0.2734375f, 0.29296875f},            {u"EXPLOSION3", -0.03515625f, -0.0078125f},
    };
    *anchorX = *anchorY = 0.0f;
    // The first match wins, so the order of the table matters: "BUILDING EXPLOSION1" also ends
    // with "EXPLOSION1" and has to be tested before it. A folder that matches nothing keeps the
    // anchor 0, 0.
    for (const auto& a : kAnchors)
        if (WideEndsWithNoCase(folder, a.ending)) {
            *anchorX = a.x;
            *anchorY = a.y;
            return;
        }
}

// ---- the kind table ----------------------------------------------------------------------------------

void ExplosionKinds::Build(VideoDevice* device) {
    KindTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const uint64_t serial = device ? device->GetSerial() : 0;
    // A null device counts as serial 0, so repeated calls without a device also build only once.
    if (t.built && t.deviceSerial == serial) return;
    t.kinds.clear();
    t.frames.clear();
    t.deviceSerial = serial;
    t.built = true;
    // Frames of a folder that several kinds show are loaded once.
    std::map<WString, std::vector<Texture*>> loaded;
    for (const KindSource& source : kKinds) {
        ExplosionKind kind;
        kind.id = source.id;
        std::vector<WString> folders;
        Files().Find(folders, source.sprites, true, false);
        for (const WString& folder : folders) {
            std::vector<Texture*> frames;
            // The key is case-folded so that two spellings of one folder share an entry. Kinds 0
            // to 3 search the same pattern, so kind 0 loads the frames and the next three reuse
            // them.
            WString key(folder);
            for (char16_t& c : key)
                c = FoldCase(c);
            auto it = loaded.find(key);
            if (it != loaded.end()) {
                frames = it->second;
            } else {
                std::vector<WString> names;
                Files().Find(names, FormatString("%s\\*.ZRT", folder), true, true);
                if (device)
                    for (const WString& name : names)
                        if (Texture* frame = device->LoadResource(name)) {
                            t.frames.emplace_back(frame);
                            frames.push_back(frame);
                        }
                loaded[key] = frames;
            }
            // A sequence is made even when no frame was loaded, as happens without a device. It
            // then has duration 0 and finishes on its first Advance.
            auto sequence = std::make_unique<SpriteSequence>(frames);
            AnchorFromFolder(folder, &sequence->anchorX, &sequence->anchorY);
            kind.sprites.push_back(std::move(sequence));
        }
        // The first sequence sets the duration for the whole kind; 1 second stands in only when no
        // folder was found.
        kind.duration = kind.sprites.empty() ? 1.0f : kind.sprites[0]->duration;
        kind.size = 100.0f;
        Files().Find(kind.sounds, source.sounds, true, true);
        // When no sound file matches, the pattern itself becomes the one entry, so the list is
        // never empty.
        if (kind.sounds.empty()) kind.sounds.emplace_back(source.sounds);
        t.kinds.push_back(std::move(kind));
    }
}

// The lock ends on return, so the pointer holds only until the table is next rebuilt or cleared.
const ExplosionKind* ExplosionKinds::Find(int32_t id) {
    KindTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (const ExplosionKind& k : t.kinds)
        if (k.id == id) return &k;
    return t.kinds.empty() ? nullptr : &t.kinds.front();
}

void ExplosionKinds::Clear() {
    KindTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.kinds.clear();
    t.frames.clear();
    t.built = false;
    t.deviceSerial = 0;
}

size_t ExplosionKinds::Count() {
    KindTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.kinds.size();
}

// ---- effects ------------------------------------------------------------------------------------------

void ExplosionEffect::Reset() {
    ParticleEffect::Reset();
    DropSequence();
    SpriteQuad q;
    // The same quad that SetSize(100) gives without a sequence.
    q.x = q.y = -50.0f;
    q.width = q.height = 100.0f;
    quads.push_back(q);
    ComputeRadius();
    blend = 1;
}

// The base class's texture is a plain view of the owned sequence, so the two are set and cleared
// together.
void ExplosionEffect::SetSequence(std::unique_ptr<SpriteSequence> sequence) {
    sequence_ = std::move(sequence);
    texture = sequence_.get();
}

void ExplosionEffect::DropSequence() {
    sequence_.reset();
    texture = nullptr;
}

// The anchor is read here, so the sequence has to be set before the size. With s = 100 and the
// "EXPLOSION1" anchor, x is -50 + 16.02 = -33.98 and y is -50 + 21.48 = -28.52. The base Reset is
// called because this class's own would drop the sequence.
void ExplosionEffect::SetSize(float s) {
    const float ax = sequence_ ? s * sequence_->anchorX : 0.0f;
    const float ay = sequence_ ? s * sequence_->anchorY : 0.0f;
    ParticleEffect::Reset();
    SpriteQuad q;
    q.x = -s / 2.0f + ax;
    q.y = -s / 2.0f + ay;
    q.width = q.height = s;
    quads.push_back(q);
    ComputeRadius();
    blend = 1;
}

// ---- the maker ----------------------------------------------------------------------------------------

zrExplosionMaker::zrExplosionMaker() { ZR_HANDLE_MESSAGE(msg::zrRender, OnRender); }

zrExplosionMaker::~zrExplosionMaker() = default;

// The casts to ExplosionEffect in this class rely on the group's effects being made here.
ParticleEffect* zrExplosionMaker::CreateEffect() {
    auto* e = new ExplosionEffect();
    e->Reset();
    return e;
}

void zrExplosionMaker::OnEffectReleased(ParticleEffect* effect) {
    static_cast<ExplosionEffect*>(effect)->DropSequence();
}

void zrExplosionMaker::Update(float step) {
    zrParticleGroup::Update(step);
    // After a release the index stays put, because another effect may now sit at that place. An
    // effect without a sequence is released too, so an acquired explosion needs its sequence
    // before the next Update.
    for (size_t i = 0; i < active_.size();) {
        auto* e = static_cast<ExplosionEffect*>(active_[i]);
        SpriteSequence* sequence = e->GetSequence();
        if (sequence) sequence->Advance(step);
        if (!sequence || sequence->finished)
            ReleaseAt(i);
        else
            ++i;
    }
}

void zrExplosionMaker::OnRender(void* payload) {
    auto* p = static_cast<zrRender*>(payload);
    WorldEffects* effects = GetEffects();
    zrParticleRenderer* renderer = effects ? effects->GetParticleRenderer() : nullptr;
    Shader* additive = renderer ? renderer->GetShader(1) : nullptr;
    if (!additive) return;
    // The second test looks for a served pass below the current one. With a mask of 6, pass bit 2
    // draws, since 6 & 1 is 0; pass bit 4 does not, since 6 & 3 is 2.
    const uint32_t mask = static_cast<uint32_t>(additive->GetPassMask(additive->GetStyleHash()));
    // The additive shader serves the fire's pass and the halos' pass: the explosions take the first
    // of them only, so that they are not added twice.
    if ((mask & p->passMask) == 0 || (mask & (p->passMask - 1u)) != 0) return;
    renderer->BuildGroup(p->camera, *this);
    renderer->DrawBatches(*p);
}

}  // namespace zr
