/*
 * Splits HLSL text into tokens and uses their byte offsets to edit the text and to generate a
 * pixel entry point. PrepareSource blanks effect-file syntax and swaps old semantics in a copy of
 * the source. WritePixelEntryWrapper tokenizes such prepared texts again, collects the structures
 * and the entry point's signature, and writes a function that calls it with values computed from
 * SV_Position and SV_IsFrontFace. Tokens hold views into the text they came from, so that text
 * must outlive them. Nothing is preprocessed here: directives are dropped from the token lists, so
 * the code in every branch of an #if is seen.
 */
#include "platform/shader/hlsl_source.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace zr::platform::hlsl {
namespace {

// The cast matters: the cctype functions are undefined for negative values, which a signed char
// holds for bytes above 127.
bool IsIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool OneOfNoCase(std::string_view s, std::initializer_list<const char*> list) {
    for (const char* l : list)
        if (EqualsNoCase(s, l)) return true;
    return false;
}

// Tokenize makes punctuation tokens of one character, except "::", so punct has to be one
// character or "::". An "==" arrives as two "=" tokens.
bool Is(const Token& t, const char* punct) {
    return t.kind == Token::Punctuation && t.text == punct;
}

// Index of the token that closes the bracket at `open` ('{', '(' or '['), or tokens.size().
size_t MatchClose(const std::vector<Token>& t, size_t open) {
    // Only brackets of the same sort as the one at open are counted. From the '(' of "f(a[1])"
    // depth goes to 1, the square brackets are passed over, and the ')' brings depth back to 0.
    // The index open must lie inside t.
    const std::string_view o = t[open].text;
    const char* close = o == "{" ? "}" : (o == "(" ? ")" : "]");
    int depth = 0;
    for (size_t k = open; k < t.size(); ++k) {
        if (t[k].kind != Token::Punctuation) continue;
        if (t[k].text == o)
            ++depth;
        else if (t[k].text == close && --depth == 0)
            return k;
    }
    return t.size();
}

// Index of the first token at or after `from` that is `punct` outside any bracket, or t.size().
size_t FindAtDepth0(const std::vector<Token>& t, size_t from, const char* punct) {
    // The test for punct comes before the counting, so a search for "{" finds the opening brace
    // itself.
    int depth = 0;
    for (size_t k = from; k < t.size(); ++k) {
        if (t[k].kind != Token::Punctuation) continue;
        const std::string_view p = t[k].text;
        if (depth == 0 && p == punct) return k;
        if (p == "{" || p == "(" || p == "[")
            ++depth;
        else if (p == "}" || p == ")" || p == "]")
            --depth;
    }
    return t.size();
}

// The ';' that ends an effect-file declaration, stepping over annotations ("< string a = "x"; >")
// and initialisers in braces.
size_t FindDeclarationEnd(const std::vector<Token>& t, size_t from) {
    // Here '<' counts as a bracket too. In "texture t < string a = "x"; >;" the first ';' is met
    // at depth 1 and the second, at depth 0, is the end. A closing bracket without a partner
    // leaves depth at 0, since below 0 no ';' could match.
    int depth = 0;
    for (size_t k = from; k < t.size(); ++k) {
        if (t[k].kind != Token::Punctuation) continue;
        const std::string_view p = t[k].text;
        if (depth == 0 && p == ";") return k;
        if (p == "{" || p == "(" || p == "[" || p == "<")
            ++depth;
        else if ((p == "}" || p == ")" || p == "]" || p == ">") && depth > 0)
            --depth;
    }
    return t.size();
}

// The tokens that stay keep their begin and end, which still index the full text, so PrepareSource
// can edit by them. With directives gone the parsers can look at neighbouring tokens without
// meeting an #if between them.
std::vector<Token> WithoutDirectives(std::vector<Token> all) {
    all.erase(
        std::remove_if(all.begin(), all.end(), [](const Token& k) { return k.kind == Token::Directive; }),
        all.end());
    return all;
}

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // The lengths must agree before the loop, which indexes b with positions of a.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string NormaliseSemantic(std::string_view semantic) {
    std::string s(semantic);
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The test for an empty string comes first because back() needs a character; an empty semantic
    // becomes "0".
    if (s.empty() || !std::isdigit(static_cast<unsigned char>(s.back()))) s += '0';
    return s;
}

void SplitSemantic(std::string_view semantic, std::string* name, int* index) {
    // Walks back from the end over the digits: "COLOR12" stops at 5, giving the name "COLOR" and
    // the index 12. Without digits the index is 0. Either result pointer may be null.
    size_t digits = semantic.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(semantic[digits - 1])))
        --digits;
    if (name) *name = std::string(semantic.substr(0, digits));
    int value = 0;
    // The limit keeps value within an int however many digits follow: it is below 100000 before
    // each step, so at most 999999 after it. "T1234567" stops at 123456.
    for (size_t i = digits; i < semantic.size() && value < 100000; ++i)
        value = value * 10 + (semantic[i] - '0');
    if (index) *index = value;
}

// One pass with the cursor i; every branch moves it forward, so the loop ends. Bytes that fit no
// other kind become punctuation of one character, so no input is refused.
std::vector<Token> Tokenize(std::string_view s) {
    std::vector<Token> out;
    const size_t n = s.size();
    size_t i = 0;
    int line = 1;
    // True until the first token of a line that is not a directive. A '#' starts a directive only
    // while it is true; white space and comments before the '#' leave it alone.
    bool lineStart = true;
    auto push = [&](Token::Kind kind, size_t b, size_t e, int l) {
        Token t;
        t.kind = kind;
        t.begin = b;
        t.end = e;
        t.line = l;
        t.text = s.substr(b, e - b);
        out.push_back(t);
    };
    while (i < n) {
        const char c = s[i];
        if (c == '\n') {
            ++line;
            lineStart = true;
            ++i;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '/') {
            while (i < n && s[i] != '\n')
                ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            i += 2;
            while (i < n && !(s[i] == '*' && i + 1 < n && s[i + 1] == '/')) {
                if (s[i] == '\n') ++line;
                ++i;
            }
            i = std::min(n, i + 2);
            continue;
        }
        // Kept apart from line, which advances inside a directive with continuations; the token
        // reports the line it starts on.
        const int startLine = line;
        const size_t b = i;
        if (c == '#' && lineStart) {
            // A directive runs to the end of the line, with backslash continuations.
            while (i < n && s[i] != '\n') {
                // The backslash and its newline are skipped together, else the loop would stop at
                // that newline and the rest of a macro would be tokenized as code. The next test
                // does the same for lines ending in CR LF.
                if (s[i] == '\\' && i + 1 < n && s[i + 1] == '\n') {
                    ++line;
                    i += 2;
                    continue;
                }
                if (s[i] == '\\' && i + 2 < n && s[i + 1] == '\r' && s[i + 2] == '\n') {
                    ++line;
                    i += 3;
                    continue;
                }
                ++i;
            }
            push(Token::Directive, b, i, startLine);
            continue;
        }
        lineStart = false;
        if (IsIdentStart(c)) {
            while (i < n && IsIdentChar(s[i]))
                ++i;
            push(Token::Identifier, b, i, startLine);
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            // Letters are taken along for suffixes such as the f of "1.5f". A sign belongs to the
            // number only right after an e, so "1e-3" is one token while "1-2" is three. Looking
            // at s[i - 1] is in range because the first character is a digit or a point and is
            // consumed before a sign is considered.
            while (i < n && (IsIdentChar(s[i]) || s[i] == '.' ||
                             ((s[i] == '+' || s[i] == '-') && (s[i - 1] == 'e' || s[i - 1] == 'E'))))
                ++i;
            push(Token::Number, b, i, startLine);
        } else if (c == '"' || c == '\'') {
            ++i;
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string. An unclosed string stops before the newline, which limits the damage to its
            // own line.
            while (i < n && s[i] != c && s[i] != '\n')
                i += (s[i] == '\\' && i + 1 < n) ? 2 : 1;
            if (i < n && s[i] == c) ++i;
            push(Token::String, b, std::min(i, n), startLine);
        } else if (c == ':' && i + 1 < n && s[i + 1] == ':') {
            // Kept as one token because PrepareSource and ReadDeclarators give a lone ':' a
            // meaning: a semantic, a label or the second half of a conditional.
            i += 2;
            push(Token::Punctuation, b, i, startLine);
        } else {
            ++i;
            push(Token::Punctuation, b, i, startLine);
        }
    }
    return out;
}

// Works on two texts: the tokens view the input, while the edits go to the copy in r.text.
// Blanking keeps lengths, so it is done at once and token offsets stay valid for the copy.
// Replacing a semantic changes lengths, so those edits are collected and applied after the loop.
PreparedSource PrepareSource(std::string_view text, ShaderStage stage) {
    PreparedSource r;
    r.text.assign(text);
    const std::vector<Token> t = WithoutDirectives(Tokenize(text));

    // Line ends survive, which is what keeps the line count unchanged; the size test also allows
    // an end past the text.
    auto blank = [&](size_t b, size_t e) {
        for (size_t k = b; k < e && k < r.text.size(); ++k)
            if (r.text[k] != '\n' && r.text[k] != '\r') r.text[k] = ' ';
    };
    struct Edit {
        size_t begin, end;
        std::string text;
    };
    std::vector<Edit> edits;

    // These flags stand in for a parser. Words such as "technique" or "texture" are blanked only
    // where a declaration can start, and the last three decide whether a ':' introduces a
    // semantic, ends a case label or answers a '?'.
    int depth = 0;
    bool declStart = true;  // at depth 0: the next token starts a declaration
    bool stmtStart = true;  // the next token starts a statement
    bool caseLabel = false;
    int questions = 0;  // unanswered '?' of conditional expressions in this statement
    for (size_t i = 0; i < t.size(); ++i) {
        const Token& k = t[i];
        if (k.kind == Token::Identifier) {
            if (depth == 0 && declStart && OneOfNoCase(k.text, {"technique", "technique10", "technique11"})) {
                // Searching for the brace passes over the technique's name and anything else in
                // front of its body.
                const size_t open = FindAtDepth0(t, i, "{");
                const size_t close = open < t.size() ? MatchClose(t, open) : t.size();
                // An unclosed technique is blanked to the end of the text and the scan stops
                // there.
                blank(k.begin, close < t.size() ? t[close].end : r.text.size());
                if (close >= t.size()) break;
                i = close;
                declStart = stmtStart = true;
                continue;
            }
            if (EqualsNoCase(k.text, "sampler_state")) {
                // The '=' goes with the block: "sampler s = sampler_state { ... };" becomes
                // "sampler s ;" with blanks between, which is still a declaration. The ';' stays,
                // and without a closed brace group only the word and its '=' are blanked.
                const size_t from = (i > 0 && Is(t[i - 1], "=")) ? t[i - 1].begin : k.begin;
                size_t close = t.size();
                if (i + 1 < t.size() && Is(t[i + 1], "{")) close = MatchClose(t, i + 1);
                blank(from, close < t.size() ? t[close].end : k.end);
                if (close < t.size()) i = close;
                // The declaration is still open until its ';', so the next token does not start
                // one.
                declStart = stmtStart = false;
                continue;
            }
            if (depth == 0 && declStart) {
                // Storage words may precede the type, as in "uniform shared texture t;". Index j
                // looks past them to the type, while the blanking starts at k, the first of them,
                // so that none is left behind.
                size_t j = i;
                while (j < t.size() && t[j].kind == Token::Identifier &&
                       OneOfNoCase(t[j].text, {"uniform", "shared", "static", "extern", "const", "volatile"}))
                    ++j;
                if (j < t.size() && t[j].kind == Token::Identifier &&
                    OneOfNoCase(t[j].text, {"texture", "texture1d", "texture2d", "texture3d", "texturecube",
                                            "string", "vertexshader", "pixelshader"})) {
                    const size_t semi = FindDeclarationEnd(t, j);
                    blank(k.begin, semi < t.size() ? t[semi].end : r.text.size());
                    if (semi >= t.size()) break;
                    i = semi;
                    declStart = stmtStart = true;
                    continue;
                }
            }
            // Remembers that the next ':' ends a label. Without it, "case A: DEPTH" would look
            // like a name followed by a semantic.
            if (stmtStart && (k.text == "case" || k.text == "default")) caseLabel = true;
            declStart = stmtStart = false;
            continue;
        }
        if (k.kind != Token::Punctuation) {
            declStart = stmtStart = false;
            continue;
        }
        const std::string_view p = k.text;
        if (p == "{" || p == "}" || p == ";") {
            if (p == "{") ++depth;
            if (p == "}" && depth > 0) --depth;
            declStart = stmtStart = true;
            // Conditionals and labels do not reach across these tokens, so a miscounted one cannot
            // affect the next statement.
            questions = 0;
            caseLabel = false;
            continue;
        }
        if (p == "?") {
            ++questions;
        } else if (p == ":") {
            if (caseLabel) {
                caseLabel = false;
                stmtStart = true;
                continue;
            }
            // A ':' first answers an open '?'. In "a ? b : c ? d : e" the count runs 1, 0, 1, 0,
            // so neither colon is taken for a semantic.
            if (questions > 0) {
                --questions;
            } else if (i > 0 && i + 1 < t.size() && t[i + 1].kind == Token::Identifier &&
                       (t[i - 1].kind == Token::Identifier || Is(t[i - 1], "]") || Is(t[i - 1], ")"))) {
                // A semantic follows a name, an array bound or a parameter list, as in "p :
                // POSITION", "t[2] : TEXCOORD" or "main() : DEPTH". Other words here, such as
                // register, match none of the tests and stay as written.
                const Token& sem = t[i + 1];
                if (OneOfNoCase(sem.text, {"POSITION", "POSITION0"}) ||
                    (stage == ShaderStage::Vertex && EqualsNoCase(sem.text, "POSITIONT"))) {
                    edits.push_back({sem.begin, sem.end, "SV_Position"});
                } else if (stage == ShaderStage::Pixel && OneOfNoCase(sem.text, {"DEPTH", "DEPTH0"})) {
                    edits.push_back({sem.begin, sem.end, "SV_Depth"});
                } else if (stage == ShaderStage::Pixel && EqualsNoCase(sem.text, "VPOS")) {
                    // VPOS and VFACE are only reported. Their text stays, because
                    // WritePixelEntryWrapper later finds the parameters and members to fill by
                    // these semantics.
                    r.usesVPos = true;
                } else if (stage == ShaderStage::Pixel && EqualsNoCase(sem.text, "VFACE")) {
                    r.usesVFace = true;
                }
            }
        }
        declStart = stmtStart = false;
    }
    // The edits were gathered in text order and are applied from the last to the first. "POSITION"
    // to "SV_Position" grows the text by 3 characters, which would shift the offsets of edits
    // behind it but not of those before it.
    for (auto e = edits.rbegin(); e != edits.rend(); ++e)
        r.text.replace(e->begin, e->end - e->begin, e->text);
    return r;
}

// ---- the VPOS / VFACE entry point ------------------------------------------------------------

namespace {

// One parameter or structure member as ReadDeclarators found it. The trailing blank in modifiers
// is relied on: WritePixelEntryWrapper searches for "out " and "uniform " and also pastes the
// string straight in front of the type.
struct Declarator {
    std::string modifiers;  // interpolation and other prefixes, with a trailing blank
    std::string type;
    std::string name;
    std::string arrays;  // "[4]" ...
    // Spelled as in the source, and empty when there is none; register and packoffset clauses are
    // not kept.
    std::string semantic;
};

// The inputs the generated entry computes itself. Position is among them because the entry
// declares its own SV_Position parameter, and a second input with that semantic would clash with
// it.
enum class Special { None, Position, VPos, VFace };

Special SpecialOf(const std::string& semantic) {
    if (OneOfNoCase(semantic, {"SV_Position", "POSITION", "POSITION0"})) return Special::Position;
    if (EqualsNoCase(semantic, "VPOS")) return Special::VPos;
    if (EqualsNoCase(semantic, "VFACE")) return Special::VFace;
    return Special::None;
}

std::string Text(const std::vector<Token>& t, size_t b, size_t e) {
    std::string s;
    for (size_t k = b; k < e && k < t.size(); ++k) {
        // A blank is put only between two word-like tokens that would otherwise merge: "row_major"
        // and "float" stay apart, while "[", "4", "]" join to "[4]".
        if (!s.empty() && (t[k].kind == Token::Identifier || t[k].kind == Token::Number) &&
            (IsIdentChar(s.back())))
            s += ' ';
        s += t[k].text;
    }
    return s;
}

// Spelled in lower case because IsModifier lowers a word before looking it up.
const std::set<std::string>& ParameterModifiers() {
    static const std::set<std::string> m = {
        "in",      "out",       "inout",           "uniform",       "const",
        "linear",  "centroid",  "nointerpolation", "noperspective", "sample",
        "precise", "row_major", "column_major"};
    return m;
}

bool IsModifier(std::string_view s) {
    std::string lower(s);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ParameterModifiers().count(lower) != 0;
}

// Reads "modifiers type name[arrays] : semantic = default" from tokens [b, e); one declarator.
// With `members`, a comma-separated list of declarators sharing the type (structure members).
bool ReadDeclarators(const std::vector<Token>& t, size_t b, size_t e, std::vector<Declarator>* out) {
    // Holds the modifiers and type shared by a list; each declarator starts as a copy of it, so
    // "float2 a, b[2]" gives two entries of type float2 and only b has arrays.
    Declarator base;
    size_t k = b;
    while (k < e && t[k].kind == Token::Identifier && IsModifier(t[k].text))
        base.modifiers += std::string(t[k++].text) + " ";
    if (k >= e || t[k].kind != Token::Identifier) return false;
    base.type = std::string(t[k++].text);
    if (k < e && Is(t[k], "<")) {  // vector<float, 2> and the like
        const size_t close = [&] {
            for (size_t j = k; j < e; ++j)
                if (Is(t[j], ">")) return j;
            return e;
        }();
        if (close >= e) return false;
        base.type += Text(t, k, close + 1);
        k = close + 1;
    }
    // A range with a type and no name gives true and adds nothing, which is why the parameter loop
    // also checks that exactly one declarator came back.
    while (k < e) {
        Declarator d = base;
        if (t[k].kind != Token::Identifier) return false;
        d.name = std::string(t[k++].text);
        while (k < e && Is(t[k], "[")) {
            // MatchClose searches the whole token list, not just [b, e), so a bracket closed
            // beyond e must be refused here.
            const size_t close = MatchClose(t, k);
            if (close >= e) return false;
            d.arrays += Text(t, k, close + 1);
            k = close + 1;
        }
        while (k < e && Is(t[k], ":")) {
            if (k + 1 >= e || t[k + 1].kind != Token::Identifier) return false;
            // These clauses say where a value is stored, so they must not overwrite a semantic
            // given before them; their bracketed arguments are skipped below.
            if (!OneOfNoCase(t[k + 1].text, {"register", "packoffset"}))
                d.semantic = std::string(t[k + 1].text);
            k += 2;
            if (k < e && Is(t[k], "(")) k = MatchClose(t, k) + 1;
        }
        // The default value is dropped. Commas inside "float2(0, 1)" are at depth 1 and do not end
        // it, and a result past e simply ends the loop.
        if (k < e && Is(t[k], "=")) k = FindAtDepth0(t, k, ",");
        out->push_back(d);
        if (k < e && Is(t[k], ",")) {
            ++k;
            continue;
        }
        if (k < e) return false;
    }
    return true;
}

// The last digit of the type's name is its width: "float2" gives 2, and "float", without a digit,
// gives 1.
int ComponentsOf(const std::string& type) {
    if (!type.empty() && std::isdigit(static_cast<unsigned char>(type.back()))) return type.back() - '0';
    return 1;
}

// Returns expression text that names the parameters zr_FragCoord and zr_FrontFace, so these names
// must match the ones WritePixelEntryWrapper declares. Callers here handle None before asking.
std::string SpecialValue(Special s, const std::string& type) {
    switch (s) {
        case Special::Position:
            return "zr_FragCoord";
        case Special::VFace:
            return "(zr_FrontFace ? 1.0 : -1.0)";
        // SV_Position lies at pixel centres: the pixel in column 10, row 20 arrives as (10.5,
        // 20.5), and taking off 0.5 gives the (10, 20) that VPOS promises. Wider types are filled
        // up with zeros.
        case Special::VPos:
            switch (ComponentsOf(type)) {
                case 1:
                    return "(zr_FragCoord.x - 0.5)";
                case 2:
                    return "(zr_FragCoord.xy - 0.5)";
                case 3:
                    return "float3(zr_FragCoord.xy - 0.5, 0.0)";
                default:
                    return "float4(zr_FragCoord.xy - 0.5, 0.0, 0.0)";
            }
        case Special::None:
            break;
    }
    return "0";
}

}  // namespace

// Runs in three steps: collect structures and the signature from all sources, read the parameters,
// then decide for each whether the new entry passes it on, computes it or rebuilds it. The result
// uses the source's own types and entry point, so it belongs after them. On failure *wrapper is
// left untouched.
bool WritePixelEntryWrapper(const std::vector<std::string>& sources, const std::string& entryPoint,
                            std::string* wrapper, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // Structures by name (the last definition wins), and the entry point's definition.
    std::map<std::string, std::vector<Declarator>> structs;
    std::vector<Token> sigTokens;
    std::string returnType, returnSemantic;
    bool found = false;
    std::vector<std::vector<Token>> tokenLists;
    tokenLists.reserve(sources.size());
    for (const std::string& src : sources)
        tokenLists.push_back(WithoutDirectives(Tokenize(src)));
    for (const auto& t : tokenLists) {
        int depth = 0;
        for (size_t i = 0; i < t.size(); ++i) {
            // Depth tells a definition at file level from a call of the same name inside a
            // function body.
            if (Is(t[i], "{")) ++depth;
            if (Is(t[i], "}")) --depth;
            if (t[i].kind != Token::Identifier) continue;
            if (t[i].text == "struct" && i + 2 < t.size() && t[i + 1].kind == Token::Identifier &&
                Is(t[i + 2], "{")) {
                const size_t close = MatchClose(t, i + 2);
                std::vector<Declarator> members;
                // A member that cannot be read fails the whole call, even if the entry point does
                // not use that structure.
                for (size_t b = i + 3; b < close;) {
                    const size_t semi = std::min(FindAtDepth0(t, b, ";"), close);
                    if (!ReadDeclarators(t, b, semi, &members))
                        return fail("cannot read the members of structure " + std::string(t[i + 1].text));
                    b = semi + 1;
                }
                structs[std::string(t[i + 1].text)] = members;
                // Jumping to the closing brace skips both braces of the structure, so depth stays
                // balanced.
                i = close;
                continue;
            }
            // A type name before and a '(' after mark a definition or declaration; the '{' looked
            // for below tells the two apart.
            if (depth == 0 && t[i].text == entryPoint && i > 0 && i + 1 < t.size() && Is(t[i + 1], "(") &&
                t[i - 1].kind == Token::Identifier) {
                const size_t close = MatchClose(t, i + 1);
                if (close >= t.size()) continue;
                size_t k = close + 1;
                std::string sem;
                if (k + 1 < t.size() && Is(t[k], ":") && t[k + 1].kind == Token::Identifier) {
                    sem = std::string(t[k + 1].text);
                    k += 2;
                }
                if (k < t.size() && Is(t[k], "{")) {  // a definition, not a declaration
                    returnType = std::string(t[i - 1].text);
                    returnSemantic = sem;
                    // The tokens between the parentheses, without them. The scan goes on
                    // afterwards, so of several definitions the last one is used.
                    sigTokens.assign(t.begin() + static_cast<std::ptrdiff_t>(i + 2),
                                     t.begin() + static_cast<std::ptrdiff_t>(close));
                    found = true;
                }
            }
        }
    }
    if (!found) return fail("no definition of the entry point " + entryPoint + " was found");

    std::vector<Declarator> params;
    // An empty parameter list skips this loop and gives a call without arguments.
    for (size_t b = 0; b < sigTokens.size();) {
        const size_t comma = FindAtDepth0(sigTokens, b, ",");
        std::vector<Declarator> one;
        if (!ReadDeclarators(sigTokens, b, comma, &one) || one.size() != 1)
            return fail("cannot read the parameters of " + entryPoint);
        params.push_back(one[0]);
        b = comma + 1;
    }

    std::string structsOut, paramsOut, body, args;
    bool needFrontFace = false;
    auto addParam = [&](const std::string& p) { paramsOut += (paramsOut.empty() ? "" : ", ") + p; };
    auto addArg = [&](const std::string& a) { args += (args.empty() ? "" : ", ") + a; };
    int copyIndex = 0;
    std::set<std::string> copiedStructs;
    for (const Declarator& p : params) {
        const bool isOut = p.modifiers.find("out ") != std::string::npos;  // out and inout
        const Special special = SpecialOf(p.semantic);
        // Outputs have to reach the pipeline through the new signature, so they are declared there
        // unchanged and handed on by name, whatever their semantic.
        if (isOut || p.modifiers.find("uniform ") != std::string::npos) {
            addParam(p.modifiers + p.type + " " + p.name + p.arrays +
                     (p.semantic.empty() ? "" : " : " + p.semantic));
            addArg(p.name);
            continue;
        }
        // Such a parameter turns into a local variable: "float2 p : VPOS" becomes "float2 p =
        // (zr_FragCoord.xy - 0.5);" in the body, and p is then passed as usual.
        if (special != Special::None) {
            needFrontFace |= special == Special::VFace;
            body += "    " + p.type + " " + p.name + " = " + SpecialValue(special, p.type) + ";\n";
            addArg(p.name);
            continue;
        }
        auto s = structs.find(p.type);
        const bool hasSpecial =
            s != structs.end() && std::any_of(s->second.begin(), s->second.end(),
                                              [](auto& m) { return SpecialOf(m.semantic) != Special::None; });
        // Built-in types are not in structs and take this way as well, as do structures without a
        // special member.
        if (!hasSpecial) {
            addParam(p.modifiers + p.type + " " + p.name + p.arrays +
                     (p.semantic.empty() ? "" : " : " + p.semantic));
            addArg(p.name);
            continue;
        }
        // A structure with special members: the generated entry takes a copy of it without them and
        // fills them in from the built-ins.
        const std::string copyType = "zr_in_" + p.type;
        const std::string copyName = "zr_in" + std::to_string(copyIndex++);
        // Stays false when each member is special; then neither a structure without members nor a
        // parameter of that type is written.
        bool anyPlain = false;
        std::string members;
        for (const Declarator& m : s->second) {
            if (SpecialOf(m.semantic) != Special::None) continue;
            anyPlain = true;
            members += "    " + m.modifiers + m.type + " " + m.name + m.arrays +
                       (m.semantic.empty() ? "" : " : " + m.semantic) + ";\n";
        }
        // Two parameters of one type share the copied structure, so it is written only the first
        // time.
        if (anyPlain && copiedStructs.insert(p.type).second)
            structsOut += "struct " + copyType + "\n{\n" + members + "};\n";
        if (anyPlain) addParam(copyType + " " + copyName);
        // Rebuilds the original structure member by member. With "float2 uv : TEXCOORD0; float2
        // pos : VPOS;" in parameter v, the body gets "v.uv = zr_in0.uv;" and "v.pos =
        // (zr_FragCoord.xy - 0.5);".
        body += "    " + p.type + " " + p.name + ";\n";
        for (const Declarator& m : s->second) {
            const Special ms = SpecialOf(m.semantic);
            needFrontFace |= ms == Special::VFace;
            body += "    " + p.name + "." + m.name + " = " +
                    (ms == Special::None ? copyName + "." + m.name : SpecialValue(ms, m.type)) + ";\n";
        }
        addArg(p.name);
    }
    // Declared whether or not it is used; the front-face input is added only when some VFACE value
    // needs it.
    addParam("float4 zr_FragCoord : SV_Position");
    if (needFrontFace) addParam("bool zr_FrontFace : SV_IsFrontFace");

    std::string w =
        "\n// Generated entry point: feeds VPOS, VFACE and POSITION from GL's built-ins.\n" + structsOut;
    w += returnType + " " + kWrapperEntryPoint + "(" + paramsOut + ")" +
         (returnSemantic.empty() ? "" : " : " + returnSemantic) + "\n{\n" + body;
    // A void entry point delivers its results through out parameters, which were passed on above,
    // so its call stands without return.
    w += (returnType == "void" ? "    " : "    return ") + entryPoint + "(" + args + ");\n}\n";
    if (wrapper) *wrapper = w;
    return true;
}

}  // namespace zr::platform::hlsl
