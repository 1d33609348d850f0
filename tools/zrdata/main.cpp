// zrdata: writes the engine's data files from their sources.
//
//     zrdata <command> [arguments]
//     zrdata help [command]

#include <cstdio>
#include <cstring>

#include "core/base/log.h"
#include "tools/zrdata/commands.h"

namespace zr::tools {

namespace {

// Dispatches the command line to one of the tool's commands and holds the helpers those commands
// share for arguments and errors. Main takes the first argument as a command name, looks it up in
// a single static table and calls the entry's function with the remaining arguments; what that
// function returns becomes the process's exit code. The same table supplies the help text and the
// synopsis shown with a usage error, so dispatch and documentation come from one entry. The
// argument helpers don't exit themselves: they report a failure through their result, and the
// command passes an exit code back up.
void PrintUsage(FILE* out) {
    std::fprintf(out, "usage: zrdata <command> [arguments]\n\ncommands:\n");
    for (const Command& c : CommandTable())
        std::fprintf(out, "  %s %s\n      %s\n", c.name, c.synopsis, c.summary);
    std::fprintf(out, "  help [command]\n      Shows this text, or one command's arguments.\n");
}

}  // namespace

// Finds a command by a linear search with an exact, case-sensitive match. The pointer refers into
// the static table, so it stays valid while commands run and the caller must not free it.
// RunLanguage dereferences the result for its own name without a check, so renaming a table entry
// means changing such lookups too.
const Command* FindCommand(const std::string& name) {
    for (const Command& c : CommandTable())
        if (name == c.name) return &c;
    // Main and its help branch rely on null to tell an unknown name from a known one.
    return nullptr;
}

// The table is built on the first call and shared afterwards, which keeps references and pointers
// to its entries valid. Each entry gives the name, synopsis, summary and function, in that order;
// the order of the entries is the order in which the usage text lists them.
const std::vector<Command>& CommandTable() {
    static const std::vector<Command> table = {
        {"language", "<input.txt> <output.ZRL> [--wide]",
         "Writes a language table from a UTF-8 text of \"key<tab or blank>text\" lines ('#' starts a "
         "comment).",
         &RunLanguage},
        {"tone",
         "<output.WAV> <frequency> <seconds> [--volume v] [--rate r] [--wave sine|square|saw] [--fade ms] "
         "[--stereo] [--bits 8|16]",
         "Writes a generated tone as a PCM WAV file.", &RunTone},
        {"tone-ogg",
         "<output.OGG> <frequency> <seconds> [--volume v] [--rate r] [--wave sine|square|saw] "
         "[--fade ms] [--stereo] [--quality q]",
         "Writes a generated tone as an Ogg Vorbis file.", &RunToneOgg},
        {"texture",
         "<input.png|tga|bmp|jpg> <output.ZRT> [--format f] [--mips | --levels n] [--version 0|1|2] "
         "[--address a] [--lod-bias b] [--cube] [--frames a,b,...] [--durations d,...] [--sequence i,...] "
         "[--loop-start n]",
         "Writes a texture file from a picture (--cube: a strip of six faces; --frames: an animated "
         "texture).",
         &RunTexture},
        {"checker",
         "<output.ZRT|png|tga|bmp|jpg> [--size WxH] [--cells n] [--colors RRGGBB,RRGGBB] [--format f] "
         "[--mips | --levels n] [--version 0|1|2] [--address a] [--lod-bias b] [--cube] [--frames n] "
         "[--durations d,...] [--sequence i,...] [--loop-start n]",
         "Writes a checkerboard as a texture file or a picture (--frames: each frame shifted by a square).",
         &RunChecker},
        {"draw",
         "<source.txt> <output.ZRT|png|tga|bmp|jpg|ICO|folder> [--format f] [--mips | --levels n] [--version 0|1|2] "
         "[--address a] [--lod-bias b] [--frames n [--grow g]]",
         "Draws a picture from a text of shapes (size, background, disc, ring, arc, ticks, line, rect, frame, "
         "polygon) as a texture file, a picture or an icon (.ICO: one PNG entry); with --frames, n texture files 00.ZRT... into the folder, "
         "the shapes growing to g times their size (default 2) and fading out.",
         &RunDraw},
        {"checksum", "<file>...", "Writes the checksum at offset 7 of texture files (.ZRT) made without one; other files are refused.",
         &RunChecksum},
        {"mesh",
         "<input.obj> <output.ZRM> [--skeleton skeleton.txt] [--shader file.ZRS] [--node name] "
         "[--nodes] [--version 2|3|4]",
         "Writes a mesh file from a Wavefront OBJ file and its MTL materials (--skeleton: a skinned body).",
         &RunMesh},
        {"skeleton", "<input.txt> <output.ZRSK> [--version 1|2|3|4]", "Writes a skeleton file from its text.",
         &RunSkeleton},
        {"animation", "<input.txt> <output.ZRA> --skeleton skeleton.txt [--older-layout]",
         "Writes an animation file from its text and the skeleton's.", &RunAnimation},
        {"car", "<input.txt> <output.ZRC>",
         "Writes a car description from \"field value...\" lines (named as CarDescription's figures).", &RunCar},
        {"character", "<input.txt> <output.ZRC> [--version 0|1|2]",
         "Writes a character description from \"joint PARENT CHILD [field value...]\" and \"combo FILE\" lines.",
         &RunCharacter},
        {"mission", "<input.txt> <output.zrScript>",
         "Writes a serialisation dump from node lines and their values in dump order.", &RunMission},
        {"ghost", "<input.txt> <output.zrGhost>",
         "Writes a ghost file (a recorded rival) from driver, car and \"drive SECONDS inputs...\" lines (see "
         "tools/zrdata/ghost_source.h).",
         &RunGhost},
        {"cam", "<input.txt> <output.CAM> [--version 1|2|3]", "Writes a camera-mode file from its text.",
         &RunCamera},
        {"world", "<source.txt> <output.ZRW> [--map <output.ZRT>]",
         "Writes a world file from its text source (collision mesh, generated track, networks, meshes, "
         "objects, markers; see tools/zrdata/world_command.cpp); --map also writes its mini-map image.",
         &RunWorld},
        {"sky", "<source.txt> <folder>",
         "Writes a sky folder's Lighting.QNS and Flare.QNS from a key/value text (see "
         "tools/zrdata/sky_command.cpp).",
         &RunSky},
        {"grammar", "<scanner.lex> <report.xml> <output.cgt>",
         "Writes the script language's grammar tables from its scanner source and the LALR(1) automaton "
         "that the parser generator reports as XML.",
         &RunGrammar},
        {"updatekey", "<name>",
         "Makes a key pair for signing updates: <name>.pub (the game's UpdatePublicKey) and <name>.key "
         "(secret, owner-only).",
         &RunUpdateKey},
        {"updatesign", "<manifest> --version <text> --key <file> <files...>",
         "Writes an update's manifest (each file's name, size and SHA-256) and its signature <manifest>.sig.",
         &RunUpdateSign},
    };
    return table;
}

// Errors go to stderr, so they stay apart from help requested on stdout. The message is passed as
// an argument and not as the format, so a percent sign in a file name prints as it is.
void PrintError(const std::string& message) {
    std::fprintf(stderr, "zrdata: %s\n", message.c_str());
}

// Returns the exit code so that a command can report and leave in one statement, as in "return
// UsageError(self, error)".
int UsageError(const Command& command, const std::string& message) {
    PrintError(message);
    std::fprintf(stderr, "usage: zrdata %s %s\n", command.name, command.synopsis);
    return kExitUsage;
}

// Parses the arguments of commands that take one input, one output and an optional --version. A
// result of 0 means that all three outputs are set and the command can go on; otherwise the error
// is already printed and the result is the exit code to return. The input and output are left
// untouched on failure, but the version may already have been overwritten.
int ReadSourceArguments(const Command& command, const std::vector<std::string>& args, int32_t lowest, int32_t highest,
                        std::string* input, std::string* output, int32_t* version) {
    std::vector<std::string> positional;
    *version = highest;
    // Options may stand anywhere among the files. If --version is repeated, the last value wins,
    // though each one must be in range.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--version") {
            // The order of the tests matters: the first guards the access to the next argument,
            // and the range tests read the number that ToInt stored.
            if (i + 1 >= args.size() || !ToInt(args[i + 1], version) || *version < lowest || *version > highest) {
                std::string values;
                // Joins the accepted versions into a phrase: for 1 to 3 it yields "1, ", "2 or "
                // and "3", which reads "1, 2 or 3".
                for (int32_t v = lowest; v <= highest; ++v)
                    values += std::to_string(v) + (v + 1 == highest ? " or " : v < highest ? ", " : "");
                return UsageError(command, "--version is " + values);
            }
            // Steps over the value, so that in "in.txt --version 2 out.CAM" the 2 is not counted
            // as a file.
            ++i;
        } else if (args[i].size() > 2 && args[i].compare(0, 2, "--") == 0) {
            return UsageError(command, "unknown option " + args[i]);
        } else {
            positional.push_back(args[i]);
        }
    }
    // Checked after the loop, because the files may come before or after the option.
    if (positional.size() != 2) return UsageError(command, "expected an input text and an output file");
    *input = positional[0];
    *output = positional[1];
    return 0;
}

// Sorts arguments into positional ones and flags, keeping their order. Flags must match an allowed
// name exactly and take no value: a word after a flag counts as positional. Both lists are
// appended to, not cleared, and may be partly filled when the result is false.
bool SplitArguments(const std::vector<std::string>& args, const std::vector<std::string>& allowed,
                    std::vector<std::string>* positional, std::vector<std::string>* options,
                    std::string* error) {
    for (const std::string& a : args) {
        // A bare "--" and words with a single dash, such as "-5", pass as positional arguments.
        if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            bool known = false;
            for (const std::string& name : allowed)
                known = known || a == name;
            if (!known) {
                *error = "unknown option " + a;
                return false;
            }
            options->push_back(a);
        } else {
            positional->push_back(a);
        }
    }
    return true;
}

// Expects the name with its dashes, as SplitArguments stored it.
bool HasOption(const std::vector<std::string>& options, const std::string& name) {
    for (const std::string& o : options)
        if (o == name) return true;
    return false;
}

// The sink is added before anything else, so that messages logged while a command runs find it in
// place.
int Main(int argc, char** argv) {
    // Messages of the engine code (the line reader's, the file layer's) go to the terminal.
    GlobalLog().AddSink(new ConsoleSink(stderr));
    // This test must precede the reads below: it guarantees that argv[1] exists and that argv + 2
    // is not past argv + argc. With the command name alone, the argument list is simply empty.
    if (argc < 2) {
        PrintUsage(stderr);
        return kExitUsage;
    }
    std::string name = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    // Help is handled before the lookup because it has no entry in the table. Asked for, it prints
    // to stdout and succeeds; the same text shown after a mistake goes to stderr with the usage
    // exit code.
    if (name == "help" || name == "--help" || name == "-h") {
        if (!args.empty()) {
            const Command* c = FindCommand(args[0]);
            if (!c) {
                PrintError("unknown command " + args[0]);
                return kExitUsage;
            }
            std::printf("usage: zrdata %s %s\n  %s\n", c->name, c->synopsis, c->summary);
            return kExitOk;
        }
        PrintUsage(stdout);
        return kExitOk;
    }
    const Command* command = FindCommand(name);
    if (!command) {
        PrintError("unknown command " + name);
        PrintUsage(stderr);
        return kExitUsage;
    }
    return command->run(args);
}

}  // namespace zr::tools

// Stands outside the namespace because the language requires the program's entry point to be a
// global function.
int main(int argc, char** argv) {
    return zr::tools::Main(argc, argv);
}
