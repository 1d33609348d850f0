/*
 * Reads the compiled grammar from a stream into GrammarTables, checks it, and writes it back in
 * the same record format. ReadRecords takes the header text, then decodes each record into typed
 * entries and stores them by kind; the record of sizes has to come before the records it sizes,
 * since their indices are checked against it. Validate then checks the references between the
 * tables, and only its success sets loaded_, which CreateScanner and CreateParser need. A failed
 * read empties the tables, while a failed Save leaves their contents alone.
 */
#include "script/grammar_tables.h"

#include <limits>

#include "script/grammar_parser.h"

namespace zr {

namespace {

// These tags are the byte values in the file, so changing one makes existing tables unreadable.
// The kind letters are separate: they are the value of a record's first 'b' entry, so 'I' is both
// an entry type and a record kind.
constexpr uint8_t kRecordMulti = 'M';
constexpr uint8_t kEntryEmpty = 'E';
constexpr uint8_t kEntryBoolean = 'B';
constexpr uint8_t kEntryInteger = 'I';
constexpr uint8_t kEntryString = 'S';
constexpr uint8_t kEntryByte = 'b';

// One decoded entry. Only the member that fits type has meaning; ReadEntry resets both, so an
// object reused for the next record keeps nothing of the last one.
struct Entry {
    uint8_t type = kEntryEmpty;
    int32_t value = 0;  // 'B', 'I', 'b'
    WString text;       // 'S'
};

// A UTF-16 text ending in a zero unit; false when the stream ends first.
bool ReadZeroEndedString(Stream& stream, WString* out) {
    out->clear();
    for (;;) {
        // A unit needs two bytes, so a single odd byte at the end counts as a text that does not
        // end.
        if (stream.Remaining() < 2) return false;
        const uint16_t unit = stream.ReadShort();
        if (stream.Failed()) return false;
        if (unit == 0) return true;
        out->push_back(static_cast<char16_t>(unit));
    }
}

// Reads the type byte, then as many bytes as that type has. False means the data ends too early;
// whether the type suits its place is decided later by the accessors in ReadRecords.
bool ReadEntry(Stream& stream, Entry* e) {
    if (stream.Remaining() < 1) return false;
    e->type = stream.ReadByte();
    e->value = 0;
    e->text.clear();
    switch (e->type) {
        case kEntryBoolean:
        case kEntryByte:
            if (stream.Remaining() < 1) return false;
            e->value = stream.ReadByte();
            // A boolean becomes 0 or 1 here, so a stored 5 reads as true; a 'b' entry keeps its
            // value from 0 to 255.
            if (e->type == kEntryBoolean) e->value = e->value != 0 ? 1 : 0;
            break;
        case kEntryInteger:
            if (stream.Remaining() < 2) return false;
            // The cast brings back the sign: the bytes FF FF give -1, not 65535, so the range
            // checks can refuse negative indices.
            e->value = static_cast<int16_t>(stream.ReadShort());
            break;
        case kEntryString:
            if (!ReadZeroEndedString(stream, &e->text)) return false;
            break;
        default:
            break;  // 'E' and unknown types carry no data
    }
    return !stream.Failed();
}

// Builds the file image in memory. It checks nothing: Save has to make sure that texts hold no
// zero unit, that numbers fit 16 bits and that each record gets as many entries as it announced.
class ByteWriter {
public:
    void Byte(uint8_t b) { bytes.push_back(b); }
    // Writes the low byte first and drops everything above 16 bits. 0x1234 becomes 34 12, and -2
    // becomes FE FF, which ReadEntry turns back into -2.
    void Short(int32_t v) {
        bytes.push_back(static_cast<uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    void Text(WStringView s) {
        for (char16_t u : s)
            Short(u);
        Short(0);
    }
    // A record of count entries; the entries follow.
    void Record(int32_t count) {
        // The count includes the entry that names the kind, so a kind with two numbers is
        // announced as Record(3).
        Byte(kRecordMulti);
        Short(count);
    }
    void EntryByte(uint8_t b) {
        Byte(kEntryByte);
        Byte(b);
    }
    void EntryBoolean(bool b) {
        Byte(kEntryBoolean);
        Byte(b ? 1 : 0);
    }
    void EntryInteger(int32_t v) {
        Byte(kEntryInteger);
        Short(v);
    }
    void EntryString(WStringView s) {
        Byte(kEntryString);
        Text(s);
    }
    void EntryEmpty() { Byte(kEntryEmpty); }

    std::vector<uint8_t> bytes;
};

std::string Narrow(const char* what, int32_t index) {
    return std::string(what) + " " + std::to_string(index);
}

}  // namespace

// Defined here because the unique_ptr members need the complete scanner and parser types, which
// the header only declares.
GrammarTables::GrammarTables() = default;
GrammarTables::~GrammarTables() = default;

// Puts the tables and single values back to their starting state. The scanner and parser go too,
// so pointers from CreateScanner and CreateParser are dead after this. error_ is left alone,
// because Fail may be given error_ itself as the reason.
void GrammarTables::Clear() {
    header.clear();
    name.clear();
    version.clear();
    author.clear();
    about.clear();
    caseSensitive = false;
    startSymbol = 0;
    charSets.clear();
    symbols.clear();
    scannerStates.clear();
    rules.clear();
    lalrStates.clear();
    initialScannerState = 0;
    initialLalrState = 0;
    loaded_ = false;
    scanner_.reset();
    parser_.reset();
}

// Ends a read: drops the half-filled tables, then stores the reason. The result is false so that
// callers can return it directly.
bool GrammarTables::Fail(const std::string& reason) {
    Clear();
    error_ = reason;
    return false;
}

// Reads records until no bytes remain. Values go into the tables as soon as they are decoded,
// before all checks of their record are done; that works because each failing path ends in Fail,
// which empties everything.
bool GrammarTables::ReadRecords(Stream& stream) {
    Clear();
    error_.clear();
    if (!ReadZeroEndedString(stream, &header)) return Fail("the header text does not end inside the file");
    std::vector<Entry> entries;
    int32_t recordNumber = 0;
    // Every table entry comes from one record; the parameters, counts and initial states too.
    std::vector<bool> filled[5];
    bool haveParameters = false, haveCounts = false, haveInitial = false;
    // Marks a slot as read and returns false if it already was. table counts in the order of the
    // 'T' record, and kTables below has to keep that order. slot must have passed index() before,
    // as it is not checked here.
    auto fill = [&](int32_t table, size_t slot) {
        std::vector<bool>& f = filled[table];
        if (f[slot]) return false;
        f[slot] = true;
        return true;
    };
    while (stream.Remaining() > 0) {
        ++recordNumber;
        const std::string where = "record " + std::to_string(recordNumber) + ": ";
        if (stream.ReadByte() != kRecordMulti) return Fail("Record type is not supported");
        if (stream.Remaining() < 2) return Fail(where + "the entry count is cut off");
        const int32_t count = stream.ReadShort();
        entries.resize(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i)
            if (!ReadEntry(stream, &entries[static_cast<size_t>(i)]))
                return Fail(where + "Error reading entry " + std::to_string(i));
        // The count is tested first, because an empty record has no entries[0].
        if (count == 0 || entries[0].type != kEntryByte) return Fail(where + "the record has no kind");

        // Typed access to the entries; a wrong type refuses the table.
        bool typeError = false;
        // Returns entry i if it exists and has the wanted type. Otherwise it sets typeError and
        // returns a shared default entry, so the cases below can read their values in a row and
        // leave the test to the end of the switch.
        auto at = [&](int32_t i, uint8_t type) -> const Entry& {
            static const Entry kNone;
            if (i >= count || entries[static_cast<size_t>(i)].type != type) {
                typeError = true;
                return kNone;
            }
            return entries[static_cast<size_t>(i)];
        };
        auto integer = [&](int32_t i) { return at(i, kEntryInteger).value; };
        auto text = [&](int32_t i) -> const WString& { return at(i, kEntryString).text; };
        auto boolean = [&](int32_t i) { return at(i, kEntryBoolean).value != 0; };
        auto empty = [&](int32_t i) { at(i, kEntryEmpty); };
        // An index read from entry i that must lie below n.
        auto index = [&](int32_t i, size_t n, const char* what, size_t* out) {
            const int32_t v = integer(i);
            // A wrong entry reads as 0, which could pass for an index, so typeError is tested
            // before the value. A count error noted earlier by the case stops here as well.
            if (typeError) return false;
            if (v < 0 || static_cast<size_t>(v) >= n) {
                error_ = where + Narrow(what, v) + " is outside the table";
                return false;
            }
            *out = static_cast<size_t>(v);
            return true;
        };
        // Picks the message after index() has failed: the text that it left in error_, or the
        // general one when typeError is set. The result is a copy, so Fail may overwrite error_.
        auto IndexError = [&](const std::string& at) {
            return typeError || error_.empty() ? at + "an entry of the wrong type or count" : error_;
        };
        size_t slot = 0;
        switch (entries[0].value) {
            case 'P':
                name = text(1);
                version = text(2);
                author = text(3);
                about = text(4);
                caseSensitive = boolean(5);
                startSymbol = static_cast<int16_t>(integer(6));
                // The accessors notice missing entries; this test catches surplus ones.
                if (count != 7) typeError = true;
                haveParameters = true;
                break;
            case 'T': {
                int32_t n[5];
                for (int32_t i = 0; i < 5; ++i) {
                    n[i] = integer(i + 1);
                    if (n[i] < 0) return Fail(where + "a negative table size");
                }
                if (count != 6 || typeError) break;
                // Every slot starts with default values and an unset mark. The sizes set here are
                // the bounds for the indices of later records; before this record the tables are
                // empty and every index is refused.
                symbols.assign(static_cast<size_t>(n[0]), GrammarSymbol());
                charSets.assign(static_cast<size_t>(n[1]), WString());
                rules.assign(static_cast<size_t>(n[2]), GrammarRule());
                scannerStates.assign(static_cast<size_t>(n[3]), ScannerState());
                lalrStates.assign(static_cast<size_t>(n[4]), LalrState());
                for (int32_t i = 0; i < 5; ++i)
                    filled[i].assign(static_cast<size_t>(n[i]), false);
                haveCounts = true;
                break;
            }
            case 'I':
                initialScannerState = static_cast<int16_t>(integer(1));
                initialLalrState = static_cast<int16_t>(integer(2));
                if (count != 3) typeError = true;
                haveInitial = true;
                break;
            case 'S':
                if (count != 4) typeError = true;
                if (!index(1, symbols.size(), "symbol", &slot)) return Fail(IndexError(where));
                if (!fill(0, slot)) return Fail(where + "a second record of symbol " + std::to_string(slot));
                symbols[slot].name = text(2);
                symbols[slot].kind = static_cast<int16_t>(integer(3));
                break;
            case 'C':
                if (count != 3) typeError = true;
                if (!index(1, charSets.size(), "character set", &slot))
                    return Fail(IndexError(where));
                if (!fill(1, slot)) return Fail(where + "a second record of character set " + std::to_string(slot));
                charSets[slot] = text(2);
                break;
            case 'R': {
                // Kind, index, head and an empty entry come first, the rest are symbols. A count
                // of 4 is therefore a rule with nothing on its right side.
                if (count < 4) typeError = true;
                if (!index(1, rules.size(), "rule", &slot)) return Fail(IndexError(where));
                if (!fill(2, slot)) return Fail(where + "a second record of rule " + std::to_string(slot));
                GrammarRule& r = rules[slot];
                r.head = static_cast<int16_t>(integer(2));
                empty(3);
                r.symbols.clear();
                for (int32_t i = 4; i < count; ++i)
                    r.symbols.push_back(static_cast<int16_t>(integer(i)));
                break;
            }
            case 'D': {
                // Five fixed entries, then three per edge: a count of 11 gives two edges, starting
                // at entries 5 and 8, while 12 leaves a remainder of 1 and is refused.
                if (count < 5 || (count - 5) % 3 != 0) typeError = true;
                if (!index(1, scannerStates.size(), "scanner state", &slot))
                    return Fail(IndexError(where));
                if (!fill(3, slot)) return Fail(where + "a second record of scanner state " + std::to_string(slot));
                ScannerState& d = scannerStates[slot];
                d.accepting = boolean(2);
                d.acceptSymbol = static_cast<int16_t>(integer(3));
                empty(4);
                d.edges.clear();
                for (int32_t i = 5; i + 2 < count; i += 3) {
                    GrammarEdge e;
                    e.charSet = static_cast<int16_t>(integer(i));
                    e.target = static_cast<int16_t>(integer(i + 1));
                    empty(i + 2);
                    d.edges.push_back(e);
                }
                break;
            }
            case 'L': {
                // Three fixed entries, then four per action: a count of 11 gives two actions,
                // starting at entries 3 and 7.
                if (count < 3 || (count - 3) % 4 != 0) typeError = true;
                if (!index(1, lalrStates.size(), "LALR state", &slot))
                    return Fail(IndexError(where));
                if (!fill(4, slot)) return Fail(where + "a second record of LALR state " + std::to_string(slot));
                LalrState& l = lalrStates[slot];
                empty(2);
                l.actions.clear();
                for (int32_t i = 3; i + 3 < count; i += 4) {
                    GrammarAction a;
                    a.symbol = static_cast<int16_t>(integer(i));
                    a.action = static_cast<int16_t>(integer(i + 1));
                    a.target = static_cast<int16_t>(integer(i + 2));
                    empty(i + 3);
                    l.actions.push_back(a);
                }
                break;
            }
            // The entries have been consumed above, so the next record still starts at the right
            // byte.
            default:
                break;  // records of other kinds are not read
        }
        if (typeError) return Fail(where + "an entry of the wrong type or count");
    }
    if (stream.Failed()) return Fail("the file ends inside a record");
    if (!haveParameters || !haveCounts || !haveInitial) return Fail("the parameters, counts or initial states are missing");
    static const char* const kTables[] = {"symbol", "character set", "rule", "scanner state", "LALR state"};
    // With three rules announced and records for rules 0 and 2 only, the read fails with "no
    // record of rule 1".
    for (int32_t t = 0; t < 5; ++t)
        for (size_t i = 0; i < filled[t].size(); ++i)
            if (!filled[t][i]) return Fail(std::string("no record of ") + kTables[t] + " " + std::to_string(i));
    // References between tables can only be checked now, when the sizes are final and every slot
    // is filled.
    if (!Validate()) return Fail(error_);
    return true;
}

// Sets loaded_ only after the last check. A failure keeps the tables but marks them as not loaded;
// when ReadRecords is the caller, its Fail empties them afterwards.
bool GrammarTables::Validate() {
    loaded_ = false;
    auto bad = [this](const std::string& reason) {
        error_ = reason;
        return false;
    };
    const size_t nSymbols = symbols.size();
    if (nSymbols == 0 || scannerStates.empty() || lalrStates.empty()) return bad("the tables are empty");
    // Sizes and indices are stored as int16, so 32767 is the largest size that survives: 32768
    // would read back as -32768.
    if (nSymbols > 0x7FFF || charSets.size() > 0x7FFF || rules.size() > 0x7FFF || scannerStates.size() > 0x7FFF ||
        lalrStates.size() > 0x7FFF)
        return bad("a table holds more than 32767 entries");
    if (initialScannerState < 0 || static_cast<size_t>(initialScannerState) >= scannerStates.size())
        return bad(Narrow("the initial scanner state", initialScannerState) + " is outside the table");
    if (initialLalrState < 0 || static_cast<size_t>(initialLalrState) >= lalrStates.size())
        return bad(Narrow("the initial LALR state", initialLalrState) + " is outside the table");
    auto inside = [](int32_t v, size_t n) { return v >= 0 && static_cast<size_t>(v) < n; };
    // The kinds run from 0 to 7 without gaps, so a range test covers them. A kind added beyond
    // either end needs a change here.
    for (size_t i = 0; i < nSymbols; ++i)
        if (symbols[i].kind < kSymbolNonterminal || symbols[i].kind > kSymbolError)
            return bad(Narrow("symbol", static_cast<int32_t>(i)) + " has an unknown kind");
    for (size_t i = 0; i < rules.size(); ++i) {
        if (!inside(rules[i].head, nSymbols)) return bad(Narrow("rule", static_cast<int32_t>(i)) + ": bad head symbol");
        for (int16_t s : rules[i].symbols)
            if (!inside(s, nSymbols)) return bad(Narrow("rule", static_cast<int32_t>(i)) + ": bad symbol");
    }
    for (size_t i = 0; i < scannerStates.size(); ++i) {
        const ScannerState& d = scannerStates[i];
        // A state that does not accept may hold any acceptSymbol, such as the default of -1.
        if (d.accepting && !inside(d.acceptSymbol, nSymbols))
            return bad(Narrow("scanner state", static_cast<int32_t>(i)) + " accepts a symbol outside the table");
        for (const GrammarEdge& e : d.edges)
            if (!inside(e.charSet, charSets.size()) || !inside(e.target, scannerStates.size()))
                return bad(Narrow("scanner state", static_cast<int32_t>(i)) + " has an edge outside the tables");
    }
    for (size_t i = 0; i < lalrStates.size(); ++i)
        for (const GrammarAction& a : lalrStates[i].actions) {
            const std::string where = Narrow("LALR state", static_cast<int32_t>(i));
            if (!inside(a.symbol, nSymbols)) return bad(where + " has an action on a symbol outside the table");
            // What target means depends on the action: a state for shift and goto, a rule for
            // reduce. For accept it is not checked.
            switch (a.action) {
                case kActionShift:
                case kActionGoto:
                    if (!inside(a.target, lalrStates.size())) return bad(where + " goes to a state outside the table");
                    break;
                case kActionReduce:
                    if (!inside(a.target, rules.size())) return bad(where + " reduces a rule outside the table");
                    break;
                case kActionAccept:
                    break;
                default:
                    return bad(where + " has an unknown action");
            }
        }
    loaded_ = true;
    return true;
}

// Works in a buffer of its own and hands it over at the end, so after a failure the caller has an
// empty vector and no partial file.
bool GrammarTables::Save(std::vector<uint8_t>* bytes) {
    bytes->clear();
    if (!Validate()) return false;
    // Inside Save this name hides the member Fail, which would empty the tables; here only the
    // reason is stored.
    auto Fail = [this](const std::string& reason) {
        error_ = reason;
        return false;
    };
    auto hasZero = [](WStringView s) { return s.find(u'\0') != WStringView::npos; };
    for (const WString* s : {&header, &name, &version, &author, &about})
        if (hasZero(*s)) return Fail("a text holds a zero unit");
    for (const WString& s : charSets)
        if (hasZero(s)) return Fail("a character set holds a zero unit");
    for (const GrammarSymbol& s : symbols)
        if (hasZero(s.name)) return Fail("a symbol name holds a zero unit");
    // The entry count of a record has 16 bits. Validate limits the table sizes, but not the lists
    // inside a rule or state, so those are tested one by one below.
    constexpr size_t kMaxEntries = 0xFFFF;
    ByteWriter w;
    w.Text(header);
    w.Record(7);
    w.EntryByte('P');
    w.EntryString(name);
    w.EntryString(version);
    w.EntryString(author);
    w.EntryString(about);
    w.EntryBoolean(caseSensitive);
    w.EntryInteger(startSymbol);
    // This record goes out before the symbols, sets, rules and states, since the reader needs the
    // sizes to accept their indices. The list below has to follow the order in which the reader
    // takes them.
    w.Record(6);
    w.EntryByte('T');
    for (size_t n : {symbols.size(), charSets.size(), rules.size(), scannerStates.size(), lalrStates.size()})
        w.EntryInteger(static_cast<int32_t>(n));
    w.Record(3);
    w.EntryByte('I');
    w.EntryInteger(initialScannerState);
    w.EntryInteger(initialLalrState);
    for (size_t i = 0; i < symbols.size(); ++i) {
        w.Record(4);
        w.EntryByte('S');
        w.EntryInteger(static_cast<int32_t>(i));
        w.EntryString(symbols[i].name);
        w.EntryInteger(symbols[i].kind);
    }
    for (size_t i = 0; i < charSets.size(); ++i) {
        w.Record(3);
        w.EntryByte('C');
        w.EntryInteger(static_cast<int32_t>(i));
        w.EntryString(charSets[i]);
    }
    for (size_t i = 0; i < rules.size(); ++i) {
        // Beside the four fixed entries 65531 symbols fit.
        const size_t n = 4 + rules[i].symbols.size();
        if (n > kMaxEntries) return Fail(Narrow("rule", static_cast<int32_t>(i)) + " is too long");
        w.Record(static_cast<int32_t>(n));
        w.EntryByte('R');
        w.EntryInteger(static_cast<int32_t>(i));
        w.EntryInteger(rules[i].head);
        w.EntryEmpty();
        for (int16_t s : rules[i].symbols)
            w.EntryInteger(s);
    }
    for (size_t i = 0; i < scannerStates.size(); ++i) {
        const ScannerState& d = scannerStates[i];
        // At most 21843 edges fit: 5 + 3 * 21843 is 65534.
        const size_t n = 5 + 3 * d.edges.size();
        if (n > kMaxEntries) return Fail(Narrow("scanner state", static_cast<int32_t>(i)) + " has too many edges");
        w.Record(static_cast<int32_t>(n));
        w.EntryByte('D');
        w.EntryInteger(static_cast<int32_t>(i));
        w.EntryBoolean(d.accepting);
        // Written for states that do not accept as well, so the value survives a round trip.
        w.EntryInteger(d.acceptSymbol);
        w.EntryEmpty();
        for (const GrammarEdge& e : d.edges) {
            w.EntryInteger(e.charSet);
            w.EntryInteger(e.target);
            w.EntryEmpty();
        }
    }
    for (size_t i = 0; i < lalrStates.size(); ++i) {
        const LalrState& l = lalrStates[i];
        // At most 16383 actions fit: 3 + 4 * 16383 is exactly 65535.
        const size_t n = 3 + 4 * l.actions.size();
        if (n > kMaxEntries) return Fail(Narrow("LALR state", static_cast<int32_t>(i)) + " has too many actions");
        w.Record(static_cast<int32_t>(n));
        w.EntryByte('L');
        w.EntryInteger(static_cast<int32_t>(i));
        w.EntryEmpty();
        for (const GrammarAction& a : l.actions) {
            w.EntryInteger(a.symbol);
            w.EntryInteger(a.action);
            w.EntryInteger(a.target);
            w.EntryEmpty();
        }
    }
    *bytes = std::move(w.bytes);
    return true;
}

// The tables own the scanner. The old one is deleted before loaded_ is tested, so even a call that
// returns null ends the life of the earlier pointer.
GrammarScanner* GrammarTables::CreateScanner() {
    scanner_.reset();
    if (!loaded_) return nullptr;
    scanner_ = std::make_unique<GrammarScanner>(*this);
    return scanner_.get();
}

// Follows the same rules as CreateScanner. The two are independent: making a parser leaves the
// current scanner alive.
GrammarParser* GrammarTables::CreateParser() {
    parser_.reset();
    if (!loaded_) return nullptr;
    parser_ = std::make_unique<GrammarParser>(*this);
    return parser_.get();
}

}  // namespace zr
