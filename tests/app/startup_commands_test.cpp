// The start-up's check of the console command names: a name registered twice on one process (the
// engine's start-up, a subsystem, the configuration script's processes) stops the run before its
// first frame, naming both registrants; a script's own name (a macro) that meets a command only says
// so and the run goes on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/run_application.h"
#include "core/engine/engine.h"
#include "core/engine/process/command_registrant.h"
#include "core/engine/process/console_command.h"
#include "core/engine/subsystem.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

// A subsystem whose start-up registers one engine command.
class RegistersACommand : public Subsystem {
public:
    explicit RegistersACommand(const char16_t* name) : name_(name) {}
    const char* Name() const override { return "TestCommands"; }
    void Prepare(zrEngine& engine, ApplicationSettings&) override {
        engine.AddOwnedCommand(std::make_unique<FunctionCommand>(name_, [](const WString&) {}));
    }

private:
    const char16_t* name_;
};

TEST(StartUpCommandsTest, ANameRegisteredTwiceStopsTheStartUpNamingBothRegistrants) {
    struct Case {
        const char* what;
        const char16_t* registered;
        const char* script;
        int code;
        const char* line;
    };
    const Case cases[] = {
        {"a subsystem takes an engine command's name", u"EXIT", "INITENGINE 0\r\nBLOCK\r\nEXIT\r\n", kExitCommandTwice,
         "ENGINE: the program cannot start: Console command EXIT is registered twice with zrEngine: by the "
         "engine's start-up, then by the subsystem TestCommands; the second is refused"},
        {"a name of its own", u"TESTONLY", "INITENGINE 0\r\nBLOCK\r\nEXIT\r\n", 0, nullptr},
        {"a script's macro meets a command", u"TESTONLY", "INITENGINE 0\r\nBLOCK\r\nMAP TESTONLY EXIT\r\nEXIT\r\n", 0,
         "MAP: ^1TESTONLY^7 is already a command"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::ofstream(dir.Path() + "/Test.cfg") << c.script;
        LogCapture log;
        zrEngine engine;
        ApplicationSettings settings;
        settings.configScript = u"Test.cfg";
        PlatformHooks hooks;
        hooks.dataFolder = FromUtf8(dir.Path());
        int input[2];
        ASSERT_EQ(pipe(input), 0);
        hooks.consoleInputFd = input[0];
        RegistersACommand subsystem(c.registered);
        EXPECT_EQ(RunApplication(engine, settings, hooks, {&subsystem}), c.code) << log.Text();
        close(input[1]);
        close(input[0]);
        if (c.line) EXPECT_TRUE(log.Contains(c.line)) << log.Text();
        EXPECT_EQ(log.Contains("the program cannot start"), c.code != 0) << log.Text();
        EXPECT_TRUE(TakeCommandRefusals().empty()) << "the start-up took its refusals";
    }
}

}  // namespace
}  // namespace zr::test
