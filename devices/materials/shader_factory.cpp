/*
 * Turns a file path and a define list into a vertex or pixel shader object that equal requests
 * share. A create call first searches the list for its stage; on a miss it builds a fixed-function
 * object, or reads the HLSL text, settles the compile target, compiles and makes the device stage.
 * Only a finished object enters the list, so a failed request leaves nothing behind and is tried
 * afresh next time. The lists own the objects and callers hold counted references, so each
 * successful create needs one release. Nothing here takes a lock, so calls must not overlap.
 */
#include "devices/materials/shader_factory.h"

#include <memory>
#include <vector>

#include "core/base/log.h"
#include "core/base/resource_factory.h"
#include "devices/materials/legacy_shaders.h"
#include "devices/materials/xml_start_tags.h"
#include "devices/video/video_device.h"
#include "platform/shader/shader_cache.h"

namespace zr {

namespace {

// The device is kept beside the object so that a lookup cannot hand one device's shader to
// another. The object sits behind a unique_ptr, so its address stays the same when the vector
// grows or an entry is erased, and pointers already handed out remain good.
template <class Object>
struct Entry {
    VideoDevice* device;
    std::unique_ptr<Object> object;
};

// Each Object type gets its own static list, so vertex and pixel shaders never mix. Objects not
// released by then are destroyed with the list at process exit.
template <class Object>
std::vector<Entry<Object>>& List() {
    static std::vector<Entry<Object>> list;
    return list;
}

int64_t g_compilations = 0;

// Order counts because a later PS11, PS14 or PS20 define overrides an earlier one: the same pairs
// in another order can mean another target.
bool SameDefines(const ShaderDefineList& a, const ShaderDefineList& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!WideEqualsNoCase(a[i].first, b[i].first) || !WideEqualsNoCase(a[i].second, b[i].second))
            return false;
    return true;
}

// A hit already carries the caller's reference, so the create functions return it as it is.
template <class Object>
Object* FindShared(VideoDevice& device, WStringView path, const ShaderDefineList& defines) {
    for (Entry<Object>& e : List<Object>()) {
        if (e.device == &device && WideEqualsNoCase(e.object->GetName(), path) &&
            SameDefines(e.object->GetDefines(), defines)) {
            ++e.object->refCount;
            return e.object.get();
        }
    }
    return nullptr;
}

template <class Object>
Object* Keep(VideoDevice& device, std::unique_ptr<Object> object) {
    // The raw pointer is taken before the move, which leaves the parameter empty.
    Object* o = object.get();
    ++o->refCount;
    List<Object>().push_back(Entry<Object>{&device, std::move(object)});
    return o;
}

// The list is chosen from the static type of the pointer, so it must be VertexShader or
// PixelShader, as in the create functions; a pointer to a derived class would search another,
// empty list.
template <class Object>
void Release(Object* shader) {
    if (!shader) return;
    if (--shader->refCount > 0) return;
    std::vector<Entry<Object>>& list = List<Object>();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->object.get() == shader) {
            // Erasing the entry deletes the shader and invalidates the iterator, hence the
            // immediate return.
            list.erase(it);
            return;
        }
    }
}

bool IsFixedFunctionFile(WStringView path) {
    return WideEndsWithNoCase(path, u"ZRLS");
}

// Compiles a source and makes the device stage with its constant table. Null when anything fails.
struct Built {
    std::unique_ptr<GpuShaderStage> stage;
    // Filled before the register limit and the device are checked, so it may hold records although
    // Build returned false.
    std::vector<ShaderConstantRecord> records;
};

bool Build(DeviceState& state, const ShaderSource& source, platform::ShaderStage stage,
           const ShaderDefineList& defines, Built* out) {
    platform::HlslCompileRequest request;
    request.source = source.GetText();
    request.sourceName = ToUtf8(source.GetPath());
    request.profile = source.GetTarget();
    request.entryPoint = "main";
    for (const auto& d : defines)
        request.defines.push_back(platform::ShaderDefine{ToNarrowString(d.first), ToNarrowString(d.second)});
    // The callback refers to the source by reference, so the request must not outlive this call.
    request.include = [&source](const std::string& name, const std::string&, std::string* content) {
        return source.Include(name, content);
    };
    // Counted before the result is known: a failed compilation counts, while a request met by a
    // shared object does not reach this point.
    ++g_compilations;
    platform::CompiledShader compiled = platform::CompileHlslCached(request);
    const bool vertex = stage == platform::ShaderStage::Vertex;
    if (!compiled.ok) {
        LogMessage(vertex ? "ShaderFactory: Error compiling vertex shader ^1%s: "
                          : "ShaderFactory: Error compiling pixel shader ^1%s: ",
                   source.GetPath());
        LogMessage("%s", compiled.errors);
        if (!vertex)
            for (const auto& d : defines)
                LogMessage("#define %s %s", d.first, d.second);
        return false;
    }

    std::vector<ConstantRegisterRange> table;
    int32_t registers = 0;
    AssignConstantRegisters(compiled.reflection, &table, &out->records, &registers);
    const DeviceCaps& caps = state.GetCaps();
    const int32_t limit = vertex ? caps.vertexShaderConstantRegisters : caps.pixelShaderConstantRegisters;
    // Only constant registers count here, not samplers. With a limit of 32, a shader using 32
    // passes and one using 33 is refused. A limit of 0 or less skips the test.
    if (limit > 0 && registers > limit) {
        LogMessage("ShaderFactory: ^1%s^7 needs %d constant registers, the device has %d", source.GetPath(),
                   registers, limit);
        return false;
    }
    std::string error;
    out->stage = state.CreateShaderStage(compiled, &error);
    if (!out->stage) {
        LogDetail("ShaderFactory: the device refused ^1%s^7: %s", source.GetPath(), error);
        return false;
    }
    out->stage->SetConstantTable(std::move(table));
    return true;
}

char Digit(int32_t n) {
    return static_cast<char>('0' + n % 10);
}

}  // namespace

// ---- sources -------------------------------------------------------------------------------------

int32_t ProfileVersion(const std::string& profile) {
    // Tens and units make versions comparable with the device's pixelShaderLevel: "ps_2_0" gives
    // 20, which is above "ps_1_4" with 14.
    platform::ShaderProfile p;
    if (!platform::ParseShaderProfile(profile, &p)) return 0;
    return p.major * 10 + p.minor;
}

std::string ShaderSource::ChooseTarget(const std::string& text, platform::ShaderStage stage,
                                       const std::string& requested, WStringView path, bool* pinned) {
    if (pinned) *pinned = false;
    static const WString kMarker = u"#define COMPILE_TARGET";
    const WString wide = WidenString(text);
    // The search runs on the raw text before any preprocessing and takes the first match wherever
    // it stands. A result at or past the end means not found. The position is then used in the
    // narrow text, so both texts must match character for character.
    const int at = WideFindNoCase(wide, kMarker);
    if (at >= static_cast<int>(wide.size())) return requested;
    // The value starts after one separating character and is six characters long ("ps_1_4").
    const size_t start = static_cast<size_t>(at) + kMarker.size() + 1;
    // The marker has 22 characters, so a match at 0 puts the value at 23 and needs 29 characters
    // of text, exactly the length of "#define COMPILE_TARGET ps_1_4".
    if (start + 6 > text.size()) {
        LogWarning("ShaderFactory: the COMPILE_TARGET of ^1%s^7 is cut short", path);
        return requested;
    }
    std::string target = text.substr(start, 6);
    platform::ShaderProfile profile;
    if (!platform::ParseShaderProfile(target, &profile) || profile.stage != stage) {
        LogWarning("ShaderFactory: ^1%s^7 names the COMPILE_TARGET %s, which is not a %s profile", path,
                   target, stage == platform::ShaderStage::Vertex ? "vertex" : "pixel");
        return requested;
    }
    // A device whose own profile has version 0 (no shaders) makes the pinned profile version 0 too.
    if (ProfileVersion(requested) == 0) {
        // Positions 3 and 5 are the major and minor digits, so "ps_1_4" becomes "ps_0_0".
        target[3] = Digit(0);
        target[5] = Digit(0);
    }
    if (pinned) *pinned = true;
    return target;
}

ShaderSource::ShaderSource(WStringView path, platform::ShaderStage stage, const std::string& requested)
    : path_(path) {
    ReadWholeFile(path, &text_);
    // An empty text keeps the requested target and stays unpinned; the create functions refuse it
    // before compiling.
    target_ = text_.empty() ? requested : ChooseTarget(text_, stage, requested, path, &pinned_);
}

bool ShaderSource::Include(const std::string& name, std::string* content) const {
    const WString wideName = WidenString(name);
    const WString resolved = ShaderFactory().Resolve(wideName, true);
    if (resolved.empty()) {
        LogMessage("zrShaderCompiler: %s is not found while compiling %s", wideName, path_);
        return false;
    }
    return ReadWholeFile(resolved, content);
}

// ---- the factory ---------------------------------------------------------------------------------

VertexShader* CreateVertexShader(VideoDevice& device, WStringView path, const ShaderDefineList& defines) {
    // Sharing is tried before the device state is fetched, so a hit needs neither a state nor the
    // file.
    if (VertexShader* shared = FindShared<VertexShader>(device, path, defines)) return shared;
    if (IsFixedFunctionFile(path))
        return Keep<VertexShader>(device, std::make_unique<LegacyVertexShader>(device, path));

    DeviceState* state = device.GetState();
    if (!state) return nullptr;
    ShaderSource source(path, platform::ShaderStage::Vertex, state->GetCaps().vertexProfile);
    if (source.GetText().empty()) return nullptr;
    Built built;
    if (!Build(*state, source, platform::ShaderStage::Vertex, defines, &built)) return nullptr;
    return Keep<VertexShader>(
        device, std::make_unique<CompiledVertexShader>(*state, path, defines, std::move(built.stage),
                                                       std::move(built.records)));
}

PixelShader* CreatePixelShader(VideoDevice& device, WStringView path, const ShaderDefineList& defines) {
    if (PixelShader* shared = FindShared<PixelShader>(device, path, defines)) return shared;
    if (IsFixedFunctionFile(path)) {
        auto legacy = std::make_unique<LegacyPixelShader>(device, path);
        // A refused object dies here with its unique_ptr, before it could enter the list and be
        // shared.
        if (!legacy->IsValid()) {
            LogDetail("ShaderFactory: ^1%s^7 needs more texture stages than the device has", path);
            return nullptr;
        }
        return Keep<PixelShader>(device, std::move(legacy));
    }

    DeviceState* state = device.GetState();
    if (!state) return nullptr;
    const DeviceCaps& caps = state->GetCaps();
    const int32_t level = caps.pixelShaderLevel;
    std::string target = caps.pixelProfile;
    // The level is tested at each define, not only for the last one: PS20 followed by PS11 on a
    // level 14 device is refused, although PS11 would have set the final target.
    for (const auto& d : defines) {
        if (WideEqualsNoCase(d.first, u"PS11")) {
            // Needs no level test of its own, as the version check after the source is read
            // refuses 11 on a device with a lower level.
            target = "ps_1_1";
        } else if (WideEqualsNoCase(d.first, u"PS14")) {
            if (level < 14) return nullptr;
            target = "ps_1_4";
        } else if (WideEqualsNoCase(d.first, u"PS20")) {
            if (level < 20) return nullptr;
            target = "ps_2_0";
        }
    }
    ShaderSource source(path, platform::ShaderStage::Pixel, target);
    if (source.GetText().empty()) return nullptr;
    // A target the file pinned may ask for more than the device has.
    if (ProfileVersion(source.GetTarget()) > level) return nullptr;
    Built built;
    if (!Build(*state, source, platform::ShaderStage::Pixel, defines, &built)) return nullptr;
    // The object keeps the path and defines of the request, since those are what later lookups
    // compare.
    return Keep<PixelShader>(
        device, std::make_unique<CompiledPixelShader>(*state, path, defines, std::move(built.stage),
                                                      std::move(built.records)));
}

void ReleaseVertexShader(VertexShader* shader) {
    Release(shader);
}

void ReleasePixelShader(PixelShader* shader) {
    Release(shader);
}

size_t SharedVertexShaderCount() {
    return List<VertexShader>().size();
}

size_t SharedPixelShaderCount() {
    return List<PixelShader>().size();
}

int64_t ShaderCompilationCount() {
    return g_compilations;
}

}  // namespace zr
