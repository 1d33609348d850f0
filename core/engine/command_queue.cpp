#include "core/engine/command_queue.h"

#include <memory>

#include "core/base/file_system.h"
#include "core/base/line_reader.h"
#include "core/base/log.h"
#include "core/engine/engine.h"

namespace zr {

CommandQueue::CommandQueue(zrEngine& engine) : engine_(engine) {
    RegisterEngineScriptCommands(engine);
}

void CommandQueue::LoadFile(WStringView name) {
    std::vector<WString> chain;
    LoadFileAt(name, 0, chain);
}

void CommandQueue::LoadText(WStringView text, WStringView source) {
    std::vector<WString> chain{WString(source)};
    LoadLines(text, source, 0, chain);
}

void CommandQueue::LoadFileAt(WStringView name, int32_t depth, std::vector<WString>& chain) {
    for (const WString& open : chain)
        if (WideEqualsNoCase(open, name)) {
            LogMessage("Script ^1%s^7 includes itself; the include is skipped", name);
            return;
        }
    if (depth >= kMaxIncludeDepth) {
        LogMessage("Script ^1%s^7 is nested more than %d files deep; skipped", name, kMaxIncludeDepth);
        return;
    }
    std::unique_ptr<Stream> stream(Files().Open(name));
    if (!stream->IsOpen()) {
        if (depth == 0)
            LogMessage("Script ^1%s^7 not found", name);
        else
            LogMessage("Script ^1%s^7 not found (FILE in %s)", name, chain.back());
        return;
    }
    WString text = ReadStreamText(*stream);
    chain.emplace_back(name);
    LoadLines(text, name, depth, chain);
    chain.pop_back();
}

void CommandQueue::LoadLines(WStringView text, WStringView source, int32_t depth,
                             std::vector<WString>& chain) {
    ForEachLine(text, source, [&](const TextLine& line) {
        if (line.text.empty() || line.text[0] == u';') return;
        size_t blank = line.text.find(u' ');
        WString command = blank == WString::npos ? line.text : line.text.substr(0, blank);
        WString argument = blank == WString::npos ? WString() : line.text.substr(blank + 1);
        if (WideEqualsNoCase(command, u"FILE"))
            LoadFileAt(argument, depth + 1, chain);
        else
            entries_.emplace_back(std::move(command), std::move(argument));
    });
}

void CommandQueue::Execute() {
    while (!entries_.empty() && block_ >= 0 && wait_ <= kTimeResolution) {
        std::pair<WString, WString> e = std::move(entries_.front());
        entries_.pop_front();
        if (!engine_.ExecuteCommand(e.first, e.second))
            LogMessage("Command ^1%s(%s)^7 failed executing", e.first, e.second);
    }
}

void CommandQueue::Update(double frameTime) {
    if (wait_ > kTimeResolution) wait_ -= frameTime;
    Execute();
}

}  // namespace zr
