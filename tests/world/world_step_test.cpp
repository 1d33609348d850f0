// The world's fixed step: the accumulator, the step rate, the order of one step, pausing, gravity
// and the damage scale table.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/world/world_fixtures.h"
#include "world/world_loader.h"

namespace zr::test {
namespace {

// The session and the recorder entity write into one journal, so a test can compare the order of a
// whole step as a single list of strings.
class WorldStepTest : public WorldFixture {
protected:
    WorldStepTest() {
        session.journal = &journal;
        MakeWorld();
        // The test keeps this pointer to read lastDt. Nothing here deletes the recorder once it
        // has been handed to the registry.
        recorder = new StepRecorder(&journal);
        session.registry->AddToSceneNewId(recorder);
        // The order tests compare the journal for equality, so entries left from the setup would
        // break them.
        journal.clear();
    }

    // Counts exact matches of a whole entry, not of a part of one.
    int32_t Count(const std::string& what) const {
        return static_cast<int32_t>(std::count(journal.begin(), journal.end(), what));
    }

    std::vector<std::string> journal;
    StepRecorder* recorder = nullptr;
};

TEST_F(WorldStepTest, AdvanceRunsCeilingStepsAndCarriesTheRemainder) {
    // 0.02 s at 75 steps a second: two steps, leaving about -0.00667 s.
    EXPECT_EQ(world->Advance(0.02f), 2);
    // 0.02 x 75 = 1.5 steps, rounded up to 2. Two steps take 0.02667 s, so the accumulator goes
    // below zero: time was simulated ahead of the frame.
    EXPECT_NEAR(world->GetStepAccumulator(), 0.02f - 2.0f / 75.0f, 1e-6f);
    // 0.005 s more leaves the accumulator at or below zero: no step.
    EXPECT_EQ(world->Advance(0.005f), 0);
    // -0.00667 + 0.005 = -0.00167, still not above zero.
    EXPECT_LE(world->GetStepAccumulator(), 0.0f);
    EXPECT_NEAR(recorder->lastDt, 1.0f / 75.0f, 1e-7f);

    // Exactly one step length runs one step and leaves nothing; a frame of 0 then runs none.
    WorldFileLoader fresh(&game);
    EXPECT_EQ(fresh.Advance(1.0f / 75.0f), 1);
    // Exact equality holds because the same float is added and taken away again. Any tolerance
    // would hide a sliver that could start an extra step in the next call.
    EXPECT_EQ(fresh.GetStepAccumulator(), 0.0f);
    EXPECT_EQ(fresh.Advance(0.0f), 0);
}

TEST_F(WorldStepTest, StepRateChangesLaterSteps) {
    EXPECT_TRUE(SetStepRateCommand(u"30"));
    EXPECT_EQ(StepRate().load(), 30.0f);
    // 0.05 x 30 = 1.5 steps, again rounded up to 2.
    EXPECT_EQ(world->Advance(0.05f), 2);
    EXPECT_NEAR(recorder->lastDt, 1.0f / 30.0f, 1e-7f);
}

TEST_F(WorldStepTest, StepRateOutsideOneToAThousandIsRefused) {
    struct Case {
        const char16_t* argument;
        bool accepted;
        float rate;
    };
    // Both ends of the range are accepted. "30.5" lies inside it and is still refused, as the
    // argument has to be a whole number.
    const Case cases[] = {{u"1", true, 1.0f},     {u"1000", true, 1000.0f}, {u"0", false, 75.0f},
                          {u"-5", false, 75.0f},  {u"1001", false, 75.0f},  {u"fast", false, 75.0f},
                          {u"", false, 75.0f},    {u"30.5", false, 75.0f}};
    for (const Case& c : cases) {
        // The rate goes back to 75 before each case, so a refused argument shows itself by leaving
        // 75 in place. The log is cleared for the same reason: a refusal logged by an earlier case
        // must not count for this one.
        StepRate() = 75.0f;
        log.Clear();
        EXPECT_EQ(SetStepRateCommand(c.argument), c.accepted) << ToUtf8(c.argument);
        EXPECT_EQ(StepRate().load(), c.rate) << ToUtf8(c.argument);
        EXPECT_EQ(log.Contains("SETSTEPSIZE"), !c.accepted) << ToUtf8(c.argument);
    }
}

TEST_F(WorldStepTest, OneAdvanceSimulatesAtMostASecond) {
    // A second of steps (the last may overshoot by a rounding of the step length).
    EXPECT_NEAR(world->Advance(5.0f), 75, 1);
    EXPECT_TRUE(log.Contains("4.000 s of simulation dropped")) << ::testing::PrintToString(log.Lines());
    // The 4 s beyond the limit are gone for good: a later frame does not catch up on them.
    EXPECT_EQ(world->Advance(0.0f), 0);
}

TEST_F(WorldStepTest, OneStepRunsInTheGamesOrder) {
    // All four endpoints are switched on, so each optional entry appears in the journal.
    session.server = session.client = session.replay = session.recorder = true;
    world->Step(1.0f / 75.0f);
    EXPECT_EQ(journal, (std::vector<std::string>{"input", "poll server", "poll client", "replay", "pre-update",
                                                 "update", "recorder", "final-update", "flush server"}));
}

TEST_F(WorldStepTest, WithoutEndpointsNothingIsPolledOrFlushed) {
    world->Step(1.0f / 75.0f);
    EXPECT_EQ(journal, (std::vector<std::string>{"input", "pre-update", "update", "final-update"}));
}

TEST_F(WorldStepTest, PausedStepKeepsInputPollsFinalUpdateAndFlush) {
    session.server = session.client = session.replay = session.recorder = true;
    world->GetPhysicsWorld().CreateSpace();
    TestBox* box = new TestBox(&world->GetPhysicsWorld(), {0, 100, 0});
    session.registry->AddToSceneNewId(box);
    // An entity queued for adding waits while the game is paused.
    session.registry->SetQueueAdds(true);
    // The null journal keeps this recorder's own updates out of the list compared below.
    auto* queued = new StepRecorder(nullptr);
    session.registry->AddToSceneNewId(queued);
    session.registry->SetQueueAdds(false);
    ConfigStore().Set(u"INTPause", u"1");
    world->Step(1.0f / 75.0f);
    // Against a running step, the replay, both update phases and the recorder are missing.
    EXPECT_EQ(journal, (std::vector<std::string>{"input", "poll server", "poll client", "final-update", "flush server"}));
    EXPECT_EQ(box->body.GetPosition(), Vector3(0, 100, 0));
    // The entity already has its id, but the registry does not find it until a running step has
    // taken it in.
    EXPECT_EQ(session.registry->FindById(static_cast<uint32_t>(queued->GetId())), nullptr);

    ConfigStore().Set(u"INTPause", u"0");
    journal.clear();
    world->Step(1.0f / 75.0f);
    EXPECT_LT(box->body.GetPosition().y, 100.0f);
    EXPECT_EQ(session.registry->FindById(static_cast<uint32_t>(queued->GetId())), queued);
}

TEST_F(WorldStepTest, GravityComesFromTheConfiguration) {
    EXPECT_EQ(world->GetPhysicsWorld().GetGravity(), Vector3(0.0f, -196.2f, 0.0f));
    // Set before the second loader is built, which takes its gravity from the configuration then
    // in force.
    ConfigStore().Set(u"WorldGravity", u"-9.81");
    WorldFileLoader other(&game);
    EXPECT_NEAR(other.GetPhysicsWorld().GetGravity().y, -9.81f, 1e-5f);
    EXPECT_EQ(other.GetPhysicsWorld().GetGravity().x, 0.0f);
    EXPECT_EQ(other.GetPhysicsWorld().GetGravity().z, 0.0f);
}

TEST_F(WorldStepTest, TheTimeScaleScalesThePhysicsStepOnly) {
    world->GetPhysicsWorld().CreateSpace();
    world->SetTimeScale(0.5f);
    world->Step(0.02f);
    // 0.02 x 0.5 = 0.01 for the physics, while entities are still updated with the full 0.02.
    EXPECT_FLOAT_EQ(world->GetPhysicsWorld().GetStepSize(), 0.01f);
    EXPECT_FLOAT_EQ(recorder->lastDt, 0.02f);
}

TEST(DamageScaleTest, RowsOneThreeFiveAndSixHoldTheScales) {
    FillDamageScaleTable();
    // ScaleDamage takes the column first and the row second, the reverse of DamageScale. So 2, 6
    // reads row 6, column 2 and gives the full 100, although row 2 holds only zeros.
    EXPECT_EQ(ScaleDamage(100.0f, 2, 6), 100.0f);
    EXPECT_EQ(ScaleDamage(100.0f, 1, 5), 12.5f);
    EXPECT_EQ(ScaleDamage(100.0f, 6, 1), 12.5f);
    EXPECT_EQ(ScaleDamage(100.0f, 4, 6), 0.0f);
    // Row 3, the helicopters' and airplanes', is the others' row: their hits count.
    for (int32_t column = 0; column < kDamageScaleColumns; ++column)
        EXPECT_EQ(DamageScale(3, column), DamageScale(6, column)) << column;
    EXPECT_EQ(ScaleDamage(100.0f, 5, 3), 100.0f);
    EXPECT_EQ(ScaleDamage(100.0f, 1, 3), 12.5f);
    for (int32_t row : {0, 2, 4})
        for (int32_t column = 0; column < kDamageScaleColumns; ++column)
            EXPECT_EQ(DamageScale(row, column), 0.0f) << row << " " << column;
    // Outside the table: nothing.
    EXPECT_EQ(ScaleDamage(100.0f, 8, 6), 0.0f);
    // A negative index has to be caught as well as one that is too large.
    EXPECT_EQ(ScaleDamage(100.0f, 2, -1), 0.0f);
}

}  // namespace
}  // namespace zr::test
