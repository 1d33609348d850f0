// Grammar tables ("Misc\zr.cgt"): read, written back and read again (the same bytes), then used by
// the scanner and the parser on a source of every construct and on an empty one (what a world with
// an empty Scripting\*.zr compiles). Seeds: the demo table, and that table with the initial state's
// goto on CompilationUnit leading back to itself (a table that reduces the empty rule for ever).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/base/stream.h"
#include "fuzz/fuzz_support.h"
#include "script/grammar_parser.h"
#include "script/grammar_tables.h"

namespace {

const char kSource[] =
    "// a source of every construct\n"
    "class Fuzz { Shared int s; int x;\n"
    "  int F(int a, int b) { if (a < b && b != 0 || a >= 3) { return a % b; } else { s += 1; } return -a; }\n"
    "  int Main() { int i; for (i = 0; i <= 10; i++) { while (s > 2) { s--; } Sleep(10); Debug(F(i, 2), s); }\n"
    "    /* done */ return (i * 2) / 3 - 1; } }\n";

void MakeSeeds(const zr::fuzz::SeedWriter& write) {
    std::ifstream in(zr::fuzz::DemoDataFolder() + "/Misc/zr.cgt", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    zr::GrammarTables tables;
    zr::MemoryStream stream(u"Misc\\zr.cgt", bytes);
    if (!tables.ReadRecords(stream)) {
        std::fprintf(stderr, "fuzz: the demo data's Misc/zr.cgt is missing or damaged\n");
        return;
    }
    const size_t start = static_cast<size_t>(tables.initialLalrState);
    for (size_t s = 0; s < tables.symbols.size(); ++s) {
        if (tables.symbols[s].name != u"CompilationUnit" || start >= tables.lalrStates.size()) continue;
        for (zr::GrammarAction& a : tables.lalrStates[start].actions)
            if (a.symbol == static_cast<int32_t>(s) && a.action == zr::kActionGoto) a.target = tables.initialLalrState;
    }
    std::vector<uint8_t> looping;
    if (tables.Save(&looping)) write("zr-empty-rule-loop.cgt", looping);
}

void Parse(zr::GrammarTables& tables, const char* source) {
    zr::GrammarScanner* scanner = tables.CreateScanner();
    if (!scanner || !scanner->Scan(source)) return;
    zr::GrammarParser* parser = tables.CreateParser();
    parser->Parse(scanner->GetTokens(), true);
    parser->Parse(scanner->GetTokens(), false);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init(&MakeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zr::GrammarTables tables;
    zr::MemoryStream stream(u"Misc\\zr.cgt", std::vector<uint8_t>(data, data + size));
    if (!tables.ReadRecords(stream)) return 0;
    std::vector<uint8_t> saved;
    if (!tables.Save(&saved)) std::abort();  // what was read can be written
    zr::GrammarTables again;
    zr::MemoryStream savedStream(u"Misc\\zr.cgt", saved);
    std::vector<uint8_t> savedAgain;
    if (!again.ReadRecords(savedStream) || !again.Save(&savedAgain) || savedAgain != saved) std::abort();
    Parse(tables, kSource);
    Parse(tables, "");
    return 0;
}
