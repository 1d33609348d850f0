// The program's command line: split at blanks, then each argument handled in order.
#pragma once

#include <functional>
#include <vector>

#include "core/base/strings.h"

namespace zr {

struct ApplicationSettings;

// Splits at every blank (only the blank separates; tabs and quotes are ordinary characters). Two
// blanks in a row, or an empty line, give empty arguments.
std::vector<WString> SplitCommandLine(WStringView line);

struct CommandLineActions {
    // "OutputFiles=1": copy every file opened from disk under "Output".
    std::function<void()> enableOutputCopies;
    // "ForcePath=1": change to the program's own folder.
    std::function<void()> forcePath;
    // "Service=NAME": run as a service under that name.
    std::function<void(const WString&)> runService;
};

// Handles the arguments in order; returns true in every case.
bool ParseCommandLine(const std::vector<WString>& arguments, ApplicationSettings& settings,
                      const CommandLineActions& actions);

}  // namespace zr
