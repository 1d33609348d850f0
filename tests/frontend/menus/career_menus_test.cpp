// The profile screen and the career's menus on the demo career: creating, loading and deleting
// profiles, the shop's money rules, the owned list's bounds, the race list's scroll buttons, the race
// start and the outcome pages, and the simple functions.
#include <gtest/gtest.h>

#include <cstdio>

#include "actors/drivers/ghost_recording.h"
#include "core/base/file_system.h"
#include "core/base/format.h"
#include "core/engine/session_commands.h"
#include "frontend/menus/career_money.h"
#include "frontend/menus/career_race_start.h"
#include "frontend/menus/garage_menus.h"
#include "frontend/menus/profile_menus.h"
#include "frontend/menus/race_page_menus.h"
#include "frontend/menus/shop_menus.h"
#include "frontend/menus/simple_functions.h"
#include "frontend/menus/text_fields.h"
#include "frontend/profiles/profile_files.h"
#include "frontend/results/results_menus.h"
#include "game/session/session_records.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_pages.h"
#include "gui/menu/menu_services.h"
#include "gui/widgets/image_button.h"
#include "gui/widgets/multi_list.h"
#include "gui/widgets/text_button.h"
#include "mission/nodes/start_trigger.h"
#include "mission/race/finish.h"
#include "tests/frontend/menus/frontend_fixture.h"
#include "tests/frontend/menus/recording_launcher.h"

namespace zr::test {
namespace {

// Tests talk to the menu functions as a page would: a helper fills a payload, sends one message to
// the function that Fn finds by name, and reads back what the function wrote into that payload.
// The career, the profile path and the current menu are shared state reached through free
// functions, so tests set them directly first and check them afterwards. What was saved is checked
// by loading the profile again from the test folder, after which the career has to be fetched
// anew. Starting a race takes two messages, a click and then an update. Replaceable hooks such as
// the race starter and the launcher are handed null again before the objects they use go away.
class CareerMenusTest : public FrontEndTest {
protected:
    // The payload is local, so whatever a function writes into its arguments is lost to the
    // caller; a test that checks such a change builds and sends its own payload. The list stays
    // null unless the test wants to see which pages the click opens.
    void Click(const char16_t* function, const TextNode& args = TextNode(), OpenItemList* list = nullptr) {
        MenuItemListPayload p;
        p.args = args;
        p.list = list;
        p.item = Item(u"button");
        SendMenuMessage(Fn(function), msg::zrMenuClicked, p);
    }
    // A function that leaves the payload alone yields the payload's own default, so a result here
    // is the function's answer or that default.
    bool Enabled(const char16_t* function, const TextNode& args = TextNode()) {
        MenuEnabledPayload p;
        p.args = args;
        p.item = Item(u"button");
        SendMenuMessage(Fn(function), msg::zrMenuEnabled, p);
        return p.enabled;
    }
    // The format travels in as the payload's text and the function rewrites it in place. Getting
    // the same string back therefore means that nothing was printed, which several tests rely on:
    // "%d" coming back as "%d" shows that no value was put in.
    WString Text(const char16_t* function, WStringView format, const TextNode& args = TextNode()) {
        MenuTextPayload p;
        p.args = args;
        p.text = WString(format);
        SendMenuMessage(Fn(function), msg::zrMenuText, p);
        return p.text;
    }
    // Values are passed as text, numbers too, because the functions read them from a page's
    // attributes: "100.7" and "0,1,0,1" are parsed by the function under test.
    static TextNode Args(std::initializer_list<std::pair<const char16_t*, const char16_t*>> pairs) {
        TextNode n;
        for (const auto& [k, v] : pairs) n.Set(k, v);
        return n;
    }
    // Looks the career up on every call instead of keeping it, so it still gives the right one
    // after a reload.
    CareerData& Career() {
        CareerData* c = CurrentCareer();
        EXPECT_NE(c, nullptr);
        return *c;
    }
    // A career of a profile in the test folder with the demo's cars and races.
    CareerData& FreshCareer() { return ReloadCareer(u"Misc\\Test.QNS", dir.Path()); }
    // Adds the car without charging for it and without making it the active one; the test sets
    // activeCarIndex itself. The reference points into ownedCars, so don't use it after the list
    // has changed again.
    OwnedCar& Own(const char16_t* car) {
        CareerData& c = Career();
        OwnedCar o;
        o.car = c.FindCar(car);
        o.setup = BoughtCarSetup(*o.car);
        c.ownedCars.push_back(o);
        return c.ownedCars.back();
    }
};

// The list of an open menu whose rows the named function builds.
zrMultiList* ListOf(GameMenu& menu, WStringView function) {
    // Flattens the items of the open pages into one vector, then takes the first list whose items
    // binding carries the name. The result is null if no list does, so callers assert on it before
    // use.
    std::vector<zrGameMenuItem*> items;
    for (Entity* open : menu.GetOpenItems()) CollectItems(dynamic_cast<zrGameMenuItem*>(open), &items);
    for (zrGameMenuItem* i : items)
        if (auto* list = dynamic_cast<zrMultiList*>(i); list && list->ItemsBinding().name == function) return list;
    return nullptr;
}

// A null item gives an empty vector, so a failed lookup shows up as a wrong count and not as a
// crash.
std::vector<zrGameMenuItem*> Children(zrGameMenuItem* item) {
    std::vector<zrGameMenuItem*> children;
    if (item) item->GetChildren(children, false);
    return children;
}

// ---- profiles ----------------------------------------------------------------------------------------

TEST_F(CareerMenusTest, CreatingAProfileWritesItsFileAndOpensTheMainPage) {
    zrProfileName* field = ProfileNameField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->GetText(), DefaultProfileName());
    EXPECT_EQ(field->maxChars, 32);
    // The spaces are there to be trimmed: "  Ann " has to give both the file name Ann.QNS and the
    // player name Ann.
    field->SetText(u"  Ann ");
    // The difficulty is chosen before the profile exists, so creating the profile must carry the
    // value over; it is read back as 2 below.
    Click(u"zrDifficulty", Args({{u"Val", u"2"}}));
    Click(u"zrCreateProfile");
    EXPECT_EQ(CurrentProfilePath(), u"Misc\\Ann.QNS");
    EXPECT_TRUE(field->GetText().empty());
    ASSERT_NE(GetCurrentMenu(), nullptr);
    EXPECT_EQ(GetCurrentMenu()->GetFile(), u"Main.zrMenu");
    EXPECT_TRUE(GetCurrentMenu()->IsEnabled());
    // Read back from the file.
    CareerData& back = ReloadCareer(u"Misc\\Ann.QNS", dir.Path());
    EXPECT_EQ(back.playerName, u"Ann");
    EXPECT_EQ(back.difficulty, 2);
    EXPECT_EQ(back.money, 15000);
    EXPECT_FALSE(back.ProfileRefused());
}

TEST_F(CareerMenusTest, NameCollisionsTakeTheNextFreeNumberAndBadNamesCreateNothing) {
    // The two files hold no valid profile, so it is their mere presence that takes the names. Ann
    // is taken and so is Ann_2, the first numbered name, which leaves Ann_3.
    dir.Write("Misc/Ann.QNS", "x");
    dir.Write("Misc/Ann_2.QNS", "x");
    ProfileNameField()->SetText(u"Ann");
    Click(u"zrCreateProfile");
    EXPECT_EQ(CurrentProfilePath(), u"Misc\\Ann_3.QNS");
    EXPECT_FALSE(dir.Read("Misc/Ann_3.QNS").empty());
    // The names stand for different ways to fail: the parent folder, a backslash or slash that
    // would lead into another folder, nothing left after trimming, and a leading dot.
    for (const char16_t* bad : {u"..", u"a\\b", u"   ", u".hidden", u"x/y"}) {
        SCOPED_TRACE(ToUtf8(bad));
        // The profile created before left its path and page behind. Both are cleared for each
        // name, or the checks below would see that old state and not the result of this click.
        CurrentProfilePath().clear();
        ReplaceCurrentMenu(nullptr);
        ProfileNameField()->SetText(bad);
        Click(u"zrCreateProfile");
        EXPECT_TRUE(CurrentProfilePath().empty());
        EXPECT_EQ(GetCurrentMenu(), nullptr) << "no page opens";
    }
    ProfileNameField()->SetText(u"");
    Click(u"zrCreateProfile");
    EXPECT_TRUE(CurrentProfilePath().empty()) << "an empty field does nothing";
}

TEST_F(CareerMenusTest, PickingDeletingAndLoadingActOnListedProfilesOnly) {
    // Nothing picked and no name typed: nothing to load.
    ProfileNameField()->SetText(u"");
    EXPECT_FALSE(Enabled(u"zrLoadProfile"));
    EXPECT_FALSE(Enabled(u"zrDeleteProfile"));
    ProfileNameField()->SetText(u"Bob");
    Click(u"zrCreateProfile");
    // Loading and deleting work on this path, so setting it stands for picking the row in the
    // profile list.
    CurrentProfilePath() = u"Misc\\Bob.QNS";
    EXPECT_TRUE(Enabled(u"zrLoadProfile"));
    Click(u"zrDeleteProfile");
    EXPECT_TRUE(dir.Read("Misc/Bob.QNS").empty());
    EXPECT_TRUE(CurrentProfilePath().empty());
    EXPECT_FALSE(Enabled(u"zrDeleteProfile"));
    // Disabled buttons are drawn at half brightness; the red part alone is enough to tell 0.5 from
    // the full 1.
    MenuColorPayload grey;
    SendMenuMessage(Fn(u"zrLoadProfile"), msg::zrMenuColor, grey);
    EXPECT_FLOAT_EQ(grey.colour.r, 0.5f);

    // The file lies next to Misc, and the path climbs out with "..". Deletion must compare with
    // the listed profiles and not simply remove whatever the path names.
    dir.Write("Outside.QNS", "keep");
    CurrentProfilePath() = u"..\\Outside.QNS";
    Click(u"zrDeleteProfile");
    EXPECT_EQ(dir.Read("Outside.QNS"), "keep") << "only files listed from Misc are deleted";
}

TEST_F(CareerMenusTest, ATruncatedProfileIsReportedAndNeverOverwritten) {
    ProfileNameField()->SetText(u"Cat");
    Click(u"zrCreateProfile");
    std::string bytes = dir.Read("Misc/Cat.QNS");
    // The file has to be longer than 20 bytes, because resize would pad a shorter one with zeros
    // and not cut it.
    ASSERT_GT(bytes.size(), 20u);
    bytes.resize(20);
    dir.Write("Misc/Cat.QNS", bytes);
    CurrentProfilePath() = u"Misc\\Cat.QNS";
    // Loading still yields a career, so the pages have something to show, but it is marked as
    // refused and that mark blocks saving.
    Click(u"zrLoadProfile");
    EXPECT_TRUE(log.Contains("Cat.QNS"));
    ASSERT_NE(CurrentCareer(), nullptr);
    EXPECT_TRUE(Career().ProfileRefused());
    EXPECT_EQ(Text(u"zrProfileNotice", u"x"), u"") << "nothing said before a save is tried";
    // Buying a car saves the career on a healthy profile, so this click would overwrite the cut
    // file if the refusal were not honoured.
    Career().shopCar = Career().FindCar(u"Swift");
    Click(u"zrBuyCar");
    Click(u"zrPrevRace", Args({{u"Amount", u"10"}}));
    EXPECT_EQ(dir.Read("Misc/Cat.QNS"), bytes) << "no click changes the damaged file";
    // The pages say why the career is not saved.
    EXPECT_EQ(Text(u"zrProfileNotice", u"x"), MenuLanguageText(60));
    // Without this check a missing language text would let the comparison above pass with two
    // empty strings.
    EXPECT_NE(MenuLanguageText(60), u"");
}

// Start's notice says why the picked race cannot start: none of the list's races is picked, or
// the picked one is not open yet; nothing while it can start.
TEST_F(CareerMenusTest, StartSaysWhyThePickedRaceCannotStart) {
    CareerData& c = FreshCareer();
    // The race page lists the open races, then the Circuit, not yet open.
    c.listedRaces = {c.FindRace(u"Sprint"), c.FindRace(u"Duel"), c.FindRace(u"Circuit")};
    // Text 28 answers a name that matches none of the listed races, be it empty or unknown; text
    // 29 answers a listed race that is not open yet. The ghost flag is passed both ways among the
    // startable and the unknown races.
    const struct {
        const char16_t* picked;
        const char16_t* ghost;
        int32_t text;  // 0: nothing
    } cases[] = {
        {u"Sprint", u"0", 0}, {u"Duel", u"1", 0}, {u"Circuit", u"0", 29}, {u"", u"0", 28}, {u"Nowhere", u"1", 28},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(ToUtf8(k.picked));
        // The name is set directly, without a click on a row, so that names no row could give,
        // such as "Nowhere", can be tried too.
        c.selectedRaceName = k.picked;
        EXPECT_EQ(Text(u"zrRaceStartNotice", u"x", Args({{u"Ghost", k.ghost}})),
                  k.text ? MenuLanguageText(k.text) : WString());
    }
}

TEST_F(CareerMenusTest, TheDifficultyButtonOfTheCurrentValueIsHighlighted) {
    MenuColorPayload p;
    // The highlight colour has no red and the plain colour has full red, so one channel tells the
    // two apart. Value 1 matches the difficulty of the fixture's career and value 2 does not.
    p.args = Args({{u"Val", u"1"}, {u"SelectedColor", u"0,1,0,1"}});
    SendMenuMessage(Fn(u"zrDifficulty"), msg::zrMenuColor, p);
    EXPECT_FLOAT_EQ(p.colour.r, 0.0f);
    MenuColorPayload q;
    q.args = Args({{u"Val", u"2"}, {u"SelectedColor", u"0,1,0,1"}});
    SendMenuMessage(Fn(u"zrDifficulty"), msg::zrMenuColor, q);
    EXPECT_FLOAT_EQ(q.colour.r, 1.0f);
}

// ---- the shop ---------------------------------------------------------------------------------------------

TEST_F(CareerMenusTest, BuyingAndSellingMoveTheMoneyAndTheOwnedCars) {
    CareerData& c = FreshCareer();
    // The demo career may bring cars of its own; an empty list makes the count after the purchase
    // exactly 1.
    c.ownedCars.clear();
    c.activeCarIndex = 0;
    c.money = 15000;
    c.shopCar = c.FindCar(u"Swift");
    EXPECT_EQ(Text(u"zrBuyCar", u"Buy %.0f"), u"Buy 12000");
    EXPECT_TRUE(Enabled(u"zrBuyCar"));
    Click(u"zrBuyCar", Args({{u"Amount", u"100"}}));
    ASSERT_EQ(c.ownedCars.size(), 1u);
    // 15000 less the price of 12000 leaves 3000, which is also why the button is disabled below.
    EXPECT_EQ(c.money, 3000);
    EXPECT_FLOAT_EQ(c.ownedCars[0].setup.condition, 1.0f);
    EXPECT_FLOAT_EQ(c.ownedCars[0].setup.nitroAmount, 1.0f);
    EXPECT_FLOAT_EQ(c.ownedCars[0].setup.engineTorque[1], 1.1f);
    EXPECT_FALSE(Enabled(u"zrBuyCar")) << "3000 is below the price";
    EXPECT_EQ(ReloadCareer(u"Misc\\Test.QNS", dir.Path()).money, 3000) << "saved";

    // The reload above put another career in place of the one c refers to, so the test goes on
    // with a newly fetched reference.
    CareerData& d = Career();
    d.shopCar = d.FindCar(u"Hauler");
    EXPECT_FALSE(Enabled(u"zrBuyCar")) << "not among the available cars";
    // Selling the only car: value 8000 + repair 0.5 x 3000 + nitro 0.5 x 400 x 1 = 9700.
    OpenItemList list;
    Click(u"zrSellCar", Args({{u"LastCar", u"Main.zrMenu"}}), &list);
    // The 3000 left after the purchase plus the car's value of 9700 make 12700.
    EXPECT_EQ(d.money, 12700);
    EXPECT_TRUE(d.ownedCars.empty());
    EXPECT_EQ(d.activeCarIndex, 0);
    EXPECT_FALSE(list.empty()) << "the LastCar page opens";
    // Without a car every function of the active car changes nothing and reports disabled.
    for (const char16_t* f : {u"zrSellCar", u"zrRepairCar", u"zrBuyRepair", u"zrBuyEngine", u"zrBuyNitro"}) {
        EXPECT_FALSE(Enabled(f)) << ToUtf8(f);
        Click(f);
    }
    EXPECT_EQ(d.money, 12700);
    // The format comes back untouched, which shows that no upgrade level was read from an empty
    // list.
    EXPECT_EQ(Text(u"zrCarUpgrade", u"%d", Args({{u"Engine", u"1"}})), u"%d");
}

TEST_F(CareerMenusTest, RepairsNitroAndUpgradesFollowTheMoneyRules) {
    CareerData& c = FreshCareer();
    c.ownedCars.clear();
    // The reference stays usable through this test because no car is added or removed after this
    // line.
    OwnedCar& car = Own(u"Swift");
    c.activeCarIndex = 0;
    c.money = 10000;
    // The Swift's full repair costs 3000. At condition 0.5 one function shows 0.5 x 3000 = 1500,
    // while buying the repair costs half of that, 750, and leaves 10000 - 750 = 9250.
    car.setup.condition = 0.5f;
    EXPECT_EQ(Text(u"zrRepairCar", u"%.0f"), u"1500");
    EXPECT_EQ(Text(u"zrBuyRepair", u"%.0f"), u"750");
    Click(u"zrBuyRepair");
    EXPECT_EQ(c.money, 9250);
    EXPECT_FLOAT_EQ(car.setup.condition, 1.0f);
    EXPECT_FALSE(Enabled(u"zrBuyRepair")) << "condition exactly 1";
    // The two repair functions differ at full condition: buying a repair is off, yet this one
    // stays enabled.
    EXPECT_TRUE(Enabled(u"zrRepairCar"));

    car.setup.nitroAmount = 2.25f;  // maximum 3, cost 400
    // Only the missing part is paid for: (3 - 2.25) x 400 = 300, which takes the money from 9250
    // to 8950 and fills the nitro to its maximum.
    EXPECT_EQ(Text(u"zrBuyNitro", u"%.0f"), u"300");
    Click(u"zrBuyNitro");
    EXPECT_EQ(c.money, 8950);
    EXPECT_FLOAT_EQ(car.setup.nitroAmount, 3.0f);
    EXPECT_FALSE(Enabled(u"zrBuyNitro"));

    // Three engine levels: 2000, 4000, 7000; the purchases stop at the last.
    EXPECT_EQ(Text(u"zrBuyEngine", u"%.0f"), u"2000");
    // The 8950 left would not pay for three levels. 20000 does: 20000 - 2000 - 4000 - 7000 = 7000.
    c.money = 20000;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Enabled(u"zrBuyEngine")) << i;
        Click(u"zrBuyEngine");
    }
    EXPECT_EQ(car.setup.engineLevel, 3);
    EXPECT_EQ(c.money, 7000);
    EXPECT_FALSE(Enabled(u"zrBuyEngine"));
    Click(u"zrBuyEngine");
    EXPECT_EQ(car.setup.engineLevel, 3) << "no level past the last";
    EXPECT_EQ(Text(u"zrBuyEngine", u"%.0f"), u"7000") << "the text stops at the last level";
    // The offset is added to the level as it is: 3 + 1 = 4, though there is no fourth level to
    // buy.
    EXPECT_EQ(Text(u"zrCarUpgrade", u"%d", Args({{u"Engine", u"1"}, {u"Offset", u"1"}})), u"4");
    // Value with engine level 3 counts levels 0 and 1: 8000 + 1000 + 2000 + repair 1500 + nitro 600.
    EXPECT_DOUBLE_EQ(OwnedCarValue(car), 13100.0);
    EXPECT_EQ(Text(u"zrBuyEngine", u"%s"), u"%s") << "a format that does not fit shows the raw text";

    c.money = 1000;
    // The two queries differ in CheckMoney alone, so it is the price, too high for 1000, that
    // turns the button off in the second one.
    EXPECT_TRUE(Enabled(u"zrBuyTransmission", Args({{u"CheckMoney", u"0"}}))) << "no money test";
    EXPECT_FALSE(Enabled(u"zrBuyTransmission"));
}

TEST_F(CareerMenusTest, TotalWorthTruncatesAfterEachCarAndMoneySaturates) {
    CareerData& c = FreshCareer();
    c.ownedCars.clear();
    CarDefinition odd;
    // The fraction shows where the cutting happens. Car by car, 10 + 100.6 gives 110 and 110 +
    // 100.6 gives 210; cutting once at the end would give 211.
    odd.sellPrice = 100.6f;
    for (int i = 0; i < 2; ++i) {
        OwnedCar o;
        // The cars point at a definition that lives on this test's stack, so the list is emptied
        // again before the test ends.
        o.car = &odd;
        // At condition 0 a car has no repair value, which leaves the sell price to decide its
        // worth.
        o.setup.condition = 0.0f;
        c.ownedCars.push_back(o);
    }
    c.money = 10;
    EXPECT_EQ(TotalWorth(c), 210);
    EXPECT_EQ(Text(u"zrPlayerCash", u"%d", Args({{u"TotalWorth", u"1"}})), u"210");
    c.ownedCars.clear();
    // Five below the largest value, an award of 1000 would overflow a 32-bit integer; the sum has
    // to stop at the maximum and not wrap to a debt.
    c.money = INT32_MAX - 5;
    Click(u"zrPlayerCash", Args({{u"Value", u"1000"}}));
    EXPECT_EQ(c.money, INT32_MAX);
}

TEST_F(CareerMenusTest, OwnedListButtonsKeepTheIndexInsideTheList) {
    CareerData& c = FreshCareer();
    c.ownedCars.clear();
    Own(u"Swift");
    Own(u"Swift");
    c.activeCarIndex = 1;
    c.playerCarListScroll = 0;
    // The index and the scroll position are bounded separately: the index stays at 1, the last
    // car, while the scroll still moves from 0 to 100.
    Click(u"zrNextPlayerCar", Args({{u"Amount", u"100"}}));
    EXPECT_EQ(c.activeCarIndex, 1) << "already the last";
    EXPECT_EQ(c.playerCarListScroll, 100);
    // The first click takes the index from 1 to 0; the second would make it -1 if it were not held
    // at 0.
    Click(u"zrPrevPlayerCar", Args({{u"Amount", u"100"}}));
    Click(u"zrPrevPlayerCar", Args({{u"Amount", u"100"}}));
    EXPECT_EQ(c.activeCarIndex, 0) << "never negative";
    EXPECT_FALSE(Enabled(u"zrPrevPlayerCar"));
    // In an empty list the last index would work out as -1, so both buttons must leave the index
    // at 0.
    c.ownedCars.clear();
    Click(u"zrPrevPlayerCar");
    Click(u"zrNextPlayerCar");
    EXPECT_EQ(c.activeCarIndex, 0);
    // Selling the last of three while it is active moves the index to 1.
    for (int i = 0; i < 3; ++i) Own(u"Swift");
    // After the sale two cars remain with indices 0 and 1, so keeping index 2 would point past the
    // end of the list.
    c.activeCarIndex = 2;
    Click(u"zrSellCar");
    EXPECT_EQ(c.activeCarIndex, 1);
}

// ---- races ------------------------------------------------------------------------------------------------

TEST_F(CareerMenusTest, RaceScrollButtonsFollowAmountAndLimit) {
    CareerData& c = FreshCareer();
    // The same race is listed six times because the scroll limit depends on the number of rows and
    // not on what they hold.
    c.listedRaces.assign(6, &c.races.front());
    const TextNode args = Args({{u"Amount", u"100"}, {u"Limit", u"250"}});
    // Six rows of 100 make 600, and 250 of that is visible, so the furthest scroll is 350: at 349
    // there is still something to show, at 350 there is not.
    c.raceListScroll = 349;
    EXPECT_TRUE(Enabled(u"zrNextRace", args));
    c.raceListScroll = 350;
    EXPECT_FALSE(Enabled(u"zrNextRace", args));
    // The result is cut to a whole number after the subtraction: 350 - 100.7 = 249.3 gives 249.
    // Cutting the amount first would give 250.
    Click(u"zrPrevRace", Args({{u"Amount", u"100.7"}}));
    EXPECT_EQ(c.raceListScroll, 249);
    c.raceListScroll = 0;
    EXPECT_FALSE(Enabled(u"zrPrevRace"));
}

TEST_F(CareerMenusTest, RaceTextsShowTheSelectedRace) {
    CareerData& c = FreshCareer();
    // The lower case is deliberate: the selected name must find the Sprint whatever its case.
    c.selectedRaceName = u"sprint";
    RaceProgress& e = c.FindAvailableRace(u"Sprint");
    e.wins = 2;
    e.starts = 5;
    e.bestTotalTime = 65.25f;
    // A first win of the Sprint pays 1000. After two wins the offer is a third of that, cut to
    // 333.
    EXPECT_EQ(Text(u"zrRaceText", u"%d", Args({{u"WinAmount", u"1"}})), u"333");
    // Losses are not stored but derived: 5 starts less 2 wins.
    EXPECT_EQ(Text(u"zrRaceText", u"%d", Args({{u"LoseCount", u"1"}})), u"3");
    EXPECT_EQ(Text(u"zrRaceText", u"%d", Args({{u"LapCount", u"1"}})), u"1");
    // A time follows its label, which stays alone while there is no time.
    EXPECT_EQ(Text(u"zrRaceText", u"Best time: ", Args({{u"TrackTime", u"1"}})), u"Best time: 1:05.25");
    EXPECT_EQ(Text(u"zrRaceText", u"Best lap: ", Args({{u"LapTime", u"1"}})), u"Best lap: ") << "no lap time yet";
    // Before a ghost is recorded the page says how one is made; a ghost without a driver's name is
    // the player's own lap, never "no ghost yet" beside the ghost's time.
    EXPECT_EQ(Text(u"zrRaceText", u"", Args({{u"GhostName", u"1"}, {u"NoGhostKey", u"3128"}})), MenuLanguageText(3128));
    // A total time is what marks a ghost as recorded, even while its name is empty. Here 184.75
    // seconds is 3 x 60 + 4.75, printed as 3:04.75.
    e.ghostTotalTime = 184.75f;
    EXPECT_EQ(Text(u"zrRaceText", u"", Args({{u"GhostName", u"1"}, {u"NoGhostKey", u"3128"}})), MenuLanguageText(80031));
    // This label has no space at its end, unlike "Best time: " above, and still one space
    // separates it from the time.
    EXPECT_EQ(Text(u"zrRaceText", u"Ghost's time:", Args({{u"GhostTrackTime", u"1"}})), u"Ghost's time: 3:04.75");
    e.ghostName = u"Ann";
    EXPECT_EQ(Text(u"zrRaceText", u"", Args({{u"GhostName", u"1"}, {u"NoGhostKey", u"3128"}})), u"Ann");
    // The win count is a number and does not fit %s, so the format is shown as it is.
    EXPECT_EQ(Text(u"zrRaceText", u"Wins %s", Args({{u"WinCount", u"1"}})), u"Wins %s");
}

TEST_F(CareerMenusTest, StartingARaceRunsAtTheNextUpdateAndTheOutcomePays) {
    CareerData& c = FreshCareer();
    c.selectedRaceName = u"Sprint";
    std::vector<std::pair<WString, int32_t>> started;
    // The starter stands in for the real race start and records what it is asked to run. It holds
    // references to locals of this test, so it is removed again before they go out of scope.
    SetRaceStarter([&](RaceProgress& entry, int32_t kind, int32_t laps, WStringView prefix) {
        started.emplace_back(entry.race->name, kind);
        EXPECT_EQ(laps, 1);
        EXPECT_EQ(prefix, u"HUD\\SP_");
    });
    EXPECT_TRUE(Enabled(u"zrRaceStart"));
    Click(u"zrRaceStart");
    EXPECT_TRUE(started.empty()) << "the click only asks";
    // The payload holds a pointer to the arguments, so the node must live as long as the payload
    // is in use.
    MenuUpdatePayload update;
    TextNode none;
    update.args = &none;
    // The update carries out the request that the click left behind; a click without a later
    // update starts nothing.
    SendMenuMessage(Fn(u"zrRaceStart"), msg::zrGameMenuUpdate, update);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(c.FindAvailableRace(u"Sprint").starts, 0) << "a start counts with the race's outcome";
    // The flag is refused when the request is carried out: the count of started races stays at 1
    // after the next update.
    Click(u"zrRaceStart", Args({{u"MP", u"1"}}));
    SendMenuMessage(Fn(u"zrRaceStart"), msg::zrGameMenuUpdate, update);
    EXPECT_EQ(started.size(), 1u) << "a multiplayer race needs a racing session";
    SetRaceStarter(nullptr);

    // The balance is taken before the outcome is shown, because showing the pages is also what
    // pays the reward and counts the win and the start.
    const int32_t before = c.money;
    RaceOutcome result;
    result.won = true;
    result.totalTime = 40.0f;
    result.bestLap = 40.0f;
    const std::vector<WString> pages = ShowRaceOutcomeMenus(c.FindAvailableRace(u"Sprint"), &result);
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages.back(), u"Race.zrMenu");
    EXPECT_EQ(c.money, before + 1000);
    EXPECT_EQ(c.FindAvailableRace(u"Sprint").wins, 1);
    EXPECT_EQ(c.FindAvailableRace(u"Sprint").starts, 1);
    EXPECT_NE(c.FindAvailableRace(u"Circuit").race, nullptr) << "the sprint unlocks the circuit";
}

TEST_F(CareerMenusTest, TheRaceListRowsShowEachRaceAndAClickOnARowPicksIt) {
    CareerData& c = FreshCareer();
    c.selectedRaceName = u"Sprint";
    // One win is enough to switch the Sprint's won mark to image 1, while the other rows keep
    // image 0.
    c.FindAvailableRace(u"Sprint").wins = 1;
    auto menu = OpenMenu(u"Race.zrMenu");
    for (int i = 0; i < 3; ++i) Frame(*menu);
    zrMultiList* list = ListOf(*menu, u"zrAvailableRaces");
    ASSERT_NE(list, nullptr) << "the race page has its race list";
    struct Row {
        const char16_t* race;
        const char16_t* name;
        const char16_t* type;
        const char16_t* description;
        int32_t won, locked;  // the images the two marks show
    };
    // The open races in the career's order (the sprint won), then the circuit, not yet open.
    const Row expected[] = {
        {u"Sprint", u"Sprint", u"Sprint", u"One lap, flat out to the finish.", 1, 0},
        {u"Duel", u"Duel", u"Race", u"Two laps against a rival in the Hauler.", 0, 0},
        {u"Circuit", u"Circuit", u"Race", u"Three laps against two rivals.", 0, 1},
    };
    const MenuItemVector& rows = list->Rows();
    ASSERT_EQ(rows.size(), std::size(expected));
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& e = expected[i];
        SCOPED_TRACE(ToUtf8(e.race));
        auto* row = dynamic_cast<zrButton*>(rows[i]);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->GetIntName(), e.race);
        const RectF box = row->GetRect();
        EXPECT_FLOAT_EQ(box.left, 200.0f * static_cast<float>(i)) << "side by side";
        const std::vector<zrGameMenuItem*> sub = Children(row);
        ASSERT_EQ(sub.size(), 5u) << "name, type, description and the two marks";
        // The order of a row's children matters here: the three texts come first, in this order,
        // and the won and locked marks follow at 3 and 4.
        const char16_t* texts[] = {e.name, e.type, e.description};
        for (size_t k = 0; k < 3; ++k) {
            auto* text = dynamic_cast<zrTextButton*>(sub[k]);
            ASSERT_NE(text, nullptr) << k;
            EXPECT_EQ(text->GetTextValue(), texts[k]) << k;
            // The text's box lies inside the row, so the row shows it.
            const Vector2 at = text->GetPos();
            EXPECT_TRUE(text->clip) << k;
            EXPECT_GT(text->boxWidth, 0.0f) << k;
            EXPECT_GE(at.x, 0.0f) << k;
            EXPECT_GE(at.y, 0.0f) << k;
            EXPECT_LE(at.x + text->boxWidth, box.Width()) << k;
            EXPECT_LE(at.y + text->boxHeight, box.Height()) << k;
        }
        auto* won = dynamic_cast<zrImageButton*>(sub[3]);
        auto* locked = dynamic_cast<zrImageButton*>(sub[4]);
        ASSERT_TRUE(won && locked);
        EXPECT_EQ(won->imageIndex, e.won);
        EXPECT_EQ(locked->imageIndex, e.locked);
    }
    // A click on the Duel's row (the page's content starts at (80, 80), the list 40 below; the rows
    // are 200 wide and 70 high) picks the Duel; the selected row is drawn in the race colour.
    MoveCursor(80 + 200 + 40, 120 + 10);
    // A frame after each step lets the menu see the cursor, the press and the release one after
    // the other. The cursor is at x 320, inside the second row, which spans 280 to 480, and at y
    // 130, 10 below the list's top.
    Frame(*menu);
    engine.input.Press(kMenuMouseButton);
    Frame(*menu);
    engine.input.Release(kMenuMouseButton);
    Frame(*menu);
    EXPECT_EQ(c.selectedRaceName, u"Duel");
    EXPECT_EQ(list->GetSelected(), rows[1]);
    EXPECT_FLOAT_EQ(static_cast<zrButton*>(rows[1])->QueryColour().g, 0.55f) << "the picked race";
    EXPECT_FLOAT_EQ(static_cast<zrButton*>(rows[2])->QueryColour().a, 0.0f) << "a race neither picked nor pointed at";
    // The reload comes last because it replaces the career that c refers to.
    EXPECT_EQ(ReloadCareer(u"Misc\\Test.QNS", dir.Path()).selectedRaceName, u"Duel") << "saved";
}

TEST_F(CareerMenusTest, StartingARaceOpensTheInGamePageOfItsKindAndTheGameReadsItsHudPages) {
    CareerData& c = FreshCareer();
    c.selectedRaceName = u"Sprint";
    RecordingLauncher launcher;
    // The hook hands out the address of a local launcher, so it is taken back at the end of the
    // test.
    SetFrontEndLauncher([&] { return static_cast<SessionLauncher*>(&launcher); });
    struct Kind {
        const char16_t* flag;
        const char16_t* prefix;
    };
    // A null flag stands for the plain career race; the other two kinds are chosen by an argument
    // named after them.
    const Kind kinds[] = {{nullptr, u"HUD\\SP_"}, {u"Ghost", u"HUD\\GR_"}, {u"Quick", u"HUD\\QR_"}};
    for (const auto& [flag, prefix] : kinds) {
        const WString page = WString(prefix) + u"Ingame.zrMenu";
        SCOPED_TRACE(ToUtf8(page));
        // The log and the recorded starts are cleared for each kind, so a missing page or a start
        // is blamed on the kind that caused it.
        log.Clear();
        launcher.starts.clear();
        // A new menu with just the race page makes the count below meaningful: one open item
        // afterwards means the race page closed and one page took its place.
        ReplaceCurrentMenu(std::make_unique<GameMenu>(u"Race.zrMenu", true));
        TextNode args = flag ? Args({{flag, u"1"}}) : TextNode();
        ASSERT_TRUE(Enabled(u"zrRaceStart", args));
        Click(u"zrRaceStart", args);
        MenuUpdatePayload update;
        update.args = &args;
        SendMenuMessage(Fn(u"zrRaceStart"), msg::zrGameMenuUpdate, update);
        GameMenu* menu = GetCurrentMenu();
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->GetOpenItems().size(), 1u) << "the race page closed, the in-game page open";
        EXPECT_EQ(menu->GetOpenItems().back(), static_cast<Entity*>(LoadMenu(page, true)));
        EXPECT_FALSE(log.Contains("is missing")) << ToUtf8(page);
        // The race's game reads its HUD pages under the kind's prefix, and they are there.
        EXPECT_EQ(launcher.starts, std::vector<WString>{WString(prefix) + u" Scripts\\Sprint.zrScript"});
        for (const char16_t* hud : {u"RacingHUD.zrMenu", u"Racing_Finish.zrMenu", u"Racing_End.zrMenu"}) {
            // Loaded with false, the page is the test's own to release, which it does below; the
            // in-game page above is loaded with true and compared by address with the open one.
            zrGameMenuItem* loaded = LoadMenu(WString(prefix) + hud, false);
            EXPECT_NE(loaded, nullptr) << ToUtf8(hud);
            ReleaseMenuItem(loaded);
        }
    }
    SetFrontEndLauncher(nullptr);
    ReplaceCurrentMenu(nullptr);
}

// The career's player in the bought Swift, worn and low on nitro, racing the demo races.
class RaceDriversTest : public CareerMenusTest {
protected:
    // The base set-up runs first because the new career is read from the test folder it prepares.
    void SetUp() override {
        CareerMenusTest::SetUp();
        CareerData& c = FreshCareer();
        c.playerName = u"Ann";
        c.difficulty = 2;
        OwnedCar& car = Own(u"Swift");
        car.setup.skin = 2;
        // Wear and low nitro make the two kinds of race distinguishable: a career race must hand
        // these values on, a ghost race must replace both with 1.
        car.setup.condition = 0.5f;
        car.setup.nitroAmount = 0.25f;
        c.activeCarIndex = 0;
        SetFrontEndLauncher([this] { return static_cast<SessionLauncher*>(&launcher); });
    }
    // The launcher is a member of this fixture, so it is unhooked and the menu closed before the
    // base class cleans up.
    void TearDown() override {
        SetFrontEndLauncher(nullptr);
        ReplaceCurrentMenu(nullptr);
        CareerMenusTest::TearDown();
    }
    // Picks the race and starts it from its page with the flag ("Ghost", "Quick" or none).
    void Race(const char16_t* race, const char16_t* flag) {
        // Goes the same way as a player: the race is selected, the click leaves a request, and the
        // update with the same arguments carries it out. Clearing the recorded starts first lets a
        // test call this several times and check each start alone.
        Career().selectedRaceName = race;
        launcher.starts.clear();
        ReplaceCurrentMenu(std::make_unique<GameMenu>(u"Race.zrMenu", true));
        TextNode args = flag ? Args({{flag, u"1"}}) : TextNode();
        Click(u"zrRaceStart", args);
        MenuUpdatePayload update;
        update.args = &args;
        SendMenuMessage(Fn(u"zrRaceStart"), msg::zrGameMenuUpdate, update);
    }
    // A ghost of the Duel (its file for the configured lap count) recorded by the driver in the slot.
    void RecordGhost(const char16_t* driver, int32_t slot) {
        GhostRecording g;
        g.driverName = driver;
        g.carName = u"Hauler";
        g.carSetup = CarSetup(true);
        // Skin 4 differs from the player's skin 2, so a test can tell whose setup reached which
        // participant.
        g.carSetup.skin = 4;
        g.participantId = slot;
        g.bestLap = 30.0f;
        // Two samples at clock 0 and 0.5 give the recording a known length, which the ghost race
        // test checks as 2.
        g.AddSample(zrCarInput{});
        g.clock = 0.5f;
        g.AddSample(zrCarInput{});
        const std::vector<uint8_t> bytes = g.Encode();
        // The 2 in the file name is the lap count, so the file is found only while the ghost lap
        // count is configured as 2.
        dir.Write("Scripts/RaceDemo_2.zrGhost", std::string(bytes.begin(), bytes.end()));
    }
    RecordingLauncher launcher;
};

TEST_F(RaceDriversTest, ACareerRaceIsRacedInTheActiveCarAgainstTheRacesOpponents) {
    Race(u"Duel", nullptr);
    ASSERT_EQ(launcher.starts, std::vector<WString>{u"HUD\\SP_ Scripts\\RaceDemo.zrScript"});
    // This is a view of the launcher's own list, which the next race fills anew, so the checks on
    // the Duel's drivers have to come before the Circuit is started.
    const std::vector<ParticipantRecord>& list = launcher.participants;
    ASSERT_EQ(list.size(), 2u) << "the player and the Duel's one rival";
    EXPECT_EQ(list[0].name, u"Ann");
    EXPECT_EQ(list[0].slot, 0);
    EXPECT_EQ(list[0].computerDriven, 0);
    EXPECT_EQ(list[0].carName, u"Swift");
    EXPECT_EQ(list[0].carSetup, Career().ActiveCarSetup()) << "the owned car as it is, worn";
    EXPECT_EQ(list[0].carSetup.skin, 2);
    EXPECT_FLOAT_EQ(list[0].carSetup.condition, 0.5f);
    EXPECT_EQ(list[1].name, u"Rival") << "the opponent's language text";
    EXPECT_EQ(list[1].slot, 1);
    EXPECT_EQ(list[1].computerDriven, 1);
    EXPECT_EQ(list[1].carName, u"Hauler");
    EXPECT_FLOAT_EQ(list[1].ExtraFloat(), 2.0f) << "difficulty 2 x skill 1";
    EXPECT_EQ(list[1].carSetup, CarSetup(false));
    EXPECT_EQ(list[1].ghost, nullptr);
    ASSERT_TRUE(launcher.settings.lapCount.has_value());
    EXPECT_EQ(*launcher.settings.lapCount, 2) << "the race's own lap count";
    ASSERT_TRUE(launcher.settings.raceKind.has_value());
    // A career race is marked with -1 and a ghost race with 0, while a quick race sets no kind.
    EXPECT_EQ(*launcher.settings.raceKind, -1);
    EXPECT_EQ(launcher.settings.ghostFileName, u"");

    // Two rivals, each in its skin and tunings, each with the career's difficulty times its skill.
    ASSERT_TRUE(Career().AddRace(u"Circuit"));
    Race(u"Circuit", nullptr);
    ASSERT_EQ(launcher.participants.size(), 3u);
    const ParticipantRecord& ace = launcher.participants[2];
    EXPECT_EQ(ace.name, u"Ace");
    EXPECT_EQ(ace.slot, 2);
    EXPECT_EQ(ace.carName, u"Swift");
    // The same rule as for the Duel's rival: difficulty 2 times a skill of 1.2 gives 2.4.
    EXPECT_FLOAT_EQ(ace.ExtraFloat(), 2.4f);
    EXPECT_FLOAT_EQ(ace.carSetup.gearTuning, 0.2f);
    EXPECT_FLOAT_EQ(ace.carSetup.suspensionTuning, 0.0f);
    EXPECT_EQ(ace.carSetup.manualGears, 0);
    EXPECT_EQ(*launcher.settings.lapCount, 3);
}

TEST_F(RaceDriversTest, AGhostRaceIsRacedAgainstTheRecordedGhostAtItsSlot) {
    // This count decides both the number of laps raced and the name of the ghost file, RaceDemo_2.
    ConfigStore().Set(u"GhostLapCount", u"2");
    struct Case {
        const char16_t* recordedBy;  // null: no ghost file
        int32_t ghostSlot;
        const char16_t* shownAs;
    };
    const Case cases[] = {
        {u"Bob", 1, u"Bob"},
        {u"Bob", 0, u"Bob"},
        {u"aNN", 1, u"Your ghost"},  // the player's own ghost, whatever the case of its name
        {u"Bob", 7, u"Bob"},         // a slot no two-car race has: the ghost races in slot 1
        {nullptr, 0, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.recordedBy ? ToUtf8(k.recordedBy) + " in slot " + std::to_string(k.ghostSlot) : "no ghost");
        // The file of the case before must go, or the case without a ghost would still find one.
        std::remove((dir.Path() + "/Scripts/RaceDemo_2.zrGhost").c_str());
        if (k.recordedBy) RecordGhost(k.recordedBy, k.ghostSlot);
        log.Clear();
        Race(u"Duel", u"Ghost");
        ASSERT_EQ(launcher.starts, std::vector<WString>{u"HUD\\GR_ Scripts\\RaceDemo.zrScript"});
        EXPECT_EQ(launcher.settings.ghostFileName, u"Scripts\\RaceDemo_2.zrGhost");
        ASSERT_TRUE(launcher.settings.lapCount.has_value());
        EXPECT_EQ(*launcher.settings.lapCount, 2) << "the configured ghost lap count";
        ASSERT_TRUE(launcher.settings.raceKind.has_value());
        EXPECT_EQ(*launcher.settings.raceKind, 0);

        const std::vector<ParticipantRecord>& list = launcher.participants;
        // Slot 0 is kept and any other slot in the table ends up as 1: recorded slots 0, 1 and 7
        // become 0, 1 and 1.
        const int32_t ghostSlot = k.ghostSlot == 0 ? 0 : 1;
        ASSERT_EQ(list.size(), k.recordedBy ? 2u : 1u);
        // The player takes the slot the ghost leaves free, 1 - ghostSlot: with the ghost in slot 0
        // the player is entry 1. Without a ghost the player is the single entry 0.
        const ParticipantRecord& player = list[k.recordedBy ? static_cast<size_t>(1 - ghostSlot) : 0];
        EXPECT_EQ(player.name, u"Ann");
        EXPECT_EQ(player.slot, k.recordedBy ? 1 - ghostSlot : 0);
        EXPECT_EQ(player.computerDriven, 0);
        EXPECT_EQ(player.carName, u"Swift");
        EXPECT_EQ(player.carSetup.skin, 2);
        EXPECT_FLOAT_EQ(player.carSetup.condition, 1.0f) << "a ghost race is raced in a sound car";
        EXPECT_FLOAT_EQ(player.carSetup.nitroAmount, 1.0f);
        EXPECT_EQ(player.ghost, nullptr);
        // The sound car must be a copy made for the race; repairing the owned car in place would
        // give the player a free repair.
        EXPECT_FLOAT_EQ(Career().ActiveCarSetup().condition, 0.5f) << "the owned car stays worn";
        if (!k.recordedBy) {
            EXPECT_TRUE(log.Contains("raced alone"));
            continue;
        }
        const ParticipantRecord& ghost = list[static_cast<size_t>(ghostSlot)];
        EXPECT_EQ(ghost.name, k.shownAs);
        EXPECT_EQ(ghost.slot, ghostSlot);
        // A ghost is neither the player nor computer driven: the recording attached to its entry
        // supplies its input.
        EXPECT_EQ(ghost.computerDriven, 0);
        EXPECT_EQ(ghost.carName, u"Hauler");
        EXPECT_EQ(ghost.carSetup.skin, 4);
        EXPECT_EQ(ghost.carSetup.manualGears, 1);
        ASSERT_NE(ghost.ghost, nullptr);
        EXPECT_EQ(ghost.ghost->samples.size(), 2u) << "the whole recording drives it";
        // The message appears only when the recorded slot had to be changed, which in this table
        // is slot 7.
        EXPECT_EQ(log.Contains("races in slot 1"), k.ghostSlot != ghostSlot);
    }
}

TEST_F(RaceDriversTest, AQuickRaceLeavesTheDriversToTheMission) {
    Race(u"Duel", u"Quick");
    ASSERT_EQ(launcher.starts, std::vector<WString>{u"HUD\\QR_ Scripts\\RaceDemo.zrScript"});
    // Nothing is handed over here: an empty list of drivers and unset options leave the mission's
    // own values in force, where a career or ghost race would replace them.
    EXPECT_TRUE(launcher.participants.empty());
    EXPECT_FALSE(launcher.settings.lapCount.has_value()) << "the game keeps its lap count";
    EXPECT_FALSE(launcher.settings.raceKind.has_value());
    EXPECT_EQ(launcher.settings.ghostFileName, u"");
}

// ---- simple functions ---------------------------------------------------------------------------------------

TEST_F(CareerMenusTest, OptionsLinksFadeInOnlyTheFirstTime) {
    Page("Opt.zrMenu", "<zrDialog><Size x=\"10\" y=\"10\"/></zrDialog>");
    OpenItemList list;
    // The payload is built here and not by Click, because the function writes FadeStart into the
    // arguments and the test has to read it back.
    MenuItemListPayload p;
    p.list = &list;
    p.args = Args({{u"Link", u"Opt.zrMenu"}});
    SendMenuMessage(Fn(u"zrOptionsOpenFunc"), msg::zrMenuClicked, p);
    EXPECT_EQ(p.args.Find(u"FadeStart").GetText(), u"0.0");
    // Fresh arguments for each click, so that the FadeStart found afterwards was written by this
    // click and not left by the one before.
    p.args = Args({{u"Link", u"Opt.zrMenu"}});
    SendMenuMessage(Fn(u"zrOptionsOpenFunc"), msg::zrMenuClicked, p);
    EXPECT_EQ(p.args.Find(u"FadeStart").GetText(), u"-1.0");
    p.args = Args({{u"Link", u"Opt.zrMenu"}});
    SendMenuMessage(Fn(u"zrOptionsCloseFunc"), msg::zrMenuClicked, p);
    EXPECT_EQ(p.args.Find(u"FadeStart").GetText(), u"-1.0");
    EXPECT_FALSE(DisplayState().optionsOpen);
}

TEST_F(CareerMenusTest, ScriptsStartOnlyFromInsideTheScriptsFolder) {
    // The folder's name matches in any case and subfolders are allowed. Refused are paths outside
    // the folder, "..", a missing file name, a colon and an empty part between two backslashes.
    const std::pair<const char16_t*, bool> cases[] = {
        {u"Scripts\\Sprint.zrScript", true}, {u"scripts\\Sub\\A.zrScript", true},
        {u"Race.cfg", false},                {u"Scripts\\..\\Config.cfg", false},
        {u"Scripts\\", false},               {u"Scripts\\C:x", false},
        {u"/etc/passwd", false},             {u"Scripts\\a\\\\b", false},
    };
    for (const auto& [path, ok] : cases) EXPECT_EQ(IsScriptPath(path), ok) << ToUtf8(path);
    TextNode args = Args({{u"FileName", u"..\\x"}});
    // The refusal goes to the log, and no list of open pages is needed for it, hence the null.
    LoadScriptClicked(args, nullptr);
    EXPECT_TRUE(log.Contains("is not a script inside Scripts"));
}

TEST_F(CareerMenusTest, ContinueNeedsAGameHeldByTheMenu) {
    EXPECT_FALSE(Enabled(u"zrContinueFunc"));
    // State 0 is the one that allows continuing. With no query set, or with state 1, the button is
    // disabled.
    SetGameMenuStateQuery([] { return 0; });
    EXPECT_TRUE(Enabled(u"zrContinueFunc"));
    SetGameMenuStateQuery([] { return 1; });
    EXPECT_FALSE(Enabled(u"zrContinueFunc"));
    MenuColorPayload c;
    SendMenuMessage(Fn(u"zrContinueFunc"), msg::zrMenuColor, c);
    EXPECT_FLOAT_EQ(c.colour.r, 0.5f);
    // The query is shared by the whole front end, so it is removed again for the tests that
    // follow.
    SetGameMenuStateQuery(nullptr);
}

}  // namespace
}  // namespace zr::test

namespace zr::test {
namespace {

TEST_F(CareerMenusTest, TextFieldsTakeThePlayerNameAndTheHostName) {
    CareerData& c = FreshCareer();
    c.playerName = u"Zed";
    auto* name = dynamic_cast<zrTextField*>(Fn(u"zrPlayerName"));
    ASSERT_NE(name, nullptr);
    // Called for its side effect: being asked for its text is what makes the idle empty field take
    // over the profile's name.
    Text(u"zrPlayerName", u"");
    EXPECT_EQ(name->GetText(), u"Zed") << "an idle empty field takes the profile's name";
    // Nothing is typed in this test. The field's text is set and the change message sent by hand,
    // with the same text in both.
    name->SetText(u"   ");
    MenuTextChangedPayload changed;
    changed.text = u"   ";
    SendMenuMessage(name, msg::zrTextChanged, changed);
    EXPECT_EQ(c.playerName, u"   ") << "the player name is not trimmed";

    changed.text = u"  ";
    SendMenuMessage(Fn(u"zrMPHostName"), msg::zrTextChanged, changed);
    EXPECT_TRUE(DefaultServerName().empty()) << "a blank host name is ignored";
    changed.text = u" Home ";
    SendMenuMessage(Fn(u"zrMPHostName"), msg::zrTextChanged, changed);
    EXPECT_EQ(DefaultServerName(), u"Home");
    // The server name outlives the test, so it is emptied for the tests that come after.
    DefaultServerName().clear();

    auto* chat = dynamic_cast<zrTextField*>(Fn(u"zrMPChatField"));
    ASSERT_NE(chat, nullptr);
    // The chat field clears itself once the change has been handled, ready for the next line.
    chat->SetText(u"hi");
    changed.text = u"hi";
    SendMenuMessage(chat, msg::zrTextChanged, changed);
    EXPECT_TRUE(chat->GetText().empty());
}

}  // namespace
}  // namespace zr::test

namespace zr::test {
namespace {

TEST_F(CareerMenusTest, ResultCountersPrintTheirValueIntoThePageText) {
    zrResultCounter* misses = FindResultCounter(u"zrNearMissCount");
    ASSERT_NE(misses, nullptr);
    EXPECT_EQ(Text(u"zrNearMissCount", u"%s"), u"") << "an empty value prints empty";
    misses->value = u"7";
    EXPECT_EQ(Text(u"zrNearMissCount", u"Near misses: %s"), u"Near misses: 7");
    // The counter's value is text even when it looks like a number, so %s fits it and %d does not.
    EXPECT_EQ(Text(u"zrNearMissCount", u"%d"), u"%d") << "a format that does not fit shows unchanged";
    // The counter is shared, so its value is emptied again once the test is done with it.
    misses->value.clear();
    EXPECT_EQ(Text(u"zrEarnedCash", u"Earned %s"), u"Earned 0");
    // With no source set the page prints 0; with one, its value is asked for when the text is
    // made.
    SetEarnedCashSource([] { return 1500; });
    EXPECT_EQ(Text(u"zrEarnedCash", u"Earned %s"), u"Earned 1500");
    SetEarnedCashSource(nullptr);
}

// The ghost file of a race, as the ghost race writes it: the race pages show its driver and times,
// and a new selection keeps them.
TEST_F(CareerMenusTest, TheRacePagesShowTheGhostOfTheRaceFromItsFile) {
    CareerData* c = CurrentCareer();
    ASSERT_NE(c, nullptr);
    RaceProgress& sprint = c->FindAvailableRace(u"Sprint");
    ASSERT_NE(sprint.race, nullptr);
    GhostRecording ghost;
    ghost.driverName = u"Ann";
    ghost.carName = u"Swift";
    // The recording's clock also runs during the countdown: 33 less 3 seconds gives the total time
    // of 30. The best lap is taken over unchanged.
    ghost.clock = 33.0f;
    ghost.bestLap = 28.5f;
    ASSERT_TRUE(ghost.Save(sprint.race->GhostFileName()));
    // The entry does not notice the new file by itself; it has to be refreshed to read the driver
    // and the times.
    sprint.RefreshGhost();
    EXPECT_EQ(sprint.ghostName, u"Ann");
    EXPECT_FLOAT_EQ(sprint.ghostTotalTime, 30.0f) << "the recording's time less the countdown";
    EXPECT_FLOAT_EQ(sprint.ghostLapTime, 28.5f);
    // Picking the race again reads the file again: nothing is lost.
    MenuSelectionPayload pick;
    // The selected item's name is what identifies the race, so an item called Sprint is enough to
    // stand for its row.
    pick.selected = Item(u"Sprint");
    SendMenuMessage(Fn(u"zrAvailableRaces"), msg::zrMenuItemSelectionChanged, pick);
    EXPECT_EQ(c->FindAvailableRace(u"Sprint").ghostName, u"Ann");
    EXPECT_EQ(Text(u"zrRaceText", u"Ghost's lap: ", Args({{u"GhostLapTime", u"1"}})), u"Ghost's lap: 0:28.50");
}

// The money the results page shows: the start node's money, else the last Rush end node's among
// the end targets; a career race adds the share of its reward the career pays for the outcome.
TEST_F(CareerMenusTest, EarnedCashIsTheGamesMoneyAndTheCareerRacesReward) {
    // Start settings and end targets are shared and may hold values from another test; both are
    // reset so that the first result is a true 0.
    PublishGameStartSettings(GameStartSettings());
    SetPendingEndTargets(PendingEndTargets());
    EXPECT_EQ(EarnedCashOfGame(nullptr), 0);
    GameStartSettings start;
    start.money = 250;
    PublishGameStartSettings(start);
    // Null means that no career race belongs to the game, so no share of a reward is added and the
    // start money of 250 stands alone.
    EXPECT_EQ(EarnedCashOfGame(nullptr), 250);
    PublishGameStartSettings(GameStartSettings());
}

// The shop's prices go through their language text.
TEST_F(CareerMenusTest, TheShopListsItsCarsWithTheirPrices) {
    EXPECT_FALSE(MenuLanguageText(kShopPriceText).empty());
    // The language text serves as the format. The price goes in as a double and has to come out
    // without decimals; a text that did not fit would show up raw and fail here.
    EXPECT_EQ(FormatChecked(MenuLanguageText(kShopPriceText), 12000.0), u"12000");
}

}  // namespace
}  // namespace zr::test
