// The one line reader of the engine's text files: configuration scripts, key/value files and the
// text sources of the data tools all split their text here.
//
// A line ends at CR, at LF, or at the pair CR LF (one end, not two). The text after the last line
// end, when there is any, is the last line; a text that ends with a line end has no empty line
// after it. Empty lines are handed out like any other line (with their numbers), so callers that
// count lines see the same numbers as an editor.
//
// A UTF-8 byte-order mark at the start of the text is dropped.
//
// A line holds at most kMaxLineLength characters. A longer line is refused as a whole: it is not
// handed out, a log line names the source and the line number, and reading goes on with the next
// line.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/base/strings.h"

namespace zr {

class Stream;

constexpr int32_t kMaxLineLength = 1023;

struct TextLine {
    WString text;        // without its line end
    int32_t number = 0;  // from 1
};

class LineReader {
public:
    // Reads the lines of text. The source names the text in log messages (a file name); the reader
    // keeps views of both, so they must outlive it.
    LineReader(WStringView text, WStringView source);

    // The next accepted line; false when the text is exhausted. Over-long lines are skipped here.
    bool Next(TextLine& line);

    // Number of the line last handed out (0 before the first).
    int32_t LineNumber() const { return number_; }
    // How many over-long lines were refused so far.
    int32_t RefusedCount() const { return refused_; }

private:
    WStringView text_;
    WStringView source_;
    size_t position_ = 0;
    int32_t number_ = 0;
    int32_t refused_ = 0;
};

// Reads what is left of a stream as 8-bit text, one unit per byte. A null stream gives the empty
// text.
WString ReadStreamText(Stream& stream);

// Calls visit for every accepted line of the text, in order. Returns the number of refused lines.
int32_t ForEachLine(WStringView text, WStringView source, const std::function<void(const TextLine&)>& visit);

// The same over what is left of a stream read as 8-bit text; the stream's name is the source.
int32_t ForEachLine(Stream& stream, const std::function<void(const TextLine&)>& visit);

// Every accepted line of the text.
std::vector<TextLine> SplitLines(WStringView text, WStringView source);

}  // namespace zr
