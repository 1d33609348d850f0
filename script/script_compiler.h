// The script compiler: from the parse tree of a source to class and function records of
// three-operand instructions, and the manager that compiles every source of a world.
//
// The language: classes with fields ("Shared" fields are the ones methods can name) and methods;
// int parameters, locals and results; blocks, if and if/else, while, for, return; = += -= *= /= %=
// ++ --; + - * / % < <= == != >= > && || and parentheses; decimal literals; calls of methods by
// name (ignoring case: the caller's class first, then the others in order) and the built-ins
// Debug (logs up to three values) and Sleep (milliseconds of game time).
//
// A class whose source names something undefined, calls what no class defines or breaks a limit
// of the machine is reported and left out: it is not linked and its Main does not run.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "core/base/strings.h"
#include "script/script_opcodes.h"
#include "script/script_vm.h"

namespace zr {

class GrammarTables;
class ParseReduction;
class Stream;
class zrVMScheduler;

struct ScriptOperand {
    int32_t value = 0;
    int32_t kind = kOperandNone;

    bool operator==(const ScriptOperand& o) const { return value == o.value && kind == o.kind; }
    bool operator!=(const ScriptOperand& o) const { return !(*this == o); }
};

struct ScriptInstruction {
    int32_t opcode = OC_NOP;
    ScriptOperand op[3];
    // Where the construct that made it is written in its class's source (0: not known).
    int32_t line = 0;
    int32_t column = 0;
};

struct ScriptVariable {
    WString modifier;
    WString type;
    WString name;
    int32_t slot = 0;
    int32_t kind = 0;  // kOperandInstanceField, kOperandShared or kOperandLocal
};

struct ScriptFunction {
    WString name;
    WString returnType;
    std::vector<ScriptVariable> parameters;
    uint32_t nameHash = 0;               // HashWideString of the folded name
    std::vector<int32_t> argumentSizes;  // 1 per parameter
    std::vector<ScriptInstruction> code;
    int32_t frameSize = 0;  // the most variables in scope at once
    std::map<uint32_t, WString> calledNames;  // the name each call hash was written as (messages)
};

struct ScriptClass {
    WString name;
    WString sourcePath;
    std::vector<int32_t> constants;
    int32_t instanceFieldCount = 0;
    std::map<WString, int32_t, LessNoCase> sharedSlots;
    int32_t sharedCount = 0;
    std::vector<ScriptFunction> functions;
    int32_t largestFrame = 0;
    // Set when its source names something undefined or breaks a limit: it is not linked.
    bool failed = false;
};

// The hash a call and its callee agree on: over the name folded to lower case.
uint32_t ScriptNameHash(WStringView name);

// Builds the classes of one parse tree; logs each class and function, and each function's listing
// (one opcode name per instruction) when the setting "ScriptListing" is not 0.
class ScriptCodeGenerator {
public:
    // Appends a class per class declaration of the tree to classes.
    static void Generate(WStringView path, const ParseReduction& tree, std::vector<std::unique_ptr<ScriptClass>>& classes);
};

class ScriptManager {
public:
    ScriptManager();
    ~ScriptManager();

    // The script system of a world: loads "Misc\zr.cgt" from disk (nothing when it is absent; a
    // damaged one is reported and nothing is compiled), compiles every "Scripting\*.zr" of the
    // mounted file systems in name order, links the classes and returns the scheduler that owns the
    // machine and the program. Never null. The run limit is the setting "ScriptRunLimit", the limit
    // of one game step's work the setting "ScriptFrameLimit" (ScriptVM).
    static std::unique_ptr<zrVMScheduler> Create();

    // Reads the grammar from a file on disk, or from a stream; logs whether it loaded.
    bool LoadGrammar(WStringView path);
    bool ReadGrammar(Stream& stream);
    // Compiles one source of the file layer; bad sources are reported and skipped.
    void CompileFile(WStringView path);
    // Compiles the text of a source (path names it in messages).
    void CompileText(WStringView path, std::string_view text);
    // Links every class that compiled and makes the scheduler (see Create).
    std::unique_ptr<zrVMScheduler> MakeScheduler(int64_t runLimit, int64_t frameLimit = ScriptVM::kDefaultFrameLimit);

    GrammarTables* GetGrammar() const { return grammar_.get(); }
    const std::vector<std::unique_ptr<ScriptClass>>& GetClasses() const { return classes_; }

private:
    std::unique_ptr<GrammarTables> grammar_;
    std::vector<std::unique_ptr<ScriptClass>> classes_;
};

}  // namespace zr
