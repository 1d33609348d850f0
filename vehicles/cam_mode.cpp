/*
 * Turns camera records into the bytes of a camera file and back, and lets a target answer a
 * camera's questions from its set of ten. Loading decodes into a local record, so a file that
 * fails half-way leaves the caller's record alone until the defaults replace it. Saving first
 * applies the saving rule to the record in memory, then encodes it and commits the bytes. Asker
 * and mode belong to the record in memory and not to the file, so decoding and defaulting both
 * carry them over.
 */
#include "vehicles/cam_mode.h"

#include <cmath>
#include <memory>

#include "core/base/byte_order.h"
#include "core/base/file_paths.h"
#include "core/base/file_system.h"
#include "core/base/format.h"
#include "core/base/log.h"
#include "core/base/output_file.h"
#include "core/base/stream.h"

namespace zr {

namespace {

void PutVector(uint8_t* p, const Vector3& v) {
    PutF32(p, v.x);
    PutF32(p + 4, v.y);
    PutF32(p + 8, v.z);
}

bool Finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

std::vector<uint8_t> EncodeCamModeFile(const zrCamMode& r, int32_t version) {
    const bool full = version >= 3;
    // The fixed places below add up from the field sizes: 3 + 4 bytes of header put the offset at
    // 7, then 12 give 19, 16 give 35, 12 give 47, 4 give 51 and the two flags end at 53; three
    // more floats make 65.
    std::vector<uint8_t> b(full ? kCamModeFileSize : kCamModeFileSizeBefore3);
    b[0] = 'Z';
    b[1] = 'R';
    b[2] = '2';
    PutI32(&b[3], version);
    PutVector(&b[7], r.offset);
    PutF32(&b[19], r.rotation.x);
    PutF32(&b[23], r.rotation.y);
    PutF32(&b[27], r.rotation.z);
    PutF32(&b[31], r.rotation.w);
    PutVector(&b[35], r.lookOffset);
    PutF32(&b[47], r.fov);
    b[51] = r.viewCar;
    b[52] = r.attached;
    if (full) {
        PutF32(&b[53], r.fov2);
        PutF32(&b[57], r.speed1);
        PutF32(&b[61], r.speed2);
    }
    return b;
}

CamFileRead DecodeCamModeFile(Stream& s, zrCamMode* out) {
    const int32_t size = s.GetSize();
    // Up to 9 bytes count as no file at all; a 40-byte file with a good header gets past this and
    // is damaged below.
    if (size <= 9) return CamFileRead::kMissing;
    s.Seek(0, Stream::kFromStart);
    if (!s.ReadZr2Magic()) return CamFileRead::kMissing;
    const int32_t version = s.ReadInt();
    // A version above 3 is read as version 3, and bytes beyond the known size are ignored.
    if (version < 1 || size < (version >= 3 ? kCamModeFileSize : kCamModeFileSizeBefore3))
        return CamFileRead::kDamaged;
    zrCamMode r;
    // Braces fix the order of evaluation from left to right, so x, y and z are read in file order;
    // call parentheses would not promise that.
    r.offset = {s.ReadFloat(), s.ReadFloat(), s.ReadFloat()};
    r.rotation.x = s.ReadFloat();
    r.rotation.y = s.ReadFloat();
    r.rotation.z = s.ReadFloat();
    r.rotation.w = s.ReadFloat();
    r.lookOffset = {s.ReadFloat(), s.ReadFloat(), s.ReadFloat()};
    r.fov = s.ReadFloat();
    r.viewCar = s.ReadByte();
    r.attached = s.ReadByte();
    if (version >= 3) {
        r.fov2 = s.ReadFloat();
        r.speed1 = s.ReadFloat();
        r.speed2 = s.ReadFloat();
    } else {
        r.fov2 = r.fov;
    }
    // One check after the last read covers every read before it.
    if (s.Failed()) return CamFileRead::kDamaged;
    const bool finite = Finite(r.offset) && Finite(r.lookOffset) && std::isfinite(r.rotation.x) &&
                        std::isfinite(r.rotation.y) && std::isfinite(r.rotation.z) &&
                        std::isfinite(r.rotation.w) && std::isfinite(r.fov) && std::isfinite(r.fov2) &&
                        std::isfinite(r.speed1) && std::isfinite(r.speed2);
    if (!finite) return CamFileRead::kDamaged;
    r.asker = out->asker;
    r.mode = out->mode;
    *out = r;
    return CamFileRead::kOk;
}

void SetMissingCamMode(zrCamMode* out) {
    zrCamMode r;
    r.asker = out->asker;
    r.mode = out->mode;
    r.viewCar = 1;
    r.attached = 0;
    r.fov = 75.0f;
    r.fov2 = 75.0f;
    *out = r;
}

bool LoadCamModeFile(zrCamMode* out, WStringView fileName, bool report) {
    std::unique_ptr<Stream> s = Files().OpenUnique(fileName);
    const CamFileRead result = DecodeCamModeFile(*s, out);
    if (result == CamFileRead::kOk) return true;
    if (result == CamFileRead::kDamaged)
        LogWarning(
            "^1%s^7 is damaged (short, a bad version or numbers that are not finite); the default camera "
            "is used",
            fileName);
    else if (report)
        LogMessage("%s is missing!", fileName);
    // A false result still leaves a usable record, which is why LoadFiles can ignore it.
    SetMissingCamMode(out);
    return false;
}

void PrepareCamModeForSaving(zrCamMode* record) {
    // The record's own mode decides, not the file's name, so records 0 to 3 must carry their index
    // as mode.
    if (record->mode < 4) {
        record->offset.x = 0.0f;
        record->lookOffset.x = 0.0f;
    }
}

bool SaveCamModeFile(WStringView fileName, zrCamMode* record, const std::string& baseFolder) {
    // Vehicle folders come from data files: a name leaving the data folder is not written.
    if (!IsSafeRelativePath(fileName)) {
        LogWarning("Camera: ^1%s^7 is not a file inside the data folder; it is not written", fileName);
        return false;
    }
    // This changes the caller's record too, and it stays changed when the commit below fails.
    PrepareCamModeForSaving(record);
    const std::vector<uint8_t> bytes = EncodeCamModeFile(*record, kCamModeFileVersion);
    AtomicOutputFile file(fileName, baseFolder);
    file.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    if (!file.Commit()) {
        LogWarning("Camera: ^1%s^7 could not be written", fileName);
        return false;
    }
    return true;
}

// ---- the records of a target -------------------------------------------------------------------

CamModeSet::CamModeSet() {
    for (size_t i = 0; i < records_.size(); ++i) {
        // Records 4 to 9 have no file, so LoadFiles leaves them with these defaults.
        SetMissingCamMode(&records_[i]);
        records_[i].mode = static_cast<int32_t>(i);
    }
}

zrCamMode* CamModeSet::Get(int32_t index) {
    if (index < 0 || index >= kCamModeSetSize) return nullptr;
    return &records_[static_cast<size_t>(index)];
}

const zrCamMode* CamModeSet::Get(int32_t index) const {
    return const_cast<CamModeSet*>(this)->Get(index);
}

void CamModeSet::LoadFiles(WStringView folder, bool report) {
    for (int32_t i = 0; i < kCamModeSetFiles; ++i) {
        zrCamMode& c = records_[static_cast<size_t>(i)];
        // File names count from 1: record 0 reads "1.CAM" and record 3 reads "4.CAM".
        LoadCamModeFile(&c, FormatString("%s\\%d.CAM", folder, i + 1), report);
        c.mode = i;
    }
}

bool CamModeSet::SaveFiles(WStringView folder, const std::string& baseFolder) {
    // A failed file does not end the loop, so the remaining records are still written.
    bool ok = true;
    for (int32_t i = 0; i < kCamModeSetFiles; ++i)
        if (!SaveCamModeFile(FormatString("%s\\%d.CAM", folder, i + 1), &records_[static_cast<size_t>(i)],
                             baseFolder))
            ok = false;
    return ok;
}

void CamModeSet::AnswerMode(void* payload, int32_t size) const {
    if (!payload || size < static_cast<int32_t>(sizeof(zrCamMode))) return;
    auto* record = static_cast<zrCamMode*>(payload);
    const zrCamMode* own = Get(record->mode);
    if (!own) return;
    // The copy below overwrites the whole record, so the asker is put aside first.
    Entity* asker = record->asker;
    *record = *own;
    record->asker = asker;
}

void CamModeSet::AnswerEdit(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrCamEdit))) return;
    auto* edit = static_cast<zrCamEdit*>(payload);
    // The pointer leads into this set, so it is valid only while the set lives.
    edit->record = Get(edit->index);
}

void CamModeSet::AnswerNoRecord(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrCamEdit))) return;
    static_cast<zrCamEdit*>(payload)->record = nullptr;
}

}  // namespace zr
