// Compiled shaders kept on disk between runs.
//
// Two kinds of entries share one folder:
// - compiled stages: what CompileHlsl made of a request (the GLSL and its reflection), keyed by the
//   request's source, source name, profile, entry point, defines and options. A stage also records
//   every file its source included, with a hash of the text it got; an entry is used only when the
//   request's own include function gives the same texts again (so includes are found exactly as a
//   compilation would find them, and an edited include makes a new compilation);
// - linked programs: the GL driver's binary of a program made of two GLSL stages;
// - accepted stages: a note that the GL driver compiled a stage's GLSL without complaint.
// Every key also holds the identity of the running program file (a rebuilt program does not use
// the entries of another build) and of the GL driver (vendor, renderer and version).
//
// An entry is one file named after its key. A file that is damaged (cut short, changed, or of
// another format) or whose includes changed is ignored and written again; files are written to a
// temporary name in the folder and renamed into place, so a reader never sees half a file and two
// programs writing the same entry do not harm each other. Without a folder (the default) nothing
// is cached. Any thread may use the cache.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/shader/gl_program.h"
#include "platform/shader/hlsl_compiler.h"

namespace zr::platform {

// The cache folder (created when missing); empty turns the cache off.
void SetShaderCacheFolder(const std::string& folder);
std::string GetShaderCacheFolder();
// ZR_SHADER_CACHE when it is set (set but empty: no cache), else "zrgame/shaders" under
// XDG_CACHE_HOME, else under "$HOME/.cache"; empty when none of them is known.
std::string DefaultShaderCacheFolder();
// The GL driver's identity (set by the video device once it has its context).
void SetShaderCacheDriver(const std::string& identity);

// CompileHlsl through the cache. *fromCache tells whether the result was read from the cache.
// Only successful compilations are stored.
CompiledShader CompileHlslCached(const HlslCompileRequest& request, bool* fromCache = nullptr);

// Whether the GL driver compiled this stage's GLSL without complaint before (kind: GL_VERTEX_SHADER
// or GL_FRAGMENT_SHADER), and noting that it did. Without a cache or a driver identity, never.
bool WasStageAccepted(uint32_t kind, const std::string& glsl);
void NoteStageAccepted(uint32_t kind, const std::string& glsl);

// The linked programs of the cache, for ShaderProgram::Link.
class DiskProgramStore : public ProgramBinaryStore {
public:
    bool Load(const std::string& vertexGlsl, const std::string& pixelGlsl, uint32_t* format,
              std::vector<uint8_t>* binary) override;
    void Save(const std::string& vertexGlsl, const std::string& pixelGlsl, uint32_t format,
              const std::vector<uint8_t>& binary) override;
};
// The store of the cache folder; null when the cache is off.
ProgramBinaryStore* ProgramCache();

// The reader of a compiled stage entry's payload, for the fuzz target: false when the payload is
// not one this build writes (counts beyond the bytes left, values out of range, bytes left over).
bool ReadCachedStagePayload(const uint8_t* data, size_t size, CompiledShader* stage);

// Counters of this process (tests, benchmarks).
struct ShaderCacheStats {
    int64_t stageHits = 0;
    int64_t stageMisses = 0;
    int64_t programHits = 0;
    int64_t programMisses = 0;
    int64_t acceptedStages = 0;  // stages the driver was not asked to compile again
    int64_t damaged = 0;         // entries found damaged or stale and replaced
};
ShaderCacheStats GetShaderCacheStats();

}  // namespace zr::platform
