#include "game/ambient_sound.h"

#include "core/base/file_system.h"
#include "core/base/format.h"
#include "core/base/log.h"
#include "core/engine/process/engine_access.h"
#include "core/math/camera/camera.h"
#include "core/math/scalar.h"
#include "core/objects/step_messages.h"
#include "devices/audio/game_sound_groups.h"
#include "world/world_game.h"

namespace zr {

namespace {

// Seconds to wait while a one-shot plays: it ends the wait itself.
constexpr float kWaitForEnd = 10000000.0f;

AudioDevice* EngineAudio() {
    EngineAccess* engine = CurrentEngine();
    return engine ? engine->GetAudioDevice() : nullptr;
}

}  // namespace

zrAmbientSound::zrAmbientSound(WorldGame* game) : game_(game) {
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
}

zrAmbientSound::~zrAmbientSound() {
    // A one-shot still playing must not tell a freed object.
    if (waiting_ && audio_ && audio_ == EngineAudio()) audio_->ForgetHandle(this);
    ReleaseLoop();
}

void zrAmbientSound::ReleaseLoop() {
    if (loopSound_ && audio_ && audio_ == EngineAudio()) {
        GameEffectsSoundGroup().RemoveMember(loopSound_);
        audio_->DestroySound(loopSound_);
    }
    loopSound_ = nullptr;
}

void zrAmbientSound::LoadSounds(WStringView name) {
    ReleaseLoop();
    files_.clear();
    // The set name comes from the world file: a name that would leave the ambient folder is no set.
    if (name.find(u'\\') != WStringView::npos || name.find(u'/') != WStringView::npos ||
        name.find(u"..") != WStringView::npos) {
        LogMessage("zrAmbientSound: ^1the set \"%s\" is no name^7; the source stays silent", name);
    } else {
        Files().Find(files_, FormatString("Audio\\Ambient\\%s*.WAV", name), true, true);
    }
    audio_ = EngineAudio();
    if (files_.size() == 1 && audio_) {
        loopSound_ = audio_->CreateSound(files_[0], true, false);
        if (loopSound_) {
            loopSound_->SetDistances(nearDistance, radius);
            loopSound_->SetPosition3D(position);
            GameEffectsSoundGroup().AddMember(loopSound_);
            loopSound_->Play(true);
        }
    }
    timer_ = 0.0f;
}

void zrAmbientSound::OnUpdate(void* payload, int32_t size) {
    if (files_.empty() || loopSound_) return;
    float dt = 0.0f;
    if (payload && size >= static_cast<int32_t>(sizeof dt)) dt = *static_cast<const float*>(payload);
    timer_ -= dt;
    if (timer_ >= 0.0f) return;
    zrCamera* camera = game_ ? game_->GetCamera() : nullptr;
    if (!camera || (camera->GetPosition() - position).Length() >= radius) return;
    AudioDevice* audio = EngineAudio();
    if (!audio) return;
    timer_ = kWaitForEnd;
    const size_t pick = static_cast<size_t>(RandomRange(0.0f, static_cast<float>(files_.size()) - 0.001f));
    audio_ = audio;
    waiting_ = true;
    audio->PlaySound3D(files_[pick < files_.size() ? pick : files_.size() - 1], position, nearDistance, radius,
                       GameEffectsSoundGroup().GetVolume(), this);
    // Nothing started (silent group, a file that went away): no end will be told, so the source
    // would wait for ever. It tries again after the usual quiet instead.
    if (waiting_ && !sound) OnSoundFinished();
}

void zrAmbientSound::OnSoundFinished() {
    waiting_ = false;
    timer_ = RandomRange(5.0f, 10.0f);
}

}  // namespace zr
