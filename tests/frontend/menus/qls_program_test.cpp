// The online screens in the running program, driven through the items of their pages (each click
// is the item's own click, with the page's bindings): from the main page to the login, a login of
// demo1 at the stand-in service (the password in neither Config.cfg nor the log), the race kinds,
// a room of the racing zone entered, a chat line both players see, sign-in and ready; and a free
// ride started from its room with the player's online car.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "actors/drivers/ghost_recording.h"
#include "app/program_hooks.h"
#include "frontend/career/career_data.h"
#include "frontend/core/front_end.h"
#include "frontend/menus/profile_menus.h"
#include "frontend/menus/simple_functions.h"
#include "frontend/online/qls_menus.h"
#include "frontend/profiles/profile_files.h"
#include "core/base/log.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_item.h"
#include "gui/widgets/button.h"
#include "gui/widgets/multi_list.h"
#include "gui/widgets/text_button.h"
#include "net/online/qls_client.h"
#include "net/online/qls_state.h"
#include "tests/frontend/menus/page_driver.h"
#include "tests/frontend/menus/recording_launcher.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/program/program_harness.h"
#include "tests/net/online/online_service_process.h"
#include "tests/net/online/qls_test_peer.h"

namespace zr::test {
namespace {

// What the screen shows: the open pages' named items; the state.
std::string Describe() {
    std::string out = OpenPagesText();
    const QlsState& s = GetQlsState();
    out += "login " + std::to_string(s.loginState) + " account " + std::to_string(s.accountType) + " room " +
           ToUtf8(s.currentRoomId) + "\n";
    for (const WString& l : s.statusLines) out += ToUtf8(l) + "\n";
    return out;
}

void StartFrontEnd(ProgramHarness& program, SessionLauncher* launcher) {
    program.registerFunctions = [&program, launcher] {
        SetFrontEndEngine(&program.engine);
        SetProfileBaseFolder(std::string());
        CurrentProfilePath().clear();
        DestroyCurrentCareer();
        StartProgramFrontEnd();
        SetFrontEndLauncher([launcher] { return launcher; });
    };
    program.tickOnlineClient = MakeFrontEndHooks(program.engine, [] { return nullptr; }).tickOnlineClient;
}

bool HasChatLine(const char* line) {
    const auto& lines = GetQlsState().chatLines;
    return std::any_of(lines.begin(), lines.end(), [&](const WString& l) { return ToUtf8(l) == line; });
}

TEST(QlsProgramTest, ALoginLeadsToARoomWhereBothPlayersChatSignInAndGetReady) {
    OnlineServiceProcess service;
    ASSERT_TRUE(service.Start(ZRONLINE_PATH)) << service.Error();
    ProgramHarness program;
    RecordingLauncher launcher;
    StartFrontEnd(program, &launcher);
    // The second player: a peer of the service.
    TestPeer peer;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kEventTimeout);
    int stage = 0;
    int stageFrame = 0;
    std::string failure;
    std::vector<std::string> reached;
    auto next = [&](int frame) {
        ++stage;
        stageFrame = frame;
        LogMessage("test: stage %d at frame %d", stage, frame);
    };
    const int code = program.Run(kMainPageScript, [&](int frame) {
        if (std::chrono::steady_clock::now() > end) {
            failure = "timed out at stage " + std::to_string(stage) + ": " + Describe();
            return false;
        }
        QlsState& s = GetQlsState();
        switch (stage) {
            case 0:  // the main page: Online opens the login while logged out
                service.Configure();
                if (!ClickItem(u"Online")) {
                    failure = "no Online item";
                    return false;
                }
                next(frame);
                break;
            case 1:
                if (!FindItem(u"LoginName")) break;
                reached.push_back("login");
                QlsLoginNameField()->SetText(u"demo1");
                QlsLoginPassField()->SetText(FromUtf8(OnlineServiceProcess::kPassword1));
                ClickItem(u"Login");
                next(frame);
                break;
            case 2:  // the service's answer opens the messages
                if (s.loginState != 1 || !FindList(u"zrQLSMessages") || FindItem(u"LoginName")) break;
                reached.push_back("messages");
                ClickItem(u"Continue");
                next(frame);
                break;
            case 3:  // the race kinds; the racing zone once the account allows it
                if (!FindItem(u"ProfileName") || s.accountType < 3) break;
                reached.push_back("online");
                ClickItem(u"Racing");
                next(frame);
                break;
            case 4:  // the rooms, once the search has answered
                if (!ClickRoomRow(u"RaceDuel")) break;
                reached.push_back("rooms");
                ClickItem(u"Enter");
                next(frame);
                break;
            case 5:  // in the room: demo2 comes in too
                if (!FindItem(u"ChatField")) break;
                reached.push_back("room");
                peer.Connect(QlsSettings::FromConfig());
                peer.Login(u"demo2", FromUtf8(OnlineServiceProcess::kPassword2).c_str());
                next(frame);
                break;
            case 6:
                if (peer.session == 0 || !peer.Count("OnLogin")) break;
                peer.Post(u"/EnterRoom.php", u"RaceDuel");
                next(frame);
                break;
            case 7: {  // demo1 types a line into the chat field and ends it with Enter
                if (!peer.Count("OnEnterRoom")) break;
                zrQLSChatField* field = QlsChatField();
                field->SetText(u" hi ");
                MenuTextChangedPayload p;
                p.text = field->GetText();
                SendMenuMessage(field, msg::zrTextChanged, p);
                next(frame);
                break;
            }
            case 8: {  // both see it
                const TestPeer::Element* line = peer.Last("OnTextMessage");
                if (!HasChatLine("demo1: hi") || !line) break;
                reached.push_back("chat");
                ClickItem(u"SignIn");
                next(frame);
                break;
            }
            case 9:
                if (s.signInState != 1) break;
                EXPECT_EQ(s.readyState, 0);
                ClickItem(u"Ready");
                next(frame);
                break;
            case 10:
                if (s.readyState != 1) break;
                reached.push_back("ready");
                return false;
        }
        if (stage >= 6) peer.Update(0.0f);
        if (QlsClient* client = CurrentQlsClient()) client->WaitForActivity(20);
        return true;
    });
    EXPECT_EQ(code, 0) << program.LogText();
    EXPECT_TRUE(failure.empty()) << failure << "\n" << program.LogText() << service.Output();
    EXPECT_EQ(reached, (std::vector<std::string>{"login", "messages", "online", "rooms", "room", "chat", "ready"}))
        << program.LogText();
    // The password was never written or logged.
    const std::string config = program.dir.Read("Config.cfg");
    EXPECT_EQ(config.find(OnlineServiceProcess::kPassword1), std::string::npos) << config;
    EXPECT_EQ(program.LogText().find(OnlineServiceProcess::kPassword1), std::string::npos);
    peer.Retire();
    SetFrontEndEngine(nullptr);
    SetFrontEndLauncher(nullptr);
    ShutdownQlsClients();
    ResetQlsState(false);
    OnlineServiceProcess::Unconfigure();
    EXPECT_EQ(service.Stop(), 0) << service.Output();
}

TEST(QlsProgramTest, AFreeRideStartsFromItsRoomWithTheOnlineCar) {
    ProgramHarness program;
    RecordingLauncher launcher;
    StartFrontEnd(program, &launcher);
    std::vector<std::string> reached;
    std::string seen;
    const int code = program.Run(kMainPageScript, [&](int frame) {
        switch (frame) {
            case 1:
                SetQlsProfileCarName(u"Swift");
                ClickItem(u"Online");
                break;
            case 3:
                // Logged out: the login page; its Continue leads back to it, so the race kinds are
                // reached from the online page itself.
                if (FindItem(u"LoginName")) reached.push_back("login");
                ShowMenuPage(u"Online.zrMenu");
                break;
            case 5:
                if (FindItem(u"ProfileName")) reached.push_back("online");
                ClickItem(u"FreeRide");
                break;
            case 7:
                seen = Describe();
                if (ClickRoomRow(u"SR_0_0")) reached.push_back("rooms");
                ClickItem(u"Enter");
                break;
            case 9:
                if (FindItem(u"Race")) reached.push_back("ride");
                ClickItem(u"Race");
                break;
            case 12:
                return false;
        }
        return frame < 20;
    });
    EXPECT_EQ(code, 0) << program.LogText();
    EXPECT_EQ(reached, (std::vector<std::string>{"login", "online", "rooms", "ride"})) << program.LogText() << seen;
    ASSERT_EQ(launcher.starts.size(), 1u) << program.LogText();
    EXPECT_EQ(ToUtf8(launcher.starts[0]), "HUD\\SP_ Scripts\\Demo\\MP_0.zrScript");
    ASSERT_EQ(launcher.participants.size(), 1u);
    EXPECT_EQ(ToUtf8(launcher.participants[0].carName), "Swift");
    EXPECT_EQ(ToUtf8(launcher.settings.ghostFileName), "Scripts\\Demo\\SP_0.zrGhost");
    SetFrontEndEngine(nullptr);
    SetFrontEndLauncher(nullptr);
    ResetQlsState(false);
}

// An account whose profile names no car is shown one car, the same in every frame, on the online
// page (the name is asked for at each frame's drawing).
TEST(QlsProgramTest, AnAccountWithoutACarSeesTheSameOnlineCarInEveryFrame) {
    ProgramHarness program;
    RecordingLauncher launcher;
    StartFrontEnd(program, &launcher);
    ResetQlsState(false);
    ASSERT_TRUE(QlsProfileCarName().empty());
    std::vector<std::string> names;
    int firstFrame = 0;
    const int code = program.Run(kMainPageScript, [&](int frame) {
        if (frame == 1) {
            ClickItem(u"Online");
        } else if (frame == 3) {
            // Logged out: the login page; the online page is opened in its place.
            ShowMenuPage(u"Online.zrMenu");
        } else if (frame > 3) {
            auto* car = dynamic_cast<zrTextButton*>(FindItem(u"ProfileCar"));
            if (!car) return frame < 20;
            if (!firstFrame) firstFrame = frame;
            const std::string name = ToUtf8(car->QueryText());
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
            return frame < firstFrame + 60;
        }
        return true;
    });
    EXPECT_EQ(code, 0) << program.LogText();
    ASSERT_NE(firstFrame, 0) << "the online page shows no car\n" << program.LogText();
    ASSERT_EQ(names.size(), 1u) << "the car changes between frames: " << names[0] << ", " << names[1];
    EXPECT_FALSE(names[0].empty());
    EXPECT_TRUE(QlsProfileCarName().empty()) << "the profile itself is left as it was";
    SetFrontEndEngine(nullptr);
    SetFrontEndLauncher(nullptr);
    ResetQlsState(false);
}

// The id of the room of this kind on the track and weather, empty when there is none.
std::string RoomOf(int32_t kind, const char* track, int32_t weather) {
    for (const QlsRoom& r : GetQlsState().groups[kind].rooms)
        if (ToUtf8(r.track) == track && r.weather == weather) return ToUtf8(r.id);
    return std::string();
}

// A ghost ride on the demo loop, chosen on the screens: the race of the loop's room, raced against
// the demo ghost the build wrote beside it, whose driver and car the ghost's participant takes.
TEST(QlsProgramTest, AGhostRideOnTheLoopRacesItsDemoGhost) {
    ProgramHarness program;
    RecordingLauncher launcher;
    StartFrontEnd(program, &launcher);
    std::vector<std::string> reached;
    std::string room, seen;
    const int code = program.Run(kMainPageScript, [&](int frame) {
        QlsState& s = GetQlsState();
        switch (frame) {
            case 1:
                SetQlsProfileCarName(u"Hauler");
                // The ghost ride is open to a logged-in player with an account above 0.
                s.loginState = 1;
                s.accountType = 1;
                s.account.name = u"demo1";
                ShowMenuPage(u"Online.zrMenu");
                break;
            case 3:
                if (FindItem(u"ProfileName")) reached.push_back("online");
                ClickItem(u"GhostRide");
                break;
            case 5:
                seen = Describe();
                room = RoomOf(1, "Loop", 0);
                if (!room.empty() && ClickRoomRow(FromUtf8(room))) reached.push_back("rooms");
                ClickItem(u"Enter");
                break;
            case 7:
                if (FindItem(u"Race")) reached.push_back("ride");
                ClickItem(u"Race");
                break;
            case 10:
                return false;
        }
        return frame < 20;
    });
    EXPECT_EQ(code, 0) << program.LogText();
    EXPECT_EQ(reached, (std::vector<std::string>{"online", "rooms", "ride"})) << program.LogText() << seen;
    ASSERT_EQ(launcher.starts.size(), 1u) << program.LogText();
    EXPECT_EQ(ToUtf8(launcher.starts[0]), "HUD\\GR_ Scripts\\Loop\\MP_0.zrScript");
    EXPECT_EQ(ToUtf8(launcher.settings.ghostFileName), "Scripts\\Loop\\SP_0.zrGhost");
    // The player at grid place 0, the demo ghost at its own place 1.
    ASSERT_EQ(launcher.participants.size(), 2u) << program.LogText();
    const ParticipantRecord& player = launcher.participants[0];
    const ParticipantRecord& ghost = launcher.participants[1];
    EXPECT_EQ(player.slot, 0);
    EXPECT_EQ(ToUtf8(player.carName), "Hauler");
    EXPECT_EQ(player.ghost, nullptr);
    EXPECT_EQ(ghost.slot, 1);
    EXPECT_EQ(ToUtf8(ghost.name), "Loop Ghost");
    EXPECT_EQ(ToUtf8(ghost.carName), "Swift");
    ASSERT_NE(ghost.ghost, nullptr);
    EXPECT_FALSE(ghost.ghost->samples.empty());
    SetFrontEndEngine(nullptr);
    SetFrontEndLauncher(nullptr);
    ResetQlsState(false);
}

}  // namespace
}  // namespace zr::test
