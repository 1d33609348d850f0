// Car description files for the tests: a writer of any file version, row by row as the format
// lists them, with figures that differ from every default; and a data folder mounted as the
// program's file system.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/base/file_system.h"
#include "tests/support/test_support.h"

namespace zr::test {

class CarFileBuilder {
public:
    void Bytes(const char* text, size_t n) { bytes.insert(bytes.end(), text, text + n); }
    void I(int32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
    }
    void F(float v) {
        int32_t bits;
        std::memcpy(&bits, &v, 4);
        I(bits);
    }
    void Fs(std::initializer_list<float> values) {
        for (float v : values)
            F(v);
    }
    void List(std::initializer_list<float> values) {
        I(static_cast<int32_t>(values.size()));
        Fs(values);
    }
    std::vector<uint8_t> bytes;
};

// A file of the version with the rows that version holds: three forward gears, a torque curve
// of four points falling to 0, mass 1200, wheel radius 3.
inline std::vector<uint8_t> CarFileOfVersion(int32_t version, int32_t kind = 32) {
    CarFileBuilder b;
    b.Bytes("ZR2", 3);
    b.I(0);
    b.I(kind);
    b.I(version);
    b.I(7);                                  // nameTextKey
    if (version >= 11) b.F(1.5f);            // hitpointsScale
    b.I(3);                                  // forwardGearCount
    b.List({-3.0f, 0.0f, 3.0f, 2.0f, 1.4f});  // gearRatios
    b.Fs({3.5f, 0.8f});                      // differential, efficiency
    b.List({100.0f, 200.0f, 300.0f, 0.0f});  // torqueCurve
    if (version >= 3) b.F(1.25f);            // torqueScale
    b.Fs({2.0f, 0.01f, 1.5f, 9.0f, 1200.0f});  // roll, aero, rotational, spare, mass
    b.I(3);                                  // trafficMultiplier
    b.I(4);                                  // parkedMultiplier
    if (version >= 1) b.Fs({1.1f, 0.2f, 0.01f});  // brake, suspension erp, cfm
    if (version >= 2) b.F(0.55f);                 // steeringAngle
    if (version >= 4) b.Fs({5000.0f, 5500.0f, 2500.0f, 5800.0f, 0.1f, 0.9f});
    if (version >= 7) b.Fs({110.0f, 210.0f, 0.8f, 0.4f});
    if (version >= 5) b.Fs({0.3f, 0.002f, 4.5f, 9.5f, 250.0f});
    if (version >= 6) b.F(1300.0f);  // menuWeight
    if (version >= 5) b.I(2);        // carClass
    if (version >= 8) {
        b.Fs({0.0f, 4.0f, -0.5f, 8.0f, 4.0f, 20.0f});                  // bounds
        b.Fs({-7.0f, 0.0f, -13.0f, 3.0f, 7.0f, 0.0f, -13.0f, 3.0f,     // wheels 1, 2
              -7.0f, 0.0f, 12.0f, 3.1f, 7.0f, 0.0f, 12.0f, 3.1f});     // wheels 3, 4
        b.Fs({0.0f, 0.0f, -13.0f, 0.0f, 0.0f, 12.0f, 0.0f, 0.0f, -0.5f});  // axles, wheel centre
    }
    if (version >= 10) b.Fs({60.0f, 160.0f, 0.1f, 0.6f, 0.3f, 2.5f});
    if (version >= 12) b.Fs({35.0f, 280.0f});
    if (version >= 13) b.F(0.5f);
    return std::move(b.bytes);
}

// A temporary data folder mounted as the only file system while it lives.
class MountedFolder {
public:
    MountedFolder() {
        Files().UnmountAll();
        Files().Mount(std::make_unique<DirectoryFileSystem>(dir.Path()));
    }
    ~MountedFolder() { Files().UnmountAll(); }
    void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) const {
        dir.Write(name, std::string(bytes.begin(), bytes.end()));
    }
    void WriteText(const std::string& name, const std::string& text) const { dir.Write(name, text); }

    TempDir dir;
};

}  // namespace zr::test
