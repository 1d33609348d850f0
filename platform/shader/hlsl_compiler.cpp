/*
 * Turns the HLSL text of one vertex or pixel stage into GLSL plus reflection, and holds the
 * lookups on that reflection. CompileHlsl checks the profile, entry point and defines and prepares
 * the text. Then, under one process-wide lock, it parses and links with glslang, validates the
 * SPIR-V and hands it to TranslateToGlsl. Includer serves headers to the parser; when a pixel
 * shader needs a generated entry point, it first reads them ahead so that the wrapper writer can
 * see their structures. Errors and front-end warnings are collected in one string, and ok becomes
 * true only after the last step.
 */
#include "platform/shader/hlsl_compiler.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv-tools/libspirv.hpp>

#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>

#include "core/base/include_budget.h"
#include "platform/shader/glsl_backend.h"
#include "platform/shader/hlsl_source.h"

namespace zr::platform {
namespace {

// glslang keeps process-wide tables: it is started once and compilations take turns.
std::mutex g_compileLock;
std::once_flag g_glslangStarted;

constexpr int kMaxIncludeDepth = 32;

// Used for the entry point and for define names. Define names are pasted into preprocessor text,
// so a space or line break in one would change what the line means. An empty string is not a name.
bool IsIdentifier(std::string_view s) {
    // The casts matter where char is signed: passing a negative value to isalpha or isalnum is
    // undefined behaviour.
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

// Resolves #include through the caller's function and prepares each included text like the main
// source, so that structures and semantics in headers get the same treatment.
class Includer : public glslang::TShader::Includer {
public:
    Includer(const ShaderIncludeFunc& resolve, ShaderStage stage) : resolve_(resolve), stage_(stage) {}

    // Every #include, quoted or in angle brackets, is resolved once, by the caller's function: the
    // compiler asks includeSystem after includeLocal finds nothing.
    IncludeResult* includeLocal(const char*, const char*, size_t) override { return nullptr; }
    IncludeResult* includeSystem(const char* name, const char* includer, size_t depth) override {
        return Include(name, includer, depth);
    }
    // Frees what Include and Failure allocate. Both put the heap string that backs the header text
    // in userData, so the text stays valid until the compiler releases the result.
    void releaseInclude(IncludeResult* result) override {
        if (!result) return;
        delete static_cast<std::string*>(result->userData);
        delete result;
    }

    // The prepared text of every file included so far (for the entry-point wrapper).
    const std::vector<std::string>& Texts() const { return texts_; }

    // Reads includes ahead of the compiler, following #include lines of the given text (without
    // regard to #if), so that the wrapper writer sees the structures that headers define.
    void Preload(const std::string& text, const std::string& name, int depth) {
        if (depth > kMaxIncludeDepth || !resolve_) return;
        for (const hlsl::Token& t : hlsl::Tokenize(text)) {
            if (t.kind != hlsl::Token::Directive) continue;
            std::string_view d = t.text.substr(1);
            while (!d.empty() && std::isspace(static_cast<unsigned char>(d.front())))
                d.remove_prefix(1);
            if (d.substr(0, 7) != "include") continue;
            const size_t open = d.find_first_of("\"<");
            if (open == std::string_view::npos) continue;
            const size_t close = d.find_first_of("\">", open + 1);
            if (close == std::string_view::npos) continue;
            const std::string file(d.substr(open + 1, close - open - 1));
            // Each file name is followed once, which also ends the recursion when headers include
            // each other. The key is the name as written in the #include line.
            if (!preloaded_.insert(file).second) continue;
            std::string content;
            // A file that cannot be resolved is skipped without a message, since the line may sit
            // in a disabled #if branch. If the compiler does reach it, Include reports the
            // failure.
            if (!resolve_(file, name, &content)) continue;
            std::string prepared = hlsl::PrepareSource(content, stage_).text;
            texts_.push_back(prepared);
            // Passes the local string, not the element of texts_: the recursive call appends to
            // that vector, and a reallocation would invalidate a reference into it.
            Preload(prepared, file, depth + 1);
        }
    }

private:
    // Serves one #include during the parse. Unlike Preload it does not remember names, so a header
    // included twice is resolved, prepared and counted twice.
    IncludeResult* Include(const char* name, const char* includer, size_t depth) {
        const std::string file = name ? name : "";
        if (!resolve_) return Failure(file + ": includes are not available here");
        if (depth > static_cast<size_t>(kMaxIncludeDepth))
            return Failure(file + ": includes nested too deep");
        // A header included many times by headers that are themselves included many times grows
        // without end: one compilation reads a bounded number of includes and bytes.
        if (++includes_ > IncludeBudget::kMaxIncludes)
            return Failure(file + ": more includes than one compilation may read");
        std::string content;
        if (!resolve_(file, includer ? includer : "", &content)) return Failure(file + " was not found");
        // Counts the bytes as the resolver returned them, before PrepareSource changes the text.
        includedBytes_ += static_cast<int64_t>(content.size());
        if (includedBytes_ > IncludeBudget::kMaxBytes)
            return Failure(file + ": more included bytes than one compilation may read");
        auto* text = new std::string(hlsl::PrepareSource(content, stage_).text);
        return new IncludeResult(file, text->data(), text->size(), text);
    }

    // An empty header name is glslang's sign for a failed include; the header text is then taken
    // as the error message.
    IncludeResult* Failure(const std::string& why) {
        auto* text = new std::string(why);
        return new IncludeResult(std::string(), text->data(), text->size(), text);
    }

    // A reference to the caller's function, not a copy: the request must outlive the Includer.
    const ShaderIncludeFunc& resolve_;
    ShaderStage stage_;
    std::set<std::string> preloaded_;
    std::vector<std::string> texts_;
    // Both totals run over the whole life of the object and are never reset, so the limits hold
    // per compilation only because CompileHlsl makes a new Includer each time.
    int32_t includes_ = 0;
    int64_t includedBytes_ = 0;
};

// glslang writes "ERROR: name:12: 'x' : message"; callers get "name(12): error: 'x' : message".
// Summary lines ("2 compilation errors. No code generated.") are dropped.
std::string FormatMessages(const std::string& log) {
    std::istringstream in(log);
    std::string line, out;
    while (std::getline(in, line)) {
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        if (line.empty()) continue;
        std::string kind;
        std::string rest = line;
        if (line.rfind("ERROR: ", 0) == 0) {
            kind = "error";
            rest = line.substr(7);
        } else if (line.rfind("WARNING: ", 0) == 0) {
            kind = "warning";
            rest = line.substr(9);
        }
        if (rest.find("compilation errors.") != std::string::npos ||
            rest.find("No code generated") != std::string::npos ||
            rest.find("HLSL parsing failed") != std::string::npos)
            continue;
        for (const char* stage : {"Linking vertex stage: ", "Linking fragment stage: "})
            if (rest.rfind(stage, 0) == 0) rest = rest.substr(std::strlen(stage));
        // name:line: text   (the name may itself hold colons, the line number is the last field)
        const size_t sep = rest.find(": ");
        const size_t numEnd = sep == std::string::npos ? std::string::npos : sep;
        size_t numBegin = numEnd == std::string::npos ? std::string::npos : rest.rfind(':', numEnd - 1);
        // For "a/b.fx:12: bad", sep is 9 and numBegin is 6, so the number is "12" and the result
        // reads "a/b.fx(12): error: bad". A line without a severity prefix, or without digits
        // between the two colons, falls through to the plain form below.
        if (!kind.empty() && numBegin != std::string::npos && numBegin + 1 < numEnd) {
            const std::string number = rest.substr(numBegin + 1, numEnd - numBegin - 1);
            const bool digits =
                !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
            if (digits) {
                std::string name = rest.substr(0, numBegin);
                // glslang names a string by its index when it has no name of its own, hence the
                // test for "0".
                if (name == "0" || name.empty()) name = "source";
                out += name + "(" + number + "): " + kind + ": " + rest.substr(numEnd + 2) + "\n";
                continue;
            }
        }
        out += (kind.empty() ? "" : kind + ": ") + rest + "\n";
    }
    return out;
}

}  // namespace

bool ParseShaderProfile(std::string_view text, ShaderProfile* profile) {
    // The length test comes first, as the fixed indexes up to text[5] below rely on it.
    if (text.size() != 6 || text[2] != '_' || text[4] != '_') return false;
    ShaderProfile p;
    if (hlsl::EqualsNoCase(text.substr(0, 2), "vs"))
        p.stage = ShaderStage::Vertex;
    else if (hlsl::EqualsNoCase(text.substr(0, 2), "ps"))
        p.stage = ShaderStage::Pixel;
    else
        return false;
    if (text[3] < '1' || text[3] > '3') return false;
    p.major = text[3] - '0';
    const char m = static_cast<char>(std::tolower(static_cast<unsigned char>(text[5])));
    if (m >= '0' && m <= '9')
        p.minor = m - '0';
    else if (m == 'a' || m == 'b')
        p.minor = m == 'a' ? 1 : 2;
    else
        return false;
    // Letters and digits share minor numbers: "ps_2_a" and "ps_2_1" both give minor 1. This flag
    // keeps them apart, so the first is accepted and the second refused. "vs_2_b" is refused too,
    // because b exists for pixel shaders only.
    const bool letter = m == 'a' || m == 'b';
    bool known = false;
    if (p.major == 1)
        known = !letter && (p.stage == ShaderStage::Vertex ? p.minor == 1 : (p.minor >= 1 && p.minor <= 4));
    if (p.major == 2) known = p.minor == 0 || (letter && (m == 'a' || p.stage == ShaderStage::Pixel));
    if (p.major == 3) known = p.minor == 0 && !letter;
    if (!known) return false;
    // Written only on success, so a refused text leaves the caller's profile as it was. A null
    // profile just tests the text.
    if (profile) *profile = p;
    return true;
}

// For a non-array, i is ignored. For an array it is not checked against elements:
// "ps_Globals.Tint" with i = 2 gives "ps_Globals.Tint[2]" whatever the length.
std::string ShaderConstant::ElementName(int i) const {
    if (!isArray) return glslName;
    return glslName + "[" + std::to_string(i) + "]";
}

// Compares the full name with exact letter case, so a structure member needs its path, as in
// "Light.Colour". The pointer returned here, as in the two lookups below, points into the vector
// and is good only while that stays unchanged; null means no match.
const ShaderConstant* ShaderReflection::FindConstant(std::string_view name) const {
    for (const auto& c : constants)
        if (c.name == name) return &c;
    return nullptr;
}

const ShaderSampler* ShaderReflection::FindSampler(std::string_view name) const {
    for (const auto& s : samplers)
        if (s.name == name) return &s;
    return nullptr;
}

const ShaderVarying* ShaderReflection::FindVarying(std::string_view semantic) const {
    // The stored semantics are normalised, so the wanted one must be too before a plain comparison
    // can match.
    const std::string want = hlsl::NormaliseSemantic(semantic);
    for (const auto& v : varyings)
        if (v.semantic == want) return &v;
    return nullptr;
}

CompiledShader CompileHlsl(const HlslCompileRequest& request) {
    CompiledShader result;
    const std::string sourceName = request.sourceName.empty() ? "source" : request.sourceName;
    // Every failing exit goes through here. The text is appended, so warnings and errors gathered
    // earlier are kept, and an empty text adds nothing of its own. The GLSL is cleared in case the
    // translation had begun to fill it; the reflection is not, so check ok before using it.
    auto fail = [&](const std::string& why) {
        result.ok = false;
        result.glsl.clear();
        result.errors += why;
        if (!result.errors.empty() && result.errors.back() != '\n') result.errors += '\n';
        return result;
    };

    if (!ParseShaderProfile(request.profile, &result.profile))
        return fail(sourceName + ": unknown shader profile \"" + request.profile + "\"");
    result.stage = result.profile.stage;
    if (!IsIdentifier(request.entryPoint))
        return fail(sourceName + ": entry point \"" + request.entryPoint + "\" is not a name");

    // The defines travel as a separate preamble and not as lines put before the source, so line
    // numbers in messages still match the source.
    std::string preamble;
    for (const ShaderDefine& d : request.defines) {
        if (!IsIdentifier(d.name)) return fail(sourceName + ": define \"" + d.name + "\" is not a name");
        // A line break would end the #define, and the rest of the value would be compiled as
        // source.
        if (d.value.find_first_of("\r\n") != std::string::npos)
            return fail(sourceName + ": the value of define " + d.name + " spans lines");
        preamble += "#define " + d.name + " " + d.value + "\n";
    }

    const EShLanguage language = result.stage == ShaderStage::Vertex ? EShLangVertex : EShLangFragment;
    hlsl::PreparedSource prepared = hlsl::PrepareSource(request.source, result.stage);
    result.reflection.usesVPos = prepared.usesVPos;
    result.reflection.usesVFace = prepared.usesVFace;

    // Held until the function returns, so the include function runs under it. That function must
    // not call CompileHlsl: the mutex is not recursive.
    std::lock_guard<std::mutex> lock(g_compileLock);
    std::call_once(g_glslangStarted, [] { glslang::InitializeProcess(); });

    Includer includer(request.include, result.stage);
    std::string wrapper;
    std::string entry = request.entryPoint;
    if (result.stage == ShaderStage::Pixel && (prepared.usesVPos || prepared.usesVFace)) {
        // The headers are read before the parse because the wrapper must be complete text by then,
        // while the compiler asks for includes only during parsing. The source's own text is put
        // ahead of them in the list.
        includer.Preload(prepared.text, sourceName, 0);
        std::vector<std::string> texts = includer.Texts();
        texts.insert(texts.begin(), prepared.text);
        std::string why;
        if (!hlsl::WritePixelEntryWrapper(texts, request.entryPoint, &wrapper, &why))
            return fail(sourceName + ": " + why);
        entry = hlsl::kWrapperEntryPoint;
    }

    glslang::TShader shader(language);
    // glslang keeps the pointers it is given for the strings, lengths, names and preamble, so
    // these locals must stay alive and unchanged until parse has run.
    const char* strings[2] = {prepared.text.c_str(), wrapper.c_str()};
    const int lengths[2] = {static_cast<int>(prepared.text.size()), static_cast<int>(wrapper.size())};
    // The wrapper is a second string with its own name, so an error in it is not reported against
    // a line of the source.
    const std::string wrapperName = sourceName + " (generated entry point)";
    const char* names[2] = {sourceName.c_str(), wrapperName.c_str()};
    shader.setStringsWithLengthsAndNames(strings, lengths, names, wrapper.empty() ? 1 : 2);
    shader.setPreamble(preamble.c_str());
    shader.setEntryPoint(entry.c_str());
    shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientOpenGL, 100);
    // SPIR-V 1.0 for OpenGL 4.5 is what the validator below checks against; change the two
    // together.
    shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    // Makes glslang write the HLSL semantics into the SPIR-V as decorations, which it leaves out
    // otherwise.
    shader.setEnvTargetHlslFunctionality1();
    // These settings take effect in program.mapIO(), which has to run after a successful link.
    shader.setAutoMapLocations(true);
    shader.setAutoMapBindings(true);
    // Constant blocks get bindings far from the samplers, so that sampler sN keeps binding N.
    shader.setShiftBinding(glslang::EResUbo, 64);

    const auto messages = static_cast<EShMessages>(EShMsgReadHlsl | EShMsgSpvRules | EShMsgHlslDX9Compatible |
                                                   EShMsgHlslLegalization);
    const bool parsed = shader.parse(GetDefaultResources(), 100, false, messages, includer);
    // The log is read on success too, so that warnings reach the caller. This assignment replaces
    // errors, which is still empty here.
    result.errors = FormatMessages(shader.getInfoLog());
    if (!parsed) return fail("");

    // Declared after the shader so that it is destroyed before it, as glslang requires of a
    // program and the shaders linked into it.
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(messages) || !program.mapIO()) {
        result.errors += FormatMessages(program.getInfoLog());
        return fail(sourceName + ": cannot link the stage (is there an entry point " + entry + "?)");
    }

    std::vector<uint32_t> spirv;
    spv::SpvBuildLogger logger;
    glslang::SpvOptions options;
    options.disableOptimizer = false;  // HLSL needs legalisation (samplers passed to functions, ...)
    // Validation is left to SPIRV-Tools below, where the messages can be captured for the caller.
    options.validate = false;
    glslang::GlslangToSpv(*program.getIntermediate(language), spirv, &logger, &options);
    const std::string spirvMessages = logger.getAllMessages();
    // The generator's messages are passed on only in this case; with SPIR-V present they are
    // dropped.
    if (spirv.empty()) return fail(sourceName + ": no SPIR-V was generated\n" + spirvMessages);

    std::string validation;
    spvtools::SpirvTools tools(SPV_ENV_OPENGL_4_5);
    tools.SetMessageConsumer([&](spv_message_level_t, const char*, const spv_position_t&,
                                 const char* message) { validation += std::string(message) + "\n"; });
    if (!tools.Validate(spirv))
        return fail(sourceName + ": the compiler produced invalid SPIR-V:\n" + validation);

    std::string why;
    // Relies on result.profile, set at the top, and fills the rest of result in place, next to the
    // usesVPos and usesVFace flags stored earlier.
    if (!detail::TranslateToGlsl(spirv, result.stage, request.depthZeroToOne, &result, &why))
        return fail(sourceName + ": " + why);
    result.ok = true;
    return result;
}

}  // namespace zr::platform
