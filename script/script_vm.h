// The script machine: threaded code run over one frame area, a stack of saved frames per script
// thread (ScriptContext), and sleeps that park a thread in the scheduler until game time passes.
//
// Threaded code: each linked instruction holds the address of its handler inside the machine's run
// loop (labels as values) and its operands as addresses, so an instruction is dispatched by one
// indirect jump from the one before it. The program counter lives in a register; it is written to
// frame word 1 when the function calls, sleeps or returns.
//
// Frames: while a function runs, frame word 0 holds its index in the program, word 1 its program
// counter, word 2 the frame word of its caller that receives its result (-1 none), and words from 3
// its arguments and locals. A frame holds no pointers. A call writes the arguments; the other
// words are what the code writes first (the compiler starts every local at 0). A call saves the caller's whole frame on the
// thread's context and a return restores it; a sleep saves the running frame, so a thread's
// context holds everything it needs while other threads use the frame area.
//
// A thread stops, with a log line naming its class and function, when it calls deeper than
// kMaxCallDepth, when its context would grow past kMaxContextWords, when a call does not stage the
// callee's arguments, and when it makes more back-jumps and calls without sleeping than its run
// limit or the frame limit, whichever is less. The back-jumps and calls of all threads in one game
// step share the frame limit too: a thread that meets it spent, its own work still within bounds,
// waits for the next step and goes on where it was. A looping script cannot freeze the game, nor
// can one that sleeps between long loops slow it down, nor is a short thread blamed for the work
// of the threads that ran before it. Integer arithmetic wraps; division and remainder by
// zero give 0; a sleep of a negative time sleeps 0.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/strings.h"

namespace zr {

class zrVMScheduler;
struct ScriptVMFunction;

// 64 bytes: a program counter and an instruction's address convert by a shift.
struct alignas(64) ScriptVMInstruction {
    const void* handler = nullptr;
    int32_t* op[3] = {nullptr, nullptr, nullptr};
    const ScriptVMInstruction* jump = nullptr;  // jumps: where to
    const ScriptVMFunction* callee = nullptr;   // OC_CALL
    int32_t aux = 0;                            // OC_CALL: result word (-1 none); OC_MOVX: byte count
    int32_t opcode = 0;                         // the record's opcode
    int32_t line = 0;                           // where it is written in the source (0: not known)
    int32_t column = 0;
};
static_assert(sizeof(ScriptVMInstruction) == 64);

// "file:line:column" of a place in a source; the file alone when the line is not known (0).
WString ScriptSourcePlace(WStringView path, int32_t line, int32_t column);

struct ScriptVMFunction {
    WString name;    // "Class::Method"
    WString source;  // the class's source file, for messages
    int32_t index = 0;
    // "file:line:column" of the instruction (the file alone where it is not known).
    WString Place(int32_t instruction) const;
    std::vector<int32_t> argumentSizes;  // words per argument (each 1)
    int32_t argumentCount = 0;
    int32_t frameSize = 3;  // words, the three bookkeeping words included
    std::vector<ScriptVMInstruction> code;
    const ScriptVMInstruction* entry = nullptr;  // the first instruction, once the code is complete
};

// What the link makes of the compiled classes: each class's constants and shared fields, which the
// instructions address, and the functions.
struct ScriptProgram {
    struct ClassData {
        WString name;
        std::vector<int32_t> constants;
        std::vector<int32_t> shared;
    };
    std::vector<std::unique_ptr<ClassData>> classes;  // the linked classes, in order
    std::vector<std::unique_ptr<ScriptVMFunction>> functions;
    std::vector<int32_t> mains;  // each linked class's parameterless Main, in class order
    int32_t zero = 0;            // what a return without a value returns
};

struct ScriptContext {
    // Words kept free past the top, so that frames can be copied in blocks of sixteen words.
    static constexpr int32_t kSlack = 16;

    explicit ScriptContext(int32_t initialCapacity = 0);
    ScriptContext(const ScriptContext&) = delete;
    ScriptContext& operator=(const ScriptContext&) = delete;

    // n new words on top; their address, or null when the context would pass kMaxContextWords.
    int32_t* Reserve(int32_t n) {
        if (n >= 0 && count + n + kSlack <= capacity) {
            int32_t* at = words.get() + count;
            count += n;
            return at;
        }
        return Grow(n);
    }
    // Words, links, wake time and work of another context (the words' capacity fits them exactly).
    void CopyFrom(const ScriptContext& other);

    std::unique_ptr<int32_t[]> words;
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t depth = 0;  // caller frames saved below the running one
    ScriptContext* next = nullptr;
    ScriptContext* prev = nullptr;
    double wake = 0.0;      // scheduler clock after which it resumes
    uint64_t queuedIn = 0;  // the scheduler's step in which it went to sleep
    int64_t work = 0;       // back-jumps and calls since the thread last slept (or started)

private:
    int32_t* Grow(int32_t n);
};

class ScriptVM {
public:
    static constexpr int32_t kFrameWords = 1024;
    static constexpr int32_t kMaxArguments = 32;
    static constexpr int32_t kMaxCallDepth = 10000;
    static constexpr int32_t kMaxContextWords = 1 << 20;
    static constexpr int64_t kDefaultRunLimit = 1000000000;
    static constexpr int64_t kDefaultFrameLimit = 1000000;

    // Handlers beyond the opcodes: the back-jump variants (which count against the run limit) and
    // an integer compare fused with the conditional jump after it.
    enum ExtraHandler : int32_t {
        kHandlerJmpBack = 62,
        kHandlerJmp0Back,
        kHandlerJmp1Back,
        kHandlerCall1,       // OC_ARG with the OC_CALL after it, of a function of one argument
        kHandlerCall2,       // OC_ARG2 with the OC_CALL after it, of a function of two
        kHandlerFusedFirst,  // compare c (0..5: LESS ... NOTEQUAL), jump on 0 or 1, forward or back
        kHandlerCount = kHandlerFusedFirst + 24,
    };
    static int32_t FusedHandler(int32_t compare, bool jumpOnOne, bool back) {
        return kHandlerFusedFirst + compare * 4 + (jumpOnOne ? 2 : 0) + (back ? 1 : 0);
    }

    ScriptVM();
    ~ScriptVM();
    ScriptVM(const ScriptVM&) = delete;
    ScriptVM& operator=(const ScriptVM&) = delete;

    // The addresses of the run loop's handlers, indexed by opcode (unassigned opcodes: the empty
    // handler) and by ExtraHandler.
    const void* const* HandlerTable();

    void SetProgram(const ScriptProgram* program);
    const ScriptProgram* GetProgram() const { return program_; }
    void SetScheduler(zrVMScheduler* scheduler) { scheduler_ = scheduler; }
    zrVMScheduler* GetScheduler() const { return scheduler_; }
    // Back-jumps and calls a thread may make between two sleeps (at least 1).
    void SetRunLimit(int64_t limit) { runLimit_ = limit > 0 ? limit : 1; }
    int64_t GetRunLimit() const { return runLimit_; }
    // Back-jumps and calls all threads together may make between two BeginFrame calls (at least 1;
    // the scheduler begins a frame at each game step).
    void SetFrameLimit(int64_t limit) { frameLimit_ = frameLeft_ = limit > 0 ? limit : 1; }
    int64_t GetFrameLimit() const { return frameLimit_; }
    void BeginFrame() { frameLeft_ = frameLimit_; }
    // What the threads may still do in this frame (0: nothing more runs until the next).
    int64_t FrameWorkLeft() const { return frameLeft_; }

    // Runs a function of the program as a new thread on the own context, with one word per
    // argument, until it returns, sleeps or is stopped. False (logged) when it cannot start.
    bool Start(int32_t function, const int32_t* arguments = nullptr, int32_t count = 0);
    // Continues a sleeping thread (the scheduler hands its context over).
    void Resume(ScriptContext* context);

    int32_t* GetFrame() { return frame_; }
    ScriptContext& GetOwnContext() { return own_; }
    ScriptContext* GetCurrentContext() const { return current_; }
    bool IsRunning() const { return running_; }
    int32_t GetArgumentCount() const { return argumentCount_; }
    // The value the last thread that finished returned.
    int32_t GetResult() const { return result_; }
    // Threads that finished, and that were stopped, since the machine was made.
    int32_t FinishedThreads() const { return finished_; }
    int32_t StoppedThreads() const { return stopped_; }

private:
    // kWaiting: the frame's work ran out before the thread's own; it goes on at the next step.
    enum class Exit { kFinished, kSlept, kWaiting, kStopped };

    // Runs the thread whose frame is in the frame area; with labels set, only hands out the
    // handler table.
    Exit Execute(const void* const** labels);
    void Run(ScriptContext* context);
    void Sleep(double seconds);
    void Stop(const ScriptVMFunction* function, int32_t instruction, const char* reason);
    void EndThread(ScriptContext* context);
    void Debug(const ScriptVMInstruction& instruction);

    int32_t frame_[kFrameWords + ScriptContext::kSlack] = {};
    ScriptContext own_;
    ScriptContext* current_;
    const ScriptProgram* program_ = nullptr;
    std::vector<const ScriptVMFunction*> functions_;
    zrVMScheduler* scheduler_ = nullptr;
    const int32_t* arguments_[kMaxArguments] = {};
    int32_t argumentCount_ = 0;
    int64_t runLimit_ = kDefaultRunLimit;
    int64_t frameLimit_ = kDefaultFrameLimit;
    int64_t frameLeft_ = kDefaultFrameLimit;
    int64_t budgetLeft_ = 0;  // the run's budget: when it starts, and what was left when it ended
    bool waitWhenSpent_ = false;  // the run's budget is the frame's: spent, the thread waits
    const char* overBudget_ = "";  // why a thread that passes its own limit is stopped
    bool running_ = false;
    int32_t result_ = 0;
    double sleepSeconds_ = 0.0;
    const char* stopReason_ = nullptr;
    const ScriptVMFunction* stoppedIn_ = nullptr;
    int32_t stoppedAt_ = 0;  // the instruction of stoppedIn_ that stopped it
    int32_t finished_ = 0;
    int32_t stopped_ = 0;
};

}  // namespace zr
