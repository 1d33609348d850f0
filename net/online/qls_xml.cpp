/*
 * Wraps Expat in two readers that share MakeParser, MakeTag and FailureText. Both first feed a
 * made-up root element, so that the service's bare sibling elements form one legal document, and
 * both number depth so that the root is 0 and a top-level element is 1. ParseQlsReply runs a
 * parser over one complete text and collects events, which it drops again on an error.
 * QlsXmlStream keeps its parser between Feed calls and hands tags to the sink while Expat runs;
 * failed_ and aborted_ block further feeding until Reset.
 */
#include "net/online/qls_xml.h"

#include <expat.h>

#include <algorithm>

namespace zr {

namespace {

constexpr char kRootOpen[] = "<Root>\r\n";
constexpr char kRootClose[] = "</Root>";

// Expat passes attributes as one flat array of name, value, name, value, closed by a null, hence
// the step of two: ID, 7, null gives a single attribute.
QlsTag MakeTag(const XML_Char* name, const XML_Char** attributes) {
    QlsTag tag;
    tag.name = FromUtf8(name);
    for (int i = 0; attributes && attributes[i] && attributes[i + 1]; i += 2)
        tag.attributes.push_back({FromUtf8(attributes[i]), FromUtf8(attributes[i + 1])});
    return tag;
}

std::string ErrorText(XML_Parser parser) {
    return std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
           std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
           std::to_string(XML_GetCurrentColumnNumber(parser));
}

// A document type would bring declarations: none is read.
void XMLCALL RefuseDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    // XML_FALSE makes the stop final: XML_Parse returns with XML_ERROR_ABORTED, which FailureText
    // turns into a readable reason.
    XML_StopParser(static_cast<XML_Parser>(user), XML_FALSE);
}

struct ReplyReader {
    std::vector<QlsXmlEvent>* events;
    int32_t depth = 0;

    static ReplyReader* Of(void* p) {
        return static_cast<ReplyReader*>(XML_GetUserData(static_cast<XML_Parser>(p)));
    }
    static void XMLCALL Start(void* p, const XML_Char* name, const XML_Char** attributes) {
        ReplyReader* r = Of(p);
        // The count before the increment is this element's depth; End decrements first, so both
        // tags of an element report the same number.
        const int32_t depth = r->depth++;
        if (depth == 0) return;  // the root
        QlsXmlEvent e;
        e.start = true;
        e.depth = depth;
        e.tag = MakeTag(name, attributes);
        r->events->push_back(std::move(e));
    }
    static void XMLCALL End(void* p, const XML_Char* name) {
        ReplyReader* r = Of(p);
        const int32_t depth = --r->depth;
        if (depth == 0) return;
        QlsXmlEvent e;
        e.start = false;
        e.depth = depth;
        e.tag.name = FromUtf8(name);
        r->events->push_back(std::move(e));
    }
};

// A parser whose handlers get the parser itself (their user data is reached through it).
XML_Parser MakeParser(void* user, XML_StartElementHandler start, XML_EndElementHandler end) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) return nullptr;
    XML_SetUserData(parser, user);
    // Handlers now get the parser as their first argument instead of the user data. RefuseDoctype
    // needs it to stop parsing, and the Of functions fetch their object back through
    // XML_GetUserData.
    XML_UseParserAsHandlerArg(parser);
    XML_SetElementHandler(parser, start, end);
    XML_SetStartDoctypeDeclHandler(parser, &RefuseDoctype);
    return parser;
}

std::string FailureText(XML_Parser parser) {
    return XML_GetErrorCode(parser) == XML_ERROR_ABORTED ? std::string("a document type is not read")
                                                          : ErrorText(parser);
}

}  // namespace

bool ParseQlsReply(std::string_view bytes, std::vector<QlsXmlEvent>* events, std::string* error) {
    events->clear();
    // Checked before any parsing; the limit also keeps the size within the int that XML_Parse
    // takes.
    if (bytes.size() > kQlsMessageLimit) {
        *error = "the reply is over " + std::to_string(kQlsMessageLimit) + " bytes";
        return false;
    }
    ReplyReader reader{events};
    XML_Parser parser = MakeParser(&reader, &ReplyReader::Start, &ReplyReader::End);
    if (!parser) {
        *error = "no parser";
        return false;
    }
    bool ok = true;
    // The three pieces form one document, and the first failure skips the rest. XML_TRUE on the
    // last one makes Expat report elements left open; a stray root end tag in the reply makes the
    // closing piece fail.
    if (XML_Parse(parser, kRootOpen, static_cast<int>(sizeof kRootOpen - 1), XML_FALSE) != XML_STATUS_OK ||
        XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), XML_FALSE) != XML_STATUS_OK ||
        XML_Parse(parser, kRootClose, static_cast<int>(sizeof kRootClose - 1), XML_TRUE) != XML_STATUS_OK) {
        *error = FailureText(parser);
        ok = false;
    }
    XML_ParserFree(parser);
    if (!ok) events->clear();
    return ok;
}

// ---- the stream ---------------------------------------------------------------------------------

struct QlsXmlStream::Parser {
    XML_Parser parser = nullptr;
    QlsXmlSink* sink = nullptr;
    int32_t depth = 0;
    // Bytes fed so far, and the offset just past the last top-level element's end (or the root's
    // start): what lies beyond belongs to the element being read.
    uint64_t fed = 0;
    uint64_t boundary = 0;

    ~Parser() {
        if (parser) XML_ParserFree(parser);
    }
    static Parser* Of(void* p) { return static_cast<Parser*>(XML_GetUserData(static_cast<XML_Parser>(p))); }
    static void XMLCALL Start(void* p, const XML_Char* name, const XML_Char** attributes) {
        Parser* self = Of(p);
        const int32_t depth = self->depth++;
        if (depth == 0) {
            self->MarkBoundary();
            return;
        }
        self->sink->OnXmlStart(MakeTag(name, attributes), depth);
    }
    static void XMLCALL End(void* p, const XML_Char* name) {
        Parser* self = Of(p);
        const int32_t depth = --self->depth;
        if (depth == 0) return;
        if (depth == 1) self->MarkBoundary();
        self->sink->OnXmlEnd(FromUtf8(name), depth);
    }
    // Expat's byte index counts from the first byte fed, root text included, so boundary and fed
    // share one scale and their difference is the size of what is still unfinished.
    void MarkBoundary() {
        const XML_Index at = XML_GetCurrentByteIndex(parser);
        if (at >= 0) boundary = static_cast<uint64_t>(at) + static_cast<uint64_t>(XML_GetCurrentByteCount(parser));
    }
};

QlsXmlStream::QlsXmlStream(QlsXmlSink& sink, size_t elementLimit) : sink_(sink), limit_(elementLimit) {
    Reset();
}

QlsXmlStream::~QlsXmlStream() = default;

void QlsXmlStream::Reset() {
    // Replacing the old Parser frees its Expat parser, so Reset must not be called from a handler,
    // where that parser is still running.
    parser_ = std::make_unique<Parser>();
    parser_->sink = &sink_;
    failed_ = false;
    aborted_ = false;
    XML_Parser p = MakeParser(parser_.get(), &Parser::Start, &Parser::End);
    parser_->parser = p;
    if (!p) {
        failed_ = true;
        return;
    }
    if (XML_Parse(p, kRootOpen, static_cast<int>(sizeof kRootOpen - 1), XML_FALSE) != XML_STATUS_OK) failed_ = true;
    // After this fed is 8 and boundary is 6, just past the root's start tag; the line break counts
    // toward the first element.
    parser_->fed = sizeof kRootOpen - 1;
}

void QlsXmlStream::Abort() {
    if (aborted_ || failed_) return;
    aborted_ = true;
    // Expat may be stopped only while it is parsing. Outside Feed the flag alone is enough, as
    // Feed tests it first.
    if (feeding_ && parser_ && parser_->parser) XML_StopParser(parser_->parser, XML_FALSE);
}

bool QlsXmlStream::Feed(std::string_view bytes, std::string* error) {
    if (aborted_) return true;
    if (failed_) {
        *error = "the stream has failed before";
        return false;
    }
    // Fed in pieces no larger than the limit, so that an element growing past it is caught
    // before the parser holds much more.
    size_t at = 0;
    while (at < bytes.size()) {
        // With a limit of 100, 250 bytes go in as 100, 100 and 50. A limit of 0 would give empty
        // pieces and an endless loop, so the whole input is taken instead.
        const size_t n = std::min(bytes.size() - at, limit_ > 0 ? limit_ : bytes.size());
        feeding_ = true;
        const XML_Status status = XML_Parse(parser_->parser, bytes.data() + at, static_cast<int>(n), XML_FALSE);
        feeding_ = false;
        // Tested before the status, because a stop from a handler also makes XML_Parse report an
        // error. The remaining bytes are dropped.
        if (aborted_) return true;
        if (status != XML_STATUS_OK) {
            *error = FailureText(parser_->parser);
            failed_ = true;
            return false;
        }
        parser_->fed += n;
        at += n;
        if (parser_->fed - parser_->boundary > limit_) {
            *error = "an element is over " + std::to_string(limit_) + " bytes";
            failed_ = true;
            return false;
        }
    }
    return true;
}

}  // namespace zr
