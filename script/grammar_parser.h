// The table-driven scanner and LALR(1) parser of the script language, and the parse tree they
// build. Both run over a GrammarTables; the tree's symbol names are the grammar's, and the
// compiler matches on them.
//
// Scanner: the text is widened byte for byte; when the grammar ignores case, each unit is folded
// (FoldCase) for matching while the token keeps the text as written. Block and line comments are
// skipped; a lexeme grows as long as it needs. It stops at the first unknown token or at an end of
// text inside a block comment.
//
// Parser: shifts, reduces and gotos by the tables. With trimming, a reduction of a rule A ::= B
// whose one symbol is a nonterminal leaves no A node: B's node takes its place. The tree's nesting
// (a reduction's depth, where a chain of the same symbol in first place counts once, as the lists
// and the left-associated operators of the grammar build it) is bounded, as is the parse stack, so
// that every walk of the tree stays shallow: deeper input is refused with an error. The stack's
// bound holds for every push (a reduction of an empty rule pushes too), and the reductions between
// two tokens are bounded by the stack the last token left: damaged tables that reduce for ever are
// refused (kErrorInternal) instead of filling memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/base/strings.h"
#include "script/grammar_tables.h"

namespace zr {

// The scanner's output: one token.
struct GrammarToken {
    WString name;  // symbol name
    WString text;  // as written in the source
    int16_t symbol = 0;
    int32_t line = 0;
    int32_t column = 0;
    int16_t lalrState = 0;  // set when the parser shifts it
    int32_t origin = 1;     // 1 cut from the text, 0 the final end token
};

enum GrammarErrorType : int32_t { kParserError = 0, kScannerError = 1 };
enum GrammarErrorCode : int32_t {
    kErrorEndInComment = 0,  // the text ended inside a block comment
    kErrorUnknownToken = 1,
    kErrorSyntax = 2,
    kErrorTooDeep = 3,    // nesting or parse stack past its bound
    kErrorInternal = 4,   // the tables have no goto for a reduction, or loop without reading
};

struct GrammarError {
    int32_t type = kParserError;
    int32_t code = kErrorSyntax;
    int32_t line = 0;
    int32_t column = 0;
    std::vector<WString> expected;  // terminal names the state had actions for (syntax errors)
    WString tokenName;              // the token looked at
    WString tokenText;
};

// "<line>:<column>: error parsing file" and what went wrong (the expected tokens of a syntax error).
WString DescribeGrammarError(const GrammarError& error);

class ParseSymbol {
public:
    enum Kind : int32_t { kReduction = 0, kToken = 1 };
    virtual ~ParseSymbol() = default;

    int32_t kind = kReduction;
    WString name;
    int16_t symbol = 0;
    int16_t state = 0;
    int32_t line = 0;
    int32_t column = 0;
    bool trimmed = false;
    int32_t depth = 0;  // nesting below this node (see the header)

    bool IsToken() const { return kind == kToken; }
    bool Is(WStringView symbolName) const { return WideEqualsNoCase(name, symbolName); }
};

class ParseToken : public ParseSymbol {
public:
    ParseToken() { kind = kToken; }
    WString text;
};

class ParseReduction : public ParseSymbol {
public:
    ParseReduction() { kind = kReduction; }
    // Deletes the subtree without recursion.
    ~ParseReduction() override;

    std::vector<std::unique_ptr<ParseSymbol>> children;
};

// Calls visit for each child of node in order, where a child reduction of node's own symbol in
// first place (a list or a left-associated chain) is replaced by its children, to any length,
// without recursion.
template <class Visit>
void ForEachFlattenedChild(const ParseReduction& node, Visit&& visit) {
    std::vector<const ParseReduction*> chain{&node};
    for (;;) {
        const ParseReduction* last = chain.back();
        if (last->children.empty()) break;
        const ParseSymbol* first = last->children.front().get();
        if (first->IsToken() || first->symbol != node.symbol) break;
        chain.push_back(static_cast<const ParseReduction*>(first));
    }
    for (size_t k = chain.size(); k-- > 0;) {
        const ParseReduction* r = chain[k];
        for (size_t i = k + 1 < chain.size() ? 1 : 0; i < r->children.size(); ++i)
            visit(*r->children[i]);
    }
}

class GrammarScanner {
public:
    explicit GrammarScanner(const GrammarTables& tables) : tables_(tables) {}

    // Scans 8-bit text (widened byte for byte, up to the length given). True on success.
    bool Scan(std::string_view text);
    bool ScanWide(WStringView text);

    const std::vector<GrammarToken>& GetTokens() const { return tokens_; }
    std::vector<GrammarToken>& GetTokens() { return tokens_; }
    const std::vector<GrammarError>& GetErrors() const { return errors_; }

private:
    const GrammarTables& tables_;
    std::vector<GrammarToken> tokens_;
    std::vector<GrammarError> errors_;
};

class GrammarParser {
public:
    // Deepest nesting of the tree and largest parse stack accepted.
    static constexpr int32_t kMaxNesting = 256;
    static constexpr size_t kMaxStack = 10000;

    explicit GrammarParser(const GrammarTables& tables) : tables_(tables) {}

    // Parses the tokens; the root of the tree when the input is accepted, else null with the error
    // in GetErrors.
    std::unique_ptr<ParseReduction> Parse(std::vector<GrammarToken>& tokens, bool trim);

    const std::vector<GrammarError>& GetErrors() const { return errors_; }

private:
    const GrammarAction* FindAction(int32_t state, int32_t symbol) const;
    void SyntaxError(const GrammarToken& token, int32_t state);
    void Error(int32_t code, const GrammarToken& token);

    const GrammarTables& tables_;
    std::vector<GrammarError> errors_;
};

}  // namespace zr
