/*
 * Checks how a command line turns into settings and actions, and how a service's unit file is
 * composed, installed and removed. The parsing tests pass the pieces from SplitCommandLine to
 * ParseCommandLine and count the callbacks it makes. The install test hands its inputs over
 * through ConfigStore, so they must be set before InstallService runs; it then judges the outcome
 * by a temporary folder and the captured log.
 */
#include "core/app/command_line.h"

#include <gtest/gtest.h>

#include "core/app/service.h"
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
    // Each blank ends a piece, even an empty one, so n blanks give n + 1 pieces: the two leading
    // blanks yield two empty strings before Server.cfg. Tabs and quotes count as ordinary
    // characters.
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
    CommandLineActions actions;
    actions.enableOutputCopies = [&] { ++copies; };
    actions.forcePath = [&] { ++forced; };
    actions.runService = [&](const WString& n) { services.push_back(n); };
    // The empty pieces from the leading blanks and the unmatched "other" must not make parsing
    // fail. OutputFiles=0 is recognised but fires no callback, so copies stays at 1.
    EXPECT_TRUE(ParseCommandLine(SplitCommandLine(u"  first.CFG outputfiles=1 OutputFiles=0 second.cfg "
                                                  u"FORCEPATH=1x Service=zrServer other"),
                                 s, actions));
    EXPECT_EQ(s.configScript, u"second.cfg");  // the later one wins
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(forced, 1);  // "begins with"
    EXPECT_EQ(services, (std::vector<WString>{u"zrServer"}));
    ApplicationSettings defaults;
    EXPECT_TRUE(ParseCommandLine(SplitCommandLine(u""), defaults, actions));
    EXPECT_EQ(defaults.configScript, u"Autoexec.cfg");
}

TEST(ServiceTest, NamesAreValidated) {
    EXPECT_TRUE(IsValidServiceName(u"zr-Server_2"));
    for (const char16_t* bad : {u"", u"a b", u"a/b", u"..", u"x;rm", u"name\n"})
        EXPECT_FALSE(IsValidServiceName(bad));
    // Every character here is allowed, so the length alone causes the refusal.
    EXPECT_FALSE(IsValidServiceName(WString(65, u'a')));
}

TEST(ServiceTest, UnitArgumentsAreQuotedNotShellLines) {
    EXPECT_EQ(QuoteUnitArgument("/opt/zr game/zrgame"), "\"/opt/zr game/zrgame\"");
    EXPECT_EQ(QuoteUnitArgument("a\"b\\c"), "\"a\\\"b\\\\c\"");
    // In a systemd command line % starts a specifier and $ a variable, so each is doubled to stand
    // for itself.
    EXPECT_EQ(QuoteUnitArgument("100%$HOME"), "\"100%%$$HOME\"");
    std::string unit = ServiceUnitText(u"zrServer", "/opt/zr/zrgame", "/opt/zr",
                                       {"ForcePath=1", "Server.cfg", "Service=zrServer"}, "games");
    EXPECT_NE(unit.find("ExecStart=\"/opt/zr/zrgame\" \"ForcePath=1\" \"Server.cfg\" \"Service=zrServer\"\n"),
              std::string::npos);
    EXPECT_NE(unit.find("User=games\n"), std::string::npos);
    EXPECT_NE(unit.find("KillSignal=SIGTERM"), std::string::npos);
}

TEST(ServiceTest, InstallTwiceAndRemove) {
    test::TempDir dir;
    test::LogCapture log;
    // Keeps the unit file inside the temporary folder, away from the system's own services.
    ConfigStore().Set(u"ServiceUnitDir", FromUtf8(dir.Path()));
    ConfigStore().Set(u"ServiceName", u"zrTestServer");
    ConfigStore().Set(u"ServiceUser", u"games");
    InstallService();
    EXPECT_TRUE(log.Contains("Service installed succesfully at"));
    std::string unit = dir.Read("zrTestServer.service");
    EXPECT_NE(unit.find("\"Service=zrTestServer\""), std::string::npos);
    EXPECT_NE(unit.find("User=games"), std::string::npos);
    InstallService();
    EXPECT_TRUE(log.Contains("Service already exitst"));
    RemoveService();
    EXPECT_TRUE(log.Contains("Service uninstalled succesfully"));
    EXPECT_EQ(dir.Read("zrTestServer.service"), "");
    // Earlier messages would otherwise defeat the check for an empty log.
    log.Clear();
    RemoveService();  // nothing installed: nothing said
    EXPECT_TRUE(log.Lines().empty());

    ConfigStore().Set(u"ServiceName", u"../evil");
    InstallService();
    EXPECT_TRUE(log.Contains("is not a service name"));
}

}  // namespace
}  // namespace zr
