/*
 * Splits a text into numbered lines, dropping those that are too long. LineReader walks the text
 * by position without copying it, and Next copies each accepted line into the caller's TextLine.
 * The ForEachLine functions and SplitLines all run on that loop, so they share its numbering and
 * its limit.
 */
#include "core/base/line_reader.h"

#include "core/base/log.h"
#include "core/base/stream.h"

namespace zr {

LineReader::LineReader(WStringView text, WStringView source) : text_(text), source_(source) {
    // A byte-order mark at the start (UTF-8's three bytes read as 8-bit text, or the one character
    // of a decoded text) is no part of the first line.
    if (text_.substr(0, 3) == u"\u00EF\u00BB\u00BF")
        position_ = 3;
    else if (!text_.empty() && text_[0] == u'\uFEFF')
        position_ = 1;
}

bool LineReader::Next(TextLine& line) {
    while (position_ < text_.size()) {
        size_t start = position_;
        size_t end = start;
        while (end < text_.size() && text_[end] != u'\r' && text_[end] != u'\n')
            ++end;
        // Past the line end: CR LF counts as one.
        position_ = end;
        if (position_ < text_.size()) {
            // In "a\r\nb" the line ends at 1 and the next one starts at 3; a lone CR or LF moves
            // on by one.
            if (text_[position_] == u'\r' && position_ + 1 < text_.size() && text_[position_ + 1] == u'\n')
                position_ += 2;
            else
                position_ += 1;
        }
        // Counted before the length test, so a refused line still uses up its number.
        ++number_;
        // 1023 characters pass, 1024 are refused.
        if (end - start > static_cast<size_t>(kMaxLineLength)) {
            ++refused_;
            LogMessage("^1%s^7: line %d is longer than %d characters and was skipped",
                       source_.empty() ? WStringView(u"(text)") : source_, number_, kMaxLineLength);
            continue;
        }
        line.text.assign(text_.substr(start, end - start));
        line.number = number_;
        return true;
    }
    return false;
}

WString ReadStreamText(Stream& stream) {
    int32_t n = stream.Remaining();
    if (n <= 0) return WString();
    std::vector<char> bytes(static_cast<size_t>(n));
    int32_t got = stream.Read(bytes.data(), n);
    // A short read marks the stream as failed, but the bytes that did arrive are still returned as
    // text.
    if (got < n) stream.SetFailed();
    if (got <= 0) return WString();
    return WidenString(bytes.data(), got);
}

int32_t ForEachLine(WStringView text, WStringView source, const std::function<void(const TextLine&)>& visit) {
    LineReader reader(text, source);
    TextLine line;
    while (reader.Next(line))
        visit(line);
    return reader.RefusedCount();
}

int32_t ForEachLine(Stream& stream, const std::function<void(const TextLine&)>& visit) {
    // The text needs a named local, since the reader keeps only a view of it.
    WString text = ReadStreamText(stream);
    return ForEachLine(text, stream.GetName(), visit);
}

std::vector<TextLine> SplitLines(WStringView text, WStringView source) {
    std::vector<TextLine> lines;
    // Each line is copied, because the loop reuses one TextLine.
    ForEachLine(text, source, [&](const TextLine& l) { lines.push_back(l); });
    return lines;
}

}  // namespace zr
