// How long the program takes to become useful, beside the start of a trivial program.
//
//   startup_timing [--runs N] [--program PATH] [--data FOLDER]
//
// Figures (medians of N runs, each in a fresh copy of the demo data):
//   - "true": launch to exit of /bin/true, the cost of starting any program;
//   - the dedicated server ("zrgame Server.cfg"): launch to its answer to the first console line
//     (VER, written at launch), and its resident memory at that moment;
//   - the game, headless at 800 x 600: launch to the first presented frame (a script waits one frame
//     after the start-up script, less a closing BLOCK, and prints a marker), on the second start in
//     the same folder, so that whatever the first start cached is used; the first start is shown too;
//   - a plain program that makes the same window and GL context, clears and swaps once: the least
//     that any program showing a frame pays on this display.
// Each is printed with its ratio to "true".
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A line of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"); 0 when unknown.
long StatusKb(int pid, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key) + 1);
    return 0;
}

double TimeTrue() {
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/true", "true", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return Seconds(start, Clock::now());
}

std::string FreshData(const std::string& from) {
    char pattern[] = "/tmp/zr_startup_XXXXXX";
    std::string dir = mkdtemp(pattern);
    std::error_code ec;
    fs::copy(from, dir, fs::copy_options::recursive, ec);
    return dir;
}

struct ServerRun {
    double seconds = -1;
    long rssKb = 0;
};

ServerRun TimeServer(const std::string& program, const std::string& data) {
    std::string dir = FreshData(data);
    ServerRun run;
    {
        auto start = Clock::now();
        zr::test::ChildProcess server(program, {"Server.cfg"}, dir);
        if (server.Started()) {
            server.WriteInput("VER\n");
            if (server.WaitForOutput("zrEngine [Build", 30)) {
                run.seconds = Seconds(start, Clock::now());
                run.rssKb = StatusKb(server.Pid(), "VmRSS:");
            }
            server.WriteInput("EXIT\n");
            server.Wait(30);
        }
    }
    fs::remove_all(dir);
    return run;
}

// Launch to first presented frame, for the first and the second start in one folder.
double TimePlainFirstFrame(const std::string& program) {
    auto start = Clock::now();
    zr::test::ChildProcess plain(program, {}, "", {"ZR_HEADLESS=1"});
    double t = -1;
    if (plain.Started() && plain.WaitForOutput("first frame shown", 60)) t = Seconds(start, Clock::now());
    plain.Wait(60);
    return t;
}

std::pair<double, double> TimeGame(const std::string& program, const std::string& data) {
    std::string dir = FreshData(data);
    // The demo's start-up script, then one frame, then a marker: the frame is the first the player
    // sees, the profile page's (a closing BLOCK of the script is left out).
    std::ifstream in(dir + "/Autoexec.cfg", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    while (!lines.empty() && (lines.back().empty() || lines.back() == "BLOCK")) lines.pop_back();
    std::stringstream script;
    for (const std::string& line : lines) script << line << "\r\n";
    script << "WAIT 0.000001\r\nPRINTMLPSTACK\r\nEXIT\r\n";
    std::ofstream(dir + "/StartupTiming.cfg", std::ios::binary) << script.str();
    double times[2] = {-1, -1};
    for (double& t : times) {
        auto start = Clock::now();
        // The shader cache of this folder alone: the first start finds it empty.
        zr::test::ChildProcess game(program, {"StartupTiming.cfg"}, dir,
                                    {"ZR_HEADLESS=1", "ZR_SHADER_CACHE=" + dir + "/ShaderCache"});
        if (!game.Started()) break;
        if (game.WaitForOutput("MLPStack has", 60)) t = Seconds(start, Clock::now());
        game.CloseInput();
        game.Wait(60);
        if (t < 0)
            std::fprintf(stderr, "the game did not show its first frame:\n%s\n", game.Output().c_str());
    }
    fs::remove_all(dir);
    return {times[0], times[1]};
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 7;
    std::string program = ZRGAME_PATH;
    std::string data = ZR_RUNDATA;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
        if (a == "--program") program = argv[i + 1];
        if (a == "--data") data = argv[i + 1];
    }
    std::vector<double> trivial, server, gameFirst, gameSecond, plainFrame;
    std::vector<double> rss;
    for (int i = 0; i < runs; ++i) {
        trivial.push_back(TimeTrue());
        ServerRun s = TimeServer(program, data);
        if (s.seconds >= 0) {
            server.push_back(s.seconds);
            rss.push_back(static_cast<double>(s.rssKb));
        }
        const double p = TimePlainFirstFrame(ZR_PLAIN_FIRST_FRAME);
        if (p >= 0) plainFrame.push_back(p);
        auto g = TimeGame(program, data);
        if (g.first >= 0) gameFirst.push_back(g.first);
        if (g.second >= 0) gameSecond.push_back(g.second);
    }
    const double t = Median(trivial);
    std::printf("program: %s\n", program.c_str());
    std::printf("%-52s %10s %10s\n", "start-up (median of runs)", "ms", "x true");
    std::printf("%-52s %10.2f %10.1f\n", "true", t * 1000, 1.0);
    std::printf("%-52s %10.2f %10.1f\n", "server: launch to the answer of its first console line",
                Median(server) * 1000, Median(server) / t);
    std::printf("%-52s %10.0f\n", "server: resident memory then (KiB)", Median(rss));
    std::printf("%-52s %10.2f %10.1f\n", "game: first start to the first presented frame",
                Median(gameFirst) * 1000, Median(gameFirst) / t);
    std::printf("%-52s %10.2f %10.1f\n", "game: second start to the first presented frame",
                Median(gameSecond) * 1000, Median(gameSecond) / t);
    std::printf("%-52s %10.2f %10.1f\n", "plain window and GL context to their first frame",
                Median(plainFrame) * 1000, Median(plainFrame) / t);
    return server.empty() || gameSecond.empty() ? 1 : 0;
}
