// The graphical console's parts: the lines it keeps, the rows it fills, the input line's history
// and masking, its opening and closing, and its place in the engine.
#include <gtest/gtest.h>

#include "core/base/secrets.h"
#include "core/engine/engine.h"
#include "devices/frame/frame_devices.h"
#include "gui/console/gui_console.h"
#include "gui/fonts/font.h"
#include "gui/widgets/multi_list.h"
#include "gui/widgets/text_button.h"
#include "tests/gui/gui_fixture.h"

namespace zr::test {
namespace {

// Exercises the console's line store, its input line and the whole console by sending by hand the
// menu messages and key presses that drive them. Results are read back from the rows and the
// history, from the commands collected in engine.queued and from the captured log. The list tests
// register a local zrConsoleLines under the name that the page's Func gives, then send
// zrGameMenuUpdate, which is when rows are made. The last test swaps the fixture's engine for a
// real one and must put it back.
class ConsoleTest : public MenuFixture {
protected:
    // Setting the text alone runs nothing; the zrTextChanged message, carrying the same text,
    // makes the input line act on it: trim, queue, echo, remember and clear.
    void Enter(zrConsoleInput& input, const WString& text) {
        input.SetText(text);
        MenuTextChangedPayload t;
        t.text = text;
        SendMenuMessage(&input, msg::zrTextChanged, t);
    }
    // The step after Press lets the input device take in the key before the message asks about it.
    // Release and a second step end the press, so the next call can press the same key afresh, as
    // the history test does with three Ups in a row.
    void Key(zrConsoleInput& input, int32_t code) {
        engine.input.Press(code);
        engine.Step();
        OpenItemList list{&input};
        MenuInputPayload p;
        p.list = &list;
        SendMenuMessage(&input, msg::zrGameMenuInput, p);
        engine.input.Release(code);
        engine.Step();
    }
};

TEST_F(ConsoleTest, TheLinesKeepTheLast301Messages) {
    zrConsoleLines lines;
    for (int i = 0; i < 350; ++i) lines.Write(FormatString("line %d", i));
    const std::vector<WString> kept = lines.Lines();
    ASSERT_EQ(kept.size(), 301u);
    // Of 350 messages 301 stay, so the oldest 49, numbered 0 to 48, are gone and number 49 comes
    // first.
    EXPECT_EQ(kept.front(), u"line 49");
    EXPECT_EQ(kept.back(), u"line 349");
    EXPECT_EQ(lines.GetName(), u"zrEngine default graphical console");
}

TEST_F(ConsoleTest, RowsAreStampedFromTheTemplateAndFollowTheLines) {
    zrConsoleLines lines;
    MenuFunctionRegistry::Add(&lines);
    Page("List.zrMenu", R"(<zrMultiList><Items Template="ConsoleLine.zrMenu" Func="zrConsoleLines"/>
        <Size x="780" y="100"/><ScrollBar_Element CoordPercX0="1" CoordX0="-8" CoordPercX1="1" CoordPercY1="1"/></zrMultiList>)");
    auto* list = dynamic_cast<zrMultiList*>(LoadMenu(u"List.zrMenu", false));
    ASSERT_NE(list, nullptr);
    // Loading the page stamps nothing; rows appear with the first update message after lines
    // exist.
    EXPECT_TRUE(list->Rows().empty());
    for (int i = 0; i < 12; ++i) lines.Write(FormatString("message %d", i));
    OpenItemList open;
    MenuUpdatePayload u;
    u.list = &open;
    SendMenuMessage(list, msg::zrGameMenuUpdate, u);
    ASSERT_EQ(list->Rows().size(), 12u);
    for (size_t i = 0; i < 12; ++i) {
        auto* row = dynamic_cast<zrTextButton*>(list->Rows()[i]);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->GetTextValue(), FormatString("message %d", static_cast<int>(i)));
        EXPECT_FLOAT_EQ(row->GetPos().y, 20.0f * static_cast<float>(i));
        EXPECT_FLOAT_EQ(row->boxWidth, 770.0f) << "every row is a copy of the template's";
    }
    // Twelve rows 20 apart need 240, more than the list's height of 100, hence the bar.
    EXPECT_TRUE(list->Panel().HasScrollBar());
    const zrScrollBar& bar = list->Panel().ScrollBar();
    EXPECT_FLOAT_EQ(bar.position.y, bar.range.y - bar.page.y) << "the newest line shows";
    // The registry was given the address of a local, so it is taken out before lines goes out of
    // scope.
    MenuFunctionRegistry::Remove(&lines);
}

// A line longer than a row goes on in the rows below it, word by word: nothing of it (a message's
// hint at its end) is cut off at the row's edge.
class ConsoleGlTest : public MenuGlFixture {};

TEST_F(ConsoleGlTest, ALongLineIsWrappedOntoTheRowsBelowIt) {
    zrConsoleLines lines;
    MenuFunctionRegistry::Add(&lines);
    Page("List.zrMenu", R"(<zrMultiList><Items Template="ConsoleLine.zrMenu" Func="zrConsoleLines"/>
        <Size x="780" y="100"/></zrMultiList>)");
    auto* list = dynamic_cast<zrMultiList*>(LoadMenu(u"List.zrMenu", false));
    ASSERT_NE(list, nullptr);
    WString words;
    // Single spaces between words and none at the front let the rows, joined again below, be
    // compared with this string exactly.
    for (int i = 0; i < 60; ++i) words += FormatString("%sword%d", i == 0 ? "" : " ", i);
    lines.Write(u"short");
    lines.Write(words);
    OpenItemList open;
    MenuUpdatePayload u;
    u.list = &open;
    // The second update brings no new lines and must not stamp the rows again, or the joined text
    // would hold the words twice.
    for (int i = 0; i < 2; ++i) SendMenuMessage(list, msg::zrGameMenuUpdate, u);
    // Row 0 is "short", so more than two rows means that the long line took at least two.
    ASSERT_GT(list->Rows().size(), 2u);
    auto* first = dynamic_cast<zrTextButton*>(list->Rows()[0]);
    ASSERT_NE(first, nullptr);
    Font* font = nullptr;
    first->QueryText(&font);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(first->GetTextValue(), u"short");
    WString joined;
    for (size_t i = 1; i < list->Rows().size(); ++i) {
        auto* row = dynamic_cast<zrTextButton*>(list->Rows()[i]);
        ASSERT_NE(row, nullptr);
        EXPECT_LE(font->GetTextWidth(row->GetTextValue()), row->boxWidth) << ToUtf8(row->GetTextValue());
        EXPECT_FLOAT_EQ(row->GetPos().y, 20.0f * static_cast<float>(i));
        // The space at which a line is broken belongs to neither row, so it is put back before
        // every piece but the first.
        joined += (i == 1 ? WString() : WString(u" ")) + row->GetTextValue();
    }
    EXPECT_EQ(joined, words);
    MenuFunctionRegistry::Remove(&lines);
}

TEST_F(ConsoleTest, ATemplateThatIsNotATextButtonMakesNoRowsAndOneLogLine) {
    zrConsoleLines lines;
    MenuFunctionRegistry::Add(&lines);
    Page("NotText.zrMenu", "<zrPanel/>");
    Page("List.zrMenu", R"(<zrMultiList><Items Template="NotText.zrMenu" Func="zrConsoleLines"/></zrMultiList>)");
    auto* list = dynamic_cast<zrMultiList*>(LoadMenu(u"List.zrMenu", false));
    lines.Write(u"one");
    LogCapture log;
    OpenItemList open;
    MenuUpdatePayload u;
    u.list = &open;
    // The template fails on each of the three updates, yet only one report may reach the log, so a
    // bad page does not fill it frame after frame.
    for (int i = 0; i < 3; ++i) SendMenuMessage(list, msg::zrGameMenuUpdate, u);
    EXPECT_TRUE(list->Rows().empty());
    int reports = 0;
    for (const std::string& l : log.Lines())
        if (l.find("does not begin with a text button") != std::string::npos) ++reports;
    EXPECT_EQ(reports, 1);
    MenuFunctionRegistry::Remove(&lines);
}

TEST_F(ConsoleTest, TheHistoryKeepsEachLineOnceAtItsEnd) {
    zrConsoleInput input;
    Enter(input, u"VER");
    Enter(input, u"FPS 1");
    Enter(input, u"  VER  ");
    // The third entry is trimmed to VER and replaces the older one: VER, FPS 1 becomes FPS 1, VER.
    // The empty string at the end is the blank line that Down returns to.
    EXPECT_EQ(input.History(), (std::vector<WString>{u"FPS 1", u"VER", u""}));
    // The queue, unlike the history, keeps repeats: each entered line runs, in order and trimmed.
    EXPECT_EQ(engine.queued, (std::vector<WString>{u"VER", u"FPS 1", u"VER"}));
    EXPECT_TRUE(input.GetText().empty());
    // Browsing starts at the empty last entry. Up goes to VER, then FPS 1, and a third Up stays at
    // the oldest; Down goes back through VER to the empty line and stays there.
    struct Step {
        int32_t key;
        const char16_t* text;
    } steps[] = {{kKeyUp, u"VER"}, {kKeyUp, u"FPS 1"}, {kKeyUp, u"FPS 1"},
                 {kKeyDown, u"VER"}, {kKeyDown, u""}, {kKeyDown, u""}};
    for (const Step& s : steps) {
        Key(input, s.key);
        EXPECT_EQ(input.GetText(), s.text) << s.key;
        EXPECT_EQ(input.GetCursor(), static_cast<int32_t>(WString(s.text).size()));
    }
}

TEST_F(ConsoleTest, ABlankLineIsNotRunEchoedOrRemembered) {
    zrConsoleInput input;
    LogCapture log;
    Enter(input, u"   ");
    EXPECT_TRUE(engine.queued.empty());
    EXPECT_TRUE(log.Lines().empty());
    // Even an unused history holds its empty last entry, so this means nothing was added.
    EXPECT_EQ(input.History(), std::vector<WString>{u""});
    EXPECT_TRUE(input.GetText().empty());
}

TEST_F(ConsoleTest, ALineSettingASecretIsEchoedMaskedAndNotRemembered) {
    // Part of a name is enough, in either case: Passenger counts as secret because of its first
    // four letters, so a harmless value may be masked too.
    struct Case {
        const char16_t* key;
        bool secret;
    } keys[] = {{u"AccountPassword", true}, {u"pass", true},        {u"SessionToken", true},
                {u"ClientSecret", true},    {u"PlayerName", false}, {u"Passenger", true},
                {u"", false}};
    for (const Case& c : keys) EXPECT_EQ(IsSecretKey(c.key), c.secret) << ToUtf8(c.key);

    zrConsoleInput input;
    LogCapture log;
    // Three forms are covered: a name after VAR, a name after set, and a name that is itself the
    // command. The mask is eight asterisks whatever the value's length, so "abc" and "hunter2"
    // look alike.
    Enter(input, u"VAR AccountPassword hunter2");
    Enter(input, u"set ServerToken abc");
    Enter(input, u"PASSWORD letmein");
    Enter(input, u"VAR PlayerName Ann");
    EXPECT_EQ(input.History(), (std::vector<WString>{u"VAR PlayerName Ann", u""}));
    EXPECT_EQ(engine.queued.size(), 4u) << "every line still runs";
    // Masking touches the echo and the history only; the command is queued with its real value.
    EXPECT_EQ(engine.queued[0], u"VAR AccountPassword hunter2");
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"VAR AccountPassword ********", "set ServerToken ********",
                                                     "PASSWORD ********", "VAR PlayerName Ann"}));
    EXPECT_FALSE(log.Contains("hunter2"));
}

TEST_F(ConsoleTest, WithoutAVideoDeviceTheConsoleOpensKeepsItsLinesAndDrawsNothing) {
    zrGUIConsole console;
    console.InputStep(0.1f);  // before the first opening: nothing
    EXPECT_EQ(console.GetMenu(), nullptr);
    // Logged before the first opening, and looked for among the lines later: collecting does not
    // wait for Activate.
    LogMessage("kept while hidden");
    console.Activate();
    ASSERT_NE(console.GetMenu(), nullptr);
    EXPECT_TRUE(console.GetMenu()->IsEnabled());
    EXPECT_TRUE(console.IsOpen());
    EXPECT_EQ(engine.input.TextListeners().front(), &console.GetInput().GetTextInput())
        << "the input line has the keyboard from the first opening";
    // Four updates of 0.25 make one second, enough to open fully.
    for (int i = 0; i < 4; ++i) {
        console.Update(0.25f);
        console.Render();
        console.InputStep(0.25f);
    }
    EXPECT_FLOAT_EQ(console.GetConsoleFade(), 1.0f);
    const std::vector<WString> lines = console.GetLines().Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), u"kept while hidden"), lines.end());
    EXPECT_TRUE(console.GetMenu()->CursorDrawn()) << "open, the console draws its pointer";
    console.Deactivate();
    EXPECT_FALSE(console.IsOpen());
    EXPECT_TRUE(engine.input.TextListeners().empty());
    EXPECT_FALSE(console.GetMenu()->CursorDrawn()) << "sliding away, no pointer over the game";
    console.Update(0.5f);
    console.Update(0.25f);
    // Closing takes the fade down by one per second: 1 - 0.5 - 0.25 = 0.25, so the console is
    // still partly shown when it is activated again below.
    EXPECT_FLOAT_EQ(console.GetConsoleFade(), 0.25f);
    console.InputStep(0.1f);
    console.Activate();
    // Reopening halfway through the slide gives back keyboard and pointer at once, with no update
    // in between.
    EXPECT_EQ(engine.input.TextListeners().front(), &console.GetInput().GetTextInput());
    EXPECT_TRUE(console.GetMenu()->CursorDrawn());
}

TEST_F(ConsoleTest, TheEngineMakesOneConsoleAndNoneAfterItsShutDown) {
    // The fixture's engine is set aside while a real one lives in the block below. The block's end
    // destroys that engine before the fixture's becomes current again.
    SetCurrentEngine(nullptr);
    {
        ManualClock clock;
        zrEngine real(clock);
        int made = 0;
        real.SetConsoleFactory([&made] {
            ++made;
            return new zrGUIConsole;
        });
        AttachDevices(real, nullptr, nullptr, nullptr);
        // Attaching again finds the console already made and leaves the factory alone.
        AttachDevices(real, nullptr, nullptr, nullptr);
        EXPECT_EQ(made, 1);
        EXPECT_NE(real.ExecuteCommand(u"NOSUCH", u""), true);
        real.Shutdown();
        // After Shutdown an attach must not call the factory, so the count stays at 1 and no
        // console comes back.
        AttachDevices(real, nullptr, nullptr, nullptr);
        EXPECT_EQ(made, 1);
        EXPECT_EQ(real.GetConsole(), nullptr);
    }
    SetCurrentEngine(&engine);
}

}  // namespace
}  // namespace zr::test
