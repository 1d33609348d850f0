// A log sink that writes every line into a rich-text file, with the colour codes as colours.
#pragma once

#include <memory>

#include "core/base/log.h"

namespace zr {

class OutputFile;

class RtfConsole : public LogSink {
public:
    explicit RtfConsole(WStringView fileName);
    ~RtfConsole() override;
    bool IsOpen() const;
    void Write(WStringView text) override;

private:
    std::unique_ptr<OutputFile> file_;
};

// The rich-text form of one log line (colour codes become colour switches; braces and
// backslashes are escaped), ending with a paragraph mark.
std::string RtfLine(WStringView text);

}  // namespace zr
