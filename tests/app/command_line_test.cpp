/*
 * Checks how the program reads its command line and how it installs itself as a systemd service.
 * The first tests are pure: text goes in, and the returned arguments, callbacks, settings or unit
 * text are compared. The fixture tests write real unit files, but into a temporary folder, and
 * steer the installer through ConfigStore and a ServiceInstallation. Since InstallService and
 * RemoveService are called for their effects, these tests judge them by the captured log and by
 * what the unit folder then holds. An empty text stands for refusal or absence throughout:
 * ServiceUnitText returns one for bad input, and reading a unit that is not there is expected to
 * give one.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/service.h"
#include "core/base/text_tree.h"
#include "core/engine/app_settings.h"
#include "tests/support/test_support.h"

namespace zr {
namespace {

TEST(CommandLineTest, SplittingAtBlanksOnly) {
    struct Case {
        const char16_t* line;
        std::vector<WString> args;
    };
    // Each blank ends one argument, so n blanks always give n + 1 arguments, some of them empty:
    // two leading blanks before Server.cfg give two empty ones. A tab does not split, and
    // quotation marks neither group words nor are removed.
    const Case cases[] = {
        {u"", {u""}},
        {u"Server.cfg", {u"Server.cfg"}},
        {u"  Server.cfg", {u"", u"", u"Server.cfg"}},
        {u"a\tb \"c d\"", {u"a\tb", u"\"c", u"d\""}},
        {u"x ", {u"x", u""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitCommandLine(c.line), c.args) << ToUtf8(c.line);
}

TEST(CommandLineTest, ArgumentsAreHandledInOrderIgnoringCase) {
    ApplicationSettings s;
    int copies = 0, forced = 0;
    std::vector<WString> services;
    // The callbacks capture the counters by reference, so a parse shows up in them directly and
    // the number of calls can be checked, not just the fact of one.
    CommandLineActions actions;
    actions.enableOutputCopies = [&] { ++copies; };
    actions.forcePath = [&] { ++forced; };
    actions.runService = [&](const WString& n) { services.push_back(n); };
    // The two leading blanks become empty arguments, which must neither fail the parse nor replace
    // the script name. OutputFiles=0 matches the key but must not call its action, so copies stays
    // at 1, whereas FORCEPATH=1x still counts because its value starts with 1. The last word,
    // "other", must not become the script.
    EXPECT_TRUE(ParseCommandLine(SplitCommandLine(u"  first.CFG outputfiles=1 OutputFiles=0 second.cfg "
                                                  u"FORCEPATH=1x Service=zrServer other"),
                                 s, actions));
    EXPECT_EQ(s.configScript, u"second.cfg");  // the later one wins
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(forced, 1);  // "begins with"
    EXPECT_EQ(services, (std::vector<WString>{u"zrServer"}));
    ApplicationSettings defaults;
    // An empty line still splits into one empty argument, and that must leave the default script
    // name alone.
    EXPECT_TRUE(ParseCommandLine(SplitCommandLine(u""), defaults, actions));
    EXPECT_EQ(defaults.configScript, u"Autoexec.cfg");
}

TEST(ServiceTest, NamesAreValidated) {
    EXPECT_TRUE(IsValidServiceName(u"zr-Server_2"));
    for (const char16_t* bad : {u"", u"a b", u"a/b", u"..", u"x;rm", u"name\n"})
        EXPECT_FALSE(IsValidServiceName(bad));
    // Every character here is allowed, so the name can only be refused for its length.
    EXPECT_FALSE(IsValidServiceName(WString(65, u'a')));
}

TEST(ServiceTest, UnitsAreWrittenInSystemdsOwnSyntax) {
    EXPECT_EQ(QuoteUnitArgument("/opt/zr game/zrgame"), "\"/opt/zr game/zrgame\"");
    EXPECT_EQ(QuoteUnitArgument("a\"b\\c"), "\"a\\\"b\\\\c\"");
    // systemd expands % specifiers and $ variables in a command line, and doubling each sign keeps
    // it literal: 100%$HOME becomes 100%%$$HOME.
    EXPECT_EQ(QuoteUnitArgument("100%$HOME"), "\"100%%$$HOME\"");
    std::string unit = ServiceUnitText(u"zrServer", "/opt/zr/zrgame", "/srv/zr data/100%",
                                       {"Server.cfg", "Service=zrServer"}, "games");
    // The folder as it stands (quotation marks would be part of the path), specifiers escaped.
    EXPECT_NE(unit.find("\nWorkingDirectory=/srv/zr data/100%%\n"), std::string::npos) << unit;
    // Arguments are quoted even when they hold no blank, so one that does needs no separate case.
    EXPECT_NE(unit.find("\nExecStart=\"/opt/zr/zrgame\" \"Server.cfg\" \"Service=zrServer\"\n"), std::string::npos);
    EXPECT_EQ(unit.find("ForcePath"), std::string::npos) << "the program's folder holds no data";
    EXPECT_NE(unit.find("\nUser=games\n"), std::string::npos);
    EXPECT_NE(unit.find("\nKillSignal=SIGTERM\n"), std::string::npos);
    EXPECT_NE(unit.find("\n[Install]\nWantedBy=multi-user.target\n"), std::string::npos);
    EXPECT_NE(ServiceUnitText(u"zrServer", "/z", "/d", {}, "").find("\nDynamicUser=yes\n"), std::string::npos)
        << "no user given: one that systemd makes, never the super-user";
    // Each row spoils one value of a call that otherwise gives a unit, as "/z" and "/d" with no
    // arguments and no user did above. A line break matters most: the text after it would become a
    // directive of its own in the unit.
    struct Refused {
        const char* what;
        const char* executable;
        const char* folder;
        std::vector<std::string> arguments;
        const char* user;
    } refused[] = {
        {"relative folder", "/z", "data", {}, ""},
        {"folder over two lines", "/z", "/d\nExecStartPre=/bin/evil", {}, ""},
        {"folder ending in a blank", "/z", "/d ", {}, ""},
        {"relative program", "zrgame", "/d", {}, ""},
        {"argument over two lines", "/z", "/d", {"a\nb"}, ""},
        {"user that is no name", "/z", "/d", {}, "root\nUser=x"},
        {"the super-user", "/z", "/d", {}, "root"},
    };
    for (const Refused& r : refused)
        EXPECT_EQ(ServiceUnitText(u"zrServer", r.executable, r.folder, r.arguments, r.user), "") << r.what;
}

// Gives each test a fresh unit folder and a data folder that is ready to install from. A test then
// changes one setting, mode or path and calls the installer.
class ServiceInstallTest : public testing::Test {
protected:
    // The body runs after all members are initialised, so it may use the folders and the user name
    // declared further down. Server.cfg has to exist because an install from a folder without it
    // is refused.
    ServiceInstallTest() {
        data.Write("Server.cfg", "INITENGINE 0\r\n");
        what.executable = ZRGAME_PATH;
        what.dataFolder = data.Path();
        ConfigStore().Set(u"ServiceUnitDir", FromUtf8(units.Path()));
        ConfigStore().Set(u"ServiceName", u"zrTestServer");
        // The unit runs as the user who runs the test (who reaches the program and the data), or as
        // daemon when that is the super-user.
        ConfigStore().Set(u"ServiceUser", FromUtf8(me));
    }
    ~ServiceInstallTest() override {
        ConfigStore().Set(u"ServiceUnitDir", u"");
        ConfigStore().Set(u"ServiceName", u"");
    }
    test::TempDir units;
    test::TempDir data;
    // Who runs the test (and owns data), and whom its units run as.
    const std::string owner = getpwuid(geteuid())->pw_name;
    // Must stay below data: members are initialised in the order they are declared, and this one
    // calls data.Path().
    const std::string me = test::TestUnitUser(data.Path());
    ServiceInstallation what;
};

TEST_F(ServiceInstallTest, InstallTwiceAndRemove) {
    test::LogCapture log(0);
    InstallService(what);
    EXPECT_TRUE(log.Contains("Service installed succesfully at"));
    // Written elsewhere than systemd's folder: not enabled, and the log says why and how.
    EXPECT_TRUE(log.Contains("Service zrTestServer is not enabled: its unit is in " + units.Path() +
                             ", not in /etc/systemd/system where systemd looks for it (systemctl link " +
                             units.File("zrTestServer.service") + ", then systemctl enable zrTestServer.service"))
        << log.Text();
    EXPECT_TRUE(log.Contains("runs it as user " + me)) << log.Text();
    std::string unit = units.Read("zrTestServer.service");
    // The line break at the end of the searched text requires these two to be the last arguments
    // of the command.
    EXPECT_NE(unit.find("\"Server.cfg\" \"Service=zrTestServer\"\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("WorkingDirectory=" + data.Path() + "\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("\nUser=" + me + "\n"), std::string::npos) << unit;
    InstallService(what);
    EXPECT_TRUE(log.Contains("Service already exitst"));
    RemoveService();
    EXPECT_TRUE(log.Contains("Service uninstalled succesfully"));
    EXPECT_EQ(units.Read("zrTestServer.service"), "");
    // Without this the lines of the earlier steps would still be there, and the check for silence
    // could not pass.
    log.Clear();
    RemoveService();  // nothing installed: nothing said
    EXPECT_TRUE(log.Lines().empty());

    ConfigStore().Set(u"ServiceUser", u"bad user");
    InstallService(what);
    EXPECT_TRUE(log.Contains("^1bad user^7 is not a user name"));
    // The super-user, by name or by any name of the user id 0, is refused with what to do.
    std::vector<std::string> superUsers = {"root"};
    setpwent();
    // The names are copied into the list because the entry getpwent returns may be overwritten by
    // the next call. Names that IsValidUserName refuses are left out, as they would get the "not a
    // user name" message instead. root may appear twice, which only repeats a round.
    for (const passwd* pw = getpwent(); pw; pw = getpwent())
        if (pw->pw_uid == 0 && IsValidUserName(pw->pw_name)) superUsers.push_back(pw->pw_name);
    endpwent();
    for (const std::string& name : superUsers) {
        log.Clear();
        ConfigStore().Set(u"ServiceUser", FromUtf8(name));
        ConfigStore().Set(u"ServiceName", u"zrTestServer");
        InstallService(what);
        EXPECT_TRUE(
            log.Contains("ServiceUser ^1" + name +
                         "^7 is the super-user, and the service never runs as the "
                         "super-user. Name a user who may read the program and the data folder, or remove "
                         "ServiceUser; no unit was written"))
            << log.Text();
        EXPECT_EQ(units.Read("zrTestServer.service"), "") << name;
    }
    ConfigStore().Set(u"ServiceUser", u"bad user");
    // Both settings are bad now, and the complaint about the service name must still appear. The
    // name becomes part of the unit's file name, so "../evil" would lead out of the unit folder.
    ConfigStore().Set(u"ServiceName", u"../evil");
    InstallService(what);
    EXPECT_TRUE(log.Contains("is not a service name"));
}

// The unit's user must reach the program and the data folder by their owners and modes: a user
// systemd makes owns nothing and does not see /tmp (its unit has a /tmp of its own); another user
// may not list a folder only its owner may; the owner may; a user the machine lacks is named. A
// refused install says why and what to do, and writes no unit.
TEST_F(ServiceInstallTest, TheUnitsUserMustReachTheProgramAndTheData) {
    // The expected texts are built from the path with symbolic links resolved, so they match only
    // if the reported problems use that form too.
    const std::string folder = std::filesystem::canonical(data.Path()).string();
    const bool underTmp = folder.rfind("/tmp/", 0) == 0 || folder.rfind("/var/tmp/", 0) == 0;
    auto said = [](const std::vector<std::string>& problems, const std::string& text) {
        for (const std::string& p : problems)
            if (p.find(text) != std::string::npos) return true;
        return false;
    };
    // Has to differ from the owner, or the 0700 case would test the owner's own access and find no
    // problem.
    const std::string other = owner == "nobody" ? "daemon" : "nobody";
    // For a user who is neither the owner nor in the folder's group, the last digit of the mode
    // decides: 0 in 0700 denies reading, 5 in 0755 allows reading and entering. The empty user
    // means one that systemd makes, so its expected result depends on where the temporary folder
    // lies.
    struct Case {
        std::string user;
        mode_t mode;
        std::string problem;  // a problem names this ("": none names the data folder)
    } cases[] = {
        {"", 0755, underTmp ? folder + " is under /" : std::string()},
        {other, 0700, "user " + other + " may not read " + folder + " (owner " + owner + ", mode 0700)"},
        {other, 0755, ""},
        {owner, 0700, ""},
        {"zr_no_such_user", 0755, "there is no user zr_no_such_user on this machine"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(chmod(data.Path().c_str(), c.mode), 0);
        const std::vector<std::string> problems = ServiceReachProblems(what, c.user);
        std::string all;
        for (const std::string& p : problems) all += p + "\n";
        // Only problems that name the data folder count here. The program may lie where this user
        // cannot reach it, and a complaint about that does not fail the case.
        if (c.problem.empty())
            EXPECT_FALSE(said(problems, folder)) << c.user << "\n" << all;
        else
            EXPECT_TRUE(said(problems, c.problem)) << c.user << " " << c.problem << "\n" << all;
    }

    test::LogCapture log(0);
    // The last case left the folder at 0755, which the other user may read, so it has to be closed
    // again for the install to be refused.
    ASSERT_EQ(chmod(data.Path().c_str(), 0700), 0);
    ConfigStore().Set(u"ServiceUser", FromUtf8(other));
    InstallService(what);
    EXPECT_TRUE(log.Contains("Service failed installing: ")) << log.Text();
    EXPECT_TRUE(log.Contains("user " + other + " may not read " + folder)) << log.Text();
    EXPECT_TRUE(log.Contains("Put the program and the data folder where the service's user may read them"))
        << log.Text();
    EXPECT_EQ(units.Read("zrTestServer.service"), "") << "no unit was written";
}

TEST_F(ServiceInstallTest, AFolderWithoutTheServerScriptIsNotInstalled) {
    test::TempDir empty;
    // Only the data folder changes; the program, user and service name stay as the fixture set
    // them, so the missing script is what stops the install.
    what.dataFolder = empty.Path();
    test::LogCapture log(0);
    InstallService(what);
    EXPECT_TRUE(log.Contains("the data folder " + empty.Path() + " holds no ^1Server.cfg^7"));
    EXPECT_EQ(units.Read("zrTestServer.service"), "");
}

// The unit as a user installs it, checked by systemd's own tool (tools/packages.txt installs it).
TEST_F(ServiceInstallTest, SystemdAcceptsTheWrittenUnit) {
    InstallService(what);
    const std::string path = units.File("zrTestServer.service");
    // Stops here if the install failed, since the tool would otherwise be run on a file that does
    // not exist.
    ASSERT_NE(units.Read("zrTestServer.service"), "");
    test::ChildProcess verify("/usr/bin/systemd-analyze", {"verify", path}, "");
    ASSERT_TRUE(verify.Started());
    verify.CloseInput();
    const int code = verify.Wait(test::kEventTimeout);
    EXPECT_NE(code, 127) << "systemd-analyze is missing: install the packages of tools/packages.txt";
    EXPECT_EQ(code, 0) << verify.Output() << units.Read("zrTestServer.service");
    // The tool can print warnings and still exit with 0, so its output is searched as well. Lines
    // that do not name this unit's path are passed over, as they may concern other units of the
    // machine.
    for (const std::string& line : test::SplitOutputLines(verify.Output()))
        EXPECT_EQ(line.find(path), std::string::npos) << "a complaint about the unit: " << line;
}

}  // namespace
}  // namespace zr
