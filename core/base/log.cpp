/*
 * Filters messages by level and hands them to the sinks a log owns, which write them to a terminal
 * or a file. Printf drops a message above the cached verbosity before formatting it; Write then
 * compares each sink's own level under the lock. UpdateVerbosity sets the cache to the highest
 * sink level, no lower than 0, and a sink whose level changes makes its owner run it. That call
 * can come while the log already holds its lock, so the lock must be re-entrant.
 */
#include "core/base/log.h"

#include <unistd.h>

#include <algorithm>

namespace zr {

// ---- LogSink -----------------------------------------------------------------------------------

LogSink::LogSink() : name_(u"zrEngine default console") {}

LogSink::~LogSink() = default;

void LogSink::SetLevel(int32_t level) {
    level_ = level;
    if (owner_) owner_->UpdateVerbosity();
}

// ---- Log ---------------------------------------------------------------------------------------

Log::Log() {
    UpdateVerbosity();
}

Log::~Log() {
    CriticalSectionLock l(lock_);
    for (LogSink* s : sinks_) {
        // Cleared before the delete, so that a level change during the sink's destruction cannot
        // call back into this log.
        s->owner_ = nullptr;
        delete s;
    }
    sinks_.clear();
}

void Log::UpdateVerbosity() {
    CriticalSectionLock l(lock_);
    int32_t v = 0;
    for (LogSink* s : sinks_)
        v = std::max(v, s->GetLevel());
    verbosity_ = v;
}

void Log::AddSink(LogSink* sink) {
    if (!sink) return;
    CriticalSectionLock l(lock_);
    sinks_.push_back(sink);
    // Set before SetLevel, so that the level change reaches UpdateVerbosity with the sink already
    // in the list.
    sink->owner_ = this;
    sink->SetLevel(verbosity_.load());
}

void Log::RemoveSink(LogSink* sink) {
    CriticalSectionLock l(lock_);
    if (EraseFirstPointer(sinks_, sink)) sink->owner_ = nullptr;
}

void Log::SetVerbosity(int32_t level) {
    CriticalSectionLock l(lock_);
    // With no sinks this value stays and the next AddSink hands it on. With sinks each SetLevel
    // recomputes it: going from 3 to 1 with two sinks, it reads 3 after the first and 1 after the
    // second.
    verbosity_ = level;
    for (LogSink* s : sinks_)
        s->SetLevel(level);
}

void Log::Printf(int32_t level, const char* format, FormatArgs args) {
    // The verbosity is at least every sink's level: above it no sink would take the text.
    if (level > GetVerbosity()) return;
    Write(level, FormatStringV(format, args));
}

void Log::Write(int32_t level, WStringView text) {
    CriticalSectionLock l(lock_);
    for (LogSink* s : sinks_)
        if (s->GetLevel() >= level) s->Write(text);
}

size_t Log::SinkCount() {
    CriticalSectionLock l(lock_);
    return sinks_.size();
}

Log& GlobalLog() {
    static Log log;
    return log;
}

WString StripColourCodes(WStringView text) {
    WString out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A caret with no digit after it is plain text: "^^1a" gives "^a".
        if (text[i] == u'^' && i + 1 < text.size() && text[i + 1] >= u'0' && text[i + 1] <= u'9') {
            ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

// ---- sinks -------------------------------------------------------------------------------------

ConsoleSink::ConsoleSink(FILE* stream) : stream_(stream), colour_(stream && isatty(fileno(stream))) {
    name_ = u"zrEngine terminal console";
}

void ConsoleSink::Write(WStringView text) {
    if (!stream_) return;
    static const char* const kColours[10] = {"\x1b[30m", "\x1b[31m", "\x1b[32m", "\x1b[33m", "\x1b[34m",
                                             "\x1b[36m", "\x1b[35m", "\x1b[0m",  "\x1b[0m",  "\x1b[0m"};
    std::string line;
    if (colour_) {
        WString plain;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == u'^' && i + 1 < text.size() && text[i + 1] >= u'0' && text[i + 1] <= u'9') {
                // The run so far goes out before the escape, so the colour starts at the right
                // character; whole runs also keep surrogate pairs together for the conversion.
                line += ToUtf8(plain);
                plain.clear();
                line += kColours[text[i + 1] - u'0'];
                ++i;
                continue;
            }
            plain += text[i];
        }
        line += ToUtf8(plain);
        // Ends any colour still open, so it does not run on into the next line.
        line += "\x1b[0m";
    } else {
        line = ToUtf8(StripColourCodes(text));
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stream_);
    std::fflush(stream_);
}

FileSink::FileSink(const std::string& path, bool append) {
    name_ = u"zrEngine log file";
    file_ = std::fopen(path.c_str(), append ? "ab" : "wb");
}

FileSink::~FileSink() {
    if (file_) std::fclose(file_);
}

void FileSink::Write(WStringView text) {
    if (!file_) return;
    std::string line = ToUtf8(StripColourCodes(text));
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), file_);
    // Flushed per line, so a later crash does not lose text still in the stdio buffer.
    std::fflush(file_);
}

}  // namespace zr
