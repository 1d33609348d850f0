// The garage's car figures on the demo cars: the statistics every preview fills, the acceleration
// texts, the tuning sliders in career and "MP" mode, the speed graph's curves, the skins list and
// the owned list's multiplayer mode.
#include <gtest/gtest.h>

#include "frontend/menus/car_figures.h"
#include "frontend/menus/career_money.h"
#include "frontend/menus/garage_menus.h"
#include "frontend/menus/race_page_menus.h"
#include "frontend/menus/shop_menus.h"
#include "gui/menu/menu_pages.h"
#include "gui/widgets/button.h"
#include "tests/frontend/menus/frontend_fixture.h"
#include "vehicles/cardata/car_list.h"

namespace zr::test {
namespace {

// Drives the menu functions the way a page does: the helpers send a message to Fn(name) and hand
// back what the handler left in the payload. Expected figures come from running the car model's
// own simulation on the same setup, so the tests hold no fixed speeds and survive changes to the
// demo cars' data.
class CarFiguresTest : public FrontEndTest {
protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        // The statistics and the multiplayer car are reached through free functions and outlive a
        // fixture object, so they are reset here and again in TearDown. Otherwise a skin or timer
        // set by one test would show up in the next.
        ResetCarFigures();
        // Text ids the tests expect back: 500 to 502 for the gear setting, 510 to 512 for the
        // suspension, and 520, which a test passes itself as NotReached.
        engine.texts[500] = u"short";
        engine.texts[501] = u"standard";
        engine.texts[502] = u"long";
        engine.texts[510] = u"soft";
        engine.texts[511] = u"normal";
        engine.texts[512] = u"hard";
        engine.texts[520] = u"never";
        // The career file does not exist until something saves it, and the multiplayer list test
        // relies on that.
        career_ = &ReloadCareer(u"Misc\\Figures.QNS", dir.Path());
    }
    void TearDown() override {
        ResetCarFigures();
        FrontEndTest::TearDown();
    }
    // The payload starts with "page text", so a function that gives no answer shows up as that
    // text in a failed comparison.
    WString Text(const char16_t* function, const TextNode& args = TextNode()) {
        MenuTextPayload p;
        p.args = args;
        p.text = u"page text";
        SendMenuMessage(Fn(function), msg::zrMenuText, p);
        return p.text;
    }
    // Menu arguments are text even when they mean numbers or flags, hence values such as u"1".
    static TextNode Args(std::initializer_list<std::pair<const char16_t*, const char16_t*>> pairs) {
        TextNode n;
        for (const auto& [k, v] : pairs) n.Set(k, v);
        return n;
    }
    // Adds a car straight to the career, with no payment and no save. The name must be one the
    // career knows, because the EXPECT does not stop the helper before o.car is dereferenced. The
    // returned reference points into the ownedCars vector: adding another car or clearing the list
    // invalidates it.
    OwnedCar& Own(const char16_t* name) {
        OwnedCar o;
        o.car = career_->FindCar(name);
        EXPECT_NE(o.car, nullptr);
        o.setup = BoughtCarSetup(*o.car);
        career_->ownedCars.push_back(o);
        return career_->ownedCars.back();
    }
    // The preset of 7 lies outside the settings used here, so getting 7 back means the function
    // left the value alone.
    float SliderValue(const char16_t* function, const TextNode& args = TextNode(), float preset = 7.0f) {
        MenuValuePayload p;
        p.args = args;
        p.value = preset;
        SendMenuMessage(Fn(function), msg::zrMenuValue, p);
        return p.value;
    }
    void MoveSlider(const char16_t* function, float value, const TextNode& args = TextNode()) {
        MenuValueChangedPayload p;
        p.args = args;
        p.value = value;
        SendMenuMessage(Fn(function), msg::zrMenuItemValueChanged, p);
    }
    // Looks in the global car list, not in the career, to get at the simulation that supplies the
    // expected tables.
    const CarDescription* Model(const char16_t* name) { return GetCarDescription(FindCarIndex(name, false)); }

    // Points at the career returned by ReloadCareer; the fixture does not delete it.
    CareerData* career_ = nullptr;
};

TEST_F(CarFiguresTest, PreviewsFillTheStatisticsTheTextsShow) {
    const CarDescription* swift = Model(u"Swift");
    ASSERT_NE(swift, nullptr) << "the demo car is in the car list";
    career_->shopCar = career_->FindCar(u"Swift");
    PreviewShopCar();
    AccelerationTable expected;
    // A shop car has no owned setup, so the expected table uses a plain CarSetup(false), which
    // must match the one the preview simulates with.
    swift->SimulateAccelerationTable(CarSetup(false), &expected);
    // Exact float equality is intended: both tables come from the same simulation with the same
    // inputs.
    EXPECT_EQ(CarStatistics().finalSpeed, expected.finalSpeed);
    EXPECT_EQ(CarStatistics().speed, expected.speed);
    EXPECT_GT(expected.finalSpeed, 100.0f) << "the demo car gets going";
    EXPECT_EQ(Text(u"zrCarSpeed"), FormatString("%.0fkm/h", static_cast<double>(expected.finalSpeed)));
    EXPECT_EQ(Text(u"zrCarAccel0"), FormatString("%.1fs", static_cast<double>(expected.time100)));
    EXPECT_EQ(Text(u"zrCarAccel1"), FormatString("%.1fs", static_cast<double>(expected.time160)));

    // An owned, upgraded car previews with its own setup.
    OwnedCar& car = Own(u"Swift");
    // The level has to be set before the preview call, since the statistics are filled from the
    // setup as it is at that moment.
    car.setup.engineLevel = 3;
    PreviewOwnedCar(car, 0);
    AccelerationTable upgraded;
    swift->SimulateAccelerationTable(car.setup, &upgraded);
    EXPECT_EQ(CarStatistics().finalSpeed, upgraded.finalSpeed);
    EXPECT_NE(upgraded.speed, expected.speed) << "the upgrade changes the curve";
}

TEST_F(CarFiguresTest, BuyingAnUpgradeRefillsTheStatistics) {
    const CarDescription* swift = Model(u"Swift");
    ASSERT_NE(swift, nullptr);
    OwnedCar& car = Own(u"Swift");
    ASSERT_FALSE(car.car->engineLevels.empty()) << "the demo Swift has engine upgrades";
    // A purchase applies to the active car, so the index must name the car just appended. With one
    // owned car, size 1 gives index 0.
    career_->activeCarIndex = static_cast<int32_t>(career_->ownedCars.size()) - 1;
    // Enough money that neither purchase is refused for lack of it.
    career_->money = 1000000;
    PreviewOwnedCar(car, 0);
    // A copy, not a reference: CarStatistics() is refilled in place, and a reference would always
    // equal the new figures.
    const AccelerationTable before = CarStatistics();
    // The purchases add up. The second pass expects the figures of a car that already carries the
    // engine bought in the first.
    for (const char16_t* function : {u"zrBuyEngine", u"zrBuyTransmission"}) {
        SCOPED_TRACE(ToUtf8(function));
        MenuItemListPayload click;
        SendMenuMessage(Fn(function), msg::zrMenuClicked, click);
        AccelerationTable expected;
        swift->SimulateAccelerationTable(career_->ownedCars.back().setup, &expected);
        EXPECT_EQ(CarStatistics().speed, expected.speed) << "the figures of the car as upgraded";
        EXPECT_EQ(CarStatistics().time100, expected.time100);
    }
    // The loop compares the figures with whatever setup the car has, so it would also pass if no
    // purchase took place. This check and the next one prove that the engine level rose and that
    // the curve moved.
    EXPECT_EQ(career_->ownedCars.back().setup.engineLevel, 1);
    EXPECT_NE(CarStatistics().speed, before.speed);
}

TEST_F(CarFiguresTest, TimesNeverReachedShowTheirTexts) {
    // The table is written directly, without a simulation, to get times the demo cars might not
    // produce. A time of -1 stands for a speed that was not reached.
    AccelerationTable& t = CarStatistics();
    t.time100 = -1.0f;
    t.time160 = 12.34f;
    t.time250 = -1.0f;
    EXPECT_EQ(Text(u"zrCarAccel0"), u"-1.0s") << "formatted like any other time";
    EXPECT_EQ(Text(u"zrCarAccel1"), u"12.3s");
    // NotReached carries a text id, here 520. It replaces the negative time only; the 20.0 set
    // below is formatted as usual despite the same argument.
    EXPECT_EQ(Text(u"zrCarAccel2", Args({{u"NotReached", u"520"}})), u"never");
    t.time250 = 20.0f;
    EXPECT_EQ(Text(u"zrCarAccel2", Args({{u"NotReached", u"520"}})), u"20.0s");
}

TEST_F(CarFiguresTest, TuningTextsFollowTheSignOfTheActiveCarsSetting) {
    OwnedCar& car = Own(u"Swift");
    const struct {
        float value;
        const char16_t* gear;
        const char16_t* suspension;
    } cases[] = {{0.0f, u"standard", u"normal"}, {-0.01f, u"short", u"soft"}, {0.3f, u"long", u"hard"}};
    // The sign alone selects the text, with no tolerance around zero: -0.01 already reads "short"
    // and "soft", and just 0.0 gives the middle texts. The car is the only one owned and so sits
    // at index 0, the active one.
    for (const auto& c : cases) {
        car.setup.gearTuning = c.value;
        car.setup.suspensionTuning = c.value;
        EXPECT_EQ(Text(u"zrCarGear"), c.gear) << c.value;
        EXPECT_EQ(Text(u"zrCarSuspension"), c.suspension) << c.value;
    }
    // Without an owned car: the career's own fallback setup (0).
    career_->ownedCars.clear();
    EXPECT_EQ(Text(u"zrCarGear"), u"standard");
}

TEST_F(CarFiguresTest, SlidersChangeTheFiguresAtOnceAndTheFileOnlyWithTheNextSave) {
    // No owned car: neither mode shows or changes anything.
    EXPECT_EQ(SliderValue(u"zrCarGear"), 7.0f);
    EXPECT_EQ(SliderValue(u"zrCarGear", Args({{u"MP", u"1"}})), 7.0f);
    MoveSlider(u"zrCarGear", 0.5f, Args({{u"MP", u"1"}}));
    // The move had no effect, and the negative timer checked next means that no player info is
    // waiting to be sent.
    EXPECT_EQ(MultiplayerCar().setup.gearTuning, 0.0f);
    EXPECT_LT(MultiplayerCar().playerInfoTimer, 0.0f);

    OwnedCar& car = Own(u"Swift");
    // Saving first provides a file to compare with; without it, "unchanged" would just mean that
    // no file exists.
    ASSERT_TRUE(career_->Save());
    const std::string before = dir.Read("Misc/Figures.QNS");
    PreviewOwnedCar(car, 0);
    const float stock = CarStatistics().finalSpeed;
    MoveSlider(u"zrCarGear", 0.8f);
    EXPECT_FLOAT_EQ(car.setup.gearTuning, 0.8f);
    EXPECT_FLOAT_EQ(SliderValue(u"zrCarGear"), 0.8f);
    EXPECT_NE(CarStatistics().finalSpeed, stock) << "the statistics follow at once";
    EXPECT_EQ(dir.Read("Misc/Figures.QNS"), before) << "nothing written until the next save";
    MoveSlider(u"zrCarSuspension", -0.5f);
    EXPECT_FLOAT_EQ(car.setup.suspensionTuning, -0.5f);

    // "MP" mode works on the multiplayer setup and asks for the player info to be sent.
    MultiplayerCar().carIndex = 1;  // the Hauler of the car model list
    MoveSlider(u"zrCarSuspension", 0.25f, Args({{u"MP", u"1"}}));
    EXPECT_FLOAT_EQ(MultiplayerCar().setup.suspensionTuning, 0.25f);
    EXPECT_FLOAT_EQ(car.setup.suspensionTuning, -0.5f) << "the career car keeps its setting";
    // Moving the slider turned the timer from its idle negative value into a short countdown of
    // 0.1.
    EXPECT_FLOAT_EQ(MultiplayerCar().playerInfoTimer, 0.1f);
    EXPECT_FLOAT_EQ(SliderValue(u"zrCarSuspension", Args({{u"MP", u"1"}})), 0.25f);
    AccelerationTable hauler;
    // The statistics last described the Swift, so matching the Hauler's table shows that the
    // slider refilled them from the multiplayer model and setup.
    Model(u"Hauler")->SimulateAccelerationTable(MultiplayerCar().setup, &hauler);
    EXPECT_EQ(CarStatistics().finalSpeed, hauler.finalSpeed);
}

TEST_F(CarFiguresTest, TheGraphSimulatesTheNextUpgradeOnlyWhileOneExists) {
    OwnedCar& car = Own(u"Swift");
    zrGameMenuItem* graph = Item(u"graph");
    // Clears the upgrade table before each message, so a returned 0 means that nothing was
    // simulated and not that an older result was left over.
    auto render = [&](const TextNode& args) {
        UpgradeStatistics() = AccelerationTable();
        MenuItemPayload p;
        p.args = args;
        p.item = graph;
        SendMenuMessage(Fn(u"zrCarGraphRender"), msg::zrMenuEndRender, p);
        return UpgradeStatistics().finalSpeed;
    };
    const CarDescription* swift = Model(u"Swift");
    for (bool engine : {true, false}) {
        SCOPED_TRACE(engine ? "engine" : "transmission");
        const TextNode args = engine ? Args({{u"EngineUpgrade", u"1"}}) : Args({{u"TransmissionUpgrade", u"1"}});
        // Both levels go back to 0, because the engine pass leaves the engine at its last level
        // and that would alter the transmission pass.
        car.setup.engineLevel = car.setup.transmissionLevel = 0;
        CarSetup next = car.setup;
        (engine ? next.engineLevel : next.transmissionLevel) = 1;
        AccelerationTable expected;
        swift->SimulateAccelerationTable(next, &expected);
        EXPECT_EQ(render(args), expected.finalSpeed);
        // At the last level there is nothing to preview.
        (engine ? car.setup.engineLevel : car.setup.transmissionLevel) = engine ? 3 : 2;
        // The demo Swift's last levels are 3 for the engine and 2 for the transmission. From there
        // no next level exists, and the cleared table stays at 0.
        EXPECT_EQ(render(args), 0.0f);
    }
    // The transmission is still at its last level, 2, from the loop. If it were chosen over the
    // engine, the first render would return 0 instead of the engine upgrade's speed.
    car.setup.engineLevel = 0;
    EXPECT_EQ(render(Args({{u"EngineUpgrade", u"1"}, {u"TransmissionUpgrade", u"1"}})), render(Args({{u"EngineUpgrade", u"1"}})))
        << "the engine wins when both are set";
    EXPECT_EQ(render(TextNode()), 0.0f) << "no upgrade asked for";
    career_->ownedCars.clear();
    EXPECT_EQ(render(Args({{u"EngineUpgrade", u"1"}})), 0.0f) << "no owned car";
}

TEST_F(CarFiguresTest, SkinsAreShownOnSelectionAndKeptOnlyByAClick) {
    // The template supplies the base position. Each row moves on from it by its index times the
    // offsets, so with OffsetX 3 and the default OffsetY 24, row 1 lands at x 5 + 3 = 8 and y 10 +
    // 24 = 34.
    Page("Skin.zrMenu", R"(<zrTextButton><Pos x="5" y="10"/><Size x="20" y="20"/></zrTextButton>)");
    MenuItemVector rows;
    zrGameMenuItem* list = Item(u"skins");
    auto build = [&](const TextNode& args) {
        MenuUpdateItemsPayload p;
        p.args = args;
        p.owner = list;
        p.rows = &rows;
        SendMenuMessage(Fn(u"zrCarSkins"), msg::zrMenuItemUpdateItems, p);
    };
    build(Args({{u"Template", u"Skin.zrMenu"}}));
    EXPECT_TRUE(rows.empty()) << "no owned car, no skins";

    OwnedCar& car = Own(u"Swift");
    const CarDescription* swift = Model(u"Swift");
    ASSERT_GE(swift->skins.size(), 1u);
    build(Args({{u"Template", u"Skin.zrMenu"}, {u"OffsetX", u"3"}}));
    ASSERT_EQ(rows.size(), swift->skins.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        auto* b = dynamic_cast<zrButton*>(rows[i]);
        ASSERT_NE(b, nullptr);
        // The row's name is its skin index counted from 0, and the selection handler reads the
        // chosen skin back from that name.
        EXPECT_EQ(b->GetIntName(), FormatString("%d", static_cast<int32_t>(i)));
        EXPECT_FLOAT_EQ(b->GetPos().x, 5.0f + 3.0f * static_cast<float>(i));
        EXPECT_FLOAT_EQ(b->GetPos().y, 10.0f + 24.0f * static_cast<float>(i)) << "OffsetY defaults to 24";
        EXPECT_FLOAT_EQ(b->GetColourValue().r, swift->skins[i].menuColour[0]);
    }

    // The list's own click comes before its row's: it keeps the skin selected so far.
    MenuItemListPayload click;
    // Sent before any selection, so the car must still have skin 0 afterwards.
    SendMenuMessage(Fn(u"zrCarSkins"), msg::zrMenuClicked, click);
    EXPECT_EQ(car.setup.skin, 0);
    // A row is selected only by a click on it: the car takes the skin it shows.
    zrGameMenuItem* row1 = Item(u"1");
    MenuSelectionPayload select;
    select.selected = row1;
    // Selecting updates the selected skin, the preview and the car's setup together; the click
    // that follows is what gets the file checked.
    SendMenuMessage(Fn(u"zrCarSkins"), msg::zrMenuItemSelectionChanged, select);
    EXPECT_EQ(SelectedSkin(), 1);
    EXPECT_EQ(GaragePreview().skin, 1);
    EXPECT_EQ(car.setup.skin, 1);
    SendMenuMessage(Fn(u"zrCarSkins"), msg::zrMenuClicked, click);
    EXPECT_EQ(car.setup.skin, 1);
    // A second career read from disk, so the check covers the saved file and not just the object
    // in memory.
    CareerData back(u"Misc\\Figures.QNS", dir.Path());
    ASSERT_EQ(back.ownedCars.size(), 1u);
    EXPECT_EQ(back.ownedCars[0].setup.skin, 1) << "kept and saved";

    // In "MP" mode the selection alone is the choice.
    select.args = Args({{u"MP", u"1"}});
    // No click follows this selection, yet the multiplayer setup must change while the career car
    // keeps skin 1.
    select.selected = Item(u"2");
    SendMenuMessage(Fn(u"zrCarSkins"), msg::zrMenuItemSelectionChanged, select);
    EXPECT_EQ(MultiplayerCar().setup.skin, 2);
    EXPECT_FLOAT_EQ(MultiplayerCar().playerInfoTimer, 0.1f);
    EXPECT_EQ(car.setup.skin, 1);
    // The rows were handed to the test's own vector, so the test has to release them.
    for (zrGameMenuItem* r : rows) ReleaseMenuItem(r);
}

TEST_F(CarFiguresTest, TheOwnedListInMultiplayerModeMovesTheMultiplayerChoice) {
    // Amount is the scroll step of one click, so two clicks bring listScroll from 0 to 200.
    const TextNode mp = Args({{u"MP", u"1"}, {u"Amount", u"100"}});
    const int32_t models = static_cast<int32_t>(career_->CarModelList().size());
    // The limits below depend on exactly two models: index 0 has no previous one and index 1 has
    // no next.
    ASSERT_EQ(models, 2);
    auto click = [&](const char16_t* f) {
        MenuItemListPayload p;
        p.args = mp;
        SendMenuMessage(Fn(f), msg::zrMenuClicked, p);
    };
    auto enabled = [&](const char16_t* f) {
        MenuEnabledPayload p;
        p.args = mp;
        SendMenuMessage(Fn(f), msg::zrMenuEnabled, p);
        return p.enabled;
    };
    EXPECT_FALSE(enabled(u"zrPrevPlayerCar"));
    EXPECT_TRUE(enabled(u"zrNextPlayerCar"));
    // A skin other than 0 makes the reset visible, since a skin index belongs to one model and
    // must not carry over to another.
    MultiplayerCar().setup.skin = 3;
    click(u"zrNextPlayerCar");
    // The first click moves from model 0 to 1. The second finds no further model, so the index
    // stays while the scroll still grows.
    click(u"zrNextPlayerCar");
    EXPECT_EQ(MultiplayerCar().carIndex, 1) << "stays at the last model";
    EXPECT_EQ(MultiplayerCar().listScroll, 200) << "the scroll still advances";
    EXPECT_EQ(MultiplayerCar().setup.skin, 0);
    EXPECT_FLOAT_EQ(MultiplayerCar().playerInfoTimer, 0.1f);
    EXPECT_EQ(career_->activeCarIndex, 0);
    EXPECT_EQ(career_->playerCarListScroll, 0) << "the career's list is untouched";
    EXPECT_FALSE(enabled(u"zrNextPlayerCar"));
    // SetUp leaves no career file behind, so any save made by the list would give this read some
    // content.
    EXPECT_TRUE(dir.Read("Misc/Figures.QNS").empty()) << "nothing is saved in MP mode";

    MenuSelectionPayload select;
    select.args = mp;
    // The row's name is taken as the model index.
    select.selected = Item(u"0");
    SendMenuMessage(Fn(u"zrPlayerCars"), msg::zrMenuItemSelectionChanged, select);
    EXPECT_EQ(MultiplayerCar().carIndex, 0);
    EXPECT_EQ(GaragePreview().model, career_->CarModelList()[0].Model());
    select.selected = Item(u"7");
    SendMenuMessage(Fn(u"zrPlayerCars"), msg::zrMenuItemSelectionChanged, select);
    EXPECT_EQ(MultiplayerCar().carIndex, 0) << "a row outside the list changes nothing";
}

TEST_F(CarFiguresTest, ConditionBelowThreeQuartersPreviewsTheCarDamaged) {
    OwnedCar& car = Own(u"Swift");
    // The limit itself still counts as undamaged. 0.75 is exact in a float, so testing right on
    // the boundary is reliable.
    car.setup.condition = 0.75f;
    PreviewOwnedCar(car, 0);
    EXPECT_FALSE(GaragePreview().damaged);
    car.setup.condition = 0.749f;
    PreviewOwnedCar(car, 0);
    EXPECT_TRUE(GaragePreview().damaged);
}

}  // namespace
}  // namespace zr::test

namespace zr::test {
namespace {

// The race page's other lists: the ghost panel, the ghost lap counts and the opponents' images.
using RacePanelsTest = CarFiguresTest;

TEST_F(RacePanelsTest, TheGhostPanelShowsTheSelectedRaceButNeverTheInvalidOne) {
    MenuItemVector rows;
    MenuUpdateItemsPayload p;
    p.owner = Item(u"panel");
    p.rows = &rows;
    // A selected name that matches no race stands for the invalid race, for which no panel may be
    // built.
    career_->selectedRaceName = u"NoSuchRace";
    SendMenuMessage(Fn(u"zrGhostRacePanel"), msg::zrMenuItemUpdateItems, p);
    EXPECT_TRUE(rows.empty()) << "the invalid race leaves the list as it is";
    career_->selectedRaceName = u"Sprint";
    SendMenuMessage(Fn(u"zrGhostRacePanel"), msg::zrMenuItemUpdateItems, p);
    ASSERT_EQ(rows.size(), 1u) << "Default_GhostRacewindow.zrMenu";
    EXPECT_EQ(rows[0]->GetIntName(), u"Sprint");
    // Comparing pointers shows that the second update kept the same item; a rebuilt row with the
    // same name would pass a check by name.
    zrGameMenuItem* first = rows[0];
    SendMenuMessage(Fn(u"zrGhostRacePanel"), msg::zrMenuItemUpdateItems, p);
    EXPECT_EQ(rows[0], first) << "kept while it shows the selected race";
    for (zrGameMenuItem* r : rows) ReleaseMenuItem(r);
}

TEST_F(RacePanelsTest, GhostLapRowsAndAChoiceThatNamesTheGhostFile) {
    Page("Lap.zrMenu", R"(<zrTextButton><Size x="40" y="20"/></zrTextButton>)");
    // Without MaxLapCount the list has 10 rows. Row names are lap counts starting at 1, unlike the
    // skin rows, which count from 0.
    const struct {
        const char16_t* max;
        size_t rows;
    } cases[] = {{nullptr, 10}, {u"3", 3}};
    for (const auto& c : cases) {
        MenuItemVector rows;
        MenuUpdateItemsPayload p;
        p.args = Args({{u"Template", u"Lap.zrMenu"}});
        // For the default case the argument is left out altogether, not passed as empty text.
        if (c.max) p.args.Set(u"MaxLapCount", c.max);
        p.owner = Item(u"GhostLapCount");
        p.rows = &rows;
        SendMenuMessage(Fn(u"zrGhostLapCount"), msg::zrMenuItemUpdateItems, p);
        ASSERT_EQ(rows.size(), c.rows);
        EXPECT_EQ(rows.front()->GetIntName(), u"1");
        EXPECT_EQ(rows.back()->GetIntName(), FormatString("%d", static_cast<int32_t>(c.rows)));
        SendMenuMessage(Fn(u"zrGhostLapCount"), msg::zrMenuItemUpdateItems, p);
        EXPECT_EQ(rows.size(), c.rows) << "rows are never rebuilt";
        for (zrGameMenuItem* r : rows) ReleaseMenuItem(r);
    }

    // The content is a dummy; the header's values come from the reader installed below.
    dir.Write("Scripts/Sprint_4.zrGhost", "ghost");
    WString asked;
    // The reader captures asked by reference, so it has to be removed before this test returns.
    // That happens right after the selection message.
    SetGhostHeaderReader([&](WStringView file, GhostHeader* header) {
        asked = WString(file);
        header->driverName = u"Ann";
        header->bestLap = 40.0f;
        header->recordedTime = 43.0f;
        return true;
    });
    career_->selectedRaceName = u"Sprint";
    MenuSelectionPayload select;
    select.owner = Item(u"GhostLapCount");
    select.selected = Item(u"4");
    // One selection has three effects, checked below: the lap count is stored in the
    // configuration, the file name is built from race and laps (Sprint and 4 give Sprint_4), and
    // the race's ghost data is read again from that file.
    SendMenuMessage(Fn(u"zrGhostLapCount"), msg::zrMenuItemSelectionChanged, select);
    SetGhostHeaderReader(nullptr);
    EXPECT_EQ(ConfigStore().Find(u"GhostLapCount").GetText(), u"4");
    EXPECT_NE(ConfigFile().find("GhostLapCount"), std::string::npos) << "stored in Config.cfg";
    EXPECT_EQ(asked, u"Scripts\\Sprint_4.zrGhost");
    EXPECT_EQ(career_->FindAvailableRace(u"Sprint").ghostName, u"Ann") << "the selected race's ghost was refreshed";
}

TEST_F(RacePanelsTest, AnOpponentWithoutImageOrIndexGivesNoTexture) {
    career_->selectedRaceName = u"Duel";
    // The indices arrive as text and include -1, so a value below the range must also end without
    // a texture.
    for (const char16_t* index : {u"0", u"1", u"-1"}) {
        MenuImagePayload p;
        p.args = Args({{u"Index", index}});
        SendMenuMessage(Fn(u"zrAIImage"), msg::zrMenuImage, p);
        EXPECT_EQ(p.texture, nullptr) << ToUtf8(index);
    }
}

}  // namespace
}  // namespace zr::test
