// Ghost files from a text (`zrdata ghost`): the recorded rival a demo track's ghost ride races.
//
// One statement a line ('#' starts a comment):
//
//   driver NAME...      the driver's name (the rest of the line; required)
//   car NAME            the car, a file name under Vehicles without ".ZRC" (required)
//   slot N              the grid place the ghost starts from, 0 to 7 (default 0)
//   bestLap SECONDS     the best lap the file names (default: the whole recorded time)
//   rate N              samples a second of the drive lines after it, 1 to 200 (default 30)
//   drive SECONDS [throttle T] [brake B] [handbrake H] [steer S] [gear G]
//                       holds these inputs for SECONDS (above 0, at most 600): a sample at its
//                       start, then one every 1/rate seconds. Unnamed inputs are 0, the gear 1;
//                       throttle, brake and handbrake 0 to 1, steer -1 to 1, gear -1 to 7.
//
// The recording is the game's own (GhostRecording): its clock is the end of the last drive line,
// the car setup the default one. At most kMaxGhostSamples samples in all.
#pragma once

#include <string>
#include <vector>

namespace zr {
class GhostRecording;
}

namespace zr::tools {

inline constexpr int kMaxGhostSamples = 1 << 18;

// Reads the text into the recording. False when it is wrong; each problem is one message in
// errors, starting "<name>:<line>: " (or "<name>: ").
bool ReadGhostSource(const std::string& text, const std::string& name, GhostRecording* out,
                     std::vector<std::string>* errors);

}  // namespace zr::tools
