// The machine's instruction set: opcode numbers, names and what each reads and writes. The compiler
// writes records of these numbers; the link turns them into threaded code.
#pragma once

#include <cstdint>

namespace zr {

enum ScriptOpcode : int32_t {
    OC_NOP = 0,
    OC_DBG = 1,
    OC_MOV = 2,
    OC_MOVX = 3,
    OC_INC = 4,
    OC_DEC = 5,
    OC_ADD = 6,
    OC_SUB = 7,
    OC_MUL = 8,
    OC_DIV = 9,
    OC_MOD = 10,
    OC_FADD = 11,
    OC_FSUB = 12,
    OC_FMUL = 13,
    OC_FDIV = 14,
    OC_AND = 15,
    OC_OR = 16,
    OC_LESS = 18,
    OC_LESSEQUAL = 19,
    OC_EQUAL = 20,
    OC_GREATEREQUAL = 21,
    OC_GREATER = 22,
    OC_NOTEQUAL = 23,
    OC_FLESS = 24,
    OC_FLESSEQUAL = 25,
    OC_FEQUAL = 26,
    OC_FGREATEREQUAL = 27,
    OC_FGREATER = 28,
    OC_FNOTEQUAL = 29,
    OC_JMP = 30,
    OC_JMP_0 = 31,
    OC_JMP_1 = 32,
    OC_ARG = 39,
    OC_ARG2 = 40,
    OC_CALL = 41,
    OC_RET = 42,
    OC_SLP = 45,
    OC_VADD = 46,
    OC_VSUB = 47,
    OC_VMUL = 48,
    OC_VDIV = 49,
    OC_QMUL = 52,
    OC_M34MUL = 53,
    OC_M44MUL = 54,
};

constexpr int32_t kOpcodeCount = 62;

// The opcode's name ("OC_ADD"), empty for an unassigned number or one outside the table.
const char16_t* ScriptOpcodeName(int32_t opcode);

// Operand kinds of the compiler's records.
enum ScriptOperandKind : int32_t {
    kOperandNone = 0,
    kOperandMachine = 1,
    kOperandProgramCounter = 2,
    kOperandConstant = 0x8,
    kOperandInstanceField = 0x10,
    kOperandShared = 0x20,
    kOperandLocal = 0x40,
    kOperandFunction = 0x100,
};

// What one operand of an opcode is.
enum ScriptOperandUse : uint8_t {
    kUseIgnored = 0,    // not looked at (the machine, the program counter, unused places)
    kUseRead,           // a value read
    kUseReadOrNone,     // a value read, or nothing (OC_DBG)
    kUseWrite,          // a value written
    kUseReadWrite,      // read, then written
    kUseDistance,       // a jump distance: a constant
    kUseByteCount,      // OC_MOVX's byte count: a constant
    kUseResult,         // OC_CALL's result: a local, or nothing
    kUseCallee,         // OC_CALL's function
    kUseReturnValue,    // OC_RET's value: read; nothing returns 0
};

struct ScriptOpcodeInfo {
    ScriptOperandUse use[3];
    int32_t words[3];  // words each operand spans (vectors 3, quaternions 4, matrices 12 or 16)
};

// The operands' uses of an opcode; every use is kUseIgnored for an unassigned opcode.
const ScriptOpcodeInfo& ScriptOpcodeUses(int32_t opcode);

}  // namespace zr
