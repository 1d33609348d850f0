// zrdata sky <source.txt> <folder>
//
// Writes the settings files of a sky folder, "Lighting.QNS" and "Flare.QNS" (their layout is in
// world/lights/sky_files.h), from one key/value text: one key a line with its numbers, '#' starting
// a comment, each key at most once:
//     version V           the version of Lighting.QNS, 1 to 6 (default 6)
//     fognear F           fog near distance (not stored by version 1)
//     fogfar F            fog far distance
//     fogcolor R G B A    fog colour
//     fogintensity F      fog intensity
//     watercolor R G B A  water colour (versions 3 and later)
//     waterstart F        water start (versions 3 and later)
//     waterintensity F    water intensity (versions 3 and later)
//     wateralpha F        water alpha (versions 4 and later)
//     flare X Y Z         the flare direction (Flare.QNS)
// A key the version does not store is an error; anything not given takes the value a sky starts
// with. A wrong line is reported with its number and nothing is written.

#include <filesystem>
#include <map>
#include <set>

#include "tools/zrdata/commands.h"
#include "world/lights/sky_files.h"

namespace zr::tools {

namespace {

struct SkySource {
    int32_t version = kLightingFileVersion;
    SkyLighting lighting;
    Vector3 flare{0.0f, 0.0f, -1.0f};
};

// The first version that stores each key, and its count of numbers.
struct KeyInfo {
    int32_t firstVersion;
    size_t count;
};

const std::map<std::string, KeyInfo>& Keys() {
    static const std::map<std::string, KeyInfo> keys = {
        {"version", {1, 1}},        {"fognear", {2, 1}},    {"fogfar", {1, 1}},     {"fogcolor", {1, 4}},
        {"fogintensity", {1, 1}},   {"watercolor", {3, 4}}, {"waterstart", {3, 1}}, {"waterintensity", {3, 1}},
        {"wateralpha", {4, 1}},     {"flare", {1, 3}},
    };
    return keys;
}

bool ReadSkySource(const std::string& path, SkySource* out) {
    std::string text;
    if (!ReadInputFile(path, &text)) return false;
    const std::vector<Line> lines = SplitLines(text);
    std::set<std::string> seen;
    std::map<std::string, std::pair<Line, std::vector<float>>> values;
    for (const Line& line : lines) {
        const std::string& key = line.words[0];
        auto info = Keys().find(key);
        if (info == Keys().end()) {
            PrintError(Where(path, line) + "unknown key " + key);
            return false;
        }
        if (!seen.insert(key).second) {
            PrintError(Where(path, line) + key + " is given twice");
            return false;
        }
        if (line.words.size() != info->second.count + 1) {
            PrintError(Where(path, line) + key + " takes " + std::to_string(info->second.count) + " number(s)");
            return false;
        }
        std::vector<float> f;
        for (size_t i = 1; i < line.words.size(); ++i) {
            float v = 0.0f;
            if (!ToFloat(line.words[i], &v)) {
                PrintError(Where(path, line) + "\"" + line.words[i] + "\" is not a number");
                return false;
            }
            f.push_back(v);
        }
        values[key] = {line, f};
    }
    if (values.count("version")) {
        const float v = values["version"].second[0];
        if (v != static_cast<float>(static_cast<int32_t>(v)) || v < 1 || v > kLightingFileVersion) {
            PrintError(Where(path, values["version"].first) + "version must be a whole number from 1 to 6");
            return false;
        }
        out->version = static_cast<int32_t>(v);
    }
    for (const auto& [key, value] : values) {
        if (Keys().at(key).firstVersion > out->version) {
            PrintError(Where(path, value.first) + "version " + std::to_string(out->version) + " does not store " +
                       key);
            return false;
        }
    }
    SkyLighting& l = out->lighting;
    auto take = [&](const char* key, float* into, size_t n) {
        auto it = values.find(key);
        if (it == values.end()) return;
        for (size_t i = 0; i < n; ++i)
            into[i] = it->second.second[i];
    };
    take("fognear", &l.fogNear, 1);
    take("fogfar", &l.fogFar, 1);
    take("fogcolor", l.fogColour, 4);
    take("fogintensity", &l.fogIntensity, 1);
    take("watercolor", l.waterColour, 4);
    take("waterstart", &l.waterStart, 1);
    take("waterintensity", &l.waterIntensity, 1);
    take("wateralpha", &l.waterAlpha, 1);
    float flare[3] = {out->flare.x, out->flare.y, out->flare.z};
    take("flare", flare, 3);
    out->flare = Vector3(flare[0], flare[1], flare[2]);
    return true;
}

}  // namespace

int RunSky(const std::vector<std::string>& args) {
    const Command& command = *FindCommand("sky");
    std::vector<std::string> positional, options;
    std::string error;
    if (!SplitArguments(args, {}, &positional, &options, &error)) return UsageError(command, error);
    if (positional.size() != 2) return UsageError(command, "expected a source text and a sky folder");
    SkySource source;
    if (!ReadSkySource(positional[0], &source)) return kExitData;
    const std::string folder = positional[1] + "/";
    std::error_code made;
    std::filesystem::create_directories(positional[1], made);
    if (made) {
        PrintError("cannot make the folder " + positional[1] + ": " + made.message());
        return kExitData;
    }
    return WriteOutputFiles({{folder + "Lighting.QNS", EncodeLightingFile(source.lighting, source.version)},
                             {folder + "Flare.QNS", EncodeFlareFile(source.flare)}})
               ? kExitOk
               : kExitData;
}

}  // namespace zr::tools
