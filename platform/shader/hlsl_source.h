// Text-level preparation of HLSL sources before the compiler sees them (internal to the shader
// layer): blanking effect-file syntax, mapping legacy semantics, and writing the entry point that
// wraps a pixel shader which reads VPOS or VFACE.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/shader/hlsl_compiler.h"

namespace zr::platform::hlsl {

struct Token {
    enum Kind { Identifier, Number, String, Punctuation, Directive };
    Kind kind = Punctuation;
    size_t begin = 0;
    size_t end = 0;
    int line = 1;
    std::string_view text;
};

// Splits HLSL text into tokens; comments and white space are dropped, a preprocessor line is one
// Directive token.
std::vector<Token> Tokenize(std::string_view text);

struct PreparedSource {
    std::string text;        // same number of lines as the input
    bool usesVPos = false;   // pixel stage: a VPOS semantic appears
    bool usesVFace = false;  // pixel stage: a VFACE semantic appears
};

// Blanks techniques, sampler_state blocks and top-level texture, string and shader variables, and
// maps POSITION (POSITION0, POSITIONT) to SV_Position. Every removed character becomes a blank, so
// line numbers in messages still match the file.
PreparedSource PrepareSource(std::string_view text, ShaderStage stage);

// Writes the entry point "zr_entry" that feeds the source's entry point (named entryPoint) with
// VPOS (the pixel's window position without the half-pixel: whole pixel numbers) and
// VFACE (+1 for front faces, -1 for back faces) from GL's built-ins. `sources` holds the prepared
// text of the source and of every file it includes, where the structures of the parameters are
// looked up. False with *error when the entry point cannot be read.
constexpr const char* kWrapperEntryPoint = "zr_entry";
bool WritePixelEntryWrapper(const std::vector<std::string>& sources, const std::string& entryPoint,
                            std::string* wrapper, std::string* error);

// Upper case with the index appended when it has none: "texcoord" -> "TEXCOORD0", "COLOR1" -> "COLOR1".
std::string NormaliseSemantic(std::string_view semantic);
// Splits a normalised semantic into name and index ("TEXCOORD3" -> "TEXCOORD", 3).
void SplitSemantic(std::string_view semantic, std::string* name, int* index);

bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace zr::platform::hlsl
