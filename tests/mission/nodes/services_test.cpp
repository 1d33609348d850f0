// The session's own mission services, in use while no provider is set: frames go to the clients
// only with a server endpoint, replay events only to a recording session, and a named ghost file
// makes a ghost race; the game's zrProcessGame holds the mission's messages, and the start pause is
// the game's focus mode.
#include <gtest/gtest.h>

#include "game/rules/game_rules.h"
#include "tests/mission/nodes/mission_fixtures.h"

namespace zr::test {
namespace {

class ServicesContext : public TestContext {
public:
    struct Sent {
        int32_t destination;
        int32_t message;
        int32_t size;
        bool operator==(const Sent& o) const {
            return destination == o.destination && message == o.message && size == o.size;
        }
    };
    void SendToClients(int32_t destination, int32_t messageId, const void*, int32_t size, int32_t, int32_t,
                       bool) override {
        sent.push_back({destination, messageId, size});
    }
    void RecordReplayEvent(int32_t entityId, int32_t messageId, const void*, int32_t size, int32_t) override {
        recorded.push_back({entityId, messageId, size});
    }
    std::vector<Sent> sent;
    std::vector<Sent> recorded;
};

TEST(SessionServicesTest, WithoutAProviderTheSessionSendsRecordsAndNamesGhostRaces) {
    ServicesContext context;
    auto game = std::make_unique<GameMLP>(&context, u"Maps\\World.ZRW", u"Scripts\\Test.zrScript");
    MissionServices* services = ServicesOf(game.get());
    ASSERT_NE(services, nullptr);
    const int32_t value = 9;
    services->SendToClients(game.get(), 5, 77, &value, 4);
    services->RecordReplayEvent(game.get(), 6, 78, &value, 4);
    EXPECT_TRUE(context.sent.empty()) << "no server endpoint";
    EXPECT_TRUE(context.recorded.empty()) << "no recorder";
    EXPECT_FALSE(services->IsGhostRace(game.get()));
    context.server = true;
    context.recording = true;
    context.ghostFileName = u"Ghosts\\Lap.zrGhost";
    services->SendToClients(game.get(), 5, 77, &value, 4);
    services->RecordReplayEvent(game.get(), 6, 78, &value, 4);
    EXPECT_EQ(context.sent, (std::vector<ServicesContext::Sent>{{5, 77, 4}}));
    EXPECT_EQ(context.recorded, (std::vector<ServicesContext::Sent>{{6, 78, 4}}));
    EXPECT_TRUE(services->IsGhostRace(game.get()));
    // Without a game nothing happens.
    services->SendToClients(nullptr, 5, 77, &value, 4);
    EXPECT_EQ(context.sent.size(), 1u);
    // A provider replaces them, and leaving it gives them back.
    MissionServices provider;
    SetMissionServices(&provider);
    EXPECT_EQ(ServicesOf(game.get()), &provider);
    SetMissionServices(nullptr);
    EXPECT_EQ(ServicesOf(game.get()), services);
    context.StartNetwork();
    game.reset();
}

TEST(SessionServicesTest, TheGameObjectHoldsTheMissionsMessagesAndTheStartPauseHoldsTheGame) {
    TestGame test;
    GameMLP* game = test.game.get();
    MissionServices* services = ServicesOf(game);
    MissionGameObject* object = services->GetGameObject(game);
    ASSERT_NE(object, nullptr) << "the game object is the game's own";
    EXPECT_EQ(services->GetGameObject(nullptr), nullptr);
    WString text;
    EXPECT_FALSE(object->GetNewestMessage(&text));
    object->ShowMessage(401, 2);
    ASSERT_NE(game->GetProcessGame(), nullptr);
    ASSERT_EQ(game->GetProcessGame()->Messages().size(), 1u);
    EXPECT_EQ(game->GetProcessGame()->Messages()[0].kind, 2);
    EXPECT_TRUE(object->GetNewestMessage(&text));
    // Without the HUD's mini-map there is nowhere to put a marker.
    EXPECT_FALSE(object->HasMiniMap());
    // The start pause: the game holds still but for the listed nodes.
    EXPECT_FLOAT_EQ(services->GetStartPauseFade(game), 0.0f);
    services->BeginStartPause(game, {7});
    EXPECT_TRUE(game->InFocusMode());
}

}  // namespace
}  // namespace zr::test
