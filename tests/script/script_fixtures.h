// What the script language's tests share: the demo data's grammar tables, compiling a source with
// them, and hand-made classes for the link and the machine.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/base/stream.h"
#include "script/grammar_parser.h"
#include "script/grammar_tables.h"
#include "script/script_compiler.h"
#include "script/script_link.h"
#include "script/script_scheduler.h"
#include "tests/support/test_support.h"

namespace zr::test {

inline std::string DemoDataFolder() {
    const char* d = std::getenv("ZR_TEST_DATA");
    return d ? d : "";
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The built grammar table of the demo data (a test fails when it is missing).
inline std::vector<uint8_t> DemoGrammarBytes() {
    std::vector<uint8_t> bytes = ReadBytes(DemoDataFolder() + "/Misc/zr.cgt");
    EXPECT_FALSE(bytes.empty()) << "the demo data's Misc/zr.cgt is missing (ZR_TEST_DATA: " << DemoDataFolder() << ")";
    return bytes;
}

inline void LoadDemoGrammar(GrammarTables& tables) {
    MemoryStream stream(u"Misc\\zr.cgt", DemoGrammarBytes());
    ASSERT_TRUE(tables.ReadRecords(stream)) << tables.GetError();
}

// A manager with the demo grammar, compiling sources given as text.
class Compiler {
public:
    Compiler() {
        MemoryStream stream(u"Misc\\zr.cgt", DemoGrammarBytes());
        loaded = manager.ReadGrammar(stream);
        EXPECT_TRUE(loaded);
    }
    // Compiles one source; the classes it adds.
    std::vector<ScriptClass*> Compile(const std::string& source, const std::u16string& path = u"Scripting\\Test.zr") {
        const size_t before = manager.GetClasses().size();
        manager.CompileText(path, source);
        std::vector<ScriptClass*> added;
        for (size_t i = before; i < manager.GetClasses().size(); ++i)
            added.push_back(manager.GetClasses()[i].get());
        return added;
    }
    // The one function of that name in the class.
    static const ScriptFunction* Function(const ScriptClass& c, const std::u16string& name) {
        for (const ScriptFunction& f : c.functions)
            if (f.name == name) return &f;
        return nullptr;
    }

    ScriptManager manager;
    bool loaded = false;
};

// Whether some captured line holds the text once its colour codes are dropped.
inline bool Logged(const LogCapture& log, const std::string& text) {
    for (const std::string& line : log.Lines())
        if (ToUtf8(StripColourCodes(FromUtf8(line))).find(text) != std::string::npos) return true;
    return false;
}

// Shorthands for hand-made records.
inline ScriptOperand None() {
    return {0, kOperandNone};
}
inline ScriptOperand Machine() {
    return {0, kOperandMachine};
}
inline ScriptOperand Pc() {
    return {0, kOperandProgramCounter};
}
inline ScriptOperand Local(int32_t slot) {
    return {slot, kOperandLocal};
}
inline ScriptOperand Const(int32_t index) {
    return {index, kOperandConstant};
}
inline ScriptOperand SharedField(int32_t slot) {
    return {slot, kOperandShared};
}
inline ScriptOperand Callee(const std::u16string& name) {
    return {static_cast<int32_t>(ScriptNameHash(name)), kOperandFunction};
}
inline ScriptInstruction Op(int32_t opcode, ScriptOperand a = None(), ScriptOperand b = None(), ScriptOperand c = None()) {
    ScriptInstruction in;
    in.opcode = opcode;
    in.op[0] = a;
    in.op[1] = b;
    in.op[2] = c;
    return in;
}

inline ScriptFunction MakeFunction(const std::u16string& name, int32_t parameters, int32_t frame,
                                   std::vector<ScriptInstruction> code) {
    ScriptFunction f;
    f.name = name;
    f.nameHash = ScriptNameHash(name);
    f.argumentSizes.assign(static_cast<size_t>(parameters), 1);
    for (int32_t i = 0; i < parameters; ++i) {
        ScriptVariable v;
        v.type = u"int";
        v.name = u"p" + std::u16string(1, static_cast<char16_t>(u'0' + i));
        v.slot = i;
        v.kind = kOperandLocal;
        f.parameters.push_back(v);
    }
    f.frameSize = frame;
    f.code = std::move(code);
    return f;
}

// A machine running hand-made classes under a scheduler (not registered anywhere).
struct ScriptRig {
    explicit ScriptRig(std::vector<ScriptClass> list, int64_t runLimit = ScriptVM::kDefaultRunLimit,
                       int64_t frameLimit = ScriptVM::kDefaultFrameLimit)
        : classes(std::move(list)) {
        auto vm = std::make_unique<ScriptVM>();
        vm->SetRunLimit(runLimit);
        vm->SetFrameLimit(frameLimit);
        std::vector<ScriptClass*> pointers;
        for (ScriptClass& c : classes)
            pointers.push_back(&c);
        auto program = LinkScripts(pointers, *vm);
        scheduler = std::make_unique<zrVMScheduler>(std::move(vm), std::move(program));
    }
    ScriptVM& vm() { return scheduler->GetMachine(); }
    const ScriptProgram& program() { return *scheduler->GetProgram(); }
    // The program index of Class::Name, or -1.
    int32_t Index(const std::u16string& qualified) {
        for (const auto& f : program().functions)
            if (f->name == qualified) return f->index;
        return -1;
    }
    void Update(float dt) { scheduler->OnUpdate(&dt, static_cast<int32_t>(sizeof dt)); }

    std::vector<ScriptClass> classes;
    std::unique_ptr<zrVMScheduler> scheduler;
};

// The threads asleep in a scheduler.
inline int32_t SleepingCount(const zrVMScheduler& scheduler) {
    int32_t n = 0;
    for (const ScriptContext* c = scheduler.GetLatest(); c; c = c->next)
        ++n;
    return n;
}

// The index of a symbol of that name, or -1.
inline int32_t FindSymbol(const GrammarTables& tables, const std::u16string& name) {
    for (size_t i = 0; i < tables.symbols.size(); ++i)
        if (tables.symbols[i].name == name) return static_cast<int32_t>(i);
    return -1;
}

inline ScriptClass MakeClass(const std::u16string& name, std::vector<int32_t> constants,
                             std::vector<ScriptFunction> functions, int32_t shared = 0) {
    ScriptClass c;
    c.name = name;
    c.constants = std::move(constants);
    c.functions = std::move(functions);
    c.sharedCount = shared;
    return c;
}

}  // namespace zr::test
