// The scheduler: its clock, the order in which sleeping threads wake, the strict wake test, the
// threads it starts when it enters a registry, and the demo script on a driven game clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "core/base/file_system.h"
#include "core/base/text_tree.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "tests/script/script_fixtures.h"

namespace zr::test {
namespace {

// Each class's Main logs its number after sleeping the given milliseconds.
ScriptClass Sleeper(const std::u16string& name, int32_t number, int32_t milliseconds) {
    return MakeClass(name, {milliseconds, number},
                     {MakeFunction(u"Main", 0, 1, {Op(OC_SLP, Machine(), Const(0)), Op(OC_DBG, Const(1))})});
}

std::vector<std::string> DebugLines(const LogCapture& log) {
    std::vector<std::string> out;
    for (const std::string& l : log.Lines())
        if (l.rfind("Debug (", 0) == 0) out.push_back(l);
    return out;
}

TEST(ScriptSchedulerTest, AnEmptyListOnlyAdvancesTheClock) {
    ScriptRig m({});
    m.Update(0.0133f);
    m.Update(0.0133f);
    EXPECT_NEAR(m.scheduler->GetClock(), 0.0266, 1e-6);
    EXPECT_EQ(m.scheduler->GetEarliest(), nullptr);
    // A step that is not positive moves nothing; a short payload is ignored.
    m.Update(-1.0f);
    uint8_t shortPayload[2] = {};
    m.scheduler->OnUpdate(shortPayload, 2);
    EXPECT_NEAR(m.scheduler->GetClock(), 0.0266, 1e-6);
}

TEST(ScriptSchedulerTest, ContextsAreKeptInWakeOrderAndEqualTimesWakeInQueueOrder) {
    ScriptRig m({});
    std::vector<ScriptContext*> c;
    for (double seconds : {0.5, 0.2, 0.5, 0.9, 0.2}) {
        c.push_back(new ScriptContext());
        m.scheduler->Schedule(c.back(), seconds);
    }
    // From the latest along next: 0.9, then the 0.5s (the later queued first), then the 0.2s.
    std::vector<ScriptContext*> order;
    for (ScriptContext* x = m.scheduler->GetLatest(); x; x = x->next)
        order.push_back(x);
    EXPECT_EQ(order, (std::vector<ScriptContext*>{c[3], c[2], c[0], c[4], c[1]}));
    EXPECT_EQ(m.scheduler->GetEarliest(), c[1]);
    EXPECT_EQ(c[1]->prev, c[4]);
    EXPECT_EQ(c[3]->prev, nullptr);
    // The scheduler frees what still sleeps when it goes.
}

TEST(ScriptSchedulerTest, ThreadsWakeOnceTheClockHasPassedTheirTime) {
    LogCapture log(0);
    ScriptRig m({Sleeper(u"A", 1, 250), Sleeper(u"B", 2, 250), Sleeper(u"C", 3, 0), Sleeper(u"D", 4, 100)});
    m.scheduler->StartThreads();
    EXPECT_EQ(SleepingCount(*m.scheduler), 4);
    m.Update(0.0f);  // no time passes: nothing wakes, not even a sleep of 0
    EXPECT_TRUE(DebugLines(log).empty());
    m.Update(0.25f);  // equal to A's and B's time: they stay asleep
    EXPECT_EQ(DebugLines(log), (std::vector<std::string>{"Debug (3)", "Debug (4)"}));
    m.Update(0.01f);
    EXPECT_EQ(DebugLines(log), (std::vector<std::string>{"Debug (3)", "Debug (4)", "Debug (1)", "Debug (2)"}));
    EXPECT_EQ(SleepingCount(*m.scheduler), 0);
    EXPECT_EQ(m.vm().FinishedThreads(), 4);
}

TEST(ScriptSchedulerTest, ASleepOfNoTimeOrANegativeOneWaitsForTheNextStep) {
    // Sleeps the time, logs 1, sleeps it again, logs 2, sleeps it again, logs 3: one line a step.
    for (int32_t milliseconds : {0, -5, -1000000, INT32_MIN}) {
        SCOPED_TRACE(milliseconds);
        LogCapture log(0);
        ScriptRig m({MakeClass(u"A", {milliseconds, 1, 2, 3},
                               {MakeFunction(u"Main", 0, 1,
                                             {Op(OC_SLP, Machine(), Const(0)), Op(OC_DBG, Const(1)),
                                              Op(OC_SLP, Machine(), Const(0)), Op(OC_DBG, Const(2)),
                                              Op(OC_SLP, Machine(), Const(0)), Op(OC_DBG, Const(3))})})});
        m.scheduler->StartThreads();
        EXPECT_TRUE(DebugLines(log).empty());
        for (size_t step = 1; step <= 3; ++step) {
            m.Update(0.01f);
            EXPECT_EQ(DebugLines(log).size(), step);
        }
        EXPECT_EQ(m.vm().FinishedThreads(), 1);
    }
}

TEST(ScriptSchedulerTest, AThreadThatSleepsAgainAtOnceRunsOncePerStep) {
    LogCapture log(0);
    // n := n + 1; Debug(n); Sleep(-1); again while n < 1000; then return n. Were it woken again in
    // the step it went to sleep in, one step would run it all (and without the bound of 1000, for
    // ever).
    ScriptRig m({MakeClass(u"A", {-1, 1000, -5},
                           {MakeFunction(u"Main", 0, 2,
                                         {Op(OC_INC, Local(0)), Op(OC_DBG, Local(0)), Op(OC_SLP, Machine(), Const(0)),
                                          Op(OC_LESS, Local(1), Local(0), Const(1)),
                                          Op(OC_JMP_1, Pc(), Local(1), Const(2)), Op(OC_RET, Machine(), Local(0))})})});
    m.scheduler->StartThreads();
    EXPECT_EQ(DebugLines(log), std::vector<std::string>{"Debug (1)"});
    m.Update(0.01f);
    EXPECT_EQ(DebugLines(log), (std::vector<std::string>{"Debug (1)", "Debug (2)"}));
    m.Update(0.01f);
    EXPECT_EQ(DebugLines(log).size(), 3u);
    EXPECT_EQ(SleepingCount(*m.scheduler), 1);
    EXPECT_EQ(m.vm().FinishedThreads(), 0);
}

// A script that loops long between sleeps: twenty million rounds, Sleep(0), and again.
const char kSpinner[] =
    "class Spin { Shared int n; int Main() { while (1) { for (int i = 0; i < 20000000; i++) { n++; } Sleep(0); } "
    "return 0; } }";

// A well-behaved script beside it: a thousand rounds, a sleep, and again.
const char kTicker[] =
    "class Tick { Shared int n; int Main() { while (1) { for (int i = 0; i < 1000; i++) { n++; } Sleep(0); } "
    "return 0; } }";

TEST(ScriptSchedulerTest, AScriptThatLoopsLongBetweenShortSleepsIsStoppedByTheStepsBound) {
    Compiler compiler;
    LogCapture log(0);
    compiler.manager.CompileText(u"Scripting\\Spin.zr", kSpinner);
    compiler.manager.CompileText(u"Scripting\\Tick.zr", kTicker);
    ASSERT_EQ(compiler.manager.GetClasses().size(), 2u);
    CountingEntityRegistry registry;
    registry.AddToScene(compiler.manager.MakeScheduler(ScriptVM::kDefaultRunLimit).release(), 1000);
    auto* scheduler = static_cast<zrVMScheduler*>(registry.FindById(1000));
    const float dt = 1.0f / 75.0f;
    for (int step = 0; step < 4; ++step)
        registry.SendById(1000, msg::zrUpdate, const_cast<float*>(&dt), sizeof dt, 0);
    // Only the spinner is stopped, and the log blames it alone.
    EXPECT_EQ(scheduler->GetMachine().StoppedThreads(), 1);
    EXPECT_EQ(SleepingCount(*scheduler), 1);
    // It got no further than one step's work.
    const int32_t rounds = scheduler->GetProgram()->classes[0]->shared[0];
    EXPECT_GT(rounds, 0);
    EXPECT_LE(rounds, ScriptVM::kDefaultFrameLimit);
    EXPECT_TRUE(Logged(log, "Spin::Main"));
    for (const std::string& line : log.Lines())
        EXPECT_FALSE(line.find("stopped") != std::string::npos && line.find("Tick::Main") != std::string::npos) << line;
    // The ticker's thousand rounds ran at each step the spinner left work for: the start's
    // (whatever the order of the two) and the four after it, less at most the one it waited through.
    const int32_t ticks = scheduler->GetProgram()->classes[1]->shared[0];
    EXPECT_GE(ticks, 4000);
    EXPECT_LE(ticks, 5000);
}

TEST(ScriptSchedulerTest, AShortScriptAfterALongOneInTheSameStepFinishes) {
    // 900,000 rounds leave a tenth of the step's work; the 200,000 rounds started after them wait
    // for the next step and finish there.
    Compiler compiler;
    LogCapture log(0);
    compiler.manager.CompileText(
        u"Scripting\\Long.zr",
        "class Long { Shared int n; int Main() { for (int i = 0; i < 900000; i++) { n++; } return 0; } }");
    compiler.manager.CompileText(
        u"Scripting\\Short.zr",
        "class Short { Shared int n; int Main() { for (int i = 0; i < 200000; i++) { n++; } return 0; } }");
    ASSERT_EQ(compiler.manager.GetClasses().size(), 2u);
    CountingEntityRegistry registry;
    registry.AddToScene(compiler.manager.MakeScheduler(ScriptVM::kDefaultRunLimit).release(), 1000);
    auto* scheduler = static_cast<zrVMScheduler*>(registry.FindById(1000));
    const float dt = 1.0f / 75.0f;
    registry.SendById(1000, msg::zrUpdate, const_cast<float*>(&dt), sizeof dt, 0);
    EXPECT_EQ(scheduler->GetMachine().StoppedThreads(), 0);
    EXPECT_EQ(scheduler->GetMachine().FinishedThreads(), 2);
    EXPECT_EQ(scheduler->GetProgram()->classes[0]->shared[0], 900000);
    EXPECT_EQ(scheduler->GetProgram()->classes[1]->shared[0], 200000);
    EXPECT_FALSE(Logged(log, "stopped"));
}

TEST(ScriptSchedulerTest, TheStepsBoundIsTheSettingScriptFrameLimit) {
    TempDir dir;
    const std::vector<uint8_t> grammar = DemoGrammarBytes();
    dir.Write("Misc/zr.cgt", std::string(grammar.begin(), grammar.end()));
    dir.Write("Scripting/Spin.zr", kSpinner);
    char cwd[4096];
    const std::string oldDir = getcwd(cwd, sizeof cwd) ? cwd : ".";
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    Files().UnmountAll();
    Files().Mount(new DirectoryFileSystem(dir.Path()));
    ConfigStore().Set(u"ScriptFrameLimit", u"5000");
    LogCapture log(0);
    std::unique_ptr<zrVMScheduler> scheduler = ScriptManager::Create();
    ConfigStore().Remove(u"ScriptFrameLimit");
    Files().UnmountAll();
    EXPECT_EQ(chdir(oldDir.c_str()), 0);
    ASSERT_NE(scheduler->GetProgram(), nullptr);
    EXPECT_EQ(scheduler->GetMachine().GetFrameLimit(), 5000);
    scheduler->StartThreads();
    EXPECT_EQ(scheduler->GetMachine().StoppedThreads(), 1);
    EXPECT_LE(scheduler->GetProgram()->classes[0]->shared[0], 5000);
    EXPECT_TRUE(Logged(log, "ScriptFrameLimit"));
}

TEST(ScriptSchedulerTest, EnteringARegistryStartsTheMainsOnceAndTheRegistryFreesItAll) {
    LogCapture log(0);
    ScriptRig m({Sleeper(u"A", 1, 10), MakeClass(u"B", {7}, {MakeFunction(u"Main", 0, 1, {Op(OC_DBG, Const(0))})}),
                 MakeClass(u"C", {}, {MakeFunction(u"Helper", 0, 1, {})}), Sleeper(u"D", 4, 1000)});
    EXPECT_EQ(m.program().mains.size(), 3u);  // C has no Main
    {
        CountingEntityRegistry registry;
        ASSERT_TRUE(registry.AddToScene(m.scheduler.release(), 1000));
        EXPECT_EQ(DebugLines(log), (std::vector<std::string>{"Debug (7)"}));
        auto* scheduler = static_cast<zrVMScheduler*>(registry.FindById(1000));
        ASSERT_NE(scheduler, nullptr);
        EXPECT_EQ(SleepingCount(*scheduler), 2);
        scheduler->StartThreads();  // once only
        EXPECT_EQ(DebugLines(log).size(), 1u);
        EXPECT_TRUE(scheduler->HandlesMessage(msg::zrUpdate));
        float dt = 0.02f;
        registry.SendById(1000, msg::zrUpdate, &dt, sizeof dt, 0);
        EXPECT_EQ(DebugLines(log), (std::vector<std::string>{"Debug (7)", "Debug (1)"}));
        // D still sleeps when the registry goes: it is freed with the scheduler.
        EXPECT_EQ(SleepingCount(*scheduler), 1);
    }
}

TEST(ScriptSchedulerTest, TheDemoScriptRunsOnGameTime) {
    std::ifstream in(std::string(ZR_SOURCE_DIR) + "/data/Scripting/Demo.zr", std::ios::binary);
    ASSERT_TRUE(in.good());
    std::stringstream text;
    text << in.rdbuf();
    Compiler compiler;
    LogCapture log(0);
    compiler.manager.CompileText(u"Scripting\\Demo.zr", text.str());
    ASSERT_EQ(compiler.manager.GetClasses().size(), 1u);
    CountingEntityRegistry registry;
    registry.AddToScene(compiler.manager.MakeScheduler(ScriptVM::kDefaultRunLimit).release(), 1000);
    EXPECT_EQ(DebugLines(log), (std::vector<std::string>{"Debug (55)"}));
    // Steps of 1/75 s: each value comes once a further second of game time has passed.
    std::vector<int32_t> stepOfLine;
    const float dt = 1.0f / 75.0f;
    for (int32_t step = 1; step <= 300; ++step) {
        registry.SendById(1000, msg::zrUpdate, const_cast<float*>(&dt), sizeof dt, 0);
        while (stepOfLine.size() + 1 < DebugLines(log).size())
            stepOfLine.push_back(step);
    }
    EXPECT_EQ(DebugLines(log), (std::vector<std::string>{"Debug (55)", "Debug (1)", "Debug (2)", "Debug (3)"}));
    ASSERT_EQ(stepOfLine.size(), 3u);
    // (A float step of 1/75 s is a hair longer than that: the 75th step may reach a second.)
    EXPECT_NEAR(stepOfLine[0], 75, 1);
    EXPECT_NEAR(stepOfLine[1], 150, 1);
    EXPECT_NEAR(stepOfLine[2], 225, 1);
    auto* scheduler = static_cast<zrVMScheduler*>(registry.FindById(1000));
    EXPECT_EQ(SleepingCount(*scheduler), 0);
    EXPECT_EQ(scheduler->GetMachine().FinishedThreads(), 1);
}

}  // namespace
}  // namespace zr::test
