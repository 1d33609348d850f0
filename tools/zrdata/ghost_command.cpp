// zrdata ghost <input.txt> <output.zrGhost>
//
// Writes a ghost file from its text (tools/zrdata/ghost_source.h) with the game's own ghost writer,
// and reads it back with the game's reader before it is kept. A wrong text is reported as
// file:line: reason, and nothing is written (exit status 1).

#include <string>
#include <vector>

#include "actors/drivers/ghost_recording.h"
#include "core/base/stream.h"
#include "core/base/strings.h"
#include "tools/zrdata/commands.h"
#include "tools/zrdata/ghost_source.h"

namespace zr::tools {

int RunGhost(const std::vector<std::string>& args) {
    const Command& command = *FindCommand("ghost");
    std::string input, output;
    int32_t version = 0;
    if (const int code = ReadSourceArguments(command, args, 0, 0, &input, &output, &version)) return code;
    std::string text;
    if (!ReadInputFile(input, &text)) return kExitData;
    GhostRecording ghost;
    std::vector<std::string> problems;
    if (!ReadGhostSource(text, input, &ghost, &problems)) {
        for (const std::string& problem : problems) PrintError(problem);
        return kExitData;
    }
    const std::vector<uint8_t> bytes = ghost.Encode();
    // What the game will read: the same samples.
    MemoryStream check(FromUtf8(output), bytes);
    GhostRecording back;
    if (!back.Read(check, true) || back.samples.size() != ghost.samples.size()) {
        PrintError(output + ": the ghost does not read back");
        return kExitData;
    }
    return WriteOutputFile(output, bytes) ? kExitOk : kExitData;
}

}  // namespace zr::tools
