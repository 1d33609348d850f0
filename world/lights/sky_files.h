// The settings files of a sky folder ("Skies\<name>\"), all little-endian "ZR2" files:
//
//   "Flare.QNS"     "ZR2", int32 version (0x10000000 is written; not checked), the flare direction
//                   (3 floats).
//   "Lighting.QNS"  "ZR2", int32 version v (1 to 6; 6 is written), then: for v < 6 three records of
//                   68 bytes that are skipped; for v = 1 fog far, fog colour (4 floats) and fog
//                   intensity (fog near 0); for v >= 2 fog near, fog far, fog colour, fog
//                   intensity; for v >= 3 water colour (4 floats), water start, water intensity;
//                   for v >= 4 water alpha.
//
// A file that is missing, foreign, of an unknown version or cut short is refused as a whole with a
// log line naming it; the settings keep their values.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math/vector.h"

namespace zr {

class Stream;

constexpr int32_t kFlareFileVersion = 0x10000000;
constexpr int32_t kLightingFileVersion = 6;
// Bytes of the records older lighting files hold before the fog.
constexpr int32_t kLightColorSetBytes = 68;

struct SkyLighting {
    float fogNear = 0.0f;
    float fogFar = 1000000.0f;
    float fogColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float fogIntensity = 1.0f;
    float waterColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float waterStart = 1.0f;
    float waterIntensity = 1.0f;
    float waterAlpha = 1.0f;
};

// The flare direction of a "Flare.QNS" stream; false (logged) when the file is not one.
bool ReadFlareFile(Stream& stream, Vector3* direction);
// The settings of a "Lighting.QNS" stream, applied only when the whole file is sound.
bool ReadLightingFile(Stream& stream, SkyLighting* lighting);

std::vector<uint8_t> EncodeFlareFile(const Vector3& direction);
// A lighting file of a version from 1 to 6 (the skipped records of versions below 6 are zeros;
// what a version does not hold is left out).
std::vector<uint8_t> EncodeLightingFile(const SkyLighting& lighting, int32_t version = kLightingFileVersion);

}  // namespace zr
