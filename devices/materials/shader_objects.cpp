/*
 * Lays out a compiled shader's constants in registers and fills them from engine parameters when
 * the shader is applied. AssignConstantRegisters turns the reflection into a register table for
 * the device stage and into records that tie registers to interned parameter ids. Apply, Preload
 * and Print walk the records and resolve each one through a cache owned by the caller, where slot
 * i belongs to record i. A slot is null while unresolved, then holds the parameter found or a
 * marker for a remembered miss, so a cache fits only one shader and one parameter set.
 */
#include "devices/materials/shader_objects.h"

#include "core/base/log.h"
#include "devices/video/texture.h"

namespace zr {

namespace {

// Float leaves the switch to reach the final return, which also catches a value outside the enum.
int32_t TypeCode(platform::ConstantType type) {
    switch (type) {
        case platform::ConstantType::Bool:
            return kConstantBool;
        case platform::ConstantType::Int:
            return kConstantInt;
        case platform::ConstantType::Float:
            break;
    }
    return kConstantFloat;
}

int32_t SamplerCode(platform::SamplerType type) {
    switch (type) {
        case platform::SamplerType::Sampler1D:
            return kConstantSampler1D;
        case platform::SamplerType::Sampler3D:
            return kConstantSampler3D;
        case platform::SamplerType::SamplerCube:
            return kConstantSamplerCube;
        case platform::SamplerType::Sampler2D:
            break;
    }
    return kConstantSampler2D;
}

// The texture a sampler constant binds: only object parameters hold one.
Texture* SamplerTexture(const ShaderParam* p) {
    return p->kind == kParamObject ? p->GetTexture() : nullptr;
}

// Accepts the null that Resolve gives for a miss. A parameter that is inactive or has no value is
// skipped, so the register keeps what it held; its slot stays resolved, and the value is used as
// soon as it is there.
bool Usable(const ShaderParam* p) {
    return p && p->active && p->HasValue();
}

}  // namespace

// Only the address matters: slots are compared with it, and it must never be used as a parameter.
// One object for the whole process lets the comparison work for any cache.
ShaderParam* MissingParamMarker() {
    static ShaderParam marker;
    return &marker;
}

// Must run before Resolve, which indexes the cache without a bounds test. Slots already resolved
// are kept and new ones start as null, meaning not looked up yet.
void GrowBindingCache(BindingCache& cache, size_t n) {
    if (cache.size() < n) cache.resize(n, nullptr);
}

void AssignConstantRegisters(const platform::ShaderReflection& reflection,
                             std::vector<ConstantRegisterRange>* table,
                             std::vector<ShaderConstantRecord>* records, int32_t* registersUsed) {
    table->clear();
    records->clear();
    // Constants are packed from register 0 in reflection order: a four-register matrix followed by
    // a one-register vector takes 0 to 3 and 4, leaving next at 5.
    int32_t next = 0;
    std::string openStructure;  // the structure (or structure element) the last member belonged to
    for (const platform::ShaderConstant& c : reflection.constants) {
        ConstantRegisterRange entry;
        entry.name = c.name;
        entry.registerIndex = next;
        entry.registerCount = c.RegisterCount();
        table->push_back(entry);
        next += entry.registerCount;

        // The table gets one entry per reflected constant, but the records follow parameters: a
        // structure's members merge into one record, and an array is split into one record per
        // element. Only the first dot counts, so "a.b.c" belongs to "a".
        const size_t dot = c.name.find('.');
        if (dot != std::string::npos) {
            // A member of a structure: the structure is one constant over all its members.
            const std::string top = c.name.substr(0, dot);
            if (!records->empty() && top == openStructure) {
                // Widening the last record works because members that follow each other occupy
                // adjacent registers: "light.pos" at 5 and "light.color" at 6, one register each,
                // give a record "light" at 5 with count 2.
                records->back().registerCount += entry.registerCount;
            } else {
                ShaderConstantRecord r;
                r.paramId = InternParamName(WidenString(top));
                r.registerIndex = entry.registerIndex;
                r.registerCount = entry.registerCount;
                r.type = kConstantFloat;
                records->push_back(r);
                openStructure = top;
            }
            continue;
        }
        // Ends the run of members. Without this, the order "s.a", "x", "s.b" would add the
        // registers of "s.b" to the record of "x".
        openStructure.clear();
        const int32_t type = TypeCode(c.type);
        if (c.elements > 1) {
            // Element 0 answers to the array's own name; the others to "name[i]".
            for (int32_t e = 0; e < c.elements; ++e) {
                ShaderConstantRecord r;
                const std::string name = e == 0 ? c.name : c.name + "[" + std::to_string(e) + "]";
                r.paramId = InternParamName(WidenString(name));
                // For an array "m" of 3 elements with 4 registers each, placed at 10, the records
                // are "m" at 10, "m[1]" at 14 and "m[2]" at 18, each 4 registers long.
                r.registerIndex = entry.registerIndex + e * c.registersPerElement;
                r.registerCount = c.registersPerElement;
                r.type = type;
                records->push_back(r);
            }
        } else {
            ShaderConstantRecord r;
            r.paramId = InternParamName(WidenString(c.name));
            r.registerIndex = entry.registerIndex;
            r.registerCount = entry.registerCount;
            r.type = type;
            records->push_back(r);
        }
    }
    for (const platform::ShaderSampler& s : reflection.samplers) {
        ConstantRegisterRange entry;
        entry.name = s.name;
        // Samplers keep the index from the reflection and leave next alone, so they do not add to
        // registersUsed.
        entry.registerIndex = s.registerIndex;
        entry.registerCount = 1;
        entry.sampler = true;
        entry.samplerType = s.type;
        table->push_back(entry);

        ShaderConstantRecord r;
        r.paramId = InternParamName(WidenString(s.name));
        r.registerIndex = s.registerIndex;
        r.registerCount = 1;
        r.type = SamplerCode(s.type);
        records->push_back(r);
    }
    if (registersUsed) *registersUsed = next;
}

// ---- resolving slots -----------------------------------------------------------------------------

ShaderParam* CompiledStage::Resolve(ShaderParams* params, BindingCache& cache, size_t i, bool remember,
                                    const char* missingFormat, bool detailLevel) {
    // A reference into the cache, so the assignments below are what later calls find.
    ShaderParam*& slot = cache[i];
    // Tested before the ordinary hit, or the marker would be returned as if it were a parameter.
    if (slot == MissingParamMarker()) return nullptr;
    if (slot) return slot;
    const int32_t id = records_[i].paramId;
    if (ShaderParam* p = params->FindParam(id)) {
        // A hit is stored whatever `remember` says. The slot keeps a bare pointer, so the cache
        // must be cleared before the parameter goes away.
        slot = p;
        return p;
    }
    if (missingFormat && detailLevel)
        LogDetail(missingFormat, GetParamName(id));
    else if (missingFormat)
        LogMessage(missingFormat, GetParamName(id));
    // A remembered miss is logged once and then skipped silently; a parameter added later is not
    // seen until the slot is null again. Without `remember` the lookup, and any log line, repeats
    // on each call.
    if (remember) slot = MissingParamMarker();
    return nullptr;
}

// ---- vertex --------------------------------------------------------------------------------------

CompiledVertexShader::CompiledVertexShader(DeviceState& state, WStringView name, ShaderDefineList defines,
                                           std::unique_ptr<GpuShaderStage> stage,
                                           std::vector<ShaderConstantRecord> records)
    : VertexShader(name, std::move(defines)), stage_(state, std::move(stage), std::move(records)) {}

void CompiledVertexShader::Apply(ShaderParams* params, BindingCache& cache) {
    DeviceState& state = stage_.State();
    if (state.GetVertexStage() != stage_.Stage()) state.SetVertexStage(stage_.Stage());
    const bool hardware = state.GetCaps().hardwareVertexProcessing;
    state.SetSoftwareVertexProcessing(!hardware);
    // Buffers bound before this call must also suit software vertex processing, which the draw
    // will use.
    if (!hardware) state.ConvertBoundBuffersToSoftware();

    // Without parameters the stage is still set and the states below are still written; only the
    // constants and textures keep their earlier values.
    if (params) {
        const std::vector<ShaderConstantRecord>& records = stage_.Records();
        GrowBindingCache(cache, records.size());
        for (size_t i = 0; i < records.size(); ++i) {
            const ShaderConstantRecord& r = records[i];
            // A texture the vertex stage reads (a skeleton's bones) is handed over by whoever
            // draws with it, and may come after the first draw: its absence is neither reported
            // nor remembered.
            const bool vertexTexture = IsSamplerType(r.type);
            ShaderParam* p = vertexTexture ? stage_.Resolve(params, cache, i, false, nullptr, true)
                                           : stage_.Resolve(params, cache, i, true,
                                                            "VertexShader Constant %s not found", true);
            if (!Usable(p)) continue;
            if (IsSamplerType(r.type)) {
                // Vertex samplers are shifted by kVertexSampler0, so register 2 does not land on
                // the pixel stage's sampler 2. A parameter of another kind leaves the sampler as
                // it was.
                if (p->kind == kParamObject)
                    state.SetTexture(kVertexSampler0 + r.registerIndex, SamplerTexture(p));
            } else {
                state.SetVertexShaderConstants(r.registerIndex, r.registerCount, p);
            }
        }
    }
    // These states outlast a draw, so they are set on each Apply: fog off, and stage s reading
    // texture coordinate set s.
    state.SetRenderStateCached(kRsFogEnable, 0);
    for (int32_t s = 0; s < kTextureStageCount; ++s)
        state.SetTextureStageStateCached(s, kTssTexCoordIndex, static_cast<uint32_t>(s));
}

void CompiledVertexShader::Print() {
    LogMessage("VShader = %s", name_);
}

// ---- pixel ---------------------------------------------------------------------------------------

CompiledPixelShader::CompiledPixelShader(DeviceState& state, WStringView name, ShaderDefineList defines,
                                         std::unique_ptr<GpuShaderStage> stage,
                                         std::vector<ShaderConstantRecord> records)
    : PixelShader(name, std::move(defines)), stage_(state, std::move(stage), std::move(records)) {}

void CompiledPixelShader::Apply(ShaderParams* params, BindingCache& cache) {
    DeviceState& state = stage_.State();
    if (state.GetPixelStage() != stage_.Stage()) state.SetPixelStage(stage_.Stage());
    // The pixel stage is already set here, so a draw without parameters uses this shader with the
    // constants and textures left on the device.
    if (!params) return;
    const std::vector<ShaderConstantRecord>& records = stage_.Records();
    GrowBindingCache(cache, records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        // Unlike in the vertex stage, a missing sampler is logged and remembered too, so its
        // texture parameter must exist before the first Apply with this cache.
        ShaderParam* p = stage_.Resolve(params, cache, i, true, "PixelShader Constant %s not found", true);
        if (!Usable(p)) continue;
        const ShaderConstantRecord& r = records[i];
        if (IsSamplerType(r.type)) {
            if (p->kind == kParamObject) state.SetTexture(r.registerIndex, SamplerTexture(p));
        } else {
            state.SetPixelShaderConstants(r.registerIndex, r.registerCount, p);
        }
    }
}

void CompiledPixelShader::Preload(ShaderParams* params, BindingCache& cache) {
    if (!params) return;
    const std::vector<ShaderConstantRecord>& records = stage_.Records();
    GrowBindingCache(cache, records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        // A miss is not remembered: it is reported again next time.
        ShaderParam* p = stage_.Resolve(params, cache, i, false, "PixelShader Constant %s not found", true);
        // The type is tested after resolving, so plain constants found here already have their
        // slots filled for a later Apply. Nothing is set on the device.
        if (!Usable(p) || !IsSamplerType(records[i].type)) continue;
        if (Texture* t = SamplerTexture(p)) t->PreLoad();
    }
}

void CompiledPixelShader::Print(ShaderParams* params, BindingCache& cache) {
    LogMessage("PShader = %s", name_);
    if (!params) return;
    const std::vector<ShaderConstantRecord>& records = stage_.Records();
    GrowBindingCache(cache, records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        ShaderParam* p = stage_.Resolve(params, cache, i, false, "PixelShader Constant %s not found", false);
        // Takes any parameter found, without the Usable test, so textures of inactive parameters
        // are listed as well. A miss that Apply has remembered in the same cache prints nothing.
        if (!p || !IsSamplerType(records[i].type)) continue;
        if (Texture* t = SamplerTexture(p)) LogMessage("Using %s", t->GetName());
    }
}

}  // namespace zr
