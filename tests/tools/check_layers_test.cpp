// tools/check-layers.pl on a two-floor tree (core below app): every form of #include the compiler
// takes that reaches app/ from core/ is listed, with the line it stands on; what the compiler
// never reads as an include of app/ is not.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/support/test_support.h"

namespace {

// The status stays -1 when the script could not be started or did not exit by itself. The tests
// expect 0 or 1, so such a run fails them and cannot pass for an empty report.
struct CheckRun {
    int status = -1;
    std::string output;
};

// Runs the check on a tree holding core/base/<probe> with the given text.
CheckRun CheckTree(const std::string& probe, const std::string& text,
              const std::string& layers = "floor core\nfloor app\n") {
    zr::test::TempDir tree;
    // The order of the lines sets the order of the floors, lowest first: core below app.
    tree.Write("tools/layers.txt", layers);
    // The target has to exist: a name with no file under the root is not reported, as the
    // app/elsewhere.h case shows.
    tree.Write("app/top.h", "#pragma once\n");
    tree.Write("core/base/beside.h", "#pragma once\n");
    tree.Write("core/base/" + probe, text);
    // popen reads standard output alone. With the error stream joined to it, a Perl message shows
    // in a failed test and also breaks the checks for empty output.
    const std::string command = std::string(ZR_PERL) + " '" + ZR_SOURCE_DIR + "/tools/check-layers.pl' '" +
                                tree.Path() + "' 2>&1";
    CheckRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[512];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    // pclose waits for the script to end, so the tree, a local of this function, outlives the run
    // that reads it.
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

struct IncludeCase {
    const char* form;
    const char* text;
    int line;  // the line reported, 0 when the text reaches no higher floor
};

const IncludeCase kCases[] = {
    {"quoted root-relative", "#include \"app/top.h\"\n", 1},
    {"angle brackets", "#include <app/top.h>\n", 1},
    {"quoted relative to the file", "#include \"../../app/top.h\"\n", 1},
    {"relative with dot steps", "#include \"./../base/../../app/top.h\"\n", 1},
    {"angle brackets with dot steps", "#include <core/../app/top.h>\n", 1},
    {"no space before the name", "#include\"app/top.h\"\n", 1},
    {"spaces around the hash", "  #  include  <app/top.h>\n", 1},
    {"comments around the directive", "/* a */ # /* b */ include /* c */ \"app/top.h\" // d\n", 1},
    {"continued by a backslash", "#inc\\\nlude \\\n  \"app/top.h\"\n", 1},
    {"include_next", "#include_next <app/top.h>\n", 1},
    {"import", "#import \"app/top.h\"\n", 1},
    {"name from a macro", "#define TOP_HEADER <app/top.h>\n\n#include TOP_HEADER\n", 3},
    {"after a comment of several lines", "/*\n * text\n */\n#include \"app/top.h\"\n", 4},
    {"after a continued line", "#define A 1 \\\n  + 2\n#include \"app/top.h\"\n", 3},
    {"own floor", "#include \"core/base/beside.h\"\n", 0},
    {"beside the file", "#include \"beside.h\"\n", 0},
    {"system header", "#include <vector>\n", 0},
    {"angle name found nowhere under the root", "#include <app/elsewhere.h>\n", 0},
    {"in a line comment", "// #include \"app/top.h\"\n", 0},
    {"in a block comment", "/*\n#include <app/top.h>\n*/\n", 0},
    {"in a string", "const char* k = \"#include <app/top.h>\";\n", 0},
};

TEST(CheckLayers, ListsEveryIncludeFormThatReachesAHigherFloor) {
    for (const IncludeCase& c : kCases) {
        SCOPED_TRACE(c.form);
        const CheckRun run = CheckTree("probe.cpp", c.text);
        if (c.line == 0) {
            EXPECT_EQ(run.status, 0) << run.output;
            EXPECT_EQ(run.output, "");
        } else {
            EXPECT_EQ(run.status, 1) << run.output;
            // The colons on both sides make the whole number match: ":1:" is not found in ":11:".
            EXPECT_NE(run.output.find("core/base/probe.cpp:" + std::to_string(c.line) + ": core includes "),
                      std::string::npos)
                << run.output;
            EXPECT_NE(run.output.find("(app is above it)"), std::string::npos) << run.output;
        }
    }
}

TEST(CheckLayers, ReadsEverySourceKind) {
    for (const char* probe : {"probe.h", "probe.hpp", "probe.inl", "probe.inc", "probe.cc", "probe.cxx", "probe.c"}) {
        SCOPED_TRACE(probe);
        const CheckRun run = CheckTree(probe, "#include <app/top.h>\n");
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(std::string("core/base/") + probe + ":1:"), std::string::npos) << run.output;
    }
}

// Both forms are reported under the default floors, as the table above shows. The text given here
// replaces that default whole, so it repeats the floors before the allow line.
TEST(CheckLayers, KeepsTheAllowedPairs) {
    const CheckRun run = CheckTree("probe.cpp", "#include <app/top.h>\n#include \"../../app/top.h\"\n",
                              "floor core\nfloor app\nallow core app\n");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "");
}

}  // namespace
