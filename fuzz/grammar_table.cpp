// Grammar tables ("Misc\zr.cgt"): read, written back and read again (the same bytes), then used by
// the scanner and the parser on a small source.
#include <cstdio>
#include <cstdlib>

#include "core/base/stream.h"
#include "fuzz/fuzz_support.h"
#include "mission/script/grammar_parser.h"
#include "mission/script/grammar_tables.h"

namespace {

const char kSource[] =
    "// a source of every construct\n"
    "class Fuzz { Shared int s; int x;\n"
    "  int F(int a, int b) { if (a < b && b != 0 || a >= 3) { return a % b; } else { s += 1; } return -a; }\n"
    "  int Main() { int i; for (i = 0; i <= 10; i++) { while (s > 2) { s--; } Sleep(10); Debug(F(i, 2), s); }\n"
    "    /* done */ return (i * 2) / 3 - 1; } }\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init();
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
    zr::GrammarScanner* scanner = tables.CreateScanner();
    if (scanner && scanner->Scan(kSource)) {
        zr::GrammarParser* parser = tables.CreateParser();
        parser->Parse(scanner->GetTokens(), true);
        parser->Parse(scanner->GetTokens(), false);
    }
    return 0;
}
