// The post-game flow and the replay page: Continue's choice of the next page and the end targets
// it fires, the participant rows, the speed table, pause, the time text, and the exit that hands
// the outcome to the career.
#include <gtest/gtest.h>

#include "core/base/text_tree.h"
#include "core/engine/session_commands.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "frontend/results/post_game.h"
#include "frontend/options/menu_rows.h"
#include "game/game_context.h"
#include "game/replay/replay_player.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_pages.h"
#include "gui/menu/menu_services.h"
#include "gui/widgets/button.h"
#include "mission/race/finish.h"
#include "net/online/qls_state.h"
#include "tests/frontend/menus/frontend_fixture.h"

namespace zr::test {
namespace {

// The outcome of a one-lap race won in the time, the car left in the condition.
RaceOutcome OneLapWin(float time, float condition) {
    // With a single lap the best lap is the whole race, so both times get the same value. Money
    // and nitro keep their defaults until a test sets them.
    RaceOutcome outcome;
    outcome.won = true;
    outcome.totalTime = time;
    outcome.bestLap = time;
    outcome.condition = condition;
    return outcome;
}

// Counts the triggers it is sent and keeps the last sender.
class TriggerCounter : public Entity {
    ZR_ENTITY_ROOT_CLASS(TriggerCounter)
public:
    TriggerCounter() { ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTrigger); }
    void OnTrigger(void* payload, int32_t size) {
        ++count;
        // The payload is expected to be one four-byte id. A message of another size still raises
        // the count and leaves the last sender in place.
        if (payload && size == 4) sender = *static_cast<int32_t*>(payload);
    }
    int32_t count = 0;
    int32_t sender = 0;
};

// Gives the post-game code a world, a menu and fresh state, then sends its functions the clicks a
// page would send. That state lives outside the fixture, so SetUp resets it before a test and
// TearDown takes back what was installed.
class PostGameTest : public FrontEndTest {
protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        ResetPostGame();
        // The code asks for the context through this callable, which points into the fixture;
        // TearDown clears it so that nothing reaches a destroyed fixture afterwards.
        SetPostGameContext([this] { return &context; });
        SetPendingEndTargets(PendingEndTargets());
        ReplaceCurrentMenu(std::make_unique<GameMenu>(u"Main.zrMenu", true));
        engine.texts[1100410] = u"slow";
        engine.texts[1100412] = u"normal";
    }
    void TearDown() override {
        ReplaceCurrentMenu(nullptr);
        SetPostGameContext(nullptr);
        SetMissionCameraQuery(nullptr);
        ResetPostGame();
        ConfigStore().Remove(u"INTPause");
        FrontEndTest::TearDown();
    }
    // Needs a current menu, which SetUp provides: the payload carries that menu's open list, the
    // same one OnTop inspects afterwards.
    void Click(const char16_t* function, const TextNode& args = TextNode()) {
        MenuItemListPayload p;
        p.args = args;
        p.list = &GetCurrentMenu()->GetOpenItems();
        SendMenuMessage(Fn(function), msg::zrMenuClicked, p);
    }
    static TextNode Args(std::initializer_list<std::pair<const char16_t*, const char16_t*>> pairs) {
        TextNode n;
        for (const auto& [k, v] : pairs) n.Set(k, v);
        return n;
    }
    // Whether the page (from the page cache) is the top open item.
    bool OnTop(WStringView page) {
        OpenItemList& open = GetCurrentMenu()->GetOpenItems();
        // The page is recognised by address: the cached object must be the very one at the back of
        // the open list.
        zrGameMenuItem* item = LoadMenu(page, true);
        return item && !open.empty() && open.back() == static_cast<Entity*>(item);
    }

    zrGameContext context;
};

TEST_F(PostGameTest, SpeedStepsStopAtTheEndsOfTheTable) {
    // The speeds are 0.25, 0.5, 1, 2 and 3, starting at 1. Three clicks up give 2, 3 and 3 again;
    // five down give 2, 1, 0.5, 0.25 and 0.25 again, so a click past either end has no effect.
    std::vector<float> faster, slower;
    for (int i = 0; i < 3; ++i) {
        Click(u"zrReplayIncSpeed");
        faster.push_back(ReplayTimeScale());
    }
    for (int i = 0; i < 5; ++i) {
        Click(u"zrReplayDecSpeed");
        slower.push_back(ReplayTimeScale());
    }
    EXPECT_EQ(faster, (std::vector<float>{2.0f, 3.0f, 3.0f}));
    EXPECT_EQ(slower, (std::vector<float>{2.0f, 1.0f, 0.5f, 0.25f, 0.25f}));
}

// Pause toggles the world's pause key; the button's image and text and the progress label's speed
// follow it (paused: Play, and the speed shown as paused).
TEST_F(PostGameTest, PauseTogglesTheWorldsPauseKeyTheButtonAndTheSpeedShown) {
    engine.texts[kReplayPlayTextKey] = u"Play";
    engine.texts[kReplayPausedTextKey] = u"paused";
    // Without a replay player the progress label would stay an unfilled format. The replay does
    // not have to play, as its time then reads 0:00.
    context.SetReplayPlayer(new zrReplay(u"Replays\\Missing.zrReplay", &context));
    auto image = [&] {
        MenuImagePayload p;
        // Starts at 7, which is neither of the expected images, so a 0 in the result must have
        // been written by the function.
        p.index = 7;
        SendMenuMessage(Fn(u"zrReplayPause"), msg::zrMenuImage, p);
        return p.index;
    };
    auto text = [&](const char16_t* function, const char16_t* page) {
        MenuTextPayload p;
        // The text goes in as the page's own and comes out as shown: left alone for the button
        // while running, used as the format for the progress label.
        p.text = page;
        SendMenuMessage(Fn(function), msg::zrMenuText, p);
        return p.text;
    };
    struct Seen {
        int32_t image;
        WString button, label;
    };
    auto seen = [&] {
        return Seen{image(), text(u"zrReplayPause", u"Pause"), text(u"zrReplayProgress", u"%s %s")};
    };
    const Seen before = seen();
    Click(u"zrReplayPause");
    EXPECT_EQ(ConfigStore().Find(u"INTPause").GetText(), u"1");
    const Seen paused = seen();
    Click(u"zrReplayPause");
    // Resuming stores a 0 and keeps the key, so an absent key and a 0 both have to count as
    // running.
    EXPECT_EQ(ConfigStore().Find(u"INTPause").GetText(), u"0");
    const Seen again = seen();
    for (const Seen* s : {&before, &again}) {
        SCOPED_TRACE(s == &before ? "before the pause (an absent key counts as 0)"
                                  : "after the second click");
        EXPECT_EQ(s->image, 0);
        EXPECT_EQ(s->button, u"Pause") << "the page's own text";
        EXPECT_EQ(s->label, u"0:00 normal");
    }
    EXPECT_EQ(paused.image, 1);
    EXPECT_EQ(paused.button, u"Play");
    EXPECT_EQ(paused.label, u"0:00 paused");
}

TEST_F(PostGameTest, ReplayTimesAsMinutesAndSeconds) {
    // Fractions are cut off, not rounded: 65.9 counts as 65 seconds and gives 1:05, and 59.99
    // stays 0:59. Negative times are held at 0:00.
    const struct {
        float seconds;
        const char16_t* text;
    } cases[] = {{65.9f, u"1:05"}, {600.0f, u"10:00"}, {0.0f, u"0:00"}, {-3.0f, u"0:00"}, {59.99f, u"0:59"}};
    for (const auto& c : cases) EXPECT_EQ(ReplayTimeText(c.seconds), c.text) << c.seconds;

    // The page's text is the format; without a replay player it stays as sent.
    MenuTextPayload p;
    p.text = u"%s at %s";
    SendMenuMessage(Fn(u"zrReplayProgress"), msg::zrMenuText, p);
    EXPECT_EQ(p.text, u"%s at %s");
    context.SetReplayPlayer(new zrReplay(u"Replays\\Missing.zrReplay", &context));
    SendMenuMessage(Fn(u"zrReplayProgress"), msg::zrMenuText, p);
    EXPECT_EQ(p.text, u"0:00 at normal");
    Click(u"zrReplayDecSpeed");
    Click(u"zrReplayDecSpeed");
    p.text = u"%s (%s)";
    SendMenuMessage(Fn(u"zrReplayProgress"), msg::zrMenuText, p);
    EXPECT_EQ(p.text, u"0:00 (slow)");
    // This text asks for one number, while the function has a time and a speed name to put in, so
    // the format cannot be filled.
    p.text = u"%d%%";
    SendMenuMessage(Fn(u"zrReplayProgress"), msg::zrMenuText, p);
    EXPECT_EQ(p.text, u"%d%%") << "a page text that does not fit stays unchanged";
}

TEST_F(PostGameTest, AbortAtTheEndOfAnOnlineRaceLeavesTheRoomAndShowsTheReplay) {
    GetQlsState().currentRoomId = u"RaceDuel";
    Click(u"zrQLSAbortGame");
    EXPECT_TRUE(OnTop(u"Replay.zrMenu")) << "the replay page is not skipped";
    EXPECT_TRUE(GetCurrentMenu()->IsEnabled());
    EXPECT_EQ(context.keepRunningUnderMenu, 1);
    EXPECT_TRUE(GetQlsState().currentRoomId.empty()) << "the room is left";
    // The online state is not part of the fixture, so it is reset here before another test can see
    // it.
    ResetQlsState(false);
}

TEST_F(PostGameTest, ContinueChoosesTheNextPageAndFiresTheEndTargetsTheWorldHolds) {
    EXPECT_TRUE(PostGame().replay && PostGame().revenge) << "both set at program start";
    // The replay page comes first while its flag is set, even though the revenge flag is set too.
    ShowPostGameMenu(&context);
    EXPECT_TRUE(OnTop(u"Replay.zrMenu"));
    EXPECT_TRUE(GetCurrentMenu()->IsEnabled());
    EXPECT_EQ(context.keepRunningUnderMenu, 1);

    context.StartNetwork();
    ASSERT_NE(context.GetRegistry(), nullptr);
    auto* target = new TriggerCounter;
    ASSERT_TRUE(context.GetRegistry()->Register(target, 70001));
    // The first number is the finish node that acts as sender. Id 70001 is listed twice and 70002
    // is not registered, so the target should count 2.
    SetPendingEndTargets({4242, {70001, 70002, 70001}});
    // The arguments set the flags for the next choice: Replay 0 drops the replay page and Revenge
    // 1 asks for the game room.
    Click(u"zrHighscoresContinue", Args({{u"Replay", u"0"}, {u"Revenge", u"1"}}));
    EXPECT_EQ(target->count, 2) << "the id the world does not hold is skipped";
    EXPECT_EQ(target->sender, 4242) << "sent as from the finish node";
    EXPECT_EQ(context.keepRunningUnderMenu, 0);
    EXPECT_FALSE(GetCurrentMenu()->IsEnabled());
    EXPECT_EQ(GetPendingEndTargets().targets.size(), 3u) << "Continue keeps the list";

    log.Clear();
    ShowPostGameMenu(&context);
    EXPECT_TRUE(OnTop(u"GameRoom.zrMenu")) << "the game room page";
    EXPECT_TRUE(GetCurrentMenu()->IsEnabled()) << "the pause flag is still set";

    // Neither: the career takes the outcome and opens its pages.
    CareerData& career = ReloadCareer(u"Misc\\Post.QNS", dir.Path());
    career.selectedRaceName = u"Sprint";
    const int32_t before = career.money;
    ASSERT_TRUE(context.SetRaceOutcome(OneLapWin(40.0f, 1.0f)));
    // A flag left out of the arguments counts as not set, so with Revenge missing neither page is
    // wanted.
    Click(u"zrHighscoresContinue", Args({{u"Replay", u"0"}}));
    ShowPostGameMenu(&context);
    // OneLapWin sets no earned money, so the 1000 is the win reward alone.
    EXPECT_EQ(career.money, before + 1000);
    EXPECT_EQ(career.FindAvailableRace(u"Sprint").wins, 1);
    EXPECT_TRUE(OnTop(u"Race.zrMenu"));
}

// The race's outcome is booked when the player leaves the replay: the race's own, whatever the
// replay did meanwhile (its finish writes none).
TEST_F(PostGameTest, ExitingTheReplayHandsTheRacesOutcomeToTheCareerAtNormalSpeed) {
    CareerData& career = ReloadCareer(u"Misc\\Post.QNS", dir.Path());
    career.selectedRaceName = u"Sprint";
    RaceOutcome race = OneLapWin(41.5f, 0.5f);
    race.earnedMoney = 250.0f;
    ASSERT_TRUE(context.SetRaceOutcome(race));
    ShowPostGameMenu(&context);
    // The game turns into its replay, whose race ends too: a lost race, slower, a wreck.
    context.SetReplayPlayer(new zrReplay(u"Replays\\Missing.zrReplay", &context));
    // Differs from the real outcome in result, time and condition, so a mix-up of the two would
    // show in the wins and the best time below.
    RaceOutcome replayed = OneLapWin(50.0f, 0.0f);
    replayed.won = false;
    EXPECT_FALSE(context.SetRaceOutcome(replayed)) << "a replay writes no outcome";
    // Leaves the replay fast and paused, so the exit has both the speed and the pause to undo.
    Click(u"zrReplayIncSpeed");
    Click(u"zrReplayIncSpeed");
    Click(u"zrReplayPause");
    EXPECT_EQ(ReplayTimeScale(), 3.0f);
    const int32_t before = career.money;

    Click(u"zrExitReplay");
    EXPECT_EQ(ReplayTimeScale(), 1.0f);
    EXPECT_EQ(PostGame().speedIndex, 2);
    EXPECT_EQ(ConfigStore().Find(u"INTPause").GetText(), u"0");
    EXPECT_EQ(career.money, before + 250 + 1000) << "the money earned and the win reward";
    EXPECT_EQ(career.FindAvailableRace(u"Sprint").wins, 1);
    EXPECT_FLOAT_EQ(career.FindAvailableRace(u"Sprint").bestTotalTime, 41.5f);
    EXPECT_TRUE(OnTop(u"Race.zrMenu"));
    // A second object reads the same file, so the money it holds must have come from disk.
    CareerData back(u"Misc\\Post.QNS", dir.Path());
    EXPECT_EQ(back.money, career.money) << "saved";
}

// A ghost race's outcome goes to the race's ghost entry: no money, no win for the career race, the
// ghost race page to return to; the nitro left comes back to the car.
TEST_F(PostGameTest, AGhostRacesOutcomeGoesToItsGhostEntryAndTheNitroComesBack) {
    CareerData& career = ReloadCareer(u"Misc\\Ghost.QNS", dir.Path());
    career.selectedRaceName = u"Sprint";
    ASSERT_NE(career.FindGhostRace(u"Sprint").race, nullptr);
    OwnedCar car;
    car.car = career.FindCar(u"Swift");
    car.setup = CarSetup(false);
    // The car starts with 2.0 of nitro and the outcome holds 0.5, so the 0.5 found at the end must
    // have come from the outcome.
    car.setup.nitroAmount = 2.0f;
    career.ownedCars.push_back(car);
    // Both entries bear the same race name, so the race kind in the context is what tells them
    // apart at the handover.
    career.FindGhostRace(u"Sprint").kind = kGhostRace;
    career.FindAvailableRace(u"Sprint").kind = kCareerRace;
    RaceOutcome race = OneLapWin(40.0f, 1.0f);
    race.nitro = 0.5f;
    ASSERT_TRUE(context.SetRaceOutcome(race));
    const int32_t before = career.money;
    context.raceKind = kRaceKindValueGhost;
    HandOutcomeToCareer(&context);
    EXPECT_EQ(career.money, before) << "a ghost race pays nothing";
    EXPECT_EQ(career.FindAvailableRace(u"Sprint").wins, 0);
    EXPECT_TRUE(OnTop(u"GhostRace.zrMenu"));
    // A career race's outcome keeps the nitro the car has left (not 0).
    context.raceKind = kRaceKindValueNormal;
    // The context still holds the same outcome, so this second handover books it again, now as a
    // career race.
    HandOutcomeToCareer(&context);
    EXPECT_EQ(career.FindAvailableRace(u"Sprint").wins, 1);
    EXPECT_FLOAT_EQ(career.ActiveCarSetup().nitroAmount, 0.5f);
}

TEST_F(PostGameTest, ParticipantRowsNameTheCarsAndASelectionMovesTheView) {
    // The template is 20 high, and rows are stacked by that height: row 3 lies at 60 and row 5 at
    // 100.
    Page("Row.zrMenu", R"(<zrTextButton><Pos x="0" y="0"/><Size x="50" y="20"/><Text Key="91"/></zrTextButton>)");
    const char16_t* names[] = {u"Ann", u"Bob", u"Cy", u"Di", u"Ed", u"Flo"};
    for (int i = 0; i < 6; ++i) {
        ParticipantRecord r;
        r.name = names[i];
        // Vehicle id 0 stands for no car, which here is the case for participant 2 alone.
        r.vehicleId = i == 2 ? 0 : 100 + i;
        context.participants.push_back(r);
    }
    MenuItemVector rows;
    zrGameMenuItem* list = Item(u"list");
    MenuUpdateItemsPayload build;
    build.args = Args({{u"Template", u"Row.zrMenu"}});
    build.owner = list;
    build.rows = &rows;
    SendMenuMessage(Fn(u"zrReplayView"), msg::zrMenuItemUpdateItems, build);
    ASSERT_EQ(rows.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(dynamic_cast<zrButton*>(rows[i])->GetPos().y, 20.0f * static_cast<float>(i));
        if (i == 2) {
            EXPECT_EQ(RowText(rows[i]), MenuLanguageText(91)) << "a participant without a car keeps the template";
            // A row is built for this participant too, so a row's place in the list still equals
            // the participant's index and the next row is named 3.
            EXPECT_EQ(rows[i]->GetIntName(), u"");
        } else {
            EXPECT_EQ(RowText(rows[i]), names[i]);
            EXPECT_EQ(rows[i]->GetIntName(), FormatString("%d", static_cast<int32_t>(i)));
        }
    }
    EXPECT_EQ(PostGame().selectedParticipant, u"0");
    context.participants.resize(3);
    // The vector still holds the six old rows; a count of 3 and not 9 shows that a rebuild
    // replaces them.
    SendMenuMessage(Fn(u"zrReplayView"), msg::zrMenuItemUpdateItems, build);
    EXPECT_EQ(rows.size(), 3u);

    MenuSelectionPayload select;
    select.selected = rows[1];
    SendMenuMessage(Fn(u"zrReplayView"), msg::zrMenuItemSelectionChanged, select);
    EXPECT_EQ(PostGame().selectedParticipant, u"1");
    select.selected = Item(u"9");
    SendMenuMessage(Fn(u"zrReplayView"), msg::zrMenuItemSelectionChanged, select);
    EXPECT_EQ(PostGame().selectedParticipant, u"1") << "a row naming no participant changes nothing";
    MenuInitSelectionPayload init;
    SendMenuMessage(Fn(u"zrReplayView"), msg::zrMenuItemInitSelection, init);
    EXPECT_EQ(init.intName, u"1");

    MenuEnabledPayload enabled;
    SendMenuMessage(Fn(u"zrReplayView"), msg::zrMenuEnabled, enabled);
    EXPECT_TRUE(enabled.enabled);
    // The payload still holds true from the question before, so the function has to write false
    // over it. TearDown removes this query again.
    SetMissionCameraQuery([] { return true; });
    SendMenuMessage(Fn(u"zrReplayView"), msg::zrMenuEnabled, enabled);
    EXPECT_FALSE(enabled.enabled) << "not during a camera sequence";
    // The rows were handed to the sender of the update message, who has to release them when done.
    for (zrGameMenuItem* r : rows) ReleaseMenuItem(r);
}

}  // namespace
}  // namespace zr::test
