/*
 * Turns one SPIR-V stage into GLSL 3.30 with SPIRV-Cross and describes its constants, samplers,
 * inputs and outputs in the stage's reflection. TranslateToGlsl first refuses the resource kinds
 * it cannot map, then renames blocks, samplers, inputs and outputs, and compiles after that,
 * because the text is written from the names and decorations set by then. ConstantWalker works on
 * both sides of the compile: CollectNames saves the HLSL member names before it, and Walk pairs
 * them with the emitted names after it. A failure returns false with the reason in *error and can
 * leave the reflection partly filled.
 */
#include "platform/shader/glsl_backend.h"

#include <spirv_cross_c.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "platform/shader/hlsl_source.h"

namespace zr::platform::detail {
namespace {

// Owns the SPIRV-Cross context and with it the parsed module, the compiler, the resource lists and
// the strings the library hands out, which all end with it. A copy would destroy the context
// twice, and the error callback holds this object's address, so the object has to stay where it
// was built.
class Context {
public:
    Context() {
        // ctx_ stays null when this fails; TranslateToGlsl tests Get() before it uses the context.
        spvc_context_create(&ctx_);
        if (ctx_) spvc_context_set_error_callback(ctx_, &Context::OnError, this);
    }
    ~Context() {
        if (ctx_) spvc_context_destroy(ctx_);
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    spvc_context Get() const { return ctx_; }
    const std::string& Errors() const { return errors_; }

private:
    // Joins the library's messages with "; " so that the fail lambda of TranslateToGlsl can add
    // them in brackets after its own reason.
    static void OnError(void* self, const char* message) {
        auto* c = static_cast<Context*>(self);
        if (!c->errors_.empty()) c->errors_ += "; ";
        c->errors_ += message ? message : "unknown error";
    }
    spvc_context ctx_ = nullptr;
    std::string errors_;
};

// Makes a name usable in a GLSL identifier: characters other than letters, digits and '_' become
// '_', and an empty name or one that starts with a digit gets a '_' in front. "my.tex" gives
// "my_tex" and "2d" gives "_2d". Different names can end up equal.
std::string Sanitise(std::string_view name) {
    std::string s;
    for (char c : name)
        s += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '_';
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) s.insert(s.begin(), '_');
    return s;
}

struct ResourceList {
    const spvc_reflected_resource* items = nullptr;
    size_t count = 0;
};

// The items belong to the library's context and must not be used after it is gone.
ResourceList Resources(spvc_resources resources, spvc_resource_type type) {
    ResourceList list;
    spvc_resources_get_resource_list_for_type(resources, type, &list.items, &list.count);
    return list;
}

// Empty when the variable carries no semantic, which the input and output loops report as an
// error. They compare the normalised form with its index written out, as in "SV_POSITION0".
std::string SemanticOf(spvc_compiler compiler, SpvId id) {
    const char* s = spvc_compiler_get_decoration_string(compiler, id, SpvDecorationUserSemantic);
    return s && *s ? hlsl::NormaliseSemantic(s) : std::string();
}

// A constant block remembered from the renaming until the walk after the compile. glslName is the
// start of the uniform name of each of its members.
struct Block {
    std::string glslName;
    spvc_type_id type = 0;
};

// Walks a constant block's members, listing leaf constants.
class ConstantWalker {
public:
    ConstantWalker(spvc_compiler compiler,
                   const std::map<std::pair<spvc_type_id, unsigned>, std::string>& hlslNames,
                   std::vector<ShaderConstant>* out)
        : compiler_(compiler), hlslNames_(hlslNames), out_(out) {}

    // Adds one ShaderConstant per leaf member, depth first in declaration order. A structure array
    // Lights[2] with a member Color in the block vs_Globals gives "Lights[0].Color" and
    // "Lights[1].Color", with the GLSL names "vs_Globals.Lights[0].Color" and
    // "vs_Globals.Lights[1].Color". It has to run after the compile, when the member names are
    // final. When it returns false, the constants added so far stay in the list.
    bool Walk(spvc_type_id structType, const std::string& hlslPrefix, const std::string& glslPrefix,
              std::string* error) {
        spvc_type type = spvc_compiler_get_type_handle(compiler_, structType);
        const unsigned members = spvc_type_get_num_member_types(type);
        for (unsigned i = 0; i < members; ++i) {
            const spvc_type_id memberTypeId = spvc_type_get_member_type(type, i);
            spvc_type mt = spvc_compiler_get_type_handle(compiler_, memberTypeId);
            auto known = hlslNames_.find({structType, i});
            const char* emitted = spvc_compiler_get_member_name(compiler_, structType, i);
            const std::string hlslName = known != hlslNames_.end() ? known->second : (emitted ? emitted : "");
            // The compile may rename a member, for instance one whose name means something in
            // GLSL, so the emitted name and the HLSL name are kept apart.
            const std::string glslName = emitted && *emitted ? emitted : hlslName;

            const unsigned dims = spvc_type_get_num_array_dimensions(mt);
            // ShaderConstant has a single element count, so it cannot describe a second dimension.
            if (dims > 1) {
                *error = "constant " + hlslPrefix + hlslName + ": arrays of arrays are not supported";
                return false;
            }
            int elements = 1;
            if (dims == 1) {
                // For a size that is not a literal the library would return the id of a constant,
                // not the number of elements.
                if (!spvc_type_array_dimension_is_literal(mt, 0)) {
                    *error = "constant " + hlslPrefix + hlslName + " has an array size that is not a number";
                    return false;
                }
                elements = static_cast<int>(spvc_type_get_array_dimension(mt, 0));
            }
            const spvc_basetype base = spvc_type_get_basetype(mt);
            if (base == SPVC_BASETYPE_STRUCT) {
                // The base type is the structure without its array, the same id CollectNames used
                // as a key, so the lookup in hlslNames succeeds for the inner members.
                const spvc_type_id inner = spvc_type_get_base_type_id(mt);
                // GL gives locations to the leaves of a structure, not to the structure, so each
                // array element is walked on its own.
                for (int e = 0; e < elements; ++e) {
                    const std::string index = dims == 1 ? "[" + std::to_string(e) + "]" : "";
                    if (!Walk(inner, hlslPrefix + hlslName + index + ".", glslPrefix + glslName + index + ".",
                              error))
                        return false;
                }
                continue;
            }
            ShaderConstant c;
            c.name = hlslPrefix + hlslName;
            c.glslName = glslPrefix + glslName;
            switch (base) {
                case SPVC_BASETYPE_FP32:
                    c.type = ConstantType::Float;
                    break;
                case SPVC_BASETYPE_INT32:
                    c.type = ConstantType::Int;
                    break;
                // A bool cannot sit in a block: the front end stores it as a 32-bit unsigned value.
                case SPVC_BASETYPE_UINT32:
                case SPVC_BASETYPE_BOOLEAN:
                    c.type = ConstantType::Bool;
                    break;
                default:
                    *error =
                        "constant " + c.name + " has a type the engine cannot set (half, double or 64-bit)";
                    return false;
            }
            const unsigned vecsize = spvc_type_get_vector_size(mt);
            const unsigned columns = spvc_type_get_columns(mt);
            if (columns > 1) {
                // An HLSL floatRxC is R SPIR-V columns of C components.
                c.rows = static_cast<int>(columns);
                c.columns = static_cast<int>(vecsize);
                // The swap of rows and columns turns the decoration's sense round as well: an HLSL
                // column_major matrix arrives marked RowMajor, and a missing mark means row_major.
                c.rowMajor =
                    !spvc_compiler_has_member_decoration(compiler_, structType, i, SpvDecorationRowMajor);
                // A float4x3 takes 4 registers when row_major, one per row, and 3 when
                // column_major, one per column.
                c.registersPerElement = c.rowMajor ? c.rows : c.columns;
                if (c.type != ConstantType::Float) {
                    *error = "constant " + c.name + ": only float matrices are supported";
                    return false;
                }
            } else {
                // A scalar or vector takes a whole register however short it is: a float3 uses
                // three of its four floats.
                c.rows = 1;
                c.columns = static_cast<int>(vecsize);
                c.registersPerElement = 1;
            }
            c.elements = elements;
            // Tells an array of one element from a plain constant, as both have elements equal to
            // 1.
            c.isArray = dims == 1;
            out_->push_back(std::move(c));
        }
        return true;
    }

    // The HLSL (pre-compile) names of every member reachable from a block. Structure types used
    // by constants get the stage's prefix ("VS_Light"): GL requires a uniform structure of one
    // name to be the same in both stages.
    static void CollectNames(spvc_compiler compiler, spvc_type_id structType, const std::string& typePrefix,
                             std::map<std::pair<spvc_type_id, unsigned>, std::string>* names,
                             std::set<spvc_type_id>* renamed) {
        spvc_type type = spvc_compiler_get_type_handle(compiler, structType);
        const unsigned members = spvc_type_get_num_member_types(type);
        for (unsigned i = 0; i < members; ++i) {
            const char* n = spvc_compiler_get_member_name(compiler, structType, i);
            (*names)[{structType, i}] = n ? n : "";
            spvc_type mt = spvc_compiler_get_type_handle(compiler, spvc_type_get_member_type(type, i));
            if (spvc_type_get_basetype(mt) != SPVC_BASETYPE_STRUCT) continue;
            const spvc_type_id inner = spvc_type_get_base_type_id(mt);
            // insert reports true the first time a type is met, so a structure used by several
            // constants gets its prefix once and does not become "VS_VS_Light". The set is shared
            // by all blocks of the stage for the same reason.
            if (renamed->insert(inner).second) {
                const char* original = spvc_compiler_get_name(compiler, inner);
                const std::string name = typePrefix + Sanitise(original && *original ? original : "struct");
                spvc_compiler_set_name(compiler, inner, name.c_str());
            }
            // Runs for a structure met before as well, which only writes the same names again. It
            // ends because a structure cannot contain itself.
            CollectNames(compiler, inner, typePrefix, names, renamed);
        }
    }

private:
    spvc_compiler compiler_;
    // A reference, like the out_ pointer below: the map and the list must outlive the walker.
    const std::map<std::pair<spvc_type_id, unsigned>, std::string>& hlslNames_;
    std::vector<ShaderConstant>* out_;
};

// Adds to the end of the vertex stage's main (the last function of the text) the position fix-up
// and, for vertex shaders before model 3, the clamping of the colour outputs to 0..1 that those
// shader models do.
bool AddVertexEpilogue(std::string* glsl, const ShaderReflection& reflection, bool clampColours) {
    // The newline in the pattern ties the match to the start of a line; the declaration is
    // inserted one character further on, right before "void main()".
    const size_t mainAt = glsl->rfind("\nvoid main()");
    // main is the last function, so the last brace of the text closes it.
    const size_t close = glsl->rfind('}');
    if (mainAt == std::string::npos || close == std::string::npos || close < mainAt) return false;
    std::string epilogue;
    // Covers COLOR0 and COLOR1 alone. Integer outputs are left out because clamp with the bounds
    // 0.0 and 1.0 does not accept them.
    if (clampColours)
        for (const ShaderVarying& v : reflection.varyings)
            if ((v.semantic == "COLOR0" || v.semantic == "COLOR1") && !v.integer)
                epilogue += "    " + v.glslName + " = clamp(" + v.glslName + ", 0.0, 1.0);\n";
    // The offset is multiplied by w so that it is still the plain offset after the division by w:
    // with w = 2 and an offset of 0.5 the position moves by 1 here and by 0.5 on the screen's -1
    // to 1 scale.
    epilogue += "    gl_Position.xy = gl_Position.xy * " + std::string(kPositionFixupUniform) + ".xy + " +
                kPositionFixupUniform + ".zw * gl_Position.w;\n";
    // The later position is filled first, because inserting the declaration at mainAt would shift
    // the text and make close point to the wrong place.
    glsl->insert(close, epilogue);
    // The initial value keeps the position as it is until SetPositionFixup is called.
    glsl->insert(mainAt + 1,
                 "uniform vec4 " + std::string(kPositionFixupUniform) + " = vec4(1.0, 1.0, 0.0, 0.0);\n\n");
    return true;
}

}  // namespace

// The caller sets out->profile beforehand, as its major version decides on the colour clamping,
// and passes an empty reflection, since the lists are added to and not cleared. out->ok is not
// touched here.
bool TranslateToGlsl(const std::vector<uint32_t>& spirv, ShaderStage stage, bool depthZeroToOne,
                     CompiledShader* out, std::string* error) {
    Context context;
    auto fail = [&](const std::string& why) {
        *error = why;
        if (!context.Errors().empty()) *error += " (" + context.Errors() + ")";
        return false;
    };
    if (!context.Get()) return fail("cannot start the GLSL writer");
    spvc_parsed_ir ir = nullptr;
    if (spvc_context_parse_spirv(context.Get(), spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS)
        return fail("the GLSL writer cannot read the SPIR-V");
    spvc_compiler compiler = nullptr;
    // The compiler takes the parsed module over, so ir is not to be used after this call.
    if (spvc_context_create_compiler(context.Get(), SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP,
                                     &compiler) != SPVC_SUCCESS)
        return fail("cannot create the GLSL writer");
    spvc_resources resources = nullptr;
    // Lists what the module declares, used by the code or not, so an unsupported resource is
    // refused even when nothing reads it.
    if (spvc_compiler_create_shader_resources(compiler, &resources) != SPVC_SUCCESS)
        return fail("cannot list the shader's resources");

    const bool vertex = stage == ShaderStage::Vertex;
    // The uniforms of both stages share one set of names in a linked GL program. Without a prefix
    // per stage, two constant blocks of the same name but different content would make the link
    // fail.
    const std::string prefix = vertex ? "vs_" : "ps_";
    ShaderReflection& refl = out->reflection;

    const std::pair<spvc_resource_type, const char*> unsupported[] = {
        {SPVC_RESOURCE_TYPE_STORAGE_BUFFER, "structured or byte-address buffers"},
        {SPVC_RESOURCE_TYPE_STORAGE_IMAGE, "read-write textures"},
        {SPVC_RESOURCE_TYPE_SEPARATE_IMAGE, "texture objects (use sampler2D and tex2D)"},
        {SPVC_RESOURCE_TYPE_SEPARATE_SAMPLERS, "sampler state objects (use sampler2D and tex2D)"},
        {SPVC_RESOURCE_TYPE_PUSH_CONSTANT, "push constants"},
        {SPVC_RESOURCE_TYPE_ATOMIC_COUNTER, "atomic counters"},
        {SPVC_RESOURCE_TYPE_SUBPASS_INPUT, "subpass inputs"}};
    for (const auto& u : unsupported)
        if (Resources(resources, u.first).count > 0) return fail(std::string("shader uses ") + u.second);

    // Constant blocks: "$Global" holds the uniform globals.
    std::vector<Block> blocks;
    // Keyed by structure type and member number, which stay the same through the compile while the
    // names may change.
    std::map<std::pair<spvc_type_id, unsigned>, std::string> hlslNames;
    std::set<spvc_type_id> renamedTypes;
    const ResourceList ubos = Resources(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER);
    for (size_t i = 0; i < ubos.count; ++i) {
        const auto& r = ubos.items[i];
        const std::string blockName = r.name ? r.name : "";
        const std::string base =
            (blockName == "$Global" || blockName.empty()) ? "Globals" : Sanitise(blockName);
        Block b{prefix + base, r.base_type_id};
        // A vertex "$Global" block becomes the variable vs_Globals of type VS_Globals_t; the
        // capitals and the suffix keep the type's name apart from the variable's.
        std::string typeName = prefix + base + "_t";
        typeName[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(typeName[0])));
        typeName[1] = static_cast<char>(std::toupper(static_cast<unsigned char>(typeName[1])));
        spvc_compiler_set_name(compiler, r.id, b.glslName.c_str());
        spvc_compiler_set_name(compiler, r.base_type_id, typeName.c_str());
        ConstantWalker::CollectNames(compiler, r.base_type_id, vertex ? "VS_" : "PS_", &hlslNames,
                                     &renamedTypes);
        blocks.push_back(b);
    }

    // Samplers.
    const ResourceList images = Resources(resources, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE);
    std::set<int> registersUsed;
    for (size_t i = 0; i < images.count; ++i) {
        const auto& r = images.items[i];
        ShaderSampler s;
        s.name = r.name ? r.name : "";
        spvc_type t = spvc_compiler_get_type_handle(compiler, r.type_id);
        if (spvc_type_get_num_array_dimensions(t) > 0)
            return fail("sampler " + s.name + ": arrays of samplers are not supported");
        switch (spvc_type_get_image_dimension(t)) {
            case SpvDim1D:
                s.type = SamplerType::Sampler1D;
                break;
            case SpvDim2D:
                s.type = SamplerType::Sampler2D;
                break;
            case SpvDim3D:
                s.type = SamplerType::Sampler3D;
                break;
            case SpvDimCube:
                s.type = SamplerType::SamplerCube;
                break;
            default:
                return fail("sampler " + s.name + " has a kind of texture the engine does not bind");
        }
        // The HLSL register number is read from the binding decoration; -1 stands for a sampler
        // without one and is refused by the range check below.
        s.registerIndex =
            spvc_compiler_has_decoration(compiler, r.id, SpvDecorationBinding)
                ? static_cast<int>(spvc_compiler_get_decoration(compiler, r.id, SpvDecorationBinding))
                : -1;
        if (s.registerIndex < 0 || s.registerIndex >= kMaxSamplerRegisters)
            return fail("sampler " + s.name + " is not in registers s0 to s15");
        // Two samplers on one register would end on the same texture unit and could not be given
        // different textures.
        if (!registersUsed.insert(s.registerIndex).second)
            return fail("sampler " + s.name + " shares register s" + std::to_string(s.registerIndex));
        // GL has one range of texture units for both stages, so the vertex samplers are moved up
        // by kVertexSamplerFirstUnit.
        s.textureUnit = s.registerIndex + (vertex ? kVertexSamplerFirstUnit : 0);
        s.glslName = prefix + Sanitise(s.name);
        spvc_compiler_set_name(compiler, r.id, s.glslName.c_str());
        refl.samplers.push_back(std::move(s));
    }

    // Inputs.
    const ResourceList inputs = Resources(resources, SPVC_RESOURCE_TYPE_STAGE_INPUT);
    std::set<int> locationsUsed;
    for (size_t i = 0; i < inputs.count; ++i) {
        const auto& r = inputs.items[i];
        const std::string semantic = SemanticOf(compiler, r.id);
        if (semantic.empty())
            return fail(std::string("input ") + (r.name ? r.name : "") + " has no semantic");
        spvc_type t = spvc_compiler_get_type_handle(compiler, r.type_id);
        const int components = static_cast<int>(spvc_type_get_vector_size(t));
        const spvc_basetype base = spvc_type_get_basetype(t);
        const bool integer = base == SPVC_BASETYPE_INT32 || base == SPVC_BASETYPE_UINT32;
        if (vertex) {
            ShaderAttribute a;
            // Both spellings end up as POSITION0, so the attribute has one name, a_POSITION0,
            // whichever the shader uses.
            a.semantic = semantic == "SV_POSITION0" ? "POSITION0" : semantic;
            a.location = AttributeLocationForSemantic(a.semantic);
            if (a.location < 0) return fail("vertex input " + a.semantic + " has no attribute location");
            // Different semantics can map to one location, as PSIZE0 and BINORMAL0 both do to 4,
            // and GL could not feed them separately.
            if (!locationsUsed.insert(a.location).second)
                return fail("vertex input " + a.semantic + " shares attribute location " +
                            std::to_string(a.location) + " with another input");
            a.glslName = "a_" + a.semantic;
            a.components = components;
            // Written into the text as a layout qualifier, which GLSL 3.30 allows on vertex
            // inputs, so the link does not choose the location.
            spvc_compiler_set_decoration(compiler, r.id, SpvDecorationLocation,
                                         static_cast<unsigned>(a.location));
            spvc_compiler_set_name(compiler, r.id, a.glslName.c_str());
            refl.attributes.push_back(std::move(a));
        } else {
            // GLSL 3.30 joins the stages by variable name, so both sides build it from the
            // semantic in the same way: the vertex output TEXCOORD0 and the pixel input TEXCOORD0
            // are both v_TEXCOORD0. A repeated semantic would therefore declare one name twice.
            ShaderVarying v{semantic, "v_" + semantic, components, integer};
            if (refl.FindVarying(semantic)) return fail("two pixel inputs have the semantic " + semantic);
            spvc_compiler_set_name(compiler, r.id, v.glslName.c_str());
            refl.varyings.push_back(std::move(v));
        }
    }

    // Outputs.
    const ResourceList outputs = Resources(resources, SPVC_RESOURCE_TYPE_STAGE_OUTPUT);
    for (size_t i = 0; i < outputs.count; ++i) {
        const auto& r = outputs.items[i];
        const std::string semantic = SemanticOf(compiler, r.id);
        if (semantic.empty())
            return fail(std::string("output ") + (r.name ? r.name : "") + " has no semantic");
        spvc_type t = spvc_compiler_get_type_handle(compiler, r.type_id);
        const int components = static_cast<int>(spvc_type_get_vector_size(t));
        const spvc_basetype base = spvc_type_get_basetype(t);
        std::string name;
        int index = 0;
        hlsl::SplitSemantic(semantic, &name, &index);
        if (vertex) {
            // A one-component PSIZE0 becomes gl_PointSize. Its location has to go, since a
            // built-in cannot have one, and it is not listed as a varying because no pixel input
            // receives it.
            if (name == "PSIZE" && index == 0 && components == 1) {
                spvc_compiler_unset_decoration(compiler, r.id, SpvDecorationLocation);
                spvc_compiler_set_decoration(compiler, r.id, SpvDecorationBuiltIn, SpvBuiltInPointSize);
                refl.writesPointSize = true;
                continue;
            }
            ShaderVarying v{semantic, "v_" + semantic, components,
                            base == SPVC_BASETYPE_INT32 || base == SPVC_BASETYPE_UINT32};
            if (refl.FindVarying(semantic)) return fail("two vertex outputs have the semantic " + semantic);
            spvc_compiler_set_name(compiler, r.id, v.glslName.c_str());
            refl.varyings.push_back(std::move(v));
        } else {
            if ((name != "COLOR" && name != "SV_TARGET") || index > 7)
                return fail("pixel output " + semantic + " is not a colour output (COLOR0 to COLOR7)");
            // COLOR and SV_TARGET count as the same outputs, so COLOR1 next to SV_TARGET1 is
            // refused.
            if (std::find(refl.colorOutputs.begin(), refl.colorOutputs.end(), index) !=
                refl.colorOutputs.end())
                return fail("two pixel outputs write colour " + std::to_string(index));
            // The semantic's index is the output location: COLOR2 is written to colour output 2,
            // whatever the order of declaration.
            spvc_compiler_set_decoration(compiler, r.id, SpvDecorationLocation, static_cast<unsigned>(index));
            const std::string glslName = "o_COLOR" + std::to_string(index);
            spvc_compiler_set_name(compiler, r.id, glslName.c_str());
            refl.colorOutputs.push_back(index);
        }
    }
    // The outputs were added in the order the library lists them; from here on the indices ascend.
    std::sort(refl.colorOutputs.begin(), refl.colorOutputs.end());

    if (!vertex) {
        // The output list leaves built-ins out, so a depth write does not show there. SPIR-V
        // demands the DepthReplacing mode of a stage that writes its depth, which makes the mode a
        // reliable sign.
        const SpvExecutionMode* modes = nullptr;
        size_t modeCount = 0;
        if (spvc_compiler_get_execution_modes(compiler, &modes, &modeCount) == SPVC_SUCCESS)
            for (size_t i = 0; i < modeCount; ++i)
                if (modes[i] == SpvExecutionModeDepthReplacing) refl.writesDepth = true;
    }

    spvc_compiler_options options = nullptr;
    if (spvc_compiler_create_compiler_options(compiler, &options) != SPVC_SUCCESS)
        return fail("cannot set the GLSL writer's options");
    spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 330);
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_VULKAN_SEMANTICS, SPVC_FALSE);
    // Without separate shader objects the varyings carry no locations in the text, which leaves
    // the matching to the v_ names set above.
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_SEPARATE_SHADER_OBJECTS, SPVC_FALSE);
    // Keeps binding qualifiers, which GLSL 3.30 lacks, out of the text. ShaderProgram::Link sets
    // the samplers' texture units with glUniform1i instead.
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ENABLE_420PACK_EXTENSION, SPVC_FALSE);
    // Turns each constant block into an ordinary uniform structure, so that its members have
    // locations under names such as "vs_Globals.Tint" and can be set with the glUniform functions.
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_EMIT_UNIFORM_BUFFER_AS_PLAIN_UNIFORMS,
                                   SPVC_TRUE);
    // Has the writer convert clip-space z from the range 0 to w to GL's range -w to w, as 2z - w:
    // with w = 1, z = 0 becomes -1 and z = 1 stays 1. It concerns gl_Position, so the pixel stage
    // does without it.
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_FIXUP_DEPTH_CONVENTION,
                                   vertex && depthZeroToOne ? SPVC_TRUE : SPVC_FALSE);
    spvc_compiler_install_compiler_options(compiler, options);

    const char* text = nullptr;
    if (spvc_compiler_compile(compiler, &text) != SPVC_SUCCESS || !text)
        return fail("cannot write GLSL 3.30");
    // Copied here, because the text belongs to the context and goes away when this function
    // returns.
    out->glsl = text;

    // The HLSL prefix is empty, so a constant is listed without its block: Tint in "$Global" has
    // the name "Tint" and the GLSL name "vs_Globals.Tint".
    for (const Block& b : blocks) {
        ConstantWalker walker(compiler, hlslNames, &refl.constants);
        std::string why;
        if (!walker.Walk(b.type, "", b.glslName + ".", &why)) return fail(why);
    }
    // Comes last, as it edits the finished text and needs the varyings gathered by the output
    // loop.
    if (vertex && !AddVertexEpilogue(&out->glsl, refl, out->profile.major < 3))
        return fail("cannot find the vertex stage's main in the GLSL");
    return true;
}

}  // namespace zr::platform::detail
