/*
 * Runs script threads over linked code: Execute jumps from handler to handler, working on one live
 * frame in the machine's frame area. Frame word 0 is the function's index, word 1 its program
 * counter, word 2 the caller's word for the result, and parameters start at word 3. Calls, sleeps
 * and waits push the frame and then its length onto the thread's ScriptContext; returns and Resume
 * pop it. Start and Resume both go through Run, which sets the work budget and acts on how Execute
 * ended. SetProgram has to come before Start, and one thread runs at a time.
 */
#include "script/script_vm.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "core/base/format.h"
#include "core/base/log.h"
#include "core/math/matrix.h"
#include "script/script_opcodes.h"
#include "script/script_scheduler.h"

namespace zr {

namespace {

// Script integers wrap on overflow, which C++ leaves undefined for signed arithmetic, so the sums
// are made unsigned and brought back here: 2147483647 + 1 gives -2147483648.
inline int32_t Wrap(uint32_t v) {
    return static_cast<int32_t>(v);
}
inline int32_t Add(int32_t a, int32_t b) {
    return Wrap(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t Sub(int32_t a, int32_t b) {
    return Wrap(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t Mul(int32_t a, int32_t b) {
    return Wrap(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// By zero: 0. INT_MIN / -1: INT_MIN (the negation wraps).
inline int32_t Div(int32_t a, int32_t b) {
    if (b == 0) return 0;
    if (b == -1) return Wrap(0u - static_cast<uint32_t>(a));
    return a / b;
}
// The remainder takes the sign of a, as division rounds towards zero: -7 by 3 gives -1. Answering
// 0 directly for -1 avoids INT_MIN % -1, which overflows.
inline int32_t Mod(int32_t a, int32_t b) {
    if (b == 0 || b == -1) return 0;
    return a % b;
}
// Frame words are int32_t, so a float goes in and out by its bits; memcpy does this without
// breaking the aliasing rules as a pointer cast would.
inline float F(const int32_t* p) {
    float f;
    std::memcpy(&f, p, sizeof f);
    return f;
}
inline void SetF(int32_t* p, float f) {
    std::memcpy(p, &f, sizeof f);
}
// Float compares leave a float in their destination: true is the word 0x3F800000 (1.0f), false is
// 0. Both still work as conditions, since jumps, OC_AND and OC_OR test only for a non-zero word.
inline int32_t FBool(bool b) {
    int32_t w;
    const float f = b ? 1.0f : 0.0f;
    std::memcpy(&w, &f, sizeof w);
    return w;
}
template <class T>
T Load(const int32_t* p) {
    static_assert(std::is_trivially_copyable_v<T>);
    T v;
    std::memcpy(static_cast<void*>(&v), p, sizeof v);
    return v;
}
template <class T>
void Store(int32_t* p, const T& v) {
    std::memcpy(p, &v, sizeof v);
}

// Frames move in blocks of sixteen words: up to fifteen words past the end are copied along (the
// frame area and every context keep that much room past their words). Words past the running
// frame belong to no live frame: every caller's frame is on the context.
inline void CopyWords(int32_t* to, const int32_t* from, int32_t n) {
    // The first block is copied without looking at n, so even a one-word frame moves 16 words; n =
    // 20 moves two blocks, 32 words.
    constexpr int32_t kBlock = ScriptContext::kSlack;
    std::memcpy(to, from, kBlock * sizeof(int32_t));
    for (int32_t i = kBlock; i < n; i += kBlock)
        std::memcpy(to + i, from + i, kBlock * sizeof(int32_t));
}

static_assert(sizeof(Vector3) == 3 * sizeof(int32_t));
static_assert(sizeof(Quaternion) == 4 * sizeof(int32_t));
static_assert(sizeof(RotationRows) == 12 * sizeof(int32_t));
static_assert(sizeof(Matrix4) == 16 * sizeof(int32_t));

}  // namespace

// ---- contexts ------------------------------------------------------------------------------------

ScriptContext::ScriptContext(int32_t initialCapacity) {
    if (initialCapacity > 0) {
        words = std::make_unique<int32_t[]>(static_cast<size_t>(initialCapacity));
        capacity = initialCapacity;
    }
}

// Adds n words on top of the stack and returns where they start, moving everything to a larger
// array, so earlier pointers into words are dead afterwards. On null nothing has changed, and the
// caller can still report and end the thread.
int32_t* ScriptContext::Grow(int32_t n) {
    if (n < 0 || count + n > ScriptVM::kMaxContextWords) return nullptr;
    const int32_t newCount = count + n;
    // Taking four times the need saves copying the stack at each call: 5 words held and 15 more
    // give room for 80, if the limit allows. The slack comes on top of the limit, as block copies
    // may touch it even there.
    const int32_t grown = std::min(newCount * 4, ScriptVM::kMaxContextWords) + kSlack;
    auto bigger = std::make_unique<int32_t[]>(static_cast<size_t>(grown));
    if (count > 0) std::memcpy(bigger.get(), words.get(), static_cast<size_t>(count) * sizeof(int32_t));
    words = std::move(bigger);
    capacity = grown;
    int32_t* at = words.get() + count;
    count = newCount;
    return at;
}

// Copies the stack into an array of its own, sized to the words in use plus the slack. next and
// prev are copied too, though no neighbour points to the copy; Sleep clears them before queueing
// it.
void ScriptContext::CopyFrom(const ScriptContext& other) {
    const int32_t n = other.count > 0 ? other.count : 0;
    words = std::make_unique<int32_t[]>(static_cast<size_t>(n + kSlack));
    if (n > 0) std::memcpy(words.get(), other.words.get(), static_cast<size_t>(n) * sizeof(int32_t));
    capacity = n + kSlack;
    count = other.count;
    depth = other.depth;
    next = other.next;
    prev = other.prev;
    wake = other.wake;
    work = other.work;
}

// ---- the machine ---------------------------------------------------------------------------------

ScriptVM::ScriptVM() : own_(kFrameWords), current_(&own_) {}

ScriptVM::~ScriptVM() = default;

WString ScriptSourcePlace(WStringView path, int32_t line, int32_t column) {
    if (line <= 0) return WString(path);
    return FormatString("%s:%d:%d", path, line, column);
}

// Tries the instruction itself, then the first one in the function that has a line, then the bare
// source path, so an index outside the code still gives a usable place.
WString ScriptVMFunction::Place(int32_t instruction) const {
    if (instruction >= 0 && static_cast<size_t>(instruction) < code.size()) {
        const ScriptVMInstruction& in = code[static_cast<size_t>(instruction)];
        if (in.line > 0) return ScriptSourcePlace(source, in.line, in.column);
    }
    for (const ScriptVMInstruction& in : code)
        if (in.line > 0) return ScriptSourcePlace(source, in.line, in.column);
    return source;
}

// The handler addresses are labels inside Execute and cannot be named from outside, so Execute is
// called in a mode that hands out its table and returns before touching any thread.
const void* const* ScriptVM::HandlerTable() {
    const void* const* labels = nullptr;
    Execute(&labels);
    return labels;
}

// Keeps plain pointers to functions the program owns, so the program must outlive their use. A
// function's position here is the number held in frame word 0, so saved frames make sense only
// with the program they were made under.
void ScriptVM::SetProgram(const ScriptProgram* program) {
    program_ = program;
    functions_.clear();
    if (program)
        for (const auto& f : program->functions)
            functions_.push_back(f.get());
}

// Runs a new thread at once, on own_, until it finishes, sleeps, waits or is stopped; true says
// that it was started, not that it ended well. It refuses while another thread runs, as both would
// use the one frame area.
bool ScriptVM::Start(int32_t function, const int32_t* arguments, int32_t count) {
    if (running_ || !program_ || function < 0 || static_cast<size_t>(function) >= functions_.size()) {
        LogMessage("Script: no function %d to start", function);
        return false;
    }
    const ScriptVMFunction* f = functions_[static_cast<size_t>(function)];
    if (count != static_cast<int32_t>(f->argumentSizes.size()) || count < 0 || 3 + count > f->frameSize) {
        LogMessage("%s: Script: %s takes %d arguments, not %d", f->Place(0), f->name,
                   static_cast<int32_t>(f->argumentSizes.size()), count);
        return false;
    }
    own_.count = 0;
    own_.depth = 0;
    std::memset(frame_, 0, static_cast<size_t>(f->frameSize) * sizeof(int32_t));
    frame_[0] = function;
    frame_[1] = 0;
    frame_[2] = -1;
    for (int32_t i = 0; i < count; ++i)
        frame_[3 + i] = arguments[i];
    argumentCount_ = 0;
    Run(&own_);
    return true;
}

// Takes over the context: it is queued again, or deleted when the thread ends or cannot run. The
// caller must have unlinked it from the scheduler's list first and must not use it afterwards.
void ScriptVM::Resume(ScriptContext* context) {
    if (!context) return;
    if (running_ || context->count < 1) {
        LogMessage("Script: a thread cannot resume now; it ends");
        if (context != &own_) delete context;
        return;
    }
    // The top word is the length of the frame under it. With a single saved frame of 12 words
    // count is 13; n is 12 and count drops to 0. depth stays as it is, because a sleeping frame
    // was saved without raising it.
    const int32_t n = context->words[static_cast<size_t>(context->count - 1)];
    context->count -= n + 1;
    std::memcpy(frame_, context->words.get() + context->count, static_cast<size_t>(n) * sizeof(int32_t));
    Run(context);
}

void ScriptVM::Run(ScriptContext* context) {
    current_ = context;
    running_ = true;
    argumentCount_ = 0;
    // A thread may make its own limit of back-jumps and calls between two sleeps, counted across
    // the steps it waited for; what the step has left may end its run sooner, and then it waits
    // for the next step where it left off. Only a thread whose own work passes its limit is stopped.
    const int64_t ownLeft = std::max<int64_t>(std::min(runLimit_, frameLimit_) - context->work, 0);
    // With a limit of 1000, 400 already used and 250 left in the frame, ownLeft is 600 and budget
    // 250: the thread waits once that is spent. With 600 left in both it is stopped, since a tie
    // counts as its own limit.
    const int64_t budget = std::min(frameLeft_, ownLeft);
    budgetLeft_ = budget;
    waitWhenSpent_ = frameLeft_ < ownLeft;
    overBudget_ = runLimit_ <= frameLimit_
                      ? "too many back-jumps and calls without a sleep (ScriptRunLimit)"
                      : "more back-jumps and calls without a sleep than one game step allows (ScriptFrameLimit)";
    const Exit exit = Execute(nullptr);
    running_ = false;
    // What the run used counts against the frame and the thread (a stopped run used all it had).
    const int64_t used = budget - std::max<int64_t>(budgetLeft_, 0);
    // A run that overdraws leaves budgetLeft_ at -1, which is counted as 0 above: a budget of 250
    // is charged as 250, not 251.
    frameLeft_ -= used;
    context->work += used;
    switch (exit) {
        case Exit::kFinished:
            ++finished_;
            EndThread(context);
            break;
        case Exit::kSlept:
            // A real sleep gives the thread its whole limit back. This must come before Sleep,
            // which may copy work into a new context; kWaiting leaves work alone, so it adds up
            // over the steps.
            context->work = 0;
            Sleep(sleepSeconds_);
            break;
        case Exit::kWaiting:
            Sleep(0.0);
            break;
        case Exit::kStopped:
            ++stopped_;
            Stop(stoppedIn_, stoppedAt_, stopReason_);
            EndThread(context);
            break;
    }
    argumentCount_ = 0;
    current_ = &own_;
}

// own_ belongs to the machine and is only emptied for the next Start. Other contexts are deleted,
// so current_ may dangle until Run sets it back to own_.
void ScriptVM::EndThread(ScriptContext* context) {
    if (context == &own_) {
        own_.count = 0;
        own_.depth = 0;
        own_.work = 0;
    } else {
        delete context;
    }
}

void ScriptVM::Stop(const ScriptVMFunction* function, int32_t instruction, const char* reason) {
    if (!function) {
        LogMessage("Script: a thread is stopped: %s", reason ? reason : "");
        return;
    }
    LogMessage("%s: Script: the thread in ^1%s^7 is stopped: %s", function->Place(instruction), function->name,
               reason ? reason : "");
}

void ScriptVM::Sleep(double seconds) {
    ScriptContext* sleeping = current_;
    // A thread from Start lives on own_, which the next Start needs, so its first sleep or wait
    // moves it to a context of its own. Later ones keep that context.
    if (sleeping == &own_) {
        sleeping = new ScriptContext();
        sleeping->CopyFrom(own_);
        sleeping->next = sleeping->prev = nullptr;
        own_.count = 0;
        own_.depth = 0;
        own_.work = 0;
    }
    if (!scheduler_) {
        LogMessage("Script: a thread sleeps with no scheduler to wake it; it ends");
        EndThread(sleeping);
        return;
    }
    scheduler_->Schedule(sleeping, seconds);
}

// Operands with a null address are skipped. Values are printed as integers whatever they hold, so
// a float 1.0 shows as 1065353216.
void ScriptVM::Debug(const ScriptVMInstruction& instruction) {
    WString text = u"Debug (";
    for (int32_t i = 0; i < 3; ++i) {
        if (!instruction.op[i]) continue;
        if (i > 0) text += u", ";
        text += FormatString("%d", *instruction.op[i]);
    }
    LogMessage("%s)", text);
}

// The run loop. Every handler ends by jumping to the next instruction's handler.
ScriptVM::Exit ScriptVM::Execute(const void* const** labels) {
#define ZR_FUSED_LABELS(c) &&L_F##c##_0, &&L_F##c##_0B, &&L_F##c##_1, &&L_F##c##_1B
    // Indexed by opcode number up to 61, with unassigned numbers going to L_NOP, then by the extra
    // handlers from kHandlerJmpBack on. Each fused compare has four entries in a fixed order: jump
    // on 0, the same going back, jump on 1, the same going back.
    static const void* const kLabels[kHandlerCount] = {
        &&L_NOP,    &&L_DBG,    &&L_MOV,    &&L_MOVX,   &&L_INC,    &&L_DEC,    &&L_ADD,    &&L_SUB,
        &&L_MUL,    &&L_DIV,    &&L_MOD,    &&L_FADD,   &&L_FSUB,   &&L_FMUL,   &&L_FDIV,   &&L_AND,
        &&L_OR,     &&L_NOP,    &&L_LT,     &&L_LE,     &&L_EQ,     &&L_GE,     &&L_GT,     &&L_NE,
        &&L_FLT,    &&L_FLE,    &&L_FEQ,    &&L_FGE,    &&L_FGT,    &&L_FNE,    &&L_JMP,    &&L_JMP0,
        &&L_JMP1,   &&L_NOP,    &&L_NOP,    &&L_NOP,    &&L_NOP,    &&L_NOP,    &&L_NOP,    &&L_ARG,
        &&L_ARG2,   &&L_CALL,   &&L_RET,    &&L_NOP,    &&L_NOP,    &&L_SLP,    &&L_VADD,   &&L_VSUB,
        &&L_VMUL,   &&L_VDIV,   &&L_NOP,    &&L_NOP,    &&L_QMUL,   &&L_M34MUL, &&L_M44MUL, &&L_NOP,
        &&L_NOP,    &&L_NOP,    &&L_NOP,    &&L_NOP,    &&L_NOP,    &&L_NOP,
        // kHandlerJmpBack ...
        &&L_JMPB,   &&L_JMP0B,  &&L_JMP1B,  &&L_CALL1,  &&L_CALL2,
        ZR_FUSED_LABELS(LT), ZR_FUSED_LABELS(LE), ZR_FUSED_LABELS(EQ), ZR_FUSED_LABELS(GE),
        ZR_FUSED_LABELS(GT), ZR_FUSED_LABELS(NE),
    };
#undef ZR_FUSED_LABELS
    if (labels) {
        *labels = kLabels;
        return Exit::kFinished;
    }

    int32_t* const fr = frame_;
    ScriptContext* const ctx = current_;
    const ScriptVMFunction* const* const functions = functions_.data();
    const ScriptVMFunction* fn = functions[fr[0]];
    // A new thread has 0 in word 1 and starts at the entry; a resumed one goes on at the
    // instruction its sleep or wait saved there. The saved value is an index, not an address.
    const ScriptVMInstruction* ip = fn->entry + fr[1];
    // The run's budget, set by Run: the thread's own limit, or what the frame has left when less.
    const char* const overBudget = overBudget_;
    int64_t budget = budgetLeft_;
    // The context's stack, kept in registers while the thread runs (frame words are int32 too, so
    // the compiler could not keep them there itself); written back whenever the run ends.
    int32_t* cw = ctx->words.get();
    // Until ZR_SYNC these locals are the truth and the context's own fields are stale, so a return
    // from the loop needs it first, or Run would charge the wrong work and saved frames would be
    // lost.
    int32_t count = ctx->count;
    int32_t capacity = ctx->capacity;
    int32_t depth = ctx->depth;

#define ZR_DISPATCH() goto* ip->handler
#define ZR_NEXT()  \
    do {           \
        ++ip;      \
        ZR_DISPATCH(); \
    } while (0)
// These read through ip each time, so a handler has to be done with its operands before it moves
// ip.
#define O0 (*ip->op[0])
#define O1 (*ip->op[1])
#define O2 (*ip->op[2])
#define ZR_SYNC()            \
    do {                     \
        ctx->count = count;  \
        ctx->depth = depth;  \
        budgetLeft_ = budget; \
    } while (0)
#define ZR_STOP(why)                                  \
    do {                                              \
        stopReason_ = why;                            \
        stoppedIn_ = fn;                              \
        fr[1] = static_cast<int32_t>(ip - fn->entry); \
        stoppedAt_ = fr[1];                           \
        ZR_SYNC();                                    \
        return Exit::kStopped;                        \
    } while (0)
    // n words on top of the context into `at` (null past the context's bound).
#define ZR_RESERVE(at, n)                                         \
    do {                                                          \
        if (count + (n) + ScriptContext::kSlack <= capacity) {    \
            at = cw + count;                                      \
            count += (n);                                         \
        } else {                                                  \
            ctx->count = count;                                   \
            at = ctx->Reserve(n);                                 \
            cw = ctx->words.get();                                \
            count = ctx->count;                                   \
            capacity = ctx->capacity;                             \
        }                                                         \
    } while (0)
    // The frame's work is spent but not the thread's own: its frame is saved as a sleep saves it,
    // and it goes on from ip at the next step.
#define ZR_WAIT()                                     \
    do {                                              \
        const int32_t n = fn->frameSize;              \
        fr[1] = static_cast<int32_t>(ip - fn->entry); \
        int32_t* saved;                               \
        ZR_RESERVE(saved, n + 1);                     \
        if (!saved) ZR_STOP("its saved frames grew too large"); \
        CopyWords(saved, fr, n);                      \
        saved[n] = n;                                 \
        ZR_SYNC();                                    \
        return Exit::kWaiting;                        \
    } while (0)
    // Counts a back-jump already made (ip is where it went).
#define ZR_COUNT_BACK()                               \
    do {                                              \
        if (--budget < 0) {                           \
            if (!waitWhenSpent_) ZR_STOP(overBudget); \
            ZR_WAIT();                                \
        }                                             \
    } while (0)

    ZR_DISPATCH();

L_NOP:
    ZR_NEXT();
L_DBG:
    Debug(*ip);
    ZR_NEXT();
L_MOV:
    O0 = O1;
    ZR_NEXT();
L_MOVX:
    std::memmove(ip->op[0], ip->op[1], static_cast<size_t>(ip->aux));
    ZR_NEXT();
L_INC:
    O0 = Add(O0, 1);
    ZR_NEXT();
L_DEC:
    O0 = Sub(O0, 1);
    ZR_NEXT();
L_ADD:
    O0 = Add(O1, O2);
    ZR_NEXT();
L_SUB:
    O0 = Sub(O1, O2);
    ZR_NEXT();
L_MUL:
    O0 = Mul(O1, O2);
    ZR_NEXT();
L_DIV:
    O0 = Div(O1, O2);
    ZR_NEXT();
L_MOD:
    O0 = Mod(O1, O2);
    ZR_NEXT();
L_FADD:
    SetF(ip->op[0], F(ip->op[1]) + F(ip->op[2]));
    ZR_NEXT();
L_FSUB:
    SetF(ip->op[0], F(ip->op[1]) - F(ip->op[2]));
    ZR_NEXT();
L_FMUL:
    SetF(ip->op[0], F(ip->op[1]) * F(ip->op[2]));
    ZR_NEXT();
L_FDIV:
    SetF(ip->op[0], F(ip->op[1]) / F(ip->op[2]));
    ZR_NEXT();
L_AND:
    // Gives the integer 1 even for two float conditions: 1.0f and 1.0f make 1, not 0x3F800000.
    // Both operands were computed by earlier instructions, so nothing is short-circuited here.
    O0 = (O1 != 0 && O2 != 0) ? 1 : 0;
    ZR_NEXT();
L_OR:
    O0 = (O1 != 0 || O2 != 0) ? 1 : 0;
    ZR_NEXT();
L_LT:
    O0 = O1 < O2 ? 1 : 0;
    ZR_NEXT();
L_LE:
    O0 = O1 <= O2 ? 1 : 0;
    ZR_NEXT();
L_EQ:
    O0 = O1 == O2 ? 1 : 0;
    ZR_NEXT();
L_GE:
    O0 = O1 >= O2 ? 1 : 0;
    ZR_NEXT();
L_GT:
    O0 = O1 > O2 ? 1 : 0;
    ZR_NEXT();
L_NE:
    O0 = O1 != O2 ? 1 : 0;
    ZR_NEXT();
L_FLT:
    O0 = FBool(F(ip->op[1]) < F(ip->op[2]));
    ZR_NEXT();
L_FLE:
    O0 = FBool(F(ip->op[1]) <= F(ip->op[2]));
    ZR_NEXT();
L_FEQ:
    O0 = FBool(F(ip->op[1]) == F(ip->op[2]));
    ZR_NEXT();
L_FGE:
    O0 = FBool(F(ip->op[1]) >= F(ip->op[2]));
    ZR_NEXT();
L_FGT:
    O0 = FBool(F(ip->op[1]) > F(ip->op[2]));
    ZR_NEXT();
L_FNE:
    O0 = FBool(F(ip->op[1]) != F(ip->op[2]));
    ZR_NEXT();

    // Jumps: conditions are 0 or 1 (a jump tests for non-zero, it never scales its distance).
L_JMP:
    // Only jumps back and calls are charged to the budget: code that just goes forward reaches its
    // end by itself.
    ip = ip->jump;
    ZR_DISPATCH();
L_JMPB:
    ip = ip->jump;
    // ip already stands at the target, so a thread that has to wait goes on there and the jump is
    // not made twice. A budget of 1 lets one back-jump pass; the next takes it to -1 and ends the
    // run.
    ZR_COUNT_BACK();
    ZR_DISPATCH();
L_JMP0:
    ip = O1 == 0 ? ip->jump : ip + 1;
    ZR_DISPATCH();
L_JMP0B:
    if (O1 == 0) {
        ip = ip->jump;
        ZR_COUNT_BACK();
    } else {
        ++ip;
    }
    ZR_DISPATCH();
L_JMP1:
    ip = O1 != 0 ? ip->jump : ip + 1;
    ZR_DISPATCH();
L_JMP1B:
    if (O1 != 0) {
        ip = ip->jump;
        ZR_COUNT_BACK();
    } else {
        ++ip;
    }
    ZR_DISPATCH();

    // A compare with the conditional jump after it: the compare's result is stored as usual, then
    // the jump is taken (to its own target) or skipped.
#define ZR_FUSED(name, op)                        \
    L_F##name##_0 : {                             \
        const int32_t r = (O1 op O2) ? 1 : 0;     \
        O0 = r;                                   \
        ip = r == 0 ? ip->jump : ip + 2;          \
        ZR_DISPATCH();                            \
    }                                             \
    L_F##name##_0B : {                            \
        const int32_t r = (O1 op O2) ? 1 : 0;     \
        O0 = r;                                   \
        if (r == 0) {                             \
            ip = ip->jump;                        \
            ZR_COUNT_BACK();                      \
        } else {                                  \
            ip += 2;                              \
        }                                         \
        ZR_DISPATCH();                            \
    }                                             \
    L_F##name##_1 : {                             \
        const int32_t r = (O1 op O2) ? 1 : 0;     \
        O0 = r;                                   \
        ip = r != 0 ? ip->jump : ip + 2;          \
        ZR_DISPATCH();                            \
    }                                             \
    L_F##name##_1B : {                            \
        const int32_t r = (O1 op O2) ? 1 : 0;     \
        O0 = r;                                   \
        if (r != 0) {                             \
            ip = ip->jump;                        \
            ZR_COUNT_BACK();                      \
        } else {                                  \
            ip += 2;                              \
        }                                         \
        ZR_DISPATCH();                            \
    }
    // With i < 10 and a jump on 0, i = 3 stores 1 and goes on at ip + 2, past the jump's own place
    // in the code; i = 10 stores 0 and takes the jump. Only integer compares have fused handlers;
    // float ones run as two instructions.
    ZR_FUSED(LT, <)
    ZR_FUSED(LE, <=)
    ZR_FUSED(EQ, ==)
    ZR_FUSED(GE, >=)
    ZR_FUSED(GT, >)
    ZR_FUSED(NE, !=)
#undef ZR_FUSED

L_ARG:
    if (argumentCount_ >= kMaxArguments) ZR_STOP("more than 32 arguments staged");
    // Stages the address, not the value: L_CALL reads it, so a word changed in between reaches the
    // callee with its new value. The list is on the machine, not in the frame, and Run clears it
    // around each run.
    arguments_[argumentCount_++] = ip->op[1];
    ZR_NEXT();
L_ARG2:
    if (argumentCount_ + 2 > kMaxArguments) ZR_STOP("more than 32 arguments staged");
    arguments_[argumentCount_++] = ip->op[1];
    arguments_[argumentCount_++] = ip->op[2];
    ZR_NEXT();
    // A call saves the caller's whole frame (its program counter in word 1) on the thread's context
    // and builds the callee's: every argument is read before any frame word is written, as an
    // argument may live in a word the callee's frame reuses.
#define ZR_ENTER(callee, argc, values, resultWord, returnTo)                      \
    do {                                                                          \
        if (depth >= kMaxCallDepth) ZR_STOP("calls nested too deeply");          \
        const int32_t n = fn->frameSize;                                          \
        int32_t* saved;                                                           \
        ZR_RESERVE(saved, n + 1);                                                 \
        if (!saved) ZR_STOP("its saved frames grew too large");                   \
        fr[1] = static_cast<int32_t>((returnTo)-fn->entry);                       \
        CopyWords(saved, fr, n);                                                  \
        saved[n] = n;                                                             \
        ++depth;                                                                  \
        fr[0] = (callee)->index;                                                  \
        fr[1] = 0;                                                                \
        fr[2] = (resultWord);                                                     \
        for (int32_t a = 0; a < (argc); ++a)                                      \
            fr[3 + a] = (values)[a];                                              \
        fn = (callee);                                                            \
        ip = fn->entry;                                                           \
        if (budget < 0) ZR_WAIT(); /* the call spent the frame: on from here */   \
        ZR_DISPATCH();                                                            \
    } while (0)
    // A call counts as a back-jump; one that spends the frame's work is made before the thread
    // waits, as the arguments staged for it would not outlast the wait.
#define ZR_COUNT_CALL()                                               \
    do {                                                              \
        if (--budget < 0 && !waitWhenSpent_) ZR_STOP(overBudget);     \
    } while (0)

L_CALL: {
    // A thread over its own limit stops here, before its frame is saved; one that only spent the
    // frame's work goes on with a budget of -1, builds the callee's frame and then waits at the
    // callee's first instruction.
    ZR_COUNT_CALL();
    const ScriptVMFunction* callee = ip->callee;
    const int32_t argc = argumentCount_;
    argumentCount_ = 0;
    if (argc != callee->argumentCount) ZR_STOP("a call without the callee's arguments staged");
    int32_t values[kMaxArguments];
    for (int32_t i = 0; i < argc; ++i)
        values[i] = *arguments_[i];
    ZR_ENTER(callee, argc, values, ip->aux, ip + 1);
}
    // OC_ARG or OC_ARG2 with the OC_CALL after it: the call returns past both.
L_CALL1: {
    ZR_COUNT_CALL();
    argumentCount_ = 0;  // what was staged before is not this call's
    const int32_t values[1] = {O1};
    ZR_ENTER(ip->callee, 1, values, ip->aux, ip + 2);
}
L_CALL2: {
    ZR_COUNT_CALL();
    argumentCount_ = 0;
    const int32_t values[2] = {O1, O2};
    ZR_ENTER(ip->callee, 2, values, ip->aux, ip + 2);
}
#undef ZR_ENTER
L_RET: {
    // Read before the caller's frame comes back, since the value may live in the frame that is
    // about to be overwritten.
    const int32_t value = O1;
    // depth counts the callers saved on the context, so at 0 the thread's first function is
    // returning and there is no frame to pop.
    if (depth == 0) {
        result_ = value;
        fr[1] = static_cast<int32_t>(ip + 1 - fn->entry);
        ZR_SYNC();
        return Exit::kFinished;
    }
    const int32_t resultWord = fr[2];
    const int32_t n = cw[count - 1];
    count -= n + 1;
    --depth;
    CopyWords(fr, cw + count, n);
    // Must follow the copy, which would overwrite it: with result word 5 the caller's frame is
    // restored whole and then gets the value in its word 5. A negative word drops the result.
    if (resultWord >= 0) fr[resultWord] = value;
    fn = functions[fr[0]];
    ip = fn->entry + fr[1];
    ZR_DISPATCH();
}
L_SLP: {
    // A time already past would wake the thread again in the step it went to sleep in.
    sleepSeconds_ = O1 > 0 ? static_cast<double>(O1) * 0.001 : 0.0;
    const int32_t n = fn->frameSize;
    // Saves the place after the sleep, so the thread does not sleep again when it wakes. The frame
    // goes on top of its callers with its length behind it, the layout Resume pops.
    fr[1] = static_cast<int32_t>(ip + 1 - fn->entry);
    int32_t* saved;
    ZR_RESERVE(saved, n + 1);
    if (!saved) ZR_STOP("its saved frames grew too large");
    CopyWords(saved, fr, n);
    saved[n] = n;
    ZR_SYNC();
    return Exit::kSlept;
}
L_VADD: {
    // The result is complete before Store writes it, so the destination may also be an operand.
    // The handlers down to L_M44MUL keep the same order.
    const Vector3 r = Load<Vector3>(ip->op[1]) + Load<Vector3>(ip->op[2]);
    Store(ip->op[0], r);
    ZR_NEXT();
}
L_VSUB: {
    const Vector3 r = Load<Vector3>(ip->op[1]) - Load<Vector3>(ip->op[2]);
    Store(ip->op[0], r);
    ZR_NEXT();
}
L_VMUL: {
    const Vector3 a = Load<Vector3>(ip->op[1]), b = Load<Vector3>(ip->op[2]);
    // Component by component, not a dot or cross product: (1, 2, 3) times (4, 5, 6) gives (4, 10,
    // 18).
    Store(ip->op[0], Vector3(a.x * b.x, a.y * b.y, a.z * b.z));
    ZR_NEXT();
}
L_VDIV: {
    const Vector3 a = Load<Vector3>(ip->op[1]), b = Load<Vector3>(ip->op[2]);
    Store(ip->op[0], Vector3(a.x / b.x, a.y / b.y, a.z / b.z));
    ZR_NEXT();
}
L_QMUL: {
    const Quaternion r = Load<Quaternion>(ip->op[1]) * Load<Quaternion>(ip->op[2]);
    Store(ip->op[0], r);
    ZR_NEXT();
}
L_M34MUL: {
    // Reads two full matrices but stores only 12 words, so the destination may be shorter than the
    // operands.
    const RotationRows r = Matrix4::MultiplyRotation(Load<Matrix4>(ip->op[1]), Load<Matrix4>(ip->op[2]));
    Store(ip->op[0], r);
    ZR_NEXT();
}
L_M44MUL: {
    const Matrix4 r = Load<Matrix4>(ip->op[1]) * Load<Matrix4>(ip->op[2]);
    Store(ip->op[0], r);
    ZR_NEXT();
}
#undef ZR_DISPATCH
#undef ZR_NEXT
#undef O0
#undef O1
#undef O2
#undef ZR_STOP
#undef ZR_SYNC
#undef ZR_RESERVE
#undef ZR_COUNT_BACK
#undef ZR_COUNT_CALL
#undef ZR_WAIT
}

}  // namespace zr
