/*
 * Checks how script text becomes queued commands and how the engine carries them out. Scripts are
 * written to a temporary data folder, loaded into the fixture's queue, where includes are expanded
 * at once, and run by Execute or, after a WAIT, by the queue update that follows each frame.
 * Results are read back from the configuration store, the engine's flags, the captured log or
 * probe commands that note their arguments. The later tests call the engine's commands directly
 * for settings, key bindings, macros, process factories and game sessions. Where a test clears the
 * log halfway, the checks after it see only the messages of the steps that follow.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "core/base/text_tree.h"
#include "core/engine/key_bindings.h"
#include "core/engine/mlp_factory.h"
#include "core/engine/session_commands.h"
#include "tests/core/engine/engine_fixture.h"

namespace zr::test {
namespace {

// Adds a temporary folder, mounted as the data folder, to the running engine. The member is built
// before the constructor's body, so its path is valid when it is mounted.
class ScriptTest : public EngineFixture {
protected:
    ScriptTest() { MountDataFolder(dir.Path()); }
    TempDir dir;
};

TEST_F(ScriptTest, ScriptsRunUpToBlockAndIncludesExpandInPlace) {
    // The two files mix all three line endings, and the include is named with another case and
    // separator than the file on disk. The semicolon turns the last line into a comment.
    dir.Write("Autoexec.cfg", "VAR A 1\nfile Inc\\More.cfg\r\nVAR C 3\r\nBLOCK\nVAR D 4\n;VAR E 5\n\n");
    dir.Write("inc/more.cfg", "VAR B 2\rVAR C 2\r");
    queue->LoadFile(u"Autoexec.cfg");
    queue->Execute();
    EXPECT_EQ(ConfigStore().Find(u"A").GetString(u""), u"1");
    EXPECT_EQ(ConfigStore().Find(u"B").GetString(u""), u"2");
    // Both files set C. The include puts its 2 where the FILE line stood, so the 3 from the line
    // below it wins; appending the include at the end would leave 2.
    EXPECT_EQ(ConfigStore().Find(u"C").GetString(u""), u"3");  // the line after FILE ran later
    EXPECT_FALSE(ConfigStore().HasKey(u"D"));
    // Unblock alone is not relied on to run anything: the lines behind BLOCK stay queued and the
    // second Execute picks them up.
    queue->Unblock();
    queue->Execute();
    EXPECT_EQ(ConfigStore().Find(u"D").GetString(u""), u"4");
    EXPECT_FALSE(ConfigStore().HasKey(u"E"));
}

TEST_F(ScriptTest, SelfIncludeIsRefused) {
    dir.Write("Loop.cfg", "VAR X 1\nFILE Loop.cfg\nVAR Y 2\n");
    queue->LoadFile(u"Loop.cfg");
    // The two VAR lines are left. Nothing has been executed yet, so the FILE line was already
    // dealt with, and refused, while loading.
    EXPECT_EQ(queue->Size(), 2u);
    EXPECT_TRUE(log.Contains("includes itself"));
}

TEST_F(ScriptTest, IncludesStayInsideTheDataFolders) {
    // A file outside the mounted folder that a script must not reach.
    const std::string outside = dir.Path() + "-outside.cfg";
    {
        std::FILE* f = std::fopen(outside.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("VAR STOLEN 1\r\n", f);
        std::fclose(f);
    }
    dir.Write("Sub/Inner.cfg", "VAR INNER 1\r\n");
    // The bare file name. The file lies beside the mounted folder, so one step up from there and
    // this name would reach it.
    const std::string name = outside.substr(outside.rfind('/') + 1);
    // Four ways out, then one include that is allowed: the absolute path, one step up, the
    // absolute path behind a second blank, and a path that goes down one folder and up two.
    queue->LoadText(WidenString("FILE " + outside + "\nFILE ..\\" + name + "\nFILE  " + outside +
                                "\nFILE Sub\\..\\..\\" + name + "\nFILE Sub\\Inner.cfg\n"),
                    u"test");
    queue->Execute();
    EXPECT_FALSE(ConfigStore().HasKey(u"STOLEN"));
    EXPECT_TRUE(ConfigStore().HasKey(u"INNER"));  // a plain relative include still works
    int refused = 0;
    for (const std::string& l : log.Lines())
        refused += l.find("is not a plain relative name") != std::string::npos;
    EXPECT_EQ(refused, 4);
    // The file is not inside the temporary folder, so the test has to delete it itself.
    std::remove(outside.c_str());
}

TEST_F(ScriptTest, IncludesAreBoundedPerLoad) {
    // Seven files that each include the next ten times: ten million includes without a bound.
    for (int i = 0; i < 7; ++i) {
        std::string text = "VAR L" + std::to_string(i) + " 1\r\n";
        for (int k = 0; k < 10; ++k)
            text += "FILE F" + std::to_string(i + 1) + ".cfg\r\n";
        // Each file holds one VAR line besides its includes, so the size of the queue tells how
        // many files were read.
        dir.Write("F" + std::to_string(i) + ".cfg", text);
    }
    dir.Write("F7.cfg", "VAR L7 1\r\n");
    queue->LoadFile(u"F0.cfg");
    // One line for each include within the bound, plus the line of F0.cfg itself, which was loaded
    // and not included.
    EXPECT_LE(queue->Size(), static_cast<size_t>(IncludeBudget::kMaxIncludes) + 1);
    EXPECT_TRUE(log.Contains("passes the number of includes one load may read"));
    queue->Execute();
    EXPECT_TRUE(ConfigStore().HasKey(u"L7"));  // the first chain went all the way down

    // Names that differ only by blanks, case, doubled separators or "." open the same file.
    log.Clear();
    queue->Clear();
    // The three includes name the file with trailing blanks, with a leading ".\" in another case,
    // and through a doubled separator and "..".
    dir.Write("Self.cfg", "VAR S 1\r\nFILE Self.cfg  \r\nFILE .\\SELF.cfg\r\nFILE Sub\\\\..\\Self.cfg\r\n");
    queue->LoadFile(u"Self.cfg");
    // Only the VAR line is queued: a single spelling that got past the check would add at least
    // one more.
    EXPECT_EQ(queue->Size(), 1u);
    int self = 0;
    for (const std::string& l : log.Lines())
        self += l.find("includes itself") != std::string::npos;
    EXPECT_EQ(self, 2);  // the third one is refused as a step upwards
}

TEST_F(ScriptTest, WaitDelaysByFrameTime) {
    queue->LoadText(u"WAIT 0.05\nVAR AFTER 1\n", u"test");
    queue->Execute();
    // Execute stops at the WAIT and leaves the VAR line in the queue.
    EXPECT_FALSE(ConfigStore().HasKey(u"AFTER"));
    engine.GetTimer().Start();
    Frame(0.02);
    Frame(0.02);
    EXPECT_FALSE(ConfigStore().HasKey(u"AFTER"));
    Frame(0.02);  // 0.06 accumulated: the wait is at or below 0
    // No second Execute was needed: the queue update at the end of the frame resumes the script
    // once the wait has run out.
    EXPECT_TRUE(ConfigStore().HasKey(u"AFTER"));
}

TEST_F(ScriptTest, FailedCommandsAreReportedAndTheRestRuns) {
    queue->LoadText(u" \nBOGUS with args\nVAR OK 1\n", u"test");
    // Cleared after loading, so that the exact comparison below covers just what Execute reports.
    log.Clear();
    queue->Execute();
    // A line of one blank is an empty command with an empty argument. Each names its script and line.
    // The made-up key runs too, named as no setting of the program.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "^1^7, test line 1: unknown command", "^1BOGUS^7, test line 2: unknown command",
                               "test line 3: VAR ^1OK^7 is no setting this program reads (misspelt?); it is stored all "
                               "the same"}));
    // A command queued by code has no line to name.
    queue->Append(u"BOGUS", u"again");
    log.Clear();
    queue->Execute();
    // Without a script to point to, the message shows the argument in parentheses after the
    // command instead.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Command ^1BOGUS(again)^7 failed executing"}));
    EXPECT_TRUE(ConfigStore().HasKey(u"OK"));
}

TEST_F(ScriptTest, MissingScriptsAndIncludesAreErrorsNamingTheFile) {
    dir.Write("Main.cfg", "VAR M 1\nFILE Gone.cfg\nVAR N 2\n");
    // A second capture at level 0 shows that both messages come through at the default setting,
    // not just at the fixture's level 3.
    LogCapture errors(0);  // the default warning level
    queue->LoadFile(u"Nowhere.cfg");
    queue->LoadFile(u"Main.cfg");
    // Both loads return normally. A missing script is reported by its name alone, a missing
    // include also by the script that asked for it.
    EXPECT_EQ(errors.Lines(), (std::vector<std::string>{"Script ^1Nowhere.cfg^7 not found",
                                                        "Script ^1Gone.cfg^7 not found (FILE in Main.cfg)"}));
    EXPECT_EQ(queue->Size(), 2u) << "the rest of the including script stays";
}

TEST_F(ScriptTest, AByteOrderMarkAtTheStartIsNotPartOfTheFirstLine) {
    // Both files start with the three bytes of the UTF-8 mark. Left in place, they would become
    // part of the first word, and VAR would not be recognized in either file.
    dir.Write("Marked.cfg", "\xEF\xBB\xBFVAR Marked 1\r\nFILE Inc.cfg\r\n");
    dir.Write("Inc.cfg", "\xEF\xBB\xBFVAR Included 1\n");
    queue->LoadFile(u"Marked.cfg");
    queue->Execute();
    EXPECT_EQ(ConfigStore().Find(u"Marked").GetString(u""), u"1");
    EXPECT_EQ(ConfigStore().Find(u"Included").GetString(u""), u"1");
    EXPECT_FALSE(log.Contains("failed executing"));
}

// Each case is a command, its argument and a check on the fixture's settings, which the checks
// capture by reference.
TEST_F(ScriptTest, SettingsCommands) {
    struct Case {
        const char16_t* command;
        const char16_t* argument;
        std::function<bool()> check;
    };
    const Case cases[] = {
        {u"APPNAME", u"My Game", [&] { return settings.appName == u"My Game"; }},
        {u"WARNINGLEVEL", u"", [&] { return settings.warningLevel == 3; }},
        {u"WARNINGLEVEL", u"1", [&] { return settings.warningLevel == 1; }},
        {u"WINDOWED", u"640x480",
         [&] { return settings.windowed && settings.resX == 640 && settings.resY == 480; }},
        {u"DEBUG", u"2", [&] { return settings.debug; }},
        {u"INITENGINE", u"0", [&] { return !settings.initEngine && !settings.createWindow; }},
        {u"SET", u"anything", [] { return true; }},
    };
    // The check must follow its command directly, because the cases share one settings object and
    // WARNINGLEVEL appears twice with different results.
    for (const Case& c : cases) {
        EXPECT_TRUE(engine.ExecuteCommand(c.command, c.argument)) << ToUtf8(c.command);
        EXPECT_TRUE(c.check()) << ToUtf8(c.command) << " " << ToUtf8(c.argument);
    }
}

TEST_F(ScriptTest, KeyBindingsFireOnPressReleaseAndHold) {
    std::vector<std::string> ran;
    // The brackets make an empty argument visible, as "[]".
    FunctionCommand probe(u"PROBE", [&](const WString& a) { ran.push_back("[" + ToUtf8(a) + "]"); });
    engine.AddCommand(&probe);
    // A binding is a key name, an event and the command line to run. Key and event are accepted in
    // either case, and the command line keeps its blanks, as in "up with blanks".
    engine.ExecuteCommand(u"BIND", u"ZRK_F1 DOWN PROBE");
    engine.ExecuteCommand(u"BIND", u"zrk_space pressed PROBE held");
    engine.ExecuteCommand(u"BIND", u"ZRK_A UP PROBE up with blanks");
    engine.ExecuteCommand(u"BIND", u"ZRK_B HOLD PROBE never");
    ASSERT_EQ(engine.GetKeyBindings().Bindings().size(), 4u);
    EXPECT_EQ(engine.GetKeyBindings().Bindings()[0].keyCode, 59);
    EXPECT_EQ(engine.GetKeyBindings().Bindings()[1].keyCode, 57);
    EXPECT_EQ(engine.GetKeyBindings().Bindings()[1].event, KeyBinding::kPressed);
    // HOLD is not an event name the bindings know. The line is still stored, which is why four
    // bindings are counted, but with no event to fire on.
    EXPECT_EQ(engine.GetKeyBindings().Bindings()[3].event, KeyBinding::kNone);

    input->Press(59);
    Frame();
    EXPECT_EQ(ran, (std::vector<std::string>{"[]"}));  // the line ends in a blank: empty argument
    Frame();
    // F1 is still down in the second frame, so DOWN reacts to the key going down and not to its
    // being held.
    EXPECT_EQ(ran.size(), 1u);  // once per press

    ran.clear();
    input->Press(57);
    Frame();
    Frame();
    input->Release(57);
    Frame();
    // PRESSED runs once for each frame with the key down: two frames held give two entries, and
    // the frame after the release adds none.
    EXPECT_EQ(ran, (std::vector<std::string>{"[held]", "[held]"}));

    ran.clear();
    input->Press(30);
    Frame();
    EXPECT_TRUE(ran.empty());
    // The UP binding was silent while the key was down and runs in the first frame after the
    // release.
    input->Release(30);
    input->Press(48);  // HOLD never fires
    Frame();
    EXPECT_EQ(ran, (std::vector<std::string>{"[up with blanks]"}));
    // The probe is a local object, so it has to leave the engine before the test ends.
    engine.RemoveCommand(&probe);
}

TEST_F(ScriptTest, BindFailureAndUnbind) {
    engine.ExecuteCommand(u"BIND", u"ZRK_NOPE DOWN EXIT");
    EXPECT_TRUE(log.Contains("BIND ^1ZRK_NOPE DOWN EXIT^7 failed "));
    engine.ExecuteCommand(u"BIND", u"ZRK_A DOWN FPS");
    engine.ExecuteCommand(u"BIND", u"ZRK_MOUSESTART DOWN FPS");
    engine.ExecuteCommand(u"BIND", u"ZRK_A UP FPS");
    engine.ExecuteCommand(u"UNBIND", u"zrk_a");
    // UNBIND without an event removes both ZRK_A bindings, DOWN and UP, whatever the case of the
    // name. Only the mouse binding is left of the three.
    ASSERT_EQ(engine.GetKeyBindings().Bindings().size(), 1u);
    // Bindings are matched by the name they were made with, not by key code.
    engine.ExecuteCommand(u"UNBIND", u"ZRK_MOUSE0");  // same code, other name: stays
    EXPECT_EQ(engine.GetKeyBindings().Bindings().size(), 1u);
    engine.ExecuteCommand(u"UNBIND", u"ALL");
    EXPECT_TRUE(engine.GetKeyBindings().Bindings().empty());
}

TEST_F(ScriptTest, MouseWheelBindingFiresWhileTheWheelTurns) {
    engine.ExecuteCommand(u"BIND", u"ZRK_MOUSEWHEELUP DOWN FPS");
    input->QueueMouseMotion(0, 0, -1);  // away from the user
    Frame();
    // FPS without an argument toggles, so one firing switches the display on and a second one
    // would switch it off again. That makes the unchanged flag after the next frame a proof that
    // nothing fired.
    EXPECT_TRUE(engine.GetRunFlags() & zrEngine::kShowFps);
    Frame();
    EXPECT_TRUE(engine.GetRunFlags() & zrEngine::kShowFps);  // no movement, no toggle
}

TEST_F(ScriptTest, MacrosRunTheirCommandsWithTheArgument) {
    // The first word names the macro and the others are the commands it runs.
    engine.ExecuteCommand(u"MAP", u"GO FPS POLY");
    // The argument goes to each command in the list, so this amounts to FPS 1 and POLY 1.
    EXPECT_TRUE(engine.ExecuteCommand(u"go", u"1"));
    EXPECT_TRUE(engine.GetRunFlags() & zrEngine::kShowFps);
    EXPECT_TRUE(engine.GetRunFlags() & zrEngine::kShowPrimitives);
    engine.ExecuteCommand(u"UNMAP", u"go");
    EXPECT_FALSE(engine.ExecuteCommand(u"GO", u"1"));
    engine.ExecuteCommand(u"UNMAP", u"ALL");  // nothing left: nothing happens

    // A macro that reaches itself stops instead of recursing for ever.
    engine.ExecuteCommand(u"MAP", u"LOOP LOOP");
    // The call still counts as executed although the nesting was cut short; the log tells of the
    // limit.
    EXPECT_TRUE(engine.ExecuteCommand(u"LOOP", u""));
    EXPECT_TRUE(log.Contains("nests deeper"));

    // A macro with the name of a command cannot shadow it, and removing it leaves the command.
    engine.ExecuteCommand(u"MAP", u"FPS POLY");
    EXPECT_TRUE(log.Contains("already a command"));
    engine.ExecuteCommand(u"UNMAP", u"FPS");
    // Still handled after the UNMAP, so the engine's own command was not taken away along with the
    // refused macro.
    EXPECT_TRUE(engine.ExecuteCommand(u"FPS", u"0"));
}

TEST_F(ScriptTest, MacroThatUnmapsItselfWhileRunningFinishesSafely) {
    // From a script, the console and a key: the macro removes itself (and every other macro) in
    // the middle of its own list; the rest of the list still runs on the macro's own copy.
    std::vector<std::string> ran;
    FunctionCommand probe(u"PROBE", [&](const WString& a) { ran.push_back(ToUtf8(a)); });
    engine.AddCommand(&probe);
    // K stands for UNMAP, PROBE, PROBE. "K ALL" therefore runs UNMAP ALL, which deletes K and
    // OTHER, and then PROBE ALL twice, hence the two entries.
    queue->LoadText(u"MAP K UNMAP PROBE PROBE\nMAP OTHER PROBE\nK ALL\n", u"test");
    queue->Execute();
    EXPECT_EQ(engine.GetKeyBindings().MacroCount(), 0u);
    EXPECT_EQ(ran, (std::vector<std::string>{"ALL", "ALL"}));
    EXPECT_FALSE(engine.ExecuteCommand(u"K", u"ALL"));

    ran.clear();
    engine.ExecuteCommand(u"MAP", u"K UNMAP PROBE");
    // Here the argument is the macro's own name, so UNMAP removes just K, and PROBE then still
    // receives "K".
    engine.QueueConsoleLine(u"K K");
    engine.RunConsoleQueue();
    EXPECT_EQ(engine.GetKeyBindings().MacroCount(), 0u);
    EXPECT_EQ(ran, (std::vector<std::string>{"K"}));

    ran.clear();
    engine.ExecuteCommand(u"MAP", u"K UNMAP VER PROBE");
    // The binding holds the command line as text, so it can name a macro, which is looked up when
    // the key goes down.
    engine.ExecuteCommand(u"BIND", u"ZRK_F2 DOWN K ALL");
    input->Press(60);
    Frame();
    EXPECT_EQ(engine.GetKeyBindings().MacroCount(), 0u);
    EXPECT_EQ(ran, (std::vector<std::string>{"ALL"}));
    // UNMAP ALL inside the macro leaves key bindings alone, so the one for F2 is removed here.
    engine.ExecuteCommand(u"UNBIND", u"ALL");
    engine.RemoveCommand(&probe);
}

TEST_F(ScriptTest, MacroRunsAreBoundedInTotalWork) {
    int32_t calls = 0;
    FunctionCommand probe(u"PROBE", [&](const WString&) { ++calls; });
    engine.AddCommand(&probe);
    // Eleven names, ten of them the macro itself: 10^16 calls without a bound on the whole run.
    engine.ExecuteCommand(u"MAP", u"X X X X X X X X X X X PROBE");
    EXPECT_TRUE(engine.ExecuteCommand(u"X", u""));
    EXPECT_TRUE(log.Contains("ran more than"));
    // The probe calls are only a part of the commands the run counts, the nested calls of X being
    // others, so the limit is an upper bound and not the exact number.
    EXPECT_LE(calls, KeyBindings::kMaxMacroCommands);
    // The bound is per run: the next run starts afresh and a small macro runs whole.
    log.Clear();
    engine.ExecuteCommand(u"MAP", u"SMALL PROBE PROBE");
    // The probe's counter still holds the calls of the first run and must start again for the
    // exact count below.
    calls = 0;
    EXPECT_TRUE(engine.ExecuteCommand(u"SMALL", u""));
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(log.Contains("ran more than"));
    engine.ExecuteCommand(u"UNMAP", u"ALL");
    engine.RemoveCommand(&probe);
}

TEST_F(ScriptTest, PushMlpFindsFactoriesByName) {
    std::vector<std::string> j;
    std::vector<WString> args;
    // The factory notes the argument it is given and makes a process with a fixed name, so the
    // test can see both what arrived and what became the top process.
    engine.GetFactories().Register(
        std::make_unique<FunctionMLPFactory>(u"zrTest", true, [&](const WString& a) {
            args.push_back(a);
            return std::make_unique<RecordingMLP>(u"made", &j);
        }));
    // Raises the block counter, so that its return to 0 below can be put down to PUSHMLP.
    queue->Block();
    // The factory is found whatever the case of its name. Everything behind the first blank is the
    // argument, so the blank inside the file name is kept.
    EXPECT_TRUE(engine.ExecuteCommand(u"PUSHMLP", u"ZRTEST file name.avi"));
    EXPECT_EQ(args, (std::vector<WString>{u"file name.avi"}));
    EXPECT_EQ(queue->GetBlockCounter(), 0);  // the factory releases a BLOCK
    ASSERT_NE(engine.GetTopMLP(), nullptr);
    EXPECT_EQ(engine.GetTopMLP()->GetName(), u"made");
    engine.ExecuteCommand(u"PUSHMLP", u"zrTest");
    // A name with nothing behind it reaches the factory as an empty argument, not as a failure.
    EXPECT_EQ(args.back(), u"");
    engine.ExecuteCommand(u"PUSHMLP", u"zrNothing x");
    EXPECT_TRUE(log.Contains("PushMLP ^1zrNothing x^7 failed"));
    engine.SetTopMLP(nullptr, false);
}

// Turns each call into one line of text, the kind of call followed by its arguments, so that a
// test can compare the calls and their order in one step.
class FakeLauncher : public SessionLauncher {
public:
    void StopReplay() override { calls.push_back("stop"); }
    void StartScriptGame(const WString& f, int32_t flag) override {
        calls.push_back("script " + ToUtf8(f) + " " + std::to_string(flag));
    }
    void CreateSinglePlayerGame(const WString& f) override { calls.push_back("sp " + ToUtf8(f)); }
    void CreateMultiplayerGame(const WString& f) override { calls.push_back("mp " + ToUtf8(f)); }
    void JoinMultiplayerGame(const WString& f) override { calls.push_back("join " + ToUtf8(f)); }
    void StartReplay(const WString& f) override { calls.push_back("replay " + ToUtf8(f)); }
    std::vector<std::string> calls;
};

TEST_F(ScriptTest, SessionCommandsHandFileNamesToTheLauncher) {
    FakeLauncher launcher;
    bool videoSetUp = false;
    // The callback for setting up video is run only if there is a video device, and the fixture
    // attaches none.
    RegisterGameCommands(engine, &launcher, [&] { videoSetUp = true; });
    EXPECT_FALSE(videoSetUp);  // no video device
    engine.ExecuteCommand(u"LOADSCRIPT", u"Race1");
    // An empty name is not refused: folder and extension are put around it all the same, giving
    // "Scripts\.zrScript".
    engine.ExecuteCommand(u"LOADSCRIPT", u"");
    engine.ExecuteCommand(u"CREATESPGAME", u"Two Words");
    engine.ExecuteCommand(u"CREATEMPGAME", u"M");
    engine.ExecuteCommand(u"JOINMPGAME", u"J");
    // A replay is passed on as it was typed, while the script commands add the folder "Scripts"
    // and the extension.
    engine.ExecuteCommand(u"LOADREPLAY", u"Replays\\Last.zrReplay");
    // The steps upwards are refused before the launcher is touched: the list below holds not even
    // a "stop" for this line.
    engine.ExecuteCommand(u"LOADSCRIPT", u"..\\..\\etc\\passwd");
    EXPECT_EQ(launcher.calls,
              (std::vector<std::string>{"stop", "script Scripts\\Race1.zrScript 1", "stop",
                                        "script Scripts\\.zrScript 1", "sp Scripts\\Two Words.zrScript",
                                        "mp Scripts\\M.zrScript", "join Scripts\\J.zrScript",
                                        "replay Replays\\Last.zrReplay"}));
    EXPECT_TRUE(log.Contains("not a mission inside"));
}

TEST_F(ScriptTest, SessionCommandsWithoutAGame) {
    // Without a launcher the commands are registered all the same. They count as executed and log,
    // under their own name, that there is no session, instead of being unknown.
    RegisterGameCommands(engine, nullptr, nullptr);
    EXPECT_TRUE(engine.ExecuteCommand(u"CREATESPGAME", u"Race1"));
    EXPECT_TRUE(log.Contains("CREATESPGAME: no game session is available"));
}

}  // namespace
}  // namespace zr::test
