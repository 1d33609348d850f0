// zrdata grammar <scanner.lex> <report.xml> <output.cgt>: writes the script language's grammar
// tables (grammar_builder.cpp). Bad input: "file:line: reason", exit status 1, nothing written.
#include <string>
#include <vector>

#include "script/grammar_tables.h"
#include "tools/zrdata/commands.h"
#include "tools/zrdata/grammar_scanner.h"

namespace zr::tools {

int RunGrammar(const std::vector<std::string>& args) {
    // The result is dereferenced without a test, so "grammar" has to stay registered in the
    // command list.
    const Command& self = *FindCommand("grammar");
    if (args.size() != 3) return UsageError(self, "give the scanner source, the grammar report and the output");
    const std::string& lexFile = args[0];
    const std::string& xmlFile = args[1];
    std::string lexText, xmlText;
    // The || stops at the first file that cannot be read.
    if (!ReadInputFile(lexFile, &lexText) || !ReadInputFile(xmlFile, &xmlText)) return kExitData;
    std::string error;
    GrammarTables tables;
    if (!BuildGrammarTables(lexFile, lexText, xmlFile, xmlText, &tables, &error)) {
        PrintError(error);
        return kExitData;
    }
    std::vector<uint8_t> bytes;
    if (!tables.Save(&bytes)) {
        PrintError(xmlFile + ":1: the tables cannot be written: " + tables.GetError());
        return kExitData;
    }
    return WriteOutputFile(args[2], bytes) ? kExitOk : kExitData;
}

}  // namespace zr::tools
