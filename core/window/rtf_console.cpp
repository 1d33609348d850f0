#include "core/window/rtf_console.h"

#include <cstdio>

#include "core/base/output_file.h"

namespace zr {

namespace {

// Colour table entries 1 to 8: black, red, green, yellow, blue, cyan, magenta, white.
const char kRtfHeader[] =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fmodern Courier New;}}\n"
    "{\\colortbl;\\red0\\green0\\blue0;\\red255\\green0\\blue0;\\red0\\green255\\blue0;"
    "\\red255\\green255\\blue0;\\red0\\green0\\blue255;\\red0\\green255\\blue255;"
    "\\red255\\green0\\blue255;\\red255\\green255\\blue255;}\n"
    "\\f0\\fs18\\cf1\n";

}  // namespace

std::string RtfLine(WStringView text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'^' && i + 1 < text.size() && text[i + 1] >= u'0' && text[i + 1] <= u'7') {
            int colour = text[i + 1] - u'0';
            // White text on a white page would vanish: white switches back to the default black.
            out += "\\cf" + std::to_string(colour == 7 ? 1 : colour + 1) + " ";
            ++i;
        } else if (c == u'\\' || c == u'{' || c == u'}') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x80) {
            if (c >= 0x20) out += static_cast<char>(c);
        } else {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\u%d?", static_cast<int16_t>(c));
            out += buf;
        }
    }
    out += "\\cf1\\par\n";
    return out;
}

RtfConsole::RtfConsole(WStringView fileName) : file_(std::make_unique<OutputFile>(fileName)) {
    name_ = u"zrEngine RTF console";
    if (file_->IsOpen()) file_->Write(kRtfHeader, static_cast<int32_t>(sizeof(kRtfHeader) - 1));
}

RtfConsole::~RtfConsole() {
    if (file_->IsOpen()) file_->Write("}\n", 2);
}

bool RtfConsole::IsOpen() const {
    return file_->IsOpen();
}

void RtfConsole::Write(WStringView text) {
    if (!file_->IsOpen()) return;
    std::string line = RtfLine(text);
    file_->Write(line.data(), static_cast<int32_t>(line.size()));
    file_->Flush();
}

}  // namespace zr
