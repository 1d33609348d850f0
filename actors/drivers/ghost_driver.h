// The ghost driver replays a GhostRecording: in each pre-update it sends its car every recorded
// input whose time has come, in file order, and its update advances its clock. It replays whether
// enabled or not; the car decides from the flag whether it moves. It has no player of its own: its
// creator gives it one.
#pragma once

#include <memory>

#include "actors/drivers/ghost_recording.h"
#include "vehicles/driver.h"

namespace zr {

class zrGhostDriver : public zrDriver {
    ZR_ENTITY_CLASS(zrGhostDriver, zrDriver)
public:
    // Takes the recording (may be null).
    zrGhostDriver(WorldGame* game, std::unique_ptr<GhostRecording> recording);

    virtual void OnPreUpdate();
    virtual void OnUpdate(void* payload, int32_t size);

    const GhostRecording* GetRecording() const { return recording.get(); }

    std::unique_ptr<GhostRecording> recording;
    int32_t nextSample = 0;
    float clock = 0.0f;
};

// The computer driver of a car whose participant plays on another machine: the car applies the
// records that arrive over the network itself; the driver only gives it a player and the enabled
// flag. It creates its own player.
class zrRemoteDriver : public zrDriver {
    ZR_ENTITY_CLASS(zrRemoteDriver, zrDriver)
public:
    explicit zrRemoteDriver(WorldGame* game);
    // Registers the driver under id (a new id for 0), links it to its player and the player's
    // current vehicle to the player.
    void Setup(int32_t id);
};

}  // namespace zr
