// The car's driving HUD drawn on a canvas that records what it is asked to draw.
#include <cmath>
#include <limits>
#include <string>

#include "core/base/format.h"

#include "core/math/camera/camera.h"
#include "core/math/orientation.h"
#include "tests/vehicles/car/car_fixtures.h"
#include "vehicles/car/car_addons.h"
#include "vehicles/car/car_hud.h"
#include "world/road_network.h"

namespace zr::test {
namespace {

constexpr float kPi = 3.1415927f;

class FakeTexture : public Texture {
public:
    FakeTexture(float w, float h) : Texture(1), w_(w), h_(h) {}
    float GetImageWidth() const override { return w_; }
    float GetImageHeight() const override { return h_; }
    int32_t GetFormat() const override { return 0; }

private:
    float w_, h_;
};

// Everything the HUD draws, with the transform in force at the time.
class RecordingCanvas : public CarHudCanvas {
public:
    struct Sprite {
        Texture* texture;
        RectF source;
        int32_t flags;
        Vector2 position;
        int32_t screenFlags;
        ColorF colour;
        Shader* shader;
        Matrix4 transform;
    };
    struct Text {
        std::u16string text;
        std::u16string font;
        Vector2 position;
        int32_t screenFlags;
        ColorF colour;
    };
    void SetVirtualResolution(float w, float h) override {
        virtualWidth = w;
        virtualHeight = h;
    }
    void ResetVirtualResolution() override { ++resets; }
    void SetTransform(const Matrix4& m) override {
        transform = m;
        transforms.push_back(m);
    }
    void DrawSprite(Texture* t, const RectF& s, int32_t flags, Vector2 p, int32_t screen, const ColorF& c,
                    Shader* shader) override {
        sprites.push_back({t, s, flags, p, screen, c, shader, transform});
    }
    void FillRect(const RectF& r, const ColorF& c) override {
        rects.push_back(r);
        rectColours.push_back(c);
    }
    void DrawText(WStringView text, WStringView font, Vector2 p, int32_t screen, const ColorF& c) override {
        texts.push_back({std::u16string(text), std::u16string(font), p, screen, c});
    }
    float TextWidth(WStringView text, WStringView) override { return 10.0f * static_cast<float>(text.size()); }
    float FontHeight(WStringView) override { return 20.0f; }
    Vector2 ViewportSize() const override { return Vector2(1600.0f, 1200.0f); }
    Shader* AdditiveShader() const override { return additive; }

    std::vector<const Sprite*> Of(const Texture* t) const {
        std::vector<const Sprite*> out;
        for (const Sprite& s : sprites)
            if (s.texture == t) out.push_back(&s);
        return out;
    }
    const Text* TextInFont(const char16_t* font) const {
        for (const Text& t : texts)
            if (t.font == font) return &t;
        return nullptr;
    }

    float virtualWidth = 0.0f, virtualHeight = 0.0f;
    int32_t resets = 0;
    Matrix4 transform;
    std::vector<Matrix4> transforms;
    std::vector<Sprite> sprites;
    std::vector<Text> texts;
    std::vector<RectF> rects;
    std::vector<ColorF> rectColours;
    Shader* additive = reinterpret_cast<Shader*>(0x10);
};

bool FiniteMatrix(const Matrix4& m) {
    for (auto& row : m.m)
        for (float v : row)
            if (!std::isfinite(v)) return false;
    return true;
}

class CarHudTest : public CarFixture {
protected:
    zrCar* HudCar() {
        zrCar* car = MakeCar(u"Swift");
        if (!car) return nullptr;
        CarHudResourcesPtr r = MakeCarHudResources();
        r->left = std::make_unique<FakeTexture>(300.0f, 200.0f);
        r->right = std::make_unique<FakeTexture>(300.0f, 200.0f);
        r->tachoArrow = std::make_unique<FakeTexture>(8.0f, 90.0f);
        r->tachoLine = std::make_unique<FakeTexture>(4.0f, 90.0f);
        r->gearPin = std::make_unique<FakeTexture>(16.0f, 16.0f);
        r->nitro = std::make_unique<FakeTexture>(40.0f, 100.0f);
        r->map = std::make_unique<FakeTexture>(256.0f, 256.0f);
        r->mapMask = std::make_unique<FakeTexture>(128.0f, 128.0f);
        r->mapBorder = std::make_unique<FakeTexture>(140.0f, 140.0f);
        car->SetHudResources(std::move(r));
        return car;
    }
    CarHudResources& Res(zrCar* car) { return *car->GetHudResources(); }
};

// The angle of a 2D turn written into a transform's rows.
float AngleOf(const Matrix4& m) { return std::atan2(m.m[0][1], m.m[0][0]); }

float Wrapped(float a) {
    while (a > kPi) a -= 2.0f * kPi;
    while (a < -kPi) a += 2.0f * kPi;
    return a;
}

TEST_F(CarHudTest, TheNeedleStopsAtTheNineThousandFiveHundredMarkUnlessTheWheelsTurnFaster) {
    zrCar* car = HudCar();
    ASSERT_NE(car, nullptr);
    struct Case {
        float engine, wheel, shown;
    };
    for (const Case c : {Case{9800.0f, 0.0f, 9500.0f}, Case{9800.0f, 9900.0f, 9900.0f}, Case{-300.0f, 0.0f, 0.0f},
                         Case{4000.0f, 1000.0f, 4000.0f}}) {
        RecordingCanvas canvas;
        car->engineRpm = c.engine;
        car->wheelRpm = c.wheel;
        car->DrawHud(canvas, nullptr);
        const auto needle = canvas.Of(Res(car).tachoArrow.get());
        ASSERT_EQ(needle.size(), 1u);
        EXPECT_NEAR(Wrapped(AngleOf(needle[0]->transform) - TachoAngle(c.shown)), 0.0f, 1e-4f) << c.engine;
        EXPECT_FLOAT_EQ(needle[0]->transform.m[3][0], 90.0f);
        EXPECT_FLOAT_EQ(needle[0]->transform.m[3][1], 510.0f);
        const auto* rpm = canvas.TextInFont(u"RPMFont");
        ASSERT_NE(rpm, nullptr);
        EXPECT_EQ(rpm->text, std::u16string(FormatString("%.0f", c.shown)));
        EXPECT_EQ(canvas.virtualWidth, 800.0f);
        EXPECT_EQ(canvas.virtualHeight, 600.0f);
        EXPECT_EQ(canvas.resets, 1);
        EXPECT_TRUE(FiniteMatrix(canvas.transform));
        EXPECT_EQ(canvas.transform, Matrix4());
    }
    EXPECT_NEAR(TachoAngle(0.0f), kPi, 1e-6f);
    EXPECT_NEAR(TachoAngle(8000.0f), 2.0f * kPi, 1e-5f);
}

TEST_F(CarHudTest, GearPinsAndGearTextsFollowTheGearAndStayInsideTheirTables) {
    zrCar* car = HudCar();
    ASSERT_NE(car, nullptr);
    struct Case {
        int32_t gear;
        Vector2 pin;
        int32_t index;
    };
    for (const Case c : {Case{-1, {-132.0f, -105.0f}, 0}, Case{0, {-68.0f, -72.5f}, 1}, Case{1, {-100.0f, -105.0f}, 2},
                         Case{6, {-36.0f, -40.0f}, 7}, Case{9, {-36.0f, -40.0f}, 7},
                         Case{-5, {-132.0f, -105.0f}, 0}, Case{std::numeric_limits<int32_t>::max(), {-36.0f, -40.0f}, 7}}) {
        EXPECT_EQ(GearTableIndex(c.gear), c.index) << c.gear;
        RecordingCanvas canvas;
        car->gear = c.gear;
        car->DrawHud(canvas, nullptr);
        const auto pin = canvas.Of(Res(car).gearPin.get());
        ASSERT_EQ(pin.size(), 1u);
        EXPECT_EQ(pin[0]->position.x, c.pin.x) << c.gear;
        EXPECT_EQ(pin[0]->position.y, c.pin.y) << c.gear;
        EXPECT_EQ(pin[0]->flags, 18);
        EXPECT_EQ(pin[0]->screenFlags, 36);
    }
}

TEST_F(CarHudTest, TheShiftMarkShowsOnlyWithAManualGearbox) {
    zrCar* car = HudCar();
    ASSERT_NE(car, nullptr);
    car->gear = 2;
    const float shift = car->GetDescription()->ShiftRpm(2, car->setup.RatioFactor());
    ASSERT_NE(shift, 0.0f);
    car->setup.manualGears = 0;
    RecordingCanvas automatic;
    car->DrawHud(automatic, nullptr);
    EXPECT_TRUE(automatic.Of(Res(car).tachoLine.get()).empty());
    car->setup.manualGears = 1;
    RecordingCanvas manual;
    car->DrawHud(manual, nullptr);
    const auto mark = manual.Of(Res(car).tachoLine.get());
    ASSERT_EQ(mark.size(), 1u);
    EXPECT_NEAR(Wrapped(AngleOf(mark[0]->transform) - TachoAngle(shift)), 0.0f, 1e-4f);
    // Neutral and reverse have no mark.
    car->gear = 0;
    RecordingCanvas neutral;
    car->DrawHud(neutral, nullptr);
    EXPECT_TRUE(neutral.Of(Res(car).tachoLine.get()).empty());
}

TEST_F(CarHudTest, AFullBoostTankPulsesAndAPartOneIsCut) {
    zrCar* car = HudCar();
    ASSERT_NE(car, nullptr);
    ASSERT_NE(car->GetBoost(), nullptr);
    for (float phase : {1.3f, 5.5f, 12.25f}) {
        car->GetBoost()->amount = 1.0f;
        car->hudPhase = phase;
        RecordingCanvas canvas;
        car->DrawHud(canvas, nullptr);
        const auto nitro = canvas.Of(Res(car).nitro.get());
        ASSERT_EQ(nitro.size(), 2u) << phase;
        EXPECT_EQ(nitro[0]->source.top, 0.0f);
        EXPECT_EQ(nitro[1]->shader, canvas.additive);
        EXPECT_NEAR(nitro[1]->colour.r, std::fabs(std::sin(phase * kPi)), 1e-5f);
    }
    car->GetBoost()->amount = 0.25f;
    car->hudPhase = 3.0f;
    RecordingCanvas part;
    car->DrawHud(part, nullptr);
    const auto nitro = part.Of(Res(car).nitro.get());
    ASSERT_EQ(nitro.size(), 1u);
    EXPECT_FLOAT_EQ(nitro[0]->source.top, 75.0f);
    EXPECT_EQ(nitro[0]->flags, 12);
    // Early in the phase the pulse shows whatever the amount.
    car->hudPhase = 0.5f;
    RecordingCanvas early;
    car->DrawHud(early, nullptr);
    EXPECT_EQ(early.Of(Res(car).nitro.get()).size(), 2u);
}

TEST_F(CarHudTest, TheWrongWayTextFadesWithItsLevelAndThePopupShowsForTwoSeconds) {
    zrCar* car = HudCar();
    ASSERT_NE(car, nullptr);
    RecordingCanvas none;
    car->DrawHud(none, nullptr);
    EXPECT_EQ(none.TextInFont(u"BigFontHUD"), nullptr);
    car->wrongWayLevel = 0.4f;
    RecordingCanvas warned;
    car->DrawHud(warned, nullptr);
    const auto* w = warned.TextInFont(u"BigFontHUD");
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->colour.a, 0.4f);
    EXPECT_FLOAT_EQ(w->position.y, -2.25f * 20.0f - 120.0f);
    EXPECT_EQ(w->screenFlags, 18);

    zrCamera camera;
    camera.SetPosition(Vector3(0.0f, 20.0f, 200.0f));
    camera.SetViewport(IntRect{0, 0, 1600, 1200});
    camera.UpdateMatrices();
    car->scorePopup.points = 16;
    car->scorePopup.age = 0.5f;
    for (float& c : car->scorePopup.colour)
        c = 1.0f;
    RecordingCanvas popup;
    car->DrawHud(popup, &camera);
    const auto* p = popup.TextInFont(u"StuntFont");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->text, u"+16");
    EXPECT_FLOAT_EQ(p->colour.a, 0.75f);
    car->scorePopup.points = -50;
    RecordingCanvas negative;
    car->DrawHud(negative, &camera);
    ASSERT_NE(negative.TextInFont(u"StuntFont"), nullptr);
    EXPECT_EQ(negative.TextInFont(u"StuntFont")->text, u"-50");
    car->scorePopup.age = 2.5f;
    RecordingCanvas late;
    car->DrawHud(late, &camera);
    EXPECT_EQ(late.TextInFont(u"StuntFont"), nullptr);
}

TEST(MiniMapPlacementTest, TheBoxCornersAndOutsideClampAndAnEmptyBoxGivesTheLowEnd) {
    const Vector3 centre(100.0f, 0.0f, -50.0f), half(400.0f, 10.0f, 200.0f);
    struct Case {
        Vector3 camera;
        float u, v;
    };
    for (const Case c : {Case{{-300.0f, 5.0f, -250.0f}, 0.0f, 0.0f}, Case{{500.0f, 5.0f, 150.0f}, 1.0f, 1.0f},
                         Case{{100.0f, 5.0f, -50.0f}, 0.5f, 0.5f}, Case{{-9000.0f, 5.0f, 9000.0f}, 0.0f, 1.0f}}) {
        const MiniMapPlacement p = PlaceMiniMap(c.camera, Quaternion::Identity, centre, half);
        EXPECT_FLOAT_EQ(p.u, c.u);
        EXPECT_FLOAT_EQ(p.v, c.v);
    }
    for (const Vector3 empty : {Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, -3.0f),
                                Vector3(std::nanf(""), 0.0f, std::numeric_limits<float>::infinity())}) {
        const MiniMapPlacement p = PlaceMiniMap(Vector3(50.0f, 0.0f, 50.0f), Quaternion::Identity, centre, empty);
        EXPECT_EQ(p.u, 0.0f);
        EXPECT_EQ(p.v, 0.0f);
    }
}

TEST(MiniMapPlacementTest, TheCamerasForwardPointsUpTheScreenEvenLookingStraightDown) {
    auto check = [](const MiniMapPlacement& p) {
        for (float v : {p.m00, p.m01, p.m10, p.m11})
            EXPECT_TRUE(std::isfinite(v));
        EXPECT_NEAR(p.m00 * p.m11 - p.m01 * p.m10, 1.0f, 1e-4f);
    };
    // Facing -z (identity): forward is the image's down, turned half round to point up.
    const MiniMapPlacement ahead = PlaceMiniMap(Vector3(), Quaternion::Identity, Vector3(), Vector3(1, 1, 1));
    check(ahead);
    // The image vector of world -z is (0, 1) (z runs up the image); turned it points up (0, -1).
    EXPECT_NEAR(0.0f * ahead.m00 + 1.0f * ahead.m10, 0.0f, 1e-5f);
    EXPECT_NEAR(0.0f * ahead.m01 + 1.0f * ahead.m11, -1.0f, 1e-5f);
    // Looking straight down (pitched a quarter turn about x) and straight up.
    for (float pitch : {-kPi * 0.5f, kPi * 0.5f}) {
        const Quaternion down = Quaternion::FromMatrix(RotationRows::FromAxisAngle(Vector3(1, 0, 0), pitch));
        check(PlaceMiniMap(Vector3(), down, Vector3(), Vector3(1, 1, 1)));
    }
}

TEST_F(CarHudTest, TheMapSitsUnderTheMaskAtTheCameraCornerNotesItsFrameAndNoNaNReachesTheTransform) {
    zrCar* car = HudCar();
    ASSERT_NE(car, nullptr);
    struct Net : public WorldRoadNetwork {
        Entity* GetNetworkEntity() override { return nullptr; }
        void SetNodes(const std::vector<RoadNodeRecord>&) override {}
        void SetDisplayColour(const float*) override {}
        int32_t GetNodeCount() const override { return 0; }
        Vector3 GetCentre() const override { return centre; }
        Vector3 GetHalfExtents() const override { return half; }
        Vector3 centre, half;
    } race;
    race.half = Vector3(1000.0f, 0.0f, 500.0f);
    RoadNetworks networks;
    networks.race = &race;
    game.roads = &networks;
    zrCamera camera;
    camera.SetPosition(Vector3(-1000.0f, 50.0f, -500.0f));
    camera.SetViewport(IntRect{0, 0, 1600, 1200});
    camera.UpdateMatrices();
    RecordingCanvas canvas;
    car->DrawHud(canvas, &camera);
    const auto map = canvas.Of(Res(car).map.get());
    ASSERT_EQ(map.size(), 1u);
    EXPECT_FLOAT_EQ(map[0]->position.x, (256.0f - 32.0f) * 0.5f);
    EXPECT_FLOAT_EQ(map[0]->position.y, -(256.0f - 32.0f) * 0.5f);
    EXPECT_FLOAT_EQ(map[0]->transform.m[3][0], 800.0f - 64.0f);
    EXPECT_FLOAT_EQ(map[0]->transform.m[3][1], 64.0f);
    ASSERT_EQ(canvas.Of(Res(car).mapMask.get()).size(), 1u);
    // The markers of the map go round this window: the car notes its frame to the session.
    EXPECT_EQ(game.session.miniMaps, 1);
    EXPECT_EQ(game.session.miniMapAnchor.x, 800.0f - 64.0f);
    EXPECT_EQ(game.session.miniMapAnchor.y, 64.0f);
    EXPECT_EQ(game.session.miniMapSize.x, 224.0f);
    EXPECT_EQ(game.session.miniMapSize.y, 224.0f);
    EXPECT_EQ(game.session.miniMapHalf.x, 1000.0f);
    EXPECT_EQ(game.session.miniMapHalf.z, 500.0f);
    ASSERT_EQ(canvas.rects.size(), 1u);
    EXPECT_FLOAT_EQ(canvas.rects[0].Width(), 3.0f);
    EXPECT_FLOAT_EQ(canvas.rectColours[0].b, 1.0f);

    // An empty box, a camera looking straight down: every transform stays finite.
    race.half = Vector3();
    camera.SetRotation(Quaternion::FromMatrix(RotationRows::FromAxisAngle(Vector3(1, 0, 0), -kPi * 0.5f)));
    RecordingCanvas down;
    car->DrawHud(down, &camera);
    for (const Matrix4& m : down.transforms)
        EXPECT_TRUE(FiniteMatrix(m));
    for (const auto& s : down.sprites) {
        EXPECT_TRUE(std::isfinite(s.position.x) && std::isfinite(s.position.y));
    }
}

TEST(MapImageTest, TheExtensionIsReplacedNotCut) {
    EXPECT_EQ(MapImageOfWorld(u"Maps\\World.ZRW"), u"Maps\\World.ZRT");
    EXPECT_EQ(MapImageOfWorld(u"Maps\\Town.Level"), u"Maps\\Town.ZRT");
    EXPECT_EQ(MapImageOfWorld(u"Maps\\v1.2\\World"), u"Maps\\v1.2\\World.ZRT");
    EXPECT_EQ(MapImageOfWorld(u""), u".ZRT");
}

TEST_F(CarHudTest, WithoutASpriteRendererNothingBreaksAndACarWithoutResourcesDrawsOnlyItsTexts) {
    zrCar* car = HudCar();
    ASSERT_NE(car, nullptr);
    // Without a sprite renderer nothing is drawn and nothing breaks, in any pass.
    for (int32_t pass : {0, 30, 31}) {
        zrHumanRender m;
        m.pass = pass;
        car->HandleMessage(msg::zrHumanRender.Hash(), &m, sizeof(m), 0);
    }
    // A car without a video device has no HUD resources: it still draws its texts.
    zrCar* bare = MakeCar(u"Swift", Vector3(300, 0, 0));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->GetHudResources(), nullptr);
    RecordingCanvas canvas;
    bare->DrawHud(canvas, nullptr);
    EXPECT_TRUE(canvas.sprites.empty());
    EXPECT_NE(canvas.TextInFont(u"VelFont"), nullptr);
}

}  // namespace
}  // namespace zr::test
