// The grammar table file: the built table reads and writes back byte for byte, records are read by
// their entry counts, and damaged tables are refused whole.
#include <gtest/gtest.h>

#include <functional>

#include "tests/script/script_fixtures.h"

namespace zr::test {
namespace {

// Writes table records as they stand, checking nothing (damaged tables included).
class RawTable {
public:
    // A table opens with its header text, before the first record. "test tables" takes 11 units
    // and the closing zero, 24 bytes in all.
    explicit RawTable(const std::u16string& header = u"test tables") { Text(header); }
    // A record is the letter M, the number of entries in two bytes and then the entries. The count
    // comes from the list itself, so it matches what follows even in a damaged table.
    RawTable& Record(std::initializer_list<std::function<void(RawTable&)>> entries) {
        bytes.push_back('M');
        Short(static_cast<int32_t>(entries.size()));
        for (const auto& e : entries)
            e(*this);
        return *this;
    }
    // Two bytes, the low one first: 300 becomes 2C 01, and -1 becomes FF FF.
    void Short(int32_t v) {
        bytes.push_back(static_cast<uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    void Text(const std::u16string& s) {
        for (char16_t c : s)
            Short(c);
        // A zero unit ends the text; there is no length in front of it, so a text with a zero
        // inside would be read as a shorter one.
        Short(0);
    }
    std::vector<uint8_t> bytes;
};

// The entry that opens each record and tells its kind: a small b and one letter. The capital B is
// the mark of a truth value, so the two must not be mixed up.
std::function<void(RawTable&)> B(uint8_t kind) {
    return [kind](RawTable& t) {
        t.bytes.push_back('b');
        t.bytes.push_back(kind);
    };
}
// Writes the mark and the two-byte value, so I(5) adds three bytes: 49 05 00.
std::function<void(RawTable&)> I(int32_t v) {
    return [v](RawTable& t) {
        t.bytes.push_back('I');
        t.Short(v);
    };
}
// The text is captured by value, because the entry is written later, when Record runs through its
// list.
std::function<void(RawTable&)> S(const std::u16string& s) {
    return [s](RawTable& t) {
        t.bytes.push_back('S');
        t.Text(s);
    };
}
std::function<void(RawTable&)> Bool(bool v) {
    return [v](RawTable& t) {
        t.bytes.push_back('B');
        t.bytes.push_back(v ? 1 : 0);
    };
}
// A mark with no value behind it. It still counts as an entry, which matters for the entry counts
// below.
std::function<void(RawTable&)> E() {
    return [](RawTable& t) { t.bytes.push_back('E'); };
}

// The small grammar S ::= A "x", A ::= B, B ::= "x" "x" with a blank as white space, as records.
// Its values can be changed to damage it.
struct SmallTable {
    // Left at their defaults, these values describe a sound table; each damage case changes one of
    // them.
    int32_t symbolCount = 7;
    int32_t symbolIndex = 6;  // of the last symbol record
    int32_t edgeTarget = 1;   // of scanner state 0's first edge
    int32_t edgeSet = 0;
    int32_t shiftTarget = 1;  // LALR state 0's shift of "x"
    int32_t reduceRule = 2;   // LALR state 4's reduction
    int32_t action = kActionReduce;
    int32_t ruleHead = 4;
    int32_t initialScanner = 0;
    // Gives symbol 2 a number where its name belongs.
    bool nameAsInteger = false;

    std::vector<uint8_t> Bytes() const {
        RawTable t;
        t.Record({B('P'), S(u"small"), S(u"1"), S(u"tests"), S(u"a small grammar"), Bool(true), I(4)});
        // The sizes the later records must fit into: seven symbols, two character sets, three
        // rules, three scanner states and seven LALR states. The last five symbol, rule and state
        // indices are checked against them.
        t.Record({B('T'), I(symbolCount), I(2), I(3), I(3), I(7)});
        t.Record({B('I'), I(initialScanner), I(0)});
        const std::u16string names[] = {u"EOF", u"Error", u"x", u"Whitespace", u"S", u"A", u"B"};
        const int32_t kinds[] = {kSymbolEnd, kSymbolError, kSymbolTerminal, kSymbolWhitespace,
                                 kSymbolNonterminal, kSymbolNonterminal, kSymbolNonterminal};
        for (int32_t i = 0; i < 7; ++i) {
            // The last record alone takes its index from the field, so a damaged value leaves the
            // other six symbols in place.
            const int32_t index = i == 6 ? symbolIndex : i;
            if (nameAsInteger && i == 2)
                t.Record({B('S'), I(index), I(7), I(kinds[i])});
            else
                t.Record({B('S'), I(index), S(names[i]), I(kinds[i])});
        }
        t.Record({B('C'), I(0), S(u"x")});
        t.Record({B('C'), I(1), S(u" ")});
        t.Record({B('R'), I(0), I(ruleHead), E(), I(5), I(2)});  // S ::= A x: 6 entries, 2 symbols
        // A rule record has four fixed entries and one for each symbol, so this one has 5.
        t.Record({B('R'), I(1), I(5), E(), I(6)});               // A ::= B
        t.Record({B('R'), I(2), I(6), E(), I(2), I(2)});         // B ::= x x
        // State 0: two edges in 11 entries.
        t.Record({B('D'), I(0), Bool(false), I(-1), E(), I(edgeSet), I(edgeTarget), E(), I(1), I(2), E()});
        // A scanner state has five fixed entries and three for each edge: none here gives 5, and
        // two edges give the 11 of state 0.
        t.Record({B('D'), I(1), Bool(true), I(2), E()});
        t.Record({B('D'), I(2), Bool(true), I(3), E(), I(1), I(2), E()});
        // LALR states; one action in 7 entries.
        t.Record({B('L'), I(0), E(), I(2), I(kActionShift), I(shiftTarget), E(), I(4), I(kActionGoto), I(5), E(),
                  I(5), I(kActionGoto), I(3), E(), I(6), I(kActionGoto), I(2), E()});
        // An LALR state has three fixed entries and four for each action: one action gives 7, and
        // the four of state 0 give 19.
        t.Record({B('L'), I(1), E(), I(2), I(kActionShift), I(4), E()});
        t.Record({B('L'), I(2), E(), I(2), I(kActionReduce), I(1), E()});
        t.Record({B('L'), I(3), E(), I(2), I(kActionShift), I(6), E()});
        t.Record({B('L'), I(4), E(), I(2), I(action), I(reduceRule), E()});
        t.Record({B('L'), I(5), E(), I(0), I(kActionAccept), I(0), E()});
        t.Record({B('L'), I(6), E(), I(0), I(kActionReduce), I(0), E()});
        return t.bytes;
    }
};

// Takes the bytes by value and moves them into the stream, so a caller's own copy is left as it
// was for a later comparison.
bool Read(GrammarTables& tables, std::vector<uint8_t> bytes) {
    MemoryStream stream(u"test.cgt", std::move(bytes));
    return tables.ReadRecords(stream);
}

TEST(GrammarTablesTest, TheBuiltTableReadsAndWritesBackByteForByte) {
    const std::vector<uint8_t> built = DemoGrammarBytes();
    GrammarTables tables;
    ASSERT_TRUE(Read(tables, built)) << tables.GetError();
    EXPECT_TRUE(tables.IsLoaded());
    EXPECT_FALSE(tables.caseSensitive);
    EXPECT_EQ(tables.symbols[0].name, u"EOF");
    EXPECT_EQ(tables.symbols[0].kind, kSymbolEnd);
    EXPECT_EQ(tables.symbols[1].name, u"Error");
    EXPECT_EQ(tables.symbols[static_cast<size_t>(tables.startSymbol)].name, u"CompilationUnit");
    EXPECT_GE(FindSymbol(tables, u"class"), 0);
    EXPECT_GE(FindSymbol(tables, u"StartWithNoZeroDecimalIntegerLiteral"), 0);
    EXPECT_GE(FindSymbol(tables, u"Comment Start"), 0);
    std::vector<uint8_t> again;
    ASSERT_TRUE(tables.Save(&again)) << tables.GetError();
    // Equality of the bytes covers more than the values: the order of the records and the header
    // text must come back the same too.
    EXPECT_EQ(again, built);
}

TEST(GrammarTablesTest, RecordsAreReadByTheirEntryCounts) {
    GrammarTables tables;
    ASSERT_TRUE(Read(tables, SmallTable().Bytes())) << tables.GetError();
    EXPECT_EQ(tables.name, u"small");
    EXPECT_EQ(tables.about, u"a small grammar");
    EXPECT_TRUE(tables.caseSensitive);
    EXPECT_EQ(tables.startSymbol, 4);
    ASSERT_EQ(tables.scannerStates.size(), 3u);
    EXPECT_EQ(tables.scannerStates[0].edges.size(), 2u);  // a D record of 11 entries
    EXPECT_FALSE(tables.scannerStates[0].accepting);
    // A state that does not accept keeps -1, as its record gives it, and so cannot be taken for
    // one accepting symbol 0.
    EXPECT_EQ(tables.scannerStates[0].acceptSymbol, -1);
    EXPECT_EQ(tables.scannerStates[0].edges[1].charSet, 1);
    EXPECT_EQ(tables.scannerStates[0].edges[1].target, 2);
    ASSERT_EQ(tables.lalrStates.size(), 7u);
    ASSERT_EQ(tables.lalrStates[1].actions.size(), 1u);  // an L record of 7 entries
    EXPECT_EQ(tables.lalrStates[1].actions[0].symbol, 2);
    EXPECT_EQ(tables.lalrStates[1].actions[0].action, kActionShift);
    EXPECT_EQ(tables.lalrStates[1].actions[0].target, 4);
    ASSERT_EQ(tables.rules.size(), 3u);
    EXPECT_EQ(tables.rules[0].symbols, (std::vector<int16_t>{5, 2}));  // an R record of 6 entries
    EXPECT_EQ(tables.rules[1].symbols, (std::vector<int16_t>{6}));
    EXPECT_EQ(tables.charSets[1], u" ");
    // Written again, it reads the same (the writer's record order is its own).
    std::vector<uint8_t> saved;
    ASSERT_TRUE(tables.Save(&saved));
    GrammarTables again;
    ASSERT_TRUE(Read(again, saved));
    std::vector<uint8_t> savedAgain;
    ASSERT_TRUE(again.Save(&savedAgain));
    EXPECT_EQ(saved, savedAgain);
}

TEST(GrammarTablesTest, ARecordThatIsNotMultiTypeIsNotSupported) {
    std::vector<uint8_t> bytes = SmallTable().Bytes();
    RawTable header;
    // A table with no records is just the header, so its size, 24, is the position of the first
    // record's M; that one byte is replaced.
    bytes[header.bytes.size()] = 'X';
    GrammarTables tables;
    EXPECT_FALSE(Read(tables, bytes));
    EXPECT_EQ(tables.GetError(), "Record type is not supported");
    EXPECT_FALSE(tables.IsLoaded());
    EXPECT_TRUE(tables.symbols.empty());
}

TEST(GrammarTablesTest, DamagedTablesAreRefusedWhole) {
    struct Case {
        const char* what;
        std::function<void(SmallTable&)> damage;
        const char* error;  // a part of the reason
    };
    // Most of the bad indices lie just past the end: with three scanner states the last is 2, so 3
    // is refused, and likewise 2 for the sets, 7 for the LALR states and 3 for the rules. With a
    // count of 6 the table is too small for the record of symbol 6.
    const Case cases[] = {
        {"a symbol index past the count", [](SmallTable& t) { t.symbolIndex = 7; }, "outside the table"},
        {"a negative symbol index", [](SmallTable& t) { t.symbolIndex = -1; }, "outside the table"},
        {"an edge to a missing state", [](SmallTable& t) { t.edgeTarget = 3; }, "edge outside"},
        {"an edge over a missing set", [](SmallTable& t) { t.edgeSet = 2; }, "edge outside"},
        {"a shift to a missing state", [](SmallTable& t) { t.shiftTarget = 7; }, "state outside"},
        {"a reduction of a missing rule", [](SmallTable& t) { t.reduceRule = 3; }, "rule outside"},
        {"an unknown action", [](SmallTable& t) { t.action = 9; }, "unknown action"},
        {"a rule headed by a missing symbol", [](SmallTable& t) { t.ruleHead = 70; }, "bad head"},
        {"a missing initial scanner state", [](SmallTable& t) { t.initialScanner = 3; }, "initial scanner"},
        {"fewer symbols than records", [](SmallTable& t) { t.symbolCount = 6; }, "outside the table"},
        {"a negative count", [](SmallTable& t) { t.symbolCount = -2; }, "negative"},
        {"a name given as a number", [](SmallTable& t) { t.nameAsInteger = true; }, "wrong type"},
    };
    for (const Case& c : cases) {
        SmallTable t;
        c.damage(t);
        GrammarTables tables;
        EXPECT_FALSE(Read(tables, t.Bytes())) << c.what;
        // Compares a fragment of the reason, so the rest of the wording may change, while a
        // refusal for some other reason still fails.
        EXPECT_NE(tables.GetError().find(c.error), std::string::npos) << c.what << ": " << tables.GetError();
        EXPECT_FALSE(tables.IsLoaded()) << c.what;
        // The records ahead of the damage had been read well, yet nothing of them may remain after
        // the refusal.
        EXPECT_TRUE(tables.symbols.empty() && tables.lalrStates.empty() && tables.rules.empty()) << c.what;
        EXPECT_EQ(tables.CreateScanner(), nullptr) << c.what;
    }
}

TEST(GrammarTablesTest, ATableCutShortIsRefusedAtEveryLength) {
    const std::vector<uint8_t> built = DemoGrammarBytes();
    ASSERT_GT(built.size(), 100u);
    // Tries each length up to 16 and then takes growing steps, such as 11 bytes at 160, so the
    // start is covered closely and a large table does not need one read per byte. Length 0 is an
    // empty stream.
    for (size_t n = 0; n < built.size(); n += 1 + n / 16) {
        GrammarTables tables;
        EXPECT_FALSE(Read(tables, std::vector<uint8_t>(built.begin(), built.begin() + static_cast<std::ptrdiff_t>(n))))
            << n;
        EXPECT_FALSE(tables.IsLoaded());
    }
    // One byte too many is a record that is not supported.
    std::vector<uint8_t> longer = built;
    longer.push_back(0);
    GrammarTables tables;
    EXPECT_FALSE(Read(tables, longer));
}

TEST(GrammarTablesTest, TextsOfAnyLengthAreRead) {
    // Longer than any fixed buffer: a set of 2000 characters and a name of 700.
    GrammarTables tables;
    ASSERT_TRUE(Read(tables, SmallTable().Bytes()));
    std::u16string big;
    // The characters run from 0x100 to 0x8CF. None of them is zero, which would end the text early
    // in the file.
    for (int32_t i = 0; i < 2000; ++i)
        big.push_back(static_cast<char16_t>(0x100 + i));
    // The loaded tables are changed in place and then saved, so the writer as well as the reader
    // has to cope with the long texts.
    tables.charSets[1] = big;
    tables.symbols[6].name = std::u16string(700, u'B');
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(tables.Save(&bytes));
    GrammarTables again;
    ASSERT_TRUE(Read(again, bytes)) << again.GetError();
    EXPECT_EQ(again.charSets[1], big);
    EXPECT_EQ(again.symbols[6].name.size(), 700u);
}

}  // namespace
}  // namespace zr::test
