// The garage's 3D preview: the car it shows (model file, skin, damaged model) and when it changes,
// the turn advanced once per menu frame, the career's previews going to it, and, on a video device,
// the images drawn per size (kept and reused), with the car in them turning; the ghost race page
// with its panel; the garage page with its car.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

#include "devices/meshes/mesh_instance.h"
#include "devices/video/texture.h"
#include "frontend/menus/career_money.h"
#include "frontend/menus/garage_menus.h"
#include "frontend/online/garage_render.h"
#include "gui/menu/game_menu.h"
#include "gui/widgets/button.h"
#include "gui/widgets/multi_list.h"
#include "tests/frontend/menus/frontend_fixture.h"
#include "vehicles/cardata/car_description.h"
#include "vehicles/cardata/car_list.h"

namespace zr::test {
namespace {

const CarDescription* Car(const char16_t* name) {
    const CarDescription* car = GetCarDescription(FindCarIndex(name, false));
    EXPECT_NE(car, nullptr) << ToUtf8(name) << " is a demo car";
    return car;
}

bool EndsWith(const WString& text, const char16_t* tail) {
    const WString t(tail);
    return text.size() >= t.size() && WideEqualsNoCase(WString(text.substr(text.size() - t.size())), t);
}

void Update(zrQLSGarageRender& render, int32_t frame, float dt) {
    MenuUpdatePayload p;
    p.frame = frame;
    p.frameTime = dt;
    SendMenuMessage(&render, msg::zrGameMenuUpdate, p);
}

Texture* Image(zrQLSGarageRender& render, std::initializer_list<std::pair<const char16_t*, const char16_t*>> args) {
    MenuImagePayload p;
    for (const auto& [k, v] : args) p.args.Set(k, v);
    SendMenuMessage(&render, msg::zrMenuImage, p);
    return p.texture;
}

// ---- without a video device ------------------------------------------------------------------------

using GarageRenderTest = FrontEndTest;

TEST_F(GarageRenderTest, TheStartUpMakesOnePreviewRegisteredUnderItsName) {
    zrQLSGarageRender* render = CurrentGarageRender();
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(Fn(u"zrQLSGarageRender"), render);
    EXPECT_EQ(render->ShownCar(), nullptr);
    EXPECT_EQ(render->ShownSkin(), -1);
    EXPECT_EQ(render->RotationTime(), 0.0f);
    EXPECT_TRUE(render->Targets().empty());
}

TEST_F(GarageRenderTest, SetCarChangesTheModelOnlyWhenCarSkinOrFlagDiffer) {
    zrQLSGarageRender& render = *CurrentGarageRender();
    const CarDescription* swift = Car(u"Swift");
    const CarDescription* hauler = Car(u"Hauler");
    ASSERT_TRUE(swift && hauler);
    ASSERT_EQ(swift->chassisFiles.size(), 2u) << "the body and its damaged form";
    ASSERT_EQ(swift->skins.size(), 2u);
    struct Case {
        const CarDescription* car;
        int32_t skin;
        bool alternate;
        int32_t changes;        // the model replacements so far
        const char16_t* model;  // the end of the model file's name ("" none)
        const char16_t* skinName;
    };
    const Case cases[] = {
        {swift, 0, false, 1, u"Swift\\Chassis1.ZRM", u"Red"},
        {swift, 0, false, 1, u"Swift\\Chassis1.ZRM", u"Red"},  // all three equal: nothing
        {swift, 1, false, 2, u"Swift\\Chassis1.ZRM", u"Blue"},
        {swift, 1, true, 3, u"Swift\\Chassis2.ZRM", u"Blue"},  // the damaged model is the last
        {swift, 1, true, 3, u"Swift\\Chassis2.ZRM", u"Blue"},
        {hauler, 0, true, 4, u"Hauler\\Chassis2.ZRM", hauler->skins[0].name.c_str()},
        {swift, 7, false, 5, u"Swift\\Chassis1.ZRM", u"Red"},   // no such skin: the first one
        {swift, -1, false, 6, u"Swift\\Chassis1.ZRM", u"Red"},
        {nullptr, 0, false, 7, u"", u""},
        {nullptr, 0, false, 7, u"", u""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        render.SetCar(c.car, c.skin, c.alternate);
        EXPECT_EQ(render.ShownCar(), c.car);
        EXPECT_EQ(render.ShownSkin(), c.skin);
        EXPECT_EQ(render.ShownAlternate(), c.alternate);
        EXPECT_EQ(render.ModelChanges(), c.changes);
        if (*c.model)
            EXPECT_TRUE(EndsWith(render.ShownModelFile(), c.model)) << ToUtf8(render.ShownModelFile());
        else
            EXPECT_TRUE(render.ShownModelFile().empty());
        EXPECT_EQ(render.ShownSkinName(), WString(c.skinName));
        EXPECT_EQ(render.Model(), nullptr) << "no model is made without a video device";
    }
    EXPECT_TRUE(log.Contains("has no skin 7")) << "a skin the car lacks is logged";
}

TEST_F(GarageRenderTest, TheTurnAdvancesOncePerFrameNumber) {
    zrQLSGarageRender& render = *CurrentGarageRender();
    struct Step {
        int32_t frame;
        float dt;
        float total;
    };
    // Two items updating it in one frame add the time once; a new frame number adds again.
    const Step steps[] = {{0, 0.1f, 0.1f}, {0, 0.1f, 0.1f}, {1, 0.25f, 0.35f}, {1, 0.5f, 0.35f},
                          {1, 0.25f, 0.35f}, {5, 0.05f, 0.4f}, {2, 0.1f, 0.5f}, {2, 0.1f, 0.5f}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.frame);
        Update(render, s.frame, s.dt);
        EXPECT_NEAR(render.RotationTime(), s.total, 1e-6);
    }
    Update(render, 9, std::numeric_limits<float>::quiet_NaN());
    EXPECT_NEAR(render.RotationTime(), 0.5f, 1e-6) << "a frame time that is no number adds nothing";
}

TEST_F(GarageRenderTest, WithoutAVideoDeviceNoImageIsAnswered) {
    zrQLSGarageRender& render = *CurrentGarageRender();
    render.SetCar(Car(u"Swift"), 0, false);
    EXPECT_EQ(Image(render, {}), nullptr);
    EXPECT_EQ(render.GetRenderTarget(256.0f, 256.0f), nullptr);
    EXPECT_TRUE(render.Targets().empty());
}

TEST_F(GarageRenderTest, TheCareersPreviewsShowTheirCarsDamagedBelowThreeQuarters) {
    CareerData& career = ReloadCareer(u"Misc\\Test.QNS", dir.Path());
    zrQLSGarageRender& render = *CurrentGarageRender();
    OwnedCar owned;
    owned.car = career.FindCar(u"Swift");
    ASSERT_NE(owned.car, nullptr);
    owned.setup = BoughtCarSetup(*owned.car);
    struct Case {
        float condition;
        int32_t skin;
        bool damaged;
    };
    for (const Case& c : {Case{1.0f, 1, false}, Case{0.75f, 1, false}, Case{0.749f, 1, true}, Case{0.2f, 0, true}}) {
        SCOPED_TRACE(c.condition);
        owned.setup.condition = c.condition;
        PreviewOwnedCar(owned, c.skin);
        ASSERT_NE(render.ShownCar(), nullptr);
        EXPECT_EQ(render.ShownCar()->name, u"Swift");
        EXPECT_EQ(render.ShownSkin(), c.skin);
        EXPECT_EQ(render.ShownAlternate(), c.damaged);
        EXPECT_TRUE(EndsWith(render.ShownModelFile(), c.damaged ? u"Chassis2.ZRM" : u"Chassis1.ZRM"));
    }
    // The shop's car shows undamaged with its first skin.
    career.shopCar = career.FindCar(u"Hauler");
    ASSERT_NE(career.shopCar, nullptr);
    PreviewShopCar();
    ASSERT_NE(render.ShownCar(), nullptr);
    EXPECT_EQ(render.ShownCar()->name, u"Hauler");
    EXPECT_EQ(render.ShownSkin(), 0);
    EXPECT_FALSE(render.ShownAlternate());
}

// ---- the ghost race page ---------------------------------------------------------------------------------

TEST_F(GarageRenderTest, TheGhostRacePageListsTheGhostRacesAndShowsThePanelOfTheSelectedOne) {
    CareerData& career = ReloadCareer(u"Misc\\Test.QNS", dir.Path());
    career.selectedRaceName = u"Duel";
    auto menu = OpenMenu(u"GhostRace.zrMenu");
    for (int i = 0; i < 3; ++i) Frame(*menu);
    ASSERT_FALSE(menu->GetOpenItems().empty()) << "the page loads";
    // Only the races marked as ghost races are listed.
    std::vector<WString> listed;
    for (const RaceDefinition* r : career.listedRaces) listed.push_back(r ? r->name : WString());
    for (const RaceDefinition& r : career.races) {
        const bool isListed = std::find(listed.begin(), listed.end(), r.name) != listed.end();
        EXPECT_EQ(isListed, r.ghost && !r.hidden) << ToUtf8(r.name);
    }
    EXPECT_FALSE(listed.empty());
    // The panel row of the selected race comes from the ghost panel page: the panel and its seven
    // texts (the race list's row of the race carries the same name, without them).
    std::vector<zrGameMenuItem*> items;
    for (Entity* open : menu->GetOpenItems()) CollectItems(dynamic_cast<zrGameMenuItem*>(open), &items);
    const auto panel = std::find_if(items.begin(), items.end(), [](zrGameMenuItem* i) {
        std::vector<zrGameMenuItem*> inside;
        CollectItems(i, &inside);
        return i->GetIntName() == u"Duel" && inside.size() == 8u;
    });
    ASSERT_NE(panel, items.end()) << "the ghost panel of the selected race is shown";
    // The race's car is in the preview.
    ASSERT_NE(CurrentGarageRender()->ShownCar(), nullptr);
    EXPECT_EQ(CurrentGarageRender()->ShownCar()->name, u"Hauler");
    // The lap count list has its rows.
    const auto laps = std::find_if(items.begin(), items.end(),
                                   [](zrGameMenuItem* i) { return i->GetIntName() == u"GhostLapCount"; });
    ASSERT_NE(laps, items.end());
}

// ---- on a video device ----------------------------------------------------------------------------------

class GarageRenderGlTest : public MenuGlFixture {
protected:
    // The target's pixels (0xAARRGGBB).
    std::vector<uint32_t> Pixels(Texture* target) {
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(device_->ReadRenderTarget(target, pixels));
        return pixels;
    }
    static int Opaque(const std::vector<uint32_t>& pixels) {
        int n = 0;
        for (uint32_t p : pixels) n += (p >> 24) > 0x80 ? 1 : 0;
        return n;
    }
    static int Different(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        int n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i] ? 1 : 0;
        return n;
    }
    LogCapture log;
};

TEST_F(GarageRenderGlTest, TargetsAreKeptPerSizeAndNamed) {
    zrQLSGarageRender render;
    CarPreviewTarget* a = render.GetRenderTarget(128.0f, 96.0f);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->target, nullptr);
    EXPECT_NE(a->depth, nullptr);
    EXPECT_EQ(a->target->GetImageWidth(), 128.0f);
    EXPECT_EQ(a->target->GetImageHeight(), 96.0f);
    EXPECT_EQ(render.GetRenderTarget(128.0f, 96.0f), a) << "the same size is reused";
    EXPECT_EQ(render.Targets().size(), 1u);
    CarPreviewTarget* b = render.GetRenderTarget(96.0f, 128.0f);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, a);
    ASSERT_EQ(render.Targets().size(), 2u) << "a new size is appended";
    EXPECT_EQ(render.Targets()[0].get(), a);
    EXPECT_EQ(render.Targets()[1].get(), b);
    CarPreviewTarget* c = render.GetRenderTarget(100.5f, 64.0f);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->target->GetImageWidth(), 100.0f) << "whole pixels";
    // Sizes no image can have are refused with a log line and leave the cache as it was.
    for (float bad : {0.0f, -5.0f, 0.5f, 5000.0f, std::numeric_limits<float>::quiet_NaN(),
                      std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(bad);
        log.Clear();
        EXPECT_EQ(render.GetRenderTarget(bad, 64.0f), nullptr);
        EXPECT_EQ(render.GetRenderTarget(64.0f, bad), nullptr);
        EXPECT_TRUE(log.Contains("cannot be made"));
    }
    EXPECT_EQ(render.Targets().size(), 3u);
}

TEST_F(GarageRenderGlTest, TheImageShowsTheCarTurningAtTheItemsSpeed) {
    zrQLSGarageRender render;
    // No car yet: an empty picture of the item's size (256 x 256 by default).
    Texture* empty = Image(render, {});
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetImageWidth(), 256.0f);
    EXPECT_EQ(empty->GetImageHeight(), 256.0f);
    EXPECT_EQ(Opaque(Pixels(empty)), 0);

    render.SetCar(Car(u"Swift"), 0, false);
    ASSERT_NE(render.Model(), nullptr);
    Texture* t = Image(render, {{u"x", u"160"}, {u"y", u"120"}, {u"RotateSpeed", u"1.0"}});
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(render.Targets().size(), 2u);
    EXPECT_EQ(t, render.GetRenderTarget(160.0f, 120.0f)->target.get()) << "the item's size";
    const std::vector<uint32_t> first = Pixels(t);
    const int covered = Opaque(first);
    EXPECT_GT(covered, 300) << "the car is drawn";
    EXPECT_LT(covered, 160 * 120 / 2) << "the car stands free in its picture";
    // Red paint (the first skin's body colour).
    int red = 0;
    for (uint32_t p : first) {
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        red += (p >> 24) > 0x80 && r > 100 && r > 2 * g && r > 2 * b ? 1 : 0;
    }
    EXPECT_GT(red, 100);

    // Asked again in the same frame: the same picture.
    EXPECT_EQ(Image(render, {{u"x", u"160"}, {u"y", u"120"}}), t);
    EXPECT_EQ(Different(first, Pixels(t)), 0);

    // Half a second later the car has turned.
    Update(render, 1, 0.5f);
    Image(render, {{u"x", u"160"}, {u"y", u"120"}, {u"RotateSpeed", u"1.0"}});
    const std::vector<uint32_t> turned = Pixels(t);
    EXPECT_GT(Different(first, turned), 100);
    EXPECT_GT(Opaque(turned), 300);

    // A speed of 0 shows the car as it stands at no turn: the first picture again.
    Image(render, {{u"x", u"160"}, {u"y", u"120"}, {u"RotateSpeed", u"0"}});
    EXPECT_EQ(Different(first, Pixels(t)), 0);
    // The other way round: the mirror turn differs from the forward one.
    Image(render, {{u"x", u"160"}, {u"y", u"120"}, {u"RotateSpeed", u"-1.0"}});
    EXPECT_GT(Different(turned, Pixels(t)), 100);

    // A picture the device lost (cleared here) is kept within the frame and drawn again in the next.
    Image(render, {{u"x", u"160"}, {u"y", u"120"}, {u"RotateSpeed", u"0"}});
    device_->PushRenderTarget(t);
    device_->Clear(kClearTarget, ColorF{0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 0);
    device_->PopRenderTarget();
    Image(render, {{u"x", u"160"}, {u"y", u"120"}, {u"RotateSpeed", u"0"}});
    EXPECT_EQ(Opaque(Pixels(t)), 0) << "one drawing a frame";
    Update(render, 2, 0.1f);
    Image(render, {{u"x", u"160"}, {u"y", u"120"}, {u"RotateSpeed", u"0"}});
    EXPECT_EQ(Different(first, Pixels(t)), 0) << "drawn again in the next frame";

    // Another car replaces the picture.
    render.SetCar(nullptr, 0, false);
    Image(render, {{u"x", u"160"}, {u"y", u"120"}});
    EXPECT_EQ(Opaque(Pixels(t)), 0) << "no car, an empty picture";
}

// The front-end's start-up over a video device: the garage page shows the active car in its preview.
class GaragePageGlTest : public FrontEndOver<MenuGlFixture> {
protected:
    // A career whose one car, the active one, is a bought Swift in its first skin, in the preview.
    CareerData& CareerWithASwift() {
        CareerData& career = ReloadCareer(u"Misc\\Test.QNS", dir.Path());
        OwnedCar owned;
        owned.car = career.FindCar(u"Swift");
        EXPECT_NE(owned.car, nullptr);
        if (!owned.car) return career;
        owned.setup = BoughtCarSetup(*owned.car);
        owned.setup.skin = 0;
        career.ownedCars.push_back(owned);
        career.activeCarIndex = 0;
        PreviewOwnedCar(career.ownedCars[0], 0);
        return career;
    }
};

TEST_F(GaragePageGlTest, TheGaragePageShowsTheActiveCarTurningBesideTheGraph) {
    ASSERT_EQ(CareerWithASwift().ownedCars.size(), 1u);
    auto menu = OpenMenu(u"Garage.zrMenu");
    Frame(*menu);
    const std::vector<uint32_t> first = Draw(*menu);
    Frame(*menu, 0.25f);
    const std::vector<uint32_t> later = Draw(*menu);
    // The preview: 210 x 180 at (510, 310) on the screen (the dialog's content starts at (80, 60)).
    int paint = 0, changed = 0;
    for (int y = 310; y < 490; ++y)
        for (int x = 510; x < 720; ++x) {
            const uint32_t p = At(first, x, y);
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            paint += r > 90 && r > 2 * g && r > 2 * b ? 1 : 0;
            changed += At(first, x, y) != At(later, x, y) ? 1 : 0;
        }
    EXPECT_GT(paint, 300) << "the red car shows";
    EXPECT_GT(changed, 50) << "and turns";
    ASSERT_NE(CurrentGarageRender(), nullptr);
    EXPECT_EQ(CurrentGarageRender()->Targets().size(), 1u);
    EXPECT_EQ(CurrentGarageRender()->Targets()[0]->width, 210.0f);
    EXPECT_EQ(CurrentGarageRender()->Targets()[0]->height, 180.0f);
}

// The skins of the active car are squares in their colours; a click on one shows the car in it.
TEST_F(GaragePageGlTest, TheSkinSquaresShowTheirColoursAndAPickedSkinPaintsThePreview) {
    CareerData& career = CareerWithASwift();
    ASSERT_EQ(career.ownedCars.size(), 1u);
    auto menu = OpenMenu(u"Garage.zrMenu");
    Frame(*menu);
    // The skin list: at (110, 50) in the dialog's content, which starts at (80, 60) on the screen;
    // a square of 20 every 24 units to the right. The Swift's skins: red, then blue.
    constexpr int kSkinsX = 190, kSkinsY = 110;
    auto squareCentre = [](int k) { return std::pair<int, int>{kSkinsX + 24 * k + 10, kSkinsY + 10}; };
    // The preview: 210 x 180 at (510, 310).
    auto paint = [this](const std::vector<uint32_t>& frame, bool red) {
        int n = 0;
        for (int y = 310; y < 490; ++y)
            for (int x = 510; x < 720; ++x) {
                const uint32_t p = At(frame, x, y);
                const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                n += red ? (r > 90 && r > 2 * g && r > 2 * b) : (b > 90 && b > 2 * r && b > g + 30);
            }
        return n;
    };
    MoveCursor(10, 590);  // the pointer away from the squares: none is highlighted
    Frame(*menu);
    std::vector<uint32_t> frame = Draw(*menu);
    struct Square {
        const char* what;
        int k;
        uint32_t colour;  // 0xRRGGBB of the skin's menu colour
    };
    const Square squares[] = {{"the red skin", 0, 0xDC1E1E}, {"the blue skin", 1, 0x1E3CDC}};
    for (const Square& sq : squares) {
        SCOPED_TRACE(sq.what);
        const auto [x, y] = squareCentre(sq.k);
        const uint32_t p = At(frame, x, y);
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(static_cast<int>((p >> shift) & 0xFF), static_cast<int>((sq.colour >> shift) & 0xFF), 12)
                << std::hex << p;
    }
    EXPECT_EQ(At(frame, kSkinsX + 24 * 2 + 10, kSkinsY + 10), At(frame, kSkinsX + 22, kSkinsY + 10))
        << "no third skin: the page between the squares";
    EXPECT_GT(paint(frame, true), 300) << "the car in its red skin";
    EXPECT_LT(paint(frame, false), 20);
    // One click on the blue square shows the car in it and keeps it; a second click changes nothing.
    auto click = [&](int k) {
        const auto [x, y] = squareCentre(k);
        MoveCursor(x, y);
        Frame(*menu);
        engine.input.Press(kMenuMouseButton);
        Frame(*menu);
        engine.input.Release(kMenuMouseButton);
        Frame(*menu);
    };
    click(1);
    MoveCursor(10, 590);
    Frame(*menu);
    frame = Draw(*menu);
    EXPECT_GT(paint(frame, false), 300) << "the car in its blue skin";
    EXPECT_LT(paint(frame, true), 20);
    EXPECT_EQ(career.ownedCars[0].setup.skin, 1) << "kept as shown";
    click(1);
    EXPECT_EQ(career.ownedCars[0].setup.skin, 1) << "still kept";
}

}  // namespace
}  // namespace zr::test
