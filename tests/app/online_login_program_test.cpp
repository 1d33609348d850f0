// The online service's login as a player meets it, in the program itself (ShippedProgram: the
// program's subsystems, its real SDL input device and the shipped start-up script on a copy of the
// demo data): with the player's options naming a port where no service listens, Online and Login
// on the login page say that the service cannot be reached, not an error code's missing text.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "net/online/qls_state.h"
#include "tests/app/shipped_program.h"
#include "tests/gui/program/player_plan.h"

namespace zr::test {
namespace {

// A port of the loopback held bound and never listened on: a connection to it is refused at once,
// and no other program takes it while the test runs.
class ClosedPort {
public:
    ClosedPort() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        socklen_t size = sizeof a;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~ClosedPort() {
        if (fd_ >= 0) close(fd_);
    }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The shipped options with the service's port (and its push channel's) replaced.
std::string OptionsWithServicePort(std::string options, int port) {
    for (const std::string key : {"VAR QLS_Port ", "VAR QLS_PushPort "}) {
        const size_t at = options.find(key);
        const std::string line = key + std::to_string(port) + "\r\n";
        if (at == std::string::npos) {
            options += line;
            continue;
        }
        size_t end = options.find('\n', at);
        end = end == std::string::npos ? options.size() : end + 1;
        options.replace(at, end - at, line);
    }
    return options;
}

TEST(OnlineLoginProgramTest, ALoginToAClosedPortSaysTheServiceCannotBeReached) {
    ClosedPort closed;
    ASSERT_GT(closed.Port(), 0);
    ShippedProgram program;
    const std::string options = program.dir.Read("Config.cfg");
    ASSERT_NE(options.find("QLS_Address"), std::string::npos) << "the shipped options name the service";
    program.dir.Write("Config.cfg", OptionsWithServicePort(options, closed.Port()));

    PlayerPlan plan;
    plan.describe = [] { return OpenPagesText(); };
    std::vector<std::string> errorTexts, loginTexts;
    int32_t loginState = -2;
    plan.WaitFor("the profile page", 600, [] { return TopOpenPageIs(u"Profile.zrMenu"); });
    plan.ClickOn(u"Create");
    plan.WaitFor("the main page", 100, [] { return TopOpenPageIs(u"Main.zrMenu"); });
    plan.ClickOn(u"Online");
    plan.WaitFor("the login page", 100, [] { return TopOpenPageIs(u"Login.zrMenu"); });
    plan.ClickOn(u"Login");
    // The request goes out on the service's own thread; the refusal comes back within frames.
    plan.WaitFor("the error page", 3000, [] { return TopOpenPageIs(u"Error.zrMenu"); });
    plan.Frames("the error page drawn", 3);
    plan.Do("what the pages say", [&] {
        errorTexts = OpenButtonTexts();
        loginState = GetQlsState().loginState;
    });
    plan.ClickOn(u"OK");
    plan.WaitFor("back on the login page", 50, [] { return TopOpenPageIs(u"Login.zrMenu"); });
    plan.Do("the login page's texts", [&] { loginTexts = OpenButtonTexts(); });

    const int code = program.Run([&](int) { return plan.Frame(); }, 6000);
    SCOPED_TRACE(program.LogText());
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(plan.Done()) << plan.failed;
    EXPECT_EQ(loginState, 0) << "not logged in, and no longer logging in";
    bool unreachable = false;
    for (const std::string& text : errorTexts) {
        EXPECT_EQ(text.find("Undefined key"), std::string::npos) << text;
        unreachable = unreachable || text.find("cannot be reached") != std::string::npos;
    }
    EXPECT_TRUE(unreachable) << "the error page says the service cannot be reached";
    for (const std::string& text : loginTexts) EXPECT_EQ(text.find("Undefined key"), std::string::npos) << text;
}

}  // namespace
}  // namespace zr::test
