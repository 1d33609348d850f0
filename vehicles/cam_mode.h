// Camera-mode records and their ".CAM" files.
//
// A zrCamMode record says where a camera sits relative to its target and how it looks: the target
// answers zrCamMode with it (a vehicle keeps one per camera mode, read from its ".CAM" files), and
// the entity camera places itself by it. zrCamOrientation is the target's answer to where it is.
// Both are in-process payloads.
//
// ".CAM" file, little-endian, version 3 (65 bytes):
//     "ZR2", int32 version, offset (3 float32), rotation (x, y, z, w), look offset (3 float32),
//     field of view (float32, radians), view car (uint8), attached (uint8),
//     second field of view, speed 1, speed 2 (float32 each)
// Versions 1 and 2 end after the attached byte (53 bytes); their second field of view is the
// first and their speeds are 0. A file shorter than its version's size, with another header or
// with a number that is not finite reads as missing.
//
// This library depends on the engine core only: vehicles read their camera files with it too.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/strings.h"
#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "core/objects/identifiers.h"

namespace zr {

class Entity;
class Stream;

namespace msg {
inline TypeId zrCamMode{"zrCamMode"};
inline TypeId zrCamOrientation{"zrCamOrientation"};
// Payload: the int32 mode the camera wants; the target may change it.
inline TypeId zrCamModeOverride{"zrCamModeOverride"};
// Payload: zrCamEdit.
inline TypeId zrCamEdit{"zrCamEdit"};
// Payload: one byte, not read. The target saves its camera records.
inline TypeId zrCamSave{"zrCamSave"};
}  // namespace msg

struct zrCamMode {
    Entity* asker = nullptr;  // the camera that asks
    int32_t mode = 0;         // the mode asked for
    Vector3 offset;           // camera position relative to the target, in its frame
    Quaternion rotation;      // kept in files; the camera does not apply it
    Vector3 lookOffset;       // look-at point relative to the target, in its frame
    float fov = 0.0f;         // radians
    float fov2 = 0.0f;        // field of view at speed 2
    float speed1 = 0.0f;
    float speed2 = 0.0f;
    uint8_t viewCar = 0;   // the camera shows the target's own body
    uint8_t attached = 0;  // 1: rigid on the target; 0: chase camera

    zrCamMode() { msg::zrCamMode.Hash(); }
};

struct zrCamOrientation {
    int32_t mode = 0;  // the camera's mode on asking
    Vector3 position;
    Quaternion rotation;  // full rotation
    Quaternion heading;   // heading rotation only
    Vector3 velocity;
    Quaternion extra;  // applied last (shake, tilt)

    zrCamOrientation() { msg::zrCamOrientation.Hash(); }
};

// The camera editor's request for the record of one camera mode, which it then edits in place.
struct zrCamEdit {
    int32_t index = 0;
    zrCamMode* record = nullptr;  // written by the target

    zrCamEdit() { msg::zrCamEdit.Hash(); }
};

constexpr int32_t kCamModeFileVersion = 3;
constexpr int32_t kCamModeFileSize = 65;         // version 3 and later
constexpr int32_t kCamModeFileSizeBefore3 = 53;  // versions 1 and 2

// The bytes of a file of that version (1 to 3).
std::vector<uint8_t> EncodeCamModeFile(const zrCamMode& record, int32_t version = kCamModeFileVersion);

enum class CamFileRead { kOk, kMissing, kDamaged };
// Reads the file's record into out (asker and mode are left as they are). kMissing: too short to
// be a file or no "ZR2"; kDamaged: shorter than its version's size, a version below 1, or a
// number that is not finite. On anything but kOk, out is left unchanged.
CamFileRead DecodeCamModeFile(Stream& stream, zrCamMode* out);

// The record a missing file gives: view car 1, chase camera, both fields of view 75.
void SetMissingCamMode(zrCamMode* out);

// Reads the file into out, keeping its asker and mode. A missing file gives the missing-file
// record, logged "%s is missing!" when report is set; a damaged one gives the same record and
// is always logged. True when the file was read.
bool LoadCamModeFile(zrCamMode* out, WStringView fileName, bool report);
// The saving rule: for modes below 4 the x components of offset and look offset become 0.
void PrepareCamModeForSaving(zrCamMode* record);
// Applies the saving rule to the record and writes the file (version 3) through a temporary file
// renamed over the old one; a relative name is taken from baseFolder (a disk folder; empty: the
// working folder). The name must stay inside that folder (no root, drive or ".."). False, logged,
// when it is refused or could not be written; the old file is then kept.
bool SaveCamModeFile(WStringView fileName, zrCamMode* record, const std::string& baseFolder = std::string());

// The ten camera records that a vehicle type or a character description keeps, one per camera
// index: each starts as a missing file gives it, with its index as its mode; records 0 to 3 come
// from, and go to, the files "<folder>\1.CAM" to "4.CAM".
constexpr int32_t kCamModeSetSize = 10;
constexpr int32_t kCamModeSetFiles = 4;

class CamModeSet {
public:
    CamModeSet();

    zrCamMode& operator[](size_t index) { return records_[index]; }
    const zrCamMode& operator[](size_t index) const { return records_[index]; }
    // The record of an index, null outside 0..9.
    zrCamMode* Get(int32_t index);
    const zrCamMode* Get(int32_t index) const;
    // Reads records 0..3 from their files (LoadCamModeFile; a missing file is logged when report is
    // set); each keeps its index as its mode.
    void LoadFiles(WStringView folder, bool report);
    // Writes records 0..3 (SaveCamModeFile) under the base folder. False when one was not written.
    bool SaveFiles(WStringView folder, const std::string& baseFolder = std::string());
    // The answers of a camera's target. zrCamMode: the asker's record becomes the record of its
    // mode, keeping its asker; a mode outside 0..9 leaves it as it is. zrCamEdit: the record of the
    // index, null outside (the camera editor edits it in place).
    void AnswerMode(void* payload, int32_t size) const;
    void AnswerEdit(void* payload, int32_t size);
    // zrCamEdit of a target without records: null.
    static void AnswerNoRecord(void* payload, int32_t size);

private:
    std::array<zrCamMode, kCamModeSetSize> records_;
};

}  // namespace zr
