// Fixtures of the file layer's tests: zip packages built with the system's zip tool, and stream
// helpers.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/base/stream.h"
#include "tests/support/test_support.h"

namespace zr::test {

inline std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Builds zipPath from the given names (relative to folder, '/' separated, in that order; a name
// ending in '/' adds just the folder entry). options: zip options such as "-0" or "-P secret".
inline bool MakeZip(const std::string& folder, const std::string& zipPath, const std::string& options,
                    const std::vector<std::string>& names) {
    std::string cmd = "cd " + ShellQuote(folder) + " && zip -q -X " + options + " " + ShellQuote(zipPath);
    for (const auto& n : names)
        cmd += " " + ShellQuote(n);
    cmd += " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Reads from the position to the end.
inline std::string ReadRest(Stream& s) {
    std::string out;
    char buf[4096];
    for (;;) {
        int32_t n = s.Read(buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// Reads a whole stream and deletes it; "<null>" for a stream of size -1.
inline std::string TakeText(Stream* s) {
    std::unique_ptr<Stream> owned(s);
    if (!s || s->GetSize() < 0) return "<null>";
    return ReadRest(*s);
}

// Text of many numbered lines (compresses well, spans several read chunks).
inline std::string NumberedLines(int count) {
    std::string s;
    for (int i = 0; i < count; ++i)
        s += "line " + std::to_string(i) + " of the test data\n";
    return s;
}

// Bytes that do not compress (a linear congruential sequence).
inline std::string NoiseBytes(size_t count, uint32_t seed = 12345) {
    std::string s(count, '\0');
    for (size_t i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = static_cast<char>(seed >> 24);
    }
    return s;
}

}  // namespace zr::test
