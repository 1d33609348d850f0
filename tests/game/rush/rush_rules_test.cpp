// The Rush rules: slot numbers, drivers per role, the countdown's sounds, release and texts, marker
// colours and the outcome.
#include <gtest/gtest.h>

#include "core/base/strings.h"
#include "game/rush/rush_rules.h"

namespace zr::test {
namespace {

// Exercises the Rush rules without a game, world or network. The rules are plain functions of
// their arguments, and the countdown is a small object that the tests start and then advance by
// hand. Advance reports the sounds, the release and the text removal that fall within one step,
// while TextId gives the text to show between steps.
TEST(RushRulesTest, SlotNumbers) {
    // A number counts from 1 up to the participant count, and -1 means no slot: 34 of 33 fails.
    // The last case has a high limit to show that four digits at most are read, so 123456 gives
    // 1234.
    const struct {
        const char16_t* name;
        int32_t participants;
        int32_t slot;
    } cases[] = {{u"Player 1", 33, 1},  {u"Player 12", 33, 12}, {u"Player", 33, -1},   {u"Player 0", 33, -1},
                 {u"Player 34", 33, -1}, {u"Player x", 33, -1},  {u"Player 123456", 99999, 1234}};
    for (const auto& c : cases)
        EXPECT_EQ(RushSlotNumber(c.name, c.participants), c.slot) << ToUtf8(c.name);
}

TEST(RushRulesTest, DriversPerRole) {
    // Single player: every car is local.
    EXPECT_TRUE(IsLocalRushVehicle(false, false, 0, 0));
    // A client: only its own cars.
    EXPECT_TRUE(IsLocalRushVehicle(false, true, 5, 5));
    EXPECT_FALSE(IsLocalRushVehicle(false, true, 6, 5));
    // A dedicated server drives nothing itself.
    EXPECT_FALSE(IsLocalRushVehicle(true, false, 0, 0));
    // The flags rank from left to right: without the first the driver is remote, and the second
    // beats the third, so all three give kRace.
    EXPECT_EQ(ChooseRushDriver(true, true, false), RushDriverRole::kRace);
    EXPECT_EQ(ChooseRushDriver(true, true, true), RushDriverRole::kRace);
    EXPECT_EQ(ChooseRushDriver(true, false, true), RushDriverRole::kGhost);
    EXPECT_EQ(ChooseRushDriver(true, false, false), RushDriverRole::kHuman);
    EXPECT_EQ(ChooseRushDriver(false, false, false), RushDriverRole::kRemote);
    EXPECT_EQ(ChooseRushDriver(false, true, false), RushDriverRole::kRemote);
}

TEST(RushRulesTest, TheCountdownShowsThreeTwoOneGoAndReleasesOnce) {
    RushCountdown c;
    EXPECT_EQ(c.TextId(), -1);  // idle: the text is left alone
    c.Start();
    std::vector<int32_t> texts{c.TextId()};
    std::vector<WString> sounds;
    int releases = 0, removals = 0;
    const float dt = 1.0f / 75.0f;
    // 400 steps of 1/75 s are about 5.3 seconds, long enough for the text removal too.
    for (int i = 0; i < 400; ++i) {
        const RushCountdown::Step s = c.Advance(dt);
        sounds.insert(sounds.end(), s.sounds.begin(), s.sounds.end());
        releases += s.release;
        removals += s.removeText;
        const int32_t t = c.TextId();
        if (t != -1 && t != texts.back()) texts.push_back(t);
    }
    EXPECT_EQ(texts, (std::vector<int32_t>{60003, 60002, 60001, 60000, 60003}));
    EXPECT_EQ(sounds, (std::vector<WString>{u"3.WAV", u"2.WAV", u"1.WAV", u"0.WAV"}));
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(removals, 1);
}

TEST(RushRulesTest, ALongStepPlaysEverySoundItPasses) {
    RushCountdown c;
    c.Start();
    // 3.5 seconds pass the release but not the text removal, which comes later.
    const RushCountdown::Step s = c.Advance(3.5f);
    EXPECT_EQ(s.sounds, (std::vector<WString>{u"3.WAV", u"2.WAV", u"1.WAV", u"0.WAV"}));
    EXPECT_TRUE(s.release);
    EXPECT_FALSE(s.removeText);
}

TEST(RushRulesTest, MarkerColoursAndOutcome) {
    EXPECT_EQ(RushMarkerColour(0), (std::array<float, 4>{0, 1, 0, 1}));
    EXPECT_EQ(RushMarkerColour(3), (std::array<float, 4>{1, 1, 0, 1}));
    EXPECT_EQ(RushMarkerColour(4), (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_FALSE(RushGameWon(0, 0, {}));
    EXPECT_TRUE(RushGameWon(0, 50, {}));
    EXPECT_TRUE(RushGameWon(0, 0, {u"Swift"}));
}

}  // namespace
}  // namespace zr::test
