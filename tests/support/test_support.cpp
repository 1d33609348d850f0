/*
 * Gives tests throwaway folders, a capture of the global log, child programs on pipes, private
 * copies of the demo data and free local ports. A child's output moves only while a test calls one
 * of the waiting or reading methods: each goes through Drain, which appends to one string that
 * keeps everything since the start. The searches run over that whole string. CopyRunData copies
 * the tree first and then rewrites its ports with numbers from FreeLocalPort, which remembers for
 * the whole process what it has handed out.
 */
#include "tests/support/test_support.h"

#include "tests/support/demo_ports.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>

namespace zr::test {

namespace fs = std::filesystem;

std::string TestUnitUser(const std::string& dataFolder) {
    const passwd* pw = getpwuid(geteuid());
    if (pw && pw->pw_uid != 0) return pw->pw_name;
    chmod(dataFolder.c_str(), 0755);
    return "daemon";
}

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "zrtest-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated copy
    // rather than the string itself.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    char* p = mkdtemp(buf.data());
    path_ = p ? std::string(p) : pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void TempDir::Write(const std::string& name, const std::string& content) const {
    fs::path p = fs::path(path_) / name;
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f << content;
}

// A missing file reads as an empty string, which VirtualDisplay::Screen relies on when there is no
// picture to read.
std::string TempDir::Read(const std::string& name) const {
    std::ifstream f(fs::path(path_) / name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

LogCapture::LogCapture(int level) : sink_(new MemorySink), oldVerbosity_(GlobalLog().GetVerbosity()) {
    GlobalLog().AddSink(sink_);
    sink_->SetLevel(level);
}

LogCapture::~LogCapture() {
    // The log must let go of the sink before it is freed, or the next message would go to freed
    // memory.
    GlobalLog().RemoveSink(sink_);
    delete sink_;
    GlobalLog().UpdateVerbosity();
}

std::vector<std::string> LogCapture::Lines() const {
    std::vector<std::string> out;
    for (const auto& l : sink_->Lines())
        out.push_back(ToUtf8(l));
    return out;
}

std::string LogCapture::Text() const {
    std::string text;
    for (const std::string& line : Lines())
        text += line + "\n";
    return text;
}

bool LogCapture::Contains(const std::string& text) const {
    for (const auto& l : Lines())
        if (l.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace zr::test

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <random>

namespace zr::test {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& workingDir) {
    int inPipe[2], outPipe[2];
    // When the pipes cannot be made pid_ stays -1, so Started() is false and Wait returns -1.
    // Close-on-exec keeps these descriptors out of other programs the test starts.
    if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0) return;
    // Everything the child needs is prepared before the fork: it only calls exec-safe functions.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const char* dir = workingDir.empty() ? nullptr : workingDir.c_str();
    pid_t pid = fork();
    if (pid == 0) {
        // dup2 clears close-on-exec on the copies, so 0, 1 and 2 survive the exec while the
        // originals close with it.
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(outPipe[1], 2);
        if (dir && chdir(dir) != 0) _exit(126);
        execv(argv[0], argv.data());
        // _exit leaves out the exit handlers and buffered output inherited from the test. A
        // program that cannot be run therefore still counts as Started(), and Wait returns 127; a
        // working folder that cannot be entered gives 126.
        _exit(127);
    }
    close(inPipe[0]);
    // The parent has to drop its write end: while any copy is open, read never reports the end of
    // the output and out_ would stay open for good.
    close(outPipe[1]);
    pid_ = pid;
    in_ = inPipe[1];
    out_ = outPipe[0];
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& workingDir, const std::vector<std::string>& environment) {
    int inPipe[2], outPipe[2];
    if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0) return;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The parent's environment without the names given, then the given entries.
    std::vector<std::string> entries;
    // Names are compared up to the first '=': a given DISPLAY=:5 drops an inherited DISPLAY=:0, so
    // the child does not see the old value beside the new one.
    for (char** e = environ; e && *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& n : environment)
            if (n.substr(0, n.find('=')) == name) replaced = true;
        if (!replaced) entries.push_back(entry);
    }
    entries.insert(entries.end(), environment.begin(), environment.end());
    // The pointers are taken only once entries is complete, as a growing vector may move its
    // strings.
    std::vector<char*> envp;
    for (std::string& e : entries)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const char* dir = workingDir.empty() ? nullptr : workingDir.c_str();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(outPipe[1], 2);
        if (dir && chdir(dir) != 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(inPipe[0]);
    close(outPipe[1]);
    pid_ = pid;
    in_ = inPipe[1];
    out_ = outPipe[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        // A child still running is asked to stop, as a service is, and ends through its own exit
        // path, where a sanitizer checks its leaks; only one that does not end in time is killed.
        CloseInput();
        kill(pid_, SIGTERM);
        // When the child ends in time, Wait has also read its output to the end, so the search
        // below sees reports written during the exit. A child already waited for has pid_ -1 and
        // skips this block.
        Wait(kChildStopSeconds);
        for (const char* report : {"ERROR: LeakSanitizer", "ERROR: AddressSanitizer", "runtime error:"})
            if (output_.find(report) != std::string::npos)
                ADD_FAILURE() << "a child stopped at the end of the test reported an error:\n" << output_;
    }
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
}

void ChildProcess::WriteInput(const std::string& text) {
    if (in_ >= 0) {
        ssize_t n = write(in_, text.data(), text.size());
        (void)n;
    }
}

void ChildProcess::CloseInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
}

void ChildProcess::Signal(int signal) {
    if (pid_ > 0) kill(pid_, signal);
}

// Takes at most one read of 4096 bytes, so callers loop. The end of the output closes out_ and
// sets it to -1, which they use as the sign that no more can come.
void ChildProcess::Drain(int timeoutMs) {
    if (out_ < 0) return;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return;
    char buf[4096];
    ssize_t n = read(out_, buf, sizeof buf);
    if (n > 0)
        output_.append(buf, static_cast<size_t>(n));
    else if (n == 0) {
        close(out_);
        out_ = -1;
    }
}

bool ChildProcess::WaitForOutput(const std::string& text, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (output_.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= end || out_ < 0)
            return output_.find(text) != std::string::npos;
        Drain(20);
    }
    return true;
}

bool ChildProcess::WaitForLines(const std::string& text, int lines, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (LinesWith(output_, text) < lines) {
        if (std::chrono::steady_clock::now() >= end || out_ < 0) return LinesWith(output_, text) >= lines;
        Drain(20);
    }
    return true;
}

void ChildProcess::ReadOutput(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do
        Drain(10);
    while (std::chrono::steady_clock::now() < end);
}

int ChildProcess::Wait(double seconds) {
    if (pid_ <= 0) return -1;
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // The pipe is emptied on every round, because a child blocked on a full one would never
        // exit.
        Drain(10);
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // The process is reaped and its number may be reused, so no later Signal may use it; a
            // second Wait returns -1.
            pid_ = -1;
            while (out_ >= 0)
                Drain(50);
            // A child ended by a signal is reported as a shell does: SIGTERM, 15, gives 143.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= end) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return -1;
        }
    }
}

namespace {

// The settings that name a port ("Key PORT") or an address with one ("Key host:PORT").
bool IsPortSetting(const std::string& key) {
    static const char* const kKeys[] = {"ListenPort", "QLS_Port", "QLS_PushPort", "MPPort", "LobbyPort",
                                        "LobbyMasterPort", "HttpPort", "PushPort"};
    return std::find_if(std::begin(kKeys), std::end(kKeys), [&](const char* k) { return key == k; }) != std::end(kKeys);
}
bool IsAddressSetting(const std::string& key) {
    return key == "HighscoreHost" || key == "QLS_ForwardIP" || key == "QLS_UpdateHost";
}

// The copy's ports are its own, so that no test reaches a host's game, server or service
// (demo_ports.h): ListenPort is 0 (the system picks), and every other demo port in Config.cfg,
// Server.cfg and Online/Service.cfg is a FreeLocalPort, the same one wherever the demo names the
// same port.
void RewriteDemoPorts(const std::string& to) {
    std::map<int32_t, int32_t> mapped;
    auto replacement = [&](const std::string& key, int32_t port) {
        if (key == "ListenPort") return 0;
        // The first sight of a port inserts a placeholder and draws its replacement; later ones,
        // in any of the three files, find the same number.
        auto [at, fresh] = mapped.emplace(port, 0);
        if (fresh) at->second = FreeLocalPort();
        return at->second;
    };
    // The groups are the indent with an optional VAR, the key, the gap, a host with its colon, the
    // port and trailing blanks. In "VAR HttpPort 8080" group 4 is unmatched and group 5 is 8080;
    // in "QLS_UpdateHost localhost:8080" group 4 is "localhost:".
    const std::regex line(R"(^(\s*(?:VAR\s+)?)(\w+)(\s+)([^\s:]+:)?(\d+)(\s*)$)");
    for (const char* name : {"Config.cfg", "Server.cfg", "Online/Service.cfg"}) {
        const std::string path = to + "/" + name;
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        std::string text, out, l;
        while (std::getline(in, l)) {
            const bool cr = !l.empty() && l.back() == '\r';
            if (cr) l.pop_back();
            std::smatch m;
            // A host in front decides which list of keys applies. ListenPort is rewritten whatever
            // its value, the others only when they hold a demo port.
            if (std::regex_match(l, m, line) && (m[4].matched ? IsAddressSetting(m[2]) : IsPortSetting(m[2])) &&
                (IsDemoPort(std::stoi(m[5])) || m[2] == "ListenPort"))
                l = m[1].str() + m[2].str() + m[3].str() + m[4].str() +
                    std::to_string(replacement(m[2], std::stoi(m[5]))) + m[6].str();
            out += l + (cr ? "\r\n" : "\n");
        }
        // Closed before the same path is truncated for writing.
        in.close();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << out;
    }
}

}  // namespace

void CopyRunData(const std::string& to) {
    const char* from = std::getenv("ZR_TEST_DATA");
    if (!from || !fs::is_directory(from)) {
        ADD_FAILURE() << "the assembled demo data is missing (ZR_TEST_DATA: " << (from ? from : "not set")
                      << "); run the tests with CTest after a build";
        return;
    }
    std::error_code ec;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) ADD_FAILURE() << "copying the demo data from " << from << " failed: " << ec.message();
    RewriteDemoPorts(to);
}

// An empty line is kept, and a last line without a line feed counts: "a\r\n\nb" gives "a", "" and
// "b".
std::vector<std::string> SplitOutputLines(const std::string& output) {
    std::vector<std::string> lines;
    std::string cur;
    for (char c : output) {
        if (c == '\n') {
            if (!cur.empty() && cur.back() == '\r') cur.pop_back();
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

int LinesWith(const std::string& output, const std::string& text) {
    int n = 0;
    for (const std::string& line : SplitOutputLines(output))
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

namespace {

// Whether the port can be bound now for both UDP and TCP (any address).
bool PortBindsBoth(int32_t port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    at.sin_port = htons(static_cast<uint16_t>(port));
    const int udp = socket(AF_INET, SOCK_DGRAM, 0);
    const int tcp = socket(AF_INET, SOCK_STREAM, 0);
    // Both sockets hold the port at the same moment, and neither sets an address-reuse option, so
    // a port in use by either protocol fails. They are closed before returning, which frees it for
    // the caller.
    const bool both = udp >= 0 && tcp >= 0 && bind(udp, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
                      bind(tcp, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    if (tcp >= 0) close(tcp);
    if (udp >= 0) close(udp);
    return both;
}

}  // namespace

bool MakeLoopbackCertificate(const TempDir& dir, std::string* cert, std::string* key, std::string* error) {
    *key = dir.File("key.pem");
    *cert = dir.File("cert.pem");
    // -nodes leaves the key without a passphrase, so a server can load it unattended; the
    // subjectAltName is what clients match an IP address against.
    ChildProcess openssl("/usr/bin/openssl",
                         {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", *key, "-out", *cert, "-days", "2",
                          "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
                         dir.Path());
    if (openssl.Wait(kEventTimeout) == 0) return true;
    *error = openssl.Output();
    return false;
}

int32_t FreeLocalPort() {
    // Below the range the system takes the local ports of outgoing connections from: a port of that
    // range, free now, may be any connection's a moment later (a machine running many network
    // tests at once makes thousands), and the program meant to listen on it could not.
    int32_t ephemeralLow = 32768;
    // Only the first number of the file is read; if it cannot be opened, 32768 stays. That gives
    // ports 20767 to 32767.
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemeralLow;
    const int32_t high = std::clamp(ephemeralLow - 1, 2048, 65535);
    const int32_t low = std::max(1024, high - 12000);
    // A port handed out once is not handed out again by this process (a test may want two); a
    // forked process draws from a sequence of its own.
    static std::vector<int32_t> given;
    static std::mutex mutex;
    static std::mt19937 random;
    static pid_t seededFor = 0;
    std::lock_guard<std::mutex> hold(mutex);
    // A forked child inherits the generator's state; without a new seed it would draw the same
    // ports as its parent.
    if (seededFor != getpid()) {
        seededFor = getpid();
        random.seed(static_cast<uint32_t>(seededFor) * 2654435761u ^
                    static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    }
    for (int attempt = 0; attempt < 256; ++attempt) {
        const int32_t port = std::uniform_int_distribution<int32_t>(low, high)(random);
        if (IsDemoPort(port) || std::find(given.begin(), given.end(), port) != given.end() || !PortBindsBoth(port))
            continue;
        given.push_back(port);
        return port;
    }
    return 0;
}

bool ReadPipeLine(int fd, std::string* line, int timeoutMs) {
    line->clear();
    for (;;) {
        pollfd q{fd, POLLIN, 0};
        if (poll(&q, 1, timeoutMs) <= 0) return false;
        char c = 0;
        // One byte at a time, so that nothing after the line feed is taken from the pipe. The
        // time-out starts anew for every byte, and on failure the line keeps what had come.
        if (read(fd, &c, 1) != 1) return false;
        if (c == '\n') return true;
        line->push_back(c);
    }
}

}  // namespace zr::test
