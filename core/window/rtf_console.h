// A log sink that writes every message as a paragraph of a rich-text document, with the colour
// codes as colour switches. The document is complete after every write: each paragraph goes in
// front of the closing brace, which is written again after it.
//
// Layout (8-bit text, CR LF line ends):
//   {\rtf1
//   {\colortbl;\red255\green0\blue0;...;}        entries 1 to 7: red, green, yellow, blue, cyan,
//                                                 magenta, black (code 7, white on screen, is black
//                                                 on paper; entry 0 is the reader's automatic colour)
//   \cf0 <text>\par                               one per message
//   }
#pragma once

#include <memory>
#include <string>

#include "core/base/log.h"

namespace zr {

class OutputFile;

class RtfConsole : public LogSink {
public:
    // Creates or truncates the file (and its folders) and writes an empty document.
    explicit RtfConsole(WStringView fileName);
    ~RtfConsole() override;
    bool IsOpen() const;
    void Write(WStringView text) override;

private:
    std::unique_ptr<OutputFile> file_;
};

// The document without any paragraph: the header, the colour table and the closing brace.
std::string RtfEmptyDocument();
// One message as a paragraph: "\cf0 ", the text (up to a NUL) with "^N" as "\cfN ", "^^" as one
// caret, a caret at the end as a caret, and "\", "{", "}" escaped; then "\par" CR LF.
std::string RtfLine(WStringView text);

}  // namespace zr
