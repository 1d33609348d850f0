// Running as a system service (a systemd unit): installing and removing the unit, and the stop
// request that arrives as SIGTERM.
#pragma once

#include <atomic>

#include "core/base/strings.h"

namespace zr {

// Service names are letters, digits, '_' and '-' (at most 64).
bool IsValidServiceName(WStringView name);

// The unit file's text for a service that runs the program with the arguments given.
std::string ServiceUnitText(WStringView name, const std::string& executable,
                            const std::string& workingDirectory, const std::vector<std::string>& arguments,
                            const std::string& user);

// Quotes one argument for a unit file's command line (no shell involved).
std::string QuoteUnitArgument(const std::string& argument);

// INSTALLSERVICE and UNINSTALLSERVICE, driven by the configuration keys "ServiceName",
// "ServiceUnitDir" (default /etc/systemd/system) and "ServiceUser".
void InstallService();
void RemoveService();

// Set by SIGTERM and SIGINT; the main loop stops the engine when it sees it.
std::atomic<bool>& StopRequested();
void InstallStopSignalHandlers();

}  // namespace zr
