/*
 * Tells what each opcode number is called, how each of its three operands is used and how many
 * words each spans. A constexpr constructor fills one table indexed by opcode number, so it exists
 * before any code runs and has no start-up order to mind. Both lookups check the number against
 * the table's bounds first; numbers without an opcode give an empty name and ignored operands.
 */
#include "script/script_opcodes.h"

namespace zr {

namespace {

struct OpcodeRow {
    const char16_t* name;
    ScriptOpcodeInfo info;
};

constexpr ScriptOpcodeInfo kNone{{kUseIgnored, kUseIgnored, kUseIgnored}, {1, 1, 1}};
constexpr ScriptOpcodeInfo kBinary{{kUseWrite, kUseRead, kUseRead}, {1, 1, 1}};
constexpr ScriptOpcodeInfo kVector{{kUseWrite, kUseRead, kUseRead}, {3, 3, 3}};

struct OpcodeTable {
    OpcodeRow rows[kOpcodeCount] = {};
    constexpr OpcodeTable() {
        // Gaps in the numbering, such as 17 between OC_OR and OC_LESS, keep this row, so a lookup
        // there gives an empty string and never a null name.
        for (OpcodeRow& r : rows)
            r = {u"", kNone};
        rows[OC_NOP] = {u"OC_NOP", kNone};
        rows[OC_DBG] = {u"OC_DBG", {{kUseReadOrNone, kUseReadOrNone, kUseReadOrNone}, {1, 1, 1}}};
        rows[OC_MOV] = {u"OC_MOV", {{kUseWrite, kUseRead, kUseIgnored}, {1, 1, 1}}};
        rows[OC_MOVX] = {u"OC_MOVX", {{kUseWrite, kUseRead, kUseByteCount}, {1, 1, 1}}};
        rows[OC_INC] = {u"OC_INC", {{kUseReadWrite, kUseIgnored, kUseIgnored}, {1, 1, 1}}};
        rows[OC_DEC] = {u"OC_DEC", {{kUseReadWrite, kUseIgnored, kUseIgnored}, {1, 1, 1}}};
        // The order must follow the enum from OC_ADD (6) to OC_OR (16): entry i lands in row 6 +
        // i, so OC_FADD, entry 5, goes to row 11.
        const char16_t* binary[] = {u"OC_ADD",  u"OC_SUB",  u"OC_MUL",  u"OC_DIV", u"OC_MOD", u"OC_FADD",
                                    u"OC_FSUB", u"OC_FMUL", u"OC_FDIV", u"OC_AND", u"OC_OR"};
        for (int32_t i = 0; i < 11; ++i)
            rows[OC_ADD + i] = {binary[i], kBinary};
        const char16_t* compares[] = {u"OC_LESS",       u"OC_LESSEQUAL",       u"OC_EQUAL",
                                      u"OC_GREATEREQUAL", u"OC_GREATER",       u"OC_NOTEQUAL",
                                      u"OC_FLESS",      u"OC_FLESSEQUAL",      u"OC_FEQUAL",
                                      u"OC_FGREATEREQUAL", u"OC_FGREATER",     u"OC_FNOTEQUAL"};
        // The same rule holds for rows 18 to 29: a compare added or moved in the enum needs the
        // same change in this list and in the count of 12.
        for (int32_t i = 0; i < 12; ++i)
            rows[OC_LESS + i] = {compares[i], kBinary};
        rows[OC_JMP] = {u"OC_JMP", {{kUseIgnored, kUseDistance, kUseIgnored}, {1, 1, 1}}};
        rows[OC_JMP_0] = {u"OC_JMP_0", {{kUseIgnored, kUseRead, kUseDistance}, {1, 1, 1}}};
        rows[OC_JMP_1] = {u"OC_JMP_1", {{kUseIgnored, kUseRead, kUseDistance}, {1, 1, 1}}};
        rows[OC_ARG] = {u"OC_ARG", {{kUseIgnored, kUseRead, kUseIgnored}, {1, 1, 1}}};
        rows[OC_ARG2] = {u"OC_ARG2", {{kUseIgnored, kUseRead, kUseRead}, {1, 1, 1}}};
        rows[OC_CALL] = {u"OC_CALL", {{kUseResult, kUseIgnored, kUseCallee}, {1, 1, 1}}};
        rows[OC_RET] = {u"OC_RET", {{kUseIgnored, kUseReturnValue, kUseIgnored}, {1, 1, 1}}};
        rows[OC_SLP] = {u"OC_SLP", {{kUseIgnored, kUseRead, kUseIgnored}, {1, 1, 1}}};
        rows[OC_VADD] = {u"OC_VADD", kVector};
        rows[OC_VSUB] = {u"OC_VSUB", kVector};
        rows[OC_VMUL] = {u"OC_VMUL", kVector};
        rows[OC_VDIV] = {u"OC_VDIV", kVector};
        rows[OC_QMUL] = {u"OC_QMUL", {{kUseWrite, kUseRead, kUseRead}, {4, 4, 4}}};
        rows[OC_M34MUL] = {u"OC_M34MUL", {{kUseWrite, kUseRead, kUseRead}, {12, 16, 16}}};
        rows[OC_M44MUL] = {u"OC_M44MUL", {{kUseWrite, kUseRead, kUseRead}, {16, 16, 16}}};
    }
};

constexpr OpcodeTable kTable;

}  // namespace

const char16_t* ScriptOpcodeName(int32_t opcode) {
    if (opcode < 0 || opcode >= kOpcodeCount) return u"";
    return kTable.rows[opcode].name;
}

const ScriptOpcodeInfo& ScriptOpcodeUses(int32_t opcode) {
    if (opcode < 0 || opcode >= kOpcodeCount) return kNone;
    return kTable.rows[opcode].info;
}

}  // namespace zr
