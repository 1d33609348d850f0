// Smoke and sparks animated on the card: the ring of records, the pieces of a run of emissions,
// expiry, the live range drawn, and what a spark's vertices carry.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/world/effects/effects_fixtures.h"
#include "world/effects/fast_particles.h"

namespace zr::test {
namespace {

// Exercises the ring buffers behind smoke and sparks without a graphics card. Each test builds a
// renderer on an in-memory device, emits records, optionally advances the clock with Update or
// draws with Render, then checks ring positions, locked vertex offsets, buffer contents or
// recorded draws. One slot of a ring stays free, so equal head and tail mean empty. Smoke uses
// four vertices and six indices per record, while a spark uses twenty vertices and fifty-four
// indices.
FastParticle Puff(float life = 1.0f) {
    FastParticle p;
    p.halfWidth = p.halfHeight = 7.0f;
    p.lifetime = life;
    return p;
}

// Tests create their renderers as locals, so these are destroyed before the device and camera they
// point to.
class FastRingTest : public ::testing::Test {
protected:
    FastRingTest() { LookAtOrigin(&camera); }
    EffectsTestDevice device;
    zrCamera camera;
};

TEST_F(FastRingTest, EmittingAFullRingDropsTheOldestRecord) {
    zrFastParticleRenderer smoke(&device, 16);
    for (int i = 0; i < 16; ++i)
        smoke.Emit(Puff());
    // Sixteen emissions bring the tail back to 0. The last one pushes the head to 1, because a
    // head left at 0 would make the full ring look empty.
    EXPECT_EQ(smoke.LiveCount(), 15);
    EXPECT_EQ(smoke.Head(), 1);
    EXPECT_EQ(smoke.Tail(), 0);
}

TEST_F(FastRingTest, RecordsExpireFromTheOldEndOnlyAndAnEqualExpirySurvives) {
    zrFastParticleRenderer smoke(&device, 16);
    smoke.Emit(Puff(1.0f));
    smoke.Emit(Puff(0.25f));
    smoke.Emit(Puff(2.0f));
    smoke.Update(0.5f);
    // The second record expired at 0.25, but expiry stops at the first record still alive, here
    // the one lasting until 1.0.
    EXPECT_EQ(smoke.Head(), 0) << "the short one waits behind the older one";
    smoke.Update(0.5f);
    // The steps 0.5, 0.5 and 0.25 are exact in binary, so exact comparison with the expiry time is
    // reliable.
    EXPECT_EQ(smoke.Clock(), 1.0f);
    EXPECT_EQ(smoke.Head(), 0) << "birth + lifetime equal to the clock survives";
    smoke.Update(0.25f);
    EXPECT_EQ(smoke.Head(), 2) << "then both leave together";
}

TEST_F(FastRingTest, AWrappedRangeIsDrawnInTwoPieces) {
    zrFastParticleRenderer smoke(&device, 16);
    // Equal positions give an empty ring starting at slot 5. Thirteen emissions then end at (5 +
    // 13) mod 16 = 2, leaving slots 5-15 and 0-1 live.
    smoke.SetRingState(5, 5, 0.0f);
    for (int i = 0; i < 13; ++i)
        smoke.Emit(Puff(100.0f));
    ASSERT_EQ(smoke.Head(), 5);
    ASSERT_EQ(smoke.Tail(), 2);
    smoke.Render(zrRender(&camera, 8));
    ASSERT_EQ(smoke.LastDraws().size(), 2u);
    EXPECT_EQ(smoke.LastDraws()[0].first, 5);
    EXPECT_EQ(smoke.LastDraws()[0].count, 11);
    EXPECT_EQ(smoke.LastDraws()[1].first, 0);
    EXPECT_EQ(smoke.LastDraws()[1].count, 2);
    ASSERT_EQ(device.draws.size(), 2u);
    // Slot 5 starts at index 5 * 6 = 30 and vertex 5 * 4 = 20. The second piece has 2 * 6 = 12
    // indices.
    EXPECT_EQ(device.draws[0].indices.first, 30);
    EXPECT_EQ(device.draws[0].vertices.first, 20);
    EXPECT_EQ(device.draws[1].indices.count, 12);
}

TEST_F(FastRingTest, TheLastSlotIsDrawnWhenTheTailIsZero) {
    zrFastParticleRenderer smoke(&device, 16);
    smoke.SetRingState(14, 14, 0.0f);
    smoke.Emit(Puff(100.0f));
    smoke.Emit(Puff(100.0f));
    ASSERT_EQ(smoke.Tail(), 0);
    smoke.Render(zrRender(&camera, 8));
    // The live slots 14 and 15 touch the end of the ring, and a tail of 0 must not add an empty
    // second draw.
    ASSERT_EQ(smoke.LastDraws().size(), 1u);
    EXPECT_EQ(smoke.LastDraws()[0].first, 14);
    EXPECT_EQ(smoke.LastDraws()[0].count, 2);
}

TEST_F(FastRingTest, OnlyTheRangeThatMayBeSeenIsDrawn) {
    zrFastParticleRenderer smoke(&device, 16);
    FastParticle behind = Puff(100.0f);
    behind.position = Vector3(0, 0, -5000);  // behind the camera
    FastParticle seen = Puff(100.0f);
    smoke.Emit(behind);
    smoke.Emit(seen);
    smoke.Emit(behind);
    smoke.Emit(seen);
    smoke.Emit(behind);
    smoke.Render(zrRender(&camera, 8));
    ASSERT_EQ(smoke.LastDraws().size(), 1u);
    EXPECT_EQ(smoke.LastDraws()[0].first, 1);
    EXPECT_EQ(smoke.LastDraws()[0].count, 3) << "records between the first and last visible are drawn too";
    device.draws.clear();
    // The device hands its mask to a shader on creation, so this must be set before the next
    // renderer is made. The earlier renderer's shader keeps its own mask.
    device.passMask = 0;
    zrFastParticleRenderer idle(&device, 16);
    idle.Emit(seen);
    idle.Render(zrRender(&camera, 8));
    EXPECT_TRUE(device.draws.empty()) << "a shader that serves no pass draws nothing";
}

TEST_F(FastRingTest, ARunAcrossTheEndFillsTwoPiecesInOrder) {
    zrFastParticleRenderer smoke(&device, 16);
    smoke.SetRingState(14, 14, 0.0f);
    smoke.BeginEmit(4);
    EXPECT_EQ(smoke.PendingFirst(), 2);
    EXPECT_EQ(smoke.PendingSecond(), 2);
    for (int i = 0; i < 4; ++i) {
        FastParticle p = Puff();
        p.position = Vector3(static_cast<float>(i), 0, 0);
        smoke.Emit(p);
    }
    smoke.EndEmit();
    auto* buffer = static_cast<MemoryVertexBuffer*>(smoke.GetVertexBuffer());
    // Only the last two locks belong to this run. Offsets count vertices, so slot 14 appears as 14
    // * 4 = 56.
    const std::vector<int32_t> locks(buffer->lockFirsts.end() - 2, buffer->lockFirsts.end());
    EXPECT_EQ(locks, (std::vector<int32_t>{56, 0})) << "slots 14-15, then 0-1";
    const int32_t slots[4] = {14, 15, 0, 1};
    for (int i = 0; i < 4; ++i) {
        FastParticle v;
        // Each vertex holds a whole record whose half sizes are signed by corner, so the fourth
        // vertex of a slot shows both positive.
        std::memcpy(&v, buffer->At(slots[i] * 4 + 3), sizeof v);
        EXPECT_EQ(v.position.x, static_cast<float>(i)) << "record " << i << " at slot " << slots[i];
        EXPECT_EQ(v.halfWidth, 7.0f) << "corner 3 is (+, +)";
        EXPECT_EQ(v.textureExtent[1], 1.0f);
        EXPECT_EQ(smoke.Record(slots[i]).position.x, static_cast<float>(i));
    }
    FastParticle corner0;
    std::memcpy(&corner0, buffer->At(14 * 4), sizeof corner0);
    EXPECT_EQ(corner0.halfWidth, -7.0f);
    EXPECT_EQ(corner0.halfHeight, -7.0f);
    EXPECT_EQ(corner0.textureExtent[0], 0.0f);
}

TEST_F(FastRingTest, ARunLongerThanTheRingIsClampedAndAnOverrunWritesItsOwnRecord) {
    LogCapture log;
    zrFastParticleRenderer smoke(&device, 16);
    smoke.BeginEmit(100);
    // The clamp is to 16 - 1 = 15 records, since one slot must stay free.
    EXPECT_EQ(smoke.PendingFirst() + smoke.PendingSecond(), 15);
    smoke.EndEmit();
    smoke.BeginEmit(1);
    smoke.Emit(Puff());
    smoke.Emit(Puff());
    smoke.Emit(Puff());
    smoke.EndEmit();
    // The earlier run ended without emitting and left nothing live. Here one record was announced,
    // and the two surplus ones still get slots of their own.
    EXPECT_EQ(smoke.LiveCount(), 3) << "nothing is written past the announced piece";
    size_t errors = 0;
    for (const std::string& l : log.Lines())
        if (l.find("Error") != std::string::npos) ++errors;
    // The capture spans the whole test, so the clamped request and both surplus emissions together
    // yield a single error line.
    EXPECT_EQ(errors, 1u) << "logged once";
    auto* buffer = static_cast<MemoryVertexBuffer*>(smoke.GetVertexBuffer());
    EXPECT_EQ(buffer->lockFirsts.back(), 0) << "the run's own piece is written at its end";
}

TEST_F(FastRingTest, ASparkOfSizeTwoIsFiveUnitsWideAndFalls) {
    zrFastSparks sparks(&device, 8);
    // Moving the clock to 1.0 first makes the birth times below distinguishable from zero: 0.92
    // for the first segment and 1.0 for the head.
    sparks.Update(1.0f);
    sparks.Emit(Vector3(1, 2, 3), 2.0f, 0.5f, Vector3(0, 100, 0));
    EXPECT_EQ(sparks.Record(0).width, 5.0f);
    EXPECT_EQ(sparks.Record(0).lifetime, 0.25f);
    auto* buffer = static_cast<MemoryVertexBuffer*>(sparks.GetVertexBuffer());
    // The stride is 26 floats of 4 bytes. A mismatch must stop the test, as the copies below read
    // that many floats per vertex.
    ASSERT_EQ(buffer->GetStride(), 104);
    float v[26];
    std::memcpy(v, buffer->At(0), sizeof v);
    EXPECT_EQ(v[23], -5.0f) << "side 0 lies width to one side";
    EXPECT_EQ(v[6], 0.5f) << "start alpha";
    EXPECT_EQ(v[10], 0.0f) << "end alpha";
    EXPECT_EQ(v[11], 0.0f) << "side 0";
    EXPECT_EQ(v[12], 0.0f) << "along starts at 0";
    EXPECT_FLOAT_EQ(v[14], -392.39999f);
    EXPECT_FLOAT_EQ(v[19], 1.0f - 0.08f) << "the first segment was born 0.08 s before the head";
    // Ten segments of two sides make vertices 0-19, so 19 is side 1 of the last segment.
    std::memcpy(v, buffer->At(19), sizeof v);
    EXPECT_EQ(v[23], 5.0f);
    EXPECT_EQ(v[11], 1.0f);
    EXPECT_FLOAT_EQ(v[12], 1.0f) << "the last segment is the head";
    EXPECT_FLOAT_EQ(v[19], 1.0f);
    EXPECT_FLOAT_EQ(v[22], 0.25f);
    // Indices: ten segments joined by nine quads; a ring of 6550 sparks addresses 131,000 vertices.
    auto* indices = static_cast<WideIndexBuffer*>(sparks.GetIndexBuffer());
    // The second spark's indices begin at 9 * 6 = 54 and its vertices at 20.
    EXPECT_EQ(indices->At(54 + 0), 20u);
    EXPECT_EQ(indices->At(54 + 4), 23u);
    zrFastSparks world(&device, 6550);
    EXPECT_FALSE(world.GetIndexBuffer()->Is16Bit());
    // The final index of the last spark is 130980 + 18 = 130998, which 16 bits could not hold. The
    // 16 is the first vertex of segment 8, where the ninth quad begins.
    EXPECT_EQ(static_cast<WideIndexBuffer*>(world.GetIndexBuffer())->At(6549 * 54 + 53), 6549u * 20 + 16 + 2);
}

TEST_F(FastRingTest, SparksLeaveAQuarterSecondAfterBirth) {
    zrFastSparks sparks(&device, 8);
    sparks.Emit(Vector3(), 1.0f, 1.0f, Vector3(50, 0, 0));
    sparks.Update(0.25f);
    // At exactly 0.25 the spark's expiry equals the clock and it survives, the same rule as for
    // smoke. Any later time removes it.
    EXPECT_EQ(sparks.LiveCount(), 1);
    sparks.Update(0.01f);
    EXPECT_EQ(sparks.LiveCount(), 0);
}

}  // namespace
}  // namespace zr::test
