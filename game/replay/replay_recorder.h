// The recorder of a game session: writes the session's replay file (see replay_file.h). It lives
// in the session registry, made by the game context's level load for every game that is not a
// replay. Cars, key triggers and the traffic spawner hand it their input-like messages; the world's
// fixed step advances its clock after the step's updates.
#pragma once

#include <cstdint>
#include <memory>

#include "core/objects/entity.h"
#include "game/replay/replay_file.h"

namespace zr {

class zrGameContext;
class zrReplay;

class zrReplayRecorder : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrReplayRecorder)
public:
    // Opens the file (a unique name; see ReplayFileWriter) and writes the base header and the
    // mission path; reads ReplayAutoFlush. baseFolder: see ReplayFileWriter.
    zrReplayRecorder(WStringView fileName, WStringView missionPath, zrGameContext* context,
                     const std::string& baseFolder = std::string());
    // Without finishing: the header when missing, the end time, the file closed and named.
    ~zrReplayRecorder() override;

    // An event at the recorder's clock.
    void RecordEvent(int32_t entityId, int32_t messageId, const void* payload, int32_t length, int32_t flag);
    // An event at the given time; writes the session header first when it is missing.
    void WriteEvent(float time, int32_t entityId, int32_t messageId, const void* payload, int32_t length,
                    int32_t flag);
    // Ends the file, leaves the session, releases the context's sockets and makes a replay player
    // of the file for the context (restarted at time 0). Answers the player (owned by the context's
    // session).
    zrReplay* FinishRecording();
    // The game was left before its end: the file in the making goes (no replay is named), and the
    // recorder leaves the session.
    void DiscardRecording();

    void Advance(float dt) { clock_ += dt; }
    float GetClock() const { return clock_; }
    const WString& GetFileName() const { return writer_.GetFileName(); }
    bool IsOpen() const { return writer_.IsOpen(); }
    ReplayFileWriter& GetWriter() { return writer_; }

    void OnSceneAdd(void*);
    void OnUpdate(void*) {}

private:
    void WriteSessionHeader();
    bool Close();

    zrGameContext* context_;
    ReplayFileWriter writer_;
    float clock_ = 0.0f;
    bool closed_ = false;
};

}  // namespace zr
