// The race HUD's and race-results pages' menu functions on a race of demo cars: layout functions,
// gauges, mirror and map, race position and standings, results, and data texts used as formats.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/math/matrix.h"
#include "game/hud/car_hud_reader.h"
#include "game/hud/player_map.h"
#include "game/hud/race_hud_functions.h"
#include "gui/menu/menu_functions.h"
#include "gui/menu/menu_services.h"
#include "gui/widgets/text_button.h"
#include "tests/game/hud/race_hud_world.h"
#include "tests/gui/gui_fixture.h"
#include "vehicles/car/car_addons.h"
#include "vehicles/car/car_hud.h"

namespace zr::test {
namespace {

// Checks the race menu functions by sending each the message a menu would send and reading the
// payload back. Most payloads go out with a preset value, so a function that writes nothing can be
// told from one that writes a default. The fixture builds a world of demo cars with a replaceable
// reader for the car values, and Race fills it and picks the viewed car. Map and rotator functions
// answer through the shared sprite transform instead, which BeginRender sets and EndRender has to
// put back. The last tests run whole pages over the same world.
constexpr float kPi = 3.14159265f;

class RaceHudTest : public MenuGlFixture {
protected:
    // A fatal assertion cannot be used in a constructor, so the result is kept in loaded_ and
    // asserted in SetUp.
    RaceHudTest() { loaded_ = LoadDemoCars(); }
    void SetUp() override {
        ASSERT_TRUE(loaded_) << "the demo cars are missing (ZR_TEST_DATA)";
        MenuGlFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before building on it.
        if (HasFatalFailure()) return;
        InitRaceHudMenus();
        world = std::make_unique<RaceHudWorld>();
    }
    // The world goes first, while the graphics and menu services set up by the base fixture still
    // exist.
    void TearDown() override {
        world.reset();
        MenuGlFixture::TearDown();
    }

    // A missing name is reported but does not stop the test; the null is handed on to the caller.
    Entity* Fn(const char16_t* name) {
        Entity* f = MenuFunctionRegistry::Find(name);
        EXPECT_NE(f, nullptr) << ToUtf8(WString(name));
        return f;
    }
    // Returns the payload's text after the call. If the function leaves the payload alone, that is
    // `preset`, which is how tests recognise "nothing written".
    WString Text(const char16_t* name, const TextNode& args = TextNode(), WStringView preset = u"") {
        MenuTextPayload p;
        p.args = args;
        p.text = WString(preset);
        SendMenuMessage(Fn(name), msg::zrMenuText, p);
        return p.text;
    }
    float Value(const char16_t* name, const TextNode& args = TextNode(), float preset = 0.0f) {
        MenuValuePayload p;
        p.args = args;
        p.value = preset;
        SendMenuMessage(Fn(name), msg::zrMenuValue, p);
        return p.value;
    }
    // The half-grey, half-transparent preset matches none of the full or zero channels the
    // functions are expected to write.
    ColorF Colour(const char16_t* name, ColorF preset = ColorF{0.5f, 0.5f, 0.5f, 0.5f}) {
        MenuColorPayload p;
        p.colour = preset;
        SendMenuMessage(Fn(name), msg::zrMenuColor, p);
        return p.colour;
    }
    void Click(const char16_t* name) {
        MenuItemListPayload p;
        SendMenuMessage(Fn(name), msg::zrMenuClicked, p);
    }
    static TextNode Args(std::initializer_list<std::pair<const char16_t*, const char16_t*>> pairs) {
        TextNode n;
        for (const auto& [k, v] : pairs)
            n.Set(k, v);
        return n;
    }
    // n cars named "Car1" .. "Cn" and a race over them; the local player views car `viewed`.
    void Race(int n, int viewed = 0) {
        // The cars are added before the race, since the standings are made from the cars present.
        // The assertion returns only from Race, not from the test that called it.
        for (int i = 0; i < n; ++i)
            ASSERT_NE(world->AddCar(FormatString("Car%d", i + 1).c_str()), nullptr);
        world->View(world->cars[static_cast<size_t>(viewed)]);
        world->AddRace();
    }
    Matrix4 Transform() const { return sprites_->GetTransform(); }
    // Overwrites one entry of the engine's language table, so a test can put any text behind a key
    // that a function or page looks up.
    void SetLanguageText(int32_t key, WStringView text) { (*engine.language.GetTexts())[key] = WString(text); }

    std::unique_ptr<RaceHudWorld> world;

private:
    bool loaded_ = false;
};

void ExpectMatrixNear(const Matrix4& a, const Matrix4& b, float eps = 1e-4f) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], eps) << i << "," << j;
}

// Where a point of the item's own coordinates lands under a transform (row vectors).
Vector2 Apply(const Matrix4& m, float x, float y) {
    // Only the x and y rows and the translation row count. With a pure move by (300, 200), the
    // point (10, 0) lands on (310, 200).
    return Vector2(x * m.m[0][0] + y * m.m[1][0] + m.m[3][0], x * m.m[0][1] + y * m.m[1][1] + m.m[3][1]);
}

// ---- layout functions -----------------------------------------------------------------------------

TEST_F(RaceHudTest, RotatorTurnsByAnotherFunctionsValueAndEndRenderRestoresTheIdentity) {
    Race(1);
    world->cars[0]->GetBody().SetLinearVelocity(Vector3(0.0f, 0.0f, 100.0f));  // 36 km/h
    MenuItemPayload p;
    // The angle is value times scale plus offset, in degrees: 36 * 1.5 - 120 = -66.
    p.args = Args({{u"RotateFunc", u"zrPlayerSpeed"}, {u"RotateScale", u"1.5"}, {u"RotateOffset", u"-120"},
                   {u"PosX", u"300"}, {u"PosY", u"200"}});
    SendMenuMessage(Fn(u"zrMenuRotator"), msg::zrMenuBeginRender, p);
    Matrix4 expected;
    // The factor 0.017453293 is pi / 180, turning degrees into the radians the matrix takes.
    expected.SetAxisRotation(Vector3(0, 0, 1), (1.5f * 36.0f - 120.0f) * 0.017453293f, Vector3(300, 200, 0));
    ExpectMatrixNear(Transform(), expected, 1e-3f);
    // EndRender must undo the transform, as the sprite renderer is shared and the next item would
    // otherwise be drawn turned.
    SendMenuMessage(Fn(u"zrMenuRotator"), msg::zrMenuEndRender, p);
    EXPECT_EQ(Transform(), Matrix4::Identity);

    // An unknown function: the Rotate argument.
    p.args = Args({{u"RotateFunc", u"zrNoSuchFunction"}, {u"Rotate", u"2"}, {u"RotateScale", u"45"}});
    // Here 2 * 45 gives a quarter turn, so (10, 0) ends on the y axis at distance 10. The sign is
    // left open, as only the size of the turn is checked.
    SendMenuMessage(Fn(u"zrMenuRotator"), msg::zrMenuBeginRender, p);
    const Vector2 turned = Apply(Transform(), 10.0f, 0.0f);
    EXPECT_NEAR(turned.x, 0.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(turned.y), 10.0f, 1e-4f);
    // Page values that are not numbers leave the item unturned and unmoved.
    p.args = Args({{u"Rotate", u"nan"}, {u"RotateScale", u"1"}, {u"PosX", u"inf"}});
    SendMenuMessage(Fn(u"zrMenuRotator"), msg::zrMenuBeginRender, p);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_TRUE(std::isfinite(Transform().m[i][j]));
}

TEST_F(RaceHudTest, ARotatedItemFollowedByAnOrdinaryItemLeavesTheIdentity) {
    Race(1);
    // The first button sets a transform through its RenderSetup and the second has none, so an
    // identity after drawing shows that the first one's end call ran.
    Page("Rotated.zrMenu", R"(<zrDialog><Size x="800" y="600"/>
  <zrImageButton><Pos x="-2" y="-50"/><Image Name="HUD_Needle.ZRT"/>
    <RenderSetup Func="zrMenuRotator" Rotate="30" RotateScale="1" PosX="100" PosY="100"/></zrImageButton>
  <zrTextButton><Pos x="10" y="10"/><Size x="100" y="20"/><Text Func="zrPlayerSpeed"/></zrTextButton>
</zrDialog>)");
    auto menu = OpenMenu(u"Rotated.zrMenu", false);
    Draw(*menu);
    EXPECT_EQ(Transform(), Matrix4::Identity);
}

TEST_F(RaceHudTest, PositionPicksTheArgumentPairOfTheTruncatedValue) {
    struct Case {
        const char16_t* pos;
        float x, y;
    };
    // The value is cut towards zero before it picks a pair: 2.7 gives x2/y2, -0.5 gives x0/y0 and
    // -1.5 gives x-1/y-1. 1e30 is held at the largest integer, for which no pair exists, so the
    // result is 0, 0. A value that is not a number counts as 0.
    const Case cases[] = {{u"2.7", 20.0f, 21.0f}, {u"-0.5", 1.0f, 2.0f}, {u"-1.5", -5.0f, -6.0f},
                          {u"1e30", 0.0f, 0.0f}, {u"nan", 1.0f, 2.0f}};
    for (const Case& c : cases) {
        MenuPosPayload p;
        p.args = Args({{u"Pos", c.pos}, {u"x0", u"1"}, {u"y0", u"2"}, {u"x2", u"20"}, {u"y2", u"21"},
                       {u"x-1", u"-5"}, {u"y-1", u"-6"}});
        // Starting from 99 shows that a missing pair is written as 0 and not just left alone.
        p.x = p.y = 99.0f;
        SendMenuMessage(Fn(u"zrMenuPosition"), msg::zrMenuPos, p);
        EXPECT_EQ(p.x, c.x) << ToUtf8(WString(c.pos));
        EXPECT_EQ(p.y, c.y) << ToUtf8(WString(c.pos));
    }
    // Converting a float outside the integer's range is undefined in C++, so the function has to
    // clamp to the limits first.
    EXPECT_EQ(TruncateArgument(3.0e9f), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(TruncateArgument(-3.0e9f), std::numeric_limits<int32_t>::min());
    // PosFunc: the value of another function.
    Race(1);
    world->cars[0]->gear = 2;
    MenuPosPayload p;
    // Pos is 0 and there is no x0/y0, so 7 and 8 can only come from the gear's value 2 given by
    // PosFunc.
    p.args = Args({{u"PosFunc", u"zrPlayerGear"}, {u"Pos", u"0"}, {u"x2", u"7"}, {u"y2", u"8"}});
    SendMenuMessage(Fn(u"zrMenuPosition"), msg::zrMenuPos, p);
    EXPECT_EQ(p.x, 7.0f);
    EXPECT_EQ(p.y, 8.0f);
}

TEST_F(RaceHudTest, IndexWrapsAroundTheStandingsBothWays) {
    Race(4, 3);  // the viewed car is the last entry
    // Index counts from the viewed car and wraps by the number of entries: from entry 3 of 4, one
    // further is 4, which wraps to 0, Car1.
    EXPECT_EQ(Text(u"zrRaceResultsName", Args({{u"Index", u"1"}})), u"Car1");
    EXPECT_EQ(Text(u"zrRaceResultsName", Args({{u"Index", u"0"}})), u"Car4");
    world->View(world->cars[0]);
    EXPECT_EQ(Text(u"zrRaceResultsName", Args({{u"Index", u"-1"}})), u"Car4");
    // From entry 0, -6 wraps to 2, since -6 + 2 * 4 = 2, giving Car3. A plain C++ remainder would
    // be -2, outside the list.
    EXPECT_EQ(Text(u"zrRaceResultsName", Args({{u"Index", u"-6"}})), u"Car3");
    EXPECT_EQ(Text(u"zrRaceResultsName", Args({{u"Index", u"2"}})), u"Car3");
    // The lowest integer is a multiple of 4 and so lands on the viewed car itself; negating it on
    // the way would overflow.
    EXPECT_EQ(Text(u"zrRaceResultsName", Args({{u"Index", u"-2147483648"}})), u"Car1");
    // A viewed car outside the standings: nothing.
    world->View(nullptr);
    EXPECT_EQ(Text(u"zrRaceResultsName", Args({{u"Index", u"1"}}), u"sent"), u"sent");
}

TEST_F(RaceHudTest, TheHudFollowsTheFinishNodeAnnouncedLast) {
    Race(2);
    zrFinish* first = world->finish;
    first->Standings().raceTime = 5.0f;
    zrFinish* second = world->AddRace();
    second->Standings().raceTime = 65.0f;
    ASSERT_EQ(FinishNodesOf(world->game.get()), (std::vector<zrFinish*>{first, second}));
    // 65 s is the second race's time. The first one's 5 s would read 0:05.00, so the text shows
    // which node was used.
    EXPECT_EQ(Text(u"zrRaceTime"), u"1:05.00");
    EXPECT_EQ(CurrentRace(), second);
}

TEST_F(RaceHudTest, WithoutAGameEveryFunctionLeavesThePayloadAsSent) {
    // Removes the game but not the menu functions, which stay registered and can still be called
    // by a page.
    world.reset();
    for (const char16_t* name : {u"zrPlayerRacePos", u"zrPlayerRaceLap", u"zrRaceTime", u"zrRaceNextPlayer",
                                 u"zrRaceResultsName", u"zrRaceResultsPlace", u"zrRaceResultsTopSpeed",
                                 u"zrRaceResultsFastestLap", u"zrRaceResultsTotalTime", u"zrRaceResultsHelpLine"})
        EXPECT_EQ(Text(name, TextNode(), u"sent"), u"sent") << ToUtf8(WString(name));
    EXPECT_EQ(Value(u"zrPlayerBoost", TextNode(), 0.25f), 0.25f);
    EXPECT_EQ(Colour(u"zrRaceWrongWay").a, 0.5f);
    // The readouts show the untouched value.
    EXPECT_EQ(Text(u"zrPlayerSpeed"), u"0");
    EXPECT_EQ(Text(u"zrPlayerGear"), MenuLanguageText(80011));
    // Nothing is expected of these clicks beyond returning: with no game there is no race to end
    // and no camera to move.
    Click(u"zrRaceResultsContinue");
    Click(u"zrRaceResultsNextCar");
}

// ---- gauges ---------------------------------------------------------------------------------------

TEST_F(RaceHudTest, GaugeValuesAndTexts) {
    Race(1);
    zrCar* car = world->cars[0];
    car->GetBody().SetLinearVelocity(Vector3(10.0f, 0.0f, 0.0f));
    // Speed is shown as 0.36 times the body's velocity: 10 gives 3.6, which the text rounds to 4.
    EXPECT_NEAR(Value(u"zrPlayerSpeed"), 3.6f, 1e-5f);
    EXPECT_EQ(Text(u"zrPlayerSpeed"), u"4");

    // With the car's own engine speed at 0 the gauge shows the reader's 4000; once the car has
    // 5200.4, that higher value is shown instead.
    car->engineRpm = 0.0f;
    world->reader.networkRpm = 4000.0f;
    EXPECT_EQ(Value(u"zrPlayerRPM"), 4000.0f);
    EXPECT_EQ(Text(u"zrPlayerRPM"), u"4000");
    car->engineRpm = 5200.4f;
    EXPECT_EQ(Text(u"zrPlayerRPM"), u"5200");

    struct GearCase {
        int32_t gear;
        int32_t key;
    };
    // The text key is 80011 plus the gear, held between 80010 and 80019. Gear 8 gives 80019 and so
    // does 12, while -4 gives the same text as -1.
    for (const GearCase& c : {GearCase{-1, 80010}, GearCase{0, 80011}, GearCase{1, 80012}, GearCase{8, 80019},
                              GearCase{12, 80019}, GearCase{-4, 80010}}) {
        car->gear = c.gear;
        // Unlike the text, the number is not clamped: gear 12 is reported as 12.
        EXPECT_EQ(Value(u"zrPlayerGear"), static_cast<float>(c.gear));
        EXPECT_EQ(Text(u"zrPlayerGear"), MenuLanguageText(c.key)) << c.gear;
    }
    EXPECT_EQ(MenuLanguageText(80010), u"R");
    EXPECT_EQ(MenuLanguageText(80011), u"N");
    // Neutral and reverse are white whatever the automatic choice; a forward gear other than the
    // choice is red.
    for (int32_t gear : {0, -1}) {
        car->gear = gear;
        const ColorF c = Colour(u"zrPlayerGear");
        EXPECT_EQ(c.g, 1.0f);
        EXPECT_EQ(c.a, 1.0f);
    }
    car->gear = 1;
    const int32_t choice = car->ChooseAutomaticGear(0.0f);
    // Picks a forward gear that is sure to differ from the automatic choice, whatever that turns
    // out to be for the demo car.
    car->gear = choice == 5 ? 4 : 5;
    EXPECT_EQ(Colour(u"zrPlayerGear").g, 0.0f);
    car->gear = choice;
    // A choice of 0 or below is not a forward gear, and that colour has been checked above.
    if (choice > 0) {
        EXPECT_EQ(Colour(u"zrPlayerGear").g, 1.0f);
    }

    ASSERT_NE(car->GetBoost(), nullptr);
    // The bar is amount over capacity: 0.25 / 0.5 = 0.5.
    car->setup.nitroCapacity = 0.5f;
    car->GetBoost()->amount = 0.25f;
    EXPECT_FLOAT_EQ(Value(u"zrPlayerBoost"), 0.5f);
    // A car that holds no boost shows an empty bar, not a division by zero.
    car->setup.nitroCapacity = 0.0f;
    // The preset 0.7 shows that the 0 is written and not left over.
    EXPECT_EQ(Value(u"zrPlayerBoost", TextNode(), 0.7f), 0.0f);
}

// ---- mirror and map -------------------------------------------------------------------------------

class MapTest : public RaceHudTest {
protected:
    // Adds one viewed car, a map picture and a known road box. With centre (50, -20) and half
    // sizes 100 and 200, the box runs from -50 to 150 in x and from -220 to 180 in z, and the map
    // tests take their corner positions from these numbers.
    void SetUp() override {
        RaceHudTest::SetUp();
        if (HasFatalFailure()) return;
        Race(1);
        world->reader.map = &map;
        world->road.centre = Vector3(50.0f, 0.0f, -20.0f);
        world->road.half = Vector3(100.0f, 0.0f, 200.0f);
    }
    // Starts drawing the map item at the given anchor. The result is left in the sprite transform
    // and in the map function's own fields.
    void Begin(const char16_t* x, const char16_t* y) {
        MenuItemPayload p;
        p.args = Args({{u"PosX", x}, {u"PosY", y}});
        SendMenuMessage(Fn(u"zrPlayerMap"), msg::zrMenuBeginRender, p);
    }
    zrPlayerMap* Map() { return dynamic_cast<zrPlayerMap*>(Fn(u"zrPlayerMap")); }
    // The reader holds a bare pointer to this picture. TearDown drops the world before the
    // fixture's members are destroyed, so the picture outlasts it.
    SizedTexture map{256.0f, 256.0f};
};

TEST_F(MapTest, TheCamerasCornerOfTheBoxLandsOnTheAnchorAndAnOutsideCameraIsClamped) {
    world->Camera()->SetPosition(Vector3(-50.0f, 3.0f, 180.0f));  // low x, high z
    Begin(u"700", u"300");
    // The picture has a border of 16 pixels on each side, so the drawn map is 256 - 2 * 16 = 224
    // wide.
    EXPECT_EQ(Map()->mapWidth, 224.0f);
    EXPECT_EQ(Map()->mapHeight, 224.0f);
    Vector2 at = Apply(Transform(), 16.0f, 16.0f);
    EXPECT_NEAR(at.x, 700.0f, 1e-3f);
    EXPECT_NEAR(at.y, 300.0f, 1e-3f);
    // Far outside the box (beyond high x and low z): the opposite corner, pixel (240, 240).
    world->Camera()->SetPosition(Vector3(5000.0f, 0.0f, -9000.0f));
    // The position is clamped to x = 150 and z = -220, the far end of both axes, which is pixel 16
    // + 224 = 240.
    Begin(u"700", u"300");
    at = Apply(Transform(), 240.0f, 240.0f);
    EXPECT_NEAR(at.x, 700.0f, 1e-3f);
    EXPECT_NEAR(at.y, 300.0f, 1e-3f);
    // Dereferencing the pointer gives a payload that can be passed where a temporary could not,
    // and it lives until the call has returned.
    SendMenuMessage(Fn(u"zrPlayerMap"), msg::zrMenuEndRender, *std::make_unique<MenuItemPayload>());
    EXPECT_EQ(Transform(), Matrix4::Identity);
}

TEST_F(MapTest, ACameraLookingStraightDownUsesTheDefaultHeading) {
    world->Camera()->SetPosition(Vector3(50.0f, 100.0f, -20.0f));
    // A quarter turn about x points the view along the vertical, so its direction on the ground
    // has no length and gives no heading. The map must then match the one drawn for the identity
    // rotation.
    world->Camera()->SetRotation(Quaternion::FromAxisAngle(Vector3(1, 0, 0), kPi / 2.0f));
    Begin(u"400", u"300");
    // Copied, because the next Begin replaces the sprite transform.
    const Matrix4 down = Transform();
    world->Camera()->SetRotation(Quaternion::Identity);
    Begin(u"400", u"300");
    ExpectMatrixNear(down, Transform());
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_TRUE(std::isfinite(down.m[i][j]));
    // Turning the camera a quarter about the vertical turns the map with it.
    world->Camera()->SetRotation(Quaternion::FromAxisAngle(Vector3(0, 1, 0), kPi / 2.0f));
    Begin(u"400", u"300");
    const Vector2 centre = Apply(Transform(), 128.0f, 128.0f);
    const Vector2 right = Apply(Transform(), 138.0f, 128.0f);
    // Ten pixels to the right of the centre become ten pixels up or down. The length is kept, so
    // the map is turned but not scaled.
    EXPECT_NEAR(right.x - centre.x, 0.0f, 1e-3f);
    EXPECT_NEAR(std::fabs(right.y - centre.y), 10.0f, 1e-3f);
}

TEST_F(MapTest, AnEmptyBoxGivesItsLowEndAndNoNumberThatIsNotFinite) {
    struct Case {
        Vector3 half;
        Vector3 camera;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In turn: no extent, huge negative extents, a camera position that is not finite, and extents
    // that are not finite. Each would put a division by zero or a bad number into the matrix if
    // used as it is.
    for (const Case& c : {Case{Vector3(0, 0, 0), Vector3(10, 0, 10)}, Case{Vector3(-1e13f, 0, -1e13f), Vector3()},
                          Case{Vector3(100, 0, 100), Vector3(nan, 0, inf)}, Case{Vector3(inf, 0, nan), Vector3()}}) {
        world->road.half = c.half;
        world->Camera()->SetPosition(c.camera);
        Begin(u"100", u"100");
        const Matrix4 m = Transform();
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                ASSERT_TRUE(std::isfinite(m.m[i][j]));
    }
    // Zero extents: u = 0 and v = 0, so pixel (16, 16 + map height) is under the anchor.
    world->road.half = Vector3();
    world->Camera()->SetPosition(Vector3(10, 0, 10));
    Begin(u"100", u"100");
    const Vector2 at = Apply(Transform(), 16.0f, 240.0f);
    EXPECT_NEAR(at.x, 100.0f, 1e-3f);
    EXPECT_NEAR(at.y, 100.0f, 1e-3f);
    MiniMapFrame f;
    ASSERT_TRUE(Map()->GetMiniMapFrame(&f));
    EXPECT_EQ(f.halfX, 0.0f);
    // With no extent there is no scale to place a point by, so a point away from the camera also
    // lands on the anchor.
    const Vector2 p = WorldToMiniMap(f, world->Camera()->GetPosition(), Quaternion::Identity, Vector3(70, 0, 5));
    EXPECT_EQ(p.x, 100.0f);
    EXPECT_EQ(p.y, 100.0f);
}

TEST_F(MapTest, TheSecondMapItemsAnchorIsWhatTheProjectionUses) {
    ASSERT_EQ(GetMiniMapSource(), Map());
    world->Camera()->SetPosition(Vector3(50.0f, 0.0f, -20.0f));
    Begin(u"100", u"120");
    // The function is shared by both map items, so the later BeginRender overwrites the anchor of
    // the earlier one and the frame reports 650, 420.
    Begin(u"650", u"420");
    MiniMapFrame f;
    ASSERT_TRUE(GetMiniMapSource()->GetMiniMapFrame(&f));
    EXPECT_EQ(f.anchorX, 650.0f);
    EXPECT_EQ(f.anchorY, 420.0f);
    EXPECT_EQ(f.mapWidth, 224.0f);
    EXPECT_EQ(f.centreX, 50.0f);
    EXPECT_EQ(f.halfZ, 200.0f);
    // The camera's own position has no offset from itself, so it has to come out at the anchor.
    const Vector2 own = WorldToMiniMap(f, world->Camera()->GetPosition(), world->Camera()->GetRotation(),
                                       world->Camera()->GetPosition());
    EXPECT_NEAR(own.x, 650.0f, 1e-4f);
    EXPECT_NEAR(own.y, 420.0f, 1e-4f);
    // Without a viewed car, nothing changes.
    world->View(nullptr);
    // Set by hand, so a transform written by the next call would show; without a viewed car the
    // old anchor must stay as well.
    sprites_->SetTransform(Matrix4::Identity);
    Begin(u"1", u"2");
    EXPECT_EQ(Map()->anchorX, 650.0f);
    EXPECT_EQ(Transform(), Matrix4::Identity);
}

// The markers go round the mini-map drawn last, and land where that map draws their place, at any
// heading: the race page's map item, then the car's own HUD's map (which notes its frame), then the
// page's again. A frame noted with extents that are not numbers keeps none.
TEST_F(MapTest, TheMarkersGoWhereTheMiniMapDrawnLastShowsTheirPlace) {
    // Both points lie inside the road box, so no clamping enters the comparison between the drawn
    // map and the projection.
    const Vector3 camera(20.0f, 5.0f, 30.0f), place(90.0f, 0.0f, -100.0f);
    world->Camera()->SetPosition(camera);
    const Vector3 centre = world->road.centre, half = world->road.half;
    // A world point's pixel on the 256 x 256 map picture.
    auto pixel = [&](const Vector3& p) {
        // x grows with the world's x, while y grows as z falls. The camera at (20, 30) is at pixel
        // (94.4, 100) and the place at (90, -100) is at (172.8, 172.8).
        return Vector2(16.0f + (p.x - (centre.x - half.x)) / (2.0f * half.x) * 224.0f,
                       16.0f + ((centre.z + half.z) - p.z) / (2.0f * half.z) * 224.0f);
    };
    // Goes through whichever source is current, so the same call checks the page's map first and
    // the noted frame later.
    auto projected = [&](const Quaternion& turn) {
        MiniMapFrame f;
        EXPECT_TRUE(GetMiniMapSource() && GetMiniMapSource()->GetMiniMapFrame(&f));
        return WorldToMiniMap(f, camera, turn, place);
    };
    for (float yaw : {0.0f, 0.7f, kPi / 2.0f, 2.5f, -1.2f}) {
        const Quaternion turn = Quaternion::FromAxisAngle(Vector3(0, 1, 0), yaw);
        world->Camera()->SetRotation(turn);
        // The race page's map.
        Begin(u"736", u"64");
        ASSERT_EQ(GetMiniMapSource(), Map());
        // The item's transform applied to the place's pixel is where the picture really shows it;
        // the projected marker has to agree.
        const Vector2 onPage = Apply(Transform(), pixel(place).x, pixel(place).y);
        EXPECT_NEAR(projected(turn).x, onPage.x, 1e-2f) << yaw;
        EXPECT_NEAR(projected(turn).y, onPage.y, 1e-2f) << yaw;
        // The car's own map, placed about its window's centre.
        const MiniMapPlacement car = PlaceMiniMap(camera, turn, centre, half);
        const Vector2 d = pixel(place) - pixel(camera);
        // The placement's matrix turns and scales the pixel offset from the camera to the place,
        // (78.4, 72.8), and the result is added to the window's centre.
        const Vector2 onCar(736.0f + d.x * car.m00 + d.y * car.m10, 64.0f + d.x * car.m01 + d.y * car.m11);
        MiniMapFrame noted;
        noted.anchorX = 736.0f;
        noted.anchorY = 64.0f;
        noted.mapWidth = noted.mapHeight = 224.0f;
        noted.centreX = centre.x;
        noted.centreZ = centre.z;
        noted.halfX = half.x;
        noted.halfZ = half.z;
        // Noting a frame makes it the current source until a map item is drawn again, which the
        // next turn of the loop does.
        NoteShownMiniMap(noted);
        ASSERT_NE(GetMiniMapSource(), Map());
        EXPECT_NEAR(projected(turn).x, onCar.x, 1e-2f) << yaw;
        EXPECT_NEAR(projected(turn).y, onCar.y, 1e-2f) << yaw;
    }
    MiniMapFrame broken;
    broken.anchorX = 10.0f;
    broken.anchorY = 20.0f;
    broken.halfX = std::numeric_limits<float>::quiet_NaN();
    broken.halfZ = -5.0f;
    broken.mapWidth = std::numeric_limits<float>::infinity();
    NoteShownMiniMap(broken);
    // With the bad extents dropped there is no scale left, so the marker falls on the noted
    // anchor.
    const Vector2 atAnchor = projected(Quaternion::Identity);
    EXPECT_EQ(atAnchor.x, 10.0f);
    EXPECT_EQ(atAnchor.y, 20.0f);
    // Drawing the page's map once more takes the source back from the noted frame.
    Begin(u"736", u"64");
    EXPECT_EQ(GetMiniMapSource(), Map());
}

TEST_F(MapTest, TheMirrorShowsOnlyAHumanDriversRearView) {
    SizedTexture rear(128.0f, 48.0f);
    world->reader.mirror = &rear;
    // Starts with no texture, so a null afterwards means the function offered none even though the
    // reader has a mirror picture to give.
    MenuImagePayload p;
    // A computer-driven car: nothing, and no mirror is asked for.
    SendMenuMessage(Fn(u"zrPlayerMirror"), msg::zrMenuImage, p);
    EXPECT_EQ(p.texture, nullptr);
    zrHumanDriver* human = world->MakeHuman(world->cars[0]);
    ASSERT_NE(human, nullptr);
    ASSERT_EQ(world->cars[0]->GetDriver(), human);
    EXPECT_EQ(human->mirrorRequested, 0);
    SendMenuMessage(Fn(u"zrPlayerMirror"), msg::zrMenuImage, p);
    EXPECT_EQ(p.texture, &rear);
    // Asking for the image also raises the request on the driver, so a mirror that no page shows
    // is not requested.
    EXPECT_EQ(human->mirrorRequested, 1);
    // The map item hands out the car's map.
    MenuImagePayload m;
    SendMenuMessage(Fn(u"zrPlayerMap"), msg::zrMenuImage, m);
    EXPECT_EQ(m.texture, &map);
}

// ---- race position, standings, warnings -------------------------------------------------------------

TEST_F(RaceHudTest, SixRacersWithTheViewedCarSecond) {
    Race(6, 1);
    auto& e = world->Entries();
    // The lap shown is the completed laps plus one: 1 done gives "2/3".
    e[1].laps = 1;
    EXPECT_EQ(Text(u"zrPlayerRacePos"), u"2/6");
    EXPECT_EQ(Text(u"zrPlayerRaceLap"), u"2/3");
    EXPECT_EQ(Text(u"zrRaceNextPlayer"), u"1. Car1");
    EXPECT_EQ(Text(u"zrRacePrevPlayer"), u"3. Car3");
    // The Time argument switches the same function from the neighbour's place and name to a time.
    EXPECT_EQ(Text(u"zrRaceNextPlayer", Args({{u"Time", u"1"}})), u"0:01.50");
    EXPECT_EQ(Text(u"zrRacePrevPlayer", Args({{u"Time", u"1"}})), u"0:01.50");
    // Places that differ from list order: the entries holding the places are named.
    e[0].place = 2;
    e[2].place = 0;
    // Places are stored from 0 and shown from 1. The viewed car holds place 1, so the one ahead is
    // the entry with place 0, now Car3, and the one behind is Car1 with place 2.
    EXPECT_EQ(Text(u"zrRaceNextPlayer"), u"1. Car3");
    EXPECT_EQ(Text(u"zrRacePrevPlayer"), u"3. Car1");
}

TEST_F(RaceHudTest, TheLeaderHasNobodyAheadAndTheCountdownShowsNoNeighbours) {
    Race(3, 0);
    EXPECT_EQ(Text(u"zrRaceNextPlayer"), u"");
    EXPECT_EQ(Text(u"zrRaceNextPlayer", Args({{u"Time", u"1"}})), u"");
    EXPECT_EQ(Text(u"zrRacePrevPlayer"), u"2. Car2");
    world->View(world->cars[2]);
    // The last car has nobody behind it, just as the leader has nobody ahead.
    EXPECT_EQ(Text(u"zrRacePrevPlayer"), u"");
    // A negative race time is the countdown before the start: neighbours are hidden and the clock
    // reads zero, not a negative time.
    world->finish->Standings().raceTime = -2.0f;
    EXPECT_EQ(Text(u"zrRaceNextPlayer"), u"");
    EXPECT_EQ(Text(u"zrRaceTime"), u"0:00.00");
}

// The HUD's page outlives its game: a game without a race (a mission after a race) lists nobody,
// and neither does a race whose standings have no entry.
TEST_F(RaceHudTest, TheStandingsListIsEmptyWithoutARace) {
    Race(3, 0);
    // The same vector is sent each time, so the function has to remove rows left from the call
    // before and not only add new ones.
    MenuItemVector rows;
    MenuUpdateItemsPayload p;
    p.rows = &rows;
    SendMenuMessage(Fn(u"zrRacePlayers"), msg::zrMenuItemUpdateItems, p);
    ASSERT_EQ(rows.size(), 3u);
    // The race still exists but has no entries, a different case from having no race, which the
    // end of the test covers.
    world->finish->Standings().Reset({});
    SendMenuMessage(Fn(u"zrRacePlayers"), msg::zrMenuItemUpdateItems, p);
    EXPECT_TRUE(rows.empty()) << "a race without entries";
    world->AddRace();
    SendMenuMessage(Fn(u"zrRacePlayers"), msg::zrMenuItemUpdateItems, p);
    ASSERT_EQ(rows.size(), 3u);
    // The finish nodes leave their game as a race's end takes them.
    while (!world->game->LiveFinishNodes().empty())
        world->game->RemoveFinishNode(world->game->LiveFinishNodes().back());
    SendMenuMessage(Fn(u"zrRacePlayers"), msg::zrMenuItemUpdateItems, p);
    EXPECT_TRUE(rows.empty()) << "no race";
}

TEST_F(RaceHudTest, TheStandingsListShrinksAndIsRefilledInPlaceOrder) {
    Race(8, 0);
    MenuItemVector rows;
    MenuUpdateItemsPayload p;
    p.rows = &rows;
    SendMenuMessage(Fn(u"zrRacePlayers"), msg::zrMenuItemUpdateItems, p);
    ASSERT_EQ(rows.size(), 8u);
    auto& e = world->Entries();
    // Drops the entries at 3 and 4, Car4 and Car5, leaving six.
    e.erase(e.begin() + 3, e.begin() + 5);  // two cars gone
    // New places: the list reversed.
    for (size_t i = 0; i < e.size(); ++i) {
        e[i].place = static_cast<int32_t>(e.size() - 1 - i);
        e[i].text = FormatString("+%d", static_cast<int32_t>(i));
        e[i].colour = {0.25f, 0.5f, 0.75f, 1.0f};
    }
    // The row's address is kept to show that the refill reuses existing rows and only lets the
    // surplus ones go.
    zrGameMenuItem* kept = rows[0];
    SendMenuMessage(Fn(u"zrRacePlayers"), msg::zrMenuItemUpdateItems, p);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0], kept);
    // Rows follow place, not list order. The last entry, Car8, now has place 0 and comes first.
    const char16_t* expectedNames[] = {u"Car8", u"Car7", u"Car6", u"Car3", u"Car2", u"Car1"};
    for (size_t i = 0; i < rows.size(); ++i) {
        std::vector<zrGameMenuItem*> children;
        rows[i]->GetChildren(children, false);
        ASSERT_GE(children.size(), 3u);
        auto* place = dynamic_cast<zrTextButton*>(children[0]);
        auto* name = dynamic_cast<zrTextButton*>(children[1]);
        auto* status = dynamic_cast<zrTextButton*>(children[2]);
        ASSERT_TRUE(place && name && status);
        EXPECT_EQ(place->GetTextValue(), FormatString("%d", static_cast<int32_t>(i) + 1));
        EXPECT_EQ(name->GetTextValue(), WString(expectedNames[i]));
        // Row i shows entry 5 - i, so the first row carries "+5"; this ties the status text to the
        // same car as the name.
        EXPECT_EQ(status->GetTextValue(), FormatString("+%d", static_cast<int32_t>(5 - i)));
        EXPECT_EQ(status->GetColourValue().b, 0.75f);
        auto* row = dynamic_cast<zrButton*>(rows[i]);
        ASSERT_NE(row, nullptr);
        // Rows are stacked 14 units apart, so the third one is at 28.
        EXPECT_EQ(row->GetPos().y, 14.0f * static_cast<float>(i));
    }
    // The rows belong to the caller of the update message, so the test has to release them itself.
    for (zrGameMenuItem* row : rows)
        ReleaseMenuItem(row);
}

TEST_F(RaceHudTest, WarningsFollowTheViewedCar) {
    Race(2, 0);
    world->reader.wrongWay = 0.4f;
    const ColorF c = Colour(u"zrRaceWrongWay", ColorF{1.0f, 0.25f, 0.2f, 0.0f});
    // Only the alpha is taken from the car's warning level; the page's own red, green and blue
    // stay as sent.
    EXPECT_EQ(c.a, 0.4f);
    EXPECT_EQ(c.g, 0.25f);

    // At 0.2 the warning stays hidden at each of the times tried, 0.1 included, where 0.3 shows it
    // below. So the age of the last update decides whether it blinks at all.
    world->reader.stale = 0.2f;
    for (double t : {0.1, 0.5, 1.0}) {
        engine.time = t;
        EXPECT_EQ(Colour(u"zrRaceConnectionInterrupted").a, 0.0f);
    }
    world->reader.stale = 0.3f;
    // sin(4t) > 0 for t in (0, pi/4), < 0 in (pi/4, pi/2).
    engine.time = 0.1;
    EXPECT_EQ(Colour(u"zrRaceConnectionInterrupted").a, 1.0f);
    engine.time = 1.0;
    EXPECT_EQ(Colour(u"zrRaceConnectionInterrupted").a, 0.0f);
    // sin(4t) repeats after pi / 2, so this is the same point of the blink as at 0.1.
    engine.time = 0.1 + kPi / 2.0;
    EXPECT_EQ(Colour(u"zrRaceConnectionInterrupted").a, 1.0f);
}

TEST_F(RaceHudTest, TheGamesReaderReadsTheViewedCarsOwnValues) {
    // The start-up installs the car's reader when no other is set.
    SetRaceHudCarReader(nullptr);
    InitRaceHudMenus();
    EXPECT_EQ(&GetRaceHudCarReader(), &TheCarHudReader());

    Race(2, 0);
    zrCar* car = world->cars[0];
    car->engineRpm = 2000.0f;
    // The car's reader supplies wheelRpm as the second engine speed; being above the car's own
    // 2000, it is the one shown.
    car->wheelRpm = 6100.0f;
    EXPECT_EQ(Value(u"zrPlayerRPM"), 6100.0f);
    // A network state message sets the engine speed the gauge shows.
    zrCarData state = car->BuildState();
    state.wheelRpm = 7300;
    // Set beforehand so that the 0 read after the message shows that the state's arrival restarts
    // the count.
    car->timeWithoutUpdate = 0.3f;
    car->HandleMessage(msg::zrCarData.Hash(), &state, sizeof(state), 0);
    EXPECT_EQ(car->wheelRpm, 7300.0f);
    EXPECT_EQ(Value(u"zrPlayerRPM"), 7300.0f);
    EXPECT_EQ(car->timeWithoutUpdate, 0.0f);
    // A time at which the blink is in its visible half, so a hidden warning can only mean that the
    // car's data is fresh.
    engine.time = 0.1;
    EXPECT_EQ(Colour(u"zrRaceConnectionInterrupted").a, 0.0f);
    car->timeWithoutUpdate = 0.3f;
    EXPECT_EQ(Colour(u"zrRaceConnectionInterrupted").a, 1.0f);

    car->wrongWayLevel = 0.75f;
    EXPECT_EQ(Colour(u"zrRaceWrongWay", ColorF{1.0f, 0.0f, 0.0f, 0.0f}).a, 0.75f);
    // The other car's fade is not the viewed car's.
    world->cars[1]->wrongWayLevel = 0.25f;
    EXPECT_EQ(Colour(u"zrRaceWrongWay").a, 0.75f);

    // The map is the car's HUD map picture; a car without HUD textures has none.
    MenuImagePayload m;
    SendMenuMessage(Fn(u"zrPlayerMap"), msg::zrMenuImage, m);
    EXPECT_EQ(m.texture, nullptr);
    CarHudResourcesPtr resources = MakeCarHudResources();
    resources->map = std::make_unique<SizedTexture>(256.0f, 256.0f);
    // Taken before the resources are moved into the car, after which the local pointer is empty.
    Texture* map = resources->map.get();
    car->SetHudResources(std::move(resources));
    SendMenuMessage(Fn(u"zrPlayerMap"), msg::zrMenuImage, m);
    EXPECT_EQ(m.texture, map);

    // The mirror is the human driver's own rear-view target (none before it renders one).
    zrHumanDriver* human = world->MakeHuman(car);
    ASSERT_NE(human, nullptr);
    MenuImagePayload mirror;
    // A preset picture shows that the function writes the driver's texture even when there is none
    // yet.
    mirror.texture = map;
    SendMenuMessage(Fn(u"zrPlayerMirror"), msg::zrMenuImage, mirror);
    EXPECT_EQ(mirror.texture, human->GetMirrorTexture());
    EXPECT_EQ(human->mirrorRequested, 1);
}

TEST_F(RaceHudTest, TheBonusItemSlidesWithTheClampedBonusValue) {
    Race(1);
    zrCar* car = world->cars[0];
    struct Case {
        float value;
        const char16_t* type;
        float x;
    };
    // The position runs from Start to End by the value held between 0 and 1: -200 + 0.5 * 200 =
    // -100, 1.7 counts as 1 and -1 as 0. Types 5 and -1 name no indicator, so x keeps the 33 it
    // was sent with.
    for (const Case& c : {Case{0.5f, u"2", -100.0f}, Case{1.7f, u"2", 0.0f}, Case{-1.0f, u"2", -200.0f},
                          Case{0.5f, u"5", 33.0f}, Case{0.5f, u"-1", 33.0f}}) {
        car->shownIndicators[2] = c.value;
        MenuPosPayload p;
        p.args = Args({{u"Type", c.type}, {u"Start", u"-200"}, {u"End", u"0"}});
        p.x = 33.0f;
        p.y = 7.0f;
        SendMenuMessage(Fn(u"zrRaceBonus"), msg::zrMenuPos, p);
        EXPECT_EQ(p.x, c.x) << c.value;
        EXPECT_EQ(p.y, 7.0f);
    }
    // Without Start: -1.5 times the payload's width.
    car->shownIndicators[0] = 0.0f;
    // With no arguments the type is 0 and its value 0 puts the item at the start: -1.5 * 40 = -60.
    MenuPosPayload p;
    p.width = 40.0f;
    SendMenuMessage(Fn(u"zrRaceBonus"), msg::zrMenuPos, p);
    EXPECT_EQ(p.x, -60.0f);
}

// ---- race results ---------------------------------------------------------------------------------

TEST_F(RaceHudTest, PlaceTextsGiveTheLastPlaceItsOwnText) {
    Race(6, 0);
    EXPECT_EQ(Text(u"zrRaceResultsPlace"), MenuLanguageText(160010));
    world->View(world->cars[5]);
    // Sixth of six would be 160010 + 5 = 160015, but the last place has a key of its own. The next
    // check makes sure the two texts differ, or this one would prove little.
    EXPECT_EQ(Text(u"zrRaceResultsPlace"), MenuLanguageText(160032));
    EXPECT_NE(MenuLanguageText(160032), MenuLanguageText(160015));
    world->View(world->cars[2]);
    // PlaceKey replaces the base of the keys, and the place counted from 0 is added: third gives
    // 60000 + 2.
    EXPECT_EQ(Text(u"zrRaceResultsPlace", Args({{u"PlaceKey", u"60000"}})), MenuLanguageText(60002));
}

// A race driven alone is a win: its car is first, not last.
TEST_F(RaceHudTest, ASingleCarIsFirstNotLast) {
    Race(1);
    // A lone car is both first and last, so the test for first has to win.
    EXPECT_EQ(Text(u"zrRaceResultsPlace"), MenuLanguageText(160010));
    EXPECT_EQ(Text(u"zrPlayerRacePos"), u"1/1");
    // There is no other racer to switch to, which the false result reports.
    EXPECT_FALSE(CycleResultsCamera(+1));
}

TEST_F(RaceHudTest, ResultTimesAndTopSpeed) {
    Race(3, 0);
    auto& e = world->Entries();
    e[0].crossings = {65.0f};
    // Crossings are race times, not lap lengths, so a lap is the difference from the one before:
    // 61.2, 58.7 and 61.1, with 58.7 the fastest. The first lap counts from 0.
    e[1].crossings = {61.2f, 119.9f, 181.0f};
    e[1].finished = 1;
    e[2].crossings = {70.0f, 140.0f};
    world->finish->Standings().raceTime = 150.0f;
    EXPECT_EQ(Text(u"zrRaceResultsFastestLap"), u"1:05.00");
    EXPECT_EQ(Text(u"zrRaceResultsFastestLap", Args({{u"Index", u"1"}})), u"0:58.70");
    // A finished car's total is its last crossing, 181 s. The third car is still driving, so its
    // total is the running race time and moves from 150 to 151 below.
    EXPECT_EQ(Text(u"zrRaceResultsTotalTime", Args({{u"Index", u"1"}})), u"3:01.00");
    EXPECT_EQ(Text(u"zrRaceResultsTotalTime", Args({{u"Index", u"2"}})), u"2:30.00");
    world->finish->Standings().raceTime = 151.0f;
    EXPECT_EQ(Text(u"zrRaceResultsTotalTime", Args({{u"Index", u"2"}})), u"2:31.00");
    // A page's label comes before the time.
    EXPECT_EQ(Text(u"zrRaceResultsFastestLap", TextNode(), u"Best lap:"), u"Best lap: 1:05.00");
    // This label already ends in a space and the one above does not; both come out with exactly
    // one before the time.
    EXPECT_EQ(Text(u"zrRaceResultsTotalTime", Args({{u"Index", u"1"}}), u"Race time: "), u"Race time: 3:01.00");
    // Without a crossing there is no time to show, and the page's own text stays.
    e[0].crossings.clear();
    EXPECT_EQ(Text(u"zrRaceResultsFastestLap", TextNode(), u"-"), u"-");
    EXPECT_EQ(Text(u"zrRaceResultsTotalTime", TextNode(), u"-"), u"-");

    world->cars[1]->topSpeed = 500.0f;
    // The same factor as the speed gauge: 500 * 0.36 = 180.
    EXPECT_NEAR(Value(u"zrRaceResultsTopSpeed", Args({{u"Index", u"1"}})), 180.0f, 1e-3f);
    EXPECT_EQ(Text(u"zrRaceResultsTopSpeed", Args({{u"Index", u"1"}})), u"Top speed: 180 km/h");

    // The help line changes once the race is decided or 30 s after the first human finished.
    world->finish->Standings().endCountdown = 10.0f;
    EXPECT_EQ(Text(u"zrRaceResultsHelpLine"), MenuLanguageText(60021));
    world->finish->Standings().endCountdown = 30.5f;
    EXPECT_EQ(Text(u"zrRaceResultsHelpLine"), MenuLanguageText(60020));
    world->finish->Standings().endCountdown = 0.0f;
    world->finish->Standings().endState = -1;
    EXPECT_EQ(Text(u"zrRaceResultsHelpLine"), MenuLanguageText(60020));
}

TEST_F(RaceHudTest, CameraButtonsAlternateBetweenTheRacersStillDriving) {
    Race(6, 0);
    auto& e = world->Entries();
    // Leaves only the entries at 2 and 4 driving; the buttons must skip the rest and wrap round
    // the list.
    for (int i : {0, 1, 3, 5})
        e[static_cast<size_t>(i)].finished = 1;
    zrEntityCamera* camera = world->Camera();
    camera->target = world->cars[0]->GetId();
    camera->mode = 3;
    Click(u"zrRaceResultsNextCar");
    EXPECT_EQ(camera->target, world->cars[2]->GetId());
    // Choosing a car puts the camera back to mode 0, except from the free mode, which is kept
    // below.
    EXPECT_EQ(camera->mode, 0);
    // The Camera argument names the car the camera is on instead of the viewed one, which is still
    // Car1.
    EXPECT_EQ(Text(u"zrRaceResultsName", Args({{u"Camera", u"1"}})), u"Car3");
    Click(u"zrRaceResultsNextCar");
    EXPECT_EQ(camera->target, world->cars[4]->GetId());
    Click(u"zrRaceResultsNextCar");
    EXPECT_EQ(camera->target, world->cars[2]->GetId());
    camera->mode = kCamModeFree;
    Click(u"zrRaceResultsPrevCar");
    // Going back from entry 2 passes the finished 1 and 0, wraps to 5, also finished, and stops at
    // 4.
    EXPECT_EQ(camera->target, world->cars[4]->GetId());
    EXPECT_EQ(camera->mode, kCamModeFree);
    Click(u"zrRaceResultsPrevCar");
    EXPECT_EQ(camera->target, world->cars[2]->GetId());
    // Everyone else finished: the camera stays.
    e[4].finished = 1;
    Click(u"zrRaceResultsNextCar");
    EXPECT_EQ(camera->target, world->cars[2]->GetId());
    // A camera on nobody in the race: nothing.
    camera->target = 0;
    // Target 0 is not in the standings, so there is no entry to step from.
    EXPECT_FALSE(CycleResultsCamera(+1));
}

TEST_F(RaceHudTest, ContinueIsTheClientsOwnAndNeverSentToTheServer) {
    // The server takes no race-deciding message from a client: a client's Continue ends its own
    // results, as in single player.
    Race(2, 0);
    world->context.client = true;
    Click(u"zrRaceResultsContinue");
    // The loop also passes when nothing was sent; the check after it shows that the click did take
    // effect on this side.
    for (const auto& sent : world->context.sent)
        EXPECT_NE(sent.messageId, msg::zrEnterHighScores.Hash());
    EXPECT_TRUE(world->finish->Standings().resultsEntered);
}

// ---- data texts used as formats ---------------------------------------------------------------------

TEST_F(RaceHudTest, DataTextsWithForeignDirectivesShowRaw) {
    Race(1);
    world->cars[0]->topSpeed = 100.0f;
    // A language text serves as the format for the speed. These directives are not the one number
    // it is given, so the text has to come out as it stands, without the speed.
    const WString hostile = u"%s%n%x%x%x";
    SetLanguageText(kTopSpeedText, hostile);
    EXPECT_EQ(Text(u"zrRaceResultsTopSpeed"), hostile);
    // A page text with the same directives draws as it stands, and so does the top-speed item.
    SetLanguageText(60052, hostile);
    Page("Hostile.zrMenu", R"(<zrDialog><Size x="800" y="600"/>
  <zrTextButton><Ref IntName="Page"/><Pos x="10" y="10"/><Size x="300" y="30"/><Text Key="60052"/></zrTextButton>
  <zrTextButton><Ref IntName="Speed"/><Pos x="10" y="50"/><Size x="300" y="30"/><Text Func="zrRaceResultsTopSpeed"/></zrTextButton>
</zrDialog>)");
    auto menu = OpenMenu(u"Hostile.zrMenu", false);
    const std::vector<uint32_t> pixels = Draw(*menu);
    bool drawn = false;
    // Looks for a single non-zero pixel over the area of both buttons, enough to show that the
    // text reached the screen.
    for (int y = 10; y < 80 && !drawn; ++y)
        for (int x = 10; x < 300 && !drawn; ++x)
            drawn = At(pixels, x, y) != 0;
    EXPECT_TRUE(drawn);
    std::vector<zrGameMenuItem*> items;
    menu->GetRootItem()->GetChildren(items, false);
    // Counted because a loop that found no text button would pass without checking anything.
    int checked = 0;
    for (zrGameMenuItem* item : items)
        if (auto* t = dynamic_cast<zrTextButton*>(item)) {
            EXPECT_EQ(t->QueryText(), hostile);
            ++checked;
        }
    EXPECT_EQ(checked, 2);
}

// ---- the demo pages ---------------------------------------------------------------------------------

TEST_F(RaceHudTest, TheRaceHudPageDrawsItsItemsFromTheRunningRace) {
    Race(4, 1);
    SizedTexture mapPicture(256.0f, 256.0f);
    world->reader.map = &mapPicture;
    world->cars[1]->GetBody().SetLinearVelocity(Vector3(0.0f, 0.0f, 200.0f));
    auto menu = OpenMenu(u"RacingHUD.zrMenu", false);
    ASSERT_NE(menu->GetRootItem(), nullptr);
    // A few frames run before the texts are read, so the items are checked after being updated and
    // drawn from the race.
    for (int i = 0; i < 3; ++i)
        Frame(*menu);
    std::vector<zrGameMenuItem*> items;
    menu->GetRootItem()->GetChildren(items, false);
    auto find = [&](const char16_t* name) -> zrTextButton* {
        for (zrGameMenuItem* item : items)
            if (item->GetIntName() == name) return dynamic_cast<zrTextButton*>(item);
        return nullptr;
    };
    ASSERT_NE(find(u"RacePosition"), nullptr);
    EXPECT_EQ(find(u"RacePosition")->QueryText(), u"2/4");
    // 200 * 0.36 = 72.
    EXPECT_EQ(find(u"Speed")->QueryText(), u"72");
    EXPECT_EQ(find(u"NextPlayer")->QueryText(), u"1. Car1");
    // Whatever the page's items do to the shared transform while drawing, the identity has to be
    // back at the end of the frame.
    EXPECT_EQ(Transform(), Matrix4::Identity);
    // The remaining pages are only opened and run for one frame over the same race.
    for (const char16_t* page : {u"Racing_Finish.zrMenu", u"Racing_End.zrMenu", u"HUD\\SP_RacingHUD.zrMenu",
                                 u"HUD\\MP_Racing_End.zrMenu"}) {
        auto other = OpenMenu(page, false);
        EXPECT_NE(other->GetRootItem(), nullptr) << ToUtf8(WString(page));
        Frame(*other);
    }
}

}  // namespace
}  // namespace zr::test
