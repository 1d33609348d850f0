// The subcommands of zrdata and what they share.
//
// Each subcommand is one entry of the command table: a name, the synopsis of its arguments, a
// one-line summary and the function that runs it. A function gets the arguments after the
// subcommand's name and returns the process's exit status (kExitOk, kExitData or kExitUsage).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/zrdata/text_source.h"

namespace zr {
struct MeshData;
struct MeshMaterialData;
}

namespace zr::platform {
struct Image;
}

namespace zr::tools {

constexpr int kExitOk = 0;
constexpr int kExitData = 1;   // the input could not be read or is wrong, or the output not written
constexpr int kExitUsage = 2;  // the command line is wrong

struct Command {
    const char* name;
    const char* synopsis;  // the arguments, as in the usage text
    const char* summary;
    int (*run)(const std::vector<std::string>& args);
};

// Every subcommand, in the order the usage text lists them.
const std::vector<Command>& CommandTable();
// The subcommand of that name, or null.
const Command* FindCommand(const std::string& name);

// Prints "zrdata: <message>" to stderr.
void PrintError(const std::string& message);
// Prints the usage error and the subcommand's synopsis; returns kExitUsage.
int UsageError(const Command& command, const std::string& message);

// Splits arguments into positional ones and "--name" options; options not in allowed are a usage
// error (false, with the message in error).
bool SplitArguments(const std::vector<std::string>& args, const std::vector<std::string>& allowed,
                    std::vector<std::string>* positional, std::vector<std::string>* options,
                    std::string* error);
bool HasOption(const std::vector<std::string>& options, const std::string& name);
// The arguments "<input> <output> [--version N]" of a file writer: N from lowest to highest, the
// highest without the option. A wrong argument is a usage error: its exit code is returned, else 0.
int ReadSourceArguments(const Command& command, const std::vector<std::string>& args, int32_t lowest, int32_t highest,
                        std::string* input, std::string* output, int32_t* version);

// A texture file (A8R8G8B8, one level) of one picture; false with the reason.
bool BuildPictureTexture(const platform::Image& picture, std::vector<uint8_t>* bytes, std::string* error);

// Reads a whole file from disk; false with a printed error when it cannot be read.
bool ReadInputFile(const std::string& path, std::string* bytes);
// Reads a text source (its UTF-8 mark, when it has one, dropped); a file of another kind is refused
// by naming the kind found and the one expected ("x.obj is a WAV sound, not an OBJ mesh").
bool ReadTextSource(const std::string& path, const std::string& expected, std::string* text);
// Writes the bytes to a temporary file beside path and renames it over path, creating missing
// folders; false with a printed error when that fails (an old file then stays as it was), or when
// path is refused (RefuseOutputs).
bool WriteOutputFile(const std::string& path, const std::vector<uint8_t>& bytes);
// A command's outputs, all checked (RefuseOutputs) before the first is written: one refused, none
// is written.
struct OutputBytes {
    std::string path;
    std::vector<uint8_t> bytes;
};
bool WriteOutputFiles(const std::vector<OutputBytes>& files);
// The same without the check: for a command that rewrites the file it read (checksum).
bool ReplaceFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Every file a command reads is noted (ReadInputFile notes its own; a reader of another kind, or a
// file a source names, such as a texture a material names, calls NoteInput, whether it exists or
// not), with what it is to the command ("the material library of x.obj"; empty: an input). A file
// noted twice keeps the first role given.
void NoteInput(const std::string& path, const std::string& role);
// True, with a printed error for each, when writing the outputs would replace a noted input or one
// output another: the same file (device and inode) as the file the writer would replace, found as
// the writer finds it (folders and the name matched ignoring case), whatever name either was given
// by; for a file that does not exist, the same name in the same folder, ignoring case. A command
// with several outputs checks them all at once, before it writes the first.
bool RefuseOutputs(const std::vector<std::string>& outputs);

// The file a name held by a source stands for (a material library an OBJ names, a texture an MTL
// names), found as the game finds its files: relative to the folder of the source, '\' or '/'
// between folders, "." parts dropped (".\Wood.tga"), each part matched ignoring case where it is
// not spelled as on disk. The path on disk; for a file that does not exist, the path it would have
// (found false).
std::string SourceNamePath(const std::string& source, const std::string& name, bool* found = nullptr);

// Numbers, lines and "file:line: " prefixes of the text sources: tools/zrdata/text_source.h.

// The mesh of a Wavefront OBJ file and its MTL materials, as `zrdata mesh` reads it (not skinned,
// default shaders); false with a printed error.
bool ReadObjMesh(const std::string& path, const std::string& nodeName, MeshData* out);
// One material of an MTL file, as a mesh's material made from it; false with a printed error.
bool ReadMtlMaterial(const std::string& path, const std::string& name, MeshMaterialData* out);

// The subcommands.
int RunLanguage(const std::vector<std::string>& args);
int RunTone(const std::vector<std::string>& args);
int RunToneOgg(const std::vector<std::string>& args);
int RunTexture(const std::vector<std::string>& args);
int RunChecker(const std::vector<std::string>& args);
int RunDraw(const std::vector<std::string>& args);
int RunGhost(const std::vector<std::string>& args);
int RunChecksum(const std::vector<std::string>& args);
int RunMesh(const std::vector<std::string>& args);
int RunSkeleton(const std::vector<std::string>& args);
int RunAnimation(const std::vector<std::string>& args);
int RunCar(const std::vector<std::string>& args);
int RunCharacter(const std::vector<std::string>& args);
int RunMission(const std::vector<std::string>& args);
int RunCamera(const std::vector<std::string>& args);
int RunWorld(const std::vector<std::string>& args);
int RunSky(const std::vector<std::string>& args);
int RunGrammar(const std::vector<std::string>& args);
int RunUpdateKey(const std::vector<std::string>& args);
int RunUpdateSign(const std::vector<std::string>& args);

}  // namespace zr::tools
