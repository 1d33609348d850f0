// Particle groups, the particle renderer's quads and batches, fire and the explosions' sprite
// sequences, without a GL device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <set>

#include "core/base/file_system.h"
#include "tests/world/effects/effects_fixtures.h"
#include "world/effects/explosions.h"
#include "world/effects/fire.h"
#include "world/effects/particle_group.h"
#include "world/effects/particle_renderer.h"

namespace zr::test {
namespace {

// ---- groups ----------------------------------------------------------------------------------------

class GroupAtMaximum : public ::testing::Test {
protected:
    // The limit is set before the effects are acquired, so the third one fills the group exactly.
    GroupAtMaximum() {
        group.maximum = 3;
        for (int i = 0; i < 3; ++i)
            active.push_back(group.Acquire(zrParticleGroup::kAcquireIfRoom));
    }
    zrParticleGroup group;
    // Remembers the order of acquiring, so active[0] is the oldest. The effects belong to the
    // group and must not be deleted through these pointers.
    std::vector<ParticleEffect*> active;
};

// The modes differ only in what they do when the group is full: refuse, reuse the oldest, or go
// past the limit.
TEST_F(GroupAtMaximum, EachAcquireModeAtTheMaximum) {
    ASSERT_EQ(group.Active().size(), 3u);
    EXPECT_EQ(group.Acquire(zrParticleGroup::kAcquireIfRoom), nullptr) << "mode 0 finds no room";
    EXPECT_EQ(group.Active(), active);

    // Dirties the oldest effect, so that the checks below show whether recycling resets it.
    active[0]->position = Vector3(5, 5, 5);
    active[0]->flags |= kEffectShowOnce;
    ParticleEffect* recycled = group.Acquire(zrParticleGroup::kAcquireRecycle);
    EXPECT_EQ(recycled, active[0]) << "mode 1 takes the oldest";
    // The recycled effect moves to the back as the newest, so the next recycling would take
    // active[1].
    EXPECT_EQ(group.Active().back(), active[0]);
    EXPECT_EQ(group.Active().size(), 3u);
    EXPECT_EQ(recycled->position, Vector3());
    // The mask picks out four bits: the three that a fresh effect carries must be set, and the
    // show-once bit given above must be gone.
    EXPECT_EQ(recycled->flags & (kEffectMoving | kEffectVisible | kEffectReset | kEffectShowOnce),
              kEffectMoving | kEffectVisible | kEffectReset);

    ParticleEffect* grown = group.Acquire(zrParticleGroup::kAcquireAlways);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(group.Active().size(), 4u) << "mode 2 grows past the maximum";
}

// The free list works as a stack: effect 2 was released last and comes back first. One effect is
// still active, so both requests stay within the limit of 3.
TEST_F(GroupAtMaximum, ReleasedEffectsComeBackLastReleasedFirst) {
    group.Release(active[0]);
    group.Release(active[2]);
    EXPECT_EQ(group.Free().size(), 2u);
    EXPECT_EQ(group.Acquire(zrParticleGroup::kAcquireIfRoom), active[2]);
    EXPECT_EQ(group.Acquire(zrParticleGroup::kAcquireIfRoom), active[0]);
    EXPECT_TRUE(group.Free().empty());
}

TEST_F(GroupAtMaximum, ReleasingWhatIsNotActiveChangesNothing) {
    group.Release(active[1]);
    // A release has to find the effect in the active list first. Otherwise this effect would be on
    // the free list twice and could be handed out to two users.
    group.Release(active[1]);  // already free
    ParticleEffect stranger;
    group.Release(&stranger);  // never acquired here
    zrParticleGroup other;
    // This effect is active, but in another group. Taking it here would leave it in the lists of
    // both.
    ParticleEffect* foreign = other.Acquire(zrParticleGroup::kAcquireIfRoom);
    group.Release(foreign);
    EXPECT_EQ(group.Active().size(), 2u);
    EXPECT_EQ(group.Free().size(), 1u);
    EXPECT_EQ(other.Active().size(), 1u);
}

TEST_F(GroupAtMaximum, ReleaseAtKeepsTheOrderAndReleaseAllFreesEverything) {
    group.ReleaseAt(0);
    // The effects behind the removed one move up. Filling the gap with the last one would give {2,
    // 1} and break the oldest-first order that recycling depends on.
    EXPECT_EQ(group.Active(), (std::vector<ParticleEffect*>{active[1], active[2]}));
    // An index past the end is ignored, so the two remaining effects are still there for
    // ReleaseAll.
    group.ReleaseAt(7);  // no such effect
    group.ReleaseAll();
    EXPECT_TRUE(group.Active().empty());
    EXPECT_EQ(group.Free().size(), 3u);
}

TEST(ParticleGroupTest, StepsMoveTheMovingEffectsOnce) {
    zrParticleGroup group;
    ParticleEffect* still = group.Acquire(2);
    ParticleEffect* once = group.Acquire(2);
    ParticleEffect* falling = group.Acquire(2);
    for (ParticleEffect* e : {still, once, falling})
        e->velocity = Vector3(10, 0, 0);
    // The complement is computed as an int, so it is cast back to the 16 bits of the flags.
    still->flags &= static_cast<uint16_t>(~kEffectMoving);
    once->flags |= kEffectMoveOnce;
    // Two steps of 0.5 s at 10 units a second: the still one stays at 0, the one that moves once
    // stops at 5, and the third reaches 10.
    group.Update(0.5f);
    group.Update(0.5f);
    EXPECT_EQ(still->position, Vector3());
    EXPECT_EQ(once->position, Vector3(5, 0, 0)) << "one step, then it stops";
    EXPECT_EQ(falling->position, Vector3(10, 0, 0));

    group.acceleration = Vector3(0, -10, 0);
    // The order shows in y. With the velocity changed first, y moves by -10 x 1 s in this same
    // step; moving first would leave it at 0. x goes from 10 to 20 either way.
    group.Update(1.0f);
    EXPECT_EQ(falling->velocity, Vector3(10, -10, 0)) << "the velocity takes the acceleration first";
    EXPECT_EQ(falling->position, Vector3(20, -10, 0));
}

TEST(ParticleEffectTest, RadiusFromTheQuads) {
    ParticleEffect e;
    // Without quads there is no corner to measure, and the radius is 0.
    e.ComputeRadius();
    EXPECT_EQ(e.radius, 0.0f);
    e.quads.push_back(CentredQuad(10.0f));
    e.ComputeRadius();
    EXPECT_FLOAT_EQ(e.radius, std::sqrt(50.0f)) << "the far corner (5, 5) of a centred quad";
    // The last four values are x, y, width and height, so the far corner is (1 + 5, 2 + 6) = (6,
    // 8), at distance 10. That beats the first quad's 7.07, as the radius covers all quads of the
    // effect.
    e.quads.push_back({0, 0, 1, 1, 1, 2, 5, 6});
    e.ComputeRadius();
    EXPECT_FLOAT_EQ(e.radius, 10.0f) << "(6, 8) is the farthest corner";
}

// ---- the renderer ------------------------------------------------------------------------------------

ParticleEffect* Effect(std::vector<std::unique_ptr<ParticleEffect>>& store, Texture* t, int16_t blend, int quads = 1) {
    // The store owns each effect through its own pointer, so the raw pointers handed out stay
    // valid while the vector grows.
    store.push_back(std::make_unique<ParticleEffect>());
    ParticleEffect* e = store.back().get();
    // Reset comes first, since it could overwrite a texture or blend set before it.
    e->Reset();
    e->texture = t;
    e->blend = blend;
    for (int i = 0; i < quads; ++i)
        e->quads.push_back(CentredQuad(1.0f));
    return e;
}

TEST(ParticleRendererTest, ABatchEndsWhereTheTextureOrBlendChanges) {
    zrParticleRenderer renderer(nullptr);
    SizedTexture t(8, 8, u"t"), u(8, 8, u"u");
    std::vector<std::unique_ptr<ParticleEffect>> store;
    // A braced list is evaluated from left to right, so the effects enter the store in the order
    // they are drawn.
    std::vector<ParticleEffect*> list{Effect(store, &t, 1), Effect(store, &t, 1, 2), Effect(store, &u, 1),
                                      Effect(store, &t, 1)};
    // Works without a device, since the batches are still counted when there is no buffer to write
    // to.
    renderer.BuildQuads(nullptr, list);
    ASSERT_EQ(renderer.Batches().size(), 3u);
    const struct {
        Texture* texture;
        int32_t count;
    } expected[] = {{&t, 3}, {&u, 1}, {&t, 1}};
    // The first two effects join into 1 + 2 = 3 quads. The last one uses t again but stays apart,
    // because merging it with the first batch would draw it before u and change the order of
    // blending.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(renderer.Batches()[i].texture, expected[i].texture) << i;
        EXPECT_EQ(renderer.Batches()[i].count, expected[i].count) << i;
        EXPECT_EQ(renderer.Batches()[i].blend, 1);
    }
}

TEST(ParticleRendererTest, HiddenEffectsMakeNoBatchAndShowOnceEffectsOneFrame) {
    zrParticleRenderer renderer(nullptr);
    SizedTexture t(8, 8, u"t");
    std::vector<std::unique_ptr<ParticleEffect>> store;
    ParticleEffect* hidden = Effect(store, &t, 0);
    // Sets the drawn bit by hand while hiding the effect, as if it had been shown in the frame
    // before.
    hidden->flags = static_cast<uint16_t>((hidden->flags & ~kEffectVisible) | kEffectDrawn);
    renderer.BuildQuads(nullptr, {hidden});
    EXPECT_TRUE(renderer.Batches().empty());
    EXPECT_EQ(hidden->flags & kEffectDrawn, 0) << "its drawn bit is cleared";

    ParticleEffect* flash = Effect(store, &t, 0);
    flash->flags |= kEffectShowOnce;
    renderer.BuildQuads(nullptr, {flash});
    EXPECT_EQ(renderer.LastQuadCount(), 1);
    // The first build takes away the visible bit of a show-once effect, so the same list gives
    // nothing the second time.
    renderer.BuildQuads(nullptr, {flash});
    EXPECT_EQ(renderer.LastQuadCount(), 0) << "drawn in one frame only";
    // Only the visible bit has to be given again. The show-once bit stays set, so this too is good
    // for one frame.
    flash->flags |= kEffectVisible;
    renderer.BuildQuads(nullptr, {flash});
    EXPECT_EQ(renderer.LastQuadCount(), 1) << "until its owner shows it again";
}

TEST(ParticleRendererTest, MoreQuadsThanTheBufferHoldsDrawTheFirstInListOrder) {
    EffectsTestDevice device;
    // Room for 4 quads, while the two effects bring 3 + 3. The first gets all its three and the
    // second just the one that still fits.
    zrParticleRenderer renderer(&device, 4);
    SizedTexture t(8, 8, u"t"), u(8, 8, u"u");
    std::vector<std::unique_ptr<ParticleEffect>> store;
    ParticleEffect* first = Effect(store, &t, 1, 3);
    ParticleEffect* second = Effect(store, &u, 1, 3);
    renderer.BuildQuads(nullptr, {first, second});
    EXPECT_EQ(renderer.LastQuadCount(), 4);
    ASSERT_EQ(renderer.Batches().size(), 2u);
    EXPECT_EQ(renderer.Batches()[0].count, 3);
    EXPECT_EQ(renderer.Batches()[1].count, 1);
    // Four quads of four vertices each.
    EXPECT_EQ(renderer.GetVertices().nextFree, 16) << "the ring is never written beyond its size";
}

TEST(ParticleRendererTest, EffectsTooFaintToShowWriteNoQuadsUnlessCuttingIsOff) {
    zrParticleRenderer renderer(nullptr);
    SizedTexture t(8, 8, u"t");
    std::vector<std::unique_ptr<ParticleEffect>> store;
    // An alpha of 0.002 is still drawn and anything below it is cut, negative values included.
    // With cutting off, alpha plays no part.
    const struct {
        float alpha;
        bool cut;
        int32_t quads;
    } cases[] = {
        {1.0f, true, 2},   {0.002f, true, 2}, {0.0019f, true, 0}, {0.0f, true, 0},
        {-0.5f, true, 0},  {0.0f, false, 2},  {-0.5f, false, 2},
    };
    for (const auto& c : cases) {
        // Returns a reference to a setting shared by all renderers, so it has to be put back to
        // true after the loop or later tests would run with the last case's value.
        zrParticleRenderer::CutUnseen() = c.cut;
        ParticleEffect* e = Effect(store, &t, 1, 2);
        e->color[3] = c.alpha;
        renderer.BuildQuads(nullptr, {e});
        EXPECT_EQ(renderer.LastQuadCount(), c.quads) << c.alpha << (c.cut ? " cut" : " whole");
        EXPECT_NE(e->flags & kEffectDrawn, 0) << c.alpha << ": taken into the frame all the same";
    }
    zrParticleRenderer::CutUnseen() = true;
    // Left out between two of one texture and blend, they no longer split the batch.
    ParticleEffect* faint = Effect(store, &t, 0);
    // This effect has another blend as well. Were it written, the list would give three batches
    // instead of one with two quads.
    faint->color[3] = 0.0f;
    renderer.BuildQuads(nullptr, {Effect(store, &t, 1), faint, Effect(store, &t, 1)});
    ASSERT_EQ(renderer.Batches().size(), 1u);
    EXPECT_EQ(renderer.Batches()[0].count, 2);
}

// Reads back the vertices of the only quad of a build.
struct Corner {
    // Holds either form of colour: four floats, or one packed 32-bit value. Which of them is
    // filled depends on the renderer.
    Vector3 p;
    float colour[4];
    uint32_t packed;
    float u, v;
};

// A vertex starts with 12 bytes of position. With float colours, 16 bytes of colour follow and u,
// v lie at 28 and 32 (36 in all); with packed colours, 4 bytes follow and u, v lie at 16 and 20
// (24 in all).
std::vector<Corner> ReadQuad(zrParticleRenderer& renderer, EffectsTestDevice& device) {
    auto* b = static_cast<MemoryVertexBuffer*>(renderer.GetVertices().buffer.get());
    std::vector<Corner> out;
    for (int i = 0; i < 4; ++i) {
        // Counted from the buffer's start vertex, because the quad need not lie at the beginning
        // of the ring.
        const uint8_t* v = b->At(b->GetStartVertex() + i);
        // Zeroed, so that the form of colour not read below is 0 rather than left undefined.
        Corner c{};
        std::memcpy(&c.p, v, 12);
        if (renderer.UsesFloatColour()) {
            std::memcpy(c.colour, v + 12, 16);
            std::memcpy(&c.u, v + 28, 4);
            std::memcpy(&c.v, v + 32, 4);
        } else {
            std::memcpy(&c.packed, v + 12, 4);
            std::memcpy(&c.u, v + 16, 4);
            std::memcpy(&c.v, v + 20, 4);
        }
        out.push_back(c);
    }
    return out;
}

TEST(ParticleRendererTest, TheStoredQuadIsHalfTheDrawnSizeFacingTheCamera) {
    EffectsTestDevice device;
    zrParticleRenderer renderer(&device);
    zrCamera camera;
    LookAtOrigin(&camera);
    SizedTexture t(8, 8, u"t");
    std::vector<std::unique_ptr<ParticleEffect>> store;
    // Asks for no quads, so that the one added next is the only one to read back.
    ParticleEffect* e = Effect(store, &t, 1, 0);
    // Texture corners first, then a square from -5 to 5. Its stored width of 10 is drawn 20 wide.
    e->quads.push_back({0.0f, 0.0f, 1.0f, 1.0f, -5.0f, -5.0f, 10.0f, 10.0f});
    e->position = Vector3(100, 50, 0);
    renderer.BuildQuads(&camera, {e});
    const std::vector<Corner> q = ReadQuad(renderer, device);
    // Gathers the extremes over all corners, so the size and centre can be checked without relying
    // on their order.
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const Corner& c : q) {
        EXPECT_NEAR(c.p.z, 0.0f, 1e-3f) << "in the plane facing the camera";
        minX = std::min(minX, c.p.x), maxX = std::max(maxX, c.p.x);
        minY = std::min(minY, c.p.y), maxY = std::max(maxY, c.p.y);
    }
    EXPECT_NEAR(maxX - minX, 20.0f, 1e-3f);
    EXPECT_NEAR(maxY - minY, 20.0f, 1e-3f);
    // The sum of the two edges is twice the centre: 2 x 100 here, and 2 x 50 for y.
    EXPECT_NEAR(minX + maxX, 200.0f, 1e-3f);
    EXPECT_NEAR(minY + maxY, 100.0f, 1e-3f);
    // Corners in order (x0, y0), (x0, y1), (x1, y0), (x1, y1) with (uA, vB), (uA, vA), (uB, vB), (uB, vA).
    EXPECT_EQ(q[0].u, 0.0f);
    EXPECT_EQ(q[0].v, 1.0f);
    EXPECT_EQ(q[1].v, 0.0f);
    EXPECT_EQ(q[2].u, 1.0f);
    EXPECT_EQ(q[3].v, 0.0f);
}

TEST(ParticleRendererTest, ByteColoursAreClampedNotWrapped) {
    // The flag makes a device without float colours, which puts the renderer on the packed form:
    // 12 + 4 + 8 = 24 bytes a vertex.
    EffectsTestDevice device(false);
    zrParticleRenderer renderer(&device);
    ASSERT_FALSE(renderer.UsesFloatColour());
    EXPECT_EQ(renderer.GetStride(), 24);
    SizedTexture t(8, 8, u"t");
    std::vector<std::unique_ptr<ParticleEffect>> store;
    ParticleEffect* e = Effect(store, &t, 1);
    // One channel above the range, one below it, one in the middle and a full alpha.
    const float colour[4] = {1.5f, -0.5f, 0.5f, 1.0f};
    std::copy(colour, colour + 4, e->color);
    renderer.BuildQuads(nullptr, {e});
    const uint32_t packed = ReadQuad(renderer, device)[0].packed;
    // The packed value holds alpha in the top byte, then red, green and blue.
    EXPECT_EQ(packed >> 24, 255u);
    EXPECT_EQ((packed >> 16) & 0xFF, 255u) << "1.5 is full red, not 127";
    EXPECT_EQ((packed >> 8) & 0xFF, 0u);
    // 0.5 x 255 = 127.5, and the fraction is cut off, not rounded.
    EXPECT_EQ(packed & 0xFF, 127u);
}

TEST(ParticleRendererTest, BatchesOfAShaderThatDoesNotServeThePassAreSkippedOthersDrawn) {
    EffectsTestDevice device;
    // Just bit 8 is set, so the shaders serve pass 8 and no other.
    device.passMask = 1 << 8;
    zrParticleRenderer renderer(&device);
    // Blend 0's shader serves no pass at all.
    static_cast<EffectsTestDevice::PassShader*>(renderer.GetShader(0))->SetMask(0);
    SizedTexture t(8, 8, u"t");
    std::vector<std::unique_ptr<ParticleEffect>> store;
    std::vector<ParticleEffect*> list{Effect(store, &t, 0, 2), Effect(store, &t, 1, 1)};
    renderer.BuildQuads(nullptr, list);
    // Pass 4 is not in the mask, so neither batch is drawn.
    zrRender other(nullptr, 4);
    renderer.DrawBatches(other);
    EXPECT_TRUE(device.draws.empty());
    zrRender eight(nullptr, 8);
    renderer.DrawBatches(eight);
    ASSERT_EQ(device.draws.size(), 1u);
    // A skipped batch still has its place in the buffers: its two quads take 12 indices and 8
    // vertices, so the second batch starts behind them.
    EXPECT_EQ(device.draws[0].indices.first, 12) << "the additive batch still draws its own quads";
    EXPECT_EQ(device.draws[0].indices.count, 6);
    EXPECT_EQ(device.draws[0].vertices.first, 8);
}

// Near the end of the ring, the lock chooses between going on and starting again.
TEST(StreamBufferTest, ALockThatWouldReachTheEndStartsAgainAtZero) {
    StreamVertexBuffer ring;
    auto* memory = new MemoryVertexBuffer(36, 65536);
    // The ring takes ownership. The raw pointer is kept just to look at the recorded locks and to
    // unlock.
    ring.buffer.reset(memory);
    // 65532 + 4 is exactly the size of the buffer, and reaching the end already counts as too far.
    ring.nextFree = 65532;
    ASSERT_NE(ring.Lock(4), nullptr);
    // Lock rewinds the cursor but does not move it past the locked vertices; that is left to the
    // caller.
    EXPECT_EQ(ring.nextFree, 0);
    EXPECT_EQ(memory->lockFirsts.back(), 0);
    // Starting again would overwrite vertices that the device may still be drawing, so the old
    // contents are discarded. Going on behind them, as in the second lock, can promise not to
    // overwrite.
    EXPECT_EQ(memory->lockFlags.back(), kLockDiscard);
    memory->Unlock();
    // 65531 + 4 = 65535 stays one short of the end, so this lock goes on where the ring stands.
    ring.nextFree = 65531;
    ASSERT_NE(ring.Lock(4), nullptr);
    EXPECT_EQ(memory->lockFirsts.back(), 65531);
    EXPECT_EQ(memory->lockFlags.back(), kLockNoOverwrite);
}

// ---- fire ---------------------------------------------------------------------------------------------

TEST(FireTest, AFlameFadesOutAndGoesBackInTheStepItsAlphaReachesZero) {
    // A fixed seed makes the random rates, spins and angles the same in every run.
    Random15Generator random(7);
    FireMaker fire(nullptr, &random);
    auto* flame = static_cast<FireEffect*>(fire.Acquire(2));
    auto* behind = static_cast<FireEffect*>(fire.Acquire(2));
    ASSERT_NE(flame, nullptr);
    EXPECT_NEAR(flame->radius, std::sqrt(50.0f), 1e-4f);
    EXPECT_EQ(flame->blend, 1);
    // Replaces the random rates with known ones, the first twice the second, so that the front
    // flame goes out while the other is half faded.
    flame->fadeRate = 0.75f;
    behind->fadeRate = 0.375f;
    const float step = 1.0f / 75.0f;
    int32_t steps = 0;
    // The starting angle is random, so the turn is measured as a difference from it.
    float angleBefore = behind->angle;
    // Ends when the front flame has left the list. The limit of 200 steps keeps a flame that does
    // not fade from hanging the test.
    while (!fire.Active().empty() && fire.Active().front() == flame && steps < 200) {
        fire.Update(step);
        ++steps;
    }
    // 1 / 0.75 is about 1.33 s, or 100 steps of 1/75 s. Two steps of tolerance cover the rounding
    // that builds up as the alpha is lowered.
    EXPECT_NEAR(static_cast<float>(steps) * step, 1.0f / 0.75f, 2.0f * step);
    EXPECT_EQ(fire.Free().size(), 1u);
    EXPECT_EQ(fire.Free().front(), flame);
    // After about 100 steps the second flame stands near 1 - 0.375 x 1.33 = 0.5. Had the removal
    // made the loop skip it, it would be one step brighter.
    EXPECT_NEAR(behind->color[3], 1.0f - 0.375f * static_cast<float>(steps) * step, 1e-4f)
        << "the flame behind a released one still fades in that step";
    EXPECT_NEAR(behind->angle - angleBefore, static_cast<float>(behind->spin) * static_cast<float>(steps) * step, 1e-3f);
}

TEST(FireTest, AReacquiredFlameIsNewAndAGameResetPutsOutEveryFlame) {
    Random15Generator random(99);
    FireMaker fire(nullptr, &random);
    // Sets collect the distinct values that 40 flames draw.
    std::set<float> fades;
    std::set<int> spins;
    for (int i = 0; i < 40; ++i) {
        auto* f = static_cast<FireEffect*>(fire.Acquire(2));
        fades.insert(f->fadeRate);
        spins.insert(f->spin);
        EXPECT_GE(f->spin, -10);
        EXPECT_LE(f->spin, 9);
        EXPECT_GE(f->angle, 0.0f);
        EXPECT_LE(f->angle, 6.2831855f);
    }
    // The three rates are exact in binary, so comparing floats for equality is sound here.
    EXPECT_EQ(fades, (std::set<float>{0.375f, 0.5f, 0.75f}));
    EXPECT_GT(spins.size(), 5u);
    auto* f = static_cast<FireEffect*>(fire.Active().front());
    f->color[3] = 0.1f;
    fire.OnGameReset();
    EXPECT_TRUE(fire.Active().empty());
    EXPECT_EQ(fire.Free().size(), 40u);
    // Mode 0 is enough, as the reset has emptied the active list and left 40 free effects to
    // reuse.
    auto* again = static_cast<FireEffect*>(fire.Acquire(0));
    EXPECT_EQ(again->color[3], 1.0f);
    ASSERT_EQ(again->quads.size(), 1u) << "Reset leaves one quad, not two";
}

// ---- explosions ------------------------------------------------------------------------------------------

std::vector<Texture*> Frames(std::vector<std::unique_ptr<SizedTexture>>& store, int n) {
    // The store owns the textures and the result borrows them, so the store has to outlive any
    // sequence made from the frames. All have the same name and size and differ by address alone.
    std::vector<Texture*> out;
    for (int i = 0; i < n; ++i) {
        store.push_back(std::make_unique<SizedTexture>(8.0f, 8.0f, u"frame"));
        out.push_back(store.back().get());
    }
    return out;
}

// Ten frames in 0.5 s make 0.05 s a frame. The index is time / 0.05 rounded down and held at the
// last frame: 0.26 gives 5, and 0.5 would give 10 but stays at 9. The sequence finishes at 0.5 +
// 0.05, so the last frame is held one period longer.
TEST(SpriteSequenceTest, TenFramesLastHalfASecondAndFinishAFramePeriodLater) {
    std::vector<std::unique_ptr<SizedTexture>> store;
    SpriteSequence s(Frames(store, 10));
    EXPECT_FLOAT_EQ(s.duration, 0.5f);
    const struct {
        float time;
        int32_t frame;
        uint8_t finished;
    } cases[] = {{0.49f, 9, 0}, {0.5f, 9, 0}, {0.55f, 9, 1}, {0.04f, 0, 0}, {0.26f, 5, 0}};
    for (const auto& c : cases) {
        // Advance adds to the time, so each case needs a new sequence that starts at 0.
        SpriteSequence t(s.Frames());
        t.Advance(c.time);
        EXPECT_EQ(t.GetFrameIndex(), c.frame) << c.time;
        EXPECT_EQ(t.finished, c.finished) << c.time;
        EXPECT_EQ(t.GetCurrent(), s.Frames()[static_cast<size_t>(c.frame)]);
    }
    // With no frames there is no valid index, so the finished flag is what tells the caller not to
    // ask for one.
    SpriteSequence empty({});
    empty.Advance(0.0f);
    EXPECT_EQ(empty.finished, 1) << "a sequence without frames is over at once";
    EXPECT_EQ(empty.duration, 0.0f);
}

TEST(SpriteSequenceTest, ACopySharesTheFramesAndStartsAgain) {
    std::vector<std::unique_ptr<SizedTexture>> store;
    SpriteSequence s(Frames(store, 4));
    s.anchorX = 0.25f;
    // Four frames last 0.2 s, so one second runs far past the end. The zeros checked on the copy
    // therefore come from a restart.
    s.Advance(1.0f);
    std::unique_ptr<SpriteSequence> copy = s.Copy();
    EXPECT_EQ(copy->Frames(), s.Frames());
    EXPECT_EQ(copy->time, 0.0f);
    EXPECT_EQ(copy->finished, 0);
    EXPECT_EQ(copy->GetFrameIndex(), 0);
    EXPECT_EQ(copy->anchorX, 0.25f);
    EXPECT_EQ(copy->duration, s.duration);
}

// Both "Explosion1" and "Building Explosion1" end in "explosion1", so the longer name has to be
// tried first; otherwise the building would get the other folder's anchor. A folder with no anchor
// of its own, such as Explosion4, gives 0, 0.
TEST(SpriteSequenceTest, AnchorsByTheEndOfTheFolderNameInAnyCase) {
    const struct {
        const char16_t* folder;
        float x, y;
    } cases[] = {
        {u"Textures\\FX\\Explosion1", 0.16015625f, 0.21484375f},
        {u"Textures\\FX\\eXpLoSiOn2", -0.2734375f, 0.29296875f},
        {u"Textures\\FX\\EXPLOSION3", -0.03515625f, -0.0078125f},
        {u"Textures\\FX\\Explosion4", 0.0f, 0.0f},
        {u"Textures\\FX\\building explosion1", 0.046875f, 0.37109375f},
        {u"Textures\\FX\\Building Explosion2", 0.08984375f, 0.48828125f},
        {u"Textures\\FX\\Explosion Not Destroyed", 0.078125f, -0.1796875f},
    };
    for (const auto& c : cases) {
        // Starts from 9, a value no case expects, so that the zeros of Explosion4 are seen to be
        // written.
        float x = 9, y = 9;
        AnchorFromFolder(c.folder, &x, &y);
        EXPECT_EQ(x, c.x) << ToUtf8(c.folder);
        EXPECT_EQ(y, c.y) << ToUtf8(c.folder);
    }
}

TEST(ExplosionEffectTest, SizeAnchorsTheQuadAndTheEffectOwnsItsSequence) {
    std::vector<std::unique_ptr<SizedTexture>> store;
    ExplosionEffect e;
    e.Reset();
    ASSERT_EQ(e.quads.size(), 1u);
    // The size after a Reset is 100, centred on the effect, so the left edge lies at -50.
    EXPECT_EQ(e.quads[0].x, -50.0f);
    EXPECT_EQ(e.quads[0].width, 100.0f);
    // The left edge is (anchor - 0.5) x size, here (0 - 0.5) x 40 = -20.
    e.SetSize(40.0f);
    EXPECT_EQ(e.quads[0].x, -20.0f) << "without a sequence the anchor is 0";
    auto sequence = std::make_unique<SpriteSequence>(Frames(store, 2));
    sequence->anchorX = 0.5f;
    sequence->anchorY = -0.25f;
    // The sequence is moved into the effect, so the local pointer is empty afterwards.
    e.SetSequence(std::move(sequence));
    // With the sequence's anchor, x = (0.5 - 0.5) x 40 = 0 and y = (-0.25 - 0.5) x 40 = -30.
    // Sizing again replaces the quad instead of adding a second one.
    e.SetSize(40.0f);
    ASSERT_EQ(e.quads.size(), 1u);
    EXPECT_EQ(e.quads[0].x, 0.0f);
    EXPECT_EQ(e.quads[0].y, -30.0f);
    EXPECT_EQ(e.quads[0].width, 40.0f);
    EXPECT_EQ(e.blend, 1);
    EXPECT_NE(e.texture, nullptr) << "sizing keeps the sequence";
    e.Reset();
    EXPECT_EQ(e.texture, nullptr) << "a reacquired effect drops its old sequence";
}

// Two frames last 0.1 s and finish one period later, at 0.15 s. The updates add up to 0.05 and
// then 0.16, so a and b finish together in the second.
TEST(ExplosionMakerTest, FinishedEffectsGoBackAndTheOneAfterStillAdvances) {
    std::vector<std::unique_ptr<SizedTexture>> store;
    const std::vector<Texture*> frames = Frames(store, 2);  // 0.1 s
    zrExplosionMaker maker;
    auto* a = maker.AcquireExplosion();
    auto* b = maker.AcquireExplosion();
    auto* c = maker.AcquireExplosion();
    a->SetSequence(std::make_unique<SpriteSequence>(frames));
    b->SetSequence(std::make_unique<SpriteSequence>(frames));
    c->SetSequence(std::make_unique<SpriteSequence>(std::vector<Texture*>(frames.begin(), frames.end())));
    // A negative time works as a delay: the effect stays on frame 0 until its time has passed
    // zero.
    c->GetSequence()->time = -1.0f;  // starts later
    maker.Update(0.05f);
    EXPECT_EQ(maker.Active().size(), 3u);
    maker.Update(0.11f);
    // Two neighbours leave in one pass, which would go wrong if the loop stepped over the effect
    // that moves into a freed place.
    EXPECT_EQ(maker.Active(), (std::vector<ParticleEffect*>{c})) << "a and b finish in the same step";
    EXPECT_NEAR(c->GetSequence()->time, -0.84f, 1e-5f) << "c, behind them, still advanced";
    EXPECT_EQ(c->GetSequence()->GetFrameIndex(), 0);
    EXPECT_EQ(a->GetSequence(), nullptr) << "a released effect lets go of its sequence";
    EXPECT_EQ(a->texture, nullptr);
}

class ExplosionKindsTest : public EffectsFixture {
protected:
    // The table is static and outlives a test. Left in place, it would hide the folders that the
    // next test writes.
    void TearDown() override { ExplosionKinds::Clear(); }
};

TEST_F(ExplosionKindsTest, SixKindsFromTheFoldersFoundAndAnUnknownIdIsTheFirstKind) {
    // The folder's presence is what counts: without a device the file is not loaded, so its
    // contents do not matter.
    dir.Write("Textures/FX/Explosion1/00.ZRT", "x");
    dir.Write("Textures/FX/Building Explosion1/00.ZRT", "x");
    dir.Write("Audio/Explosion1.WAV", "x");
    ExplosionKinds::Build(nullptr);
    EXPECT_EQ(ExplosionKinds::Count(), 6u) << "the airstrike record is not made";
    const ExplosionKind* unknown = ExplosionKinds::Find(7);
    // Find falls back to the first kind for an id it does not know, so a caller gets a usable kind
    // back.
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->id, 0);
    const ExplosionKind* rocket = ExplosionKinds::Find(1);
    ASSERT_EQ(rocket->sounds.size(), 1u);
    EXPECT_EQ(rocket->sounds[0], u"Audio\\Rocket_Explosion*.WAV") << "no file: the pattern itself";
    EXPECT_EQ(ExplosionKinds::Find(0)->sounds[0], u"Audio\\Explosion1.WAV");
    const ExplosionKind* building = ExplosionKinds::Find(4);
    // Each folder found gives one sequence, even when no frames could be loaded for it.
    ASSERT_EQ(building->sprites.size(), 1u);
    EXPECT_EQ(building->sprites[0]->anchorX, 0.046875f);
    EXPECT_TRUE(building->sprites[0]->Frames().empty()) << "without a device there are no frames";
    // A folder without loaded frames leaves an empty sequence of length 0, while a kind with no
    // folder at all falls back to one second.
    EXPECT_EQ(building->duration, 0.0f);
    EXPECT_EQ(ExplosionKinds::Find(5)->duration, 1.0f) << "no folder: one second";
    // Built once: a second Build for the same device keeps the table.
    const ExplosionKind* before = ExplosionKinds::Find(0);
    ExplosionKinds::Build(nullptr);
    // The same address shows that the records were kept and that pointers held from before are
    // still good.
    EXPECT_EQ(ExplosionKinds::Find(0), before);
}

TEST_F(ExplosionKindsTest, ANewDeviceAtTheAddressOfOneThatWentBuildsTheTableAgain) {
    // A device made where a gone one stood (as a replaced device or a second program run can be)
    // gets a table of its own, not the frames the gone device loaded.
    dir.Write("Textures/FX/Explosion1/00.ZRT", "x");
    // Raw storage of the right size and alignment, so that both devices can be built at the same
    // address by placement new. Their destructors have to be called by hand.
    alignas(EffectsTestDevice) unsigned char storage[sizeof(EffectsTestDevice)];
    auto* first = new (storage) EffectsTestDevice();
    ExplosionKinds::Build(first);
    ASSERT_EQ(ExplosionKinds::Find(0)->sprites.size(), 1u);
    // The device goes while the table made for it is still there, which is the case being tested.
    first->~EffectsTestDevice();
    // A second folder makes a rebuild visible: a table kept from the first device would still hold
    // one sequence, a new one holds two.
    dir.Write("Textures/FX/Explosion2/00.ZRT", "x");
    auto* second = new (storage) EffectsTestDevice();
    // Confirms that the address alone cannot tell the two devices apart, so the table needs
    // another way to know that its device went.
    ASSERT_EQ(static_cast<VideoDevice*>(second), static_cast<VideoDevice*>(first));
    ExplosionKinds::Build(second);
    EXPECT_EQ(ExplosionKinds::Find(0)->sprites.size(), 2u) << "built again for the new device";
    // The table is cleared while the second device still exists, because the frames in it were
    // made for that device.
    ExplosionKinds::Clear();
    second->~EffectsTestDevice();
}

}  // namespace
}  // namespace zr::test
