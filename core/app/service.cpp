/*
 * Writes a systemd unit that starts this same executable as a server, removes it again, and turns
 * SIGTERM and SIGINT into a flag. InstallService and RemoveService build the same unit path from
 * the configuration, and both check the service name before it becomes part of that path.
 * Installing collects the executable's path, folder and user, has ServiceUnitText lay out the
 * file, and creates it on disk. The signal side is separate: the handler sets g_stop, and whoever
 * holds the reference from StopRequested polls it.
 */
#include "core/app/service.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/base/text_tree.h"

extern char** environ;

namespace zr {

namespace {

std::atomic<bool> g_stop{false};

// Runs in signal context, where hardly any library call is allowed, so it just stores the flag and
// leaves logging and shut-down to the code that polls it.
extern "C" void OnStopSignal(int) {
    g_stop.store(true);
}

std::string ExecutablePath() {
    char buf[PATH_MAX];
    // readlink adds no terminating NUL, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    return std::string(buf, static_cast<size_t>(n));
}

std::string UnitDirectory() {
    WString dir = ConfigStore().Find(u"ServiceUnitDir").GetString(u"/etc/systemd/system");
    return ToUtf8(dir);
}

// A configured name is taken as it stands. Otherwise an effective uid of 1000 gives that account's
// name, while uid 0 or a uid without a passwd entry gives "nobody".
std::string ServiceUser() {
    WString configured = ConfigStore().Find(u"ServiceUser").GetString(u"");
    if (!configured.empty()) return ToUtf8(configured);
    uid_t uid = geteuid();
    if (uid != 0)
        if (passwd* pw = getpwuid(uid)) return pw->pw_name;
    // Never as the super-user.
    return "nobody";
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
    // posix_spawnp finds the end of the arguments by this null pointer. The other pointers refer
    // to the strings in args, which outlive the call.
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    // A child ended by a signal also gives -1, so callers that compare with 0 count it as a
    // failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// The name becomes a file name and unit text without quoting; refusing '/', '.', spaces and line
// breaks keeps it one plain word inside the unit folder.
bool IsValidServiceName(WStringView name) {
    if (name.empty() || name.size() > 64) return false;
    for (char16_t c : name) {
        bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                  c == u'_' || c == u'-';
        if (!ok) return false;
    }
    return true;
}

// The quotes are added even when nothing needs them, so spaces stay inside one argument: say "5%"
// gives "say \"5%%\"" between outer quotes.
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
    std::string exec = QuoteUnitArgument(executable);
    for (const std::string& a : arguments)
        exec += " " + QuoteUnitArgument(a);
    std::string n = ToUtf8(name);
    std::string text;
    text += "[Unit]\n";
    text += "Description=zrEngine dedicated server (" + n + ")\n";
    text += "After=network-online.target\n";
    text += "Wants=network-online.target\n\n";
    text += "[Service]\n";
    text += "Type=simple\n";
    text += "User=" + user + "\n";
    text += "WorkingDirectory=" + QuoteUnitArgument(workingDirectory) + "\n";
    text += "ExecStart=" + exec + "\n";
    // This is one of the two signals OnStopSignal handles, so stopping the unit arrives as a stop
    // request.
    text += "KillSignal=SIGTERM\n";
    text += "Restart=on-failure\n";
    text += "NoNewPrivileges=yes\n\n";
    text += "[Install]\n";
    text += "WantedBy=multi-user.target\n";
    return text;
}

void InstallService() {
    WString name = ConfigStore().Find(u"ServiceName").GetString(u"");
    if (!IsValidServiceName(name)) {
        LogMessage("Service failed installing: ^1%s^7 is not a service name (letters, digits, '_' and '-')",
                   name);
        return;
    }
    std::string exe = ExecutablePath();
    if (exe.empty()) {
        LogMessage("Service failed installing: the program's own path is unknown");
        return;
    }
    std::string folder = exe.substr(0, exe.rfind('/'));
    std::vector<std::string> args = {"ForcePath=1", "Server.cfg", "Service=" + ToUtf8(name)};
    std::string text = ServiceUnitText(name, exe, folder, args, ServiceUser());
    std::string path = UnitDirectory() + "/" + ToUtf8(name) + ".service";
    // O_EXCL makes the creation fail with EEXIST when the unit is already there, so an existing
    // file is not overwritten.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST)
            LogMessage("Service already exitst");
        else
            LogMessage("Service failed installing. ErrorCode %d\n", errno);
        return;
    }
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close runs even after a failed write, and its own failure counts too, because some file
    // systems report a write error only then.
    ok = (close(fd) == 0) && ok;
    if (!ok) {
        // Saved first, since unlink may change errno.
        int err = errno;
        unlink(path.c_str());
        LogMessage("Service failed installing. ErrorCode %d\n", err);
        return;
    }
    std::string line = QuoteUnitArgument(exe);
    for (const std::string& a : args)
        line += " " + a;
    LogMessage("Service installed succesfully at %s", line);
    // A unit put in another folder by ServiceUnitDir is written without asking systemd to reload.
    if (SystemdRunning() && UnitDirectory() == "/etc/systemd/system")
        RunProgram({"systemctl", "daemon-reload"});
}

void RemoveService() {
    WString name = ConfigStore().Find(u"ServiceName").GetString(u"");
    if (!IsValidServiceName(name)) return;
    std::string path = UnitDirectory() + "/" + ToUtf8(name) + ".service";
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return;
    // Exit status 0 from is-active means the unit runs, and its file is then kept.
    if (SystemdRunning() &&
        RunProgram({"systemctl", "is-active", "--quiet", ToUtf8(name) + ".service"}) == 0) {
        LogMessage("Service is still Running");
        return;
    }
    if (unlink(path.c_str()) == 0) {
        LogMessage("Service uninstalled succesfully");
        if (SystemdRunning() && UnitDirectory() == "/etc/systemd/system")
            RunProgram({"systemctl", "daemon-reload"});
        return;
    }
    if (errno == EACCES || errno == EPERM)
        LogMessage("Access Denied while trying to remove service");
    else
        LogMessage("Service failed uninstalling. ErrorCode %d", errno);
}

std::atomic<bool>& StopRequested() {
    return g_stop;
}

// The empty braces leave sa_flags at 0, without SA_RESTART, so many blocking calls return EINTR on
// a signal and their caller gets a chance to look at the flag.
void InstallStopSignalHandlers() {
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

}  // namespace zr
