// The scanner and the parser over grammar tables: tokens, comments, case, errors with their places,
// trimming, and the bounds that keep the tree shallow.
#include <gtest/gtest.h>

#include "tests/script/script_fixtures.h"

namespace zr::test {
namespace {

// The tables are loaded afresh for each test, and as a member they outlive the scanners that the
// test body takes from them.
class ScannerTest : public ::testing::Test {
protected:
    void SetUp() override { LoadDemoGrammar(tables); }
    // CreateScanner gives a null pointer when no table is loaded, so this may be called only after
    // LoadDemoGrammar has succeeded.
    GrammarScanner& Scanner() { return *tables.CreateScanner(); }
    GrammarTables tables;
};

// The end token is included, with its text "EOF", so every expected list closes with it.
std::vector<std::u16string> Texts(const GrammarScanner& s) {
    std::vector<std::u16string> out;
    for (const GrammarToken& t : s.GetTokens())
        out.push_back(t.text);
    return out;
}

TEST_F(ScannerTest, TokensKeepTheirTextAndEndWithTheEndToken) {
    GrammarScanner& s = Scanner();
    ASSERT_TRUE(s.Scan("CLASS Foo {\r\n  Shared INT x; }"));
    const auto& t = s.GetTokens();
    // CLASS, Foo, {, Shared, INT, x, ; and } make eight, and the end token is the ninth. Blanks
    // and line breaks leave no token.
    ASSERT_EQ(t.size(), 9u);
    // A keyword written in capitals is the keyword, and keeps its capitals.
    EXPECT_EQ(t[0].name, u"class");
    EXPECT_EQ(t[0].text, u"CLASS");
    EXPECT_EQ(t[1].name, u"Identifier");
    EXPECT_EQ(t[1].text, u"Foo");
    EXPECT_EQ(t[1].line, 1);
    // Columns count from 1: CLASS fills 1 to 5, the blank is 6, and Foo starts at 7.
    EXPECT_EQ(t[1].column, 7);
    EXPECT_EQ(t[3].name, u"Shared");
    // The carriage return and line feed together count as one line break, and the column starts
    // again at 1 after it.
    EXPECT_EQ(t[3].line, 2);
    EXPECT_EQ(t[3].column, 3);
    EXPECT_EQ(t[4].name, u"Identifier");  // types are names
    EXPECT_EQ(t.back().name, u"EOF");
    EXPECT_EQ(t.back().text, u"EOF");
    EXPECT_EQ(t.back().symbol, 0);
    EXPECT_EQ(t.back().origin, 0);
    EXPECT_EQ(t[0].origin, 1);
}

TEST_F(ScannerTest, LiteralsWinOverNamedTerminalsAndTheLongestMatchWins) {
    struct Case {
        const char* text;
        std::vector<std::u16string> names;
    };
    // Where a literal and a named terminal match the same length, the literal wins, as with "if";
    // "iffy" matches further as an Identifier, so there the length decides. A number of several
    // digits cannot start with zero, so "007" falls apart into 0, 0 and 7: with 0 and 10 that
    // makes five numbers.
    const Case cases[] = {
        {"if iffy", {u"if", u"Identifier", u"EOF"}},
        {"x+=1", {u"Identifier", u"+=", u"StartWithNoZeroDecimalIntegerLiteral", u"EOF"}},
        {"a<=b", {u"Identifier", u"<=", u"Identifier", u"EOF"}},
        {"i++", {u"Identifier", u"++", u"EOF"}},
        {"0 10 007", {u"StartWithNoZeroDecimalIntegerLiteral", u"StartWithNoZeroDecimalIntegerLiteral",
                      u"StartWithNoZeroDecimalIntegerLiteral", u"StartWithNoZeroDecimalIntegerLiteral",
                      u"StartWithNoZeroDecimalIntegerLiteral", u"EOF"}},
    };
    for (const Case& c : cases) {
        GrammarScanner& s = Scanner();
        ASSERT_TRUE(s.Scan(c.text)) << c.text;
        std::vector<std::u16string> names;
        for (const GrammarToken& t : s.GetTokens())
            names.push_back(t.name);
        EXPECT_EQ(names, c.names) << c.text;
    }
}

TEST_F(ScannerTest, CommentsAreSkippedAndLinesCounted) {
    struct Case {
        const char* text;
        std::vector<std::u16string> texts;
        int32_t lastLine;  // of the final token
    };
    const Case cases[] = {
        {"a // comment b\nc", {u"a", u"c", u"EOF"}, 2},
        {"a // comment\r\n// more\nc", {u"a", u"c", u"EOF"}, 3},
        {"a /* b\n c */ d", {u"a", u"d", u"EOF"}, 2},
        {"/* a & b | c */ x", {u"x", u"EOF"}, 1},        // a lexeme that goes nowhere inside a comment
        {"/* see // here */ x", {u"x", u"EOF"}, 1},      // "//" inside a block comment is text
        {"/* @ \xE9 # */ y", {u"y", u"EOF"}, 1},         // characters no terminal has
        {"x /**/y", {u"x", u"y", u"EOF"}, 1},
        {"", {u"EOF"}, 1},
    };
    for (const Case& c : cases) {
        GrammarScanner& s = Scanner();
        ASSERT_TRUE(s.Scan(c.text)) << c.text;
        EXPECT_EQ(Texts(s), c.texts) << c.text;
        EXPECT_EQ(s.GetTokens().back().line, c.lastLine) << c.text;
    }
}

TEST_F(ScannerTest, ScanErrorsSayWhatAndWhere) {
    struct Case {
        const char* text;
        int32_t code;
        int32_t line, column;
    };
    const Case cases[] = {
        {"a /* never closed\n", kErrorEndInComment, 1, 3},
        {"a\n  @b", kErrorUnknownToken, 2, 3},
        {"a & b", kErrorUnknownToken, 1, 3},  // "&" alone is no token
        {"x = 1;\n y ! 2", kErrorUnknownToken, 2, 4},
    };
    for (const Case& c : cases) {
        GrammarScanner& s = Scanner();
        EXPECT_FALSE(s.Scan(c.text)) << c.text;
        // Exactly one error for each text, so a scan does not go on to report the same trouble
        // again.
        ASSERT_EQ(s.GetErrors().size(), 1u) << c.text;
        const GrammarError& e = s.GetErrors()[0];
        EXPECT_EQ(e.type, kScannerError);
        EXPECT_EQ(e.code, c.code) << c.text;
        EXPECT_EQ(e.line, c.line) << c.text;
        EXPECT_EQ(e.column, c.column) << c.text;
    }
    GrammarScanner& s = Scanner();
    s.Scan("a /* open");
    EXPECT_EQ(DescribeGrammarError(s.GetErrors()[0]), u"1:3: error parsing file: EOF Reached but end of comment was not found");
}

TEST_F(ScannerTest, LexemesGrowAsLongAsTheyNeed) {
    // The name fills columns 1 to 500 and the blank is 501, so "=" is at 502. A limit on the
    // length of a lexeme would cut the name or shift that column.
    const std::string name(500, 'q');
    GrammarScanner& s = Scanner();
    ASSERT_TRUE(s.Scan(name + " = 1234567;"));
    EXPECT_EQ(s.GetTokens()[0].text.size(), 500u);
    EXPECT_EQ(s.GetTokens()[1].column, 502);
}

// ---- parser ----------------------------------------------------------------------------------------

// S ::= A "x", A ::= B, B ::= "x" "x" (symbols: EOF, Error, x, Whitespace, S, A, B).
void SmallGrammar(GrammarTables& t) {
    // The position in this list is the symbol's number, used throughout the tables below: x is 2,
    // S is 4, A is 5 and B is 6.
    t.symbols = {{u"EOF", kSymbolEnd}, {u"Error", kSymbolError}, {u"x", kSymbolTerminal}, {u"Whitespace", kSymbolWhitespace},
                 {u"S", kSymbolNonterminal}, {u"A", kSymbolNonterminal}, {u"B", kSymbolNonterminal}};
    t.charSets = {u"x", u" "};
    t.scannerStates.resize(3);
    // Each edge is a character set and a target state: x leads to state 1, a blank to state 2.
    // State 1 has no edges, so "xx" is two tokens, while state 2 loops on blanks and takes a run
    // of them as one.
    t.scannerStates[0].edges = {{0, 1}, {1, 2}};
    t.scannerStates[1].accepting = true;
    t.scannerStates[1].acceptSymbol = 2;
    t.scannerStates[2].accepting = true;
    t.scannerStates[2].acceptSymbol = 3;
    t.scannerStates[2].edges = {{1, 2}};
    // Each rule is its head followed by its symbols, so rule 0 is S ::= A x, rule 1 is A ::= B and
    // rule 2 is B ::= x x.
    t.rules = {{4, {5, 2}}, {5, {6}}, {6, {2, 2}}};
    t.lalrStates.resize(7);
    // For "x x x" the parser shifts to 1 and 4, reduces rule 2 on the third x and goes to 2,
    // reduces rule 1 and goes to 3, shifts to 6, reduces rule 0 at the end of the text and goes to
    // 5, which accepts.
    t.lalrStates[0].actions = {{2, kActionShift, 1}, {4, kActionGoto, 5}, {5, kActionGoto, 3}, {6, kActionGoto, 2}};
    t.lalrStates[1].actions = {{2, kActionShift, 4}};
    t.lalrStates[2].actions = {{2, kActionReduce, 1}};
    t.lalrStates[3].actions = {{2, kActionShift, 6}};
    t.lalrStates[4].actions = {{2, kActionReduce, 2}};
    t.lalrStates[5].actions = {{0, kActionAccept, 0}};
    t.lalrStates[6].actions = {{0, kActionReduce, 0}};
    t.caseSensitive = true;
    ASSERT_TRUE(t.Validate()) << t.GetError();
}

// Scans and parses in one step. A scan that fails marks the test as failed but does not stop it,
// and a text that is refused comes back as a null tree.
std::unique_ptr<ParseReduction> Parse(GrammarTables& t, const std::string& text, bool trim,
                                      std::vector<GrammarError>* errors = nullptr) {
    GrammarScanner* s = t.CreateScanner();
    EXPECT_TRUE(s->Scan(text)) << text;
    GrammarParser* p = t.CreateParser();
    auto tree = p->Parse(s->GetTokens(), trim);
    // Assignment replaces what the vector held, so a test can use one vector for several parses
    // and still expect a single error after each.
    if (errors) *errors = p->GetErrors();
    return tree;
}

// Writes a tree as one line for comparison: a token is its text, a reduction is its name with its
// children in brackets, parted by blanks, as in S(B(x x) x).
std::u16string Shape(const ParseSymbol& s) {
    if (s.IsToken()) return static_cast<const ParseToken&>(s).text;
    std::u16string out = s.name + u"(";
    // The cast relies on the check above: a symbol that is not a token is a reduction.
    const auto& r = static_cast<const ParseReduction&>(s);
    for (size_t i = 0; i < r.children.size(); ++i)
        out += (i ? u" " : u"") + Shape(*r.children[i]);
    return out + u")";
}

TEST(GrammarParserTest, TrimmingLeavesNoNodeForARuleOfOneNonterminal) {
    GrammarTables t;
    SmallGrammar(t);
    auto trimmed = Parse(t, "x x x", true);
    ASSERT_NE(trimmed, nullptr);
    // A held nothing but the nonterminal B, so B takes its place. B stays, because its own
    // children are tokens.
    EXPECT_EQ(Shape(*trimmed), u"S(B(x x) x)");
    auto full = Parse(t, "x x x", false);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(Shape(*full), u"S(A(B(x x)) x)");
    // The second child of S is the third x of the text; with one blank between the letters it
    // stands at column 5.
    EXPECT_EQ(full->children[1]->line, 1);
    EXPECT_EQ(full->children[1]->column, 5);
}

TEST(GrammarParserTest, ASyntaxErrorNamesTheExpectedTokens) {
    GrammarTables t;
    SmallGrammar(t);
    std::vector<GrammarError> errors;
    EXPECT_EQ(Parse(t, "x x", true, &errors), nullptr);  // a third x is missing
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, kErrorSyntax);
    EXPECT_EQ(errors[0].tokenName, u"EOF");
    // After two x the parser is in state 4, whose single action is on x, so x is the one thing it
    // can name. The end of the text counts as column 4, one past the last character.
    EXPECT_EQ(errors[0].expected, (std::vector<std::u16string>{u"x"}));
    EXPECT_EQ(DescribeGrammarError(errors[0]), u"1:4: error parsing file: found the end of the file, expected \"x\"");

    GrammarTables demo;
    LoadDemoGrammar(demo);
    EXPECT_EQ(Parse(demo, "class A {\n  int f( {\n}", true, &errors), nullptr);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].line, 2);
    // Two blanks, "int", a blank, "f", "(" and a blank fill columns 1 to 9, so the brace is at 10.
    EXPECT_EQ(errors[0].column, 10);
    EXPECT_EQ(errors[0].tokenText, u"{");
    // The real grammar allows many tokens here, so the test looks for two of them and does not fix
    // the whole list.
    EXPECT_NE(std::find(errors[0].expected.begin(), errors[0].expected.end(), u")"), errors[0].expected.end());
    EXPECT_NE(std::find(errors[0].expected.begin(), errors[0].expected.end(), u"Identifier"), errors[0].expected.end());
}

// The message names what the maker can type ("a number", "a name", "-"), never the grammar's
// names for its terminals; a minus sign before a number says how a negative number is written.
TEST(GrammarParserTest, ASyntaxErrorSaysWhatTheMakerCanType) {
    GrammarTables demo;
    LoadDemoGrammar(demo);
    struct Case {
        const char* source;
        std::vector<std::u16string> said;
    };
    // The first part of each case fixes what was found; the others are looked for one by one, so
    // the order in which the message lists its expectations is left open.
    const Case cases[] = {
        {"class A { int f() { int x; x = -5; } }",
         {u"1:32: error parsing file: found \"-\", expected ", u"a number", u"a name", u"\"(\"",
          u"(a negative number is written as a subtraction: 0 - 5)"}},
        {"class A { int f() { int x; x = 5 5; } }", {u"found \"5\", expected ", u"\";\"", u"\"-\"", u"\"+\""}},
        {"class A { int f() { int ; } }", {u"found \";\", expected ", u"a name"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        std::vector<GrammarError> errors;
        EXPECT_EQ(Parse(demo, c.source, true, &errors), nullptr);
        ASSERT_EQ(errors.size(), 1u);
        const std::u16string text = DescribeGrammarError(errors[0]);
        for (const std::u16string& part : c.said)
            EXPECT_NE(text.find(part), std::u16string::npos) << ToUtf8(text) << " lacks " << ToUtf8(part);
        // The grammar's own terminal names must not leak into the text, whichever of the cases is
        // being described.
        for (const char16_t* terminal : {u"StartWithNoZeroDecimalIntegerLiteral", u"Identifier", u"EOF"})
            EXPECT_EQ(text.find(terminal), std::u16string::npos) << ToUtf8(text);
    }
    // Only before a number is the minus sign explained.
    std::vector<GrammarError> errors;
    EXPECT_EQ(Parse(demo, "class A { int f() { int ; } }", true, &errors), nullptr);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(DescribeGrammarError(errors[0]).find(u"negative"), std::u16string::npos);
}

TEST(GrammarParserTest, TablesThatLoopAreStopped) {
    // A rule A ::= A whose goto leads back to the state that reduces it again.
    GrammarTables t;
    SmallGrammar(t);
    // Rule 1 now turns A into A. Reducing it pops one A, returns to state 0 and goes to state 3,
    // which reduces it again: no token is used up and the stack does not grow, so neither the end
    // of the text nor a depth bound would end it.
    t.rules[1] = {5, {5}};
    t.lalrStates[3].actions = {{2, kActionReduce, 1}};
    // This entry and the next have the values SmallGrammar already gives; the loop depends on
    // them, since they lead into state 3.
    t.lalrStates[0].actions[2] = {5, kActionGoto, 3};
    t.lalrStates[2].actions = {{2, kActionReduce, 1}};
    // Every index is still inside the tables, so validation accepts them; stopping the loop is
    // left to the parser.
    ASSERT_TRUE(t.Validate());
    std::vector<GrammarError> errors;
    EXPECT_EQ(Parse(t, "x x x", false, &errors), nullptr);
}

class DemoGrammarParseTest : public ::testing::Test {
protected:
    void SetUp() override { LoadDemoGrammar(tables); }
    GrammarTables tables;
};

TEST_F(DemoGrammarParseTest, NestingPastTheBoundIsRefusedWhileLongListsAreNot) {
    // Wraps the number in as many pairs of brackets as asked: depth 2 returns ((1)).
    auto nested = [](int depth) {
        return "class A { int f() { return " + std::string(static_cast<size_t>(depth), '(') + "1" +
               std::string(static_cast<size_t>(depth), ')') + "; } }";
    };
    std::vector<GrammarError> errors;
    EXPECT_NE(Parse(tables, nested(40), true, &errors), nullptr);
    // Forty levels pass and two thousand do not. The separate code tells this refusal from a
    // syntax error, since the source itself is well formed.
    EXPECT_EQ(Parse(tables, nested(2000), true, &errors), nullptr);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, kErrorTooDeep);

    // Lists and chains of one operator are as long as they like.
    std::string statements = "class A { int f() { int x = 0;";
    for (int i = 0; i < 5000; ++i)
        statements += " x += 1;";
    statements += " return x; } }";
    auto tree = Parse(tables, statements, true, &errors);
    ASSERT_NE(tree, nullptr);
    // The depth stays below 40 for 5000 statements, so it does not grow with the length of a list;
    // otherwise long scripts would run into the bound tested above.
    EXPECT_LT(tree->depth, 40);
    std::string sum = "class A { int f() { return 1";
    for (int i = 0; i < 5000; ++i)
        sum += " + 1";
    sum += "; } }";
    // A chain of 5001 numbers and 5000 plus signs must not be mistaken for deep nesting either.
    EXPECT_NE(Parse(tables, sum, true, &errors), nullptr);
}

TEST_F(DemoGrammarParseTest, ATableWhoseEmptyRuleLeadsBackToItselfIsRefusedAtOnce) {
    // One value changed: the initial state's goto on CompilationUnit leads back to the initial state,
    // which reduces the empty CompilationUnit again at the end of the text, and again.
    const int32_t unit = FindSymbol(tables, u"CompilationUnit");
    ASSERT_GE(unit, 0);
    bool changed = false;
    for (GrammarAction& a : tables.lalrStates[static_cast<size_t>(tables.initialLalrState)].actions)
        if (a.symbol == unit && a.action == kActionGoto) {
            a.target = tables.initialLalrState;
            changed = true;
        }
    // Makes sure the damage was really done; without a goto to change, the checks below would be
    // testing a sound table.
    ASSERT_TRUE(changed);
    // Both texts give the parser nothing but the end token, which is the case that sets off the
    // endless reduction.
    for (const char* text : {"", "// nothing but a comment\n"}) {
        SCOPED_TRACE(text);
        std::vector<GrammarError> errors;
        EXPECT_EQ(Parse(tables, text, true, &errors), nullptr);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].code, kErrorInternal);
    }
    // A source of the language is refused too.
    std::vector<GrammarError> errors;
    EXPECT_EQ(Parse(tables, "class A { int f() { return 1; } }", true, &errors), nullptr);
    // Here just the refusal and the single error are required, not which code it carries.
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(DemoGrammarParseTest, TheTreeCarriesTheCompilersNames) {
    // One class that holds a shared field, a method with a parameter, an if with an else, both
    // kinds of assignment and a return in brackets, so each name looked for below has something to
    // come from.
    auto tree = Parse(tables, "class A { Shared int n; int f(int a) { if (a < 2) { n = a; } else { n += 1; } return (a); } }",
                      true);
    ASSERT_NE(tree, nullptr);
    const std::u16string shape = Shape(*tree);
    // These are pieces of the whole shape, some cut off in the middle, so the test fixes the names
    // and the order of the children without spelling out the full tree. In the last one the
    // brackets keep PrimaryNoNewArray from being trimmed, as it has three children.
    for (const char16_t* name : {u"ClassDeclaration(class A ClassBody(", u"FieldDeclaration(Modifier(Shared) SimpleName(int)",
                                 u"VariableDeclaratorId(n)", u"MethodHeader(SimpleName(int) MethodDeclarator(f (",
                                 u"FormalParameter(SimpleName(int) VariableDeclaratorId(a))",
                                 u"IfThenElseStatement(if ( RelationalExpression(SimpleName(a) < DecimalIntegerLiteral(2))",
                                 u"Assignment(SimpleName(n) AssignmentOperator(=) SimpleName(a))",
                                 u"AssignmentOperator(+=)", u"ReturnStatement(return PrimaryNoNewArray(( SimpleName(a) )) ;)"})
        EXPECT_NE(shape.find(name), std::u16string::npos) << ToUtf8(name) << "\n" << ToUtf8(shape);
}

}  // namespace
}  // namespace zr::test
