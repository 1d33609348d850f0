// The replay file: a session's starting data (mission, lap count, race kind, participants) and
// every recorded input-like message with the race time at which it happened.
//
// ".zrReplay", little-endian, packed:
//     "ZR2", int32 0, int32 kind 6, int32 version 2,
//     mission path (int32 n, n 8-bit characters), int32 recorder entity id,
//     int32 lap count (-1 unset), int32 race kind, int32 participant count P,
//     P participant blocks:
//         int32 L, L UTF-16 units: name; int32 C, C 8-bit characters: car name;
//         128 bytes: car setup and reserved bytes; int32 slot; uint8 computer-driven;
//         uint8 ghost flag (version 2 on); int32 extra value
//     events up to 4 bytes before the end, each:
//         float32 time, int32 entity id, int32 message id, int32 dispatch flag,
//         int32 payload length N, N bytes payload
//     float32 end time
// A file without its end time (the recording stopped abruptly) ends 5 seconds after its last
// event.
//
// Only these messages are recorded, each at its one payload size: zrCarInput (4 bytes),
// zrAddCarMessage (16), zrDelCarMessage (8), zrKeyTriggerFire (1).
//
// The reader takes kind 6, versions 1 and 2; counts and lengths bounded by the bytes left; only
// recorded messages at their sizes; finite, non-negative, non-decreasing times and a finite end
// time; a safe relative mission path. Anything else gives an empty result and a log line naming
// the file.
//
// The writer writes to "<name>.tmp" and renames it to its name when finished; the name is made
// unique first (a name another file or writer has gets "_2", "_3", ... before its extension), so
// a replay never replaces another.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/base/strings.h"
#include "game/session/session_records.h"

namespace zr {

class Stream;
class ReplayOutputFile;

constexpr int32_t kReplayFileKind = 6;
constexpr int32_t kReplayFileVersion = 2;
// Seconds a file without end time lasts after its last event.
constexpr float kReplayMissingEndPadding = 5.0f;
// Race seconds at most between two hand-overs of a replay's events to the system (without
// ReplayAutoFlush): what an abrupt stop of the process can lose.
constexpr float kReplayFlushInterval = 0.4f;

struct ReplayEvent {
    float time = 0.0f;
    int32_t entityId = 0;
    int32_t messageId = 0;
    int32_t flag = 0;
    std::vector<uint8_t> payload;
};

struct ReplayFileData {
    int32_t version = 0;
    WString missionPath;
    int32_t recorderId = 0;
    int32_t lapCount = -1;
    int32_t raceKind = 0;
    std::vector<ParticipantRecord> participants;  // no ghost recordings: see ghostFlags
    std::vector<uint8_t> ghostFlags;              // per participant: it had a ghost when recorded
    std::vector<ReplayEvent> events;
    float endTime = 0.0f;
    bool hasEndTime = false;  // false: endTime was made up from the last event
    bool loaded = false;
};

// The payload size a recorded message has; -1 for a message that is never recorded.
int32_t RecordedPayloadSize(int32_t messageId);

class ReplayFileReader {
public:
    // Reads the whole stream (from its start). False, with *out empty (not loaded) and a log
    // line naming the stream, for a missing, short, foreign or damaged file.
    static bool Read(Stream& stream, ReplayFileData* out);
    // Opens the name through the mounted file systems and reads it.
    static bool ReadFile(WStringView fileName, ReplayFileData* out);
};

// The configuration key ReplayAutoFlush (absent or 0: off).
bool ReplayAutoFlushSetting();

class ReplayFileWriter {
public:
    // Makes the name unique, opens its temporary file and writes the base header and the mission
    // path. baseFolder: a disk folder relative names are taken from (empty: the working folder).
    // With autoFlush every event is handed to the system at once; without, the events are
    // handed over at the first event kReplayFlushInterval or more after the last hand-over (the
    // first at that time), and whenever 64 KiB are waiting.
    ReplayFileWriter(WStringView fileName, WStringView missionPath, bool autoFlush,
                     const std::string& baseFolder = std::string());
    // Finishes the file when that was not done, with the time of its last event as end time.
    ~ReplayFileWriter();
    ReplayFileWriter(const ReplayFileWriter&) = delete;
    ReplayFileWriter& operator=(const ReplayFileWriter&) = delete;

    bool IsOpen() const;
    // The name the file will have (unique; it exists once finished).
    const WString& GetFileName() const { return fileName_; }
    bool SessionHeaderWritten() const { return state_ >= State::kSession; }

    // The recorder's entity id, once, right after the mission path.
    void WriteRecorderId(int32_t id);
    // Lap count, race kind and the participants, once (the recorder id 0 first if none was
    // written).
    void WriteSessionHeader(int32_t lapCount, int32_t raceKind,
                            const std::vector<ParticipantRecord>& participants);
    // One event, after the session header. A message that is not recorded, or a payload of the
    // wrong size, is refused (logged), so that the file stays readable. A time below the last
    // one written (or not finite) is written as the last one: playback delivers events in file
    // order, so this changes nothing of what plays back.
    bool WriteEvent(float time, int32_t entityId, int32_t messageId, const void* payload, int32_t length,
                    int32_t flag);
    // Hands what is written to the system.
    bool Flush();
    // Writes the session header when missing and the end time, closes the file and gives it its
    // name. True when the whole file reached its place.
    bool Finish(float endTime);
    // Drops the recording: the temporary file goes and no replay is named (nothing once finished).
    void Discard();
    float LastTime() const { return lastTime_; }

private:
    enum class State { kBase, kRecorderId, kSession, kFinished };
    std::unique_ptr<ReplayOutputFile> file_;
    WString fileName_;
    State state_ = State::kBase;
    bool autoFlush_ = false;
    float lastTime_ = 0.0f;
    float nextFlush_ = kReplayFlushInterval;
};

}  // namespace zr
