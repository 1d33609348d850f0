// Reading the start tags of the small XML files of the materials (shader definitions and the
// fixed-function files). Only start tags matter to these formats: content, end tags and nesting
// are ignored.
#pragma once

#include <functional>
#include <string>

#include "core/base/strings.h"

namespace zr {

class Stream;

// The attributes of a start tag as Expat hands them over: name, value, name, value, ..., null.
class XmlAttributes {
public:
    explicit XmlAttributes(const char** list) : list_(list) {}
    // The value of the first attribute whose name equals `name` ignoring case, or null.
    const char* Find(const char* name) const;
    const char** Raw() const { return list_; }

private:
    const char** list_;
};

using XmlStartTagHandler = std::function<void(const char* element, const XmlAttributes& attributes)>;

// Parses the whole text as one document and calls the handler for every start tag in document
// order. False when the text is not well-formed XML (the start tags before the fault were handed
// over); *error then says where.
bool ParseXmlStartTags(const std::string& text, const XmlStartTagHandler& handler,
                       std::string* error = nullptr);

// Reads a whole file through the mounted file systems. False (and an empty text) when no file
// system has the name.
bool ReadWholeFile(WStringView path, std::string* text);
// The same for a stream already open (from its start position to its size).
bool ReadWholeStream(Stream& stream, std::string* text);

// ASCII comparison without regard to case (element and attribute names).
bool XmlNameIs(const char* name, const char* expected);

// An attribute value (UTF-8) as wide text.
WString XmlValue(const char* value);

}  // namespace zr
