/*
 * Converts a character description between its file bytes and the joint and combo name lists.
 * Reading works on copies of the caller's lists, merges each record into the joint that FindJoint
 * gives for its pair, and stores the copies only after the whole stream was read without a
 * failure. Encoding writes the same fields in the same order under the same version tests, so a
 * change on one side needs its twin on the other.
 */
#include "actors/characters/character_file.h"

#include "core/base/format.h"
#include "core/base/stream.h"
#include "devices/meshes/byte_writer.h"

namespace zr {

namespace {

// The smallest joint record of a version: two empty names and the numbers.
int32_t MinimumJointRecord(int32_t version) {
    // Two empty names take 4 bytes each and the ten numbers of version 0 take 40, which makes 48;
    // from version 1 the two limit flags add 8.
    return version >= 1 ? 56 : 48;
}

// The first name holding a unit the 8-bit strings cannot carry, or null.
const WString* WideName(const std::vector<JointDesc>& joints, const std::vector<WString>& comboNames) {
    // An 8-bit string holds units up to 0xFF, so U+00E9 passes and U+0142 does not.
    auto wide = [](const WString& s) {
        for (char16_t c : s)
            if (c > 0xFF) return true;
        return false;
    };
    for (const JointDesc& j : joints) {
        if (wide(j.parent)) return &j.parent;
        if (wide(j.child)) return &j.child;
    }
    for (const WString& n : comboNames)
        if (wide(n)) return &n;
    return nullptr;
}

}  // namespace

JointDesc* FindJoint(std::vector<JointDesc>& joints, WStringView parent, WStringView child) {
    for (JointDesc& j : joints)
        if (WideEqualsNoCase(j.parent, parent) && WideEqualsNoCase(j.child, child)) return &j;
    return nullptr;
}

const JointDesc* FindJoint(const std::vector<JointDesc>& joints, WStringView parent, WStringView child) {
    // The cast is harmless because the other overload only reads the list, and the result is const
    // again on return.
    return FindJoint(const_cast<std::vector<JointDesc>&>(joints), parent, child);
}

CharacterFileRead ReadCharacterFile(Stream& s, std::vector<JointDesc>* joints, std::vector<WString>* comboNames,
                                    int32_t* version, WString* reason) {
    s.Seek(0, Stream::kFromStart);
    if (s.GetSize() <= kCharacterFileMinimumSize || !s.ReadZr2Magic()) {
        *reason = u"it is not a description file";
        return CharacterFileRead::kNotValid;
    }
    s.ReadInt();
    const int32_t kind = s.ReadInt();
    if (kind != kCharacterFileKind) {
        *reason = FormatString("its kind is %d, not %d", kind, kCharacterFileKind);
        return CharacterFileRead::kWrongKind;
    }
    const int32_t v = s.ReadInt();
    std::vector<JointDesc> merged = *joints;
    std::vector<WString> names = *comboNames;
    const int32_t count = s.ReadCount(MinimumJointRecord(v));
    for (int32_t i = 0; i < count && !s.Failed(); ++i) {
        const WString parent = s.ReadString();
        const WString child = s.ReadString();
        if (s.Failed()) break;
        JointDesc* j = FindJoint(merged, parent, child);
        if (!j) {
            merged.emplace_back();
            // Appending can move the whole vector, so the pointer is taken after it and used only
            // until the next record.
            j = &merged.back();
            j->parent = parent;
            j->child = child;
        }
        j->mass = s.ReadFloat();
        j->mode = s.ReadInt();
        // Version 0 has no flag here; reading one would shift the rest of the record by 4 bytes.
        if (v >= 1) j->limit1 = s.ReadInt();
        j->minAngle1 = s.ReadFloat();
        j->maxAngle1 = s.ReadFloat();
        j->stopCfm1 = s.ReadFloat();
        j->stopErp1 = s.ReadFloat();
        if (v >= 1) j->limit2 = s.ReadInt();
        j->minAngle2 = s.ReadFloat();
        j->maxAngle2 = s.ReadFloat();
        j->stopCfm2 = s.ReadFloat();
        j->stopErp2 = s.ReadFloat();
    }
    if (v >= 2 && !s.Failed()) {
        const int32_t m = s.ReadCount(4);
        // Cleared only inside this branch: a version 0 or 1 file keeps the caller's combo names,
        // while a version 2 file with a count of 0 empties them.
        names.clear();
        for (int32_t i = 0; i < m && !s.Failed(); ++i)
            names.push_back(s.ReadString());
    }
    if (s.Failed()) {
        *reason = u"a count or a name runs past its end";
        return CharacterFileRead::kDamaged;
    }
    *joints = std::move(merged);
    *comboNames = std::move(names);
    *version = v;
    return CharacterFileRead::kOk;
}

bool EncodeCharacterFile(const std::vector<JointDesc>& joints, const std::vector<WString>& comboNames,
                         int32_t version, std::vector<uint8_t>* out, WString* reason) {
    // Checked before anything is written, so a refusal leaves *out untouched.
    if (const WString* name = WideName(joints, comboNames)) {
        *reason = FormatString("the name %s holds a character the file cannot carry", *name);
        return false;
    }
    ByteWriter w;
    w.Magic();
    w.Int(0);
    w.Int(kCharacterFileKind);
    w.Int(version);
    w.Int(static_cast<int32_t>(joints.size()));
    for (const JointDesc& j : joints) {
        w.String(j.parent);
        w.String(j.child);
        w.Float(j.mass);
        w.Int(j.mode);
        if (version >= 1) w.Int(j.limit1);
        for (float f : {j.minAngle1, j.maxAngle1, j.stopCfm1, j.stopErp1})
            w.Float(f);
        if (version >= 1) w.Int(j.limit2);
        for (float f : {j.minAngle2, j.maxAngle2, j.stopCfm2, j.stopErp2})
            w.Float(f);
    }
    // Older versions drop the combo names silently, although WideName has already checked them.
    if (version >= 2) {
        w.Int(static_cast<int32_t>(comboNames.size()));
        for (const WString& n : comboNames)
            w.String(n);
    }
    *out = w.Take();
    return true;
}

}  // namespace zr
