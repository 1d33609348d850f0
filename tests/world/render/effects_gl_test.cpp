// The world's effects drawn on the GL device (the world tests' read-back fixture): a particle's
// stored quad drawn at twice its size, sprites drawing the same picture with what cannot show left
// out, a wrapped smoke ring drawn at both ends, flames only in their pass, the car shadow
// darkening only what lies under its record and writing only the fragments it darkens, the sun's
// glare fading once the occlusion query behind an occluder answers, and each explosion kind's
// sequence played at its anchor until it ends, its effect back in the pool.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "devices/video/gl/gl_video.h"
#include "devices/video/sprite_renderer.h"
#include "tests/world/render/gl_world_fixture.h"
#include "world/effects/car_shadow.h"
#include "world/effects/explosions.h"
#include "world/effects/fast_particles.h"
#include "world/effects/fire.h"
#include "world/effects/lens_flare.h"
#include "world/effects/particle_group.h"
#include "world/effects/particle_renderer.h"
#include "world/effects/world_effects.h"
#include "world/lights/sky.h"

namespace zr::test {
namespace {

// The rectangle of pixels brighter than a level, and how many there are.
struct LitArea {
    int32_t left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    int32_t count = 0;
};

int32_t Brightness(uint32_t pixel) {
    return static_cast<int32_t>(((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF));
}

class EffectsGlTest : public GlWorldFixture {
protected:
    void SetUp() override {
        GlWorldFixture::SetUp();
        effects = world_->GetEffects();
        ASSERT_NE(effects, nullptr);
        LookFrom(Vector3(0.0f, 500.0f, -1000.0f), Vector3(0.0f, 0.0f, 1.0f));
    }

    // One pass of nothing but the scene's own drawn entities, read back.
    std::vector<uint32_t> DrawPass(int32_t pass) {
        device_->BeginScene();
        device_->Clear(kClearTarget | kClearDepth | kClearStencil, ColorF{0, 0, 0, 1}, 1.0f, 0);
        zrRender payload(&camera, pass);
        VisibleSet nothing;
        world_->RenderFromCamera(payload, nothing);
        device_->EndScene();
        std::vector<uint32_t> pixels;
        int32_t w = 0, h = 0;
        EXPECT_TRUE(device_->CaptureScreen(pixels, &w, &h));
        return pixels;
    }

    static LitArea Lit(const std::vector<uint32_t>& pixels, int32_t level = 60) {
        LitArea a;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
                if (Brightness(pixels[static_cast<size_t>(y * kWidth + x)]) > level) {
                    a.left = std::min(a.left, x), a.right = std::max(a.right, x);
                    a.top = std::min(a.top, y), a.bottom = std::max(a.bottom, y);
                    ++a.count;
                }
        return a;
    }

    // Polls until the query has its answer (reading the frame back makes the card finish).
    void WaitForAnswer(zrLensFlare* flare) {
        std::vector<uint32_t> pixels;
        int32_t w = 0, h = 0;
        device_->CaptureScreen(pixels, &w, &h);
        for (int i = 0; i < 100 && flare->IsPending(); ++i) {
            device_->PollQueries(true);
            if (flare->IsPending()) device_->CaptureScreen(pixels, &w, &h);
        }
        ASSERT_FALSE(flare->IsPending());
    }

    WorldEffects* effects = nullptr;
};

TEST_F(EffectsGlTest, AQuadStoredFromMinusFiveToFiveCoversTwentyUnits) {
    // The street halo's glow fills its whole picture (the car lights' keep to the middle of theirs).
    zrParticleGroupImpl* group = effects->GetHaloGroup(kHaloStreet);
    ASSERT_NE(group, nullptr);
    ParticleEffect* e = group->Acquire(zrParticleGroup::kAcquireAlways);
    e->quads.push_back({0.0f, 0.0f, 1.0f, 1.0f, -5.0f, -5.0f, 10.0f, 10.0f});
    e->position = Vector3(0.0f, 500.0f, -800.0f);  // 200 units in front of the camera
    const LitArea lit = Lit(DrawPass(8));
    ASSERT_GT(lit.count, 0) << "the halo shows in pass 8";
    const Vector2 a = camera.ProjectToScreen(e->position + Vector3(-10.0f, -10.0f, 0.0f));
    const Vector2 b = camera.ProjectToScreen(e->position + Vector3(10.0f, 10.0f, 0.0f));
    const float expected = std::fabs(b.x - a.x);
    EXPECT_NEAR(static_cast<float>(lit.right - lit.left + 1), expected, 0.25f * expected + 2.0f);
    EXPECT_NEAR(static_cast<float>(lit.bottom - lit.top + 1), std::fabs(b.y - a.y), 0.25f * expected + 2.0f);
    EXPECT_NEAR(0.5f * static_cast<float>(lit.left + lit.right), 0.5f * (a.x + b.x), 3.0f);
    EXPECT_EQ(Lit(DrawPass(4)).count, 0) << "halo groups draw in pass 8 only";
}

// The car lights' halos are drawn many times the car's width (larger still far away): their glow
// keeps to the middle of the quad and the rest of it changes nothing on the screen.
TEST_F(EffectsGlTest, ACarLightsHaloGlowsOnlyInTheMiddleOfItsQuad) {
    for (int32_t kind : {kHalo2, kHalo1}) {
        SCOPED_TRACE(kind == kHalo2 ? "brake and rear lights" : "head lights");
        zrParticleGroupImpl* group = effects->GetHaloGroup(kind);
        ASSERT_NE(group, nullptr);
        ParticleEffect* e = group->Acquire(zrParticleGroup::kAcquireAlways);
        e->quads.push_back({0.0f, 0.0f, 1.0f, 1.0f, -5.0f, -5.0f, 10.0f, 10.0f});
        e->position = Vector3(0.0f, 500.0f, -960.0f);  // 40 units in front of the camera
        const LitArea lit = Lit(DrawPass(8), 0);
        group->Release(e);
        const Vector2 a = camera.ProjectToScreen(e->position + Vector3(-10.0f, -10.0f, 0.0f));
        const Vector2 b = camera.ProjectToScreen(e->position + Vector3(10.0f, 10.0f, 0.0f));
        const float quad = std::fabs(b.x - a.x) * std::fabs(b.y - a.y);
        ASSERT_GT(lit.count, 0) << "the light shows";
        EXPECT_LT(static_cast<float>(lit.count), 0.1f * quad) << "of a quad of " << quad << " pixels";
        EXPECT_NEAR(0.5f * static_cast<float>(lit.left + lit.right), 0.5f * (a.x + b.x), 3.0f);
        EXPECT_NEAR(0.5f * static_cast<float>(lit.top + lit.bottom), 0.5f * (a.y + b.y), 3.0f);
    }
}

// The particle shaders' alpha test and the renderer leave out what cannot show.
TEST_F(EffectsGlTest, SpritesDrawTheSamePictureWithFewerFragmentsWhenWhatCannotShowIsLeftOut) {
    auto* gl = dynamic_cast<gl::GLVideo*>(device_.get());
    ASSERT_NE(gl, nullptr);
    zrParticleRenderer* renderer = effects->GetParticleRenderer();
    ASSERT_NE(renderer, nullptr);
    // Halos of the world's groups, large and small, bright, faint and too faint to show,
    // overlapping, in front of the camera (at z = -1000, looking along +z).
    const struct {
        int32_t group;
        float x, y, z, size, alpha;
    } halos[] = {
        {kHalo2, 0, 500, -850, 400, 1.0f},        {kHalo2, 30, 480, -700, 150, 0.6f},
        {kHaloCopRed, -60, 520, -600, 300, 0.8f}, {kHaloCopBlue, 50, 490, -500, 250, 0.35f},
        {kHalo1, -10, 500, -900, 90, 1.0f},       {kHalo1, 80, 540, -200, 60, 0.05f},
        {kHalo1, -80, 470, -300, 2, 1.0f},        {kHaloCopRed, 10, 505, -950, 1000, 0.0015f},
        {kHaloCopBlue, 0, 500, -990, 1000, 0.0f},
    };
    for (const auto& h : halos) {
        zrParticleGroupImpl* group = effects->GetHaloGroup(h.group);
        ASSERT_NE(group, nullptr);
        ParticleEffect* e = group->Acquire(zrParticleGroup::kAcquireAlways);
        e->quads.push_back(CentredQuad(h.size));
        e->position = Vector3(h.x, h.y, h.z);
        e->color[3] = h.alpha;
    }
    // And sprites of a texture of this test, added and blended by alpha, whose glow (alpha from
    // 255 down to 0) fills part of it, off its centre.
    std::vector<uint32_t> texels(32 * 32, 0x00FFFFFFu);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x) {
            const float d = std::hypot((static_cast<float>(x) - 11.0f) / 9.0f, (static_cast<float>(y) - 19.0f) / 5.0f);
            if (d < 1.0f)
                texels[static_cast<size_t>(y * 32 + x)] = static_cast<uint32_t>((1.0f - d) * 255.0f) << 24 |
                                                          static_cast<uint32_t>(x * 8) << 16 |
                                                          static_cast<uint32_t>(y * 8) << 8 | 0x80u;
        }
    TextureDesc desc;
    desc.imageWidth = desc.allocWidth = 32;
    desc.imageHeight = desc.allocHeight = 32;
    std::unique_ptr<Texture> glow(device_->CreateTexture(desc));
    ASSERT_NE(glow, nullptr);
    ASSERT_TRUE(glow->LoadFromMemory(TextureRect{0, 0, 32, 32}, 0, LockedBits{texels.data(), 32 * 4}, kFormatA8R8G8B8));
    std::vector<std::unique_ptr<ParticleEffect>> store;
    std::vector<ParticleEffect*> glows;
    for (int32_t i = 0; i < 3; ++i) {
        store.push_back(std::make_unique<ParticleEffect>());
        ParticleEffect* e = store.back().get();
        e->Reset();
        e->texture = glow.get();
        e->blend = i == 1 ? 0 : 1;
        e->angle = 0.4f * static_cast<float>(i);
        e->quads.push_back(CentredQuad(120.0f + 60.0f * static_cast<float>(i)));
        e->position = Vector3(-40.0f + 40.0f * static_cast<float>(i), 500.0f, -750.0f);
        glows.push_back(e);
    }

    // The halos in their pass, the glows after them; the fragments the particle shaders wrote.
    auto draw = [&](bool cut, int64_t* fragments) {
        // Whole: every quad, every fragment (the shaders' alpha test off).
        zrParticleRenderer::CutUnseen() = cut;
        gl->AllowAlphaTests(cut);
        gl->CountFragments(true);
        device_->BeginScene();
        device_->Clear(kClearTarget | kClearDepth | kClearStencil, ColorF{0.1f, 0.2f, 0.3f, 1}, 1.0f, 0);
        zrRender payload(&camera, 8);
        VisibleSet nothing;
        world_->RenderFromCamera(payload, nothing);
        for (ParticleEffect* e : glows)
            e->flags |= kEffectVisible;
        renderer->BuildQuads(&camera, glows);
        renderer->DrawBatches(payload);
        device_->EndScene();
        std::vector<uint32_t> pixels;
        int32_t w = 0, h = 0;
        EXPECT_TRUE(device_->CaptureScreen(pixels, &w, &h));
        gl->CountFragments(false);
        *fragments = 0;
        for (const gl::FragmentCount& c : gl->FragmentCounts())
            if (c.what.find("zrParticle_") != std::string::npos) *fragments += c.fragments;
        return pixels;
    };
    int64_t cutFragments = 0, wholeFragments = 0;
    const std::vector<uint32_t> whole = draw(false, &wholeFragments);
    const std::vector<uint32_t> cut = draw(true, &cutFragments);
    zrParticleRenderer::CutUnseen() = true;
    gl->AllowAlphaTests(true);
    EXPECT_EQ(PixelsThatDiffer(whole, cut), 0u);
    int32_t lit = 0;
    for (uint32_t pixel : whole)
        if (Brightness(pixel) > 300) ++lit;
    EXPECT_GT(lit, kWidth * kHeight / 8) << "the halos light much of the picture";
    EXPECT_GT(wholeFragments, 2 * kWidth * kHeight);
    EXPECT_LT(static_cast<double>(cutFragments), 0.75 * static_cast<double>(wholeFragments))
        << "the faint halos' and the transparent texels' fragments are left out";
}

TEST_F(EffectsGlTest, AWrappedSmokeRingDrawsBothEnds) {
    zrFastParticleRenderer* smoke = effects->GetSmoke();
    ASSERT_NE(smoke, nullptr);
    const int32_t end = smoke->Capacity() - 2;
    smoke->SetRingState(end, end, 0.0f);
    smoke->BeginEmit(4);
    for (int i = 0; i < 4; ++i) {
        FastParticle p;
        // The two at the end of the ring on the left, the two from its start on the right.
        p.position = Vector3(i < 2 ? -120.0f : 120.0f, 500.0f + (i % 2 == 0 ? -30.0f : 30.0f), -500.0f);
        p.halfWidth = p.halfHeight = 12.0f;
        p.lifetime = 100.0f;
        smoke->Emit(p);
    }
    smoke->EndEmit();
    ASSERT_EQ(smoke->Tail(), 2);
    const std::vector<uint32_t> pixels = DrawPass(8);
    ASSERT_EQ(smoke->LastDraws().size(), 2u) << "two draws, one per end of the ring";
    int32_t left = 0, right = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            if (Brightness(pixels[static_cast<size_t>(y * kWidth + x)]) > 30) (x < kWidth / 2 ? left : right)++;
    EXPECT_GT(left, 20);
    EXPECT_GT(right, 20);
}

TEST_F(EffectsGlTest, PlacedFlamesDrawInPassFourOnly) {
    FireMaker* fire = effects->GetFireMaker();
    ASSERT_NE(fire, nullptr);
    for (int i = 0; i < 3; ++i) {
        ParticleEffect* flame = fire->Acquire(zrParticleGroup::kAcquireAlways);
        flame->position = Vector3(-30.0f + 30.0f * static_cast<float>(i), 500.0f, -800.0f);
    }
    EXPECT_GT(Lit(DrawPass(4)).count, 50);
    for (int32_t pass : {0, 1, 8, 28})
        EXPECT_EQ(Lit(DrawPass(pass)).count, 0) << pass;
}

TEST_F(EffectsGlTest, ACarShadowDarkensOnlyWhatLiesUnderItsRecord) {
    // Straight down onto the start straight (the road at y = 0 around x = -800, z = -1000).
    camera.SetPosition(Vector3(-800.0f, 400.0f, -1000.0f));
    camera.SetRotation(kLookingDown);
    camera.UpdateMatrices();
    const std::vector<uint32_t> before = DrawAndReadBack(camera);
    effects->PlaceCarShadow(*session.registry);
    zrCarShadow* shadow = effects->GetCarShadow();
    ASSERT_NE(shadow->GetOwner(), nullptr);
    std::unique_ptr<Texture> picture(device_->LoadResource(u"CarShadow.ZRT"));
    ASSERT_NE(picture, nullptr);
    CarShadowInfo info;
    info.carId = 1;
    info.width = 40.0f;
    info.length = 80.0f;
    info.position = Vector3(-800.0f, 10.0f, -1000.0f);
    info.texture = picture.get();
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::copy(black, black + 4, info.colour);
    effects->UpdateCarShadow(info);
    const std::vector<uint32_t> after = DrawAndReadBack(camera);
    EXPECT_EQ(shadow->drawnPasses, 1);
    EXPECT_TRUE(shadow->Records().empty());
    // The box's corners on the screen, with a pixel to spare.
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (float dx : {-20.0f, 20.0f})
        for (float dz : {-40.0f, 40.0f}) {
            const Vector2 s = camera.ProjectToScreen(Vector3(-800.0f + dx, 0.0f, -1000.0f + dz));
            x0 = std::min(x0, s.x), x1 = std::max(x1, s.x), y0 = std::min(y0, s.y), y1 = std::max(y1, s.y);
        }
    int32_t darker = 0, outside = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const size_t i = static_cast<size_t>(y * kWidth + x);
            if (before[i] == after[i]) continue;
            const bool inside = static_cast<float>(x) >= x0 - 2.0f && static_cast<float>(x) <= x1 + 2.0f &&
                                static_cast<float>(y) >= y0 - 2.0f && static_cast<float>(y) <= y1 + 2.0f;
            if (!inside) {
                ++outside;
                continue;
            }
            if (Brightness(after[i]) < Brightness(before[i])) ++darker;
        }
    EXPECT_EQ(outside, 0) << "nothing changes outside the shadow's box";
    EXPECT_GT(darker, static_cast<int32_t>(0.5f * (x1 - x0) * (y1 - y0))) << "most of the box is darker";
}

// Outside its box and where its picture is clear a car shadow leaves the target as it is; its
// alpha test drops those fragments.
TEST_F(EffectsGlTest, ACarShadowWritesOnlyTheFragmentsItDarkensAndThePictureStaysTheSame) {
    auto* gl = dynamic_cast<gl::GLVideo*>(device_.get());
    ASSERT_NE(gl, nullptr);
    camera.SetPosition(Vector3(-800.0f, 400.0f, -1000.0f));
    camera.SetRotation(kLookingDown);
    camera.UpdateMatrices();
    effects->PlaceCarShadow(*session.registry);
    std::unique_ptr<Texture> picture(device_->LoadResource(u"CarShadow.ZRT"));
    ASSERT_NE(picture, nullptr);
    // A frame with the shadow's record (taken by the frame) and the fragments of the shadow's pass.
    auto draw = [&](bool alphaTests, int64_t* fragments) {
        CarShadowInfo info;
        info.carId = 1;
        info.width = 40.0f;
        info.length = 80.0f;
        info.position = Vector3(-800.0f, 10.0f, -1000.0f);
        info.texture = picture.get();
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        std::copy(black, black + 4, info.colour);
        effects->UpdateCarShadow(info);
        gl->AllowAlphaTests(alphaTests);
        gl->CountFragments(true);
        std::vector<uint32_t> pixels = DrawAndReadBack(camera);
        gl->CountFragments(false);
        gl->AllowAlphaTests(true);
        *fragments = 0;
        for (const gl::FragmentCount& c : gl->FragmentCounts())
            if (c.what.find("CarShadow") != std::string::npos) *fragments += c.fragments;
        return pixels;
    };
    int64_t all = 0, dropped = 0;
    const std::vector<uint32_t> whole = draw(false, &all);
    const std::vector<uint32_t> cut = draw(true, &dropped);
    EXPECT_EQ(PixelsThatDiffer(whole, cut), 0u);
    // The box on the screen, with a pixel to spare.
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (float dx : {-20.0f, 20.0f})
        for (float dz : {-40.0f, 40.0f}) {
            const Vector2 p = camera.ProjectToScreen(Vector3(-800.0f + dx, 0.0f, -1000.0f + dz));
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        }
    const double box = (x1 - x0 + 2.0) * (y1 - y0 + 2.0);
    EXPECT_GT(static_cast<double>(all), 2.0 * box) << "the receivers reach well beyond the box";
    EXPECT_GT(dropped, 0);
    EXPECT_LE(static_cast<double>(dropped), box) << "only fragments in the box are written";
}

TEST_F(EffectsGlTest, TheGlareFadesOnceTheOcclusionQueryBehindAnOccluderAnswers) {
    const std::vector<WString> folders = ShaderFactory().GetFolders();
    if (std::find(folders.begin(), folders.end(), WString(u"Shaders\\Sprite")) == folders.end())
        ShaderFactory().AddFolder(u"Shaders\\Sprite");
    SpriteRenderer sprites(*device_);
    SetSpriteRenderer(&sprites);
    auto sky = std::make_unique<zrSky>(&game, 0.0f, u"Skies\\Demo");
    sky->flareDirection = Vector3(0.0f, 0.2f, 1.0f).Normalized();
    zrLensFlare* flare = effects->CreateLensFlare();
    ASSERT_TRUE(session.registry->AddToSceneNewId(flare));
    ASSERT_NE(flare->GetDeviceQuery(), 0u);
    // Seen: the query answers that the box at the sun passed.
    DrawPass(28);
    EXPECT_EQ(flare->inView, 1);
    EXPECT_TRUE(flare->IsPending());
    WaitForAnswer(flare);
    EXPECT_EQ(flare->occluded, 0);
    EXPECT_EQ(flare->countdown, 10) << "ten polls before the next question";
    flare->Update(0.1f);
    EXPECT_EQ(flare->intensity, 1.0f);
    const LitArea glare = Lit(DrawPass(28), 200);
    EXPECT_EQ(flare->lastSprites, zrLensFlare::kSprites) << "the sun is on the screen: glare and ghosts";
    EXPECT_GT(glare.count, 10);
    // Something right in front of the camera covers the whole screen (the depth cleared to the
    // nearest value); the next query says nothing passed.
    for (int i = 0; i < 10; ++i)
        device_->PollQueries(false);
    ASSERT_EQ(flare->countdown, 0);
    device_->BeginScene();
    device_->Clear(kClearTarget | kClearDepth | kClearStencil, ColorF{0, 0, 0, 1}, 0.0f, 0);
    VisibleSet nothing;
    zrRender flarePass(&camera, 28);
    world_->RenderFromCamera(flarePass, nothing);
    device_->EndScene();
    EXPECT_TRUE(flare->IsPending());
    WaitForAnswer(flare);
    EXPECT_EQ(flare->occluded, 1);
    flare->Update(0.1f);
    EXPECT_FLOAT_EQ(flare->intensity, 0.5f) << "fading out";
    flare->Update(0.1f);
    EXPECT_EQ(flare->intensity, 0.0f);
    EXPECT_EQ(Lit(DrawPass(28), 200).count, 0);
    SetSpriteRenderer(nullptr);
    session.registry->Destroy(flare);
    sky.reset();
}

TEST_F(EffectsGlTest, EachExplosionKindPlaysItsSequenceAtItsAnchorAndGoesBackToThePool) {
    zrExplosionMaker* maker = effects->GetExplosionMaker();
    ASSERT_NE(maker, nullptr);
    // Far enough ahead that the whole sprite (575 units across) is on the screen.
    const Vector3 at(0.0f, 300.0f, 1500.0f);
    for (int32_t kind = 0; kind <= 5; ++kind) {
        SCOPED_TRACE(kind);
        const ExplosionEffects::Started started = effects->StartExplosion(kind, at);
        ASSERT_NE(started.handle, 0u) << "every demo kind has frames";
        ASSERT_EQ(maker->Active().size(), 1u);
        auto* e = static_cast<ExplosionEffect*>(maker->Active().front());
        SpriteSequence* sequence = e->GetSequence();
        ASSERT_NE(sequence, nullptr);
        EXPECT_FLOAT_EQ(started.duration, static_cast<float>(sequence->Frames().size()) / 20.0f);
        EXPECT_EQ(e->position, at + Vector3(0.0f, 5.0f, 0.0f)) << "five units above the explosion";
        const LitArea lit = Lit(DrawPass(4), 30);
        ASSERT_GT(lit.count, 20) << "the first frame shows";
        if (kind == 4) {
            // "Building Explosion1": eight frames, its sprite raised by its anchor (0.37 of its
            // drawn size of 2 x 287.5 units above the effect's place).
            EXPECT_EQ(sequence->Frames().size(), 8u);
            EXPECT_FLOAT_EQ(sequence->anchorY, 0.37109375f);
            const float s = kExplosionScale * 100.0f * 0.5f;
            const Vector2 centre = camera.ProjectToScreen(e->position);
            const Vector2 raised = camera.ProjectToScreen(e->position + Vector3(0.0f, 2.0f * s * sequence->anchorY, 0.0f));
            const Vector2 top = camera.ProjectToScreen(e->position + Vector3(0.0f, s, 0.0f));
            const float half = std::fabs(centre.y - top.y);
            EXPECT_NEAR(0.5f * static_cast<float>(lit.top + lit.bottom), raised.y, 0.25f * half + 2.0f);
            EXPECT_LT(0.5f * static_cast<float>(lit.top + lit.bottom), centre.y - 0.5f * half) << "raised";
        }
        // Placed elsewhere while it plays; a handle of another start is ignored.
        effects->PlaceExplosion(started.handle + 1000u, Vector3(0.0f, 0.0f, 0.0f));
        EXPECT_EQ(e->position, at + Vector3(0.0f, 5.0f, 0.0f));
        effects->PlaceExplosion(started.handle, at + Vector3(10.0f, 0.0f, 0.0f));
        EXPECT_EQ(e->position, at + Vector3(10.0f, 5.0f, 0.0f));
        // Still playing on its last frame; gone a frame period after it.
        maker->Update(started.duration - 0.01f);
        EXPECT_EQ(maker->Active().size(), 1u);
        maker->Update(0.07f);
        EXPECT_TRUE(maker->Active().empty()) << "the sequence has ended";
        EXPECT_EQ(std::count(maker->Free().begin(), maker->Free().end(), e), 1) << "back in the pool";
        EXPECT_EQ(e->GetSequence(), nullptr) << "its copy of the sequence went with it";
        EXPECT_EQ(Lit(DrawPass(4), 30).count, 0);
    }
}

}  // namespace
}  // namespace zr::test
