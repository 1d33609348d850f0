// The client against the stand-in service: zronline run as a program on free ports with a test
// certificate authority (its Service.cfg the fixture's config_), the game's settings pointed at it,
// the player's pages recorded; frames of the player and of test peers until a condition holds.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/base/text_tree.h"
#include "net/online/qls_client.h"
#include "net/online/qls_state.h"
#include "gui/menu/game_menu.h"
#include "tests/net/online/online_service_process.h"
#include "tests/net/online/qls_screen_recorder.h"
#include "tests/net/online/qls_test_peer.h"
#include "tests/support/test_support.h"

namespace zr::test {

class QlsServiceTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config_.empty() ? service_.Start(ZRONLINE_PATH) : service_.Start(ZRONLINE_PATH, config_))
            << service_.Error();
        service_.Configure();
        SetOptionsFileName(FromUtf8(dir_.File("Config.cfg")));
        screens_.Install();
        ResetQlsState(false);
    }
    void TearDown() override {
        ShutdownQlsClients();
        QlsScreenRecorder::Uninstall();
        ResetQlsState(false);
        OnlineServiceProcess::Unconfigure();
        EXPECT_EQ(service_.Stop(), 0) << service_.Output();
    }

    // Frames of the player and the peers until done() holds (false after the event time-out).
    // dt: the player's frame time (what its push channel's reconnect counts).
    bool Run(const std::function<bool()>& done, std::vector<TestPeer*> peers = {}, float dt = 0.0f) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kEventTimeout);
        while (std::chrono::steady_clock::now() < end) {
            UpdateCurrentQlsClient(dt);
            for (TestPeer* p : peers) p->Update(0.0f);
            if (done()) return true;
            if (QlsClient* c = CurrentQlsClient()) c->WaitForActivity(10);
            for (TestPeer* p : peers) p->WaitForActivity(10);
        }
        return false;
    }
    QlsState& S() { return GetQlsState(); }
    bool HasStatus(const std::string& text) const {
        for (const WString& line : GetQlsState().statusLines)
            if (ToUtf8(line).find(text) != std::string::npos) return true;
        return false;
    }
    // The player logged in as demo1 with the rooms listed.
    void LogIn() {
        QlsLogin(u"demo1", u"pass-one");
        ASSERT_TRUE(Run([&] { return S().loginState != -1 && S().groups[3].rooms.size() == 2 &&
                                     !CurrentQlsClient()->HasPendingRequests(); }));
        ASSERT_EQ(S().loginState, 1);
    }
    void Connect(TestPeer& peer) {
        QlsSettings settings = QlsSettings::FromConfig();
        ASSERT_TRUE(peer.Connect(settings));
    }

    // The service's Service.cfg (empty: the test process's usual one).
    std::string config_;
    OnlineServiceProcess service_;
    TempDir dir_;
    QlsScreenRecorder screens_;
    std::vector<std::string>& pages = screens_.pages;
    int& joins = screens_.joins;
};

}  // namespace zr::test
