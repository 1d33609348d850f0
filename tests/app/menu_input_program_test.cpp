// The menus' mouse and text fields as a player uses them, in the program itself (ShippedProgram) in
// full screen: the cursor follows the pointer's place as the system gives it, a click anywhere in
// a text field's box starts typing there, a name the game remembered is replaced by what is typed,
// and Return in the profile's name creates the profile.
#include <gtest/gtest.h>

#include <string>

#include "core/window/window.h"
#include "devices/input/input_manager.h"
#include "frontend/career/career_data.h"
#include "frontend/menus/profile_menus.h"
#include "frontend/menus/text_fields.h"
#include "gui/menu/menu_functions.h"
#include "gui/menu/menu_services.h"
#include "gui/fonts/font.h"
#include "gui/menu/game_menu.h"
#include "gui/widgets/dialog.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/text_button.h"
#include "gui/widgets/text_field.h"
#include "platform/window/app_window.h"
#include "tests/app/shipped_program.h"
#include "tests/devices/input/sdl_events.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/program/player_plan.h"

namespace zr::test {
namespace {

zrTextField* Field(const char16_t* function) {
    return dynamic_cast<zrTextField*>(MenuFunctionRegistry::Find(function));
}

// What a field's item shows now (its text function's answer, the caret left out).
std::u16string Shown(const char16_t* intName) {
    zrTextButton* b = FindOpenButton(intName);
    if (!b) return u"<not shown>";
    std::u16string t = b->QueryText();
    for (char16_t caret : {u'_', u' '})
        if (!t.empty() && t.back() == caret) t.pop_back();
    return t;
}

TEST(MenuInputProgramTest, FullScreenPointerAndAClickInTheMiddleOfEachTextFieldTypesThere) {
    ShippedProgram program;
    program.fullScreen = true;
    // The account name the last login remembered.
    program.dir.Write("Config.cfg", program.dir.Read("Config.cfg") + "VAR QLS_LOGIN demo2\r\n");
    PlayerPlan plan;
    plan.describe = [] { return OpenPagesText(); };
    // The desktop may be larger than the frame, which full screen then shows scaled.
    plan.frameToWindow = [&program](int* x, int* y) {
        WindowBase* window = program.engine.GetWindow();
        platform::AppWindow* app = window ? window->GetPlatformWindow() : nullptr;
        if (!app) return;
        const platform::WindowRect r = platform::FitFrameInWindow(800, 600, app->ClientWidth(), app->ClientHeight());
        *x = r.left + *x * r.Width() / 800;
        *y = r.top + *y * r.Height() / 600;
    };

    struct Cursor {
        int x = -1, y = -1;
    };
    Cursor atStart, afterJump;
    bool nameFocused = false, loginFocused = false, passFocused = false, hostFocused = false;
    std::u16string loginName, hostShown, playerName;

    plan.WaitFor("the profile page", 600, [] { return TopOpenPageIs(u"Profile.zrMenu"); });
    plan.Do("the cursor at the start", [&] {
        if (InputManager* in = MenuInput()) atStart = {in->GetCursorPosition().x, in->GetCursorPosition().y};
    });
    // A pointer that jumps (a tablet, a remote desktop): a place, and no movement.
    plan.Do("the pointer jumps", [&plan] {
        int x = 613, y = 477;
        plan.frameToWindow(&x, &y);
        PushMotion(x, y, 0, 0);
    });
    plan.Frames("the jump reaches the menus", 2);
    plan.Do("the cursor after the jump", [&] {
        if (InputManager* in = MenuInput()) afterJump = {in->GetCursorPosition().x, in->GetCursorPosition().y};
    });

    // The profile's name: a click right of the remembered "Player", a new name typed, Return.
    plan.ClickInBox(u"ProfileName");
    plan.Do("the name field", [&] { nameFocused = ProfileNameField() && ProfileNameField()->IsFocused(); });
    plan.Type("Ann");
    plan.Tap(SDL_SCANCODE_RETURN);
    plan.WaitFor("the main page after Return", 100, [] { return TopOpenPageIs(u"Main.zrMenu"); });
    plan.Do("the profile's name", [&] {
        if (CareerData* c = CurrentCareer()) playerName = c->playerName;
    });

    // The login page: the remembered account name is replaced, the password taken in its box.
    plan.ClickOn(u"Online");
    plan.WaitFor("the login page", 100, [] { return TopOpenPageIs(u"Login.zrMenu"); });
    plan.ClickInBox(u"LoginName");
    plan.Do("the account field", [&] { loginFocused = Field(u"zrLoginName") && Field(u"zrLoginName")->IsFocused(); });
    plan.Type("demo2");
    plan.Do("the account name", [&] {
        if (zrTextField* f = Field(u"zrLoginName")) loginName = f->GetText();
    });
    plan.ClickInBox(u"LoginPass");
    plan.Do("the password field", [&] { passFocused = Field(u"zrLoginPass") && Field(u"zrLoginPass")->IsFocused(); });
    plan.Tap(SDL_SCANCODE_ESCAPE);
    plan.WaitFor("the main page again", 100, [] { return TopOpenPageIs(u"Main.zrMenu"); });

    // A fresh game's host name: typed in its box and shown there.
    plan.ClickOn(u"Multiplayer");
    plan.WaitFor("the multiplayer page", 100, [] { return TopOpenPageIs(u"MP_Find.zrMenu"); });
    plan.ClickInBox(u"HostName");
    plan.Do("the host name field", [&] { hostFocused = Field(u"zrMPHostName") && Field(u"zrMPHostName")->IsFocused(); });
    plan.Type("Ann's race");
    plan.Frames("the typing shows", 2);
    plan.Do("the host name shown", [&] { hostShown = Shown(u"HostName"); });
    plan.Tap(SDL_SCANCODE_RETURN);
    plan.Frames("Return", 2);

    const int code = program.Run([&](int) { return plan.Frame(); }, 3000);
    SCOPED_TRACE(program.LogText());
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(plan.Done()) << plan.failed;
    EXPECT_EQ(atStart.x, 400) << "the cursor starts in the middle of the screen";
    EXPECT_EQ(atStart.y, 300);
    EXPECT_NEAR(afterJump.x, 613, 1) << "the cursor follows the pointer's place in full screen";
    EXPECT_NEAR(afterJump.y, 477, 1);
    EXPECT_TRUE(nameFocused);
    EXPECT_EQ(playerName, u"Ann") << "Return creates the profile of the name typed over the remembered one";
    EXPECT_TRUE(loginFocused);
    EXPECT_EQ(loginName, u"demo2") << "the remembered account name is replaced, not added to";
    EXPECT_TRUE(passFocused);
    EXPECT_TRUE(hostFocused);
    EXPECT_EQ(hostShown, u"Ann's race");
    EXPECT_EQ(DefaultServerName(), u"Ann's race");
}

// A click in a text field the player types in puts the caret where it clicked: the new profile's
// name typed without its second letter, the letter put in after a click between the first and the
// rest, and the profile made of the name so mended.
TEST(MenuInputProgramTest, AClickInAFieldBeingTypedInPutsTheCaretWhereItClicked) {
    ShippedProgram program;
    PlayerPlan plan;
    plan.describe = [] { return OpenPagesText(); };
    std::u16string typed, mended, playerName;

    plan.WaitFor("the profile page", 600, [] { return TopOpenPageIs(u"Profile.zrMenu"); });
    plan.ClickInBox(u"ProfileName");
    plan.Type("Jhn");
    plan.Frames("the typing shows", 2);
    plan.Do("the name typed", [&] {
        if (ProfileNameField()) typed = ProfileNameField()->GetText();
    });
    plan.ClickAfterCharacters(u"ProfileName", 1);
    plan.Type("o");
    plan.Frames("the letter shows", 2);
    plan.Do("the name mended", [&] {
        if (ProfileNameField()) mended = ProfileNameField()->GetText();
    });
    plan.Tap(SDL_SCANCODE_RETURN);
    plan.WaitFor("the main page", 100, [] { return TopOpenPageIs(u"Main.zrMenu"); });
    plan.Do("the profile's name", [&] {
        if (CareerData* c = CurrentCareer()) playerName = c->playerName;
    });

    const int code = program.Run([&](int) { return plan.Frame(); }, 2000);
    SCOPED_TRACE(program.LogText());
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(plan.Done()) << plan.failed;
    EXPECT_EQ(typed, u"Jhn");
    EXPECT_EQ(mended, u"John") << "the letter goes where the field was clicked";
    EXPECT_EQ(playerName, u"John");
}

// A click on the empty part of a wide box beside a short text does nothing, through SDL's event
// queue: beside Quit on the profile page and on the main page the game goes on, beside Missions the
// main page stays, beside a mission's name on the Missions page no mission starts. The texts of
// those pages show whole in their boxes (the missions' second lines with their descenders).
TEST(MenuInputProgramTest, AClickBesideAShortTextInAWideBoxDoesNothing) {
    ShippedProgram program;
    PlayerPlan plan;
    plan.describe = [] { return OpenPagesText(); };
    std::vector<std::string> profileOverflow, mainOverflow, missionsOverflow;
    auto stays = [&plan](const char* what, const char16_t* page) {
        plan.Frames(std::string("after the click beside ") + what, 10);
        plan.WaitFor(std::string("still on the page after the click beside ") + what, 1,
                     [page] { return TopOpenPageIs(page); });
    };
    plan.WaitFor("the profile page", 600, [] { return TopOpenPageIs(u"Profile.zrMenu"); });
    plan.Frames("the profile page drawn", 3);
    plan.Do("the profile page's texts", [&] { profileOverflow = OverflowingTexts(); });
    plan.ClickOnEmptyBoxPart(u"Quit");
    stays("Quit on the profile page", u"Profile.zrMenu");
    plan.ClickOn(u"Create");
    plan.WaitFor("the main page", 100, [] { return TopOpenPageIs(u"Main.zrMenu"); });
    plan.Frames("the main page drawn", 3);
    plan.Do("the main page's texts", [&] { mainOverflow = OverflowingTexts(); });
    plan.ClickOnEmptyBoxPart(u"Quit");
    stays("Quit on the main page", u"Main.zrMenu");
    plan.ClickOnEmptyBoxPart(u"Missions");
    stays("Missions", u"Main.zrMenu");
    plan.ClickOn(u"Missions");
    plan.WaitFor("the Missions page", 100, [] { return TopOpenPageIs(u"Missions.zrMenu"); });
    plan.Frames("the Missions page drawn", 3);
    plan.Do("the Missions page's texts", [&] { missionsOverflow = OverflowingTexts(); });
    plan.ClickOnEmptyBoxPart(u"Fighters");
    stays("Fighters", u"Missions.zrMenu");

    const int code = program.Run([&](int) { return plan.Frame(); }, 3000);
    SCOPED_TRACE(program.LogText());
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(plan.Done()) << plan.failed;
    EXPECT_TRUE(profileOverflow.empty()) << ::testing::PrintToString(profileOverflow);
    EXPECT_TRUE(mainOverflow.empty()) << ::testing::PrintToString(mainOverflow);
    EXPECT_TRUE(missionsOverflow.empty()) << ::testing::PrintToString(missionsOverflow);
}

// The page of the open dialog whose file is given, or null.
zrDialog* OpenDialog(const char16_t* page) {
    GameMenu* menu = GetCurrentMenu();
    if (!menu) return nullptr;
    for (Entity* e : menu->GetOpenItems())
        if (auto* d = dynamic_cast<zrDialog*>(e); d && WideEqualsNoCase(d->GetSourceFile(), WString(u"Menu\\") + page))
            return d;
    return nullptr;
}

// The pages as a new player meets them: Escape from the online service's page leaves the main menu
// alone on the screen; the options page marks the shadows and the video mode in effect; the main
// menu's "Update the game" fits in the page.
TEST(MenuInputProgramTest, PagesShowWhatIsInEffectAndLeaveNothingBehind) {
    ShippedProgram program;
    PlayerPlan plan;
    plan.describe = [] { return OpenPagesText(); };
    std::string pagesAfterEscape;
    bool shadowsMarked = false;
    std::u16string shadowShown;
    ColorF modeColour{1, 1, 1, 1};
    float updateRight = 0.0f, contentRight = 0.0f;

    plan.WaitFor("the profile page", 600, [] { return TopOpenPageIs(u"Profile.zrMenu"); });
    plan.ClickOn(u"Create");
    plan.WaitFor("the main page", 100, [] { return TopOpenPageIs(u"Main.zrMenu"); });
    plan.Do("the update label", [&] {
        zrDialog* main = OpenDialog(u"Main.zrMenu");
        zrTextButton* update = FindOpenButton(u"Update");
        Font* font = update ? GetMenuFont(update->fontName) : nullptr;
        if (!main || !update || !font) return;
        updateRight = update->GetPos().x + font->GetTextWidth(u"Update the game");
        contentRight = main->width - main->offsetX0 - main->offsetX1;
    });
    plan.ClickOn(u"Online");
    plan.WaitFor("the login page", 100, [] { return TopOpenPageIs(u"Login.zrMenu"); });
    plan.Tap(SDL_SCANCODE_ESCAPE);
    plan.WaitFor("the main page again", 100, [] { return TopOpenPageIs(u"Main.zrMenu"); });
    plan.Do("the pages open", [&] { pagesAfterEscape = OpenPagesText(); });
    plan.ClickOn(u"Options");
    plan.WaitFor("the options page", 100, [] { return TopOpenPageIs(u"Options.zrMenu"); });
    plan.Frames("the options page shows", 3);
    plan.Do("the marks", [&] {
        GameMenu* menu = GetCurrentMenu();
        std::vector<zrGameMenuItem*> items;
        for (Entity* e : menu ? menu->GetOpenItems() : OpenItemList())
            CollectItems(dynamic_cast<zrGameMenuItem*>(e), &items);
        for (zrGameMenuItem* item : items)
            if (auto* list = dynamic_cast<zrListBox*>(item); list && list->GetIntName() == u"ShadowQuality") {
                zrGameMenuItem* row = list->GetSelected();
                shadowsMarked = row != nullptr;
                if (auto* b = dynamic_cast<zrTextButton*>(row)) shadowShown = b->QueryText();
            }
        if (zrTextButton* mode = FindOpenButton(u"800x600@32")) modeColour = mode->QueryColour();
    });

    const int code = program.Run([&](int) { return plan.Frame(); }, 3000);
    SCOPED_TRACE(program.LogText());
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(plan.Done()) << plan.failed;
    EXPECT_EQ(pagesAfterEscape, "pages [Menu\\Main.zrMenu], shown")
        << "Escape from the login page goes back to the main menu, and nothing stays behind it";
    EXPECT_TRUE(shadowsMarked) << "the shadows in effect are shown before any is picked";
    EXPECT_EQ(shadowShown, u"Low");
    EXPECT_NE(modeColour.b, 1.0f) << "the video mode in use is marked";
    EXPECT_GT(updateRight, 0.0f);
    EXPECT_LE(updateRight, contentRight) << "\"Update the game\" fits in the main page";
}

}  // namespace
}  // namespace zr::test
