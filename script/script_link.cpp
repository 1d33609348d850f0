/*
 * Turns class records of three-operand instructions into a program the virtual machine can run,
 * with operands replaced by direct pointers. Classes are first checked as a set, and the set
 * shrinks until the remaining classes can all reach what they call. Three passes over the
 * survivors then build the program: storage for constants and shared fields, an empty record per
 * function, and finally the code, which points into both. The build does no range checks of its
 * own and relies on the checks having passed for exactly this set and numbering. Locals resolve
 * into the frame of the machine given to the linker, so the program belongs to that machine.
 */
#include "script/script_link.h"

#include <algorithm>
#include <string>

#include "core/base/log.h"

namespace zr {

namespace {

// The classes being linked, and where each function will sit in the program.
struct LinkSet {
    std::vector<ScriptClass*> classes;
    // Running total of the function counts before each class: classes with 2, 3 and 1 functions
    // start at 0, 2 and 5. It must be numbered again after a class is removed, because Resolve
    // adds these to positions inside a class.
    std::vector<int32_t> firstFunction;  // per class

    void Number() {
        firstFunction.clear();
        int32_t n = 0;
        for (ScriptClass* c : classes) {
            firstFunction.push_back(n);
            n += static_cast<int32_t>(c->functions.size());
        }
    }
    // The program index of the function a call of the hash from class `from` reaches; -1 none.
    int32_t Resolve(size_t from, uint32_t hash, const ScriptFunction** found) const {
        // Only hashes are compared, so the first function in a class with a given hash is the one
        // reached. When nothing matches, *found keeps what it held.
        auto search = [&](size_t c) -> int32_t {
            const auto& fs = classes[c]->functions;
            for (size_t i = 0; i < fs.size(); ++i)
                if (fs[i].nameHash == hash) {
                    *found = &fs[i];
                    return firstFunction[c] + static_cast<int32_t>(i);
                }
            return -1;
        };
        int32_t at = search(from);
        // The loop ends at the first class that answers, so class order decides between equal
        // hashes outside the caller's class.
        for (size_t c = 0; at < 0 && c < classes.size(); ++c)
            if (c != from) at = search(c);
        return at;
    }
};

// Words an operand of this kind and value can address from its place to the end of its storage;
// -1 when the kind is not a value.
int32_t Room(const ScriptClass& c, const ScriptFunction& f, const ScriptOperand& o) {
    // A bad index gives 0 and a wrong kind gives -1, which lets the caller report them
    // differently. With 5 constants, value 3 leaves room for 2 words and value 5 leaves 0.
    switch (o.kind) {
        case kOperandConstant:
            return o.value >= 0 && o.value < static_cast<int32_t>(c.constants.size())
                       ? static_cast<int32_t>(c.constants.size()) - o.value
                       : 0;
        case kOperandShared:
            return o.value >= 0 && o.value < c.sharedCount ? c.sharedCount - o.value : 0;
        case kOperandLocal:
            return o.value >= 0 && o.value < f.frameSize ? f.frameSize - o.value : 0;
        default:
            return -1;
    }
}

std::string Text(WStringView s) {
    return ToUtf8(s);
}

// Where in its source a function breaks a check: the instruction's place, else the function's first
// known place, else the file.
WString PlaceOf(const ScriptClass& c, const ScriptFunction& f, int32_t instruction) {
    // An index of -1, or an instruction without a known line, falls through to the search below.
    if (instruction >= 0 && static_cast<size_t>(instruction) < f.code.size()) {
        const ScriptInstruction& in = f.code[static_cast<size_t>(instruction)];
        if (in.line > 0) return ScriptSourcePlace(c.sourcePath, in.line, in.column);
    }
    for (const ScriptInstruction& in : f.code)
        if (in.line > 0) return ScriptSourcePlace(c.sourcePath, in.line, in.column);
    return c.sourcePath;
}

// Checks one function; an empty text when it links, else why not (and the instruction that breaks
// the check in *culprit, -1 when it is the function's own).
std::string CheckFunction(const LinkSet& set, size_t classIndex, const ScriptFunction& f, int32_t* culprit) {
    *culprit = -1;
    const ScriptClass& c = *set.classes[classIndex];
    const std::string where = Text(c.name) + "::" + Text(f.name);
    // Each frame has three words ahead of its locals, so a frameSize of 10 takes 13. The sum is
    // made in 64 bits so that a huge frameSize cannot wrap and pass.
    if (f.frameSize < 0 || 3 + static_cast<int64_t>(f.frameSize) > ScriptVM::kFrameWords)
        return "the frame of " + where + " is " + std::to_string(3 + static_cast<int64_t>(f.frameSize)) +
               " words, more than the machine's " + std::to_string(ScriptVM::kFrameWords);
    if (f.argumentSizes.size() > static_cast<size_t>(ScriptVM::kMaxArguments))
        return where + " takes more than " + std::to_string(ScriptVM::kMaxArguments) + " arguments";
    // Arguments count as part of the frame's variables, not in addition to them.
    if (static_cast<int32_t>(f.argumentSizes.size()) > f.frameSize)
        return where + " has more arguments than its frame holds";
    // One word per argument is what allows the staged count below to be compared directly with the
    // number of arguments.
    for (int32_t s : f.argumentSizes)
        if (s != 1) return where + " takes an argument of more than one word";
    const int32_t size = static_cast<int32_t>(f.code.size());
    int32_t staged = 0;  // arguments staged by the ARG run before the instruction
    for (int32_t i = 0; i < size; ++i) {
        const ScriptInstruction& in = f.code[static_cast<size_t>(i)];
        const std::string at = where + ", instruction " + std::to_string(i) + ": ";
        *culprit = i;
        // This comes before the opcode is used to look up its operand uses, and it also covers the
        // handler lookup made when the code is built.
        if (in.opcode < 0 || in.opcode >= kOpcodeCount) return at + "unknown opcode " + std::to_string(in.opcode);
        const ScriptOpcodeInfo& info = ScriptOpcodeUses(in.opcode);
        for (int32_t k = 0; k < 3; ++k) {
            const ScriptOperand& o = in.op[k];
            const int32_t words = info.words[k];
            const int32_t room = Room(c, f, o);
            switch (info.use[k]) {
                case kUseIgnored:
                    break;
                case kUseReadOrNone:
                case kUseReturnValue:
                    // An absent operand is accepted here; one that is present must pass the same
                    // tests as a plain read.
                    if (o.kind == kOperandNone) break;
                    [[fallthrough]];
                case kUseRead:
                    // The kind is tested before the size, since -1 is also less than the words
                    // needed and would give the wrong message.
                    if (room < 0) return at + "an operand that is not a value";
                    // An operand of two words placed on the last local has room 1 and is refused.
                    if (room < words) return at + "an operand outside its storage";
                    break;
                case kUseWrite:
                case kUseReadWrite:
                    // Room accepts constants, so they need their own refusal: the constants belong
                    // to the whole class, and a write would change them for its other functions
                    // too.
                    if (o.kind == kOperandConstant) return at + "a write into a constant";
                    if (room < 0) return at + "an operand that is not a variable";
                    if (room < words) return at + "an operand outside its storage";
                    break;
                case kUseDistance: {
                    // The room test also guards the index into the constants on the next line.
                    if (o.kind != kOperandConstant || room < 1) return at + "a jump without a constant distance";
                    // Distances count from the following instruction: at instruction 4, a distance
                    // of -3 leads to 2 and a distance of 0 to 5.
                    const int64_t target = static_cast<int64_t>(i) + 1 + c.constants[static_cast<size_t>(o.value)];
                    // A target equal to size is allowed because LinkScripts places a return there.
                    if (target < 0 || target > size) return at + "a jump out of the function";
                    break;
                }
                case kUseByteCount: {
                    if (o.kind != kOperandConstant || room < 1) return at + "a byte count that is not a constant";
                    const int64_t bytes = c.constants[static_cast<size_t>(o.value)];
                    const int32_t r0 = Room(c, f, in.op[0]), r1 = Room(c, f, in.op[1]);
                    // A word is 4 bytes, so rooms of 3 and 2 words allow at most 8 bytes. An
                    // operand that is not a value has room -1, which makes the limit negative and
                    // refuses even a copy of 0 bytes.
                    if (bytes < 0 || bytes > 4 * static_cast<int64_t>(std::min(r0, r1)))
                        return at + "a copy outside its storage";
                    break;
                }
                case kUseResult:
                    // A result may be dropped, but otherwise it must be a local, because the
                    // linked call keeps it as an offset into the frame.
                    if (o.kind != kOperandNone && (o.kind != kOperandLocal || room < 1))
                        return at + "a call result that is not a local";
                    break;
                case kUseCallee: {
                    if (o.kind != kOperandFunction) return at + "a call of something that is not a function";
                    const uint32_t hash = static_cast<uint32_t>(o.value);
                    // The name only serves the messages; the call itself is resolved by hash.
                    auto named = f.calledNames.find(hash);
                    const std::string callee = named != f.calledNames.end() ? Text(named->second) : "a function";
                    const ScriptFunction* target = nullptr;
                    // The search covers only classes still in the set, so a call into a class that
                    // was removed earlier fails here.
                    if (set.Resolve(classIndex, hash, &target) < 0)
                        return where + " calls " + callee + ", which no class that compiled defines";
                    const int32_t takes = static_cast<int32_t>(target->argumentSizes.size());
                    // staged does not yet include the current instruction, so it holds exactly
                    // what the run before the call put down.
                    if (staged != takes)
                        return where + " calls " + callee + " with " + std::to_string(staged) +
                               " arguments; it takes " + std::to_string(takes);
                    break;
                }
            }
        }
        // Updated after the operand checks so that a call sees its arguments before the count is
        // cleared. ARG2, ARG, CALL reaches the call with 3; any other opcode in between starts
        // again from 0.
        if (in.opcode == OC_ARG) {
            staged += 1;
        } else if (in.opcode == OC_ARG2) {
            staged += 2;
        } else {
            staged = 0;
        }
        // Tested at each instruction, so a run that is too long is refused even when no call
        // follows it.
        if (staged > ScriptVM::kMaxArguments)
            return where + " passes more than " + std::to_string(ScriptVM::kMaxArguments) + " arguments";
    }
    return std::string();
}

// Does no range check: CheckFunction must have accepted the operand. An absent operand gives null,
// and locals start after the frame's first three words.
int32_t* Address(ScriptProgram::ClassData& data, int32_t* frame, const ScriptOperand& o) {
    switch (o.kind) {
        case kOperandConstant:
            return data.constants.data() + o.value;
        case kOperandShared:
            return data.shared.data() + o.value;
        case kOperandLocal:
            return frame + 3 + o.value;
        default:
            return nullptr;
    }
}

}  // namespace

// Links what it can and leaves out the rest with a message, so the result is never null but may
// hold no classes. The machine must be the one that will run the program, since its frame address
// and handlers are written into the code.
std::unique_ptr<ScriptProgram> LinkScripts(const std::vector<ScriptClass*>& classes, ScriptVM& machine) {
    LinkSet set;
    for (ScriptClass* c : classes) {
        if (!c) continue;
        // Left out before numbering, so no call can resolve to a function of a class that did not
        // compile.
        if (c->failed) {
            // What went wrong was said where it was compiled.
            LogMessage("%s: Script: class ^1%s^7 is not run: it did not compile", c->sourcePath, c->name);
            continue;
        }
        set.classes.push_back(c);
    }
    // Leave out every class that fails a check, until the rest link together.
    for (bool changed = true; changed;) {
        changed = false;
        set.Number();
        // Each removal starts the checks over, because a class that already passed may call the
        // one just removed. If A calls B, B calls C and C is bad, C goes in the first pass, B in
        // the second and A in the third. Each repeat follows a removal, so the loop ends.
        for (size_t ci = 0; ci < set.classes.size() && !changed; ++ci) {
            for (const ScriptFunction& f : set.classes[ci]->functions) {
                int32_t culprit = -1;
                const std::string why = CheckFunction(set, ci, f, &culprit);
                if (why.empty()) continue;
                const ScriptClass& c = *set.classes[ci];
                LogMessage("%s: Script: class ^1%s^7 is not run: %s", PlaceOf(c, f, culprit), c.name, why);
                set.classes.erase(set.classes.begin() + static_cast<std::ptrdiff_t>(ci));
                changed = true;
                // After the erase, ci names a different class, so the remaining functions of this
                // one must not be checked under it.
                break;
            }
        }
    }
    set.Number();

    auto program = std::make_unique<ScriptProgram>();
    int32_t* const frame = machine.GetFrame();
    const void* const* handlers = machine.HandlerTable();
    for (ScriptClass* c : set.classes) {
        auto data = std::make_unique<ScriptProgram::ClassData>();
        data->name = c->name;
        data->constants = c->constants;
        // Shared fields start at 0. The storage gets its final size here, before any operand takes
        // an address in it; the lower bound keeps a negative count from becoming a huge size.
        data->shared.assign(static_cast<size_t>(std::max(c->sharedCount, 0)), 0);
        program->classes.push_back(std::move(data));
    }
    // All function records exist before any code is built, so a call can point to a function that
    // comes later. The order must match LinkSet::Number, whose indices are used to find them.
    for (size_t ci = 0; ci < set.classes.size(); ++ci) {
        const ScriptClass& c = *set.classes[ci];
        for (const ScriptFunction& f : c.functions) {
            auto vf = std::make_unique<ScriptVMFunction>();
            vf->name = c.name + u"::" + f.name;
            vf->source = c.sourcePath;
            vf->index = static_cast<int32_t>(program->functions.size());
            vf->argumentSizes = f.argumentSizes;
            vf->argumentCount = static_cast<int32_t>(f.argumentSizes.size());
            // Includes the three leading words, unlike the frameSize of the source record.
            vf->frameSize = 3 + f.frameSize;
            program->functions.push_back(std::move(vf));
        }
    }
    for (size_t ci = 0; ci < set.classes.size(); ++ci) {
        const ScriptClass& c = *set.classes[ci];
        ScriptProgram::ClassData& data = *program->classes[ci];
        for (size_t fi = 0; fi < c.functions.size(); ++fi) {
            const ScriptFunction& f = c.functions[fi];
            ScriptVMFunction& vf = *program->functions[static_cast<size_t>(set.firstFunction[ci]) + fi];
            const size_t size = f.code.size();
            // One instruction per record, and a return of 0 after the last.
            vf.code.resize(size + 1);
            for (size_t i = 0; i < size; ++i) {
                const ScriptInstruction& in = f.code[i];
                ScriptVMInstruction& out = vf.code[i];
                out.opcode = in.opcode;
                out.line = in.line;
                out.column = in.column;
                out.handler = handlers[in.opcode];
                const ScriptOpcodeInfo& info = ScriptOpcodeUses(in.opcode);
                for (int32_t k = 0; k < 3; ++k) {
                    switch (info.use[k]) {
                        case kUseRead:
                        case kUseReadOrNone:
                        case kUseWrite:
                        case kUseReadWrite:
                            out.op[k] = Address(data, frame, in.op[k]);
                            break;
                        case kUseReturnValue:
                            // A return without a value reads the program's zero word, so this
                            // operand is never null.
                            out.op[k] = in.op[k].kind == kOperandNone ? &program->zero : Address(data, frame, in.op[k]);
                            break;
                        case kUseDistance: {
                            const int64_t target =
                                static_cast<int64_t>(i) + 1 + data.constants[static_cast<size_t>(in.op[k].value)];
                            out.jump = &vf.code[static_cast<size_t>(target)];
                            // A jump to itself, distance -1, counts as backward as well. Only the
                            // handler differs; the opcode stays, and the merging steps below still
                            // test it.
                            if (target <= static_cast<int64_t>(i)) {
                                if (in.opcode == OC_JMP) out.handler = handlers[ScriptVM::kHandlerJmpBack];
                                if (in.opcode == OC_JMP_0) out.handler = handlers[ScriptVM::kHandlerJmp0Back];
                                if (in.opcode == OC_JMP_1) out.handler = handlers[ScriptVM::kHandlerJmp1Back];
                            }
                            break;
                        }
                        case kUseByteCount:
                            out.aux = data.constants[static_cast<size_t>(in.op[k].value)];
                            break;
                        case kUseResult:
                            // Kept as an offset from the start of the frame, not an address: local
                            // 2 becomes 5, and -1 means the result is dropped.
                            out.aux = in.op[k].kind == kOperandLocal ? 3 + in.op[k].value : -1;
                            break;
                        case kUseCallee: {
                            const ScriptFunction* target = nullptr;
                            // Cannot be -1 here, since CheckFunction resolved the same hash
                            // against the same set.
                            const int32_t index = set.Resolve(ci, static_cast<uint32_t>(in.op[k].value), &target);
                            out.callee = program->functions[static_cast<size_t>(index)].get();
                            break;
                        }
                        case kUseIgnored:
                            break;
                    }
                }
            }
            // Reached by running off the end or by a jump whose target equals size. Its line stays
            // unset, as no source construct made it.
            ScriptVMInstruction& end = vf.code[size];
            end.opcode = OC_RET;
            end.handler = handlers[OC_RET];
            end.op[1] = &program->zero;
            vf.entry = vf.code.data();
            // The one or two arguments staged right before a call go with it: the staging
            // instruction makes the call (and returns past both); the call stays for jumps to it.
            for (size_t i = 0; i + 1 < size; ++i) {
                ScriptVMInstruction& stage = vf.code[i];
                const ScriptVMInstruction& call = vf.code[i + 1];
                if (call.opcode != OC_CALL || (stage.opcode != OC_ARG && stage.opcode != OC_ARG2)) continue;
                // Only a run of a single staging instruction is merged. For ARG2, ARG, CALL the
                // ARG would otherwise make the call with 1 argument instead of 3, so that run
                // keeps its separate steps.
                if (i > 0 && (vf.code[i - 1].opcode == OC_ARG || vf.code[i - 1].opcode == OC_ARG2)) continue;
                const int32_t argc = stage.opcode == OC_ARG ? 1 : 2;
                if (call.callee->argumentCount != argc) continue;
                // Only the handler is replaced; the operand addresses of the staging instruction
                // still supply the arguments.
                stage.handler = handlers[argc == 1 ? ScriptVM::kHandlerCall1 : ScriptVM::kHandlerCall2];
                stage.callee = call.callee;
                // The call's result offset has to move along, because the call's own record is
                // skipped on this path.
                stage.aux = call.aux;
            }
            // A compare whose result the next instruction's conditional jump tests becomes one
            // instruction: it stores the result and then jumps or steps over the jump.
            for (size_t i = 0; i + 1 < size; ++i) {
                ScriptVMInstruction& cmp = vf.code[i];
                const ScriptVMInstruction& jmp = vf.code[i + 1];
                // Relies on the compare opcodes being consecutive from OC_LESS to OC_NOTEQUAL; the
                // same offset selects the merged handler below.
                if (cmp.opcode < OC_LESS || cmp.opcode > OC_NOTEQUAL) continue;
                if (jmp.opcode != OC_JMP_0 && jmp.opcode != OC_JMP_1) continue;
                // Both are resolved addresses, so equality means the jump tests the very word the
                // compare writes. A jump on another variable stays separate.
                if (jmp.op[1] != cmp.op[0]) continue;
                // Measured from the jump and not from the compare, so the direction agrees with
                // the one chosen when the jump itself was linked.
                const bool back = jmp.jump <= &jmp;
                cmp.handler = handlers[ScriptVM::FusedHandler(cmp.opcode - OC_LESS, jmp.opcode == OC_JMP_1, back)];
                // The jump's record is left as it is, so code that jumps straight to it still
                // works.
                cmp.jump = jmp.jump;
            }
        }
        // At most one Main per class is recorded, the first without parameters, in any letter
        // case. A Main with parameters is passed over but can still be called, and a class without
        // a Main adds nothing here.
        for (size_t fi = 0; fi < c.functions.size(); ++fi)
            if (WideEqualsNoCase(c.functions[fi].name, u"Main") && c.functions[fi].argumentSizes.empty()) {
                program->mains.push_back(set.firstFunction[ci] + static_cast<int32_t>(fi));
                break;
            }
    }
    return program;
}

}  // namespace zr
