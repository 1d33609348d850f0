/*
 * Reads replay files into ReplayFileData and writes them while a session runs.
 * ReplayFileReader::Read fills a local result and hands it over only when the file has passed its
 * checks. ReplayFileWriter reserves a free name, then moves one way through its states, from base
 * header over recorder id and session header with events to finished, because the format has no
 * field tags and order is all a reader has. ReplayOutputFile holds the temporary file and gives it
 * its final name in Commit. Both sides take payload sizes from RecordedPayloadSize, and the
 * writers of the process share one locked set of reserved names.
 */
#include "game/replay/replay_file.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "core/base/byte_order.h"
#include "core/base/file_paths.h"
#include "core/base/file_system.h"
#include "core/base/format.h"
#include "core/base/log.h"
#include "core/base/output_file.h"
#include "core/base/stream.h"
#include "core/base/text_tree.h"
#include "core/objects/identifiers.h"

namespace zr {

namespace {

// The recorded messages. Their payloads belong to the vehicles, the traffic and the key
// triggers; the file only needs their ids and sizes.
TypeId kCarInput{"zrCarInput"};
TypeId kAddCarMessage{"zrAddCarMessage"};
TypeId kDelCarMessage{"zrDelCarMessage"};
TypeId kKeyTriggerFire{"zrKeyTriggerFire"};

// Five fields of 4 bytes: time, entity id, message id, flag and payload length.
constexpr int32_t kEventHeaderSize = 20;

// Names of replay files being written in this process, so that two writers never pick the same.
std::mutex& ReservedNamesLock() {
    static std::mutex m;
    return m;
}
// Touched only with ReservedNamesLock held, by ReserveUniqueName and ReleaseName.
std::set<std::string>& ReservedNames() {
    static std::set<std::string> names;
    return names;
}

bool PathExists(const std::string& diskPath) {
    return access(diskPath.c_str(), F_OK) == 0;
}

// name with "_k" before its extension.
WString NumberedName(WStringView name, int32_t k) {
    // Only a dot after the last backslash starts an extension: Replays\race.zrReplay with 2
    // becomes Replays\race_2.zrReplay, while a.b\race becomes a.b\race_2.
    const int slash = WideReverseFindChar(name, u'\\');
    const int dot = WideReverseFindChar(name, u'.');
    const size_t cut = dot > slash ? static_cast<size_t>(dot) : name.size();
    return WString(name.substr(0, cut)) + FormatString("_%d", k) + WString(name.substr(cut));
}

// Picks the first of name, name_2, name_3, ... that no file, temporary file or other writer has,
// and reserves it. False when no such name is found or the folder cannot be made.
bool ReserveUniqueName(WStringView name, const std::string& base, int32_t firstNumber, WString* chosen,
                       std::string* diskPath) {
    // Held over the whole search, so that test and insert are one step for other writers. The set
    // covers the time between choosing a name and its temporary file appearing on disk.
    std::lock_guard<std::mutex> lock(ReservedNamesLock());
    for (int32_t k = firstNumber; k < firstNumber + 1000; ++k) {
        const WString candidate = k <= 1 ? WString(name) : NumberedName(name, k);
        std::string disk, folder;
        if (!ResolvePathForWriting(base, candidate, true, &disk, &folder)) return false;
        // A leftover .tmp of an interrupted recording blocks the name too, so that a new writer
        // does not overwrite its contents.
        if (PathExists(disk) || PathExists(disk + ".tmp") || ReservedNames().count(disk)) continue;
        ReservedNames().insert(disk);
        *chosen = candidate;
        *diskPath = disk;
        return true;
    }
    return false;
}

WString MessageNameOf(int32_t messageId) {
    WString name;
    if (GlobalIdentifiers().Find(messageId, &name)) return name;
    return FormatString("#%d", messageId);
}

// Takes the lock itself, so it must not be called with the lock held: std::mutex is not recursive.
// Releasing a name that is not in the set does nothing.
void ReleaseName(const std::string& diskPath) {
    std::lock_guard<std::mutex> lock(ReservedNamesLock());
    ReservedNames().erase(diskPath);
}

bool Refuse(ReplayFileData* out, WStringView name, const char* reason) {
    LogWarning("Replay: ^1%s^7 cannot be played: %s", name, reason);
    *out = ReplayFileData();
    return false;
}

}  // namespace

// The temporary file of a replay and its move to the final name, never over another file.
class ReplayOutputFile : public OutputFile {
public:
    // path: the unique name chosen; requested: the name asked for, from which further names are made.
    ReplayOutputFile(WStringView path, WStringView requested, const std::string& base)
        : OutputFile(path, base, ".tmp"), requested_(requested), base_(base) {
        // The writer hands events over every few tenths of a second: a buffer that holds them
        // makes one system call of each hand-over, not one per 4 KiB (a quarter second of a race
        // of eight).
        if (file_) {
            // setvbuf has to come before the first read or write on the file, and stdio keeps
            // using this memory until the file is closed.
            buffer_ = std::make_unique<char[]>(kBufferSize);
            std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferSize);
        }
    }
    // Members are destroyed before the base class, so a close left to ~OutputFile would flush from
    // a buffer already freed. The reservation held in diskPath_ ends here as well.
    ~ReplayOutputFile() override {
        // Closed while the buffer lives.
        CloseHandle(false);
        ReleaseName(diskPath_);
    }

    // Closes the temporary file and links it under the file's name (or the next free numbered
    // name when that appeared meanwhile). The name given is updated.
    bool Commit(WString* name) {
        if (!file_) return false;
        const bool written = CloseHandle(true);
        if (!written) {
            LogWarning("Replay: writing ^1%s^7 failed; the incomplete file stays as %s", path_, openPath_);
            return false;
        }
        std::string target = diskPath_;
        for (int32_t k = 2;; ++k) {
            // link fails with EEXIST when the target exists, where rename would replace it. After
            // success the file has two names until unlink removes the temporary one.
            if (link(openPath_.c_str(), target.c_str()) == 0) {
                unlink(openPath_.c_str());
                break;
            }
            // Saved at once, since PathExists and rename below can change errno before the message
            // is logged.
            const int error = errno;
            if (error != EEXIST) {
                // A file system without hard links: a rename, as long as nothing has the name.
                if (!PathExists(target) && std::rename(openPath_.c_str(), target.c_str()) == 0) break;
                LogWarning("Replay: ^1%s^7 cannot be given its name (%s); it stays as %s", *name,
                           std::strerror(error), openPath_);
                return false;
            }
            WString other;
            std::string otherDisk;
            // Example: race.zrReplay appeared during the recording, so k = 2 searches from
            // race_2.zrReplay on. If the name found is taken as well by the time of the link, the
            // next round starts at 3.
            if (!ReserveUniqueName(requested_, base_, k, &other, &otherDisk)) {
                LogWarning("Replay: no free name is left for ^1%s^7; it stays as %s", *name, openPath_);
                return false;
            }
            // The old name is given up only once the new one is reserved, and diskPath_ follows so
            // that the destructor releases the right entry.
            ReleaseName(target);
            target = otherDisk;
            diskPath_ = otherDisk;
            *name = other;
        }
        InvalidateFolderListing(folder_);
        return true;
    }

    // Closes the temporary file and removes it: nothing of the recording stays.
    void Discard() {
        CloseHandle(false);
        if (!openPath_.empty() && unlink(openPath_.c_str()) != 0 && errno != ENOENT)
            LogWarning("Replay: the dropped recording %s cannot be removed (%s)", openPath_, std::strerror(errno));
        InvalidateFolderListing(folder_);
    }

private:
    static constexpr size_t kBufferSize = 64 * 1024;
    std::unique_ptr<char[]> buffer_;
    WString requested_;
    std::string base_;
};

// The largest payload RecordedPayloadSize allows.
constexpr int32_t kMaxRecordedPayload = 16;

// The one table for both directions: WriteEvent refuses what Read would refuse, because a single
// wrong event makes Read reject the whole file. A new recorded message needs its size here before
// either side accepts it.
int32_t RecordedPayloadSize(int32_t messageId) {
    if (messageId == kCarInput.Hash()) return 4;
    if (messageId == kAddCarMessage.Hash()) return 16;
    if (messageId == kDelCarMessage.Hash()) return 8;
    if (messageId == kKeyTriggerFire.Hash()) return 1;
    return -1;
}

bool ReplayAutoFlushSetting() {
    return ConfigStore().Find(u"ReplayAutoFlush").GetInt(0) != 0;
}

// ---- reading ------------------------------------------------------------------------------------

bool ReplayFileReader::ReadFile(WStringView fileName, ReplayFileData* out) {
    std::unique_ptr<Stream> s = Files().OpenUnique(fileName);
    return Read(*s, out);
}

bool ReplayFileReader::Read(Stream& s, ReplayFileData* out) {
    *out = ReplayFileData();
    const WString& name = s.GetName();
    const int32_t size = s.GetSize();
    if (size < 0) return Refuse(out, name, "no such file");
    if (size <= 9) return Refuse(out, name, "too short");
    s.Seek(0, Stream::kFromStart);
    if (!s.ReadZr2Magic()) return Refuse(out, name, "not an engine file");
    s.ReadInt();
    const int32_t kind = s.ReadInt();
    const int32_t version = s.ReadInt();
    if (s.Failed()) return Refuse(out, name, "the header is cut short");
    if (kind != kReplayFileKind) return Refuse(out, name, "not a replay");
    if (version != 1 && version != 2) return Refuse(out, name, "unknown version");

    ReplayFileData d;
    d.version = version;
    d.missionPath = s.ReadString();
    d.recorderId = s.ReadInt();
    d.lapCount = s.ReadInt();
    d.raceKind = s.ReadInt();
    if (s.Failed()) return Refuse(out, name, "the session header is cut short");
    if (!IsSafeRelativePath(d.missionPath))
        return Refuse(out, name, "the mission path is not a relative path");

    // Smallest participant block: empty names.
    const int32_t minBlock = 4 + 4 + ParticipantRecord::kSetupBlockSize + 4 + 1 + (version > 1 ? 1 : 0) + 4;
    // The smallest block is 146 bytes in version 2 and 145 in version 1, which has no ghost byte
    // and keeps its flags at 0. Giving this size to ReadCount turns down a count the remaining
    // bytes cannot hold before resize allocates memory for it.
    const int32_t count = s.ReadCount(minBlock);
    if (s.Failed()) return Refuse(out, name, "the participant count exceeds the file");
    d.participants.resize(static_cast<size_t>(count));
    d.ghostFlags.assign(static_cast<size_t>(count), 0);
    for (int32_t i = 0; i < count; ++i) {
        ParticipantRecord& p = d.participants[static_cast<size_t>(i)];
        s.ReadWideString(p.name);
        p.carName = s.ReadString();
        uint8_t block[ParticipantRecord::kSetupBlockSize];
        s.ReadExact(block, sizeof block);
        if (s.Failed()) return Refuse(out, name, "a participant is cut short");
        p.DecodeSetupBlock(block, name);
        p.slot = s.ReadInt();
        p.computerDriven = s.ReadByte() != 0 ? 1 : 0;
        if (version > 1) d.ghostFlags[static_cast<size_t>(i)] = s.ReadByte() != 0 ? 1 : 0;
        p.extra = s.ReadDword();
        if (s.Failed()) return Refuse(out, name, "a participant is cut short");
    }

    int32_t p = s.Tell();
    float last = 0.0f;
    // Stops when at most 4 bytes are left. An event with 4 bytes of payload takes 24: with size
    // 200 and p 172 it ends at 196, the loop stops, and the last 4 bytes are the end time.
    while (p < size - 4) {
        if (size - p < kEventHeaderSize) return Refuse(out, name, "an event is cut short");
        ReplayEvent e;
        e.time = s.ReadFloat();
        e.entityId = s.ReadInt();
        e.messageId = s.ReadInt();
        e.flag = s.ReadInt();
        const int32_t length = s.ReadInt();
        // Compared by subtraction, because adding a huge length to p could overflow. The bound is
        // the end of the file, not 4 bytes before it, so the last event of a file without an end
        // time is accepted.
        if (length < 0 || length > size - p - kEventHeaderSize)
            return Refuse(out, name, "an event is cut short");
        // last starts at 0, which rules out negative times as well. Equal times are allowed and
        // keep their file order.
        if (!std::isfinite(e.time) || e.time < last) return Refuse(out, name, "event times go backwards");
        const int32_t expected = RecordedPayloadSize(e.messageId);
        if (expected < 0) return Refuse(out, name, "an event holds a message that is never recorded");
        if (length != expected) return Refuse(out, name, "an event's payload has the wrong size");
        e.payload.resize(static_cast<size_t>(length));
        s.ReadExact(e.payload.data(), length);
        if (s.Failed()) return Refuse(out, name, "an event is cut short");
        last = e.time;
        d.events.push_back(std::move(e));
        p += kEventHeaderSize + length;
    }
    if (size == p + 4) {
        d.endTime = s.ReadFloat();
        if (s.Failed() || !std::isfinite(d.endTime) || d.endTime < 0.0f)
            return Refuse(out, name, "the end time is not a time");
        d.hasEndTime = true;
    } else {
        // Reached with no bytes left or with 1 to 3 stray ones. A last event at 61.5 gives an end
        // time of 66.5; no events give 0.
        d.endTime = d.events.empty() ? 0.0f : d.events.back().time + kReplayMissingEndPadding;
    }
    d.loaded = true;
    *out = std::move(d);
    return true;
}

// ---- writing ------------------------------------------------------------------------------------

ReplayFileWriter::ReplayFileWriter(WStringView fileName, WStringView missionPath, bool autoFlush,
                                   const std::string& baseFolder)
    : autoFlush_(autoFlush) {
    std::string disk;
    if (!ReserveUniqueName(fileName, baseFolder, 1, &fileName_, &disk)) {
        LogWarning("Replay: no file name can be made from ^1%s^7; nothing is recorded", fileName);
        fileName_ = WString(fileName);
        // The finished state makes the later calls write nothing and keeps the destructor from
        // finishing a file that was never opened.
        state_ = State::kFinished;
        return;
    }
    file_ = std::make_unique<ReplayOutputFile>(fileName_, fileName, baseFolder);
    if (!file_->IsOpen()) {
        ReleaseName(disk);
        state_ = State::kFinished;
        return;
    }
    static const uint8_t kMagic[3] = {'Z', 'R', '2'};
    file_->Write(kMagic, 3);
    file_->WriteInt(0);
    file_->WriteInt(kReplayFileKind);
    file_->WriteInt(kReplayFileVersion);
    file_->WriteString8(missionPath);
}

ReplayFileWriter::~ReplayFileWriter() {
    if (state_ != State::kFinished) Finish(lastTime_);
}

bool ReplayFileWriter::IsOpen() const {
    return file_ && file_->IsOpen() && state_ != State::kFinished;
}

void ReplayFileWriter::WriteRecorderId(int32_t id) {
    // Ignored unless the id is the very next field due: a second id, or one after the session
    // header, would shift everything behind it.
    if (!IsOpen() || state_ != State::kBase) return;
    file_->WriteInt(id);
    state_ = State::kRecorderId;
}

void ReplayFileWriter::WriteSessionHeader(int32_t lapCount, int32_t raceKind,
                                          const std::vector<ParticipantRecord>& participants) {
    if (!IsOpen() || state_ >= State::kSession) return;
    // The reader expects the id's four bytes here in any case, so a missing id is filled with 0.
    if (state_ == State::kBase) WriteRecorderId(0);
    file_->WriteInt(lapCount);
    file_->WriteInt(raceKind);
    file_->WriteInt(static_cast<int32_t>(participants.size()));
    for (const ParticipantRecord& p : participants) {
        file_->WriteStringWide(p.name);
        file_->WriteString8(p.carName);
        uint8_t block[ParticipantRecord::kSetupBlockSize];
        p.EncodeSetupBlock(block);
        file_->Write(block, sizeof block);
        file_->WriteInt(p.slot);
        file_->WriteByte(p.computerDriven ? 1 : 0);
        file_->WriteByte(p.ghost ? 1 : 0);
        file_->WriteDword(p.extra);
    }
    state_ = State::kSession;
}

bool ReplayFileWriter::WriteEvent(float time, int32_t entityId, int32_t messageId, const void* payload,
                                  int32_t length, int32_t flag) {
    if (!IsOpen()) return false;
    if (state_ != State::kSession) {
        LogWarning("Replay: an event for ^1%s^7 came before the session header; not written", fileName_);
        return false;
    }
    const int32_t expected = RecordedPayloadSize(messageId);
    if (expected < 0 || length != expected || (length > 0 && !payload)) {
        LogWarning("Replay: %s with %d bytes is not a recorded message; not written",
                   MessageNameOf(messageId), length);
        return false;
    }
    // An event at 12.48 after one at 12.5 is written at 12.5. lastTime_ starts at 0, so no
    // negative time is written either; Read would reject the whole file for one or the other.
    if (!std::isfinite(time) || time < lastTime_) time = lastTime_;
    lastTime_ = time;
    // One write of the whole event (recorded payloads are a few bytes): the file's lock is taken
    // once per event, not once per field.
    uint8_t record[20 + kMaxRecordedPayload];
    PutF32(record, time);
    PutI32(record + 4, entityId);
    PutI32(record + 8, messageId);
    PutI32(record + 12, flag);
    PutI32(record + 16, length);
    const int32_t inRecord = std::min(length, kMaxRecordedPayload);
    if (inRecord > 0) std::memcpy(record + 20, payload, static_cast<size_t>(inRecord));
    file_->Write(record, 20 + inRecord);
    if (length > inRecord) file_->Write(static_cast<const uint8_t*>(payload) + inRecord, length - inRecord);
    // The schedule follows event times, not wall time: with the first limit at 0.4, an event at
    // 0.45 flushes and sets the limit to 0.85, and events at 0.6 and 0.8 wait in the buffer.
    if (autoFlush_ || time >= nextFlush_) {
        file_->Flush();
        nextFlush_ = time + kReplayFlushInterval;
    }
    return !file_->Failed();
}

bool ReplayFileWriter::Flush() {
    return IsOpen() && file_->Flush();
}

void ReplayFileWriter::Discard() {
    if (state_ == State::kFinished) return;
    state_ = State::kFinished;
    if (file_) file_->Discard();
    file_.reset();
}

bool ReplayFileWriter::Finish(float endTime) {
    if (state_ == State::kFinished) return false;
    if (!file_ || !file_->IsOpen()) {
        state_ = State::kFinished;
        return false;
    }
    // Read needs the session fields even in an empty recording, so an unset lap count and no
    // participants are written.
    if (state_ != State::kSession) WriteSessionHeader(-1, 0, {});
    if (!std::isfinite(endTime) || endTime < 0.0f) endTime = lastTime_;
    file_->WriteFloat(endTime);
    // Set whatever Commit answers: a failed move is not tried again by the destructor, and the
    // file stays under its temporary name.
    state_ = State::kFinished;
    const bool ok = file_->Commit(&fileName_);
    file_.reset();
    return ok;
}

}  // namespace zr
