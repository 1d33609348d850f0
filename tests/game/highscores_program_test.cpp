// The track's best times through the game: the program itself runs in this process (a copy of the
// run data, headless) with HighscoreHost at the stand-in online service. The player's
// hands drive the Sprint to its end; the race's end submits the player's time, which the service
// keeps in its Scores.txt before the highscore page is ever opened; Continue opens the results page, whose "Best times" opens the highscore
// page: the race-time list shows the player's time, highlighted as the player's own, and the
// player's row shows the same result.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "actors/roads/car_net.h"
#include "core/base/format.h"
#include "core/base/text_tree.h"
#include "frontend/options/menu_rows.h"
#include "frontend/results/highscores.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "game/hud/hud.h"
#include "game/race/race_standings.h"
#include "game/session_launcher.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_functions.h"
#include "gui/menu/menu_messages.h"
#include "gui/widgets/button.h"
#include "gui/widgets/multi_list.h"
#include "gui/widgets/text_button.h"
#include "mission/race/finish.h"
#include "mission/race/rush_nodes.h"
#include "tests/gui/gui_fixture.h"
#include "tests/mission/race/player_hands.h"
#include "tests/net/online/online_service_process.h"
#include "tests/support/demo_race_run.h"
#include "tests/support/test_support.h"
#include "vehicles/car/car.h"
#include "world/road_network.h"

namespace zr::test {
namespace {

// The items of the pages open on a menu (a list's Ref names its panel).
std::vector<zrGameMenuItem*> OpenItems(GameMenu* menu) {
    std::vector<zrGameMenuItem*> items;
    if (menu)
        for (Entity* e : menu->GetOpenItems()) CollectItems(dynamic_cast<zrGameMenuItem*>(e), &items);
    return items;
}

template <class T>
T* Named(const std::vector<zrGameMenuItem*>& items, WStringView name) {
    for (zrGameMenuItem* item : items) {
        WString n = item->GetIntName();
        if (auto* list = dynamic_cast<zrMultiList*>(item); list && n.empty()) n = list->Panel().GetIntName();
        if (n == name)
            if (T* t = dynamic_cast<T*>(item)) return t;
    }
    return nullptr;
}

std::vector<zrGameMenuItem*> Children(zrGameMenuItem* row) {
    std::vector<zrGameMenuItem*> children;
    if (row) row->GetChildren(children, false);
    return children;
}

bool Highlighted(zrGameMenuItem* item) {
    auto* b = dynamic_cast<zrButton*>(item);
    return b && b->GetColourValue().r == b->GetSelectedColour().r && b->GetColourValue().g == b->GetSelectedColour().g &&
           b->GetColourValue().b == b->GetSelectedColour().b;
}

// A click on a page's button, as the menu passes it on (with the list of open pages).
void Click(zrGameMenuItem* item, GameMenu* menu = nullptr) {
    MenuItemListPayload p;
    if (menu) p.list = &menu->GetOpenItems();
    SendMenuMessage(item, msg::zrMenuClicked, p);
}

TEST(HighscoresProgramTest, ARaceEndsWithThePlayersTimeKeptByTheServerAndShownAsTheirs) {
    OnlineServiceProcess service;
    ASSERT_TRUE(service.Start(ZRONLINE_PATH)) << service.Error();
    DemoRaceRun run("320x240", "Sprint");
    ASSERT_FALSE(run.dir.Read("Menu/Highscores.zrMenu").empty()) << "the demo data is missing (ZR_TEST_DATA)";
    const std::string settings = "VAR HighscoreHost localhost:" + std::to_string(service.HttpPort()) +
                                 "\r\nVAR QLS_CAFile " + service.Dir().File("ca.pem") + "\r\n";
    run.dir.Write("Program.cfg", DemoRaceScript("320x240", "Sprint", settings));

    enum Phase { kRacing, kResults, kBestTimes, kShown };
    Phase phase = kRacing;
    bool handsOn = false;
    int phaseFrame = 0;
    std::vector<WString> trackRow;
    bool trackRowMine = false;
    std::vector<WString> playerRow;
    WString seen;
    bool submittedBeforePage = false;
    auto step = [&](int frame) -> bool {
        GameMLP* game = GameMLP::Current();
        zrGameContext* root = CurrentGameRoot();
        if (!game || !root || !game->GetRegistry()) return true;
        zrFinish* finish = nullptr;
        zrRushStart* start = nullptr;
        for (auto& kv : game->GetRegistry()->Entities()) {
            if (auto* f = dynamic_cast<zrFinish*>(kv.second)) finish = f;
            if (auto* s = dynamic_cast<zrRushStart*>(kv.second)) start = s;
        }
        auto* car = dynamic_cast<zrCar*>(game->GetRegistry()->FindById(static_cast<uint32_t>(root->localPlayerCarId)));
        switch (phase) {
            case kRacing: {
                if (!finish || !start || !car || start->Countdown() > 0.0f) return true;
                if (!handsOn) {
                    PlayerHands::TakeOver(game, car, dynamic_cast<zrCarNet*>(game->GetRoadNetworks()->race), true);
                    handsOn = true;
                }
                const RaceStandings& standings = finish->Standings();
                if (standings.finishedCount != static_cast<int32_t>(standings.Entries().size())) return true;
                // Every car is in: Continue on the finish page, then on to the results page.
                if (zrHUD* hud = zrHUD::Current())
                    for (const auto& page : hud->Menus())
                        if (WideEqualsNoCase(page->GetFile(), u"Racing_Finish.zrMenu")) {
                            std::vector<zrGameMenuItem*> items;
                            CollectItems(page->GetRootItem(), &items);
                            if (auto* b = Named<zrTextButton>(items, u"Continue")) Click(b);
                        }
                if (Entity* f = MenuFunctionRegistry::Find(u"zrRaceResultsContinue"); f && !standings.resultsEntered) {
                    MenuItemListPayload p;
                    SendMenuMessage(f, msg::zrMenuClicked, p);
                }
                phase = kResults;
                phaseFrame = frame;
                return true;
            }
            case kResults: {
                // The results page's "Best times".
                auto* best = Named<zrTextButton>(OpenItems(GetCurrentMenu()), u"BestTimes");
                if (!best) return frame < phaseFrame + 500;
                // The result reaches the service before anyone opens the highscore page.
                if (!submittedBeforePage) {
                    const std::string scores = service.Dir().File("Scores.txt");
                    submittedBeforePage = std::filesystem::exists(scores) &&
                                          service.Dir().Read("Scores.txt").find("Sprint ") != std::string::npos;
                    if (!submittedBeforePage) return frame < phaseFrame + 1000;
                }
                Click(best, GetCurrentMenu());
                phase = kBestTimes;
                phaseFrame = frame;
                return true;
            }
            case kBestTimes: {
                const std::vector<zrGameMenuItem*> items = OpenItems(GetCurrentMenu());
                auto* track = Named<zrMultiList>(items, u"TrackTime");
                auto* player = Named<zrMultiList>(items, u"PlayerScore");
                seen = FormatString("lists %d %d, rows %d, rows waiting %d", track != nullptr, player != nullptr,
                                    track ? static_cast<int>(track->Rows().size()) : -1,
                                    static_cast<int>(TrackScores().pendingTrack.size()));
                if (track && player && player->Rows().size() >= 2)
                    for (zrGameMenuItem* row : track->Rows()) {
                        const std::vector<zrGameMenuItem*> c = Children(row);
                        if (c.size() < 3 || RowText(c[0]) != PlayerScore().name) continue;
                        trackRow = {RowText(c[0]), RowText(c[1]), RowText(c[2])};
                        trackRowMine = Highlighted(c[0]);
                        for (zrGameMenuItem* cell : Children(player->Rows()[1])) playerRow.push_back(RowText(cell));
                        phase = kShown;
                        return false;
                    }
                return frame < phaseFrame + 1500;
            }
            case kShown:
                return false;
        }
        return false;
    };

    TestStepSubsystem test(step, 30000);
    const int code = run.RunGameProgram(test);
    const std::string logText = run.LogText();
    EXPECT_EQ(code, 0) << logText;
    ASSERT_EQ(phase, kShown) << "the run stopped in phase " << phase << " (player " << ToUtf8(PlayerScore().name)
                             << ", " << PlayerScore().trackTime << " s; HighscoreHost "
                             << ToUtf8(ConfigStore().Find(u"HighscoreHost").GetString(u"")) << ")\n" << ToUtf8(seen) << "\n"
                             << service.Dir().Read("Scores.txt") << "\n"
                             << logText << "\n"
                             << service.Output();
    EXPECT_TRUE(submittedBeforePage);
    // The server keeps the submitted time, under the track's name.
    const zrPlayerScore& me = PlayerScore();
    ASSERT_FALSE(me.name.empty());
    EXPECT_GT(me.trackTime, 0.0f);
    const std::string saved = service.Dir().Read("Scores.txt");
    EXPECT_NE(saved.find("Sprint"), std::string::npos) << saved;
    EXPECT_NE(saved.find(ToUtf8(me.name)), std::string::npos) << saved;
    // Shown back: the race-time list holds the player's time as the player's own; the player's row
    // shows the same result.
    ASSERT_EQ(trackRow.size(), 3u);
    EXPECT_EQ(trackRow[2], FormatRaceTime(me.trackTime));
    EXPECT_TRUE(trackRowMine) << "the player's own row is not highlighted";
    ASSERT_GE(playerRow.size(), 3u);
    EXPECT_EQ(playerRow[0], me.name);
    EXPECT_EQ(playerRow[2], trackRow[2]);
}

}  // namespace
}  // namespace zr::test
