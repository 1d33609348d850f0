// The character description file, "Characters\<name>.ZRC": the ragdoll joint settings of each
// (parent bone, child bone) pair and the names of the root combo files.
//
// Layout, little-endian (a string8 is an int32 count and that many 8-bit characters, each widened
// byte for byte):
//
//   "ZR2", int32 0, int32 kind (64), int32 version (2 as written), int32 joint count, the joint
//   records, then from version 2 on: int32 combo name count and the names (string8 each).
//
//   A joint record: string8 parent bone, string8 child bone, float32 mass, int32 mode,
//   [version 1+] int32 limit 1 flag, float32 min angle 1, max angle 1, stop CFM 1, stop ERP 1,
//   [version 1+] int32 limit 2 flag, float32 min angle 2, max angle 2, stop CFM 2, stop ERP 2.
//   Angles are in degrees. Fields an older version lacks keep what the description held.
//
// Car descriptions share the extension with kind 32; a file of another kind is refused. Every
// count is bounded by the bytes left before anything is read; a string8 that runs past the end
// marks the file damaged.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/strings.h"

namespace zr {

class Stream;

constexpr int32_t kCharacterFileKind = 64;
constexpr int32_t kCharacterFileVersion = 2;
// Files this long or shorter are not read at all.
constexpr int32_t kCharacterFileMinimumSize = 9;

// The joint settings of one (parent, child) bone pair. The game applies the mass and the first
// limit set; the rest is kept for the editor and written back.
struct JointDesc {
    WString parent;
    WString child;
    int32_t depth = 0;  // the parent's depth in the skeleton (not stored)
    float mass = 10.0f;
    int32_t mode = 2;
    int32_t limit1 = 0;
    float minAngle1 = 0.0f;  // degrees
    float maxAngle1 = 0.0f;
    float stopCfm1 = 0.0f;
    float stopErp1 = 0.0f;
    int32_t limit2 = 0;
    float minAngle2 = 0.0f;
    float maxAngle2 = 0.0f;
    float stopCfm2 = 0.0f;
    float stopErp2 = 0.0f;
};

// The joint of the pair (names compared without regard to case), or null.
JointDesc* FindJoint(std::vector<JointDesc>& joints, WStringView parent, WStringView child);
const JointDesc* FindJoint(const std::vector<JointDesc>& joints, WStringView parent, WStringView child);

enum class CharacterFileRead {
    kOk,
    kNotValid,   // 9 bytes or fewer, or no "ZR2"
    kWrongKind,  // a "ZR2" file of another kind
    kDamaged,    // a count or string that does not fit the bytes left
};

// Reads a whole file from the stream's start. Each joint record lands in the joint of its pair in
// *joints (a pair not listed is appended with depth 0; a later record of a pair wins); from
// version 2 the combo names replace *comboNames. On anything but kOk both lists are left as they
// were and *reason says what was wrong.
CharacterFileRead ReadCharacterFile(Stream& stream, std::vector<JointDesc>* joints, std::vector<WString>* comboNames,
                                    int32_t* version, WString* reason);

// The bytes of a file of that version (0 to 2; older versions leave out what they lack). False,
// with a reason, when a name holds a character above 0xFF (the file cannot carry it).
bool EncodeCharacterFile(const std::vector<JointDesc>& joints, const std::vector<WString>& comboNames,
                         int32_t version, std::vector<uint8_t>* out, WString* reason);

}  // namespace zr
