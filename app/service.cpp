#include "app/service.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/run_application.h"
#include "core/base/file_paths.h"
#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "platform/service/service_notify.h"

extern char** environ;

namespace zr {

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// The first stop signal asks for the end. A second one (any of them) is a user or a service manager
// that will not wait for an end that hangs: the stop signals take their default action again, and
// this one, raised anew, ends the program when the handler returns.
extern "C" void OnStopSignal(int signal) {
    int none = 0;
    if (StopRequested().compare_exchange_strong(none, signal)) return;
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int s : kStopSignals)
        sigaction(s, &fallback, nullptr);
    raise(signal);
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
// installs, the data folder's owner; else none (systemd then makes a user for the service). False,
// with why, when the configured name cannot be a user or is the super-user (by name or by its id).
bool ServiceUser(const std::string& dataFolder, std::string* user, std::string* why) {
    const std::string configured = ToUtf8(ConfigStore().Find(u"ServiceUser").GetString(u""));
    if (!configured.empty()) {
        *user = configured;
        if (!IsValidUserName(configured)) {
            *why = "^1" + configured + "^7 is not a user name";
            return false;
        }
        if (IsSuperUserName(configured)) {
            *why = "ServiceUser ^1" + configured +
                   "^7 is the super-user, and the service never runs as the super-user. Name a user who "
                   "may read the program and the data folder, or remove ServiceUser";
            return false;
        }
        return true;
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

// Who a unit runs as, for the check that it reaches its program and data folder.
struct UnitIdentity {
    std::string who;  // for the log: "user NAME" or the user systemd makes
    bool dynamic = false;
    uid_t uid = 0;
    std::vector<gid_t> groups;
};

// The unit's user as this machine knows it; false when a named user does not exist.
bool FindUnitIdentity(const std::string& user, UnitIdentity* id) {
    if (user.empty()) {
        // DynamicUser=yes: a fresh uid with a group of its own and no other; it owns nothing here.
        id->who = "the user systemd makes for the service (DynamicUser=yes)";
        id->dynamic = true;
        id->uid = static_cast<uid_t>(-2);
        return true;
    }
    id->who = "user " + user;
    passwd* pw = getpwnam(user.c_str());
    if (!pw) return false;
    id->uid = pw->pw_uid;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (getgrouplist(user.c_str(), pw->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        getgrouplist(user.c_str(), pw->pw_gid, groups.data(), &count);
    }
    groups.resize(static_cast<size_t>(std::max(count, 0)));
    id->groups = groups;
    return true;
}

// Whether the identity has the permission bits (R_OK, X_OK) on the file by its mode (the
// super-user has them all).
bool Permits(const struct stat& st, const UnitIdentity& id, int bits) {
    if (!id.dynamic && id.uid == 0) return true;
    mode_t mode = st.st_mode & 07;
    if (st.st_uid == id.uid)
        mode = (st.st_mode >> 6) & 07;
    else if (std::find(id.groups.begin(), id.groups.end(), st.st_gid) != id.groups.end())
        mode = (st.st_mode >> 3) & 07;
    const mode_t wanted = ((bits & R_OK) ? 04 : 0) | ((bits & X_OK) ? 01 : 0);
    return (mode & wanted) == wanted;
}

std::string OwnerAndMode(const struct stat& st) {
    const passwd* pw = getpwuid(st.st_uid);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string("owner ") + (pw ? pw->pw_name : std::to_string(st.st_uid)) + ", mode " + mode;
}

// Why the identity cannot reach the path with the bits (every folder on the way entered), added to
// problems. A path under /tmp or /var/tmp is out of reach of a user systemd makes, whose unit gets
// a /tmp of its own.
void AddReachProblems(const std::string& path, int bits, const UnitIdentity& id, std::vector<std::string>* problems) {
    auto add = [problems](const std::string& problem) {
        if (std::find(problems->begin(), problems->end(), problem) == problems->end()) problems->push_back(problem);
    };
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) {
        add(path + " cannot be found (error " + std::to_string(errno) + ")");
        return;
    }
    const std::string real = resolved;
    if (id.dynamic)
        for (const std::string hidden : {"/tmp", "/var/tmp"})
            if (real.rfind(hidden + "/", 0) == 0)
                add(real + " is under " + hidden + ", which the service does not see (DynamicUser=yes gives it a " +
                    hidden + " of its own)");
    size_t at = 0;
    while (true) {
        const size_t next = real.find('/', at + 1);
        const std::string part = next == std::string::npos ? real : real.substr(0, next);
        const std::string folder = part.empty() ? "/" : part;
        struct stat st;
        if (stat(folder.c_str(), &st) != 0) {
            add(folder + " cannot be read (error " + std::to_string(errno) + ")");
            return;
        }
        if (next == std::string::npos) {
            if (!Permits(st, id, bits))
                add(id.who + " may not " + ((bits & R_OK) ? "read " : "run ") + folder + " (" + OwnerAndMode(st) +
                    ")");
            return;
        }
        if (!Permits(st, id, X_OK)) {
            add(id.who + " may not enter " + folder + " (" + OwnerAndMode(st) + ")");
            return;
        }
        at = next;
    }
}

}  // namespace

bool IsSuperUserName(const std::string& name) {
    if (name == "root") return true;
    const passwd* pw = getpwnam(name.c_str());
    return pw && pw->pw_uid == 0;
}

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
    if (!user.empty() && (!IsValidUserName(user) || IsSuperUserName(user))) return {};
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
    text += "LimitNOFILE=" + std::to_string(kServiceOpenFiles) + "\n";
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

std::vector<std::string> ServiceReachProblems(const ServiceInstallation& what, const std::string& user) {
    UnitIdentity id;
    if (!FindUnitIdentity(user, &id))
        return {"there is no user " + user + " on this machine (make it, e.g. useradd --system " + user +
                ", or name another ServiceUser)"};
    std::vector<std::string> problems;
    // The program is run; the data folder is entered and listed.
    const std::pair<std::string, int> checks[] = {{what.executable, X_OK}, {what.dataFolder, R_OK | X_OK}};
    for (const auto& [path, bits] : checks)
        AddReachProblems(path, bits, id, &problems);
    return problems;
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
    std::string user, why;
    if (!ServiceUser(what.dataFolder, &user, &why)) {
        LogMessage("Service failed installing: %s; no unit was written", FromUtf8(why));
        return;
    }
    // A unit whose user cannot reach the program or its data would only fail at every start.
    const std::vector<std::string> problems = ServiceReachProblems(what, user);
    if (!problems.empty()) {
        std::string why;
        for (const std::string& p : problems)
            why += (why.empty() ? "" : "; ") + p;
        LogMessage("Service failed installing: %s. Put the program and the data folder where the service's user "
                   "may read them (for example under /opt or /srv, not in a home folder or /tmp), or name a "
                   "ServiceUser who may; no unit was written",
                   why);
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
    LogMessage("Service %s: the unit %s runs it as %s", name, path,
               user.empty() ? std::string("a user systemd makes for it (DynamicUser=yes)") : "user " + user);
    // It starts with the system from now on, where systemd reads it.
    if (!IsSystemUnitDirectory(unitDir)) {
        LogMessage("Service %s is not enabled: its unit is in %s, not in /etc/systemd/system where systemd looks "
                   "for it (systemctl link %s, then systemctl enable %s, would enable it)",
                   name, unitDir, path, unitName);
    } else if (!SystemdRunning()) {
        LogMessage("Service %s is not enabled: systemd does not run on this machine", name);
    } else {
        RunProgram({"systemctl", "daemon-reload"});
        if (RunProgram({"systemctl", "enable", "--quiet", unitName}) == 0)
            LogMessage("Service %s is enabled: it starts with the system (systemctl start %s starts it now)", name,
                       unitName);
        else
            LogMessage("Service %s is not enabled: systemctl could not enable it; it does not start with the system",
                       name);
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
    // A signal interrupts no system call: reads, writes and waits carry on where they were (those
    // that wait with a time-out, such as poll, still return early, and the loop sees the request).
    sa.sa_flags = SA_RESTART;
    // One stop handler at a time: a second signal is seen after the first has been stored.
    sigemptyset(&sa.sa_mask);
    for (int s : kStopSignals)
        sigaddset(&sa.sa_mask, s);
    for (int s : kStopSignals)
        sigaction(s, &sa, nullptr);
}

}  // namespace zr
