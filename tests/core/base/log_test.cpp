#include "core/base/log.h"

#include <gtest/gtest.h>

#include <thread>

namespace zr {
namespace {

// A sink that counts what it receives.
class CountingSink : public LogSink {
public:
    void Write(WStringView text) override { lines.emplace_back(text); }
    std::vector<WString> lines;
};

TEST(LogTest, LevelsDecideWhichSinksReceive) {
    Log log;
    auto* warn = new CountingSink;
    auto* all = new CountingSink;
    log.AddSink(warn);
    log.AddSink(all);
    warn->SetLevel(1);
    all->SetLevel(3);
    EXPECT_EQ(log.GetVerbosity(), 3);

    LogMessage(log, "m %d", 0);
    LogWarning(log, "w");
    LogDetail(log, "d");
    LogDebug(log, "g");
    EXPECT_EQ(warn->lines, (std::vector<WString>{u"m 0", u"w"}));
    EXPECT_EQ(all->lines, (std::vector<WString>{u"m 0", u"w", u"d", u"g"}));
}

TEST(LogTest, VerbosityFollowsTheSinks) {
    Log log;
    EXPECT_EQ(log.GetVerbosity(), 0);
    auto* a = new CountingSink;
    log.AddSink(a);
    log.SetVerbosity(2);
    EXPECT_EQ(a->GetLevel(), 2);
    EXPECT_EQ(log.GetVerbosity(), 2);
    auto* b = new CountingSink;
    log.AddSink(b);
    EXPECT_EQ(b->GetLevel(), 2);  // a new sink gets the current verbosity

    // Removing the highest sink leaves the verbosity until a level is set again.
    b->SetLevel(3);
    EXPECT_EQ(log.GetVerbosity(), 3);
    log.RemoveSink(b);
    EXPECT_EQ(log.GetVerbosity(), 3);
    a->SetLevel(2);
    EXPECT_EQ(log.GetVerbosity(), 2);
    delete b;
}

// A log that counts the messages it is asked to format.
class FormatCountingLog : public Log {
public:
    void Printf(int32_t level, const char* format, FormatArgs args) override {
        ++formatted[level];
        Log::Printf(level, format, args);
    }
    int formatted[4] = {0, 0, 0, 0};
};

TEST(LogTest, WithoutSinksDetailIsNotEvenFormatted) {
    FormatCountingLog log;
    LogMessage(log, "nobody hears %s", u"this");
    LogDetail(log, "%s", WString(10000, u'x'));
    LogDebug(log, "%d", 1);
    // Verbosity 0: messages of level 0 and 1 are formatted, details and debugging are not.
    LogWarning(log, "w");
    EXPECT_EQ(log.formatted[0], 1);
    EXPECT_EQ(log.formatted[1], 1);
    EXPECT_EQ(log.formatted[2], 0);
    EXPECT_EQ(log.formatted[3], 0);
    // Each wrapper formats one level ahead of the verbosity: a sink at level 1 has details
    // formatted (not delivered), debugging still not.
    auto* sink = new CountingSink;
    log.AddSink(sink);
    sink->SetLevel(1);
    LogWarning(log, "%s", WString(3, u'x'));
    LogDetail(log, "%s", WString(3, u'y'));
    LogDebug(log, "%d", 1);
    EXPECT_EQ(log.formatted[2], 1);
    EXPECT_EQ(log.formatted[3], 0);
    EXPECT_EQ(sink->lines, std::vector<WString>{u"xxx"});
}

TEST(LogTest, OverlongMessagesArriveEmpty) {
    Log log;
    auto* s = new CountingSink;
    log.AddSink(s);
    LogMessage(log, "%s", WString(5000, u'x'));
    ASSERT_EQ(s->lines.size(), 1u);
    EXPECT_EQ(s->lines[0], u"");
}

TEST(LogTest, ColourCodesAreStrippedForPlainOutput) {
    EXPECT_EQ(StripColourCodes(u"Command ^1BIND^7 failed ^x"), u"Command BIND failed ^x");
}

TEST(LogTest, AnyThreadMayLog) {
    Log log;
    auto* s = new MemorySink;
    log.AddSink(s);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 200; ++i)
                LogMessage(log, "t%d %d", t, i);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(s->Lines().size(), 800u);
}

}  // namespace
}  // namespace zr
