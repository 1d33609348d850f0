// The log: one object with a list of sinks and a verbosity.
//
// Levels: 0 always (LogMessage; LogError for a failure the user is to know of), 1 warnings, 2
// details, 3 debugging. A message of level L reaches every sink whose level is L or higher. Texts
// may carry colour codes ("^" and a digit); sinks that show colour interpret them, the others drop
// them.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "core/base/format.h"
#include "core/base/strings.h"
#include "core/base/threads.h"

namespace zr {

class Log;

class LogSink {
public:
    LogSink();
    virtual ~LogSink();
    LogSink(const LogSink&) = delete;
    LogSink& operator=(const LogSink&) = delete;

    virtual void SetLevel(int32_t level);
    virtual int32_t GetLevel() const { return level_; }
    virtual void Write(WStringView text) = 0;

    const WString& GetName() const { return name_; }
    Log* GetOwner() const { return owner_; }

protected:
    WString name_;

private:
    friend class Log;
    std::atomic<int32_t> level_{0};
    Log* owner_ = nullptr;
};

class Log {
public:
    Log();
    virtual ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    virtual void UpdateVerbosity();
    // The log takes ownership of the sink and gives it its current verbosity.
    virtual void AddSink(LogSink* sink);
    // Detaches the sink without deleting it (the caller owns it again).
    virtual void RemoveSink(LogSink* sink);
    virtual void SetVerbosity(int32_t level);
    virtual void Printf(int32_t level, const char* format, FormatArgs args);
    virtual void Write(int32_t level, WStringView text);

    int32_t GetVerbosity() const { return verbosity_.load(std::memory_order_relaxed); }
    size_t SinkCount();

private:
    std::atomic<int32_t> verbosity_{0};
    CriticalSection lock_;
    std::vector<LogSink*> sinks_;
};

// The process-wide log. Built on first use; main touches it first so that it is torn down last.
Log& GlobalLog();

// Removes "^N" colour codes.
WString StripColourCodes(WStringView text);

namespace detail {
template <class... A>
void LogAt(Log& log, int32_t level, const char* format, const A&... a) {
    const FormatArg list[] = {FormatArg(a)..., FormatArg(0)};
    log.Printf(level, format, FormatArgs{list, sizeof...(A)});
}
}  // namespace detail

// The four level wrappers, on the global log or on a given one.
template <class... A>
void LogMessage(const char* format, const A&... a) {
    detail::LogAt(GlobalLog(), 0, format, a...);
}
// A failure: shown at every verbosity, as LogMessage is; the name says what the line reports.
template <class... A>
void LogError(const char* format, const A&... a) {
    detail::LogAt(GlobalLog(), 0, format, a...);
}
template <class... A>
void LogWarning(const char* format, const A&... a) {
    if (GlobalLog().GetVerbosity() >= 0) detail::LogAt(GlobalLog(), 1, format, a...);
}
template <class... A>
void LogDetail(const char* format, const A&... a) {
    if (GlobalLog().GetVerbosity() >= 1) detail::LogAt(GlobalLog(), 2, format, a...);
}
template <class... A>
void LogDebug(const char* format, const A&... a) {
    if (GlobalLog().GetVerbosity() >= 2) detail::LogAt(GlobalLog(), 3, format, a...);
}
template <class... A>
void LogMessage(Log& log, const char* format, const A&... a) {
    detail::LogAt(log, 0, format, a...);
}
template <class... A>
void LogWarning(Log& log, const char* format, const A&... a) {
    if (log.GetVerbosity() >= 0) detail::LogAt(log, 1, format, a...);
}
template <class... A>
void LogDetail(Log& log, const char* format, const A&... a) {
    if (log.GetVerbosity() >= 1) detail::LogAt(log, 2, format, a...);
}
template <class... A>
void LogDebug(Log& log, const char* format, const A&... a) {
    if (log.GetVerbosity() >= 2) detail::LogAt(log, 3, format, a...);
}

// Writes each message as a line to a stdio stream. On a terminal the colour codes become terminal
// colours; elsewhere they are dropped.
class ConsoleSink : public LogSink {
public:
    explicit ConsoleSink(FILE* stream = stderr);
    void Write(WStringView text) override;
    void SetColour(bool colour) { colour_ = colour; }

private:
    FILE* stream_;
    bool colour_;
};

// Appends each message as a line (UTF-8, colour codes dropped) to a file.
class FileSink : public LogSink {
public:
    explicit FileSink(const std::string& path, bool append = false);
    ~FileSink() override;
    bool IsOpen() const { return file_ != nullptr; }
    void Write(WStringView text) override;

private:
    FILE* file_ = nullptr;
};

// Keeps every message in memory (transcripts, tests).
class MemorySink : public LogSink {
public:
    void Write(WStringView text) override {
        std::lock_guard<std::mutex> l(m_);
        lines_.emplace_back(text);
    }
    std::vector<WString> Lines() {
        std::lock_guard<std::mutex> l(m_);
        return lines_;
    }
    void Clear() {
        std::lock_guard<std::mutex> l(m_);
        lines_.clear();
    }

private:
    std::mutex m_;
    std::vector<WString> lines_;
};

}  // namespace zr
