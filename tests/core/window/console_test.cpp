/*
 * Checks the console from three sides: the turning of caret colour codes into plain and rich text,
 * a terminal reader fed through a pipe, and a Qt dialog run without a display. In both tests that
 * send commands, the engine is made current and started before any line goes in. Those lines wait
 * in a queue, so RunConsoleQueue is called before the run flags are read.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <QLineEdit>

#include "core/engine/engine.h"
#include "core/window/qt/console_dialog.h"
#include "core/window/rtf_console.h"
#include "core/window/terminal_console.h"
#include "tests/support/test_support.h"

namespace zr {
namespace {

TEST(ConsoleTextTest, CaretPairsAndRichText) {
    EXPECT_EQ(StripCaretPairs(u"Command ^1BIND^7 failed"), u"Command BIND failed");
    EXPECT_EQ(StripCaretPairs(u"a^^b"), u"a^b");
    // A caret at the very end has no partner to form a pair with, so it stays in the text.
    EXPECT_EQ(StripCaretPairs(u"end^"), u"end^");
    EXPECT_EQ(RtfLine(u"^1red^7 {x}\\"), "\\cf0 \\cf1 red\\cf7  \\{x\\}\\\\\\par\r\n");
}

// Lines typed on the terminal reach the engine's console line queue and run at the frame's end.
TEST(TerminalConsoleTest, TypedLinesRunAsConsoleCommands) {
    ManualClock clock;
    zrEngine engine(clock);
    SetCurrentEngine(&engine);
    engine.Startup(0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE* sink = tmpfile();
    TerminalConsole console(fds[0], sink);
    console.Start();
    const char text[] = "FPS 1\r\nPOLY 1\n\n";
    // The length leaves out the literal's closing NUL, which would otherwise reach the reader as
    // input.
    ASSERT_EQ(write(fds[1], text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
    // Closing the write end gives the reader its end of file; without it the wait below would run
    // into its timeout.
    close(fds[1]);
    ASSERT_TRUE(console.WaitForInputEnd(test::kEventTimeout));
    EXPECT_TRUE(console.InputEnded());  // end of input stops the reader, not the program
    console.Stop();
    engine.RunConsoleQueue();
    EXPECT_TRUE(engine.GetRunFlags() & zrEngine::kShowFps);
    EXPECT_TRUE(engine.GetRunFlags() & zrEngine::kShowPrimitives);
    EXPECT_TRUE(engine.IsRunning());
    fclose(sink);
    close(fds[0]);
}

class ConsoleDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Qt picks its platform plugin when the application object is made, so this must be set
        // before that.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_TRUE(EnsureQtApplication());
    }
    static void TearDownTestSuite() { ShutdownQtApplication(); }
};

TEST_F(ConsoleDialogTest, KeepsTheLast33LinesWithoutColourCodes) {
    ConsoleDialog dialog;
    for (int i = 0; i < 40; ++i)
        dialog.Write(FormatString("^1line^7 %d", i));
    dialog.Pump();
    auto lines = dialog.ShownLines();
    ASSERT_EQ(lines.size(), 33u);
    EXPECT_EQ(lines.front(), u"line 7");
    EXPECT_EQ(lines.back(), u"line 39");
}

TEST_F(ConsoleDialogTest, ExecuteQueuesTheLineAndEscapeOnlyClears) {
    ManualClock clock;
    zrEngine engine(clock);
    SetCurrentEngine(&engine);
    engine.Startup(0);
    ConsoleDialog dialog;
    dialog.Execute();  // empty: nothing sent
    dialog.Edit()->setText(QStringLiteral("FPS 1"));
    dialog.Execute();
    EXPECT_TRUE(dialog.Edit()->text().isEmpty());
    engine.RunConsoleQueue();
    EXPECT_TRUE(engine.GetRunFlags() & zrEngine::kShowFps);
    dialog.Edit()->setText(QStringLiteral("half typed"));
    dialog.Cancel();
    EXPECT_TRUE(dialog.Edit()->text().isEmpty());
    EXPECT_TRUE(dialog.IsVisible());
}

}  // namespace
}  // namespace zr
