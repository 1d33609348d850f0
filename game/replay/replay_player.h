// The replay player: restores a replay file's session data into the game context, restarts the
// recorded mission and, in each fixed step, delivers the recorded messages whose time has come.
// Seeking forward runs the game faster; seeking backward restarts the mission first.
//
// The player lives in the session registry (the context registers it at the next level load).
// The console command SEEK <seconds> moves the global game root's player by that much.
#pragma once

#include <cstdint>
#include <vector>

#include "core/objects/entity.h"
#include "game/replay/replay_file.h"

namespace zr {

class zrEngine;
class zrGameContext;

// Raised while a replay restarts its mission (the music keeps playing).
bool ReplayRestartInProgress();

class zrReplay : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrReplay)
public:
    // Reads the file at once; a missing or damaged file gives an empty player (logged). The
    // participants, lap count and race kind go into the context.
    zrReplay(WStringView fileName, zrGameContext* context);
    ~zrReplay() override;

    // Starts the mission again and the playback at time 0.
    void Restart();
    // Moves to the time (clamped to 0 .. end): backwards by a restart, forwards by one long game
    // update.
    void Seek(float time);
    // Delivers the events due at the current time, then advances the clock by dt (up to the end).
    void Dispatch(float dt);

    bool IsLoaded() const { return data_.loaded; }
    float GetCurrentTime() const { return currentTime_; }
    float GetEndTime() const { return data_.endTime; }
    const WString& GetMissionPath() const { return data_.missionPath; }
    size_t EventCount() const { return data_.events.size(); }
    size_t NextEvent() const { return next_; }

    void OnUserInput(void*) {}
    void OnUpdate(void*) {}

private:
    zrGameContext* context_;
    ReplayFileData data_;
    size_t next_ = 0;
    float currentTime_ = 0.0f;
};

// Registers SEEK with the engine (it acts on the global game root's player).
void RegisterSeekCommand(zrEngine& engine);

}  // namespace zr
