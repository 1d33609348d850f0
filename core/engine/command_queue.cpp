/*
 * Turns script text into a queue of commands and hands them to the engine in order. Loading only
 * splits lines and expands FILE includes, with one budget shared by the whole recursion; no
 * command runs until Execute. A command that changes the block counter or the wait can hold back
 * the entries behind it, and Update resumes them in a later frame.
 */
#include "core/engine/command_queue.h"

#include <memory>

#include "core/base/config_keys.h"
#include "core/base/file_system.h"
#include "core/base/line_reader.h"
#include "core/base/log.h"
#include "core/engine/engine.h"

namespace zr {

CommandQueue::CommandQueue(zrEngine& engine) : engine_(engine) {
    RegisterEngineScriptCommands(engine);
}

void CommandQueue::LoadFile(WStringView name) {
    // The script named by the program (or the console) is read as it is named; only what it
    // includes is bounded.
    std::unique_ptr<Stream> stream(Files().Open(name));
    if (!stream->IsOpen()) {
        LogMessage("Script ^1%s^7 not found", name);
        return;
    }
    const WString text = ReadStreamText(*stream);
    stream.reset();
    IncludeBudget budget(name);
    LoadLines(text, name, budget);
}

void CommandQueue::LoadText(WStringView text, WStringView source) {
    IncludeBudget budget(source);
    LoadLines(text, source, budget);
}

void CommandQueue::Include(WStringView name, WStringView from, IncludeBudget& budget) {
    IncludeBudget::Verdict verdict = budget.Check(name);
    std::unique_ptr<Stream> stream;
    if (verdict == IncludeBudget::kAllowed) {
        stream.reset(Files().Open(name));
        if (!stream->IsOpen()) {
            LogMessage("Script ^1%s^7 not found (FILE in %s)", name, from);
            return;
        }
        // The size can only be charged once the file is open, so the verdict may still turn from
        // allowed to refused here.
        verdict = budget.Take(stream->GetSize());
    }
    switch (verdict) {
        case IncludeBudget::kAllowed: {
            const WString text = ReadStreamText(*stream);
            // Closed before the recursion, so a chain of nested includes does not keep its files
            // open.
            stream.reset();
            budget.Enter(name);
            LoadLines(text, name, budget);
            budget.Leave();
            return;
        }
        case IncludeBudget::kOpenAlready:
            LogMessage("Script ^1%s^7 includes itself; the include is skipped", name);
            return;
        case IncludeBudget::kTooDeep:
            LogMessage("Script ^1%s^7 is nested more than %d files deep; skipped", name, kMaxIncludeDepth);
            return;
        default:
            LogMessage("Script ^1%s^7 (FILE in %s) %s; skipped", name, from, IncludeBudget::Reason(verdict));
            return;
    }
}

// FILE acts while loading, so an included script's commands land between those before and after
// the FILE line. "VAR ResX 800" splits at its first blank into the command "VAR" and the argument
// "ResX 800".
void CommandQueue::LoadLines(WStringView text, WStringView source, IncludeBudget& budget) {
    ForEachLine(text, source, [&](const TextLine& line) {
        if (line.text.empty() || line.text[0] == u';') return;
        size_t blank = line.text.find(u' ');
        WString command = blank == WString::npos ? line.text : line.text.substr(0, blank);
        WString argument = blank == WString::npos ? WString() : line.text.substr(blank + 1);
        if (WideEqualsNoCase(command, u"FILE"))
            Include(argument, source, budget);
        else
            entries_.push_back(Entry{std::move(command), std::move(argument), WString(source), line.number});
    });
}

void CommandQueue::WarnOfUnknownKey(const Entry& e) {
    const size_t blank = e.argument.find(u' ');
    const WString key = WideTrim(blank == WString::npos ? e.argument : e.argument.substr(0, blank));
    if (key.empty() || IsKnownConfigKey(key)) return;
    LogMessage("%s line %d: VAR ^1%s^7 is no setting this program reads (misspelt?); it is stored all the same",
               e.source, e.line, key);
}

void CommandQueue::Execute() {
    // Both conditions are checked again after each command. The counter starts at 0: one Block
    // makes it -1 and holds the queue, while an Unblock that comes first makes it 1, so the next
    // Block does not hold.
    while (!entries_.empty() && block_ >= 0 && wait_ <= kTimeResolution) {
        // Taken off the queue before it runs, so the command may itself append to or clear the
        // queue.
        Entry e = std::move(entries_.front());
        entries_.pop_front();
        if (e.line > 0 && WideEqualsNoCase(e.command, u"VAR")) WarnOfUnknownKey(e);
        if (engine_.ExecuteCommand(e.command, e.argument)) continue;
        // No process, the engine nor the console knows the command: the script's line is named.
        if (e.line > 0)
            LogMessage("^1%s^7, %s line %d: unknown command", e.command, e.source, e.line);
        else
            LogMessage("Command ^1%s(%s)^7 failed executing", e.command, e.argument);
    }
}

void CommandQueue::Update(double frameTime) {
    // A wait of 0.5 after a 0.6 second frame becomes -0.1, which counts as no wait, and the queue
    // runs in this same call.
    if (wait_ > kTimeResolution) wait_ -= frameTime;
    Execute();
}

}  // namespace zr
