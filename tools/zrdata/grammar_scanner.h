// The scanner half of `zrdata grammar`: reads the scanner source (parameters, character sets,
// named terminals as regular expressions, white space and comments) and builds the scanner's
// automaton over the literal and named terminals: a Thompson NFA per terminal, one DFA by subset
// construction, its edges labelled with disjoint character sets.
//
// Scanner source, one definition per line ("//" at the start of a line begins a comment line):
//   "Name" = text        parameters: "Name", "Version", "Author", "About", "Case Sensitive" (True/False)
//   {Set} = set          a named character set: terms joined with + (union) and - (difference)
//   Terminal = regex     a named terminal; "Whitespace", "Comment Line", "Comment Start" and
//                        "Comment End" name the scanner's own symbols
// Sets: [a-z_\t] (ranges; escapes \t \n \r \f \v \\ \] \[ \- \' \xHH \uHHHH), {Set}, 'chars'.
// Regular expressions: 'text' literals, sets, juxtaposition, | alternatives, * + ? and parentheses.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/base/strings.h"

namespace zr {
class GrammarTables;
}

namespace zr::tools {

struct ScannerSource {
    struct Terminal {
        std::string name;
        std::string regex;
        int line = 0;
    };
    std::map<std::string, std::string> parameters;  // by name as written
    std::map<std::string, std::vector<char16_t>> sets;
    std::vector<Terminal> terminals;  // named terminals and the scanner's own symbols, in order
    bool caseSensitive = false;
};

// Reads a scanner source; false with "file:line: reason" in error.
bool ReadScannerSource(const std::string& file, const std::string& text, ScannerSource* out, std::string* error);

// One terminal for the automaton: a literal text or a named terminal's expression.
struct ScannerTerminal {
    int32_t symbol = 0;  // its symbol index in the tables
    std::string name;
    bool literal = false;
    std::string text;  // the literal's text, or the named terminal's expression
    int line = 0;      // where the named terminal is defined
};

struct ScannerAutomaton {
    struct State {
        int32_t acceptSymbol = -1;
        std::vector<std::pair<int32_t, int32_t>> edges;  // (character set, target)
    };
    std::vector<WString> charSets;
    std::vector<State> states;  // state 0 is the initial one
};

// Builds the automaton. A literal wins over a named terminal that matches the same text; two named
// terminals that match one text, and a terminal that matches the empty text, are errors
// ("file:line: reason").
bool BuildScannerAutomaton(const std::string& file, const ScannerSource& source,
                           const std::vector<ScannerTerminal>& terminals, ScannerAutomaton* out, std::string* error);

// The whole of `zrdata grammar`: the tables of a scanner source and a grammar report (the XML of
// the parser generator's LALR(1) automaton); false with "file:line: reason" in error.
bool BuildGrammarTables(const std::string& lexFile, const std::string& lexText, const std::string& xmlFile,
                        const std::string& xmlText, GrammarTables* tables, std::string* error);

}  // namespace zr::tools
