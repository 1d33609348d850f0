// The grammar table generator's inputs (`zrdata grammar`): a scanner source and the parser
// generator's XML report of the LALR(1) automaton, as the parts "0" and "1" of the input. What it
// builds must also write.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "fuzz/fuzz_support.h"
#include "script/grammar_tables.h"
#include "tools/zrdata/grammar_scanner.h"

namespace {

// Reads the whole file as raw bytes. A file that can't be opened gives an empty string and no
// error, which MakeSeeds uses to leave out the demo seed.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The demo grammar's sources, and a grammar of one rule.
void MakeSeeds(const zr::fuzz::SeedWriter& write) {
    const std::string lex = ReadText(ZR_FUZZ_GRAMMAR_SCANNER);
    const std::string xml = ReadText(ZR_FUZZ_GRAMMAR_REPORT);
    // The '\0' is appended as a char, so the zero byte between the two texts stays in the string;
    // as a string literal "\0" it would add nothing.
    if (!lex.empty() && !xml.empty()) write("zr.grammar", zr::fuzz::ToBytes(lex + '\0' + xml));
    // By these definitions a text such as "abX!?" is a single Word: letters from a-z or X, at
    // least one, then any number of the two marks.
    const std::string small =
        "\"Case Sensitive\" = True\n{L} = [a-z] + 'X'\nWord = {L}+ ('!' | '?')*\nWhitespace = ' '\n"
        "Comment Start = '/*'\nComment End = '*/'\n";
    // The automaton for S -> Word (rule 1) and S -> nothing (rule 2). For one Word, state 0 shifts
    // to state 1, rule 1 reduces on $end, the goto on S leads to state 2, and $end shifts to state
    // 3, which accepts. For an empty text, state 0 reduces rule 2 at once. The terminal's name
    // must stay the same as the Word defined in the scanner text above.
    const std::string report =
        "<?xml version=\"1.0\"?>\n<bison-xml-report version=\"3.8.2\">\n<grammar>\n<rules>\n"
        "<rule number=\"0\" usefulness=\"useful\"><lhs>$accept</lhs><rhs><symbol>S</symbol><symbol>$end</symbol></rhs></rule>\n"
        "<rule number=\"1\" usefulness=\"useful\"><lhs>S</lhs><rhs><symbol>Word</symbol></rhs></rule>\n"
        "<rule number=\"2\" usefulness=\"useful\"><lhs>S</lhs><rhs><empty/></rhs></rule>\n"
        "</rules>\n<terminals>\n"
        "<terminal symbol-number=\"0\" token-number=\"0\" name=\"$end\" type=\"\" usefulness=\"useful\"/>\n"
        "<terminal symbol-number=\"1\" token-number=\"256\" name=\"error\" type=\"\" usefulness=\"useful\"/>\n"
        "<terminal symbol-number=\"3\" token-number=\"258\" name=\"Word\" type=\"\" usefulness=\"useful\"/>\n"
        "</terminals>\n<nonterminals>\n"
        "<nonterminal symbol-number=\"4\" name=\"$accept\" type=\"\" usefulness=\"useful\"/>\n"
        "<nonterminal symbol-number=\"5\" name=\"S\" type=\"\" usefulness=\"useful\"/>\n"
        "</nonterminals>\n</grammar>\n<automaton>\n"
        "<state number=\"0\"><actions><transitions><transition type=\"shift\" symbol=\"Word\" state=\"1\"/>"
        "<transition type=\"goto\" symbol=\"S\" state=\"2\"/></transitions><errors/><reductions>"
        "<reduction symbol=\"$end\" rule=\"2\" enabled=\"true\"/></reductions></actions></state>\n"
        "<state number=\"1\"><actions><transitions/><errors/><reductions>"
        "<reduction symbol=\"$end\" rule=\"1\" enabled=\"true\"/></reductions></actions></state>\n"
        "<state number=\"2\"><actions><transitions><transition type=\"shift\" symbol=\"$end\" state=\"3\"/>"
        "</transitions><errors/><reductions/></actions></state>\n"
        "<state number=\"3\"><actions><transitions/><errors/><reductions>"
        "<reduction symbol=\"$default\" rule=\"accept\" enabled=\"true\"/></reductions></actions></state>\n"
        "</automaton>\n</bison-xml-report>\n";
    write("small.grammar", zr::fuzz::ToBytes(small + '\0' + report));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init(&MakeSeeds);
    return 0;
}

// Both texts come from the fuzzer, so a refusal by BuildGrammarTables is a normal end of the run.
// Only tables that were built go on to Save, whose result is not checked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> parts = zr::fuzz::SplitParts(data, size);
    if (parts.size() < 2) return 0;
    zr::GrammarTables tables;
    std::string error;
    if (!zr::tools::BuildGrammarTables("g.lex", parts[0], "g.xml", parts[1], &tables, &error)) return 0;
    std::vector<uint8_t> bytes;
    tables.Save(&bytes);  // may refuse tables past the format's counts; never crashes
    return 0;
}
