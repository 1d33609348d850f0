// The online service's client in the running program: the front-end's start-up builds the service
// state and its hooks; a login from the test's step is then carried by the menu frames alone (the
// hook the front-end gives the menus) to the service's answer and the page it asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/program_hooks.h"
#include "frontend/career/career_data.h"
#include "frontend/core/front_end.h"
#include "frontend/menus/profile_menus.h"
#include "frontend/menus/simple_functions.h"
#include "frontend/profiles/profile_files.h"
#include "gui/menu/game_menu.h"
#include "net/online/qls_client.h"
#include "net/online/qls_state.h"
#include "tests/gui/program/program_harness.h"
#include "tests/net/online/online_service_process.h"

namespace zr::test {
namespace {

const char kMainPageScript[] =
    "VAR VideoMode 800x600@32\r\n"
    "LANGUAGE English\r\n"
    "BLOCK\r\n"
    "CREATEMENU Main.zrMenu\r\n"
    "MENUENABLED 1\r\n";

TEST(OnlineProgramTest, ALoginIsCarriedByMenuFramesToTheMessagesPage) {
    OnlineServiceProcess service;
    ASSERT_TRUE(service.Start(ZRONLINE_PATH)) << service.Error();
    ProgramHarness program;
    std::vector<std::string> pages;
    program.registerFunctions = [&] {
        SetFrontEndEngine(&program.engine);
        SetProfileBaseFolder(std::string());
        CurrentProfilePath().clear();
        DestroyCurrentCareer();
        StartProgramFrontEnd();
        QlsScreenHooks hooks;
        hooks.beforePageOpen = [&pages](const TextNode& link) { pages.push_back(ToUtf8(link.Find(u"Link").GetText())); };
        SetQlsScreenHooks(hooks);
    };
    // The menus' hook as the front-end gives it to the program.
    program.tickOnlineClient = MakeFrontEndHooks(program.engine, [] { return nullptr; }).tickOnlineClient;
    ASSERT_TRUE(program.tickOnlineClient);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kEventTimeout);
    bool initialised = false;
    std::string status;
    const int code = program.Run(kMainPageScript, [&](int frame) {
        if (frame == 1) {
            initialised = GetQlsState().initialised == 1 && !GetQlsState().statusLines.empty();
            service.Configure();
            QlsLogin(u"demo1", WString(u"pass-one"));
            return true;
        }
        if (std::find(pages.begin(), pages.end(), "Messages.zrMenu") != pages.end()) {
            for (const WString& line : GetQlsState().statusLines) status += ToUtf8(line) + "\n";
            return false;
        }
        if (std::chrono::steady_clock::now() > end) return false;
        // The reply comes on the client's own thread: wait for it, then let the next frame read it.
        if (QlsClient* client = CurrentQlsClient()) client->WaitForActivity(20);
        return true;
    });
    EXPECT_EQ(code, 0) << program.LogText();
    EXPECT_TRUE(initialised);
    EXPECT_NE(std::find(pages.begin(), pages.end(), "Messages.zrMenu"), pages.end()) << program.LogText()
                                                                                     << service.Output();
    EXPECT_EQ(GetQlsState().loginState, 1);
    // The status lines are the language's texts.
    EXPECT_NE(status.find("Logging in..."), std::string::npos) << status;
    EXPECT_NE(status.find("Logged in to the online service"), std::string::npos) << status;
    SetQlsScreenHooks(QlsScreenHooks());
    // The harness's engine goes with the test.
    SetFrontEndEngine(nullptr);
    ShutdownQlsClients();
    ResetQlsState(false);
    OnlineServiceProcess::Unconfigure();
    EXPECT_EQ(service.Stop(), 0) << service.Output();
}

}  // namespace
}  // namespace zr::test
