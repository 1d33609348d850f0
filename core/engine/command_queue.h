// The queue of (command, argument) pairs read from configuration scripts. BLOCK holds it until
// start-up releases it; WAIT delays it by a number of seconds.
#pragma once

#include <deque>
#include <utility>

#include "core/base/include_budget.h"
#include "core/base/strings.h"

namespace zr {

class zrEngine;

class CommandQueue {
public:
    // Longest chain of FILE includes; the other bounds of a load are IncludeBudget's.
    static constexpr int32_t kMaxIncludeDepth = IncludeBudget::kMaxDepth;
    // Time is measured in nanoseconds: what is left of a wait below one is rounding, not time.
    static constexpr double kTimeResolution = 1e-9;

    explicit CommandQueue(zrEngine& engine);

    // Appends the script's commands; FILE lines are expanded in place. An include must name a
    // plain relative file (no absolute name, no ".."); includes are bounded per load (see
    // IncludeBudget) and a refused one is skipped with a log line.
    void LoadFile(WStringView name);
    // Appends the commands of a script text (source names it in messages).
    void LoadText(WStringView text, WStringView source);
    // Runs queued commands until the queue is empty, blocked or waiting.
    void Execute();
    // Counts the wait down by the frame time, then runs what may run. The wait is kept in double
    // precision, so frames of any length add up to the time that really passed.
    void Update(double frameTime);
    void Unblock() { ++block_; }
    void Block() { --block_; }
    void SetWait(double seconds) { wait_ = seconds; }

    int32_t GetBlockCounter() const { return block_; }
    float GetWait() const { return static_cast<float>(wait_); }
    size_t Size() const { return entries_.size(); }
    void Clear() { entries_.clear(); }
    // Adds one pair at the end (commands queued by code rather than read from a file).
    void Append(WStringView command, WStringView argument) {
        entries_.push_back(Entry{WString(command), WString(argument), WString(), 0});
    }

private:
    void LoadLines(WStringView text, WStringView source, IncludeBudget& budget);
    void Include(WStringView name, WStringView from, IncludeBudget& budget);

    // A queued command, with the script and line it came from (none for code's own).
    struct Entry {
        WString command;
        WString argument;
        WString source;
        int32_t line = 0;
    };
    // A script's VAR line whose key the program does not read (core/base/config_keys.h) is named
    // with its file and line; it is stored all the same.
    static void WarnOfUnknownKey(const Entry& e);

    zrEngine& engine_;
    std::deque<Entry> entries_;
    int32_t block_ = 0;
    double wait_ = 0.0;
};

// Registers BLOCK, WAIT, MAP, UNMAP, BIND, UNBIND, APPNAME, WARNINGLEVEL, WINDOWED, DEBUG, EDITOR,
// LANGUAGE, INITENGINE, CREATEMENU, CREATEHUD, MENUENABLED, SET, PUSHMLP, VAR, INSTALLSERVICE and
// UNINSTALLSERVICE with the engine, once per engine.
void RegisterEngineScriptCommands(zrEngine& engine);

}  // namespace zr
