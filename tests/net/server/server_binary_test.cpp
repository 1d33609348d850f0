// The dedicated server as the real program: `zrgame` with a server script that pushes zrServerMLP
// and REPLAYs a recorded demo race. Its start-up lines come in order, ten games load ("Loading
// game", "ActiveGameCount = 10"), a service manager's notification socket hears READY=1 and, on
// SIGTERM, STOPPING=1; the ten games are terminated and the program exits 0. The service unit the
// program writes passes systemd-analyze verify.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/service.h"
#include "core/base/file_system.h"
#include "core/engine/command_queue.h"
#include "core/engine/session_commands.h"
#include "game/game_commands.h"
#include "game/session_launcher.h"
#include "tests/net/server/server_fixture.h"

namespace zr::test {
namespace {

// A datagram socket where the program's notifications arrive.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& path) : path_(path) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~NotifySocket() {
        close(fd_);
        unlink(path_.c_str());
    }
    bool Bound() const { return bound_; }
    // Waits until a message holding the text has arrived; everything read is kept.
    bool WaitFor(const std::string& text, double seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (received_.find(text) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n > 0) received_.append(buffer, static_cast<size_t>(n)).append("\n");
        }
        return true;
    }
    const std::string& Received() const { return received_; }

private:
    std::string path_;
    int fd_ = -1;
    bool bound_ = false;
    std::string received_;
};

// Records a few seconds of the demo race and returns the replay's name in the data.
std::string RecordDemoReplay(ServerFixture& f) {
    RegisterGameCommands(f.engine, &f.session->GetLauncher(), nullptr);
    auto queue = std::make_unique<CommandQueue>(f.engine);
    f.settings.commandQueue = queue.get();
    queue->LoadText(u"CREATESPGAME RaceDemo\r\n", u"test");
    queue->Execute();
    for (int i = 0; i < 150; ++i) {
        f.clock.Advance(0.02);
        f.engine.RunFrame();
    }
    f.session->GetLauncher().Shutdown();  // the replay file is finished
    f.settings.commandQueue = nullptr;
    // A game started by name keeps its replay on the missions' shelf.
    for (const auto& e : std::filesystem::directory_iterator(f.dir.Path() + "/Replays/Missions"))
        if (e.is_regular_file()) return "Replays\\Missions\\" + e.path().filename().string();
    return std::string();
}

using ServerBinaryTest = ServerFixture;

TEST_F(ServerBinaryTest, TheProgramReplaysTenGamesAndStopsOnSigterm) {
    const std::string replay = RecordDemoReplay(*this);
    ASSERT_FALSE(replay.empty());
    std::ofstream(dir.Path() + "/Server.cfg")
        << "INITENGINE 0\r\nVAR ThreadCount 2\r\nVAR ListenPort 0\r\nBLOCK\r\nSLEEPTIME 0.01\r\n"
           "PUSHMLP zrServerMLP\r\nREPLAY "
        << replay << "\r\n";
    NotifySocket notify(dir.Path() + "/notify.sock");
    ASSERT_TRUE(notify.Bound());
    ChildProcess program(ZRGAME_PATH, {"Server.cfg"}, dir.Path(), {"NOTIFY_SOCKET=" + dir.Path() + "/notify.sock"});
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(notify.WaitFor("READY=1", kEventTimeout)) << program.Output();
    ASSERT_TRUE(program.WaitForOutput("ActiveGameCount = 10", kEventTimeout)) << program.Output();
    program.Signal(SIGTERM);
    EXPECT_TRUE(notify.WaitFor("STOPPING=1", kEventTimeout)) << notify.Received();
    EXPECT_EQ(program.Wait(kEventTimeout), 0);
    const std::string& out = program.Output();
    const std::vector<std::string> order = {"zrEngine Dedicated Server", "Build 3.5.250", "Creating 2 worker threads",
                                            "Scanning for maps...", "Caching Maps\\World.ZRW", "Starting server...",
                                            "Listening port = TCP ", "Broadcast = 0", "Listen server activated",
                                            "Dedicated server online", "Server is configured to be reachable at"};
    size_t at = 0;
    for (const std::string& line : order) {
        const size_t found = out.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << " after byte " << at;
        if (found != std::string::npos) at = found;
    }
    auto count = [&](const std::string& text) {
        size_t n = 0;
        for (size_t p = out.find(text); p != std::string::npos; p = out.find(text, p + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("Loading game " + replay), 10u);
    EXPECT_EQ(count("Terminating game " + replay), 10u);
    EXPECT_EQ(count("No MLP loaded"), 0u) << "the server is the process on the stack";
    EXPECT_NE(notify.Received().find("STATUS=Dedicated server online at TCP port"), std::string::npos)
        << notify.Received();
}

// Both kinds of unit, as a user systemd makes and as a named user, each with the state folder its
// server writes into.
TEST(ServiceUnitTest, TheUnitPassesSystemdsCheck) {
    for (const char* user : {"", "nobody"}) {
        SCOPED_TRACE(user);
        TempDir dir;
        const std::string text =
            ServiceUnitText(u"zrServer", ZRGAME_PATH, dir.Path(), {"Server.cfg", "Service=zrServer"}, user);
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text.find("\nType=notify\n"), std::string::npos);
        EXPECT_NE(text.find("\nLimitNOFILE=65536\n"), std::string::npos);
        EXPECT_NE(text.find("\nStateDirectory=zrServer\n"), std::string::npos) << text;
        const std::string path = dir.Path() + "/zrServer.service";
        std::ofstream(path) << text;
        ChildProcess verify("/usr/bin/systemd-analyze", {"verify", path}, dir.Path());
        EXPECT_EQ(verify.Wait(kEventTimeout), 0) << verify.Output();
    }
}

}  // namespace
}  // namespace zr::test
