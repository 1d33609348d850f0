/*
 * Runs XML text through Expat and hands each start tag to a caller's handler, with helpers that
 * read files into strings beforehand. ParseXmlStartTags keeps the handler's address in a context
 * on its own stack, and OnStart gets it back through Expat's user pointer, so handlers run inside
 * XML_Parse.
 */
#include "devices/materials/xml_start_tags.h"

#include <expat.h>

#include <memory>

#include "core/base/file_system.h"
#include "core/base/stream.h"

namespace zr {

namespace {

struct ParseContext {
    const XmlStartTagHandler* handler;
};

// The attribute strings belong to Expat and last only for this call, and XmlAttributes keeps just
// the pointer, so a handler must copy what it needs later.
void XMLCALL OnStart(void* user, const XML_Char* name, const XML_Char** attributes) {
    auto* context = static_cast<ParseContext*>(user);
    (*context->handler)(name, XmlAttributes(attributes));
}

void XMLCALL OnEnd(void*, const XML_Char*) {}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

const char* XmlAttributes::Find(const char* name) const {
    if (!list_) return nullptr;
    for (const char** a = list_; a[0] && a[1]; a += 2)
        if (XmlNameIs(a[0], name)) return a[1];
    return nullptr;
}

bool XmlNameIs(const char* name, const char* expected) {
    if (!name || !expected) return false;
    for (; *name && *expected; ++name, ++expected)
        if (LowerAscii(*name) != LowerAscii(*expected)) return false;
    // Both must have ended: "Tex" against "Texture" leaves the loop with 't' still expected, so a
    // prefix is no match.
    return *name == 0 && *expected == 0;
}

WString XmlValue(const char* value) {
    return value ? FromUtf8(value) : WString();
}

bool ParseXmlStartTags(const std::string& text, const XmlStartTagHandler& handler, std::string* error) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) {
        if (error) *error = "the XML parser could not be created";
        return false;
    }
    ParseContext context{&handler};
    XML_SetUserData(parser, &context);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    // The final 1 marks the text as complete, so an element left open is an error.
    const XML_Status status = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1);
    const bool ok = status == XML_STATUS_OK;
    // The error code and line live in the parser, so they are read before it is freed.
    if (!ok && error) {
        *error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                 std::to_string(XML_GetCurrentLineNumber(parser));
    }
    XML_ParserFree(parser);
    return ok;
}

bool ReadWholeFile(WStringView path, std::string* text) {
    std::unique_ptr<Stream> stream = Files().OpenUnique(path);
    if (!stream) {
        text->clear();
        return false;
    }
    return ReadWholeStream(*stream, text);
}

bool ReadWholeStream(Stream& stream, std::string* text) {
    text->clear();
    if (stream.GetSize() < 0) return false;
    const int32_t size = stream.GetSize();
    text->resize(static_cast<size_t>(size));
    if (size > 0) {
        const int32_t got = stream.Read(text->data(), size);
        // A short read cuts the text to the bytes that arrived and still returns true.
        text->resize(static_cast<size_t>(got > 0 ? got : 0));
    }
    return true;
}

}  // namespace zr
