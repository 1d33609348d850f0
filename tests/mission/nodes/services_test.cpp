// The session's own mission services, in use while no provider is set: frames go to the clients
// only with a server endpoint, replay events only to a recording session, and a named ghost file
// makes a ghost race.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zr::test
