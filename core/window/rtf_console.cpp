/*
 * Keeps a log on disk as a rich-text document. The constructor writes an empty document, and each
 * Write steps back over its ending, puts a paragraph there, adds the ending again and flushes.
 * This relies on the file position staying at the end between calls.
 */
#include "core/window/rtf_console.h"

#include <cstdio>

#include "core/base/output_file.h"

namespace zr {

namespace {

// Three bytes: the brace, CR and LF. The step back in RtfConsole::Write must match this length.
const char kDocumentEnd[] = "}\r\n";

}  // namespace

std::string RtfEmptyDocument() {
    // Entry i is the colour of log code i, each component trunc(component x 255).
    static const int kColours[7][3] = {{255, 0, 0},   {0, 255, 0},   {255, 255, 0}, {0, 0, 255},
                                       {0, 255, 255}, {255, 0, 255}, {0, 0, 0}};
    // The semicolon after colortbl closes an empty entry 0, so kColours[0] becomes entry 1.
    std::string doc = "{\\rtf1\r\n{\\colortbl;";
    for (const auto& c : kColours) {
        char entry[48];
        std::snprintf(entry, sizeof entry, "\\red%d\\green%d\\blue%d;", c[0], c[1], c[2]);
        doc += entry;
    }
    doc += "}\r\n";
    doc += kDocumentEnd;
    return doc;
}

std::string RtfLine(WStringView text) {
    WString out = u"\\cf0 ";
    for (size_t i = 0; i < text.size() && text[i] != 0; ++i) {
        const char16_t c = text[i];
        if (c == u'^' && i + 1 < text.size() && text[i + 1] != 0) {
            const char16_t next = text[++i];
            // '3' is 51, and 51 - 48 = 3, so "^3Hi" becomes "\cf3 Hi". A caret with nothing after
            // it falls to the last branch and is kept.
            if (next == u'^')
                out += u'^';
            else
                out += FormatString("\\cf%d ", static_cast<int32_t>(next) - 48);
        } else if (c == u'\\' || c == u'{' || c == u'}') {
            out += u'\\';
            out += c;
        } else {
            out += c;
        }
    }
    out += u"\\par\r\n";
    return ToNarrowString(out);
}

RtfConsole::RtfConsole(WStringView fileName) : file_(std::make_unique<OutputFile>(fileName)) {
    name_ = u"zrEngine RTF console";
    if (!file_->IsOpen()) return;
    const std::string doc = RtfEmptyDocument();
    file_->Write(doc.data(), static_cast<int32_t>(doc.size()));
    file_->Flush();
}

RtfConsole::~RtfConsole() = default;

bool RtfConsole::IsOpen() const {
    return file_->IsOpen();
}

void RtfConsole::Write(WStringView text) {
    if (!file_->IsOpen()) return;
    file_->Skip(-3);
    std::string paragraph = RtfLine(text);
    paragraph += kDocumentEnd;
    file_->Write(paragraph.data(), static_cast<int32_t>(paragraph.size()));
    file_->Flush();
}

}  // namespace zr
