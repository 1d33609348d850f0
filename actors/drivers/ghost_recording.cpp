/*
 * Turns a recording into the bytes of a ghost file and back. Encode and Read mirror each other
 * field by field, so a change to the order or width of one must be made in the other. Save writes
 * what Encode returns, while Load and LoadHeader open the file and leave the parsing to Read.
 * SaveIfFaster reads just the stored header to compare times before it overwrites.
 */
#include "actors/drivers/ghost_recording.h"

#include <cstring>
#include <memory>

#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/base/output_file.h"
#include "core/base/stream.h"

namespace zr {

namespace {

// Shifts put the low byte first whatever the machine's byte order: 0x01020304 becomes 04 03 02 01.
void PutInt(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutFloat(std::vector<uint8_t>& out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    PutInt(out, v);
}

}  // namespace

GhostRecording::GhostRecording() = default;

std::vector<uint8_t> GhostRecording::Encode() const {
    std::vector<uint8_t> out = {'Z', 'R', '2'};
    PutInt(out, 0);
    PutInt(out, 0);
    PutInt(out, 0);
    PutFloat(out, bestLap);
    PutFloat(out, clock);
    PutInt(out, static_cast<uint32_t>(driverName.size()));
    for (char16_t c : driverName) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    // The car name takes one byte per character where the driver name takes two, and Read uses a
    // different string call for each.
    PutInt(out, static_cast<uint32_t>(carName.size()));
    for (char16_t c : carName)
        out.push_back(static_cast<uint8_t>(c & 0xFF));
    uint8_t setup[CarSetup::kWireSize];
    carSetup.Encode(setup);
    out.insert(out.end(), setup, setup + sizeof setup);
    PutInt(out, static_cast<uint32_t>(participantId));
    for (const GhostSample& s : samples) {
        PutFloat(out, s.time);
        out.insert(out.end(), s.input.bytes, s.input.bytes + 4);
    }
    return out;
}

bool GhostRecording::Save(WStringView fileName) const {
    const std::vector<uint8_t> bytes = Encode();
    AtomicOutputFile out(fileName);
    out.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    if (!out.Commit()) {
        LogMessage("^1Could not save the ghost file %s^7", WString(fileName));
        return false;
    }
    return true;
}

bool GhostRecording::SaveIfFaster(WStringView fileName, float lap) {
    if (Files().Exists(fileName)) {
        GhostRecording stored;
        // A tie keeps the stored file: against a stored 92.5, a clock of 92.5 or 93.0 returns here
        // and 92.4 goes on to save. A header that cannot be read does not block saving.
        if (stored.LoadHeader(fileName) && !(clock < stored.clock)) return false;
    }
    // Set before Save, because Encode writes this field into the header.
    bestLap = lap;
    return Save(fileName);
}

bool GhostRecording::Read(Stream& s, bool withSamples) {
    if (s.GetSize() < 10 || !s.ReadZr2Magic()) {
        LogMessage("^1%s is not a ghost file^7", s.GetName());
        return false;
    }
    // The three integers after the magic are passed over without a check.
    s.ReadInt();
    s.ReadInt();
    s.ReadInt();
    bestLap = s.ReadFloat();
    clock = s.ReadFloat();
    s.ReadWideString(driverName);
    carName = s.ReadString();
    uint8_t setup[CarSetup::kWireSize];
    s.ReadExact(setup, sizeof setup);
    CarSetup decoded;
    CarSetup::Decode(setup, &decoded, s.GetName());
    carSetup = decoded;
    participantId = s.ReadInt();
    // One check covers all the header reads above. The members have been overwritten by then, so
    // after a false return the recording's contents must not be used.
    if (s.Failed()) {
        LogMessage("^1The ghost file %s is damaged^7", s.GetName());
        return false;
    }
    if (!withSamples) return true;
    // Whole samples only: a fragment shorter than a sample at the end is dropped.
    const int32_t count = s.Remaining() / kSampleSize;
    // Samples are appended to those already held, which is why the reserve adds the current size.
    // With 20 bytes remaining the count is 2 and the last 4 bytes are ignored.
    samples.reserve(samples.size() + static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        GhostSample sample;
        sample.time = s.ReadFloat();
        s.ReadExact(sample.input.bytes, 4);
        if (s.Failed()) break;
        samples.push_back(sample);
    }
    return true;
}

bool GhostRecording::Load(WStringView fileName) {
    std::unique_ptr<Stream> s = Files().OpenUnique(fileName);
    if (!s || !s->IsOpen()) {
        LogMessage("^1Could not open the ghost file %s^7", WString(fileName));
        return false;
    }
    return Read(*s, true);
}

bool GhostRecording::LoadHeader(WStringView fileName) {
    std::unique_ptr<Stream> s = Files().OpenUnique(fileName);
    if (!s || !s->IsOpen()) return false;
    return Read(*s, false);
}

}  // namespace zr
