// Running as a system service (a systemd unit): installing and removing the unit, and the stop
// signals (a service manager's stop request arrives as SIGTERM).
#pragma once

#include <string>
#include <vector>

#include "core/base/strings.h"
#include "core/engine/stop_request.h"

namespace zr {

// Service names are letters, digits, '_' and '-' (at most 64).
bool IsValidServiceName(WStringView name);
// User names a unit may run as: a letter or '_', then letters, digits, '_' and '-' (at most 32).
bool IsValidUserName(const std::string& name);
// The super-user: "root", or any name this machine gives the user id 0.
bool IsSuperUserName(const std::string& name);

// What a service runs: the program, in the data folder of the run that installed it, with the
// dedicated server's script.
struct ServiceInstallation {
    std::string executable;  // absolute path of the program file
    std::string dataFolder;  // absolute path: the unit's working folder
    std::string script = "Server.cfg";
    // The program file of this process and its working folder (the data folder it mounted).
    static ServiceInstallation ForThisRun();
};

// The unit file's text for a service that runs the program with the arguments given in the working
// folder, as the user given (empty: a user systemd makes for the service; never the super-user, whom
// it refuses).
// Written in systemd's own syntax: the folder as it stands, the command line's words each in
// quotation marks; '%' and '$' are escaped wherever systemd would expand them. Empty when a path
// or the user cannot be written into a unit (a line end, a relative path, a name systemd refuses).
std::string ServiceUnitText(WStringView name, const std::string& executable,
                            const std::string& workingDirectory, const std::vector<std::string>& arguments,
                            const std::string& user);

// Why the unit's user (empty: a user systemd makes, DynamicUser=yes) could not start the service:
// a folder on the way to the program or the data folder that it may not enter, a program it may not
// run or a data folder it may not list (by the files' owners and modes), a folder under /tmp that a
// made user's unit does not see, or a user this machine does not have. Empty when nothing stands in the way.
std::vector<std::string> ServiceReachProblems(const ServiceInstallation& what, const std::string& user);

// The folder a service run writes into (its replays, under "Replays" there, made when missing):
// the state folder systemd gives the service (STATE_DIRECTORY, the unit's StateDirectory=); empty
// outside a service or when that folder cannot hold replays (said in the log).
std::string ServiceStateFolder();

// Quotes one argument for a unit file's command line (no shell involved).
std::string QuoteUnitArgument(const std::string& argument);

// INSTALLSERVICE: writes the unit "<ServiceName>.service" into "ServiceUnitDir" (default
// /etc/systemd/system) and, when systemd runs and that is its folder, reloads systemd and enables
// the unit, so that the server starts with the system. The unit runs
//   <executable> <script> Service=<name>
// in the data folder, as "ServiceUser" (default: the installing user, or the data folder's owner
// when that is the super-user, or a user systemd makes; a ServiceUser who is the super-user is
// refused, with what to do). Nothing is written when the data folder lacks the script, or when that
// user could not reach the program or the data (ServiceReachProblems: the log says why and what to
// do). The log says as whom the unit runs and whether it was enabled (and why not).
void InstallService(const ServiceInstallation& what);
// UNINSTALLSERVICE: disables and removes the unit (not while it runs).
void RemoveService();

// The stop signals: SIGTERM (a service manager's stop), SIGINT (Ctrl-C), SIGHUP (the terminal that
// runs the program closed) and SIGQUIT each store their number in StopRequested
// (core/engine/stop_request.h) and nothing else; the main loop ends the run when it sees it. A
// second stop signal, of any of the four, ends the program at once by that signal's default action
// (an end that hangs can be cut short). System calls a signal arrives in are restarted.
void InstallStopSignalHandlers();
// "SIGHUP" and the like, for the log.
const char* StopSignalName(int signal);

}  // namespace zr
