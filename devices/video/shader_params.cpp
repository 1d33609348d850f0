/*
 * Keeps named shader parameters in holders linked by parent, along with the process-wide defines,
 * render style and detail level. Names are interned once into small integer ids, and the holders
 * work with those ids. A setter walks up the parents to the parameter it may write and marks it
 * changed or stores its hash; UpdateHash later recomputes a hash only when marked. The name table
 * and the settings each have their own mutex, while the holders take no lock of their own.
 */
#include "devices/video/shader_params.h"

#include <cstring>
#include <mutex>

#include "core/math/matrix.h"
#include "core/objects/identifiers.h"
#include "devices/video/texture.h"

namespace zr {

namespace {

struct NameEntry {
    WString name;
    int32_t useCount = 0;
};

// Entries are only added, so an id stays valid for the life of the process. The map ignores case,
// and the first spelling seen is the one kept.
struct NameTable {
    std::mutex mutex;
    std::vector<NameEntry> entries;  // index = id
    std::map<WString, int32_t, LessNoCase> ids;
};

NameTable& Names() {
    static NameTable table;
    return table;
}

// The name an id is kept under: a trailing "[0]" names the array.
WStringView CanonicalName(WStringView name) {
    // "Bones[0]" becomes "Bones", while "Bones[1]" stays as it is and gets an id of its own.
    if (name.size() >= 3 && name.substr(name.size() - 3) == u"[0]") name.remove_suffix(3);
    return name;
}

int32_t Intern(WStringView name, bool countUse) {
    name = CanonicalName(name);
    NameTable& t = Names();
    std::lock_guard<std::mutex> l(t.mutex);
    auto it = t.ids.find(name);
    int32_t id;
    if (it != t.ids.end()) {
        id = it->second;
    } else {
        // The id is the index the new entry is about to take, so it must be read before the push.
        // A new name starts at a use count of 1 whatever countUse says.
        id = static_cast<int32_t>(t.entries.size());
        t.entries.push_back({WString(name), 1});
        t.ids.emplace(WString(name), id);
        return id;
    }
    // Nothing lowers this count: it tells how often a name was added, not how many parameters are
    // alive.
    if (countUse) ++t.entries[static_cast<size_t>(id)].useCount;
    return id;
}

struct ProcessSettings {
    std::mutex mutex;
    std::vector<std::pair<WString, WString>> defines;
    int32_t renderStyle = static_cast<int32_t>(HashWideString(u"Default"));
    int32_t detailLevel = 0;
    std::function<void(int32_t)> detailHook;
};

ProcessSettings& Settings() {
    static ProcessSettings s;
    return s;
}

// A shader's two map pointers start at this shared empty map, so they can be read without a null
// test.
const std::map<int32_t, int32_t>& EmptyMap() {
    static const std::map<int32_t, int32_t> empty;
    return empty;
}

}  // namespace

// ---- names ---------------------------------------------------------------------------------------

int32_t InternParamName(WStringView name) {
    if (name.empty()) return -1;
    return Intern(name, false);
}

WString GetParamName(int32_t id) {
    NameTable& t = Names();
    std::lock_guard<std::mutex> l(t.mutex);
    if (id < 0 || id >= static_cast<int32_t>(t.entries.size())) return WString();
    return t.entries[static_cast<size_t>(id)].name;
}

int32_t GetParamNameUseCount(int32_t id) {
    NameTable& t = Names();
    std::lock_guard<std::mutex> l(t.mutex);
    if (id < 0 || id >= static_cast<int32_t>(t.entries.size())) return 0;
    return t.entries[static_cast<size_t>(id)].useCount;
}

// ---- one parameter -------------------------------------------------------------------------------

const void* ShaderParam::ValueBytes() const {
    // A scalar lies in the parameter itself. For an object the bytes are those of the pointer, so
    // the hash tells which texture is set, not what it shows.
    if (kind == kParamScalar) return &scalar;
    if (kind == kParamObject) return &data;
    return data;
}

Texture* ShaderParam::GetTexture() const {
    if (kind != kParamObject) return nullptr;
    return static_cast<Texture*>(const_cast<void*>(data));
}

// Memory the parameter only points to is not watched: after changing it in place, the caller must
// call the setter again or the old hash stays.
uint32_t ShaderParam::UpdateHash() {
    if (changed) {
        changed = false;
        if (kind == kParamObject) {
            valueHash = HashBuffer(0, &data, sizeof data);
        } else if (const void* bytes = ValueBytes(); bytes && size > 0) {
            // A scalar's value lives in the parameter itself: never more than its four bytes.
            const size_t n = kind == kParamScalar ? sizeof scalar : static_cast<size_t>(size);
            valueHash = HashBuffer(0, bytes, n);
        } else {
            // Null data or a size of zero gives the hash of an empty buffer.
            valueHash = HashBuffer(0, nullptr, 0);
        }
    }
    return valueHash;
}

// ---- holders -------------------------------------------------------------------------------------

ShaderParams::~ShaderParams() {
    // Goes through RemoveParam so that owned textures are deleted too; each call takes one entry
    // out, which ends the loop.
    while (!params_.empty())
        RemoveParam(params_.begin()->first);
}

int32_t ShaderParams::AddParam(WStringView name, int32_t kind, bool local, bool copy) {
    const int32_t id = Intern(name, true);
    // A second add of the same name keeps the existing parameter with its first kind and flags,
    // though the name's use count has already gone up.
    if (params_.count(id)) return id;
    auto p = std::make_unique<ShaderParam>();
    p->id = id;
    p->kind = kind;
    p->owner = this;
    p->local = local;
    // A scalar needs no buffer, because its value is stored in the parameter.
    p->copy = kind == kParamScalar ? false : copy;
    p->name = GetParamName(id);
    params_.emplace(id, std::move(p));
    return id;
}

ShaderParam* ShaderParams::FindOwnParam(int32_t id) const {
    auto it = params_.find(id);
    return it == params_.end() ? nullptr : it->second.get();
}

ShaderParam* ShaderParams::FindParam(int32_t id) const {
    if (id == -1) return nullptr;
    // A chain that loops back on itself is a caller's error; it must not hang the lookup.
    int guard = 0;
    // The nearest holder wins, so a holder's own parameter hides its parent's. Local ones are
    // found as well; only writing passes over them.
    for (const ShaderParams* h = this; h && guard < 1024; h = h->parent_, ++guard)
        if (ShaderParam* p = h->FindOwnParam(id)) return p;
    return nullptr;
}

// A local parameter can be written only through its own holder. If the parent has a local "World"
// and the grandparent a shared one, a write from the child reaches the grandparent's, while
// FindParam from the child returns the parent's. Null makes the setters do nothing.
ShaderParam* ShaderParams::FindForWriting(int32_t id) {
    int guard = 0;
    for (ShaderParams* h = this; h && guard < 1024; h = h->parent_, ++guard) {
        ShaderParam* p = h->FindOwnParam(id);
        if (p && (!p->local || h == this)) return p;
    }
    return nullptr;
}

void ShaderParams::RemoveParam(int32_t id) {
    auto it = params_.find(id);
    if (it == params_.end()) return;
    // Taken out of the map first, since erasing the entry would destroy the parameter before its
    // ownership is checked.
    std::unique_ptr<ShaderParam> p = std::move(it->second);
    params_.erase(it);
    // An object the holder was given (not a reference) belongs to it.
    if (p->kind == kParamObject && !p->copy) delete p->GetTexture();
}

void ShaderParams::SetScalar(int32_t id, uint32_t value) {
    ShaderParam* p = FindForWriting(id);
    if (!p) return;
    p->scalar = value;
    p->size = 4;
    // The four bytes serve as their own hash, with no hashing needed.
    p->valueHash = value;
}

void ShaderParams::SetFloat(int32_t id, float value) {
    uint32_t bits;
    // Copies the bit pattern, not the number: 1.0f becomes 0x3F800000.
    std::memcpy(&bits, &value, 4);
    SetScalar(id, bits);
}

void ShaderParams::SetVector(int32_t id, const float* fourFloats) {
    ShaderParam* p = FindForWriting(id);
    if (!p) return;
    // Keeps the address, not the floats, so they must stay alive as long as the parameter is read.
    p->data = fourFloats;
    p->size = 16;
    p->changed = true;
}

void ShaderParams::SetMatrix(int32_t id, const Matrix4* matrix) {
    ShaderParam* p = FindForWriting(id);
    if (!p) return;
    // With copy set, the caller's matrix may go away after the call; without it, only the pointer
    // is kept.
    if (p->copy && matrix) {
        if (p->buffer.size() < sizeof(Matrix4)) p->buffer.resize(sizeof(Matrix4));
        std::memcpy(p->buffer.data(), matrix, sizeof(Matrix4));
        p->data = p->buffer.data();
    } else {
        p->data = matrix;
    }
    p->size = 64;
    p->changed = true;
}

void ShaderParams::SetMatrixKeyed(int32_t id, const Matrix4* matrix, uint32_t hash) {
    ShaderParam* p = FindForWriting(id);
    if (!p) return;
    SetMatrix(id, matrix);
    // Must follow SetMatrix, which marks the value changed. Clearing the mark makes UpdateHash
    // return the caller's hash without reading the 64 bytes, so the caller must give a different
    // hash for a different matrix.
    p->valueHash = hash;
    p->changed = false;
}

void ShaderParams::SetData(int32_t id, const void* data, int32_t length) {
    ShaderParam* p = FindForWriting(id);
    if (!p) return;
    if (length < 0) length = 0;
    if (p->copy) {
        // The buffer only grows. After 64 bytes and then 16, it still holds 64, but size is 16 and
        // only those are hashed.
        if (p->buffer.size() < static_cast<size_t>(length)) p->buffer.resize(static_cast<size_t>(length));
        if (data && length > 0) std::memcpy(p->buffer.data(), data, static_cast<size_t>(length));
        p->data = data ? p->buffer.data() : nullptr;
    } else {
        p->data = data;
    }
    p->size = length;
    p->changed = true;
}

void ShaderParams::SetTexture(int32_t id, Texture* texture) {
    ShaderParam* p = FindForWriting(id);
    if (!p) return;
    // When the parameter was added without copy, RemoveParam deletes this texture, so nobody else
    // may.
    p->data = texture;
    p->size = 16;
    p->changed = true;
}

// ---- process-wide settings -----------------------------------------------------------------------

void SetShaderDefine(WStringView name, WStringView value) {
    ProcessSettings& s = Settings();
    std::lock_guard<std::mutex> l(s.mutex);
    // Leaves at most one entry per name, ignoring case; a define set again moves to the end of the
    // list.
    for (size_t i = 0; i < s.defines.size(); ++i)
        if (WideEqualsNoCase(s.defines[i].first, name)) {
            s.defines.erase(s.defines.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    s.defines.emplace_back(WString(name), WString(value));
}

std::vector<std::pair<WString, WString>> GetShaderDefines() {
    ProcessSettings& s = Settings();
    std::lock_guard<std::mutex> l(s.mutex);
    return s.defines;
}

void ClearShaderDefines() {
    ProcessSettings& s = Settings();
    std::lock_guard<std::mutex> l(s.mutex);
    s.defines.clear();
}

void SetRenderStyle(WStringView name) {
    {
        ProcessSettings& s = Settings();
        std::lock_guard<std::mutex> l(s.mutex);
        s.renderStyle = static_cast<int32_t>(HashWideString(name));
    }
    // Sets the same level again just to run the hook for the new style. The block above has to end
    // first, because this call locks the same mutex.
    SetShaderDetailLevel(GetShaderDetailLevel());
}

int32_t GetRenderStyle() {
    ProcessSettings& s = Settings();
    std::lock_guard<std::mutex> l(s.mutex);
    return s.renderStyle;
}

void SetShaderDetailLevel(int32_t level) {
    std::function<void(int32_t)> hook;
    {
        ProcessSettings& s = Settings();
        std::lock_guard<std::mutex> l(s.mutex);
        s.detailLevel = level;
        hook = s.detailHook;
    }
    // Runs on a copy and outside the lock, so the hook can call the getters here without blocking
    // on a mutex its own thread holds.
    if (hook) hook(level);
}

int32_t GetShaderDetailLevel() {
    ProcessSettings& s = Settings();
    std::lock_guard<std::mutex> l(s.mutex);
    return s.detailLevel;
}

void SetShaderDetailLevelHook(std::function<void(int32_t)> hook) {
    ProcessSettings& s = Settings();
    std::lock_guard<std::mutex> l(s.mutex);
    // Installing a hook does not run it; it first hears of a level at the next
    // SetShaderDetailLevel or SetRenderStyle. An empty function turns it off.
    s.detailHook = std::move(hook);
}

// ---- the shader base -----------------------------------------------------------------------------

Shader::Shader() : passMasks_(&EmptyMap()), techniqueChoices_(&EmptyMap()) {}

Shader::~Shader() = default;

}  // namespace zr
