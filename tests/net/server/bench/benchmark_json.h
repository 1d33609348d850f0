// Reading one figure out of the JSON file the benchmark library writes (--benchmark_out): the value
// of a counter of the benchmark with the given name. Only what that file holds is understood:
// objects of "key": value pairs with any white space around the colon, numbers as the library
// writes them (also with an exponent). No locale is involved.
#pragma once

#include <charconv>
#include <string>

namespace zr::test {

// The number after "key" (white space, a colon, white space) at or after `from`; false when the key
// or a number after it is missing. *end is where the search may go on.
inline bool JsonNumberAfterKey(const std::string& json, size_t from, const std::string& key, double* value,
                               size_t* end = nullptr) {
    const std::string quoted = "\"" + key + "\"";
    for (size_t at = json.find(quoted, from); at != std::string::npos; at = json.find(quoted, at + 1)) {
        size_t i = at + quoted.size();
        auto skipSpace = [&] {
            while (i < json.size() && (json[i] == ' ' || json[i] == '\t' || json[i] == '\r' || json[i] == '\n'))
                ++i;
        };
        skipSpace();
        if (i >= json.size() || json[i] != ':') continue;  // the text was a value, not a key
        ++i;
        skipSpace();
        double v = 0.0;
        const auto [ptr, ec] = std::from_chars(json.data() + i, json.data() + json.size(), v);
        if (ec != std::errc()) return false;
        *value = v;
        if (end) *end = static_cast<size_t>(ptr - json.data());
        return true;
    }
    return false;
}

// The counter of the benchmark run named `name` (its "name" field, exactly); false when the file
// has no such run or the run no such counter.
inline bool FindBenchmarkCounter(const std::string& json, const std::string& name, const std::string& counter,
                                 double* value) {
    const std::string quotedName = "\"" + name + "\"";
    for (size_t at = json.find("\"name\""); at != std::string::npos; at = json.find("\"name\"", at + 1)) {
        size_t i = at + 6;
        while (i < json.size() && (json[i] == ' ' || json[i] == '\t' || json[i] == '\r' || json[i] == '\n' || json[i] == ':'))
            ++i;
        if (json.compare(i, quotedName.size(), quotedName) != 0) continue;
        // The run's object ends at the next run's name (or the end of the file).
        const size_t next = json.find("\"name\"", i + quotedName.size());
        double v = 0.0;
        size_t end = 0;
        if (!JsonNumberAfterKey(json, i, counter, &v, &end)) return false;
        if (next != std::string::npos && end > next) return false;
        *value = v;
        return true;
    }
    return false;
}

}  // namespace zr::test
