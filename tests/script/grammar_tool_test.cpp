// The table generator: small grammars through the parser generator's report and `zrdata grammar`,
// refused with "file:line: reason" and nothing written, or written as tables the scanner and the
// parser run on.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/script/script_fixtures.h"

namespace zr::test {
namespace {

// Both lines matter to the refusals below. With "%expect 0" bison treats a conflict as an error,
// and the table generator requires the default-reduction setting: the "default reductions" case
// leaves this head out, gets past bison and is then turned down by zrdata.
const char* const kHead = "%define lr.default-reduction accepting\n%expect 0\n";

struct ToolRun {
    // Minus one stands for "no exit code taken". When bison fails, zrdata keeps it, so a test that
    // wants 0 or 1 from zrdata can't pass on a run that never reached it.
    int bison = -1;
    int zrdata = -1;
    std::string output;
};

// Writes g.y and g.lex, reports the automaton and generates g.cgt.
ToolRun Generate(const TempDir& dir, const std::string& grammar, const std::string& scanner) {
    dir.Write("g.y", grammar);
    dir.Write("g.lex", scanner);
    ToolRun r;
    // The child runs inside the temporary directory with relative names, which is why the expected
    // messages can say plain "g.lex:3". The file g.xml made here is the input of the second
    // program.
    ChildProcess bison(BISON_PATH, {"-Werror", "-Wcounterexamples", "--xml=g.xml", "-o", "g.tab.c", "g.y"}, dir.Path());
    r.bison = bison.Wait(kEventTimeout);
    r.output = bison.Output();
    // Without a good report there is nothing to generate from, so the second program is skipped
    // and the output holds bison's messages alone.
    if (r.bison != 0) return r;
    ChildProcess zrdata(ZRDATA_PATH, {"grammar", "g.lex", "g.xml", "out/g.cgt"}, dir.Path());
    r.zrdata = zrdata.Wait(kEventTimeout);
    // Appended rather than assigned, so a test can search one string whichever program spoke.
    r.output += zrdata.Output();
    return r;
}

const char* const kLetters =
    "{Letter} = [a-zA-Z]\n"
    "{Digit} = [0-9]\n";

TEST(GrammarToolTest, BadGrammarsAndScannerSourcesAreRefusedWithTheirPlace) {
    struct Case {
        const char* what;
        std::string grammar;
        std::string scanner;
        // True when bison itself must stop the grammar; otherwise bison has to succeed and zrdata
        // has to refuse.
        bool bisonFails;
        const char* output;
    };
    // A sound grammar with one terminal, for the cases where only the scanner source is at fault.
    const std::string words = std::string(kHead) + "%token Identifier\n%%\nS: Identifier | S Identifier ;\n";
    const Case cases[] = {
        {"a conflict", std::string(kHead) + "%token PLUS \"+\" Identifier\n%%\nE: E \"+\" E | Identifier ;\n",
         std::string(kLetters) + "Identifier = {Letter}+\n", true, "conflict"},
        {"two named terminals on one text",
         std::string(kHead) + "%token Identifier Name\n%%\nS: Identifier Name ;\n",
         std::string(kLetters) + "Identifier = {Letter}+\nName = {Letter} {Digit}*\n", false,
         "g.lex:4: Identifier and Name both match \"a\""},
        {"a set that is not closed", words, "// a comment\n\n{Letter = [a-z]\nIdentifier = {Letter}+\n", false,
         "g.lex:3: \"{Letter\" is not a terminal's name"},
        {"an unknown set", words, std::string(kLetters) + "Identifier = {Nope}+\n", false, "g.lex:3: Identifier: unknown set {Nope}"},
        {"an unclosed group", words, std::string(kLetters) + "Identifier = ({Letter}+\n", false, "g.lex:3: Identifier: a ( without its )"},
        {"a line without a definition", words, std::string(kLetters) + "Identifier {Letter}+\n", false,
         "g.lex:3: a definition needs '='"},
        {"an unknown parameter", words, "\"Colour\" = blue\n" + std::string(kLetters) + "Identifier = {Letter}+\n", false,
         "g.lex:1: unknown parameter \"Colour\""},
        {"a terminal without a definition", std::string(kHead) + "%token Identifier Number\n%%\nS: Identifier Number ;\n",
         std::string(kLetters) + "Identifier = {Letter}+\n", false, "g.xml:"},
        {"a definition of no terminal", words, std::string(kLetters) + "Identifier = {Letter}+\nExtra = {Digit}+\n", false,
         "g.lex:4: Extra is not a terminal of the grammar"},
        {"a terminal that matches nothing at all", words, std::string(kLetters) + "Identifier = {Letter}*\n", false,
         "g.lex:3: Identifier matches the empty text"},
        {"default reductions", "%token Identifier\n%%\nS: Identifier | S Identifier ;\n",
         std::string(kLetters) + "Identifier = {Letter}+\n", false, "lr.default-reduction accepting"},
    };
    for (const Case& c : cases) {
        // A fresh directory per case keeps one case's files from being mistaken for another's.
        TempDir dir;
        const ToolRun r = Generate(dir, c.grammar, c.scanner);
        if (c.bisonFails) {
            EXPECT_NE(r.bison, 0) << c.what << "\n" << r.output;
        } else {
            EXPECT_EQ(r.bison, 0) << c.what << "\n" << r.output;
            // Exactly 1, so a crash or a run that timed out is not taken for a refusal.
            EXPECT_EQ(r.zrdata, 1) << c.what << "\n" << r.output;
        }
        EXPECT_NE(r.output.find(c.output), std::string::npos) << c.what << "\n" << r.output;
        EXPECT_FALSE(std::filesystem::exists(dir.File("out/g.cgt"))) << c.what;
    }
    // A report that is not XML.
    TempDir dir;
    // Generate is bypassed here, since bison would write a well-formed report. The scanner source
    // is valid, which leaves g.xml as the only thing to refuse.
    dir.Write("g.lex", std::string(kLetters) + "Identifier = {Letter}+\n");
    dir.Write("g.xml", "<?xml version=\"1.0\"?>\n<bison-xml-report>\n<grammar>\n");
    ChildProcess zrdata(ZRDATA_PATH, {"grammar", "g.lex", "g.xml", "g.cgt"}, dir.Path());
    EXPECT_EQ(zrdata.Wait(kEventTimeout), 1);
    EXPECT_NE(zrdata.Output().find("zrdata: g.xml:4: "), std::string::npos) << zrdata.Output();
    EXPECT_FALSE(std::filesystem::exists(dir.File("g.cgt")));
}

// Takes a grammar through both programs and loads the resulting file, so the tests exercise what
// the tables do and not how they are written. The constructor uses EXPECT because gtest's ASSERT
// macros can't be used in a constructor; after a failure the test goes on with whatever was
// loaded.
class GeneratedGrammar {
public:
    GeneratedGrammar(const std::string& grammar, const std::string& scanner) {
        const ToolRun r = Generate(dir, grammar, scanner);
        EXPECT_EQ(r.zrdata, 0) << r.output;
        MemoryStream stream(u"g.cgt", ReadBytes(dir.File("out/g.cgt")));
        EXPECT_TRUE(tables.ReadRecords(stream)) << tables.GetError();
    }
    // The names of the tokens of a text, or the scanner's error code.
    std::vector<std::u16string> Names(const std::string& text) {
        GrammarScanner* s = tables.CreateScanner();
        // A missing scanner becomes "error -1", so it shows up as a failed comparison instead of a
        // null dereference. Only the first error is read, which relies on a failed Scan having
        // recorded at least one.
        if (!s || !s->Scan(text)) return {u"error " + FromUtf8(std::to_string(s ? s->GetErrors()[0].code : -1))};
        std::vector<std::u16string> out;
        for (const GrammarToken& t : s->GetTokens())
            out.push_back(t.name);
        return out;
    }
    // A text that doesn't scan also gives false, so a false result alone doesn't tell a scanner
    // error from a syntax error.
    bool Parses(const std::string& text) {
        GrammarScanner* s = tables.CreateScanner();
        if (!s || !s->Scan(text)) return false;
        return tables.CreateParser()->Parse(s->GetTokens(), true) != nullptr;
    }
    TempDir dir;
    GrammarTables tables;
};

TEST(GrammarToolTest, AKeywordBeatsTheIdentifierThatMatchesItsText) {
    // Whitespace may be defined although the grammar has no such token, unlike Extra in the
    // refusal cases above.
    GeneratedGrammar g(std::string(kHead) + "%token IF \"if\" Identifier\n%%\nS: \"if\" Identifier | S \"if\" Identifier ;\n",
                       "\"Name\" = test\n\"Case Sensitive\" = False\n" + std::string(kLetters) +
                           "Identifier = {Letter} ({Letter} | {Digit})*\nWhitespace = [ \\t\\r\\n]+\n");
    EXPECT_EQ(g.tables.name, u"test");
    EXPECT_FALSE(g.tables.caseSensitive);
    EXPECT_EQ(g.tables.symbols[0].name, u"EOF");
    EXPECT_EQ(g.tables.symbols[1].name, u"Error");
    // "iffy" is one Identifier because the longest match wins over the keyword at its start. "IF"
    // gives the keyword since case is off. Blanks leave no token, and the end of the text adds
    // EOF.
    EXPECT_EQ(g.Names("if iffy IF x2"), (std::vector<std::u16string>{u"if", u"Identifier", u"if", u"Identifier", u"EOF"}));
    EXPECT_TRUE(g.Parses("if a IF b"));
    // The grammar wants pairs of keyword and Identifier, and the second "if" can't serve as an
    // Identifier.
    EXPECT_FALSE(g.Parses("if if"));
    EXPECT_FALSE(g.Parses("a"));
}

TEST(GrammarToolTest, CaseSensitiveGrammarsMatchAsWritten) {
    GeneratedGrammar g(std::string(kHead) + "%token IF \"if\" Identifier\n%%\nS: \"if\" Identifier ;\n",
                       "\"Case Sensitive\" = True\n" + std::string(kLetters) +
                           "Identifier = {Letter}+\nWhitespace = ' '+\n");
    EXPECT_TRUE(g.tables.caseSensitive);
    // With case on, "IF" no longer fits the keyword and falls to {Letter}+.
    EXPECT_EQ(g.Names("IF if"), (std::vector<std::u16string>{u"Identifier", u"if", u"EOF"}));
}

TEST(GrammarToolTest, CommentsOfTheScannerSourceAreSkipped) {
    GeneratedGrammar g(std::string(kHead) + "%token Identifier\n%%\nS: Identifier | S Identifier ;\n",
                       std::string(kLetters) +
                           "Identifier = {Letter}+\nWhitespace = [ \\n]+\n"
                           "Comment Line = '--'\nComment Start = '(*'\nComment End = '*)'\n");
    // The block comment crosses a newline, while the line comment ends at one: "e" is dropped and
    // "f" on the next line is read.
    EXPECT_EQ(g.Names("a (* b\n c *) d -- e\nf"),
              (std::vector<std::u16string>{u"Identifier", u"Identifier", u"Identifier", u"EOF"}));
    // Code 0 is a block comment still open at the end of the text, and code 1 below is a character
    // that starts no terminal. Names gives the error in place of the tokens already found.
    EXPECT_EQ(g.Names("a (* b"), (std::vector<std::u16string>{u"error 0"}));
    EXPECT_EQ(g.Names("a ; b"), (std::vector<std::u16string>{u"error 1"}));
    EXPECT_TRUE(g.Parses("a b (* c *) d"));
}

TEST(GrammarToolTest, SetsCombineAndExpressionsRepeat) {
    GeneratedGrammar g(std::string(kHead) + "%token Hex Word\n%%\nS: Hex | Word | S Hex | S Word ;\n",
                       "{Hex} = [0-9] + [a-f] + 'X'\n{Alpha} = [a-z] - [a-f]\n"
                       "Hex = '0' ('x' | 'X') {Hex}+\nWord = {Alpha} {Alpha}? '!'*\nWhitespace = ' '\n");
    // Without case, the set's 'X' is an 'x' too.
    EXPECT_EQ(g.Names("0xfa0 0Xx gh! g!!! z"),
              (std::vector<std::u16string>{u"Hex", u"Hex", u"Word", u"Word", u"Word", u"EOF"}));
    // At least one {Hex} must follow "0x", and "g" is not in that set.
    EXPECT_EQ(g.Names("0xg"), (std::vector<std::u16string>{u"error 1"}));
}

}  // namespace
}  // namespace zr::test
