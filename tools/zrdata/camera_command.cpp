// zrdata cam <input.txt> <output.CAM> [--version 1|2|3]
//
// Writes a camera-mode file from this project's own text: one statement a line, words separated
// by blanks or tabs, '#' starting a comment, each statement at most once:
//     offset X Y Z        camera position relative to the target, in the target's frame
//     rotation X Y Z W    the mode's stored rotation (default 0 0 0 1)
//     look X Y Z          look-at point relative to the target
//     fov RADIANS         field of view
//     fov2 RADIANS        field of view at speed 2 (default: fov)
//     speed1 V            speed at which fov applies
//     speed2 V            speed at which fov2 applies
//     viewcar 0|1         the camera shows the target's own body
//     attached 0|1        1: rigid on the target; 0: chase camera
//     mode N              the mode the record is for: below 4 the x components of offset and
//                         look are written as 0, as the game saves such modes (default: no change)
// Anything not given is 0. Version 3 (the default) is 65 bytes; versions 1 and 2 leave out fov2,
// speed1 and speed2 (53 bytes). A wrong line is reported with its number and nothing is written.

#include <charconv>
#include <cmath>
#include <set>
#include <sstream>

#include "vehicles/cam_mode.h"
#include "tools/zrdata/commands.h"

namespace zr::tools {

namespace {

bool ReadCamSource(const std::string& path, const std::string& text, zrCamMode* record) {
    std::set<std::string> seen;
    bool hasFov2 = false;
    bool hasMode = false;
    record->mode = 4;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        PrintError(path + ":" + std::to_string(number) + ": " + why);
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        for (char& c : line)
            if (c == '\t' || c == '\r') c = ' ';
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.empty()) continue;
        const std::string& key = w[0];
        if (!seen.insert(key).second) return fail(key + " is given twice");
        std::vector<float> f;
        for (size_t i = 1; i < w.size(); ++i) {
            float v = 0.0f;
            if (!ToFloat(w[i], &v)) return fail("\"" + w[i] + "\" is not a number");
            f.push_back(v);
        }
        auto need = [&](size_t n) { return f.size() == n; };
        if (key == "offset" && need(3)) {
            record->offset = {f[0], f[1], f[2]};
        } else if (key == "rotation" && need(4)) {
            record->rotation = {f[0], f[1], f[2], f[3]};
        } else if (key == "look" && need(3)) {
            record->lookOffset = {f[0], f[1], f[2]};
        } else if (key == "fov" && need(1)) {
            record->fov = f[0];
        } else if (key == "fov2" && need(1)) {
            record->fov2 = f[0];
            hasFov2 = true;
        } else if (key == "speed1" && need(1)) {
            record->speed1 = f[0];
        } else if (key == "speed2" && need(1)) {
            record->speed2 = f[0];
        } else if ((key == "viewcar" || key == "attached") && need(1)) {
            if (f[0] != 0.0f && f[0] != 1.0f) return fail(key + " is 0 or 1");
            (key == "viewcar" ? record->viewCar : record->attached) = static_cast<uint8_t>(f[0]);
        } else if (key == "mode" && need(1)) {
            int32_t mode = 0;
            if (!ToInt(w[1], &mode)) return fail("mode is a whole number");
            record->mode = mode;
            hasMode = true;
        } else if (key == "offset" || key == "rotation" || key == "look" || key == "fov" || key == "fov2" ||
                   key == "speed1" || key == "speed2" || key == "viewcar" || key == "attached" ||
                   key == "mode") {
            return fail("wrong number of values for " + key);
        } else {
            return fail("unknown statement " + key);
        }
    }
    if (!hasFov2) record->fov2 = record->fov;
    if (hasMode) PrepareCamModeForSaving(record);
    return true;
}

}  // namespace

int RunCamera(const std::vector<std::string>& args) {
    std::string input, output;
    int32_t version = 0;
    if (const int usage = ReadSourceArguments(*FindCommand("cam"), args, 1, kCamModeFileVersion, &input, &output,
                                              &version))
        return usage;
    std::string text;
    if (!ReadInputFile(input, &text)) return kExitData;
    zrCamMode record;
    if (!ReadCamSource(input, text, &record)) return kExitData;
    return WriteOutputFile(output, EncodeCamModeFile(record, version)) ? kExitOk : kExitData;
}

}  // namespace zr::tools
