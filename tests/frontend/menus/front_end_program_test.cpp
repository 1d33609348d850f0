// The program driven through its menus as a player would: the profile page first; a name typed, a
// difficulty and Create write the profile and open the main page; in the shop, picking the car on
// sale shows it turning in the 3D preview and Buy pays its price (saved); the options page's
// effects slider stores its key in Config.cfg; the race started after buying a car is raced in it.
#include <gtest/gtest.h>

#include "app/program_hooks.h"
#include "core/engine/session_commands.h"
#include "frontend/career/career_data.h"
#include "frontend/core/front_end.h"
#include "frontend/menus/garage_menus.h"
#include "frontend/menus/profile_menus.h"
#include "frontend/menus/simple_functions.h"
#include "frontend/profiles/profile_files.h"
#include "game/session/session_records.h"
#include "gui/menu/game_menu.h"
#include "tests/frontend/menus/recording_launcher.h"
#include "tests/gui/program/program_harness.h"

namespace zr::test {
namespace {

const char kScript[] =
    "VAR VideoMode 800x600@32\r\n"
    "VAR InputDevice Keyboard\r\n"
    "LANGUAGE English\r\n"
    "BLOCK\r\n"
    "CREATEMENU Profile.zrMenu\r\n"
    "MENUENABLED 1\r\n";

// The program with a profile already chosen: the main page first.
const char kMainPageScript[] =
    "VAR VideoMode 800x600@32\r\n"
    "LANGUAGE English\r\n"
    "BLOCK\r\n"
    "CREATEMENU Main.zrMenu\r\n"
    "MENUENABLED 1\r\n";

bool Bright(uint32_t p) {
    return Red(p) > 150 || Green(p) > 150 || Blue(p) > 150;
}

// Text in the pages' white.
bool White(uint32_t p) {
    return Red(p) > 180 && Green(p) > 180 && Blue(p) > 180;
}

// The demo car's red paint, lit or in shade.
bool Paint(uint32_t p) {
    return Red(p) > 90 && Red(p) > 2 * Green(p) && Red(p) > 2 * Blue(p);
}

// The program's menus start with the front-end on the harness's engine, with no profile chosen;
// with a launcher, the races the menus start go to it.
void StartFrontEndWith(ProgramHarness& program, SessionLauncher* launcher = nullptr) {
    program.registerFunctions = [&program, launcher] {
        SetFrontEndEngine(&program.engine);
        SetProfileBaseFolder(std::string());
        CurrentProfilePath().clear();
        DestroyCurrentCareer();
        StartProgramFrontEnd();
        if (launcher) SetFrontEndLauncher([launcher] { return launcher; });
    };
}

TEST(FrontEndProgramTest, AProfileIsMadeFromThePageAndTheOptionsAreStored) {
    ProgramHarness program;
    StartFrontEndWith(program);
    WString firstPage, afterCreate, shopCar, preview;
    int32_t money = 0;
    const WString typed = DefaultProfileName();
    const int code = program.Run(kScript, [&](int frame) {
        ScriptedInputDevice& in = *program.input;
        GameMenu* menu = GetCurrentMenu();
        if (!menu) return false;
        switch (frame) {
            case 1:
                firstPage = menu->GetFile();
                program.Screenshot();
                in.SetCursorPosition(400, 180);  // the name field
                in.Press(255);
                break;
            case 2:
                in.Release(255);
                for (size_t i = 0; i < typed.size(); ++i) in.OnChar(u'\b');
                for (char16_t c : std::u16string(u"Ann")) in.OnChar(c);
                break;
            case 3:
                in.SetCursorPosition(600, 260);  // difficulty "Hard" (2)
                in.Press(255);
                break;
            case 4:
                in.Release(255);
                in.SetCursorPosition(410, 320);  // Create
                break;
            case 5:
                in.Press(255);
                break;
            case 6:
                in.Release(255);
                break;
            case 8:
                afterCreate = menu->GetFile();
                program.Screenshot();
                in.SetCursorPosition(100, 349);  // Shop
                break;
            case 9:
            case 13:
            case 17:
            case 21:
            case 25:
                in.Press(255);
                break;
            case 10:
            case 14:
            case 18:
            case 22:
            case 26:
                in.Release(255);
                break;
            case 12:
                in.SetCursorPosition(100, 115);  // the first car on sale
                break;
            case 16:
                program.Screenshot();
                shopCar = CurrentCareer() && CurrentCareer()->shopCar ? CurrentCareer()->shopCar->name : WString();
                preview = GaragePreview().model;
                in.SetCursorPosition(110, 175);  // Buy
                break;
            case 19:  // the car three frames later, turned on
                program.Screenshot();
                break;
            case 20:
                money = CurrentCareer() ? CurrentCareer()->money : -1;
                program.Screenshot();
                in.SetCursorPosition(545, 495);  // Back
                break;
            case 24:
                in.SetCursorPosition(100, 268);  // Options
                break;
            case 30:
                in.SetCursorPosition(620, 422);  // the effects slider's track
                in.Press(255);
                break;
            case 31:
                in.Release(255);
                break;
            case 33:
                return false;
        }
        return true;
    });
    EXPECT_EQ(code, 0) << program.LogText();
    EXPECT_EQ(firstPage, u"Profile.zrMenu");
    const Shot shot = program.ReadShot(1);
    ASSERT_GT(shot.width, 0) << "the profile page was captured";
    EXPECT_GT(shot.Count(100, 80, 700, 520, Bright), 500) << "the page is drawn";
    EXPECT_EQ(afterCreate, u"Main.zrMenu") << program.LogText();
    EXPECT_EQ(CurrentProfilePath(), u"Misc\\Ann.QNS");
    const std::string profile = program.dir.Read("Misc/Ann.QNS");
    ASSERT_FALSE(profile.empty());
    {
        CareerData back(u"Misc\\Ann.QNS", program.dir.Path());
        EXPECT_EQ(back.playerName, u"Ann");
        EXPECT_EQ(back.difficulty, 2);
        EXPECT_EQ(back.money, 3000) << "15000 less the Swift's 12000, saved";
        ASSERT_EQ(back.ownedCars.size(), 1u);
        EXPECT_EQ(back.ownedCars[0].Model(), u"Swift");
    }
    EXPECT_EQ(shopCar, u"Swift");
    EXPECT_EQ(preview, u"Swift") << "the picked car is shown in the preview";
    // The shop's preview item (220 x 160 at (290, 420) on the screen) shows the car: its red paint,
    // where the page has its plain panel; three frames later the car has turned.
    KeepShots(program.dir, ZR_SHOTS_DIR, {{2, "Main"}, {3, "ShopCarPicked"}, {4, "ShopCarTurned"}, {5, "ShopCarBought"}});
    const Shot picked = program.ReadShot(3), turned = program.ReadShot(4);
    ASSERT_GT(picked.width, 0) << "the shop was captured";
    ASSERT_GT(turned.width, 0);
    const int carPixels = picked.Count(290, 420, 510, 580, Paint);
    EXPECT_GT(carPixels, 150) << "the car shows in the preview";
    EXPECT_EQ(picked.Count(80, 420, 280, 580, Paint), 0) << "beside the preview the page has no car";
    EXPECT_GT(turned.Count(290, 420, 510, 580, Paint), 150);
    EXPECT_GT(picked.CountChanged(turned, 290, 420, 510, 580), 20) << "the car turns";
    EXPECT_EQ(money, 3000);
    const std::string config = program.dir.Read("Config.cfg");
    EXPECT_NE(config.find("VAR FXVolume "), std::string::npos) << config;
    DestroyCurrentCareer();
    // The program's engine is gone: later start-ups in this process must not reach it.
    SetFrontEndEngine(nullptr);
}

// The car bought in the shop is the car the next race is raced in.
TEST(FrontEndProgramTest, TheRaceAfterBuyingTheDemoCarIsRacedInIt) {
    ProgramHarness program;
    RecordingLauncher recorder;
    StartFrontEndWith(program, &recorder);
    int32_t ownedBefore = -1, ownedAfter = -1;
    WString bought, picked;
    size_t openOnMain = 0;
    const int code = program.Run(kMainPageScript, [&](int frame) {
        ScriptedInputDevice& in = *program.input;
        if (!GetCurrentMenu()) return false;
        CareerData* career = CurrentCareer();
        switch (frame) {
            case 1:
                ownedBefore = career ? static_cast<int32_t>(career->ownedCars.size()) : -1;
                in.SetCursorPosition(100, 349);  // Shop
                break;
            case 2:
            case 6:
            case 10:
            case 14:
            case 18:
            case 22:
            case 26:
                in.Press(255);
                break;
            case 3:
            case 7:
            case 11:
            case 15:
            case 19:
            case 23:
            case 27:
                in.Release(255);
                break;
            case 5:
                in.SetCursorPosition(100, 115);  // the first car on sale
                break;
            case 9:
                bought = career && career->shopCar ? career->shopCar->name : WString();
                in.SetCursorPosition(110, 175);  // Buy
                break;
            case 13:
                ownedAfter = career ? static_cast<int32_t>(career->ownedCars.size()) : -1;
                in.SetCursorPosition(530, 512);  // Back
                break;
            case 17:
                openOnMain = GetCurrentMenu()->GetOpenItems().size();
                in.SetCursorPosition(100, 229);  // Career: the race page
                break;
            case 21:
                in.SetCursorPosition(320, 135);  // the second row of the race list: the Duel
                break;
            case 25:
                picked = career ? career->selectedRaceName : WString();
                in.SetCursorPosition(90, 480);  // Start
                break;
            case 31:
                return false;
        }
        return true;
    });
    SetFrontEndLauncher(nullptr);
    EXPECT_EQ(code, 0) << program.LogText();
    EXPECT_EQ(bought, u"Swift");
    EXPECT_EQ(ownedAfter, ownedBefore + 1) << "the car was bought";
    EXPECT_EQ(openOnMain, 1u) << "back on the main page";
    EXPECT_EQ(picked, u"Duel");
    ASSERT_EQ(recorder.starts.size(), 1u) << "Start starts one race\n" << program.LogText();
    EXPECT_NE(recorder.starts[0].rfind(u"CREATESPGAME", 0), 0u) << "not the console's game";
    ASSERT_FALSE(recorder.participants.empty());
    const ParticipantRecord& human = recorder.participants[0];
    EXPECT_EQ(human.computerDriven, 0);
    EXPECT_EQ(human.slot, 0);
    EXPECT_EQ(human.carName, u"Swift") << "the bought car";
    CareerData* career = CurrentCareer();
    ASSERT_NE(career, nullptr);
    ASSERT_NE(career->ActiveCar(), nullptr);
    EXPECT_EQ(career->ActiveCar()->car->name, u"Swift");
    EXPECT_EQ(human.carSetup, career->ActiveCarSetup()) << "in its setup as bought";
    ASSERT_EQ(recorder.participants.size(), 2u) << "the player and the Duel's rival";
    EXPECT_EQ(recorder.participants[1].computerDriven, 1);
    EXPECT_EQ(recorder.participants[1].carName, u"Hauler");
    DestroyCurrentCareer();
    SetFrontEndEngine(nullptr);
}

// The main page leads to the ghost races, listed by name; the race picked there with a click on its
// row shows its ghost panel and its car turning in the preview.
TEST(FrontEndProgramTest, TheGhostRacePageShowsThePanelAndTheCarOfThePickedRace) {
    ProgramHarness program;
    StartFrontEndWith(program);
    size_t openBefore = 0, openAfter = 0;
    WString picked, shown;
    const int code = program.Run(kMainPageScript, [&](int frame) {
        ScriptedInputDevice& in = *program.input;
        GameMenu* menu = GetCurrentMenu();
        if (!menu) return false;
        switch (frame) {
            case 1:
                openBefore = menu->GetOpenItems().size();
                program.Screenshot();
                in.SetCursorPosition(100, 395);  // Ghost race
                break;
            case 2:
                in.Press(255);
                break;
            case 3:
                in.Release(255);
                break;
            case 6:
                openAfter = menu->GetOpenItems().size();
                program.Screenshot();
                in.SetCursorPosition(320, 120);  // the second row of the race list: the Duel
                break;
            case 7:
                in.Press(255);
                break;
            case 8:
                in.Release(255);
                break;
            case 14:
                program.Screenshot();
                break;
            case 15:
                picked = CurrentCareer() ? CurrentCareer()->selectedRaceName : WString();
                shown = GaragePreview().model;
                program.Screenshot();
                break;
            case 16:
                return false;
        }
        return true;
    });
    EXPECT_EQ(code, 0) << program.LogText();
    EXPECT_EQ(openAfter, openBefore + 1) << "the ghost race page opens over the main page";
    EXPECT_EQ(picked, u"Duel");
    EXPECT_EQ(shown, u"Hauler") << "the Duel's car is in the preview";
    KeepShots(program.dir, ZR_SHOTS_DIR, {{1, "MainPage"}, {2, "GhostRacePage"}, {3, "GhostRacePicked"}, {4, "GhostRaceTurned"}});
    const Shot before = program.ReadShot(2), after = program.ReadShot(3), later = program.ReadShot(4);
    ASSERT_GT(before.width, 0) << "the ghost race page was captured";
    ASSERT_GT(after.width, 0);
    ASSERT_GT(later.width, 0);
    // The race list (640 x 64 at (80, 100)) names its races: their names and descriptions, side by
    // side, in white.
    EXPECT_GT(before.Count(80, 100, 240, 164, White), 60) << "the first row shows its race";
    EXPECT_GT(before.Count(240, 100, 400, 164, White), 60) << "the second row shows its race";
    // The panel field (640 x 210 at (80, 170)) holds the texts of the race the page opens on (one
    // it can start), then of the race picked.
    EXPECT_GT(before.Count(80, 170, 720, 380, Bright), 300) << "the ghost panel shows a race as the page opens";
    EXPECT_GT(after.CountChanged(before, 80, 170, 720, 380), 100) << "the ghost panel shows the picked race";
    // The preview (320 x 116 at (400, 382)) shows the car, turning.
    EXPECT_GT(after.CountChanged(before, 400, 382, 720, 498), 300) << "the car shows in the preview";
    EXPECT_GT(after.CountChanged(later, 400, 382, 720, 498), 20) << "the car turns";
    DestroyCurrentCareer();
    SetFrontEndEngine(nullptr);
}

}  // namespace
}  // namespace zr::test
