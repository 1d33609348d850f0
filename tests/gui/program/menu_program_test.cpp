// The menus and the console in the running program: the main page drawn and clicked, the options
// page over it with its slider, lists and drop-down reaching the functions bound by name, Escape
// back; the console sliding in, running a typed line, recalling it and handing the keyboard back.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

#include "core/window/window.h"
#include "gui/console/gui_console.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_functions.h"
#include "gui/widgets/dialog.h"
#include "gui/widgets/multi_list.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/program/player_plan.h"
#include "tests/gui/program/program_harness.h"

namespace zr::test {
namespace {

bool Near(uint32_t p, int r, int g, int b, int tolerance = 4) {
    return std::abs(Red(p) - r) <= tolerance && std::abs(Green(p) - g) <= tolerance &&
           std::abs(Blue(p) - b) <= tolerance;
}
bool White(uint32_t p) {
    return Red(p) > 200 && Green(p) > 200 && Blue(p) > 200;
}
// The selected colour (0.95, 0.55, 0) on glyph cores.
bool Orange(uint32_t p) {
    return Red(p) > 180 && Green(p) > 80 && Green(p) < 170 && Blue(p) < 70;
}

const char kMenuScript[] =
    "VAR VideoMode 800x600@32\r\n"
    "LANGUAGE English\r\n"
    "BLOCK\r\n"
    "CREATEMENU Main.zrMenu\r\n"
    "MENUENABLED 1\r\n";

TEST(MenuProgramTest, MainPageHoverClickOptionsAndBack) {
    ProgramHarness program;
    RecordingFunction music, shadows, modes;
    shadows.initSelection = u"0";
    modes.rowCount = 12;
    modes.rowTemplate = u"OptionsRow.zrMenu";
    program.registerFunctions = [&] {
        MenuFunctionRegistry::AddNamed(&music, u"zrMusicVolume");
        MenuFunctionRegistry::AddNamed(&shadows, u"zrShadowQuality");
        MenuFunctionRegistry::AddNamed(&modes, u"zrVideoMode");
    };
    zrMultiList* modeList = nullptr;
    size_t openAfterEscape = 0;
    float mainFadeAfterEscape = 0.0f;
    float scrolled = -1.0f;
    int step = 0;
    const int code = program.Run(kMenuScript, [&](int frame) {
        ScriptedInputDevice& in = *program.input;
        GameMenu* menu = GetCurrentMenu();
        EXPECT_NE(menu, nullptr);
        if (!menu) return false;
        switch (frame) {
            case 1:  // the main page as it opens; the pointer goes over Options
                program.Screenshot();
                in.SetCursorPosition(100, 268);
                break;
            case 2:  // Options hovered; click it
                program.Screenshot();
                in.Press(255);
                break;
            case 3:  // Options pushed, the main page fading (fade speed 1, frame 0.05 s: 0.75)
                program.Screenshot();
                in.Release(255);
                break;
            case 4:  // 0.5
                program.Screenshot();
                EXPECT_EQ(menu->GetOpenItems().size(), 2u);
                in.SetCursorPosition(560, 152);  // the slider's track
                in.Press(255);
                break;
            case 5:
                in.Release(255);  // the press started the drag; it goes on until this release
                in.SetCursorPosition(650, 152);
                break;
            case 7:  // the wheel over the display modes
                in.SetCursorPosition(600, 300);
                in.QueueMouseMotion(0, 0, 1);
                break;
            case 8:
                for (const auto& c : modes.calls)
                    if (c.message == "updateItems") modeList = dynamic_cast<zrMultiList*>(c.item);
                if (modeList) scrolled = modeList->Panel().ScrollBar().position.y;
                in.SetCursorPosition(600, 200);  // the shadows drop-down, closed
                in.QueueMouseMotion(0, 0, 1);
                break;
            case 9:
                in.Press(255);  // open it
                break;
            case 10:
                in.Release(255);
                break;
            case 11:
                in.SetCursorPosition(570, 268);  // the third row, "High"
                in.Press(255);
                break;
            case 12:
                in.Release(255);
                in.Press(1);  // Escape
                break;
            case 13:
                in.Release(1);
                break;
            case 14:
                openAfterEscape = menu->GetOpenItems().size();
                if (auto* d = dynamic_cast<zrDialog*>(menu->GetRootItem())) mainFadeAfterEscape = d->fade;
                program.Screenshot();
                break;
            default:
                break;
        }
        step = frame;
        return frame < 15;
    });
    ASSERT_EQ(code, 0);
    ASSERT_EQ(step, 15);
    SCOPED_TRACE(program.LogText());

    // The framed dialog with its texts.
    Shot main = program.ReadShot(1);
    ASSERT_EQ(main.width, 800);
    EXPECT_TRUE(Near(main.At(50, 440), 0x1c, 0x2c, 0x58)) << std::hex << main.At(50, 440);
    EXPECT_TRUE(Near(main.At(190, 150), 0xc8, 0xc8, 0xd8)) << std::hex << main.At(190, 150);
    EXPECT_TRUE(Near(main.At(20, 20), 0, 0, 0));
    EXPECT_GT(main.Count(80, 220, 300, 250, White), 20) << "Single player";
    EXPECT_GT(main.Count(80, 260, 300, 290, White), 20) << "Options";
    EXPECT_GT(main.Count(60, 170, 320, 200, White), 20) << "the title";
    EXPECT_EQ(main.Count(0, 0, 800, 600, Orange), 0);

    // The hovered button takes its selected colour; the others keep theirs. (The cursor, a
    // chequered square, lies at (100, 268) to (112, 280).)
    Shot hover = program.ReadShot(2);
    EXPECT_GT(hover.Count(80, 260, 300, 290, Orange), 10);
    EXPECT_EQ(hover.Count(80, 260, 100, 290, White) + hover.Count(112, 260, 300, 290, White), 0);
    EXPECT_GT(hover.Count(80, 220, 300, 250, White), 20);
    EXPECT_EQ(hover.Count(80, 220, 300, 250, Orange), 0);

    // Options over the main page, which fades out at its own speed: its fill and then its frame
    // are drawn with the fade as their alpha over the black frame.
    auto faded = [](float a) {
        return std::array<int, 3>{static_cast<int>(0xc8 * a + 0x1c * a * (1 - a)),
                                  static_cast<int>(0xc8 * a + 0x2c * a * (1 - a)),
                                  static_cast<int>(0xd8 * a + 0x58 * a * (1 - a))};
    };
    Shot fading = program.ReadShot(3), half = program.ReadShot(4);
    const auto f75 = faded(0.75f), f50 = faded(0.5f);
    EXPECT_TRUE(Near(fading.At(190, 150), f75[0], f75[1], f75[2])) << std::hex << fading.At(190, 150);
    EXPECT_TRUE(Near(half.At(190, 150), f50[0], f50[1], f50[2])) << std::hex << half.At(190, 150);
    EXPECT_TRUE(Near(fading.At(770, 510), 0x1c, 0x2c, 0x58)) << "the options page";

    // The slider's drag, the list's wheel and the drop-down reached the functions of the page.
    bool middle = false;
    for (const auto& c : music.calls)
        if (c.message == "valueChanged" && std::fabs(c.value - 0.5f) < 0.01f) middle = true;
    EXPECT_TRUE(middle) << "the music slider (0 to 1) dragged to the middle of its track gives 0.5";
    ASSERT_NE(modeList, nullptr);
    EXPECT_FLOAT_EQ(scrolled, 75.0f) << "half a page down";
    std::vector<WString> picked;
    for (const auto& c : shadows.calls)
        if (c.message == "selection" && c.item) picked.push_back(c.name);
    EXPECT_EQ(picked, (std::vector<WString>{u"0", u"1", u"2"}))
        << "the row named at the start, the wheel's next row, then the row clicked";

    // Escape returned to the main page, opaque again.
    EXPECT_EQ(openAfterEscape, 1u);
    EXPECT_FLOAT_EQ(mainFadeAfterEscape, 1.0f);
    EXPECT_TRUE(Near(program.ReadShot(5).At(190, 150), 0xc8, 0xc8, 0xd8));
}

bool ValidRtf(const std::string& doc) {
    if (doc.rfind("{\\rtf1\r\n{\\colortbl;", 0) != 0) return false;
    if (doc.size() < 3 || doc.compare(doc.size() - 3, 3, "}\r\n") != 0) return false;
    int depth = 0;
    for (size_t i = 0; i < doc.size(); ++i) {
        if (doc[i] == '\\') {
            ++i;
            continue;
        }
        if (doc[i] == '{') ++depth;
        if (doc[i] == '}' && --depth < 0) return false;
    }
    return depth == 0;
}

TEST(ConsoleProgramTest, TheConsoleSlidesInRunsATypedLineAndHandsTheKeyboardBack) {
    ProgramHarness program;
    program.dt = 0.25f;
    zrTextField pageField;  // a text field of a page that had the keyboard before the console
    OpenItemList pageList;
    float fadeAt2 = -1, fadeAt5 = -1;
    std::vector<WString> lastRows, linesAfterVer;
    WString recalled, consoleTextAfterClose;
    std::vector<bool> rtfValid;
    std::string rtfAfterVer;
    const int code = program.Run(
        "VAR VideoMode 800x600@32\r\nLANGUAGE English\r\nBLOCK\r\nRTFCONSOLE Console.rtf\r\n", [&](int frame) {
            ScriptedInputDevice& in = *program.input;
            auto* console = dynamic_cast<zrGUIConsole*>(program.engine.GetConsole());
            EXPECT_NE(console, nullptr);
            if (!console) return false;
            rtfValid.push_back(ValidRtf(program.dir.Read("Console.rtf")));
            switch (frame) {
                case 1: {
                    MenuItemListPayload p;
                    p.list = &pageList;
                    SendMenuMessage(&pageField, msg::zrMenuActivate, p);
                    in.Press(kKeyTilde);
                    break;
                }
                case 2:  // opened in this frame's input step; one quarter shown
                    in.Release(kKeyTilde);
                    fadeAt2 = console->GetConsoleFade();
                    program.Screenshot();
                    break;
                case 5:  // fully shown after four frames
                    fadeAt5 = console->GetConsoleFade();
                    program.Screenshot();
                    for (char16_t c : WString(u"VER")) in.OnChar(c);
                    in.Press(28);
                    break;
                case 6:  // Enter was taken in this frame; the line runs at its end
                    in.Release(28);
                    break;
                case 7:
                    rtfAfterVer = program.dir.Read("Console.rtf");
                    linesAfterVer = console->GetLines().Lines();
                    program.Screenshot();
                    in.Press(kKeyUp);
                    break;
                case 8:
                    in.Release(kKeyUp);
                    recalled = console->GetInput().GetText();
                    in.Press(kKeyTilde);  // close
                    break;
                case 9:
                    in.Release(kKeyTilde);
                    in.OnChar(u'x');
                    // The window's typed characters: the console keys never reach a text field.
                    if (WindowBase* w = program.engine.GetWindow()) {
                        intptr_t r = 0;
                        w->Dispatch(kMsgChar, u'`', 0, &r);
                        w->Dispatch(kMsgChar, u'~', 0, &r);
                        w->Dispatch(kMsgChar, u'y', 0, &r);
                    }
                    consoleTextAfterClose = console->GetInput().GetText();
                    break;
                default:
                    break;
            }
            return frame < 10;
        });
    ASSERT_EQ(code, 0);
    SCOPED_TRACE(program.LogText());

    EXPECT_FLOAT_EQ(fadeAt2, 0.25f);
    EXPECT_FLOAT_EQ(fadeAt5, 1.0f);
    // A quarter shown: the page (800 by 600) is drawn 450 up, its bottom edge at 148..149.
    Shot quarter = program.ReadShot(1);
    ASSERT_EQ(quarter.height, 600);
    EXPECT_TRUE(Near(quarter.At(400, 148), 180, 180, 194, 6)) << std::hex << quarter.At(400, 148);
    EXPECT_TRUE(Near(quarter.At(400, 100), 14, 18, 21, 6)) << std::hex << quarter.At(400, 100);
    EXPECT_TRUE(Near(quarter.At(400, 300), 0, 0, 0)) << "below the page";
    Shot full = program.ReadShot(2);
    EXPECT_TRUE(Near(full.At(400, 598), 180, 180, 194, 6)) << std::hex << full.At(400, 598);

    // The echo and the version are the last lines, and the screenshot shows text in the last rows.
    ASSERT_GE(linesAfterVer.size(), 2u);
    EXPECT_EQ(linesAfterVer[linesAfterVer.size() - 2], u"VER");
    EXPECT_EQ(linesAfterVer.back(), u"zrEngine [Build 3.5.250]");
    Shot ran = program.ReadShot(3);
    const size_t rows = linesAfterVer.size();
    const int echoTop = 8 + 20 * static_cast<int>(rows - 2), versionTop = echoTop + 20;
    EXPECT_GT(ran.Count(8, echoTop, 200, echoTop + 20, White), 20) << "VER";
    EXPECT_GT(ran.Count(8, versionTop, 300, versionTop + 20, White), 60) << "the version";
    EXPECT_NE(rtfAfterVer.find("\\cf0 VER\\par\r\n\\cf0 zrEngine [Build 3.5.250]\\par\r\n}\r\n"), std::string::npos)
        << rtfAfterVer;
    for (size_t i = 0; i < rtfValid.size(); ++i) EXPECT_TRUE(rtfValid[i]) << "frame " << i + 1;

    EXPECT_EQ(recalled, u"VER");
    EXPECT_EQ(pageField.GetText(), u"xy") << "typed text goes back to the page's field";
    EXPECT_EQ(consoleTextAfterClose, u"VER");
}

// The program's own SDL input device, fed as a player's hands feed it: clicks and keys go into
// SDL's event queue, the window reads them, and the menus and the console act on them.
TEST(PlayerInputProgramTest, ClicksKeysAndTypedTextThroughSdlReachTheMenusAndTheConsole) {
    ProgramHarness program;
    program.realInput = true;
    GameMenu* menu = nullptr;
    std::vector<WString> lines;
    PlayerPlan plan;
    plan.describe = [] { return OpenPagesText(); };
    plan.WaitFor("the main page", 20, [&] {
        menu = GetCurrentMenu();
        return menu && menu->IsEnabled() && menu->GetOpenItems().size() == 1;
    });
    plan.ClickOn(u"Options");
    plan.WaitFor("the options page over the main page", 10, [&] { return menu->GetOpenItems().size() == 2; });
    plan.Tap(SDL_SCANCODE_ESCAPE);
    plan.WaitFor("back on the main page", 10, [&] { return menu->GetOpenItems().size() == 1; });
    plan.Tap(SDL_SCANCODE_GRAVE);
    plan.WaitFor("the console open", 10, [&] {
        auto* console = dynamic_cast<zrGUIConsole*>(program.engine.GetConsole());
        return console && console->GetConsoleFade() > 0.0f;
    });
    plan.Type("VER");
    plan.Tap(SDL_SCANCODE_RETURN);
    plan.WaitFor("the typed line run", 10, [&] {
        auto* console = dynamic_cast<zrGUIConsole*>(program.engine.GetConsole());
        if (console) lines = console->GetLines().Lines();
        return lines.size() >= 2 && lines[lines.size() - 2] == u"VER";
    });
    const int code = program.Run(kMenuScript, [&](int) { return plan.Frame(); });
    ASSERT_EQ(code, 0);
    SCOPED_TRACE(program.LogText());
    EXPECT_EQ(program.input, nullptr) << "the platform's input device, not a scripted one";
    EXPECT_TRUE(plan.Done()) << plan.failed;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), u"zrEngine [Build 3.5.250]");
}

}  // namespace
}  // namespace zr::test
