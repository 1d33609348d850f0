// A recorded race: the input records a car took, each stamped with the recording's clock, with the
// driver's name, the car and its setup. Saved as a ghost file and replayed by a zrGhostDriver.
//
// Ghost file ("ZR2" container, little-endian): "ZR2", int32 0, int32 0 (kind), int32 0 (version);
// float bestLap; float clock; driverName (int32 n, n UTF-16 units); carName (int32 m, m bytes);
// the 116-byte car setup; int32 participant id; then 8-byte samples (float time, 4 input bytes) to
// the end of the file, with no count.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/strings.h"
#include "vehicles/cardata/car_setup.h"
#include "vehicles/vehicle_messages.h"

namespace zr {

class Stream;

struct GhostSample {
    float time = 0.0f;
    zrCarInput input;
};

class GhostRecording {
public:
    static constexpr int32_t kSampleSize = 8;

    GhostRecording();

    void AddSample(const zrCarInput& input) { samples.push_back(GhostSample{clock, input}); }

    // Writes the file through a temporary file in the same folder; false (logged) when it could not
    // be written, the old file then staying as it was.
    bool Save(WStringView fileName) const;
    // Reads the file through the file system. False for a missing file, one shorter than 10 bytes,
    // one that does not start with "ZR2" or one cut inside its fixed part (logged). Samples run to
    // the end; a trailing fragment shorter than a sample is dropped.
    bool Load(WStringView fileName);
    // The same without the samples.
    bool LoadHeader(WStringView fileName);
    // Reads from a stream (the file's whole contents).
    bool Read(Stream& stream, bool withSamples);
    // The file's bytes.
    std::vector<uint8_t> Encode() const;
    // Saves the recording as the file when the file holds none (or an unreadable one) or a slower
    // one (a longer recorded time); the saved recording's best lap is the given one. True when it
    // was saved.
    bool SaveIfFaster(WStringView fileName, float lap);

    float bestLap = 0.0f;
    float clock = 0.0f;
    WString driverName;
    WString carName;
    CarSetup carSetup{false};
    int32_t participantId = 0;
    std::vector<GhostSample> samples;
};

}  // namespace zr
