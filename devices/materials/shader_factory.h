// The shader factory: vertex and pixel shader objects made from a file and a list of defines, and
// shared between every request with the same file and the same defines.
//
// A file whose name ends in "ZRLS" is a fixed-function description (legacy_shaders.h); any other
// file is HLSL compiled at run time (entry point "main") for the device's vertex or pixel profile.
// Files, including the ones named by #include, are found through the engine's shader resource
// factory (ShaderFactory() in core/base/resource_factory.h), so an include is looked up like a
// shader file, not relative to the file that includes it.
//
// Sharing: a request finds an object of the same device whose path equals its path ignoring case
// and whose defines equal its defines pair by pair, in order, ignoring case. The fixed-function
// objects keep no defines, so a request for one with defines always makes a new object.
//
// Compile targets. The vertex target is the device's vertex profile. The pixel target starts as the
// device's pixel profile; a define PS11 makes it "ps_1_1", PS14 "ps_1_4" and PS20 "ps_2_0" (the last
// one in the list wins), and PS14 or PS20 on a device whose pixel shader level is below 1.4 or 2.0
// refuses the request. A source may pin its own target with a line "#define COMPILE_TARGET ps_1_4";
// a pinned pixel target above the device's level refuses the request without compiling.
#pragma once

#include <cstdint>
#include <string>

#include "core/base/strings.h"
#include "devices/materials/shader_objects.h"
#include "platform/shader/hlsl_compiler.h"

namespace zr {

class VideoDevice;

// A shared object for the resolved path and defines, or null (logged where the cause is worth it).
// Every object returned counts one reference; give it back with the Release functions.
VertexShader* CreateVertexShader(VideoDevice& device, WStringView path, const ShaderDefineList& defines);
PixelShader* CreatePixelShader(VideoDevice& device, WStringView path, const ShaderDefineList& defines);
// Drops one reference; the last one deletes the object.
void ReleaseVertexShader(VertexShader* shader);
void ReleasePixelShader(PixelShader* shader);

// The objects alive now, and how many HLSL compilations were run in this process (tests).
size_t SharedVertexShaderCount();
size_t SharedPixelShaderCount();
int64_t ShaderCompilationCount();

// The text of a shader source and the target it is compiled for.
class ShaderSource {
public:
    // Reads the file (a missing file gives an empty text) and chooses the target: `requested`, or
    // the one the text pins with "#define COMPILE_TARGET".
    ShaderSource(WStringView path, platform::ShaderStage stage, const std::string& requested);

    const WString& GetPath() const { return path_; }
    const std::string& GetText() const { return text_; }
    const std::string& GetTarget() const { return target_; }
    bool IsPinned() const { return pinned_; }

    // The include callback of the compiler: the file is found through the shader resource factory.
    bool Include(const std::string& name, std::string* content) const;

    // The target a text asks for (see above); `requested` when it names none, or names one that is
    // cut short or not a profile of the stage (logged with `path`).
    static std::string ChooseTarget(const std::string& text, platform::ShaderStage stage,
                                    const std::string& requested, WStringView path, bool* pinned);

private:
    WString path_;
    std::string text_;
    std::string target_;
    bool pinned_ = false;
};

// A profile's version as major x 10 + minor ("ps_1_4" is 14); 0 for a text that is not a profile.
int32_t ProfileVersion(const std::string& profile);

}  // namespace zr
