// Skid marks and speed trails: runs laid into their own buffers as rings, their ageing and fading,
// the wraps when a buffer fills, and the pools the cars take them from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/world/effects/effects_fixtures.h"
#include "world/effects/skid_marks.h"
#include "world/effects/speed_trail.h"

namespace zr::test {
namespace {

const Vector3 kUp(0.0f, 1.0f, 0.0f);
const Vector3 kAlongX(1.0f, 0.0f, 0.0f);

// ---- skid marks ---------------------------------------------------------------------------------------

class SkidMarksTest : public ::testing::Test {
protected:
    EffectsTestDevice device;
    ShaderParams params;
    // Members are built in the order they are declared and destroyed in reverse, so the device and
    // the parameters whose addresses the marks take must stay above them.
    zrSkidMarks marks{&device, &params};

    // Mirrors the 20 bytes of one stored vertex: the position, then u across the ribbon and v
    // along it. A change to the stored layout has to be made here too, because the bytes are
    // copied over without any check.
    struct SkidVertex {
        float x, y, z, u, v;
    };
    // Copies the vertex out of the buffer's memory. The cast is unchecked and relies on the test
    // device handing out memory buffers.
    SkidVertex Vertex(int32_t i) {
        SkidVertex v;
        std::memcpy(&v, static_cast<MemoryVertexBuffer*>(marks.GetVertexBuffer())->At(i), sizeof v);
        return v;
    }
    // Takes a position in the whole index buffer, not one within a run.
    uint32_t Index(int32_t i) { return static_cast<WideIndexBuffer*>(marks.GetIndexBuffer())->At(i); }
};

// Each point lays a pair of vertices, one to each side of the path, and each point after a run's
// first adds six indices that join its pair to the pair before.
TEST_F(SkidMarksTest, TwoPointsTenUnitsApartMakeOneQuadAcrossTheDirectionOfTravel) {
    marks.AddPoint(Vector3(0, 0, 0), kUp, kAlongX, 0.0f);
    marks.AddPoint(Vector3(10, 0, 0), kUp, kAlongX, 0.0f);
    ASSERT_EQ(marks.Runs().size(), 1u);
    EXPECT_EQ(marks.Runs()[0].vertexCount, 4);
    EXPECT_EQ(marks.Runs()[0].indexCount, 6);
    // v grows by one for every ten units travelled, so the 10 units between the two points give
    // exactly 1.
    EXPECT_FLOAT_EQ(Vertex(2).v - Vertex(0).v, 1.0f);
    EXPECT_NEAR(std::fabs(Vertex(0).z - Vertex(1).z), 5.5f, 1e-4f) << "2.75 to each side, across the travel";
    EXPECT_EQ(Vertex(0).u, 0.0f);
    EXPECT_EQ(Vertex(1).u, 1.0f);
    // Two triangles, 0-2-1 and 1-2-3, share the edge between vertices 1 and 2. Vertices 0 and 1
    // belong to the first point, 2 and 3 to the second.
    const uint32_t expected[6] = {0, 2, 1, 1, 2, 3};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Index(i), expected[i]);
    // The third point writes vertices 4 and 5. Its last argument is the lift, so 5 along the
    // upward normal shows as y = 5.
    marks.AddPoint(Vector3(20, 0, 0), kUp, kAlongX, 5.0f);
    EXPECT_NEAR(Vertex(4).y, 5.0f, 1e-5f) << "the lift floats the ribbon along the normal";
}

// A run's first point has no pair behind it to join, so it takes two vertices (4 and 5 here) but
// leaves the index cursor at 6.
TEST_F(SkidMarksTest, AfterEndRunTheNextPointStartsARunWithoutIndices) {
    marks.AddPoint(Vector3(0, 0, 0), kUp, kAlongX, 0.0f);
    marks.AddPoint(Vector3(10, 0, 0), kUp, kAlongX, 0.0f);
    marks.EndRun();
    marks.AddPoint(Vector3(50, 0, 0), kUp, kAlongX, 0.0f);
    ASSERT_EQ(marks.Runs().size(), 2u);
    EXPECT_EQ(marks.Runs()[1].firstVertex, 4);
    EXPECT_EQ(marks.Runs()[1].indexCount, 0);
    EXPECT_EQ(marks.NextIndex(), 6);
    EXPECT_EQ(Vertex(4).v, 0.0f) << "a new ribbon starts its distance again";
}

// The first ribbon is laid at 0 s and the second at 10 s, so at 30 s their ages are 30 and 20.
// Life counts down from 40, and alpha is the life left divided by 20, held at 1 above that: 10 /
// 20 = 0.5 for the first, 20 / 20 = 1 for the second.
TEST_F(SkidMarksTest, RunsFadeAfterTwentySecondsAndGoAtFortyEachAgedOnce) {
    marks.AddPoint(Vector3(0, 0, 0), kUp, kAlongX, 0.0f);
    marks.AddPoint(Vector3(10, 0, 0), kUp, kAlongX, 0.0f);
    marks.Update(10.0f);
    marks.EndRun();
    marks.AddPoint(Vector3(50, 0, 0), kUp, kAlongX, 0.0f);
    marks.AddPoint(Vector3(60, 0, 0), kUp, kAlongX, 0.0f);
    marks.Update(20.0f);
    marks.Render(zrRender(nullptr, 5));
    ASSERT_EQ(marks.LastAlphas().size(), 2u);
    EXPECT_FLOAT_EQ(marks.LastAlphas()[0], 0.5f) << "grown 30 seconds ago";
    EXPECT_FLOAT_EQ(marks.LastAlphas()[1], 1.0f);
    // The first run reaches 40 seconds and is removed in the middle of the ageing pass. The second
    // moves into its place and must be neither skipped nor aged twice: 40 - 30 leaves 10.
    marks.Update(10.0f);
    ASSERT_EQ(marks.Runs().size(), 1u) << "gone at 40 seconds";
    EXPECT_FLOAT_EQ(marks.Runs()[0].life, 10.0f) << "the run behind it aged in the same update";
    EXPECT_EQ(zrSkidMarks::AlphaOf(2.0f), 0.1f);
}

TEST_F(SkidMarksTest, AfterTwoHundredFiftySixQuadsTheRibbonStartsAgainAndTheOverwrittenRunGoes) {
    // 257 points give 256 quads, since the first point has nothing to join.
    for (int i = 0; i <= 256; ++i)
        marks.AddPoint(Vector3(static_cast<float>(i), 0, 0), kUp, kAlongX, 0.0f);
    ASSERT_EQ(marks.Runs().size(), 1u);
    // 256 quads of six indices fill the index buffer. Both cursors go back to 0 and the run closes
    // with that last quad, without waiting for another point.
    EXPECT_EQ(marks.Runs()[0].indexCount, 1536);
    EXPECT_EQ(marks.NextIndex(), 0);
    EXPECT_EQ(marks.NextVertex(), 0);
    EXPECT_FALSE(marks.IsActive());
    // This point takes vertices 0 and 1, which the full run still draws from, so that run has to
    // go or it would show the new positions in its first quad.
    marks.AddPoint(Vector3(300, 0, 0), kUp, kAlongX, 0.0f);
    ASSERT_EQ(marks.Runs().size(), 1u) << "the old run is overwritten";
    EXPECT_EQ(marks.Runs()[0].firstVertex, 0);
    EXPECT_EQ(marks.Runs()[0].vertexCount, 2);
}

// One-point runs use vertices but no indices, so the index buffer does not fill and cannot cause
// the wrap. The vertex cursor has to be checked on its own.
TEST_F(SkidMarksTest, ManyOnePointRunsWrapInsteadOfStoppingForGood) {
    for (int i = 0; i < 512; ++i) {
        marks.AddPoint(Vector3(static_cast<float>(i), 0, 0), kUp, kAlongX, 0.0f);
        marks.EndRun();
    }
    // 512 runs of two vertices reach 1024. The cursor rests there until the next point needs room.
    EXPECT_EQ(marks.NextVertex(), 1024);
    EXPECT_EQ(marks.Runs().size(), 512u);
    // The two points take vertices 0 to 3, where the runs starting at 0 and 2 lie: 512 - 2 + 1 =
    // 511 runs.
    marks.AddPoint(Vector3(0, 0, 5), kUp, kAlongX, 0.0f);
    marks.AddPoint(Vector3(10, 0, 5), kUp, kAlongX, 0.0f);
    EXPECT_EQ(marks.NextVertex(), 4) << "the vertices start again at the beginning";
    EXPECT_EQ(marks.Runs().back().firstVertex, 0);
    EXPECT_EQ(marks.Runs().back().indexCount, 6);
    EXPECT_EQ(marks.Runs().size(), 511u) << "the two one-point runs the new ribbon covers are gone";
    // Leaves out the last run, which is the new ribbon at vertex 0. The older ones that remain
    // must all start behind its four vertices.
    for (size_t i = 0; i + 1 < marks.Runs().size(); ++i)
        EXPECT_GE(marks.Runs()[i].firstVertex, 4);
}

TEST_F(SkidMarksTest, APointAfterTheWholeRibbonFadedStartsANewRunInsteadOfJoiningTheOldOne) {
    // A wheel that holds its strip without laying a point for 40 seconds (long in the air).
    marks.AddPoint(Vector3(0, 0, 0), kUp, kAlongX, 0.0f);
    marks.AddPoint(Vector3(10, 0, 0), kUp, kAlongX, 0.0f);
    // No EndRun is called, so the strip may still count as being in a run although the list is
    // empty. The next point has to notice that the run is gone.
    marks.Update(40.0f);
    ASSERT_TRUE(marks.Runs().empty());
    marks.AddPoint(Vector3(500, 0, 0), kUp, kAlongX, 0.0f);
    ASSERT_EQ(marks.Runs().size(), 1u);
    // Fading does not rewind the cursors, so the new run goes on from vertex 4 and index 6.
    EXPECT_EQ(marks.Runs()[0].firstVertex, 4);
    EXPECT_EQ(marks.Runs()[0].vertexCount, 2);
    EXPECT_EQ(marks.Runs()[0].indexCount, 0) << "no quad back to the faded ribbon";
    EXPECT_EQ(marks.NextIndex(), 6);
    EXPECT_EQ(Vertex(4).v, 0.0f);
    marks.AddPoint(Vector3(510, 0, 0), kUp, kAlongX, 0.0f);
    EXPECT_EQ(marks.Runs()[0].indexCount, 6) << "and the new ribbon grows as usual";
    // The first quad of the new run starts from the run's own first vertex, not from the faded
    // pair.
    EXPECT_EQ(Index(6), 4u);
}

TEST_F(SkidMarksTest, WithoutADrawableShaderNothingIsLaid) {
    // The fixture's marks were made under the device's default mask, so a second set is made after
    // the mask is cleared.
    device.passMask = 0;
    zrSkidMarks idle(&device, &params);
    idle.AddPoint(Vector3(), kUp, kAlongX, 0.0f);
    EXPECT_TRUE(idle.Runs().empty());
}

// ---- speed trails -------------------------------------------------------------------------------------

class SpeedTrailTest : public ::testing::Test {
protected:
    EffectsTestDevice device;
    ShaderParams params;
    zrSpeedTrail trail{&device, &params};
};

// A point is a ring of 15 vertices, and joining it to the ring before takes 15 quads, or 90
// indices. Expiry stamps belong to the joined rings, so two points leave one stamp.
TEST_F(SpeedTrailTest, TheFirstPointOfARunIsARingWithoutQuads) {
    trail.AddPoint(Vector3(0, 0, 0), Vector3(0, 0, 1), 2.0f, 0.5f);
    EXPECT_EQ(trail.VertexCount(), 15);
    EXPECT_EQ(trail.IndexCount(), 0);
    trail.AddPoint(Vector3(0, 0, 10), Vector3(0, 0, 1), 2.0f, 0.5f);
    EXPECT_EQ(trail.VertexCount(), 30);
    EXPECT_EQ(trail.IndexCount(), 90);
    ASSERT_EQ(trail.Runs().size(), 1u);
    EXPECT_EQ(trail.Runs()[0].expiry.size(), 1u);
    EXPECT_FLOAT_EQ(trail.Runs()[0].expiry[0], 3.1f);
    auto* indices = static_cast<WideIndexBuffer*>(trail.GetIndexBuffer());
    // Quad n = 0: P[1], P[0], N[0], N[0], N[1], P[1] with P from 0 and N from 15.
    const uint32_t first[6] = {1, 0, 15, 15, 16, 1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(indices->At(i), first[i]);
    // Index 84 begins the fifteenth quad (14 x 6). Its neighbour number 15 has to wrap to vertex 0
    // of the same ring, because vertex 15 already belongs to the next one.
    EXPECT_EQ(indices->At(84), 0u) << "the last quad closes the ring";
}

TEST_F(SpeedTrailTest, TheRingTurnsAboutTheAxis) {
    for (int i = 0; i < 15; ++i) {
        const Vector3 r = zrSpeedTrail::Radial(Vector3(0, 0, 1), i);
        EXPECT_NEAR(r.Length(), 1.0f, 1e-5f);
        EXPECT_NEAR(r.z, 0.0f, 1e-5f) << "across the axis";
    }
}

// The run's clock gains 7 x dt per update, and the stamps are measured on that clock, not in
// seconds.
TEST_F(SpeedTrailTest, ARunsClockRunsSevenTimesAndRingsLeaveAfterTheirStamp) {
    trail.AddPoint(Vector3(0, 0, 0), Vector3(0, 0, 1), 2.0f, 0.5f);
    trail.AddPoint(Vector3(0, 0, 10), Vector3(0, 0, 1), 2.0f, 0.5f);
    trail.Update(1.0f / 75.0f);
    EXPECT_FLOAT_EQ(trail.Runs()[0].clock, 7.0f / 75.0f);
    int steps = 1;
    // The run can vanish in the same update as its last ring, so the list is tested before its
    // first entry is touched.
    while (!trail.Runs().empty() && !trail.Runs()[0].expiry.empty()) {
        trail.Update(1.0f / 75.0f);
        ++steps;
    }
    // Each step adds 7/75 to the clock: 33 steps give 3.08, still short of the 3.1 stamp, and the
    // 34th gives about 3.17, which takes the ring out.
    EXPECT_GT(static_cast<float>(steps) * 7.0f / 75.0f, 3.1f);
    EXPECT_LE(static_cast<float>(steps - 1) * 7.0f / 75.0f, 3.1f + 1e-4f);
    EXPECT_TRUE(trail.Runs().empty()) << "its clock is past 1, its rings gone: the run ends";
}

TEST_F(SpeedTrailTest, ThreeRingsLeaveInOneUpdate) {
    trail.AddPoint(Vector3(0, 0, 0), Vector3(0, 0, 1), 2.0f, 0.5f);
    for (int i = 1; i <= 4; ++i) {
        trail.AddPoint(Vector3(0, 0, 10.0f * static_cast<float>(i)), Vector3(0, 0, 1), 2.0f, 0.5f);
        // Spreads the stamps 0.07 apart (0.01 s x 7). There is no update after the last point, so
        // the clock stands at 0.21 when the run is copied.
        if (i < 4) trail.Update(0.01f);
    }
    ASSERT_EQ(trail.Runs()[0].expiry.size(), 4u);
    // A copy, not a reference, because the update below changes the run it is compared with.
    const TrailRun before = trail.Runs()[0];
    // The first three rings' expiries lie within 0.07 x 2 of clock units; one update takes them all.
    trail.Update((before.expiry[2] + 0.001f - before.clock) / 7.0f);
    ASSERT_EQ(trail.Runs().size(), 1u);
    EXPECT_EQ(trail.Runs()[0].expiry.size(), 1u);
    // Rings leave from the front: three take 3 x 15 = 45 vertices and 3 x 90 = 270 indices, while
    // the fourth, stamped 0.07 later, stays.
    EXPECT_EQ(trail.Runs()[0].firstVertex, before.firstVertex + 45);
    EXPECT_EQ(trail.Runs()[0].indexCount, before.indexCount - 270);
}

TEST_F(SpeedTrailTest, EightyJoinedRingsFillTheBuffersAndThePointStartsARunAtTheBeginning) {
    for (int i = 0; i < 80; ++i)
        trail.AddPoint(Vector3(0, 0, static_cast<float>(i)), Vector3(0, 0, 1), 2.0f, 0.5f);
    EXPECT_EQ(trail.Runs().size(), 1u);
    EXPECT_EQ(trail.IndexCount(), 79 * 90);
    // This point does two things. It joins the old run as its eightieth band (79 x 90 + 90 = 7200
    // indices, the full buffer), and its ring also opens a new run at vertex 0, so the trail goes
    // on without a gap.
    trail.AddPoint(Vector3(0, 0, 90), Vector3(0, 0, 1), 2.0f, 0.5f);
    ASSERT_EQ(trail.Runs().size(), 2u);
    EXPECT_EQ(trail.Runs()[0].indexCount, 7200);
    EXPECT_EQ(trail.Runs()[1].firstVertex, 0);
    EXPECT_EQ(trail.Runs()[1].vertexCount, 0) << "its first ring has no quads yet";
    EXPECT_EQ(trail.VertexCount(), 15);
    EXPECT_EQ(trail.IndexCount(), 0);
}

// ---- the pools ----------------------------------------------------------------------------------------

class EffectPoolsTest : public EffectsFixture {};

TEST_F(EffectPoolsTest, AGameResetPoolsATrailOnceAndAcquiringEntersItAgain) {
    MakeEffects();
    zrSpeedTrail* trail = effects->AcquireSpeedTrail();
    ASSERT_NE(trail->GetOwner(), nullptr);
    EXPECT_GE(static_cast<uint32_t>(trail->GetId()), kEffectsFirstId) << "the effects' own ids";
    effects->ReleaseSpeedTrail(trail);
    // A reset puts the trail into the pool too. Pooled twice, the same trail could be handed to
    // two cars.
    trail->OnGameReset();
    EXPECT_EQ(effects->TrailPoolSize(), 1u) << "in the pool once, though released before";
    EXPECT_EQ(trail->GetOwner(), nullptr);
    EXPECT_EQ(effects->AcquireSpeedTrail(), trail);
    EXPECT_NE(trail->GetOwner(), nullptr);
}

TEST_F(EffectPoolsTest, APooledSkidMarkThatAResetTookOutIsEnteredAgain) {
    MakeEffects();
    // Read after the effects are made, so that the check below measures the making of the strip
    // alone.
    const uint32_t next = game.registry->GetNextId();
    CarSkidStrip* strip = effects->NewSkidStrip();
    ASSERT_NE(strip, nullptr);
    zrSkidMarks* marks = zrSkidMarks::FromCarStrip(strip);
    ASSERT_NE(marks, nullptr);
    EXPECT_EQ(game.registry->GetNextId(), next) << "the game's ids do not move";
    // The strip takes the direction before the normal, the other way round from AddPoint on the
    // marks themselves.
    strip->AddPoint(Vector3(), Vector3(1, 0, 0), kUp, 3.0f);
    ASSERT_EQ(marks->Runs().size(), 1u);
    effects->ReleaseSkidStrip(strip);
    EXPECT_EQ(effects->SkidPoolSize(), 1u);
    EXPECT_EQ(marks->Runs().size(), 1u) << "released marks stay and fade";
    // Unlike a release, a reset clears the runs at once and leaves the marks without an owner.
    marks->OnGameReset();
    EXPECT_EQ(marks->GetOwner(), nullptr);
    EXPECT_TRUE(marks->Runs().empty());
    EXPECT_EQ(zrSkidMarks::FromCarStrip(effects->NewSkidStrip()), marks);
    EXPECT_NE(marks->GetOwner(), nullptr);
}

TEST_F(EffectPoolsTest, AReleasedStripEndsItsRibbonSoItsNextWheelStartsItsOwn) {
    MakeEffects();
    CarSkidStrip* strip = effects->NewSkidStrip();
    ASSERT_NE(strip, nullptr);
    zrSkidMarks* marks = zrSkidMarks::FromCarStrip(strip);
    strip->AddPoint(Vector3(0, 0, 0), kAlongX, kUp, 0.0f);
    strip->AddPoint(Vector3(10, 0, 0), kAlongX, kUp, 0.0f);
    // The release has to end the run. Otherwise the next user's first point would be joined to
    // (10, 0, 0) by a quad nearly 400 units long.
    effects->ReleaseSkidStrip(strip);
    EXPECT_FALSE(marks->IsActive());
    // Another car's wheel, across the track, takes the same strip from the pool.
    CarSkidStrip* again = effects->NewSkidStrip();
    ASSERT_EQ(zrSkidMarks::FromCarStrip(again), marks);
    again->AddPoint(Vector3(0, 0, 400), kAlongX, kUp, 0.0f);
    ASSERT_EQ(marks->Runs().size(), 2u) << "a run of its own, not a quad stretched from the old ribbon";
    EXPECT_EQ(marks->Runs()[1].indexCount, 0);
    EXPECT_EQ(marks->Runs()[0].indexCount, 6) << "the old ribbon is left as it was";
    EXPECT_EQ(marks->Distance(), 0.0f);
}

TEST_F(EffectPoolsTest, PooledEntitiesOutOfTheSceneGoWithTheEffectsAndAReleaseToGoneEffectsIsIgnored) {
    MakeEffects();
    zrSkidMarks* marks = effects->AcquireSkidMarks();
    // Leaves the marks without an owner before they are released, so the pool is what has to
    // delete them. The pointer is dead once the effects are reset below.
    marks->OnGameReset();
    effects->ReleaseSkidMarks(marks);
    effects.reset();  // deletes the pooled marks (they are in no registry)
    WorldEffects other(&game, &params);
    EffectsTestDevice otherDevice;
    // Made directly and not acquired from any effects, so pooling it would make the effects delete
    // an object on the stack.
    zrSkidMarks stranger(&otherDevice, &params);
    other.ReleaseSkidMarks(&stranger);
    EXPECT_EQ(other.SkidPoolSize(), 0u) << "marks of other effects are not taken";
}

}  // namespace
}  // namespace zr::test
