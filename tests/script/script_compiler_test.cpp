// The compiler's records: declarations, scopes and slots, constants, the statement and expression
// forms, calls, the listing, and what it refuses.
#include <gtest/gtest.h>

#include "core/base/text_tree.h"
#include "script/script_link.h"
#include "tests/script/script_fixtures.h"

namespace zr::test {
namespace {

// The body of f in "class A { Shared int s; int f(int a, int b) { <body> } }".
struct Body {
    // Wraps a body in a class with a shared field s and an instance field x. Unless exactly one
    // class comes back, f stays null, so tests assert on it before they call Code(). With the
    // default parameters a is slot 0, b is slot 1, and the body's own locals and temporaries start
    // at slot 2.
    explicit Body(const std::string& body, const std::string& params = "int a, int b") {
        classes = compiler.Compile("class A { Shared int s; int x; int f(" + params + ") { " + body + " } }");
        if (classes.size() == 1) f = Compiler::Function(*classes[0], u"f");
    }
    const std::vector<ScriptInstruction>& Code() const { return f->code; }
    // Finds where a value landed in the class's constants, so a test need not know the order in
    // which they were added. Jump distances are looked up here too, as in ConstantIndex(-3). A
    // value that is absent gives -1.
    int32_t ConstantIndex(int32_t value) const {
        const auto& c = classes[0]->constants;
        auto it = std::find(c.begin(), c.end(), value);
        return it == c.end() ? -1 : static_cast<int32_t>(it - c.begin());
    }
    Compiler compiler;
    std::vector<ScriptClass*> classes;
    const ScriptFunction* f = nullptr;
};

// Checks the opcode and all three operands with EXPECT, so one wrong record reports every part
// that differs. On a mismatch the operand is printed as value/kind, since the same number can mean
// a slot, a constant or a shared field.
void ExpectRecord(const ScriptInstruction& in, int32_t opcode, ScriptOperand a, ScriptOperand b, ScriptOperand c) {
    EXPECT_EQ(in.opcode, opcode) << ToUtf8(ScriptOpcodeName(in.opcode));
    EXPECT_EQ(in.op[0], a) << ToUtf8(ScriptOpcodeName(opcode)) << " operand 0: " << in.op[0].value << "/" << in.op[0].kind;
    EXPECT_EQ(in.op[1], b) << ToUtf8(ScriptOpcodeName(opcode)) << " operand 1: " << in.op[1].value << "/" << in.op[1].kind;
    EXPECT_EQ(in.op[2], c) << ToUtf8(ScriptOpcodeName(opcode)) << " operand 2: " << in.op[2].value << "/" << in.op[2].kind;
}

TEST(ScriptCompilerTest, DeclarationsBecomeClassesAndFunctions) {
    Compiler compiler;
    LogCapture log(0);
    auto classes = compiler.Compile(
        "class First { Shared int count; int size; Shared int total;\n"
        "  int Add(int a, int b) { return a + b; }\n"
        "  void Main() { count = Add(1, 2); } }\n"
        "class Second { int Main() { return 0; } }");
    ASSERT_EQ(classes.size(), 2u);
    const ScriptClass& first = *classes[0];
    EXPECT_EQ(first.name, u"First");
    EXPECT_EQ(first.sourcePath, u"Scripting\\Test.zr");
    EXPECT_EQ(first.instanceFieldCount, 1);
    EXPECT_EQ(first.sharedCount, 2);
    // Shared fields are numbered among themselves: size stands between count and total but takes
    // no number, so total is 1. The lookup ignores case, as "COUNT" finds count.
    EXPECT_EQ(first.sharedSlots.at(u"COUNT"), 0);
    EXPECT_EQ(first.sharedSlots.at(u"total"), 1);
    ASSERT_EQ(first.functions.size(), 2u);
    const ScriptFunction& add = first.functions[0];
    EXPECT_EQ(add.name, u"Add");
    EXPECT_EQ(add.returnType, u"int");
    EXPECT_EQ(add.argumentSizes, (std::vector<int32_t>{1, 1}));
    // The hash ignores case as well, which is what lets a call reach a function however it is
    // spelled.
    EXPECT_EQ(add.nameHash, ScriptNameHash(u"add"));
    EXPECT_EQ(add.frameSize, 3);  // a, b and the sum
    EXPECT_FALSE(first.failed);
    // The largest frame among the class's functions: 3 for Add against 1 for Main.
    EXPECT_EQ(first.largestFrame, 3);
    EXPECT_TRUE(log.Contains("Compiling class First"));
    // The number in angle brackets is the frame size, the same 3 that was checked on the record.
    EXPECT_TRUE(log.Contains("Compiling function int First::Add(int a, int b) <3>"));
    EXPECT_TRUE(log.Contains("Compiling function void First::Main() <1>"));
    EXPECT_TRUE(log.Contains("Compiling class Second"));
    // No listing by default.
    EXPECT_FALSE(log.Contains("OC_"));
}

TEST(ScriptCompilerTest, TheListingIsLoggedOnlyWithItsSetting) {
    Compiler compiler;
    LogCapture log(0);
    ConfigStore().Set(u"ScriptListing", u"1");
    compiler.Compile("class First { int Add(int a, int b) { return a + b; } }");
    // The setting lives in a shared store, so it is put back before any check can leave the test
    // early; otherwise later compiles would log their listings too.
    ConfigStore().Set(u"ScriptListing", u"0");
    // One opcode name per instruction after each function's line.
    const auto lines = log.Lines();
    auto at = std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.find("Compiling function int First::Add") != std::string::npos; });
    ASSERT_NE(at, lines.end());
    // Makes sure that at[1] and at[2] exist before they are read.
    ASSERT_LT(at + 2, lines.end());
    EXPECT_NE(at[1].find("OC_ADD"), std::string::npos) << at[1];
    EXPECT_NE(at[2].find("OC_RET"), std::string::npos) << at[2];
}

TEST(ScriptCompilerTest, AssignmentsAndTheirOperators) {
    Body b("int x = 0; x += 2; x++; x %= 2; x -= a; x *= b; x /= 3; x--; ++x; --x; s = x;");
    ASSERT_NE(b.f, nullptr);
    // The parameters hold slots 0 and 1, so the first local is slot 2. One constant index serves
    // both "+= 2" and "%= 2".
    const ScriptOperand x = Local(2), two = Const(b.ConstantIndex(2)), three = Const(b.ConstantIndex(3));
    const auto& code = b.Code();
    ASSERT_GE(code.size(), 11u);
    ExpectRecord(code[0], OC_MOV, x, Const(b.ConstantIndex(0)), None());
    // A compound assignment is a plain three-operand record with the variable as both target and
    // left operand, so it needs no temporary.
    ExpectRecord(code[1], OC_ADD, x, x, two);
    ExpectRecord(code[2], OC_INC, x, None(), None());
    ExpectRecord(code[3], OC_MOD, x, x, two);
    ExpectRecord(code[4], OC_SUB, x, x, Local(0));
    ExpectRecord(code[5], OC_MUL, x, x, Local(1));
    ExpectRecord(code[6], OC_DIV, x, x, three);
    ExpectRecord(code[7], OC_DEC, x, None(), None());
    // As statements, x-- and --x give the same record, and so do x++ and ++x, because nobody reads
    // the value.
    ExpectRecord(code[8], OC_INC, x, None(), None());
    ExpectRecord(code[9], OC_DEC, x, None(), None());
    ExpectRecord(code[10], OC_MOV, SharedField(0), x, None());
}

TEST(ScriptCompilerTest, ALiteralUsedTwiceIsOneConstant) {
    Body b("a = 5; b = 5; a = 7;");
    ASSERT_NE(b.f, nullptr);
    // Constants stand in the order of their first use, and the second 5 reuses index 0.
    EXPECT_EQ(b.classes[0]->constants, (std::vector<int32_t>{5, 7}));
    ExpectRecord(b.Code()[0], OC_MOV, Local(0), Const(0), None());
    ExpectRecord(b.Code()[1], OC_MOV, Local(1), Const(0), None());
    ExpectRecord(b.Code()[2], OC_MOV, Local(0), Const(1), None());
}

TEST(ScriptCompilerTest, ExpressionsGoThroughTemporaries) {
    Body b("s = (a + b) * 2 - a % b; s = a < b && b != 3 || a >= b;");
    ASSERT_NE(b.f, nullptr);
    const auto& code = b.Code();
    std::vector<int32_t> opcodes;
    for (const auto& in : code)
        opcodes.push_back(in.opcode);
    // The second statement groups as (a < b && b != 3) || a >= b. There are no jumps in the list:
    // both sides of && and || are computed before they are combined, so a call on the right-hand
    // side can't be counted on to be skipped.
    EXPECT_EQ(opcodes, (std::vector<int32_t>{OC_ADD, OC_MUL, OC_MOD, OC_SUB, OC_MOV, OC_LESS, OC_NOTEQUAL, OC_AND,
                                             OC_GREATEREQUAL, OC_OR, OC_MOV, OC_RET}));
    // a + b into a temporary, used by the product; the statement's temporaries serve the next one.
    ExpectRecord(code[0], OC_ADD, Local(2), Local(0), Local(1));
    ExpectRecord(code[1], OC_MUL, Local(3), Local(2), Const(b.ConstantIndex(2)));
    ExpectRecord(code[5], OC_LESS, Local(2), Local(0), Local(1));
    // The first statement needs four temporaries (sum, product, remainder, difference) and the
    // second five, one per operator. As they share slots from 2 upwards, the frame is 2 + 5 = 7
    // and not 2 + 4 + 5.
    EXPECT_EQ(b.f->frameSize, 7);  // a, b and the second statement's five
}

TEST(ScriptCompilerTest, CallsStageTheirArgumentsInPairs) {
    // Foo is defined nowhere, yet the body compiles: the callee is recorded by the hash of its
    // name, and whether it exists is settled later, at the link.
    Body b("Foo(a, b, s); Sleep(); Sleep(a, 250); Debug(1, 2, 3, 4); Debug(a);", "int a, int b");
    ASSERT_NE(b.f, nullptr);
    const auto& code = b.Code();
    ASSERT_GE(code.size(), 7u);
    // Three arguments become one ARG2 for the first pair and one ARG for the odd one, in the order
    // written.
    ExpectRecord(code[0], OC_ARG2, Machine(), Local(0), Local(1));
    ExpectRecord(code[1], OC_ARG, Machine(), SharedField(0), None());
    // The result gets a temporary even though the statement drops it.
    ExpectRecord(code[2], OC_CALL, Local(2), Machine(), Callee(u"Foo"));
    EXPECT_EQ(code[2].op[2].value, static_cast<int32_t>(ScriptNameHash(u"FOO")));  // any case calls it
    ExpectRecord(code[3], OC_SLP, Machine(), Const(b.ConstantIndex(0)), None());
    ExpectRecord(code[4], OC_SLP, Machine(), Const(b.ConstantIndex(250)), None());  // the last argument counts
    // Debug records at most three values; the fourth is left out, and the next record already
    // belongs to Debug(a).
    ExpectRecord(code[5], OC_DBG, Const(b.ConstantIndex(1)), Const(b.ConstantIndex(2)), Const(b.ConstantIndex(3)));
    ExpectRecord(code[6], OC_DBG, Local(0), None(), None());
    // The name is kept as it was written, under the hash, since the hash alone couldn't name the
    // function in a message.
    EXPECT_EQ(b.f->calledNames.at(ScriptNameHash(u"foo")), u"Foo");
}

TEST(ScriptCompilerTest, IfJumpsOverItsBlockAndElseRunsOnlyItsBranch) {
    Body b("if (a < b) { s = 1; s = 2; s = 3; }");
    ASSERT_NE(b.f, nullptr);
    const auto& code = b.Code();
    ExpectRecord(code[0], OC_LESS, Local(2), Local(0), Local(1));
    // JMP_0 jumps when the condition is 0. Its distance counts from the record after the jump: the
    // jump is at 1, so 2 + 3 = 5 is the first record past the three assignments.
    ExpectRecord(code[1], OC_JMP_0, Pc(), Local(2), Const(b.ConstantIndex(3)));

    Body e("if (a) { s = 1; } else { s = 2; s = 3; }");
    ASSERT_NE(e.f, nullptr);
    const auto& c = e.Code();
    ASSERT_GE(c.size(), 6u);
    // A bare value as a condition is tested as 0 or 1.
    ExpectRecord(c[0], OC_NOTEQUAL, Local(2), Local(0), Const(e.ConstantIndex(0)));
    // From record 2, a distance of 2 passes the assignment and the jump that closes the first
    // branch, and lands on record 4.
    ExpectRecord(c[1], OC_JMP_0, Pc(), Local(2), Const(e.ConstantIndex(2)));  // to the else branch
    EXPECT_EQ(c[2].opcode, OC_MOV);
    ExpectRecord(c[3], OC_JMP, Pc(), Const(e.ConstantIndex(2)), None());  // over the else branch
    EXPECT_EQ(c[4].opcode, OC_MOV);
    EXPECT_EQ(c[5].opcode, OC_MOV);
}

TEST(ScriptCompilerTest, LoopsTestAtTheEndAndJumpBack) {
    Body w("while (a < 10) { a++; }");
    ASSERT_NE(w.f, nullptr);
    const auto& code = w.Code();
    ASSERT_GE(code.size(), 4u);
    // The loop is entered at its test: 1 + 1 = 2 is the comparison, so a condition that is false
    // at the start runs the body zero times.
    ExpectRecord(code[0], OC_JMP, Pc(), Const(w.ConstantIndex(1)), None());
    ExpectRecord(code[1], OC_INC, Local(0), None(), None());
    ExpectRecord(code[2], OC_LESS, Local(2), Local(0), Const(w.ConstantIndex(10)));
    // Taken while the condition holds. Distances back are negative and count from the next record
    // too: 4 - 3 = 1, the start of the body.
    ExpectRecord(code[3], OC_JMP_1, Pc(), Local(2), Const(w.ConstantIndex(-3)));

    Body f("for (int i = 0; i < a; i++) { s += i; }");
    ASSERT_NE(f.f, nullptr);
    std::vector<int32_t> opcodes;
    for (const auto& in : f.Code())
        opcodes.push_back(in.opcode);
    // The step comes after the body and before the test, and the first jump goes past both of them
    // to the comparison.
    EXPECT_EQ(opcodes, (std::vector<int32_t>{OC_MOV, OC_JMP, OC_ADD, OC_INC, OC_LESS, OC_JMP_1, OC_RET}));
    // Slot 2 is i, so the condition is in slot 3. The jump goes to 6 - 4 = 2, the body; the
    // initial assignment at 0 is not repeated.
    ExpectRecord(f.Code()[5], OC_JMP_1, Pc(), Local(3), Const(f.ConstantIndex(-4)));

    Body forever("for (;;) { s++; }");
    ASSERT_NE(forever.f, nullptr);
    // Without a condition the back-jump has nothing to test and is a plain JMP, to 3 - 2 = 1, the
    // body.
    ExpectRecord(forever.Code()[2], OC_JMP, Pc(), Const(forever.ConstantIndex(-2)), None());
}

TEST(ScriptCompilerTest, ReturnsReturnAtOnceAndNeverWriteSlotZero) {
    Body b("if (a < 0) { return; } return a * b;");
    ASSERT_NE(b.f, nullptr);
    const auto& code = b.Code();
    ExpectRecord(code[2], OC_RET, Machine(), None(), None());  // "return;" returns 0 at once
    ExpectRecord(code[3], OC_MUL, Local(2), Local(0), Local(1));
    // The value is handed over in the RET record itself, straight from its temporary. Slot 0 holds
    // the parameter a and is not used as a place for results.
    ExpectRecord(code[4], OC_RET, Machine(), Local(2), None());
    // Five records in all, so no RET is added after a body that already ends in a return.
    EXPECT_EQ(code.size(), 5u);

    Body none("s = 1;");
    ASSERT_NE(none.f, nullptr);
    ExpectRecord(none.Code().back(), OC_RET, Machine(), None(), None());  // appended at the end
}

TEST(ScriptCompilerTest, BlocksGiveTheirSlotsBack) {
    Body b("{ int p = 1; int q = 2; } { int r = 3; s = r; }");
    ASSERT_NE(b.f, nullptr);
    // The first block used slots 2 and 3 for p and q. They are free once it closes, so r is slot 2
    // again.
    ExpectRecord(b.Code()[2], OC_MOV, Local(2), Const(b.ConstantIndex(3)), None());
    // Two parameters and the two slots of the larger block; three locals are declared, but they
    // don't all live at once.
    EXPECT_EQ(b.f->frameSize, 4);
}

TEST(ScriptCompilerTest, SharedFieldsAreNamedAndInstanceFieldsAreNot) {
    LogCapture log(0);
    // Both spellings resolve to the shared field, so the class compiles.
    Body ok("s = 1; S = 2;");
    ASSERT_NE(ok.f, nullptr);
    EXPECT_FALSE(ok.classes[0]->failed);
    // x is declared, but as an instance field, and y is not declared at all; both are reported as
    // undefined. The second message shows that compiling goes on after the first, and the failed
    // class is still returned with its function.
    Body bad("x = 1; y = a;");
    ASSERT_NE(bad.f, nullptr);
    EXPECT_TRUE(bad.classes[0]->failed);
    EXPECT_TRUE(log.Contains("Undefined identifier x referenced in A::f while compiling Scripting\\Test.zr"));
    EXPECT_TRUE(log.Contains("Undefined identifier y referenced in A::f"));
}

TEST(ScriptCompilerTest, WhatCannotBeCompiledFailsItsClass) {
    struct Case {
        const char* body;
        const char* log;
    };
    const Case cases[] = {
        {"s = 2147483648;", "the literal is not an int"},
        {"s = 99999999999999999999;", "the literal is not an int"},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so a message from the case before can't satisfy this one.
        LogCapture log(0);
        Body b(c.body);
        ASSERT_EQ(b.classes.size(), 1u) << c.body;
        EXPECT_TRUE(b.classes[0]->failed) << c.body;
        EXPECT_TRUE(log.Contains(c.log)) << c.body;
    }
    Body max("s = 2147483647;");
    EXPECT_FALSE(max.classes[0]->failed);
    // More locals than a frame holds: refused with one line, however many more there are.
    std::string locals;
    // With a and b this asks for 1102 slots, well over the limit of 1024. The limit is passed
    // dozens of times, which is what makes the count of a single message below meaningful.
    for (int i = 0; i < 1100; ++i)
        locals += "int v" + std::to_string(i) + " = " + std::to_string(i) + ";";
    LogCapture log(0);
    Body big(locals);
    ASSERT_EQ(big.classes.size(), 1u);
    EXPECT_TRUE(big.classes[0]->failed);
    int32_t lines = 0;
    for (const std::string& l : log.Lines())
        lines += l.find("needs more than 1024 words of frame") != std::string::npos ? 1 : 0;
    EXPECT_EQ(lines, 1);
    // The values 0 to 1099 are all different and all recorded, so the rest of the body was still
    // compiled after the frame overflowed.
    EXPECT_EQ(big.classes[0]->constants.size(), 1100u);
}

TEST(ScriptCompilerTest, BadSourcesGiveOneLocatedLine) {
    Compiler compiler;
    LogCapture log(0);
    // Nothing is returned for a source that doesn't parse, in contrast to a class that parses and
    // then fails. The same compiler takes the second source after refusing the first.
    EXPECT_TRUE(compiler.Compile("class A {\n  int f() { return 1 }\n}", u"Scripting\\Bad.zr").empty());
    EXPECT_TRUE(compiler.Compile("class B { int f() { return 1 # 2; } }", u"Scripting\\Worse.zr").empty());
    int32_t located = 0;
    for (const std::string& l : log.Lines()) {
        if (l.find("error parsing file") == std::string::npos) continue;
        ++located;
        // The missing semicolon is reported where the parser met the wrong token, at the "}" in
        // column 22, not after the 1. The "#" in column 30 is refused by the scanner, hence the
        // different wording.
        EXPECT_TRUE(l.find("Scripting\\Bad.zr:2:22: error parsing file: found \"}\", expected") != std::string::npos ||
                    l.find("Scripting\\Worse.zr:1:30: error parsing file: Unknown token") != std::string::npos)
            << l;
    }
    // One line for each source, with no follow-up errors.
    EXPECT_EQ(located, 2);
}

// Every message about a source, from the compiler, the link and the running machine, starts with
// where the construct is written: file, line and column.
TEST(ScriptCompilerTest, EveryMessageOfASourceNamesItsFileLineAndColumn) {
    struct Case {
        const char* what;
        const char16_t* path;
        // Null when the message needs no source of its own: it then comes from a class that an
        // earlier case compiled.
        const char* source;
        const char* said;
    };
    // The columns point at the construct itself and not at its statement. In "    a = a +
    // missing;" the name starts in column 13, and for a call it is the callee's name that is
    // located.
    const Case cases[] = {
        {"an undefined name", u"Scripting\\Names.zr",
         "class Names {\n  int Main() {\n    int a = 1;\n    a = a + missing;\n    return 0;\n  }\n}\n",
         "Scripting\\Names.zr:4:13: Undefined identifier missing referenced in Names::Main"},
        {"a class that did not compile", u"Scripting\\Names.zr", nullptr,
         "Scripting\\Names.zr: Script: class Names is not run: it did not compile"},
        {"a number past an int", u"Scripting\\Big.zr",
         "class Big {\n  int Main() {\n    int a = 0;\n    a = 2147483648;\n    return a;\n  }\n}\n",
         "Scripting\\Big.zr:4:9: Script: the literal is not an int: 2147483648 in Big::Main"},
        {"a call with too few arguments", u"Scripting\\Calls.zr",
         "class Calls {\n  int Two(int a, int b) { return a + b; }\n"
         "  int Main() {\n    int r = Two(1);\n    return r;\n  }\n}\n",
         "Scripting\\Calls.zr:4:13: Script: class Calls is not run: Calls::Main calls Two with 1 arguments; it takes 2"},
        {"a call of what no class defines", u"Scripting\\Strays.zr",
         "class Strays {\n  int Main() {\n    Nowhere(2, 3);\n    return 0;\n  }\n}\n",
         "Scripting\\Strays.zr:3:5: Script: class Strays is not run: Strays::Main calls Nowhere, which no class that "
         "compiled defines"},
        {"a loop without a sleep", u"Scripting\\Spin.zr",
         "class Spin {\n  int Main() {\n    int n = 0;\n    while (n < 1) {\n      n = 0;\n    }\n    return n;\n  }\n}\n",
         // (where it was when stopped: the loop's body, where the back-jump went)
         "Scripting\\Spin.zr:5:7: Script: the thread in Spin::Main is stopped: too many back-jumps and calls"},
        {"a recursion without end", u"Scripting\\Deep.zr",
         "class Deep {\n  int Down(int n) {\n    return Down(n + 1);\n  }\n  int Main() {\n    return Down(0);\n  }\n}\n",
         "Scripting\\Deep.zr:3:12: Script: the thread in Deep::Down is stopped: calls nested too deeply"},
    };
    Compiler compiler;
    LogCapture log(0);
    // All the sources go into one compiler before the scheduler is made, so they are linked as one
    // program, and a class that is refused doesn't keep the others from running.
    for (const Case& c : cases)
        if (c.source) compiler.Compile(c.source, c.path);
    // A thread may make 20,000 back-jumps and calls: the loop is stopped by that, the recursion
    // first by the bound of 10,000 nested calls.
    std::unique_ptr<zrVMScheduler> scheduler = compiler.manager.MakeScheduler(20000);
    // Both runaway threads meet their bounds within this call, as nothing runs them again before
    // the log is read.
    scheduler->StartThreads();
    // The messages are checked only after the run, because they come from different stages:
    // undefined names and literals from compiling, calls from the link, stopped threads from the
    // machine.
    for (const Case& c : cases)
        EXPECT_TRUE(Logged(log, c.said)) << c.what << ": " << c.said << "\n" << log.Text();
}

TEST(ScriptCompilerTest, NothingIsCompiledWithoutAGrammar) {
    ScriptManager manager;
    LogCapture log(0);
    MemoryStream damaged(u"Misc\\zr.cgt", std::vector<uint8_t>{'x', 0, 0, 0, 'M'});
    EXPECT_FALSE(manager.ReadGrammar(damaged));
    EXPECT_TRUE(log.Contains("Error loading grammar"));
    // With no grammar loaded even a correct source yields no class.
    manager.CompileText(u"Scripting\\A.zr", "class A { int Main() { return 0; } }");
    EXPECT_TRUE(manager.GetClasses().empty());
    auto scheduler = manager.MakeScheduler(100);
    // The scheduler exists all the same, with an empty program, so a failed grammar shows as
    // nothing to run and not as a null pointer.
    ASSERT_NE(scheduler, nullptr);
    EXPECT_TRUE(scheduler->GetProgram()->functions.empty());
}

}  // namespace
}  // namespace zr::test
