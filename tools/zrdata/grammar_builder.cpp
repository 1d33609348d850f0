// The table generator of the script language (`zrdata grammar`). The report is the LALR(1)
// automaton that the parser generator writes as XML (--xml): its symbols, rules and states become
// the parser's tables ("$end" the end symbol "EOF" at index 0, "error" the symbol "Error", the
// augmented start rule dropped so that rule k becomes k - 1, the shift of the end symbol the accept
// action). The scanner source gives the scanner's automaton (grammar_scanner.h).
#include <algorithm>
#include <charconv>
#include <map>
#include <string>
#include <vector>

#include <expat.h>

#include "script/grammar_tables.h"
#include "tools/zrdata/grammar_scanner.h"

namespace zr::tools {

namespace {

// A terminal or nonterminal as the report lists it. The number orders the symbols but is not the
// final table index, because BuildTables leaves "$accept" out. The line is kept for error
// messages.
struct ReportSymbol {
    int32_t number = 0;
    std::string name;
    bool terminal = false;
    int line = 0;
};

// One production. An rhs without symbols is an empty rule and is valid.
struct ReportRule {
    int32_t number = 0;
    std::string lhs;
    std::vector<std::string> rhs;
    int line = 0;
};

// One entry of a state's action table, kept as text because target depends on kind: a state number
// for shift and goto, a rule number or the word "accept" for reduce. BuildTables does the
// conversion and the range checks.
struct ReportAction {
    std::string kind;  // shift, goto or reduce
    std::string symbol;
    std::string target;
    bool enabled = true;
    int line = 0;
};

// The number must equal the state's position in the list, which BuildTables checks, since
// transitions use it as an index.
struct ReportState {
    int32_t number = 0;
    std::vector<ReportAction> actions;
    int line = 0;
};

// What ReportReader collects, in document order. root is set once the outermost element has the
// expected name, which tells a grammar report from other well-formed XML.
struct Report {
    bool root = false;
    std::vector<ReportSymbol> symbols;
    std::vector<ReportRule> rules;
    std::vector<ReportState> states;
};

// Fills a Report from expat's callbacks. The stack of open elements tells apart elements with the
// same name in different places, and text is gathered just inside the elements whose content is
// wanted. Callbacks do not stop the parse; they note the first problem in error_, which Read looks
// at afterwards.
class ReportReader {
public:
    ReportReader(const std::string& file, Report* report) : file_(file), report_(report) {}

    // Hands the whole text to expat in one final call. A problem noted by a callback takes
    // precedence over expat's own error, as it came earlier in the document. An empty rule or
    // state list is refused here, so BuildTables may use the first rule without a test.
    bool Read(const std::string& text, std::string* error) {
        XML_Parser parser = XML_ParserCreate(nullptr);
        parser_ = parser;
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &Start, &End);
        XML_SetCharacterDataHandler(parser, &Text);
        const bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) != XML_STATUS_ERROR;
        // The line number and error code belong to the parser, so the message has to be built
        // before the parser is freed.
        if (!ok && error_.empty())
            error_ = At(static_cast<int>(XML_GetCurrentLineNumber(parser))) + XML_ErrorString(XML_GetErrorCode(parser));
        XML_ParserFree(parser);
        if (!error_.empty()) {
            *error = error_;
            return false;
        }
        if (!report_->root || report_->rules.empty() || report_->states.empty()) {
            *error = file_ + ":1: not a grammar report with rules and states";
            return false;
        }
        return true;
    }

private:
    std::string At(int line) const { return file_ + ":" + std::to_string(line) + ": "; }
    int Line() const { return static_cast<int>(XML_GetCurrentLineNumber(parser_)); }

    // Expat passes attributes as one array of alternating names and values that ends with a null
    // pointer, hence the step of 2. An absent attribute gives null, which callers must handle.
    static const char* Attribute(const XML_Char** attributes, const char* name) {
        for (int i = 0; attributes[i]; i += 2)
            if (std::string(attributes[i]) == name) return attributes[i + 1];
        return nullptr;
    }
    // The whole value must be a number: "12a" stops the conversion early and fails the end test,
    // and a missing attribute counts as empty text. The first error is kept, since later ones may
    // just follow from it.
    bool Number(const XML_Char** attributes, const char* name, int32_t* out) {
        const char* v = Attribute(attributes, name);
        const std::string text = v ? v : "";
        const auto r = std::from_chars(text.data(), text.data() + text.size(), *out);
        if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) {
            if (error_.empty()) error_ = At(Line()) + "the attribute " + name + " is not a number";
            return false;
        }
        return true;
    }
    // Looks at the entry below the top, because OnStart pushes the current element before it asks.
    bool Parent(const char* name) const { return stack_.size() >= 2 && stack_[stack_.size() - 2] == name; }

    // Expat takes plain functions, so these static ones get the reader back from the user data set
    // in Read and pass the call on.
    static void XMLCALL Start(void* data, const XML_Char* name, const XML_Char** attributes) {
        static_cast<ReportReader*>(data)->OnStart(name, attributes);
    }
    static void XMLCALL End(void* data, const XML_Char* name) { static_cast<ReportReader*>(data)->OnEnd(name); }
    static void XMLCALL Text(void* data, const XML_Char* text, int length) {
        auto* self = static_cast<ReportReader*>(data);
        // Expat may deliver the text of one element in several pieces, so they are appended and
        // used when the element ends.
        if (self->collecting_) self->text_.append(text, static_cast<size_t>(length));
    }

    // Adds an empty record when an element opens; nested elements then complete the last record in
    // the list. This relies on the document order, where a rule's symbols and a state's actions
    // come inside their own rule or state.
    void OnStart(const std::string& name, const XML_Char** attributes) {
        stack_.push_back(name);
        if (name == "bison-xml-report" && stack_.size() == 1) {
            report_->root = true;
        } else if (name == "rule" && Parent("rules")) {
            ReportRule r;
            Number(attributes, "number", &r.number);
            r.line = Line();
            report_->rules.push_back(r);
        } else if ((name == "lhs" && Parent("rule")) || (name == "symbol" && Parent("rhs"))) {
            // The text itself arrives later through Text. OnEnd stores it in the rule opened last.
            collecting_ = true;
            text_.clear();
        } else if ((name == "terminal" && Parent("terminals")) || (name == "nonterminal" && Parent("nonterminals"))) {
            ReportSymbol s;
            Number(attributes, "symbol-number", &s.number);
            const char* n = Attribute(attributes, "name");
            s.name = n ? n : "";
            s.terminal = name == "terminal";
            s.line = Line();
            report_->symbols.push_back(s);
        } else if (name == "state" && Parent("automaton")) {
            ReportState s;
            Number(attributes, "number", &s.number);
            s.line = Line();
            // Transitions and reductions that follow go to this state until the next one opens.
            report_->states.push_back(s);
        } else if ((name == "transition" || name == "reduction") && !report_->states.empty()) {
            ReportAction a;
            const char* symbol = Attribute(attributes, "symbol");
            a.symbol = symbol ? symbol : "";
            if (name == "transition") {
                const char* type = Attribute(attributes, "type");
                a.kind = type ? type : "";
                const char* state = Attribute(attributes, "state");
                a.target = state ? state : "";
            } else {
                a.kind = "reduce";
                const char* rule = Attribute(attributes, "rule");
                a.target = rule ? rule : "";
                const char* enabled = Attribute(attributes, "enabled");
                // A missing attribute counts as enabled. Just an explicit "false" makes
                // BuildTables leave the reduction out.
                a.enabled = !enabled || std::string(enabled) != "false";
            }
            a.line = Line();
            report_->states.back().actions.push_back(a);
        }
    }

    // While collecting, the element that ends is the lhs or symbol that started it, so its text
    // goes to the last rule. Symbols are appended in document order, which is the order of the
    // right-hand side.
    void OnEnd(const std::string& name) {
        if (collecting_) {
            collecting_ = false;
            if (name == "lhs" && !report_->rules.empty()) report_->rules.back().lhs = text_;
            if (name == "symbol" && !report_->rules.empty()) report_->rules.back().rhs.push_back(text_);
        }
        if (!stack_.empty()) stack_.pop_back();
    }

    std::string file_;
    Report* report_;
    XML_Parser parser_ = nullptr;
    std::vector<std::string> stack_;
    bool collecting_ = false;
    std::string text_;
    std::string error_;
};

// A literal terminal's text from its quoted name ("class", "+="); false for a named terminal.
bool LiteralText(const std::string& name, std::string* text) {
    // The shortest literal is one character between two quotes, so an empty pair of quotes is not
    // accepted as a literal.
    if (name.size() < 3 || name.front() != '"' || name.back() != '"') return false;
    text->clear();
    for (size_t i = 1; i + 1 < name.size(); ++i) {
        // A backslash is dropped and the next character kept as it is. The bound keeps the closing
        // quote from being taken as the escaped character: in the three characters "\" the
        // backslash itself is the text.
        if (name[i] == '\\' && i + 2 < name.size()) ++i;
        text->push_back(name[i]);
    }
    return true;
}

// Scanner definitions with these names do not belong to the grammar. BuildTables refuses a report
// terminal that uses one of them and gives them symbols of their own after the grammar's.
const char* const kWhitespace = "Whitespace";
const char* const kCommentLine = "Comment Line";
const char* const kCommentStart = "Comment Start";
const char* const kCommentEnd = "Comment End";

// Gives -1 for an ordinary terminal; callers test for a value of 0 or above.
int16_t SpecialKind(const std::string& name) {
    if (name == kWhitespace) return kSymbolWhitespace;
    if (name == kCommentLine) return kSymbolCommentLine;
    if (name == kCommentStart) return kSymbolCommentStart;
    if (name == kCommentEnd) return kSymbolCommentEnd;
    return -1;
}

// Works in a fixed order: checks the numbering, lays out the symbols, then translates rules and
// states through the name index, and builds the scanner last, because it needs the symbol index of
// each terminal. The tables must come in empty, since indexes are taken from the current list
// sizes. After a failure they may be partly filled and must not be used.
bool BuildTables(const std::string& lexFile, const ScannerSource& source, const std::string& xmlFile,
                 const Report& report, GrammarTables* tables, std::string* error) {
    auto at = [&](int line) { return xmlFile + ":" + std::to_string(line) + ": "; };
    // Rules numbered 0, 1, 2 ... with the augmented start rule first.
    for (size_t i = 0; i < report.rules.size(); ++i)
        if (report.rules[i].number != static_cast<int32_t>(i)) {
            *error = at(report.rules[i].line) + "the rules are not numbered in order";
            return false;
        }
    const ReportRule& accept = report.rules.front();
    if (accept.lhs != "$accept" || accept.rhs.size() != 2 || accept.rhs[1] != "$end") {
        *error = at(accept.line) + "rule 0 is not the augmented start rule";
        return false;
    }
    // Transition targets are used directly as indexes into the state list, so position and number
    // have to agree.
    for (size_t i = 0; i < report.states.size(); ++i)
        if (report.states[i].number != static_cast<int32_t>(i)) {
            *error = at(report.states[i].line) + "the states are not numbered in order";
            return false;
        }

    // Symbols in the report's order, "$accept" left out, then the scanner's own symbols.
    std::vector<ReportSymbol> symbols = report.symbols;
    // Terminals and nonterminals come from separate lists of the report but share one numbering,
    // so sorting by number merges them. Indexes are then given without "$accept": if it has number
    // 40, symbol 41 gets index 40.
    std::sort(symbols.begin(), symbols.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
    std::map<std::string, int32_t> index;
    std::vector<ScannerTerminal> scannerTerminals;
    // Points into source.terminals, which stays unchanged for the whole call.
    std::map<std::string, const ScannerSource::Terminal*> named;
    for (const ScannerSource::Terminal& t : source.terminals)
        named[t.name] = &t;
    std::map<std::string, bool> used;
    for (const ReportSymbol& s : symbols) {
        if (s.name == "$accept") continue;
        if (index.count(s.name)) {
            *error = at(s.line) + "the symbol " + s.name + " appears twice";
            return false;
        }
        const int32_t i = static_cast<int32_t>(tables->symbols.size());
        index[s.name] = i;
        GrammarSymbol g;
        std::string literal;
        if (s.name == "$end") {
            // The end symbol must have index 0, so nothing may have been added before it.
            if (i != 0) {
                *error = at(s.line) + "$end is not the first symbol";
                return false;
            }
            g.name = u"EOF";
            g.kind = kSymbolEnd;
        } else if (s.name == "error") {
            g.name = u"Error";
            g.kind = kSymbolError;
        } else if (!s.terminal) {
            g.name = FromUtf8(s.name);
            g.kind = kSymbolNonterminal;
        } else if (LiteralText(s.name, &literal)) {
            g.name = FromUtf8(literal);
            g.kind = kSymbolTerminal;
            // A literal is its own definition, so the quoted text serves as both name and text.
            // The flag makes the scanner take the characters as they are instead of reading them
            // as an expression.
            scannerTerminals.push_back({i, literal, true, literal, s.line});
        } else {
            // A named terminal gets its expression from the scanner source, so a missing
            // definition is an error. The opposite case, a definition that the grammar does not
            // use, is caught by the loop over source.terminals below.
            auto it = named.find(s.name);
            if (it == named.end() || SpecialKind(s.name) >= 0) {
                *error = at(s.line) + "the terminal " + s.name + " has no definition in " + lexFile;
                return false;
            }
            used[s.name] = true;
            g.name = FromUtf8(s.name);
            g.kind = kSymbolTerminal;
            scannerTerminals.push_back({i, s.name, false, it->second->regex, it->second->line});
        }
        tables->symbols.push_back(g);
    }
    if (tables->symbols.empty() || tables->symbols[0].kind != kSymbolEnd) {
        *error = xmlFile + ":1: the report has no end symbol";
        return false;
    }
    for (const ScannerSource::Terminal& t : source.terminals) {
        const int16_t special = SpecialKind(t.name);
        if (special < 0) {
            if (!used[t.name]) {
                *error = lexFile + ":" + std::to_string(t.line) + ": " + t.name + " is not a terminal of the grammar";
                return false;
            }
            continue;
        }
        const int32_t i = static_cast<int32_t>(tables->symbols.size());
        // These come after all the grammar's symbols and are not entered in index, so they shift
        // no symbol that a rule or action refers to, and no rule can name them.
        tables->symbols.push_back({FromUtf8(t.name), special});
        scannerTerminals.push_back({i, t.name, false, t.regex, t.line});
    }

    // Rules: the augmented rule dropped, rule k becomes k - 1.
    for (size_t r = 1; r < report.rules.size(); ++r) {
        // Names become symbol indexes here. Starting at 1 skips the augmented rule, so report rule
        // 5 lands at position 4, which is the number a reduction by it must use.
        const ReportRule& rule = report.rules[r];
        GrammarRule g;
        auto head = index.find(rule.lhs);
        if (head == index.end()) {
            *error = at(rule.line) + "unknown symbol " + rule.lhs;
            return false;
        }
        g.head = static_cast<int16_t>(head->second);
        for (const std::string& s : rule.rhs) {
            auto it = index.find(s);
            if (it == index.end()) {
                *error = at(rule.line) + "unknown symbol " + s;
                return false;
            }
            g.symbols.push_back(static_cast<int16_t>(it->second));
        }
        tables->rules.push_back(std::move(g));
    }
    // The right-hand side of the augmented rule is the real start symbol followed by "$end".
    tables->startSymbol = static_cast<int16_t>(index.count(accept.rhs[0]) ? index[accept.rhs[0]] : 0);

    // States.
    auto number = [](const std::string& text, int32_t* out) {
        // Accepts the text only if all of it is a number, so "accept" or an empty target is
        // refused.
        const auto r = std::from_chars(text.data(), text.data() + text.size(), *out);
        return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
    };
    for (const ReportState& state : report.states) {
        LalrState l;
        for (const ReportAction& a : state.actions) {
            if (!a.enabled) continue;
            // A default reduction names no lookahead symbol, while an action in the tables needs
            // one. The one default let through is "accept", which can be dropped because the shift
            // of "$end" below already becomes the accept action.
            if (a.symbol == "$default") {
                if (a.kind == "reduce" && a.target == "accept") continue;
                *error = at(a.line) + "state " + std::to_string(state.number) +
                         " reduces by default: the grammar needs %define lr.default-reduction accepting";
                return false;
            }
            auto symbol = index.find(a.symbol);
            if (symbol == index.end()) {
                *error = at(a.line) + "unknown symbol " + a.symbol;
                return false;
            }
            int32_t target = 0;
            if (!number(a.target, &target)) {
                *error = at(a.line) + "the target " + a.target + " is not a number";
                return false;
            }
            GrammarAction g;
            g.symbol = static_cast<int16_t>(symbol->second);
            // The report accepts in two steps, shifting "$end" and then reducing by rule 0; the
            // tables do it in one. The state that the shift led to stays in the list, so the
            // numbers of the other states remain valid.
            if (a.kind == "shift" && a.symbol == "$end") {
                g.action = kActionAccept;
                g.target = 0;
            } else if (a.kind == "shift" || a.kind == "goto") {
                if (target < 0 || static_cast<size_t>(target) >= report.states.size()) {
                    *error = at(a.line) + "a transition to a state that does not exist";
                    return false;
                }
                g.action = a.kind == "shift" ? kActionShift : kActionGoto;
                g.target = static_cast<int16_t>(target);
            } else if (a.kind == "reduce") {
                // Rule 0 was dropped, so the lowest valid target is 1. Report rule 1 becomes 0,
                // and the last one, size - 1, becomes the last position in tables->rules.
                if (target < 1 || static_cast<size_t>(target) >= report.rules.size()) {
                    *error = at(a.line) + "a reduction by a rule that does not exist";
                    return false;
                }
                g.action = kActionReduce;
                g.target = static_cast<int16_t>(target - 1);
            } else {
                *error = at(a.line) + "an unknown action " + a.kind;
                return false;
            }
            l.actions.push_back(g);
        }
        tables->lalrStates.push_back(std::move(l));
    }
    tables->initialLalrState = 0;

    // The scanner.
    ScannerAutomaton automaton;
    if (!BuildScannerAutomaton(lexFile, source, scannerTerminals, &automaton, error)) return false;
    tables->charSets = automaton.charSets;
    for (const ScannerAutomaton::State& s : automaton.states) {
        ScannerState d;
        // A symbol index of 0 or above marks an accepting state; a negative one means that no
        // terminal ends there.
        d.accepting = s.acceptSymbol >= 0;
        d.acceptSymbol = static_cast<int16_t>(s.acceptSymbol);
        for (const auto& [set, to] : s.edges)
            d.edges.push_back({static_cast<int16_t>(set), static_cast<int16_t>(to)});
        tables->scannerStates.push_back(std::move(d));
    }
    tables->initialScannerState = 0;

    // A parameter missing from the scanner source is no error and gives an empty string.
    auto parameter = [&](const char* name) {
        auto it = source.parameters.find(name);
        return it == source.parameters.end() ? WString() : FromUtf8(it->second);
    };
    tables->header = u"zrgame compiled grammar tables/v1.0";
    tables->name = parameter("Name");
    tables->version = parameter("Version");
    tables->author = parameter("Author");
    tables->about = parameter("About");
    tables->caseSensitive = source.caseSensitive;
    return true;
}

}  // namespace

// The && chain stops at the first step that fails, so error holds that step's message. The scanner
// source comes first because BuildTables needs its definitions and the finished report together.
// The source and report live just for this call.
bool BuildGrammarTables(const std::string& lexFile, const std::string& lexText, const std::string& xmlFile,
                        const std::string& xmlText, GrammarTables* tables, std::string* error) {
    ScannerSource source;
    Report report;
    return ReadScannerSource(lexFile, lexText, &source, error) && ReportReader(xmlFile, &report).Read(xmlText, error) &&
           BuildTables(lexFile, source, xmlFile, report, tables, error);
}

}  // namespace zr::tools
