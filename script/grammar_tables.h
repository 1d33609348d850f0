// The compiled grammar of the script language ("Misc\zr.cgt"): the scanner's automaton over
// character sets, the symbols, the rules and the LALR(1) states, read from and written to the
// table file. The scanner and the parser that run over them are in grammar_parser.h.
//
// File layout (integers little-endian): a header text (UTF-16, ending in a zero unit), then records
// to the end of the file. A record is the byte 'M', a 16-bit entry count and its entries; an entry
// is a type byte and its value: 'B' one byte (non-zero true), 'I' an int16, 'S' a UTF-16 text ending
// in a zero unit, 'b' one byte, 'E' nothing. A record's first entry (a 'b') names its kind:
//   'P' name, version, author, about (S), case sensitive (B), start symbol (I)
//   'T' the counts of symbols, character sets, rules, scanner states and LALR states (I)
//   'I' initial scanner state, initial LALR state (I)
//   'S' index, name, kind          'C' index, characters
//   'R' index, head symbol, E, then one symbol per entry
//   'D' index, accepting (B), accept symbol, E, then (character set, target state, E) per edge
//   'L' index, E, then (symbol, action, target, E) per action
//
// Reading checks everything it stores: every index against the counts of the 'T' record, every
// text ends inside the file, every entry has the type its place needs, and the records end exactly
// at the end of the file. A table that fails any of these is refused whole (the tables are left
// empty); GetError says why.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/base/stream.h"
#include "core/base/strings.h"

namespace zr {

class GrammarScanner;
class GrammarParser;

enum GrammarSymbolKind : int16_t {
    kSymbolNonterminal = 0,
    kSymbolTerminal = 1,
    kSymbolWhitespace = 2,
    kSymbolEnd = 3,
    kSymbolCommentStart = 4,
    kSymbolCommentEnd = 5,
    kSymbolCommentLine = 6,
    kSymbolError = 7,
};

enum GrammarActionKind : int16_t {
    kActionShift = 1,
    kActionReduce = 2,
    kActionGoto = 3,
    kActionAccept = 4,
};

struct GrammarSymbol {
    WString name;
    int16_t kind = kSymbolNonterminal;
};

struct GrammarEdge {
    int16_t charSet = 0;
    int16_t target = 0;
};

struct ScannerState {
    bool accepting = false;
    int16_t acceptSymbol = -1;  // kept as read when the state does not accept
    std::vector<GrammarEdge> edges;
};

struct GrammarRule {
    int16_t head = 0;
    std::vector<int16_t> symbols;
};

struct GrammarAction {
    int16_t symbol = 0;
    int16_t action = 0;
    int16_t target = 0;
};

struct LalrState {
    std::vector<GrammarAction> actions;
};

class GrammarTables {
public:
    GrammarTables();
    ~GrammarTables();
    GrammarTables(const GrammarTables&) = delete;
    GrammarTables& operator=(const GrammarTables&) = delete;

    // Reads a table from a stream, from its position to its end. False when it is refused.
    bool ReadRecords(Stream& stream);
    // The table file of these tables: the one writer of the format. Reading what it writes gives
    // the same tables, and writing those again the same bytes. False (with the reason in GetError)
    // when the tables do not validate or do not fit the format's 16-bit counts.
    bool Save(std::vector<uint8_t>* bytes);

    // Empties every table.
    void Clear();
    // Whether the tables hold a grammar that the scanner and the parser can run on.
    bool IsLoaded() const { return loaded_; }
    // Why the last read failed (empty after a success).
    const std::string& GetError() const { return error_; }

    // A new scanner or parser over these tables; the previous one is deleted. Null when no grammar
    // is loaded.
    GrammarScanner* CreateScanner();
    GrammarParser* CreateParser();

    // ---- the tables (filled by ReadRecords or by the table generator) -------------------------------
    WString header;
    WString name, version, author, about;
    bool caseSensitive = false;
    int16_t startSymbol = 0;
    std::vector<WString> charSets;
    std::vector<GrammarSymbol> symbols;
    std::vector<ScannerState> scannerStates;
    std::vector<GrammarRule> rules;
    std::vector<LalrState> lalrStates;
    int16_t initialScannerState = 0;
    int16_t initialLalrState = 0;

    // Checks the tables as a reader does (indices inside the counts, initial states present); the
    // generator calls it before it writes. False with the reason in GetError.
    bool Validate();

private:
    bool Fail(const std::string& reason);

    bool loaded_ = false;
    std::string error_;
    std::unique_ptr<GrammarScanner> scanner_;
    std::unique_ptr<GrammarParser> parser_;
};

}  // namespace zr
