/*
 * Turns the text of a ghost file into a GhostRecording in one pass, with the first word of a line
 * choosing the branch that handles it. Values collect in a local recording, and a running clock
 * and the current rate give drive lines their sample times, so the order of rate and drive lines
 * matters. A wrong line adds a message and reading goes on, so one run can report several
 * problems. The caller's recording is replaced at the very end, once this call has added no
 * message.
 */
#include "tools/zrdata/ghost_source.h"

#include <cmath>

#include "actors/drivers/ghost_recording.h"
#include "core/base/strings.h"
#include "tools/zrdata/text_source.h"

namespace zr::tools {

namespace {

// The inputs one drive line holds. A fresh one is made for each drive line, so an input left out
// falls back to these defaults instead of keeping the value of the line before.
struct Inputs {
    float throttle = 0.0f;
    float brake = 0.0f;
    float handbrake = 0.0f;
    float steer = 0.0f;
    int32_t gear = 1;
};

// The "name value" pairs after a drive line's seconds.
bool ReadInputs(const Line& line, Inputs* in, std::string* error) {
    // Words 0 and 1 are "drive" and its seconds, so the pairs start at word 2. A name given twice
    // keeps its last value.
    for (size_t i = 2; i < line.words.size(); i += 2) {
        const std::string& key = line.words[i];
        if (i + 1 >= line.words.size()) {
            *error = key + " needs a value";
            return false;
        }
        const std::string& text = line.words[i + 1];
        if (key == "gear") {
            if (!ToInt(text, &in->gear) || in->gear < -1 || in->gear > 7) {
                *error = "gear needs a whole number from -1 to 7";
                return false;
            }
            continue;
        }
        float* target = key == "throttle"    ? &in->throttle
                        : key == "brake"     ? &in->brake
                        : key == "handbrake" ? &in->handbrake
                        : key == "steer"     ? &in->steer
                                             : nullptr;
        if (!target) {
            *error = "unknown input " + key;
            return false;
        }
        const float low = key == "steer" ? -1.0f : 0.0f;
        if (!ToFloat(text, target) || *target < low || *target > 1.0f) {
            *error = key + (key == "steer" ? " needs a number from -1 to 1" : " needs a number from 0 to 1");
            return false;
        }
    }
    return true;
}

}  // namespace

bool ReadGhostSource(const std::string& text, const std::string& name, GhostRecording* out,
                     std::vector<std::string>* errors) {
    // The slot and bestLap branches convert straight into this local, even when the range test
    // then fails. That does no harm because it is moved to the caller only after a run without
    // messages.
    GhostRecording ghost;
    bool haveDriver = false, haveCar = false, haveBestLap = false;
    int32_t rate = 30;
    double clock = 0.0;
    // The caller's list may already hold messages, so success is judged by whether it grew and not
    // by whether it is empty.
    const size_t before = errors->size();
    for (const Line& line : SplitLines(text)) {
        const std::string& word = line.words[0];
        std::string error;
        const size_t count = line.words.size();
        if (word == "driver") {
            // The name may contain blanks, so it is cut from the raw line and not taken from the
            // words. "driver  Ann Lee # fast" leaves "  Ann Lee " once the comment is cut; first
            // is 2, last is 8, and the 7 characters "Ann Lee" remain.
            const size_t at = line.raw.find("driver") + 6;
            std::string rest = line.raw.substr(at);
            if (const size_t hash = rest.find('#'); hash != std::string::npos) rest.resize(hash);
            const size_t first = rest.find_first_not_of(" \t");
            const size_t last = rest.find_last_not_of(" \t");
            if (first == std::string::npos)
                error = "driver needs a name";
            else if (haveDriver)
                error = "driver is given twice";
            else {
                ghost.driverName = FromUtf8(rest.substr(first, last - first + 1));
                haveDriver = true;
            }
        } else if (word == "car") {
            if (count != 2)
                error = "car needs one name";
            else if (haveCar)
                error = "car is given twice";
            else {
                ghost.carName = FromUtf8(line.words[1]);
                haveCar = true;
            }
        } else if (word == "slot") {
            if (count != 2 || !ToInt(line.words[1], &ghost.participantId) || ghost.participantId < 0 ||
                ghost.participantId > 7)
                error = "slot needs a whole number from 0 to 7";
        } else if (word == "bestLap") {
            if (count != 2 || !ToFloat(line.words[1], &ghost.bestLap) || ghost.bestLap <= 0.0f ||
                ghost.bestLap > 3600.0f)
                error = "bestLap needs seconds above 0, at most 3600";
            else
                haveBestLap = true;
        } else if (word == "rate") {
            if (count != 2 || !ToInt(line.words[1], &rate) || rate < 1 || rate > 200) {
                error = "rate needs a whole number from 1 to 200";
                // The conversion may have stored the refused number. Going back to 30 keeps the
                // division by rate below valid while the remaining lines are still checked.
                rate = 30;
            }
        } else if (word == "drive") {
            float seconds = 0.0f;
            Inputs in;
            if (count < 2 || !ToFloat(line.words[1], &seconds) || seconds <= 0.0f || seconds > 600.0f) {
                error = "drive needs seconds above 0, at most 600";
            } else if (ReadInputs(line, &in, &error)) {
                zrCarInput input;
                input.SetThrottle(in.throttle);
                input.SetBrake(in.brake);
                input.SetHandbrake(in.handbrake);
                input.SetSteering(in.steer);
                input.SetGear(in.gear);
                // Rounded up so that a part of a step still gets its sample: 0.25 seconds at rate
                // 30 is 7.5 steps, so 8 samples, the last at 7/30 of a second.
                const int64_t n = static_cast<int64_t>(std::ceil(static_cast<double>(seconds) * rate));
                // Checked before anything is added, so a refused line leaves samples and clock as
                // they were. One line can ask for 600 * 200 = 120000 samples, so the third of that
                // size passes the limit of 262144.
                if (static_cast<int64_t>(ghost.samples.size()) + n > kMaxGhostSamples) {
                    error = "more than " + std::to_string(kMaxGhostSamples) + " samples";
                } else {
                    for (int64_t k = 0; k < n; ++k)
                        ghost.samples.push_back(
                            GhostSample{static_cast<float>(clock + static_cast<double>(k) / rate), input});
                    // The clock moves by the length asked for, not by n steps: after 0.25 seconds
                    // at rate 30 the next line starts at 0.25, not at 8/30. It is a double so that
                    // rounding does not build up over many lines.
                    clock += seconds;
                }
            }
        } else {
            error = "unknown statement " + word;
        }
        if (!error.empty()) errors->push_back(Where(name, line) + error);
    }
    if (!haveDriver) errors->push_back(name + ": no driver line");
    if (!haveCar) errors->push_back(name + ": no car line");
    if (ghost.samples.empty()) errors->push_back(name + ": no drive line");
    if (errors->size() != before) return false;
    ghost.clock = static_cast<float>(clock);
    if (!haveBestLap) ghost.bestLap = ghost.clock;
    *out = std::move(ghost);
    return true;
}

}  // namespace zr::tools
