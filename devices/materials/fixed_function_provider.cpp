#include "devices/materials/fixed_function_provider.h"

#include <sstream>

#include "core/base/log.h"
#include "platform/shader/hlsl_compiler.h"
#include "platform/shader/shader_cache.h"

namespace zr {

namespace {

std::string N(int i) {
    return std::to_string(i);
}

std::string FloatType(int components) {
    return components <= 1 ? "float" : "float" + N(components);
}

// A coordinate set of `size` components as the four components a texture matrix transforms:
// 1 after the last component given, 0 after that.
std::string PadForTransform(const std::string& v, int size) {
    switch (size) {
        case 1:
            return "float4(" + v + ", 1.0, 0.0, 0.0)";
        case 2:
            return "float4(" + v + ", 1.0, 0.0)";
        case 3:
            return "float4(" + v + ", 1.0)";
        default:
            return v;
    }
}

// The same set as it is handed on without a transform.
std::string PadForOutput(const std::string& v, int size) {
    switch (size) {
        case 1:
            return "float4(" + v + ", 0.0, 0.0, 1.0)";
        case 2:
            return "float4(" + v + ", 0.0, 1.0)";
        case 3:
            return "float4(" + v + ", 1.0)";
        default:
            return v;
    }
}

const char* const kComponents[] = {"x", "y", "z", "w"};

bool Compile(const std::string& source, const char* name, const char* profile,
             platform::CompiledShader* out) {
    platform::HlslCompileRequest request;
    request.source = source;
    request.sourceName = name;
    request.profile = profile;
    *out = platform::CompileHlslCached(request);
    if (!out->ok) {
        LogMessage("FixedFunction: the generated %s does not compile:", name);
        LogMessage("%s", out->errors);
        LogDetail("%s", source);
    }
    return out->ok;
}

// ---- vertex --------------------------------------------------------------------------------------

std::string MaterialColour(const FixedFunctionVertexKey& key, uint8_t source, const char* material) {
    if (key.colorVertex) {
        if (source == kMcsColor1 && key.hasColor0) return "In.Diffuse";
        if (source == kMcsColor2 && key.hasColor1) return "In.Specular";
    }
    return material;
}

bool IsLight(uint8_t type) {
    return type == kLightPoint || type == kLightSpot || type == kLightDirectional;
}

}  // namespace

std::string GeneratedFixedFunction::VertexSource(const FixedFunctionVertexKey& key) {
    const bool pretransformed = key.positionT != 0;
    const bool lighting = key.lighting && !pretransformed;
    bool anyLight = false;
    for (uint8_t t : key.lightType)
        anyLight = anyLight || IsLight(t);

    // What each stage outputs: -1 nothing, else the generation mode (0 pass-through).
    int generation[kTextureStageCount];
    bool generated = false;
    bool transforms = false;
    for (int i = 0; i < kTextureStageCount; ++i) {
        const uint32_t index = key.texCoordIndex[i];
        const uint32_t mode = pretransformed ? 0 : (index & 0xFFFF0000u);
        const uint32_t set = index & 0xFFFFu;
        generation[i] = -1;
        if (mode == kTciCameraSpaceNormal || mode == kTciCameraSpacePosition ||
            mode == kTciCameraSpaceReflection || mode == kTciSphereMap) {
            generation[i] = static_cast<int>(mode >> 16);
            generated = true;
        } else if (set < kTextureStageCount && key.texCoordSize[set] > 0) {
            generation[i] = 0;
        }
        if (generation[i] >= 0 && !pretransformed && (key.textureTransformFlags[i] & 0xFF) != 0)
            transforms = true;
    }
    const bool needCamera = lighting || generated;

    std::ostringstream s;
    s << "// Generated fixed-function vertex stage.\n";
    if (pretransformed) {
        s << "float4 zr_Viewport;\n";
    } else {
        s << "float4x4 zr_WorldViewProj;\n";
        if (needCamera) s << "float4x4 zr_WorldView;\nfloat4x4 zr_View;\n";
        if (transforms) s << "float4x4 zr_TexTransform[8];\n";
    }
    if (lighting) {
        s << "float4 zr_MaterialDiffuse;\nfloat4 zr_MaterialAmbient;\nfloat4 zr_MaterialSpecular;\n"
             "float4 zr_MaterialEmissive;\nfloat zr_MaterialPower;\nfloat4 zr_Ambient;\n";
        if (anyLight)
            s << "float4 zr_LightDiffuse[8];\nfloat4 zr_LightSpecular[8];\nfloat4 zr_LightAmbient[8];\n"
                 "float4 zr_LightPosition[8];\nfloat4 zr_LightDirection[8];\nfloat4 zr_LightAttenuation[8];\n"
                 "float4 zr_LightSpot[8];\n";
    }

    s << "struct VS_IN {\n    float4 Pos : POSITION0;\n";
    if (key.hasNormal) s << "    float3 Normal : NORMAL0;\n";
    if (key.hasColor0) s << "    float4 Diffuse : COLOR0;\n";
    if (key.hasColor1) s << "    float4 Specular : COLOR1;\n";
    for (int n = 0; n < kTextureStageCount; ++n) {
        const int size = key.texCoordSize[n] > 4 ? 4 : key.texCoordSize[n];
        if (size > 0) s << "    " << FloatType(size) << " Tex" << n << " : TEXCOORD" << n << ";\n";
    }
    s << "};\nstruct VS_OUT {\n    float4 Pos : POSITION;\n    float4 Diffuse : COLOR0;\n"
         "    float4 Specular : COLOR1;\n";
    for (int i = 0; i < kTextureStageCount; ++i)
        if (generation[i] >= 0) s << "    float4 Tex" << i << " : TEXCOORD" << i << ";\n";
    s << "};\n\nVS_OUT main(VS_IN In) {\n    VS_OUT Out;\n";

    if (pretransformed) {
        // Pixels of the target to clip space: x right, y down, z 0..1, the fourth component 1/w.
        s << "    float w = In.Pos.w != 0.0 ? 1.0 / In.Pos.w : 1.0;\n"
             "    float2 ndc = float2((In.Pos.x - zr_Viewport.x) / zr_Viewport.z * 2.0 - 1.0,\n"
             "                        1.0 - (In.Pos.y - zr_Viewport.y) / zr_Viewport.w * 2.0);\n"
             "    Out.Pos = float4(ndc * w, In.Pos.z * w, w);\n";
    } else {
        s << "    float4 position = float4(In.Pos.xyz, 1.0);\n"
             "    Out.Pos = mul(position, zr_WorldViewProj);\n";
        if (needCamera) {
            s << "    float3 P = mul(position, zr_WorldView).xyz;\n";
            if (key.hasNormal) {
                s << "    float3 Nrm = mul(In.Normal, (float3x3)zr_WorldView);\n";
                if (key.normalizeNormals || generated) s << "    Nrm = normalize(Nrm);\n";
            } else {
                s << "    float3 Nrm = float3(0.0, 0.0, 0.0);\n";
            }
        }
    }

    if (lighting) {
        s << "    float4 Md = " << MaterialColour(key, key.diffuseSource, "zr_MaterialDiffuse") << ";\n"
          << "    float4 Ma = " << MaterialColour(key, key.ambientSource, "zr_MaterialAmbient") << ";\n"
          << "    float4 Ms = " << MaterialColour(key, key.specularSource, "zr_MaterialSpecular") << ";\n"
          << "    float4 Me = " << MaterialColour(key, key.emissiveSource, "zr_MaterialEmissive") << ";\n"
          << "    float3 ambient = zr_Ambient.rgb;\n"
             "    float3 diffuse = float3(0.0, 0.0, 0.0);\n"
             "    float3 specular = float3(0.0, 0.0, 0.0);\n";
        if (key.specularEnable)
            s << "    float3 V = " << (key.localViewer ? "normalize(-P)" : "float3(0.0, 0.0, -1.0)") << ";\n";
        for (int i = 0; i < kMaxDeviceLights; ++i) {
            const uint8_t type = key.lightType[i];
            if (!IsLight(type)) continue;
            const std::string k = "[" + N(i) + "]";
            s << "    {\n        float3 L;\n        float att = 1.0;\n";
            if (type == kLightDirectional) {
                s << "        L = -normalize(mul(zr_LightDirection" << k << ".xyz, (float3x3)zr_View));\n";
            } else {
                s << "        float3 toLight = mul(float4(zr_LightPosition" << k
                  << ".xyz, 1.0), zr_View).xyz - P;\n"
                  << "        float dist = length(toLight);\n"
                  << "        L = toLight / max(dist, 1e-6);\n"
                  << "        float4 a = zr_LightAttenuation" << k << ";\n"
                  << "        att = dist <= zr_LightPosition" << k
                  << ".w ? 1.0 / max(a.x + a.y * dist + a.z * dist * dist, 1e-6) : 0.0;\n";
                if (type == kLightSpot) {
                    s << "        float rho = dot(-L, normalize(mul(zr_LightDirection" << k
                      << ".xyz, (float3x3)zr_View)));\n"
                      << "        float2 cone = zr_LightSpot" << k << ".xy;\n"
                      << "        float spot = rho > cone.x ? 1.0 : (rho <= cone.y ? 0.0 :\n"
                      << "            pow(saturate((rho - cone.y) / max(cone.x - cone.y, 1e-6)), "
                         "zr_LightDirection"
                      << k << ".w));\n"
                      << "        att *= spot;\n";
                }
            }
            s << "        float NdotL = max(dot(Nrm, L), 0.0);\n"
              << "        ambient += att * zr_LightAmbient" << k << ".rgb;\n"
              << "        diffuse += att * NdotL * zr_LightDiffuse" << k << ".rgb;\n";
            if (key.specularEnable)
                s << "        float3 H = normalize(L + V);\n"
                  << "        if (NdotL > 0.0)\n"
                  << "            specular += att * pow(max(dot(Nrm, H), 1e-6), zr_MaterialPower) * "
                     "zr_LightSpecular"
                  << k << ".rgb;\n";
            s << "    }\n";
        }
        s << "    Out.Diffuse = float4(saturate(Me.rgb + Ma.rgb * ambient + Md.rgb * diffuse), "
             "saturate(Md.a));\n"
             "    Out.Specular = float4(saturate(Ms.rgb * specular), 0.0);\n";
    } else {
        s << "    Out.Diffuse = " << (key.hasColor0 ? "saturate(In.Diffuse)" : "float4(1.0, 1.0, 1.0, 1.0)")
          << ";\n"
          << "    Out.Specular = " << (key.hasColor1 ? "saturate(In.Specular)" : "float4(0.0, 0.0, 0.0, 0.0)")
          << ";\n";
    }

    for (int i = 0; i < kTextureStageCount; ++i) {
        if (generation[i] < 0) continue;
        std::string padded, raw;
        switch (generation[i]) {
            case 0: {
                const int set = static_cast<int>(key.texCoordIndex[i] & 0xFFFFu);
                const int size = key.texCoordSize[set] > 4 ? 4 : key.texCoordSize[set];
                const std::string v = "In.Tex" + N(set);
                padded = PadForTransform(v, size);
                raw = PadForOutput(v, size);
                break;
            }
            case 1:  // camera-space normal
                padded = raw = "float4(Nrm, 1.0)";
                break;
            case 2:  // camera-space position
                padded = raw = "float4(P, 1.0)";
                break;
            case 3:  // camera-space reflection vector
                padded = raw = "float4(reflect(normalize(P), Nrm), 1.0)";
                break;
            default: {  // sphere map: the reflection vector seen from the viewer, the camera looking along +z
                s << "    float3 R" << i << " = reflect(normalize(P), Nrm);\n"
                  << "    float m" << i << " = 2.0 * sqrt(R" << i << ".x * R" << i << ".x + R" << i
                  << ".y * R" << i << ".y + (R" << i << ".z - 1.0) * (R" << i << ".z - 1.0));\n";
                const std::string uv = "R" + N(i) + ".x / max(m" + N(i) + ", 1e-6) + 0.5, -R" + N(i) +
                                       ".y / max(m" + N(i) + ", 1e-6) + 0.5";
                padded = "float4(" + uv + ", 1.0, 0.0)";
                raw = "float4(" + uv + ", 0.0, 1.0)";
                break;
            }
        }
        const uint32_t flags = pretransformed ? 0 : key.textureTransformFlags[i];
        const int count = static_cast<int>(flags & 0xFF) > 4 ? 4 : static_cast<int>(flags & 0xFF);
        const bool projected = (flags & kTtffProjected) != 0;
        if (count == 0) {
            s << "    Out.Tex" << i << " = " << raw << ";\n";
            continue;
        }
        s << "    float4 t" << i << " = mul(" << padded << ", zr_TexTransform[" << i << "]);\n";
        const std::string t = "t" + N(i) + ".";
        const std::string x = t + "x";
        const std::string y = count >= 2 ? t + "y" : "0.0";
        const std::string z = count >= 3 && !(projected && count == 3) ? t + "z" : "0.0";
        const std::string w = projected ? t + kComponents[count - 1] : (count == 4 ? t + "w" : "1.0");
        s << "    Out.Tex" << i << " = float4(" << x << ", " << y << ", " << z << ", " << w << ");\n";
    }
    s << "    return Out;\n}\n";
    return s.str();
}

// ---- pixel ---------------------------------------------------------------------------------------

namespace {

bool KnownOp(uint32_t op) {
    return op >= kTopSelectArg1 && op <= kTopLerp;
}

bool UsesTexture(uint32_t arg) {
    return (arg & kTaSelectMask) == kTaTexture;
}

bool StageSamples(const FixedFunctionStageKey& st) {
    const uint32_t colorArgs[] = {st.colorArg0, st.colorArg1, st.colorArg2};
    const uint32_t alphaArgs[] = {st.alphaArg0, st.alphaArg1, st.alphaArg2};
    for (uint32_t a : colorArgs)
        if (UsesTexture(a)) return true;
    if (KnownOp(st.alphaOp))
        for (uint32_t a : alphaArgs)
            if (UsesTexture(a)) return true;
    return st.colorOp == kTopBlendTextureAlpha || st.colorOp == kTopBlendTextureAlphaPm ||
           st.alphaOp == kTopBlendTextureAlpha || st.alphaOp == kTopBlendTextureAlphaPm;
}

std::string Argument(uint32_t arg) {
    std::string v;
    switch (arg & kTaSelectMask) {
        case kTaDiffuse:
            v = "diffuse";
            break;
        case kTaCurrent:
            v = "current";
            break;
        case kTaTexture:
            v = "tex";
            break;
        case kTaTFactor:
            v = "zr_TextureFactor";
            break;
        case kTaSpecular:
            v = "specular";
            break;
        case kTaTemp:
            v = "temp";
            break;
        default:  // a per-stage constant or a value outside the table
            v = "current";
            break;
    }
    if (arg & kTaAlphaReplicate) v = v + ".wwww";
    if (arg & kTaComplement) v = "(1.0 - " + v + ")";
    return v;
}

std::string Operation(uint32_t op, const std::string& a0, const std::string& a1, const std::string& a2) {
    switch (op) {
        case kTopSelectArg1:
            return a1;
        case kTopSelectArg2:
            return a2;
        case kTopModulate:
        case kTopPreModulate:
            return "(" + a1 + " * " + a2 + ")";
        case kTopModulate2x:
            return "(" + a1 + " * " + a2 + " * 2.0)";
        case kTopModulate4x:
            return "(" + a1 + " * " + a2 + " * 4.0)";
        case kTopAdd:
            return "(" + a1 + " + " + a2 + ")";
        case kTopAddSigned:
            return "(" + a1 + " + " + a2 + " - 0.5)";
        case kTopAddSigned2x:
            return "((" + a1 + " + " + a2 + " - 0.5) * 2.0)";
        case kTopSubtract:
            return "(" + a1 + " - " + a2 + ")";
        case kTopAddSmooth:
            return "(" + a1 + " + " + a2 + " - " + a1 + " * " + a2 + ")";
        case kTopBlendDiffuseAlpha:
            return "lerp(" + a2 + ", " + a1 + ", diffuse.w)";
        case kTopBlendTextureAlpha:
            return "lerp(" + a2 + ", " + a1 + ", tex.w)";
        case kTopBlendFactorAlpha:
            return "lerp(" + a2 + ", " + a1 + ", zr_TextureFactor.w)";
        case kTopBlendTextureAlphaPm:
            return "(" + a1 + " + " + a2 + " * (1.0 - tex.w))";
        case kTopBlendCurrentAlpha:
            return "lerp(" + a2 + ", " + a1 + ", current.w)";
        case kTopModulateAlphaAddColor:
            return "(" + a1 + " + " + a1 + ".wwww * " + a2 + ")";
        case kTopModulateColorAddAlpha:
            return "(" + a1 + " * " + a2 + " + " + a1 + ".wwww)";
        case kTopModulateInvAlphaAddColor:
            return "((1.0 - " + a1 + ".wwww) * " + a2 + " + " + a1 + ")";
        case kTopModulateInvColorAddAlpha:
            return "((1.0 - " + a1 + ") * " + a2 + " + " + a1 + ".wwww)";
        case kTopDotProduct3:
            return "saturate(4.0 * dot(" + a1 + ".xyz - 0.5, " + a2 + ".xyz - 0.5)).xxxx";
        case kTopMultiplyAdd:
            return "(" + a0 + " + " + a1 + " * " + a2 + ")";
        case kTopLerp:
            return "lerp(" + a2 + ", " + a1 + ", " + a0 + ")";
        default:  // the bump-mapping operations: nothing of their own reaches the colour
            return "current";
    }
}

}  // namespace

std::string GeneratedFixedFunction::PixelSource(const FixedFunctionPixelKey& key) {
    int stages = 0;
    while (stages < kTextureStageCount && KnownOp(key.stages[stages].colorOp))
        ++stages;

    std::ostringstream s;
    s << "// Generated fixed-function pixel stage.\nfloat4 zr_TextureFactor;\n";
    bool samples[kTextureStageCount] = {};
    for (int i = 0; i < stages; ++i) {
        const FixedFunctionStageKey& st = key.stages[i];
        samples[i] = st.textureType != 0 && StageSamples(st);
        if (!samples[i]) continue;
        const char* type = st.textureType == 2   ? "samplerCUBE"
                           : st.textureType == 3 ? "sampler3D"
                                                 : "sampler2D";
        s << type << " zr_Texture" << i << " : register(s" << i << ");\n";
    }
    s << "struct PS_IN {\n    float4 Diffuse : COLOR0;\n    float4 Specular : COLOR1;\n";
    for (int i = 0; i < stages; ++i)
        if (samples[i]) s << "    float4 Tex" << i << " : TEXCOORD" << i << ";\n";
    s << "};\n\nfloat4 main(PS_IN In) : COLOR {\n"
         "    float4 diffuse = In.Diffuse;\n    float4 specular = In.Specular;\n"
         "    float4 current = diffuse;\n    float4 temp = float4(0.0, 0.0, 0.0, 0.0);\n";
    for (int i = 0; i < stages; ++i) {
        const FixedFunctionStageKey& st = key.stages[i];
        s << "    {\n";
        if (samples[i]) {
            const std::string sampler = "zr_Texture" + N(i);
            const std::string t = "In.Tex" + N(i);
            std::string lookup;
            if (st.textureType == 2)
                lookup = "texCUBE(" + sampler + ", " +
                         (st.projected ? t + ".xyz / " + t + ".w" : t + ".xyz") + ")";
            else if (st.textureType == 3)
                lookup = st.projected ? "tex3Dproj(" + sampler + ", " + t + ")"
                                      : "tex3D(" + sampler + ", " + t + ".xyz)";
            else
                lookup = st.projected ? "tex2Dproj(" + sampler + ", " + t + ")"
                                      : "tex2D(" + sampler + ", " + t + ".xy)";
            s << "        float4 tex = " << lookup << ";\n";
        } else {
            s << "        float4 tex = float4(1.0, 1.0, 1.0, 1.0);\n";
        }
        s << "        float4 result = current;\n";
        const std::string colour =
            Operation(st.colorOp, Argument(st.colorArg0), Argument(st.colorArg1), Argument(st.colorArg2));
        s << "        result.xyz = saturate(" << colour << ").xyz;\n";
        if (st.colorOp == kTopDotProduct3) {
            // The dot product goes to all four channels.
            s << "        result.w = result.x;\n";
        } else if (KnownOp(st.alphaOp)) {
            const std::string alpha =
                Operation(st.alphaOp, Argument(st.alphaArg0), Argument(st.alphaArg1), Argument(st.alphaArg2));
            s << "        result.w = saturate(" << alpha << ").w;\n";
        }
        s << "        " << ((st.resultArg & kTaSelectMask) == kTaTemp ? "temp" : "current") << " = result;\n";
        s << "    }\n";
    }
    if (key.specularEnable) s << "    current.xyz = saturate(current.xyz + specular.xyz);\n";
    s << "    return current;\n}\n";
    return s.str();
}

bool GeneratedFixedFunction::MakeVertexStage(const FixedFunctionVertexKey& key,
                                             platform::CompiledShader* out) {
    return Compile(VertexSource(key), "FixedFunction.vsh", "vs_3_0", out);
}

bool GeneratedFixedFunction::MakePixelStage(const FixedFunctionPixelKey& key, platform::CompiledShader* out) {
    return Compile(PixelSource(key), "FixedFunction.psh", "ps_3_0", out);
}

GeneratedFixedFunction& FixedFunctionGenerator() {
    static GeneratedFixedFunction generator;
    return generator;
}

}  // namespace zr
