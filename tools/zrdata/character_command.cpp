// zrdata character <input.txt> <output.ZRC> [--version 0|1|2]
//
// Writes a character description with the game's own encoder (actors/characters/character_file.h)
// from a text source: one statement a line, words separated by blanks, '#' starting a comment.
//
//   joint PARENT CHILD [mass M] [mode N] [limit1 MIN MAX] [cfm1 C] [erp1 E]
//                      [limit2 MIN MAX] [cfm2 C] [erp2 E]
//                                  the ragdoll joint of a bone pair; a limit sets its flag and its
//                                  angles (degrees); what is not given keeps the defaults (mass 10,
//                                  mode 2, no limits, 0); a pair may be given once
//   combo FILE                     a root combo file, as the game opens it (Characters\<name>\x.xml)
//
// Joints and combos are written in the order given; the game lists every pair of its skeleton
// first, so a description meant to be saved back unchanged by the editor gives the skeleton's pairs
// in its order. Version 2 (the default) is what the game writes; versions 1 and 0 leave out the
// combo list, and version 0 the limit flags. A wrong line is reported with its number and nothing is
// written.

#include <set>
#include <string>
#include <vector>

#include "actors/characters/character_file.h"
#include "core/base/strings.h"
#include "tools/zrdata/commands.h"
#include "tools/zrdata/text_source.h"

namespace zr::tools {

namespace {

bool ReadCharacterSource(const std::string& path, const std::string& text, std::vector<JointDesc>* joints,
                         std::vector<WString>* combos) {
    std::set<std::string> pairs;
    for (const Line& line : SplitLines(text)) {
        const std::vector<std::string>& w = line.words;
        auto fail = [&](const std::string& why) {
            PrintError(Where(path, line) + why);
            return false;
        };
        if (w[0] == "combo") {
            if (w.size() != 2) return fail("expected: combo FILE");
            combos->push_back(FromUtf8(w[1]));
            continue;
        }
        if (w[0] != "joint") return fail("unknown statement " + w[0]);
        if (w.size() < 3) return fail("expected: joint PARENT CHILD [field value...]");
        if (!pairs.insert(w[1] + " " + w[2]).second) return fail("the pair " + w[1] + " " + w[2] + " is given twice");
        JointDesc j;
        j.parent = FromUtf8(w[1]);
        j.child = FromUtf8(w[2]);
        std::set<std::string> given;
        for (size_t i = 3; i < w.size();) {
            const std::string& field = w[i];
            if (!given.insert(field).second) return fail(field + " is given twice");
            const bool pair = field == "limit1" || field == "limit2";
            const size_t count = pair ? 2 : 1;
            float v[2] = {0.0f, 0.0f};
            for (size_t k = 0; k < count; ++k)
                if (i + 1 + k >= w.size() || !ToFloat(w[i + 1 + k], &v[k]))
                    return fail(field + " takes " + (count == 1 ? "a finite number" : "two finite numbers"));
            if (field == "mass") {
                j.mass = v[0];
            } else if (field == "mode") {
                int32_t mode = 0;
                if (!ToInt(w[i + 1], &mode)) return fail("mode takes a whole number");
                j.mode = mode;
            } else if (field == "limit1") {
                j.limit1 = 1;
                j.minAngle1 = v[0];
                j.maxAngle1 = v[1];
            } else if (field == "cfm1") {
                j.stopCfm1 = v[0];
            } else if (field == "erp1") {
                j.stopErp1 = v[0];
            } else if (field == "limit2") {
                j.limit2 = 1;
                j.minAngle2 = v[0];
                j.maxAngle2 = v[1];
            } else if (field == "cfm2") {
                j.stopCfm2 = v[0];
            } else if (field == "erp2") {
                j.stopErp2 = v[0];
            } else {
                return fail("unknown joint field " + field);
            }
            i += 1 + count;
        }
        joints->push_back(j);
    }
    return true;
}

}  // namespace

int RunCharacter(const std::vector<std::string>& args) {
    std::string input, output;
    int32_t version = 0;
    if (const int usage = ReadSourceArguments(*FindCommand("character"), args, 0, kCharacterFileVersion, &input,
                                              &output, &version))
        return usage;
    std::string text;
    if (!ReadInputFile(input, &text)) return kExitData;
    std::vector<JointDesc> joints;
    std::vector<WString> combos;
    if (!ReadCharacterSource(input, text, &joints, &combos)) return kExitData;
    std::vector<uint8_t> bytes;
    WString reason;
    if (!EncodeCharacterFile(joints, combos, version, &bytes, &reason)) {
        PrintError(input + ": " + ToUtf8(reason));
        return kExitData;
    }
    return WriteOutputFile(output, bytes) ? kExitOk : kExitData;
}

}  // namespace zr::tools
