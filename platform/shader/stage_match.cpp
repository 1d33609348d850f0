/*
 * Rewrites a pixel stage's GLSL so that its inputs have the component counts the vertex stage
 * writes. Each pixel varying is looked up by semantic in the vertex reflection; one the vertex
 * stage lacks becomes a constant, and one of another width is redeclared with its uses cut or
 * padded. The edits go into a working copy, so the caller's string is assigned only after every
 * varying has been handled.
 */
#include <cctype>
#include <string>

#include "platform/shader/hlsl_compiler.h"

namespace zr::platform {
namespace {

std::string GlslType(int components, bool integer) {
    if (components <= 1) return integer ? "int" : "float";
    return std::string(integer ? "ivec" : "vec") + std::to_string(components);
}

bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Replaces every whole-word occurrence of `word` with `with`.
std::string ReplaceWord(const std::string& text, const std::string& word, const std::string& with) {
    std::string out;
    size_t at = 0;
    for (;;) {
        const size_t hit = text.find(word, at);
        if (hit == std::string::npos) break;
        // A hit inside a longer name is copied unchanged: looking for v_TEXCOORD1 leaves
        // v_TEXCOORD10 alone.
        const bool startOk = hit == 0 || !IsWordChar(text[hit - 1]);
        const bool endOk = hit + word.size() >= text.size() || !IsWordChar(text[hit + word.size()]);
        out.append(text, at, hit - at);
        out += (startOk && endOk) ? with : word;
        // The search goes on in the input after the hit, never in the output, so a replacement
        // that contains the word itself is not replaced again.
        at = hit + word.size();
    }
    out.append(text, at, std::string::npos);
    return out;
}

// The input declaration of a varying ("in vec2 v_TEXCOORD0;"), found by its exact text; the
// writer may put interpolation qualifiers in front, which stay.
size_t FindInputDeclaration(const std::string& glsl, const ShaderVarying& v, std::string* declaration) {
    const std::string want = "in " + GlslType(v.components, v.integer) + " " + v.glslName + ";";
    size_t at = 0;
    while ((at = glsl.find(want, at)) != std::string::npos) {
        if (at == 0 || !IsWordChar(glsl[at - 1])) {
            *declaration = want;
            return at;
        }
        at += want.size();
    }
    return std::string::npos;
}

// Widens a value with zeros, and with 1.0 for the fourth component: have 2 and want 4 give
// "vec4(name, 0.0, 1.0)".
std::string Padded(const std::string& name, int have, int want) {
    std::string e = GlslType(want, false) + "(" + name;
    for (int c = have; c < want; ++c)
        e += c == 3 ? ", 1.0" : ", 0.0";
    return e + ")";
}

std::string DefaultValue(int components) {
    if (components <= 1) return "0.0";
    std::string e = GlslType(components, false) + "(";
    for (int c = 0; c < components; ++c)
        e += std::string(c ? ", " : "") + (c == 3 ? "1.0" : "0.0");
    return e + ")";
}

}  // namespace

bool MatchPixelToVertex(const CompiledShader& vertex, const CompiledShader& pixel, std::string* glsl,
                        std::string* error) {
    std::string text = pixel.glsl;
    static const char kMark[] = "\x01zr_declaration\x01";
    for (const ShaderVarying& in : pixel.reflection.varyings) {
        const ShaderVarying* out = vertex.reflection.FindVarying(in.semantic);
        if (out && out->integer != in.integer) {
            if (error)
                *error = "varying " + in.semantic + " is " + (out->integer ? "an integer" : "a float") +
                         " in the vertex stage and " + (in.integer ? "an integer" : "a float") +
                         " in the pixel stage";
            return false;
        }
        // Equal widths need no edit, so the declaration is not even looked for.
        if (out && out->components == in.components) continue;
        std::string declaration;
        const size_t at = FindInputDeclaration(text, in, &declaration);
        if (at == std::string::npos) {
            if (error) *error = "cannot find the pixel stage's declaration of " + in.glslName;
            return false;
        }
        if (!out) {
            // Only float varyings get a default; a missing integer one fails the match.
            if (in.integer) {
                if (error) *error = "the vertex stage does not write the integer varying " + in.semantic;
                return false;
            }
            // A constant with the varying's name: the code that reads it stays as it is.
            size_t lineStart = text.rfind('\n', at);
            // The cut starts at the line's beginning, so that interpolation qualifiers before "in"
            // go too and do not end up in front of "const".
            lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
            text.replace(lineStart, at + declaration.size() - lineStart,
                         "const " + GlslType(in.components, false) + " " + in.glslName + " = " +
                             DefaultValue(in.components) + ";");
            continue;
        }
        // The mark hides the declaration while the uses are rewritten; otherwise the name in it
        // would be turned into an expression as well.
        text.replace(at, declaration.size(), kMark);
        const std::string swizzle = std::string("xyzw").substr(0, static_cast<size_t>(in.components));
        // A vec4 written and a vec2 read gives "name.xy"; a vec2 written and a vec4 read gives the
        // padded constructor.
        const std::string use = out->components > in.components
                                    ? in.glslName + "." + swizzle
                                    : Padded(in.glslName, out->components, in.components);
        // The brackets let a swizzle that already follows the name apply to the whole expression.
        text = ReplaceWord(text, in.glslName, "(" + use + ")");
        const size_t mark = text.find(kMark);
        // The size leaves out the literal's closing NUL, which is not in the text.
        text.replace(mark, sizeof kMark - 1,
                     "in " + GlslType(out->components, out->integer) + " " + in.glslName + ";");
    }
    if (glsl) *glsl = text;
    return true;
}

}  // namespace zr::platform
