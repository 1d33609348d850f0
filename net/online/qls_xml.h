// The XML readers of the online service's traffic (Expat).
//
// The service answers each HTTP request with bare elements and pushes bare elements on its push
// channel. Both are read as the children of one root element the reader opens itself, so neither
// may carry a declaration or a document type (a DTD is a syntax error here, and no entity but the
// five predefined ones and character references exists). Text is UTF-8; names and attribute values
// reach the handlers decoded, as wide strings. Character data is not read.
//
// A reply is one document with a parser of its own: it is read whole before anything is handed on,
// so a reply with an error hands on nothing and later replies are not touched. The push channel is
// one stream with one parser: elements are handed on as they complete, however the bytes were cut;
// an error, or a top-level element that grows past its limit, ends the stream (the caller reconnects).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/strings.h"

namespace zr {

// Replies and top-level push elements larger than this are refused.
constexpr size_t kQlsMessageLimit = 1024 * 1024;

struct QlsAttribute {
    WString name;
    WString value;
};

// One start tag: its name and attributes (names kept as written).
struct QlsTag {
    WString name;
    std::vector<QlsAttribute> attributes;
};

// The start and end tags of one reply, in document order, below the root (depth 1 is a top-level
// element).
struct QlsXmlEvent {
    bool start = true;
    int32_t depth = 1;
    QlsTag tag;  // for an end tag, only the name
};

// Reads a reply as the children of one root. False (with the reason) when it is not well formed;
// the events are then empty.
bool ParseQlsReply(std::string_view bytes, std::vector<QlsXmlEvent>* events, std::string* error);

// What a stream hands its tags to.
class QlsXmlSink {
public:
    virtual ~QlsXmlSink() = default;
    // depth 1: a top-level element.
    virtual void OnXmlStart(const QlsTag& tag, int32_t depth) = 0;
    virtual void OnXmlEnd(const WString& name, int32_t depth) = 0;
};

// The push channel's reader: one parser for the whole stream, opened by Reset.
class QlsXmlStream {
public:
    explicit QlsXmlStream(QlsXmlSink& sink, size_t elementLimit = kQlsMessageLimit);
    ~QlsXmlStream();
    QlsXmlStream(const QlsXmlStream&) = delete;
    QlsXmlStream& operator=(const QlsXmlStream&) = delete;

    // A fresh stream (a new connection).
    void Reset();
    // Reads the bytes; the sink hears the tags they complete. False (with the reason) when the
    // stream is not well formed or a top-level element passed the limit; the stream then stays
    // failed until Reset.
    bool Feed(std::string_view bytes, std::string* error);
    bool Failed() const { return failed_; }
    // Called from a handler: the parser stops at once and Feed returns true; the stream must be
    // Reset before it is fed again.
    void Abort();
    bool Aborted() const { return aborted_; }

private:
    struct Parser;
    QlsXmlSink& sink_;
    size_t limit_;
    std::unique_ptr<Parser> parser_;
    bool failed_ = false;
    bool aborted_ = false;
    bool feeding_ = false;
};

}  // namespace zr
