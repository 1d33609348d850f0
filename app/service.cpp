#include "app/service.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/run_application.h"
#include "core/base/file_paths.h"
#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"

extern char** environ;

namespace zr {

namespace {

extern "C" void OnStopSignal(int signal) {
    StopRequested().store(signal);
}

std::string ExecutablePath() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    return std::string(buf, static_cast<size_t>(n));
}

std::string UnitDirectory() {
    WString dir = ConfigStore().Find(u"ServiceUnitDir").GetString(u"/etc/systemd/system");
    return ToUtf8(dir);
}

bool IsSystemUnitDirectory(const std::string& dir) {
    return dir == "/etc/systemd/system" || dir == "/etc/systemd/system/";
}

// The user the unit runs as: the configured one; else the installing user; else, when the super-user
// installs, the data folder's owner; else none (systemd then makes a user for the service). False
// when the configured name cannot be a user.
bool ServiceUser(const std::string& dataFolder, std::string* user) {
    const std::string configured = ToUtf8(ConfigStore().Find(u"ServiceUser").GetString(u""));
    if (!configured.empty()) {
        *user = configured;
        return IsValidUserName(configured);
    }
    user->clear();
    uid_t uid = geteuid();
    if (uid == 0) {
        struct stat st;
        if (stat(dataFolder.c_str(), &st) == 0) uid = st.st_uid;
    }
    if (uid != 0)
        if (passwd* pw = getpwuid(uid)) *user = pw->pw_name;
    return true;
}

// A path a unit can hold as it stands: absolute, on one line, without blanks at its ends.
bool IsUnitPath(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    if (path.find_first_of("\r\n") != std::string::npos) return false;
    return !std::isspace(static_cast<unsigned char>(path.back()));
}

std::string EscapeSpecifiers(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

bool SystemdRunning() {
    struct stat st;
    return stat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode);
}

// Runs a program with arguments (no shell) and returns its exit status, -1 when it did not run.
int RunProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool IsValidUserName(const std::string& name) {
    if (name.empty() || name.size() > 32) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        const bool ok = letter || (i > 0 && ((c >= '0' && c <= '9') || c == '-'));
        if (!ok) return false;
    }
    return true;
}

ServiceInstallation ServiceInstallation::ForThisRun() {
    ServiceInstallation what;
    what.executable = ExecutablePath();
    what.dataFolder = CurrentFolder();
    return what;
}

bool IsValidServiceName(WStringView name) {
    if (name.empty() || name.size() > 64) return false;
    for (char16_t c : name) {
        bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                  c == u'_' || c == u'-';
        if (!ok) return false;
    }
    return true;
}

std::string QuoteUnitArgument(const std::string& a) {
    std::string q = "\"";
    for (char c : a) {
        if (c == '"' || c == '\\')
            q += '\\', q += c;
        else if (c == '%')
            q += "%%";  // unit files expand %-specifiers
        else if (c == '$')
            q += "$$";  // and $-variables
        else
            q += c;
    }
    q += '"';
    return q;
}

std::string ServiceUnitText(WStringView name, const std::string& executable,
                            const std::string& workingDirectory, const std::vector<std::string>& arguments,
                            const std::string& user) {
    if (!IsValidServiceName(name) || !IsUnitPath(executable) || !IsUnitPath(workingDirectory)) return {};
    if (!user.empty() && !IsValidUserName(user)) return {};
    std::string exec = QuoteUnitArgument(executable);
    for (const std::string& a : arguments) {
        if (a.find_first_of("\r\n") != std::string::npos) return {};
        exec += " " + QuoteUnitArgument(a);
    }
    std::string n = ToUtf8(name);
    std::string text;
    text += "[Unit]\n";
    text += "Description=zrEngine dedicated server (" + n + ")\n";
    text += "After=network-online.target\n";
    text += "Wants=network-online.target\n\n";
    text += "[Service]\n";
    // The program says when it is ready and when it stops (sd_notify).
    text += "Type=notify\n";
    // Every player's connection is an open file.
    text += "LimitNOFILE=65536\n";
    // Never the super-user: the named user, or one that systemd makes for the service. Either may
    // find the data folder read-only (a user systemd makes always does): what the server writes,
    // its replays, goes into the service's own state folder, /var/lib/<name>, which systemd makes
    // and gives to that user (the program finds it in STATE_DIRECTORY).
    text += user.empty() ? std::string("DynamicUser=yes\n") : "User=" + user + "\n";
    text += "StateDirectory=" + n + "\n";
    text += "WorkingDirectory=" + EscapeSpecifiers(workingDirectory) + "\n";
    text += "ExecStart=" + exec + "\n";
    text += "KillSignal=SIGTERM\n";
    text += "Restart=on-failure\n";
    // A data folder without its script is not mended by starting again.
    text += "RestartPreventExitStatus=" + std::to_string(kExitNoServiceScript) + "\n";
    text += "NoNewPrivileges=yes\n\n";
    text += "[Install]\n";
    text += "WantedBy=multi-user.target\n";
    return text;
}

std::string ServiceStateFolder() {
    const char* variable = std::getenv("STATE_DIRECTORY");
    if (!variable || !*variable) return {};
    std::string folder = variable;
    folder = folder.substr(0, folder.find(':'));
    if (!IsUnitPath(folder)) return {};
    const std::string replays = folder + "/Replays";
    if (mkdir(replays.c_str(), 0755) != 0 && errno != EEXIST) {
        LogMessage("Service: its state folder %s cannot hold replays (error %d); they go into the data folder",
                   folder, errno);
        return {};
    }
    return folder;
}

void InstallService(const ServiceInstallation& what) {
    WString name = ConfigStore().Find(u"ServiceName").GetString(u"");
    if (!IsValidServiceName(name)) {
        LogMessage("Service failed installing: ^1%s^7 is not a service name (letters, digits, '_' and '-')",
                   name);
        return;
    }
    if (what.executable.empty()) {
        LogMessage("Service failed installing: the program's own path is unknown");
        return;
    }
    const WString script = FromUtf8(what.script);
    if (!DiskFileExists(script, what.dataFolder)) {
        LogMessage("Service failed installing: the data folder %s holds no ^1%s^7", what.dataFolder, script);
        return;
    }
    std::string user;
    if (!ServiceUser(what.dataFolder, &user)) {
        LogMessage("Service failed installing: ^1%s^7 is not a user name", user);
        return;
    }
    const std::vector<std::string> args = {what.script, "Service=" + ToUtf8(name)};
    const std::string text = ServiceUnitText(name, what.executable, what.dataFolder, args, user);
    if (text.empty()) {
        LogMessage("Service failed installing: %s or %s cannot be written into a unit file", what.executable,
                   what.dataFolder);
        return;
    }
    const std::string unitDir = UnitDirectory();
    const std::string unitName = ToUtf8(name) + ".service";
    const std::string path = unitDir + "/" + unitName;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST)
            LogMessage("Service already exitst");
        else
            LogMessage("Service failed installing. ErrorCode %d\n", errno);
        return;
    }
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = (close(fd) == 0) && ok;
    if (!ok) {
        int err = errno;
        unlink(path.c_str());
        LogMessage("Service failed installing. ErrorCode %d\n", err);
        return;
    }
    std::string line = QuoteUnitArgument(what.executable);
    for (const std::string& a : args)
        line += " " + a;
    LogMessage("Service installed succesfully at %s", line);
    // It starts with the system from now on.
    if (SystemdRunning() && IsSystemUnitDirectory(unitDir)) {
        RunProgram({"systemctl", "daemon-reload"});
        if (RunProgram({"systemctl", "enable", "--quiet", unitName}) != 0)
            LogMessage("Service %s: systemctl could not enable it; it does not start with the system", name);
    }
}

void RemoveService() {
    WString name = ConfigStore().Find(u"ServiceName").GetString(u"");
    if (!IsValidServiceName(name)) return;
    const std::string unitDir = UnitDirectory();
    const std::string unitName = ToUtf8(name) + ".service";
    const std::string path = unitDir + "/" + unitName;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return;
    const bool managed = SystemdRunning() && IsSystemUnitDirectory(unitDir);
    if (managed && RunProgram({"systemctl", "is-active", "--quiet", unitName}) == 0) {
        LogMessage("Service is still Running");
        return;
    }
    if (managed) RunProgram({"systemctl", "disable", "--quiet", unitName});
    if (unlink(path.c_str()) == 0) {
        LogMessage("Service uninstalled succesfully");
        if (managed) RunProgram({"systemctl", "daemon-reload"});
        return;
    }
    if (errno == EACCES || errno == EPERM)
        LogMessage("Access Denied while trying to remove service");
    else
        LogMessage("Service failed uninstalling. ErrorCode %d", errno);
}

const char* StopSignalName(int signal) {
    switch (signal) {
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        case SIGHUP: return "SIGHUP";
        case SIGQUIT: return "SIGQUIT";
        default: return "a stop request";
    }
}

void InstallStopSignalHandlers() {
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        sigaction(signal, &sa, nullptr);
}

}  // namespace zr
