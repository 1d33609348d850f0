// The machine on hand-made code: opcodes, jumps, calls and their frames, sleeps, the limits that
// stop a thread, and the link's checks.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "tests/script/script_fixtures.h"

namespace zr::test {
namespace {

// Constants, frame slots and results are plain 32-bit words, so a float travels as its bit
// pattern. The memcpy keeps the bits, where a cast would turn 1.5 into the integer 1.
int32_t Bits(float f) {
    int32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

// Runs A::Main of one class with these constants and code; its result.
int32_t RunMain(std::vector<int32_t> constants, std::vector<ScriptInstruction> code, int32_t frame = 4) {
    // The link silently shrinks the program when it refuses a class, so the check on mains catches
    // bad test code before its result is believed. No step is driven here: the code has to reach
    // its return within Start, without a sleep, for the result to be its own. The default frame
    // gives slots 0 to 3.
    ScriptRig m({MakeClass(u"A", std::move(constants), {MakeFunction(u"Main", 0, frame, std::move(code))})});
    EXPECT_EQ(m.program().mains.size(), 1u);
    EXPECT_TRUE(m.vm().Start(m.Index(u"A::Main")));
    return m.vm().GetResult();
}

// A float compare writes 1.0f or 0.0f as float bits, not the integer 1 or 0 that the integer
// compares store, so its result can feed further float arithmetic.
TEST(ScriptVmTest, FloatComparesStoreFloats) {
    EXPECT_EQ(RunMain({Bits(1.5f), Bits(2.5f)}, {Op(OC_FLESS, Local(0), Const(0), Const(1)), Op(OC_RET, Machine(), Local(0))}),
              Bits(1.0f));
    EXPECT_EQ(RunMain({Bits(1.5f), Bits(2.5f)}, {Op(OC_FLESS, Local(0), Const(1), Const(0)), Op(OC_RET, Machine(), Local(0))}),
              Bits(0.0f));
    EXPECT_EQ(RunMain({Bits(1.5f), Bits(2.5f)}, {Op(OC_FADD, Local(0), Const(0), Const(1)), Op(OC_RET, Machine(), Local(0))}),
              Bits(4.0f));
}

// These are the inputs where plain C++ arithmetic is undefined: signed overflow, a zero divisor,
// and INT_MIN divided by -1, whose true quotient 2^31 does not fit. The machine has to give a
// defined word for each instead of trapping or depending on the compiler.
TEST(ScriptVmTest, IntegerArithmeticWrapsAndDivisionByZeroGivesZero) {
    struct Case {
        int32_t opcode, a, b, result;
    };
    // 65536 * 65536 is 2^32, whose low 32 bits are 0. Division rounds towards zero and the
    // remainder takes the dividend's sign: -7 / 2 is -3 and -7 % 2 is -1, since -3 * 2 - 1 = -7.
    // AND and OR are logical and yield 0 or 1: 2 AND 3 gives 1, where a bitwise one would give 2.
    const Case cases[] = {
        {OC_ADD, INT_MAX, 1, INT_MIN},    {OC_SUB, INT_MIN, 1, INT_MAX},     {OC_MUL, 65536, 65536, 0},
        {OC_DIV, 7, 0, 0},                {OC_MOD, 7, 0, 0},                 {OC_DIV, INT_MIN, -1, INT_MIN},
        {OC_MOD, INT_MIN, -1, 0},         {OC_DIV, -7, 2, -3},               {OC_MOD, -7, 2, -1},
        {OC_AND, 2, 3, 1},                {OC_AND, 2, 0, 0},                 {OC_OR, 0, -5, 1},
        {OC_LESS, -1, 0, 1},              {OC_GREATEREQUAL, 3, 3, 1},        {OC_NOTEQUAL, 3, 3, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunMain({c.a, c.b}, {Op(c.opcode, Local(0), Const(0), Const(1)), Op(OC_RET, Machine(), Local(0))}), c.result)
            << ToUtf8(ScriptOpcodeName(c.opcode)) << " " << c.a << " " << c.b;
    // The increment changes its single operand in place, so it does not fit the three-operand
    // table above and has its wrap checked separately.
    EXPECT_EQ(RunMain({INT_MAX}, {Op(OC_MOV, Local(0), Const(0)), Op(OC_INC, Local(0)), Op(OC_RET, Machine(), Local(0))}),
              INT_MIN);
}

TEST(ScriptVmTest, ConditionalJumpsTestForNonZeroAndNeverScaleTheirDistance) {
    // 0: cond = c; 1: jump by 1 (to 3) on the condition; 2: return 10; 3: return 20; 4: return 30.
    auto program = [](int32_t opcode, int32_t condition) {
        // A distance counts from the instruction after the jump: the jump at 1 with distance 1
        // lands on 1 + 1 + 1 = 3. The three returns give different values, so a jump that falls
        // short or goes too far shows in the result.
        return RunMain({condition, 1, 10, 20, 30}, {Op(OC_MOV, Local(0), Const(0)), Op(opcode, Pc(), Local(0), Const(1)),
                                               Op(OC_RET, Machine(), Const(2)), Op(OC_RET, Machine(), Const(3)),
                                               Op(OC_RET, Machine(), Const(4))});
    };
    EXPECT_EQ(program(OC_JMP_1, 1), 20);
    EXPECT_EQ(program(OC_JMP_1, 2), 20);  // a condition of 2 jumps as far as 1
    EXPECT_EQ(program(OC_JMP_1, 0), 10);
    EXPECT_EQ(program(OC_JMP_0, 0), 20);
    EXPECT_EQ(program(OC_JMP_0, 7), 10);
    // The jump at 0 with distance 2 lands on 3. The returns at 1 and 2 both give 2, so a wrong
    // landing there cannot pass for the expected 30.
    EXPECT_EQ(RunMain({2, 30}, {Op(OC_JMP, Pc(), Const(0)), Op(OC_RET, Machine(), Const(0)), Op(OC_RET, Machine(), Const(0)),
                            Op(OC_RET, Machine(), Const(1))}),
              30);
}

// The link can merge a compare with the conditional jump behind it into one handler. The merged
// form must still store the compare's result, because later code may read that slot, as the final
// addition does here.
TEST(ScriptVmTest, ACompareAndTheJumpOnItsResultDoBoth) {
    // i = 0; jump to the test; i++; t = i < 10; back while t; return i * 100 + t.
    const std::vector<ScriptInstruction> code = {
        Op(OC_MOV, Local(0), Const(0)),           Op(OC_JMP, Pc(), Const(1)),
        Op(OC_INC, Local(0)),                      Op(OC_LESS, Local(1), Local(0), Const(2)),
        Op(OC_JMP_1, Pc(), Local(1), Const(3)),    Op(OC_MUL, Local(2), Local(0), Const(4)),
        Op(OC_ADD, Local(2), Local(2), Local(1)),  Op(OC_RET, Machine(), Local(2))};
    // The jump at 1 with distance 1 enters the loop at the compare, 3, so the merged pair is also
    // reached from outside. The loop ends with i = 10 and t = 0, giving 10 * 100 + 0 = 1000; a
    // stale t of 1 would give 1001.
    ScriptRig m({MakeClass(u"A", {0, 1, 10, -3, 100}, {MakeFunction(u"Main", 0, 3, code)})});
    const ScriptVMFunction& f = *m.program().functions[0];
    EXPECT_NE(f.code[3].handler, m.vm().HandlerTable()[OC_LESS]);  // fused
    // The link has turned the distance into a direct pointer, held by the compare itself: the jump
    // sits at 4 with distance -3, and 4 + 1 - 3 = 2, the increment.
    EXPECT_EQ(f.code[3].jump, &f.code[2]);
    m.vm().Start(0);
    EXPECT_EQ(m.vm().GetResult(), 1000);
}

// Gaps in the opcode numbering pass the link and run as no-ops, whatever operands they carry. This
// differs from a number such as 70, for which the link refuses the class.
TEST(ScriptVmTest, UnassignedOpcodesDoNothing) {
    EXPECT_EQ(RunMain({5}, {Op(17, Local(0), Local(1)), Op(33), Op(55, Local(0)), Op(61), Op(OC_RET, Machine(), Const(0))}), 5);
}

// The 5 left in slot 0 must not leak out as the result, whether the function returns with no
// operand or simply runs off its end.
TEST(ScriptVmTest, ReturningWithoutAValueReturnsZero) {
    EXPECT_EQ(RunMain({5}, {Op(OC_MOV, Local(0), Const(0)), Op(OC_RET, Machine(), None())}), 0);
    EXPECT_EQ(RunMain({5}, {Op(OC_MOV, Local(0), Const(0))}), 0);  // past the last instruction
}

TEST(ScriptVmTest, DebugLogsThePresentValues) {
    LogCapture log(0);
    // An absent operand in front of a present one keeps its comma, so the reader can tell which
    // value is missing; absent operands at the end are dropped.
    RunMain({1, 2, 3}, {Op(OC_DBG, Const(0), Const(1), Const(2)), Op(OC_DBG, None(), Const(1), Const(2)),
                    Op(OC_DBG, Const(2), None(), None())});
    const auto lines = log.Lines();
    std::vector<std::string> debug;
    // Other lines may be captured too, so the comparison is limited to those that begin with the
    // debug prefix.
    for (const auto& l : lines)
        if (l.rfind("Debug (", 0) == 0) debug.push_back(l);
    EXPECT_EQ(debug, (std::vector<std::string>{"Debug (1, 2, 3)", "Debug (, 2, 3)", "Debug (3)"}));
}

// A frame starts with three bookkeeping words: the function's index, the instruction to go on
// from, and the place for the result in the caller. Parameters and locals follow from word 3.
// Putting the callee to sleep lets the test look at its frame before the return takes it away.
TEST(ScriptVmTest, ACallCopiesItsArgumentsAfterTheBookkeepingWords) {
    // Main stages 7, 8, 9 and calls Three, which sleeps: its frame is then in the frame area.
    ScriptFunction three = MakeFunction(u"Three", 3, 3, {Op(OC_SLP, Machine(), Const(3)), Op(OC_RET, Machine(), Local(1))});
    // Two staging instructions build one argument list in order: 7 and 8 from the pair, then 9.
    // The callee is spelled in lower case although it is defined as Three, so the name hash has to
    // ignore case.
    ScriptFunction main = MakeFunction(u"Main", 0, 4,
                                       {Op(OC_MOV, Local(0), Const(0)), Op(OC_MOV, Local(1), Const(1)),
                                        Op(OC_MOV, Local(2), Const(2)), Op(OC_ARG2, Machine(), Local(0), Local(1)),
                                        Op(OC_ARG, Machine(), Local(2)), Op(OC_CALL, Local(3), Machine(), Callee(u"three")),
                                        Op(OC_RET, Machine(), Local(3))});
    ScriptRig m({MakeClass(u"A", {7, 8, 9, 0}, {three, main})});
    ASSERT_TRUE(m.vm().Start(m.Index(u"A::Main")));
    const int32_t* frame = m.vm().GetFrame();
    EXPECT_EQ(frame[0], m.Index(u"A::Three"));
    EXPECT_EQ(frame[1], 1);      // after the sleep
    // Main's own slot 3 comes after its three bookkeeping words, which makes it word 6.
    EXPECT_EQ(frame[2], 3 + 3);  // Main's slot 3 receives the result
    EXPECT_EQ(frame[3], 7);
    EXPECT_EQ(frame[4], 8);
    EXPECT_EQ(frame[5], 9);
    // The call has used up the staged arguments; any left over would be added to those of the next
    // call.
    EXPECT_EQ(m.vm().GetArgumentCount(), 0);
    m.Update(0.01f);
    // Three returns its second parameter, 8, through Main's slot 3, so both the argument order and
    // the result's place after a sleep are confirmed.
    EXPECT_EQ(m.vm().GetResult(), 8);
    EXPECT_EQ(m.vm().FinishedThreads(), 1);
}

// F computes first * 10 + second, so F(2, 1) is 21. Copying one argument at a time would overwrite
// a with 2 before a was read as the second argument, and the result would be 22.
TEST(ScriptVmTest, ACallReadsEveryArgumentBeforeItWritesOne) {
    // Main's a and b live where F's parameters go; F(b, a) must see (2, 1).
    ScriptFunction f = MakeFunction(u"F", 2, 3,
                                    {Op(OC_MUL, Local(2), Local(0), Const(2)), Op(OC_ADD, Local(2), Local(2), Local(1)),
                                     Op(OC_RET, Machine(), Local(2))});
    ScriptFunction main = MakeFunction(u"Main", 0, 3,
                                       {Op(OC_MOV, Local(0), Const(0)), Op(OC_MOV, Local(1), Const(1)),
                                        Op(OC_ARG2, Machine(), Local(1), Local(0)),
                                        Op(OC_CALL, Local(2), Machine(), Callee(u"F")), Op(OC_RET, Machine(), Local(2))});
    ScriptRig m({MakeClass(u"A", {1, 2, 10}, {f, main})});
    ASSERT_TRUE(m.vm().Start(m.Index(u"A::Main")));
    EXPECT_EQ(m.vm().GetResult(), 21);
}

// Each level needs its n again after the first call, and the first call's result in slot 2 must
// outlive the second call. A caller's frame that is not put back exactly spoils the sum. Constant
// 1 serves both as the decrement and as the jump distance, from 1 to 3.
TEST(ScriptVmTest, RecursionRestoresEveryCallersFrame) {
    // Fib(n) = n < 2 ? n : Fib(n - 1) + Fib(n - 2), as the compiler lays it out.
    ScriptFunction fib = MakeFunction(
        u"Fib", 1, 6,
        {Op(OC_LESS, Local(1), Local(0), Const(0)), Op(OC_JMP_0, Pc(), Local(1), Const(1)),
         Op(OC_RET, Machine(), Local(0)), Op(OC_SUB, Local(1), Local(0), Const(1)), Op(OC_ARG, Machine(), Local(1)),
         Op(OC_CALL, Local(2), Machine(), Callee(u"Fib")), Op(OC_SUB, Local(3), Local(0), Const(0)),
         Op(OC_ARG, Machine(), Local(3)), Op(OC_CALL, Local(4), Machine(), Callee(u"Fib")),
         Op(OC_ADD, Local(5), Local(2), Local(4)), Op(OC_RET, Machine(), Local(5))});
    ScriptRig m({MakeClass(u"A", {2, 1}, {fib})});
    const int32_t n = 20;
    ASSERT_TRUE(m.vm().Start(m.Index(u"A::Fib"), &n, 1));
    EXPECT_EQ(m.vm().GetResult(), 6765);
    // Every frame saved for a caller has been taken off again, so nothing remains for a later
    // thread to trip over.
    EXPECT_EQ(m.vm().GetOwnContext().count, 0);
    // A start whose argument count differs from the function's parameters is refused and reports
    // false, instead of running with an undefined parameter.
    EXPECT_FALSE(m.vm().Start(m.Index(u"A::Fib")));  // without its argument
}

// Start runs a thread in the machine's own context, which has to be free for the next start. The
// first sleep therefore moves the saved state into a separate context that the scheduler holds,
// and leaves the machine's own one empty.
TEST(ScriptVmTest, ASleepFromTheOwnContextHandsOverACopy) {
    LogCapture log(0);
    ScriptRig m({MakeClass(u"A", {250, 1, 2},
                         {MakeFunction(u"Main", 0, 1,
                                       {Op(OC_SLP, Machine(), Const(0)), Op(OC_DBG, Const(1)), Op(OC_SLP, Machine(), Const(0)),
                                        Op(OC_DBG, Const(2))})})});
    ASSERT_TRUE(m.vm().Start(0));
    EXPECT_FALSE(m.vm().IsRunning());
    EXPECT_EQ(m.vm().GetOwnContext().count, 0);
    ScriptContext* sleeping = m.scheduler->GetEarliest();
    ASSERT_NE(sleeping, nullptr);
    EXPECT_NE(sleeping, &m.vm().GetOwnContext());
    // The time is given in milliseconds and kept as a point on the scheduler's clock in seconds: 0
    // + 250 / 1000 = 0.25.
    EXPECT_DOUBLE_EQ(sleeping->wake, 0.25);
    EXPECT_EQ(sleeping->count, 1 + 3 + 1);  // the frame (3 + 1 words) and its size
    m.Update(0.3f);
    // Resumed, it slept again: the same context went back to the scheduler.
    EXPECT_EQ(m.scheduler->GetEarliest(), sleeping);
    // The second sleep counts from the clock of the step that resumed the thread, 0.3, not from
    // the wake time 0.25 it had asked for. The tolerance is there because the step is a float.
    EXPECT_NEAR(sleeping->wake, 0.3 + 0.25, 1e-6);
    EXPECT_TRUE(log.Contains("Debug (1)"));
    EXPECT_FALSE(log.Contains("Debug (2)"));
    m.Update(0.3f);
    EXPECT_TRUE(log.Contains("Debug (2)"));
    EXPECT_EQ(SleepingCount(*m.scheduler), 0);
    EXPECT_EQ(m.vm().FinishedThreads(), 1);
}

// High slots are used on purpose: saving just the sleeping callee's small frame, or only the low
// part of Main's, would let B's -1 show through in A's sum.
TEST(ScriptVmTest, ASleepKeepsWholeFramesWhileOtherThreadsRun) {
    // A keeps 42 in slot 35 and 5 in slot 10 of Main while a callee sleeps; B writes the same words.
    ScriptFunction nap = MakeFunction(u"Nap", 0, 1, {Op(OC_SLP, Machine(), Const(2)), Op(OC_RET, Machine(), None())});
    ScriptFunction mainA = MakeFunction(
        u"Main", 0, 40,
        {Op(OC_MOV, Local(35), Const(0)), Op(OC_MOV, Local(10), Const(1)), Op(OC_CALL, Local(1), Machine(), Callee(u"Nap")),
         Op(OC_SLP, Machine(), Const(2)), Op(OC_ADD, Local(2), Local(35), Local(10)), Op(OC_RET, Machine(), Local(2))});
    ScriptFunction mainB = MakeFunction(u"Main", 0, 40,
                                        {Op(OC_MOV, Local(35), Const(0)), Op(OC_MOV, Local(10), Const(0)),
                                         Op(OC_SLP, Machine(), Const(2)), Op(OC_MOV, Local(35), Const(0)),
                                         Op(OC_RET, Machine(), Local(35))});
    ScriptRig m({MakeClass(u"A", {42, 5, 0}, {nap, mainA}), MakeClass(u"B", {-1, 0, 0}, {mainB})});
    m.scheduler->StartThreads();
    EXPECT_EQ(SleepingCount(*m.scheduler), 2);
    m.Update(0.1f);  // A returns from Nap and sleeps again; B finishes
    m.Update(0.1f);
    // B finished with -1 in the first step, so the last result is A's: 42 + 5 = 47.
    EXPECT_EQ(m.vm().GetResult(), 47);
    EXPECT_EQ(m.vm().FinishedThreads(), 2);
}

// The run limit bounds the work a thread does between two sleeps, not over its whole life. The
// first part never sleeps: its jump at 0 with distance -1 returns to itself, and the message must
// name both the function and the setting to change.
TEST(ScriptVmTest, ALoopingThreadIsStoppedAfterItsRunLimit) {
    LogCapture log(0);
    {
        ScriptRig m({MakeClass(u"A", {-1}, {MakeFunction(u"Main", 0, 1, {Op(OC_JMP, Pc(), Const(0))})})}, 1000);
        m.scheduler->StartThreads();
        EXPECT_EQ(m.vm().StoppedThreads(), 1);
        EXPECT_TRUE(log.Contains("A::Main"));
        EXPECT_TRUE(log.Contains("ScriptRunLimit"));
    }
    // A loop that sleeps now and then starts its count again at each sleep.
    const std::vector<ScriptInstruction> code = {
        Op(OC_INC, Local(0)), Op(OC_MOD, Local(1), Local(0), Const(1)), Op(OC_NOTEQUAL, Local(1), Local(1), Const(2)),
        Op(OC_JMP_1, Pc(), Local(1), Const(3)), Op(OC_SLP, Machine(), Const(2)), Op(OC_LESS, Local(1), Local(0), Const(4)),
        Op(OC_JMP_1, Pc(), Local(1), Const(5)), Op(OC_RET, Machine(), Local(0))};
    // The inner jump, 3 + 1 - 4, and the outer one, 6 + 1 - 7, both return to 0. Each stretch of
    // 500 rounds makes 500 back-jumps, under the limit of 1000, while the whole run makes about
    // 5000. It sleeps ten times, so the 20 steps below are more than enough.
    ScriptRig m({MakeClass(u"A", {0, 500, 0, -4, 5000, -7}, {MakeFunction(u"Main", 0, 2, code)})}, 1000);
    m.scheduler->StartThreads();
    for (int i = 0; i < 20; ++i)
        m.Update(0.01f);
    EXPECT_EQ(m.vm().StoppedThreads(), 0);
    EXPECT_EQ(m.vm().GetResult(), 5000);
}

// Main: for ever { i := 0; do i := i + 1 while i < count; Sleep(0) }: count back-jumps a step.
ScriptClass Spinner(const std::u16string& name, int32_t count) {
    // The conditional jump at 3 goes to 3 + 1 - 3 = 1 and the last one to 5 + 1 - 6 = 0. The run
    // up to the first sleep makes one back-jump less, because the outer jump is taken after
    // waking.
    return MakeClass(name, {0, count, -3, -6},
                     {MakeFunction(u"Main", 0, 2,
                                   {Op(OC_MOV, Local(0), Const(0)), Op(OC_INC, Local(0)),
                                    Op(OC_LESS, Local(1), Local(0), Const(1)), Op(OC_JMP_1, Pc(), Local(1), Const(2)),
                                    Op(OC_SLP, Machine(), Const(0)), Op(OC_JMP, Pc(), Const(3))})});
}

// The run limit covers one thread, while the frame limit is shared by all threads in a step, so
// many modest threads cannot add up to a stalled game. Starting the threads draws on this shared
// work as well.
TEST(ScriptVmTest, TheWorkOfAllThreadsInAStepIsBoundAndTheThreadThatPassesItIsStopped) {
    {
        LogCapture log(0);
        // A spins 5000 a step, under its run limit but past the step's 1000: it is stopped, and B's
        // Main, which the step has no work left for, starts with the next step.
        ScriptRig m({Spinner(u"A", 5000), MakeClass(u"B", {7}, {MakeFunction(u"Main", 0, 1, {Op(OC_DBG, Const(0))})})},
                    ScriptVM::kDefaultRunLimit, 1000);
        m.scheduler->StartThreads();
        EXPECT_EQ(m.vm().StoppedThreads(), 1);
        EXPECT_EQ(m.vm().FrameWorkLeft(), 0);
        EXPECT_FALSE(log.Contains("Debug (7)"));
        // The stop is reported once, and under the frame limit's name, since raising the run limit
        // would not help this script.
        int stopLines = 0;
        for (const std::string& line : log.Lines())
            if (line.find("A::Main") != std::string::npos && line.find("ScriptFrameLimit") != std::string::npos)
                ++stopLines;
        EXPECT_EQ(stopLines, 1);
        // A new step brings the full amount of work back, which lets B start and finish.
        m.Update(0.01f);
        EXPECT_TRUE(log.Contains("Debug (7)"));
        EXPECT_EQ(m.vm().FinishedThreads(), 1);
        EXPECT_EQ(m.vm().StoppedThreads(), 1);
    }
    // Two threads within the step's work together run step after step.
    ScriptRig m({Spinner(u"A", 400), Spinner(u"B", 400)}, ScriptVM::kDefaultRunLimit, 1000);
    m.scheduler->StartThreads();
    for (int step = 0; step < 10; ++step) {
        m.Update(0.01f);
        // The amount is set afresh at each step rather than added to what was left: it reads 200
        // after every one of the ten steps.
        EXPECT_EQ(m.vm().FrameWorkLeft(), 1000 - 2 * 400);  // each: 399 loops back, 1 jump back to the start
    }
    EXPECT_EQ(m.vm().StoppedThreads(), 0);
    EXPECT_EQ(SleepingCount(*m.scheduler), 2);
}

// Main: i := 0; do i := i + 1 while i < count; return i (count - 1 back-jumps, no sleep).
ScriptClass Counter(const std::u16string& name, int32_t count) {
    // The jump at 3 returns to 3 + 1 - 3 = 1, the increment, so i is not reset and the returned
    // value tells how many rounds really ran.
    return MakeClass(name, {0, count, -3},
                     {MakeFunction(u"Main", 0, 2,
                                   {Op(OC_MOV, Local(0), Const(0)), Op(OC_INC, Local(0)),
                                    Op(OC_LESS, Local(1), Local(0), Const(1)), Op(OC_JMP_1, Pc(), Local(1), Const(2)),
                                    Op(OC_RET, Machine(), Local(0))})});
}

// Main: i := 0; do { Nop(); i := i + 1 } while i < count; return i (count calls, count - 1
// back-jumps).
ScriptClass CallingCounter(const std::u16string& name, int32_t count) {
    // Calls draw on the step's work just as back-jumps do, so 200 rounds cost 200 + 199 = 399. The
    // jump at 4 returns to 4 + 1 - 4 = 1, the call. The result of Nop goes to slot 2, which
    // nothing reads.
    return MakeClass(name, {0, count, -4},
                     {MakeFunction(u"Nop", 0, 1, {Op(OC_RET, Machine(), Local(0))}),
                      MakeFunction(u"Main", 0, 3,
                                   {Op(OC_MOV, Local(0), Const(0)), Op(OC_CALL, Local(2), Machine(), Callee(u"Nop")),
                                    Op(OC_INC, Local(0)), Op(OC_LESS, Local(1), Local(0), Const(1)),
                                    Op(OC_JMP_1, Pc(), Local(1), Const(2)), Op(OC_RET, Machine(), Local(0))})});
}

// A thread is stopped when it uses up a step's work that it had whole; one that began with a part
// of it is put to sleep where it stands and goes on in the next step. Otherwise a script could be
// stopped for the work of its neighbour.
TEST(ScriptVmTest, AThreadThatFindsTheStepsWorkSpentWaitsForTheNextStep) {
    // A uses 899 of the step's 1000 first; B starts with what is left. B's own work decides
    // whether it is stopped, not what A left it.
    struct Case {
        const char* what;
        ScriptClass second;
        // Both totals cover the two threads at the end, so A accounts for one of the finished.
        int32_t finished;
        int32_t stopped;
    };
    // A leaves 1000 - 899 = 101. Counter 200 needs 199 and calling counter 200 needs 399, so
    // either fits in the next step. Counter 1500 needs 1499: after the 101 it still wants 1398 and
    // runs out of the next step's full 1000.
    const Case cases[] = {
        {"a loop of 200 waits on a back-jump and finishes", Counter(u"B", 200), 2, 0},
        {"a loop of 200 calls waits on a call and finishes", CallingCounter(u"B", 200), 2, 0},
        {"a loop of 1500 alone passes the step's work and is stopped", Counter(u"B", 1500), 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log(0);
        ScriptRig m({Counter(u"A", 900), c.second}, ScriptVM::kDefaultRunLimit, 1000);
        m.scheduler->StartThreads();
        EXPECT_EQ(m.vm().FinishedThreads(), 1);
        EXPECT_EQ(m.vm().StoppedThreads(), 0);
        EXPECT_EQ(SleepingCount(*m.scheduler), 1);  // B, waiting for the next step
        EXPECT_EQ(m.vm().FrameWorkLeft(), 0);
        // One step is enough for each case; the further ones would show a thread that was resumed
        // or stopped twice.
        for (int step = 0; step < 3; ++step)
            m.Update(0.01f);
        EXPECT_EQ(m.vm().FinishedThreads(), c.finished);
        EXPECT_EQ(m.vm().StoppedThreads(), c.stopped);
        EXPECT_EQ(SleepingCount(*m.scheduler), 0);
        if (c.stopped == 0) {
            EXPECT_EQ(m.vm().GetResult(), 200);  // it went on where it was, nothing done twice
            EXPECT_FALSE(Logged(log, "stopped"));
        } else {
            EXPECT_TRUE(Logged(log, "B::Main"));
            EXPECT_TRUE(Logged(log, "ScriptFrameLimit"));
            // A took most of the first step's work but stayed within it, so the log must not blame
            // it.
            EXPECT_FALSE(Logged(log, "A::Main"));
        }
    }
}

// Main calls itself without end. The limit on nesting has to stop it, and the frames saved so far
// must be dropped, so that the machine's own context is empty for the next start.
TEST(ScriptVmTest, CallsNestedTooDeeplyStopTheThread) {
    LogCapture log(0);
    ScriptRig m({MakeClass(u"A", {}, {MakeFunction(u"Main", 0, 1, {Op(OC_CALL, Local(0), Machine(), Callee(u"Main"))})})});
    m.scheduler->StartThreads();
    EXPECT_EQ(m.vm().StoppedThreads(), 1);
    EXPECT_TRUE(log.Contains("nested too deeply"));
    EXPECT_EQ(m.vm().GetOwnContext().count, 0);
    EXPECT_EQ(m.vm().GetOwnContext().depth, 0);
}

// The machine can run without checking operands, jumps and frames at each instruction only as far
// as the link has checked them beforehand. Each case breaks one rule in class A, and the sound
// class B beside it must still be linked.
TEST(ScriptVmTest, TheLinkLeavesOutClassesThatBreakTheMachinesRules) {
    struct Case {
        const char* what;
        std::vector<ScriptFunction> functions;
        const char* log;
    };
    // Bookkeeping counts towards the frame: 1022 + 3 = 1025 words. With A's constants 100 and -5,
    // a jump at 0 aims at 101 or at -4. Wide is refused though nothing calls it. The vector begins
    // in a valid slot, 2, but covers several words and so runs past slot 3, the frame's last.
    const Case cases[] = {
        {"a frame over 1024 words", {MakeFunction(u"Main", 0, 1022, {Op(OC_RET, Machine(), Local(1021))})}, "1025 words"},
        {"more than 32 parameters", {MakeFunction(u"Main", 0, 1, {}), MakeFunction(u"Wide", 33, 33, {})}, "more than 32"},
        {"a call to a missing function", {MakeFunction(u"Main", 0, 1, {Op(OC_CALL, Local(0), Machine(), Callee(u"Nope"))})},
         "which no class that compiled defines"},
        {"a call with the wrong count",
         {MakeFunction(u"Main", 0, 1, {Op(OC_ARG, Machine(), Local(0)), Op(OC_CALL, Local(0), Machine(), Callee(u"Two"))}),
          MakeFunction(u"Two", 2, 2, {})},
         "with 1 arguments; it takes 2"},
        {"a jump out of the function", {MakeFunction(u"Main", 0, 1, {Op(OC_JMP, Pc(), Const(0))})}, "a jump out"},
        {"a jump before the function", {MakeFunction(u"Main", 0, 1, {Op(OC_JMP, Pc(), Const(1))})}, "a jump out"},
        {"a write into a constant", {MakeFunction(u"Main", 0, 1, {Op(OC_INC, Const(0))})}, "a write into a constant"},
        {"a local outside the frame", {MakeFunction(u"Main", 0, 2, {Op(OC_MOV, Local(2), Const(0))})}, "outside its storage"},
        {"a constant that does not exist", {MakeFunction(u"Main", 0, 2, {Op(OC_MOV, Local(0), Const(9))})}, "outside"},
        {"a missing operand", {MakeFunction(u"Main", 0, 2, {Op(OC_ADD, Local(0), None(), Const(0))})}, "not a value"},
        {"an instance field", {MakeFunction(u"Main", 0, 2, {Op(OC_MOV, Local(0), {0, kOperandInstanceField})})}, "not a value"},
        {"an unknown opcode", {MakeFunction(u"Main", 0, 1, {Op(70)})}, "unknown opcode"},
        {"a vector past the frame", {MakeFunction(u"Main", 0, 4, {Op(OC_VADD, Local(2), Local(0), Local(0))})}, "outside"},
    };
    for (const Case& c : cases) {
        LogCapture log(0);
        ScriptRig m({MakeClass(u"A", {100, -5}, c.functions), MakeClass(u"B", {}, {MakeFunction(u"Main", 0, 1, {})})});
        // The next check reads the first class, so a wrong count ends the test here; the case's
        // name tells which rule was missed.
        ASSERT_EQ(m.program().classes.size(), 1u) << c.what;
        EXPECT_EQ(m.program().classes[0]->name, u"B") << c.what;
        EXPECT_TRUE(Logged(log, "class A is not run")) << c.what;
        EXPECT_TRUE(Logged(log, c.log)) << c.what;
    }
}

// A class may only stay if the functions it calls stay too, so leaving one out has to spread to
// its callers. Here A breaks a rule, B falls with it, C was already marked as failed, and D
// remains.
TEST(ScriptVmTest, AClassThatCallsIntoALeftOutClassIsLeftOutToo) {
    LogCapture log(0);
    ScriptClass broken = MakeClass(u"A", {}, {MakeFunction(u"Helper", 0, 1, {Op(OC_INC, Const(0))})});
    // With a constant present the operand's index is valid, so the write into it is the rule that
    // A breaks.
    broken.constants = {1};
    ScriptClass caller =
        MakeClass(u"B", {}, {MakeFunction(u"Main", 0, 1, {Op(OC_CALL, Local(0), Machine(), Callee(u"helper"))})});
    // The call operand carries just the hash of the name; this map gives the link the spelling to
    // show in its message.
    caller.functions[0].calledNames[ScriptNameHash(u"helper")] = u"helper";
    ScriptClass failed = MakeClass(u"C", {}, {MakeFunction(u"Main", 0, 1, {})});
    failed.failed = true;  // the compiler found something undefined
    ScriptClass fine = MakeClass(u"D", {}, {MakeFunction(u"Main", 0, 1, {})});
    ScriptRig m({broken, caller, failed, fine});
    ASSERT_EQ(m.program().classes.size(), 1u);
    EXPECT_EQ(m.program().classes[0]->name, u"D");
    EXPECT_EQ(m.program().mains.size(), 1u);
    EXPECT_TRUE(Logged(log, "class B is not run: B::Main calls helper"));
}

// The name is looked up in the caller's class, then in the classes in link order. The spellings
// GET and get both reach Get, as the hash ignores case.
TEST(ScriptVmTest, CallsFindTheCallersClassFirst) {
    // The constant index is resolved in the class that defines the function: the same code returns
    // 1 from A and 2 from B, which shows whose Get was called.
    auto returning = [](int32_t constant) { return MakeFunction(u"Get", 0, 1, {Op(OC_RET, Machine(), Const(constant))}); };
    ScriptFunction mainB = MakeFunction(u"Main", 0, 1,
                                        {Op(OC_CALL, Local(0), Machine(), Callee(u"GET")), Op(OC_RET, Machine(), Local(0))});
    ScriptRig m({MakeClass(u"A", {1}, {returning(0)}), MakeClass(u"B", {2}, {returning(0), mainB}),
               MakeClass(u"C", {}, {MakeFunction(u"Main", 0, 1, {Op(OC_CALL, Local(0), Machine(), Callee(u"get")),
                                                                 Op(OC_RET, Machine(), Local(0))})})});
    m.vm().Start(m.Index(u"B::Main"));
    EXPECT_EQ(m.vm().GetResult(), 2);
    m.vm().Start(m.Index(u"C::Main"));
    EXPECT_EQ(m.vm().GetResult(), 1);  // then the classes in order
}

}  // namespace
}  // namespace zr::test
