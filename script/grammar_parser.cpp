/*
 * Cuts script text into tokens and builds a parse tree from them, both driven by the same grammar
 * tables. The scanner runs an automaton over the text and closes its token list with an EOF token;
 * the parser then works through that list with a stack of states and symbols, shifting tokens and
 * folding them into reductions. Each run clears its object's earlier errors and stops at the first
 * failure, and DescribeGrammarError turns the recorded error into text for the script's writer.
 * Tree nodes own their children, and limits on stack, nesting and repeated reductions bound the
 * work on bad input.
 */
#include "script/grammar_parser.h"

#include <algorithm>

#include "core/base/log.h"

namespace zr {

namespace {

// What the maker types for a terminal of the grammar: a number, a name, or the text itself.
WString WhatIsTyped(WStringView terminal) {
    // These two terminals stand for many spellings, so a description replaces the name. Other
    // terminals are quoted as they are named, so a terminal ; is shown as ";".
    if (WideEqualsNoCase(terminal, u"StartWithNoZeroDecimalIntegerLiteral")) return u"a number";
    if (WideEqualsNoCase(terminal, u"Identifier")) return u"a name";
    if (terminal == u"EOF") return u"the end of the file";
    return u"\"" + WString(terminal) + u"\"";
}

}  // namespace

WString DescribeGrammarError(const GrammarError& error) {
    // A finished message looks like this: 3:7: error parsing file: found "-", expected a number, a
    // name (a negative number is written as a subtraction: 0 - 5).
    WString text = FormatString("%d:%d: error parsing file", error.line, error.column);
    switch (error.code) {
        case kErrorEndInComment:
            text += u": EOF Reached but end of comment was not found";
            break;
        case kErrorUnknownToken:
            text += u": Unknown token";
            break;
        case kErrorSyntax: {
            text += u": found ";
            // The end token's text is the word EOF, which the script does not contain, so it is
            // described instead of quoted.
            text += error.tokenName == u"EOF" ? WString(u"the end of the file") : u"\"" + error.tokenText + u"\"";
            bool number = false;
            if (!error.expected.empty()) {
                text += u", expected";
                for (size_t i = 0; i < error.expected.size(); ++i) {
                    text += (i == 0 ? u" " : u", ") + WhatIsTyped(error.expected[i]);
                    // Remembers whether a number would have fitted, which decides on the minus
                    // sign hint below.
                    number = number || WideEqualsNoCase(error.expected[i], u"StartWithNoZeroDecimalIntegerLiteral");
                }
            }
            // The language has no minus sign before a number.
            if (number && error.tokenText == u"-") text += u" (a negative number is written as a subtraction: 0 - 5)";
            break;
        }
        case kErrorTooDeep:
            text += u": nested too deeply";
            break;
        // Takes kErrorInternal and any code without a case of its own.
        default:
            text += u": the grammar tables do not fit together";
            break;
    }
    return text;
}

ParseReduction::~ParseReduction() {
    // Plain member destruction would recurse once per level, and a long list is a deep chain on
    // its left side even though its depth counts as one. Here each node's children move to pending
    // before the node dies, so nested destructors find nothing left to do.
    std::vector<std::unique_ptr<ParseSymbol>> pending = std::move(children);
    while (!pending.empty()) {
        std::unique_ptr<ParseSymbol> s = std::move(pending.back());
        pending.pop_back();
        // Null entries do occur: trimming in Parse moves a child out of its node, and a reduction
        // abandoned halfway has unfilled slots.
        if (s && !s->IsToken()) {
            auto* r = static_cast<ParseReduction*>(s.get());
            for (auto& c : r->children)
                pending.push_back(std::move(c));
            r->children.clear();
        }
    }
}

// ---- scanner -------------------------------------------------------------------------------------

bool GrammarScanner::Scan(std::string_view text) {
    return ScanWide(WidenString(text));
}

bool GrammarScanner::ScanWide(WStringView text) {
    // Results of an earlier scan are dropped even when this one fails at once. With tables that
    // are not loaded it returns false and records no error.
    tokens_.clear();
    errors_.clear();
    const std::vector<ScannerState>& states = tables_.scannerStates;
    const std::vector<GrammarSymbol>& symbols = tables_.symbols;
    if (!tables_.IsLoaded()) return false;
    const int32_t initial = tables_.initialScannerState;
    int32_t state = initial;
    int32_t line = 1, column = 1;
    // Where the current lexeme began, set at its first unit. Lines and columns count from 1, and
    // columns count UTF-16 units.
    int32_t tokenLine = 1, tokenColumn = 1;
    int32_t commentLine = 1, commentColumn = 1;  // where the open block comment began
    bool inBlock = false, inLine = false;
    WString lexeme;
    size_t pos = 0;

    // Returns false so that the scan can leave with "return fail(...)". Tokens found before the
    // error stay in tokens_.
    auto fail = [&](int32_t code, int32_t atLine, int32_t atColumn) {
        GrammarError e;
        e.type = kScannerError;
        e.code = code;
        e.line = atLine;
        e.column = atColumn;
        errors_.push_back(std::move(e));
        return false;
    };
    auto reset = [&] {
        state = initial;
        lexeme.clear();
    };
    // The lexeme is complete as the accepted symbol.
    auto accept = [&](int32_t symbol) {
        switch (symbols[static_cast<size_t>(symbol)].kind) {
            case kSymbolTerminal:
                // The automaton keeps running inside a block comment in order to find its end, so
                // words in there are recognised and then dropped.
                if (!inBlock) {
                    GrammarToken t;
                    t.name = symbols[static_cast<size_t>(symbol)].name;
                    t.text = lexeme;
                    t.symbol = static_cast<int16_t>(symbol);
                    t.line = tokenLine;
                    t.column = tokenColumn;
                    tokens_.push_back(std::move(t));
                }
                break;
            case kSymbolEnd:
                // Adds no token: the end token is appended once, after the loop.
                LogDetail("Script scanner: EOF SYMBOL");
                break;
            case kSymbolCommentStart:
                // Block comments do not nest. A second opening inside one keeps the first
                // position, and the first closing symbol ends the comment.
                if (!inBlock) {
                    commentLine = tokenLine;
                    commentColumn = tokenColumn;
                }
                inBlock = true;
                break;
            case kSymbolCommentEnd:
                inBlock = false;
                break;
            case kSymbolCommentLine:
                // Inside a block comment "//" is text: the comment still ends at its "*/".
                if (!inBlock) inLine = true;
                break;
            default:
                break;  // white space and the rest
        }
        // The next lexeme starts from the initial state, whatever was accepted.
        reset();
    };

    for (;;) {
        // Reading past the text yields zero, and a zero unit within the text ends the scan just
        // the same.
        const char16_t u = pos < text.size() ? text[pos] : u'\0';
        if (u == u'\0') {
            if (inBlock) return fail(kErrorEndInComment, commentLine, commentColumn);
            if (!lexeme.empty()) {
                // The last lexeme has no following unit to close it, so it is accepted here; for
                // the text "12" this is where its token is made.
                const ScannerState& s = states[static_cast<size_t>(state)];
                if (!s.accepting) return fail(kErrorUnknownToken, tokenLine, tokenColumn);
                accept(s.acceptSymbol);
            }
            break;
        }
        auto advance = [&] {
            ++pos;
            // A line feed still belongs to the line it ends; the unit after it is column 1 of the
            // next.
            if (u == u'\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        };
        if (inLine) {
            if (u != u'\n') {
                advance();
                continue;
            }
            inLine = false;  // the line feed itself is read as usual
        }
        // Only the lookup uses the folded unit, so the character sets of a grammar that ignores
        // case must hold folded characters.
        const char16_t match = tables_.caseSensitive ? u : FoldCase(u);
        const ScannerState& s = states[static_cast<size_t>(state)];
        const GrammarEdge* edge = nullptr;
        // The first edge whose set holds the unit wins, so the order of edges matters if sets
        // overlap.
        for (const GrammarEdge& e : s.edges)
            if (tables_.charSets[static_cast<size_t>(e.charSet)].find(match) != WString::npos) {
                edge = &e;
                break;
            }
        if (edge) {
            if (lexeme.empty()) {
                tokenLine = line;
                tokenColumn = column;
            }
            lexeme.push_back(u);
            state = edge->target;
            advance();
            continue;
        }
        // No edge: the lexeme so far ends here (the unit is read again), is skipped in a comment, or
        // is an unknown token.
        if (s.accepting && !lexeme.empty()) {
            accept(s.acceptSymbol);
            continue;
        }
        if (inBlock) {
            // An unmatched unit is skipped only from the initial state. Otherwise it is tried
            // again after the reset, since it may itself begin the closing symbol.
            if (lexeme.empty()) {
                advance();
            } else {
                reset();  // a lexeme that went nowhere inside a comment: start again at this unit
            }
            continue;
        }
        // Without a lexeme the error points at the offending unit itself, otherwise at the start
        // of the lexeme.
        if (lexeme.empty()) {
            tokenLine = line;
            tokenColumn = column;
        }
        return fail(kErrorUnknownToken, tokenLine, tokenColumn);
    }
    // The parser needs this token to reach its accept action, which it looks up under symbol 0.
    // Its position is just past the last unit read, and its name must stay EOF because
    // DescribeGrammarError compares with it.
    GrammarToken end;
    end.name = u"EOF";
    end.text = u"EOF";
    end.symbol = 0;
    end.line = line;
    end.column = column;
    end.origin = 0;
    tokens_.push_back(std::move(end));
    return true;
}

// ---- parser --------------------------------------------------------------------------------------

const GrammarAction* GrammarParser::FindAction(int32_t state, int32_t symbol) const {
    // Null covers both a state outside the table and a state with no entry for the symbol. Parse
    // treats it as a syntax error for a token and as an internal error for a missing goto.
    if (state < 0 || static_cast<size_t>(state) >= tables_.lalrStates.size()) return nullptr;
    for (const GrammarAction& a : tables_.lalrStates[static_cast<size_t>(state)].actions)
        if (a.symbol == symbol) return &a;
    return nullptr;
}

void GrammarParser::Error(int32_t code, const GrammarToken& token) {
    GrammarError e;
    e.type = kParserError;
    e.code = code;
    e.line = token.line;
    e.column = token.column;
    e.tokenName = token.name;
    e.tokenText = token.text;
    errors_.push_back(std::move(e));
}

void GrammarParser::SyntaxError(const GrammarToken& token, int32_t state) {
    Error(kErrorSyntax, token);
    // The reference is valid only while nothing more is pushed to errors_.
    GrammarError& e = errors_.back();
    if (state < 0 || static_cast<size_t>(state) >= tables_.lalrStates.size()) return;
    for (const GrammarAction& a : tables_.lalrStates[static_cast<size_t>(state)].actions) {
        const GrammarSymbol& s = tables_.symbols[static_cast<size_t>(a.symbol)];
        // Gotos sit in the same action list under nonterminals, which nobody can type, so they are
        // left out.
        if (s.kind != kSymbolTerminal && s.kind != kSymbolEnd) continue;
        if (std::find(e.expected.begin(), e.expected.end(), s.name) == e.expected.end()) e.expected.push_back(s.name);
    }
}

std::unique_ptr<ParseReduction> GrammarParser::Parse(std::vector<GrammarToken>& tokens, bool trim) {
    errors_.clear();
    // Tables that are not loaded give null without an entry in errors_.
    if (!tables_.IsLoaded()) return nullptr;
    struct Slot {
        std::unique_ptr<ParseSymbol> symbol;  // null for the bottom of the stack
        int16_t state;
    };
    std::vector<Slot> stack;
    // The bottom slot holds the start state and no symbol, so the stack is one larger than the
    // number of symbols on it.
    stack.push_back({nullptr, tables_.initialLalrState});
    int32_t state = tables_.initialLalrState;
    // A reduction gets the position of the last token shifted before it, so a node points at the
    // end of its text, not at its beginning; it is 0:0 if nothing was shifted yet.
    int32_t shiftedLine = 0, shiftedColumn = 0;
    // Reductions in a row without reading a token: a sound table does fewer than one per rule at
    // each level the stack had when the last token was read (a reduction of an empty rule adds a
    // level, so the bound is taken from the stack before them); more means the tables loop.
    size_t reductionsInARow = 0;
    const size_t reductionsPerLevel = tables_.rules.size() + 1;
    // With 50 rules a level allows 51 reductions, so the start bound is 2 * 51 = 102; after a
    // shift that leaves 4 slots it is 5 * 51 = 255.
    size_t reductionBound = (stack.size() + 1) * reductionsPerLevel;
    size_t pos = 0;
    while (pos < tokens.size()) {
        // A reference, because a shift writes the new state back into the caller's token.
        GrammarToken& token = tokens[pos];
        const GrammarAction* action = FindAction(state, token.symbol);
        if (!action) {
            SyntaxError(token, state);
            return nullptr;
        }
        switch (action->action) {
            case kActionShift: {
                state = action->target;
                token.lalrState = static_cast<int16_t>(state);
                shiftedLine = token.line;
                shiftedColumn = token.column;
                auto t = std::make_unique<ParseToken>();
                t->name = token.name;
                t->text = token.text;
                t->symbol = token.symbol;
                t->state = static_cast<int16_t>(state);
                t->line = token.line;
                t->column = token.column;
                // The limit counts the bottom slot, so at most kMaxStack - 1 symbols fit.
                if (stack.size() >= kMaxStack) {
                    Error(kErrorTooDeep, token);
                    return nullptr;
                }
                stack.push_back({std::move(t), static_cast<int16_t>(state)});
                ++pos;
                reductionsInARow = 0;
                reductionBound = (stack.size() + 1) * reductionsPerLevel;
                break;
            }
            case kActionReduce: {
                const GrammarRule& rule = tables_.rules[static_cast<size_t>(action->target)];
                const size_t n = rule.symbols.size();
                // The bottom slot must survive the pops, since its state may be needed for the
                // goto: a rule of 3 symbols needs 4 slots.
                if (n + 1 > stack.size() || ++reductionsInARow > reductionBound) {
                    Error(kErrorInternal, token);
                    return nullptr;
                }
                auto r = std::make_unique<ParseReduction>();
                r->symbol = rule.head;
                r->name = tables_.symbols[static_cast<size_t>(rule.head)].name;
                r->line = shiftedLine;
                r->column = shiftedColumn;
                // Only marks the node. It still goes on the stack, and the reduction that later
                // takes it as a child swaps it for its own child. A marked node that ends up as
                // the root stays.
                r->trimmed = trim && n == 1 &&
                             tables_.symbols[static_cast<size_t>(rule.symbols[0])].kind == kSymbolNonterminal;
                r->children.resize(n);
                // The top of the stack is the rule's last symbol, so the children are filled from
                // right to left. An empty rule pops nothing.
                for (size_t i = n; i-- > 0;) {
                    std::unique_ptr<ParseSymbol> child = std::move(stack.back().symbol);
                    stack.pop_back();
                    if (child && !child->IsToken() && child->trimmed) {
                        auto* inner = static_cast<ParseReduction*>(child.get());
                        if (!inner->children.empty()) {
                            // One step is enough for a chain of single rules, because a marked
                            // node had its own child unwrapped when it was built. The child is
                            // taken out first, as the assignment to child destroys the marked
                            // node.
                            std::unique_ptr<ParseSymbol> first = std::move(inner->children.front());
                            child = std::move(first);
                        }
                    }
                    if (!child) {
                        Error(kErrorInternal, token);
                        return nullptr;
                    }
                    r->children[i] = std::move(child);
                }
                int32_t depth = 0;
                if (r->trimmed) {
                    // The marked node will vanish from the tree, so it adds no level.
                    depth = r->children[0]->depth;
                } else {
                    for (size_t i = 0; i < n; ++i) {
                        const ParseSymbol& c = *r->children[i];
                        // For a list L ::= L , item made of plain tokens, the first L has depth 1
                        // and each longer one stays at max(1 + 0, 0 + 1) = 1, whatever its length.
                        // The same symbol in any other place adds a level.
                        const bool chain = i == 0 && !c.IsToken() && c.symbol == r->symbol;
                        depth = std::max(depth, c.depth + (chain ? 0 : 1));
                    }
                }
                r->depth = depth;
                if (depth > kMaxNesting) {
                    Error(kErrorTooDeep, token);
                    return nullptr;
                }
                // The pops have uncovered the state from before the rule's first symbol; the goto
                // for the rule's head leads on from there. The token is not consumed and is looked
                // at again in the new state.
                const GrammarAction* go = FindAction(stack.back().state, rule.head);
                if (!go || go->action != kActionGoto) {
                    LogDetail("Script parser: Internal Error!!");
                    Error(kErrorInternal, token);
                    return nullptr;
                }
                // A reduction of an empty rule grows the stack too.
                if (stack.size() >= kMaxStack) {
                    Error(kErrorTooDeep, token);
                    return nullptr;
                }
                state = go->target;
                r->state = static_cast<int16_t>(state);
                stack.push_back({std::move(r), static_cast<int16_t>(state)});
                break;
            }
            case kActionGoto:
                LogDetail("Script parser: Goto: %d", action->target);
                state = action->target;
                ++pos;
                break;
            case kActionAccept: {
                ParseSymbol* top = stack.back().symbol.get();
                // Rejects an empty stack or a bare token, which also makes the cast to
                // ParseReduction below valid.
                if (!top || top->IsToken()) {
                    Error(kErrorInternal, token);
                    return nullptr;
                }
                std::unique_ptr<ParseSymbol> root = std::move(stack.back().symbol);
                return std::unique_ptr<ParseReduction>(static_cast<ParseReduction*>(root.release()));
            }
            default:
                Error(kErrorInternal, token);
                return nullptr;
        }
    }
    // The tokens ran out before the input was accepted.
    GrammarToken end;
    // Reported at the last token, or at 0:0 for an empty list, and without a list of expected
    // terminals.
    if (!tokens.empty()) end = tokens.back();
    Error(kErrorSyntax, end);
    return nullptr;
}

}  // namespace zr
