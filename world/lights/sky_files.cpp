/*
 * Converts the two settings files of a sky folder between bytes and values. Both readers work
 * alike: the stream must be open, longer than 9 bytes and begin with the magic, the values are
 * then read into a local, and the caller's object is written once the stream has reported no
 * failure. The two encoders build the same layouts in a byte vector through ByteWriter, so a field
 * added to a reader has to be added at the same place in its encoder.
 */
#include "world/lights/sky_files.h"

#include <cstring>

#include "core/base/log.h"
#include "core/base/stream.h"

namespace zr {

namespace {

struct ByteWriter {
    std::vector<uint8_t> bytes;
    void Int(int32_t v) {
        // Shifting out the lowest byte first gives little-endian output on any machine: 6 becomes
        // 06 00 00 00.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
    }
    void Float(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        Int(static_cast<int32_t>(u));
    }
    void Floats(const float* f, int n) {
        for (int i = 0; i < n; ++i)
            Float(f[i]);
    }
};

// Does not check for a short file itself; the caller asks the stream's Failed once after its last
// read.
void ReadFloats(Stream& s, float* out, int n) {
    for (int i = 0; i < n; ++i)
        out[i] = s.ReadFloat();
}

}  // namespace

bool ReadFlareFile(Stream& stream, Vector3* direction) {
    if (!stream.IsOpen()) return false;
    if (stream.GetSize() <= 9 || !stream.ReadZr2Magic()) {
        LogMessage("%s is not a flare file", stream.GetName());
        return false;
    }
    // The version is read and dropped, which moves the stream on to the direction.
    stream.ReadInt();
    Vector3 d;
    d.x = stream.ReadFloat();
    d.y = stream.ReadFloat();
    d.z = stream.ReadFloat();
    if (stream.Failed()) {
        LogMessage("%s is damaged: it ends before the flare direction", stream.GetName());
        return false;
    }
    *direction = d;
    return true;
}

bool ReadLightingFile(Stream& stream, SkyLighting* lighting) {
    if (!stream.IsOpen()) return false;
    if (stream.GetSize() <= 9 || !stream.ReadZr2Magic()) {
        LogMessage("%s is not a lighting file", stream.GetName());
        return false;
    }
    const int32_t v = stream.ReadInt();
    if (v < 1 || v > kLightingFileVersion) {
        LogMessage("%s is of version %d; versions 1 to %d are read. It is not used", stream.GetName(), v,
                   kLightingFileVersion);
        return false;
    }
    // Starts from the caller's values, so what an older version does not hold, such as the water
    // fields of version 2, keeps what the caller had.
    SkyLighting l = *lighting;
    if (v < 6) {
        // Three records take 204 bytes. A shorter rest marks the stream as failed, and the check
        // after the last read then refuses the file.
        if (stream.Remaining() < 3 * kLightColorSetBytes)
            stream.SetFailed();
        else
            stream.Skip(3 * kLightColorSetBytes);
    }
    if (v == 1) {
        l.fogFar = stream.ReadFloat();
        ReadFloats(stream, l.fogColour, 4);
        l.fogIntensity = stream.ReadFloat();
        l.fogNear = 0.0f;
    } else {
        l.fogNear = stream.ReadFloat();
        l.fogFar = stream.ReadFloat();
        ReadFloats(stream, l.fogColour, 4);
        l.fogIntensity = stream.ReadFloat();
    }
    if (v >= 3) {
        ReadFloats(stream, l.waterColour, 4);
        l.waterStart = stream.ReadFloat();
        l.waterIntensity = stream.ReadFloat();
    }
    if (v >= 4) l.waterAlpha = stream.ReadFloat();
    if (stream.Failed()) {
        LogMessage("%s is damaged: it ends before its settings do; they are not used", stream.GetName());
        return false;
    }
    *lighting = l;
    return true;
}

std::vector<uint8_t> EncodeFlareFile(const Vector3& direction) {
    ByteWriter out;
    out.bytes = {'Z', 'R', '2'};
    out.Int(kFlareFileVersion);
    out.Float(direction.x);
    out.Float(direction.y);
    out.Float(direction.z);
    return std::move(out.bytes);
}

// A version 6 file comes to 63 bytes: 3 of magic, 4 of version, 28 of fog and 28 of water.
std::vector<uint8_t> EncodeLightingFile(const SkyLighting& l, int32_t version) {
    ByteWriter out;
    out.bytes = {'Z', 'R', '2'};
    out.Int(version);
    if (version < 6) out.bytes.resize(out.bytes.size() + 3 * kLightColorSetBytes, 0);
    if (version == 1) {
        out.Float(l.fogFar);
        out.Floats(l.fogColour, 4);
        out.Float(l.fogIntensity);
    } else {
        out.Float(l.fogNear);
        out.Float(l.fogFar);
        out.Floats(l.fogColour, 4);
        out.Float(l.fogIntensity);
    }
    if (version >= 3) {
        out.Floats(l.waterColour, 4);
        out.Float(l.waterStart);
        out.Float(l.waterIntensity);
    }
    if (version >= 4) out.Float(l.waterAlpha);
    return std::move(out.bytes);
}

}  // namespace zr
