// The finish node's online part in a game with menus: a LAN race (no online game id) opens its end
// page at once even with the online hooks set; an online-service game asks for the service's
// results and its page waits (the rest of the race's end happens at once); when nothing could be
// asked, the page opens as after a LAN race. Hosted games never reach the hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "mission/race/finish.h"
#include "mission/race/race_nodes.h"
#include "tests/mission/nodes/mission_fixtures.h"

namespace zr::test {
namespace {

class FinishOnlineTest : public NodeFixture {
protected:
    FinishOnlineTest() {
        SetUpRaceNodes();
        SetMissionServices(&services);
        services.hasMenu = true;
        EntityRegistry* registry = tg.game->GetRegistry();
        finish = new zrFinish;
        finish->SetGame(tg.game.get());
        EXPECT_TRUE(registry->AddToSceneNewId(finish));
        racers = new Recorder("racers", &journal);
        EXPECT_TRUE(registry->AddToSceneNewId(racers));
        racers->entities = {101, 102};
        finish->racerSources = {racers->GetId()};
        finish->lapCount = 1;
        SendByte(finish, msg::zrTriggerReset);
        OnlineRaceHooks hooks;
        hooks.requestResults = [this](zrGameContext& context) {
            asked.push_back(context.onlineGameId);
            return answer;
        };
        SetOnlineRaceHooks(hooks);
        SetRaceEndHook([this](GameMLP*, const RaceEndReport&) { ++raceEnds; });
    }
    ~FinishOnlineTest() override {
        SetOnlineRaceHooks(OnlineRaceHooks());
        SetRaceEndHook(nullptr);
    }
    void EnterHighScores() {
        uint8_t unused = 0;
        SendByte(finish, msg::zrEnterHighScores, &unused);
    }
    bool EndPageOpened() const {
        return std::find(services.calls.begin(), services.calls.end(), "switch Racing_End.zrMenu") !=
               services.calls.end();
    }

    TestServices services;
    TestGame tg;
    zrFinish* finish = nullptr;
    Recorder* racers = nullptr;
    std::vector<int32_t> asked;
    bool answer = true;
    int raceEnds = 0;
};

TEST_F(FinishOnlineTest, ALanRaceEndsAtOnceEvenAfterALogin) {
    EnterHighScores();
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(EndPageOpened());
    EXPECT_EQ(raceEnds, 1);
}

TEST_F(FinishOnlineTest, AnOnlineServiceGameAsksForItsResultsAndItsPageWaits) {
    tg.context.onlineGameId = 77;
    EnterHighScores();
    EXPECT_EQ(asked, std::vector<int32_t>({77}));
    EXPECT_FALSE(EndPageOpened());
    // The rest of the race's end is not held back.
    EXPECT_EQ(raceEnds, 1);
    EXPECT_EQ(GetPendingEndTargets().finishNodeId, finish->GetId());
    // The answer (or the end of the wait) opens it.
    ShowRaceEndPage(tg.game.get());
    EXPECT_TRUE(EndPageOpened());
}

TEST_F(FinishOnlineTest, WhenNothingCouldBeAskedThePageOpensAtOnce) {
    tg.context.onlineGameId = 77;
    answer = false;
    EnterHighScores();
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(EndPageOpened());
}

TEST_F(FinishOnlineTest, AGameWithoutMenusNeverAsks) {
    tg.context.onlineGameId = 77;
    services.withMenus = false;
    EnterHighScores();
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(EndPageOpened());
}

TEST_F(FinishOnlineTest, TheTimeLeftOfAFinishMessageFromTheWireReachesTheCountdownWithinRange) {
    // The time left travels as a float: NaN and infinities tell nothing, huge values are told as
    // 10^9 seconds either way (never converted as they stand, which is undefined).
    std::vector<int32_t> told;
    OnlineRaceHooks hooks;
    hooks.vehicleFinished = [&told](int32_t secondsLeft) { told.push_back(secondsLeft); };
    SetOnlineRaceHooks(hooks);
    struct Case {
        float timeLeft;
        std::vector<int32_t> told;
    };
    const Case cases[] = {{12.75f, {12}},
                          {std::nanf(""), {}},
                          {1e30f, {1000000000}},
                          {-1e30f, {-1000000000}},
                          {std::numeric_limits<float>::infinity(), {}}};
    int32_t vehicle = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeLeft);
        racers->entities = {++vehicle};
        SendByte(finish, msg::zrTriggerReset);
        told.clear();
        FinishMessage m;
        m.vehicleId = vehicle;
        m.time = 30.0f;
        m.timeLeft = c.timeLeft;
        finish->HandleMessage(msg::zrFinishMessage.Hash(), &m, sizeof(m), 0);
        EXPECT_EQ(told, c.told);
    }
}

}  // namespace
}  // namespace zr::test
