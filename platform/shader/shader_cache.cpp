/*
 * Keeps compiled HLSL stages, linked program binaries and notes about accepted stages as files in
 * one folder. Each request takes the folder and driver text from the shared settings through
 * Begin, hashes its inputs into a Key that names the file, and has ReadEntry check what it finds.
 * On a miss the result is made anew and written with Envelope and WriteFileAtomically. The folder
 * has to be set before anything is cached, and programs and accepted notes also need a driver
 * identity. The writing and reading functions mirror each other field by field and must change
 * together.
 */
#include "platform/shader/shader_cache.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/base/log.h"
#include "core/base/stream.h"

namespace zr::platform {
namespace {

// Four characters without a terminating zero, so it is copied and compared with an explicit length
// of 4.
constexpr char kMagic[4] = {'Z', 'R', 'S', 'C'};
// ReadEntry refuses an entry with another number, so a new number retires the files written before
// it.
constexpr uint32_t kFormatVersion = 1;
// The kind chooses the first letter of the file name and is also stored inside the entry, where
// ReadEntry compares it.
constexpr uint32_t kKindStage = 1;
constexpr uint32_t kKindProgram = 2;
constexpr uint32_t kKindAccepted = 3;
// 64 << 20 is 67108864 bytes. ReadFileBytes checks it before allocating, and it keeps sizes within
// int32_t.
constexpr int32_t kMaxEntryBytes = 64 << 20;

// ---- keys ----------------------------------------------------------------------------------------

// A 128-bit hash in two independent 64-bit lanes.
class Hasher {
public:
    // Each byte goes into both lanes by different steps, and the order of the bytes matters. The
    // unsigned products wrap around by definition. The shift in the second lane brings high bits
    // down, since a multiplication only carries influence upwards.
    void Bytes(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) {
            a_ = (a_ ^ p[i]) * 0x100000001B3ull;
            b_ = (b_ + p[i] + 0x9E3779B97F4A7C15ull) * 0xBF58476D1CE4E5B9ull;
            b_ ^= b_ >> 29;
        }
    }
    // Each text with its length, so that ("ab", "c") and ("a", "bc") differ.
    void Text(const std::string& s) {
        U64(s.size());
        Bytes(s.data(), s.size());
    }
    // Hashes the value as it lies in memory. The width is fixed, so no length is needed in front.
    void U64(uint64_t v) { Bytes(&v, sizeof v); }
    uint64_t A() const { return a_; }
    // The last mixing is done on the returned value only and leaves the state as it is.
    uint64_t B() const { return b_ ^ (b_ >> 31); }

private:
    uint64_t a_ = 0xCBF29CE484222325ull;
    uint64_t b_ = 0x6A09E667F3BCC909ull;
};

// Folds both lanes into 64 bits; used to notice that an include's text has changed.
uint64_t HashText(const std::string& s) {
    Hasher h;
    h.Text(s);
    return h.A() ^ (h.B() * 31);
}

// The running program file: entries of another build are never used.
const std::string& ProgramIdentity() {
    // Worked out once, on the first call. Device, inode, size and modification time change when
    // the program file is replaced, and since each key contains this text, the old entries are
    // then no longer found.
    static const std::string identity = [] {
        struct stat st;
        if (stat("/proc/self/exe", &st) != 0) return std::string("unknown");
        return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
               std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
               std::to_string(st.st_mtim.tv_nsec);
    }();
    return identity;
}

// The lock guards the other fields. An empty folder means the cache is off.
struct Settings {
    std::mutex lock;
    std::string folder;
    std::string driver;
    // True once Begin has created and checked the folder, so that later calls skip that work;
    // setting a folder clears it.
    bool folderReady = false;
};

Settings& Shared() {
    static Settings settings;
    return settings;
}

// Atomic because they are changed without holding the settings lock.
std::atomic<int64_t> g_stageHits{0}, g_stageMisses{0}, g_programHits{0}, g_programMisses{0}, g_damaged{0},
    g_accepted{0};

struct Key {
    uint64_t a = 0, b = 0;
    std::string FileName(uint32_t kind) const {
        // One letter, 32 hexadecimal digits and ".bin" make 37 characters, so 64 leaves room for
        // the terminating zero.
        char name[64];
        std::snprintf(name, sizeof name, "%s%016llx%016llx.bin",
                      kind == kKindStage     ? "s"
                      : kind == kKindProgram ? "p"
                                             : "a",
                      static_cast<unsigned long long>(a), static_cast<unsigned long long>(b));
        return name;
    }
};

// The folder when the cache is on (created on first use), and the driver's identity.
bool Begin(std::string* folder, std::string* driver) {
    // Hands out copies, so that callers compile and access files without holding the lock.
    Settings& s = Shared();
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.folder.empty()) return false;
    if (!s.folderReady) {
        // Every missing folder on the way, as mkdir -p does.
        for (size_t at = 1; at <= s.folder.size(); ++at) {
            // Only ends of path parts pass: for "/a/b" that is at 2 and at 4, making "/a" and then
            // "/a/b". Starting at 1 skips the leading slash.
            if (at < s.folder.size() && s.folder[at] != '/') continue;
            std::string part = s.folder.substr(0, at);
            // A folder that already exists is fine. After another error the loop stops, and the
            // stat below decides.
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) break;
        }
        struct stat st;
        // Checked separately because mkdir also reports EEXIST when a plain file has that name.
        s.folderReady = stat(s.folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (!s.folderReady) {
            LogDetail("ShaderCache: cannot use the folder %s; nothing is cached", FromUtf8(s.folder));
            // Clearing the name switches the cache off until a folder is set again, so the failure
            // is logged once and not for each shader.
            s.folder.clear();
            return false;
        }
    }
    *folder = s.folder;
    *driver = s.driver;
    return true;
}

// ---- files ---------------------------------------------------------------------------------------

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // Checks the opened descriptor, not the path again, so the answers are about the very file
    // that is read. The size limit comes before the buffer is allocated.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxEntryBytes;
    if (ok) {
        bytes->resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (ok && done < bytes->size()) {
            // One read may deliver less than asked, so the loop continues from done. A signal is
            // no failure, but an end of file before the expected size is.
            ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                ok = false;
            else
                done += static_cast<size_t>(n);
        }
    }
    close(fd);
    // On false the buffer may be partly filled, so callers use it only after true.
    return ok;
}

// Writes to a temporary file in the folder and renames it into place.
void WriteFileAtomically(const std::string& folder, const std::string& name, const std::string& bytes) {
    // Process number and counter keep the temporary names of several processes and threads apart.
    // The file lies in the target folder because rename replaces in one step only within a file
    // system; a reader thus opens either the old entry or the complete new one.
    static std::atomic<uint64_t> counter{0};
    const std::string temp = folder + "/." + name + "." + std::to_string(getpid()) + "." +
                             std::to_string(counter.fetch_add(1)) + ".tmp";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Writing is an extra: the caller already has its result, so failures here are not reported to
    // it.
    if (fd < 0) return;
    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    // An error from an earlier write may show up only on close, so it counts before the rename.
    if (close(fd) != 0) ok = false;
    if (!ok || rename(temp.c_str(), (folder + "/" + name).c_str()) != 0) {
        // Removes the temporary file, which no later call would look for.
        unlink(temp.c_str());
        LogDebug("ShaderCache: could not write %s", FromUtf8(name));
    }
}

// ---- the envelope: magic, version, kind, key, payload and its CRC ---------------------------------

class Writer {
public:
    void U8(uint8_t v) { bytes.push_back(static_cast<char>(v)); }
    // Lowest byte first, whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    // Low half first, as Reader::U64 expects.
    void U64(uint64_t v) {
        U32(static_cast<uint32_t>(v));
        U32(static_cast<uint32_t>(v >> 32));
    }
    // The length goes in front and no terminator follows, so texts may contain zero bytes.
    void Text(const std::string& s) {
        I32(static_cast<int32_t>(s.size()));
        bytes += s;
    }
    std::string bytes;
};

// The fields before the payload take 4 + 4 + 4 + 16 + 4 = 32 bytes and the CRC 4 more, so an entry
// without payload has 36. The CRC covers the payload only; ReadEntry compares the other fields one
// by one.
std::string Envelope(uint32_t kind, const Key& key, const std::string& payload) {
    Writer w;
    w.bytes.append(kMagic, 4);
    w.U32(kFormatVersion);
    w.U32(kind);
    w.U64(key.a);
    w.U64(key.b);
    w.I32(static_cast<int32_t>(payload.size()));
    w.bytes += payload;
    w.U32(static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(payload.size()))));
    return w.bytes;
}

// Checked reads of an entry's fields.
class Reader {
public:
    // Takes over the bytes. Users read a whole run of fields and ask Ok() afterwards instead of
    // testing each read.
    explicit Reader(std::vector<uint8_t> bytes) : stream_(u"shader cache entry", std::move(bytes)) {}
    uint8_t U8() { return stream_.ReadByte(); }
    uint32_t U32() { return stream_.ReadDword(); }
    int32_t I32() { return stream_.ReadInt(); }
    uint64_t U64() {
        // Read in a statement of its own, because the order of two U32() calls within one
        // expression is not fixed.
        uint64_t lo = U32();
        return lo | (static_cast<uint64_t>(U32()) << 32);
    }
    // The argument is the smallest number of bytes one element can take.
    int32_t Count(int32_t elementSize) { return stream_.ReadCount(elementSize); }
    std::string Text() {
        int32_t n = stream_.ReadCount(1);
        std::string s(static_cast<size_t>(n), '\0');
        if (n > 0) stream_.ReadExact(&s[0], n);
        return s;
    }
    bool Bytes(void* out, int32_t n) { return stream_.ReadExact(out, n); }
    int32_t Remaining() { return stream_.Remaining(); }
    bool Ok() const { return !stream_.Failed(); }

private:
    MemoryStream stream_;
};

// The payload of the entry file of kind and key; false when missing, damaged or of another key.
bool ReadEntry(const std::string& folder, uint32_t kind, const Key& key, std::vector<uint8_t>* payload) {
    // A missing file returns early and is not counted as damaged. From here on the reads follow
    // the order in Envelope.
    const std::string path = folder + "/" + key.FileName(kind);
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, &bytes)) return false;
    Reader r(std::move(bytes));
    char magic[4] = {};
    r.Bytes(magic, 4);
    const uint32_t version = r.U32();
    const uint32_t k = r.U32();
    const uint64_t a = r.U64();
    const uint64_t b = r.U64();
    const int32_t size = r.Count(1);
    payload->resize(static_cast<size_t>(size));
    if (size > 0) r.Bytes(payload->data(), size);
    const uint32_t crc = r.U32();
    // All of these must hold before the payload may be used. The key is compared although it is
    // already in the name, so a file under the wrong name is refused, and Remaining() refuses
    // extra bytes at the end. An empty payload has the CRC 0 on both sides.
    const bool ok =
        r.Ok() && r.Remaining() == 0 && std::memcmp(magic, kMagic, 4) == 0 && version == kFormatVersion &&
        k == kind && a == key.a && b == key.b &&
        crc == static_cast<uint32_t>(crc32(0, payload->data(), static_cast<uInt>(payload->size())));
    if (!ok) {
        ++g_damaged;
        LogDebug("ShaderCache: %s is damaged or stale; it is made again", FromUtf8(key.FileName(kind)));
    }
    return ok;
}

// ---- compiled stages -----------------------------------------------------------------------------

struct IncludeRecord {
    // The same name can lead to different files from different includers, so both are recorded.
    std::string name;
    std::string includer;
    // A failed lookup is recorded too: if that file appears later, the old result must not be
    // used.
    bool found = false;
    uint64_t hash = 0;
};

// Covers the inputs known before compiling; anything added to the request that changes the result
// has to be hashed here as well. Included texts are not known yet, so CompileHlslCached compares
// them after reading the entry. The first text keeps the three sorts of key apart.
Key StageKey(const HlslCompileRequest& request, const std::string& driver) {
    Hasher h;
    h.Text("zr compiled stage");
    h.Text(ProgramIdentity());
    h.Text(driver);
    h.Text(request.source);
    h.Text(request.sourceName);
    h.Text(request.profile);
    h.Text(request.entryPoint);
    // The count marks where the list ends, and the order of the defines matters to the key.
    h.U64(request.defines.size());
    for (const ShaderDefine& d : request.defines) {
        h.Text(d.name);
        h.Text(d.value);
    }
    h.U64(request.depthZeroToOne ? 1 : 0);
    return Key{h.A(), h.B()};
}

// At least 4 + 4 + 16 + 2 + 4 = 30 bytes when both names are empty, the size ReadStagePayload uses
// to limit the count.
void WriteConstant(Writer& w, const ShaderConstant& c) {
    w.Text(c.name);
    w.Text(c.glslName);
    w.I32(static_cast<int32_t>(c.type));
    w.I32(c.rows);
    w.I32(c.columns);
    w.I32(c.elements);
    w.U8(c.isArray ? 1 : 0);
    w.U8(c.rowMajor ? 1 : 0);
    w.I32(c.registersPerElement);
}

// The ok flag is not stored: only successful compilations are written, and CompileHlslCached sets
// it again on a hit. The includes come first, followed by the shader and its reflection lists,
// each with its count in front.
std::string StagePayload(const CompiledShader& c, const std::vector<IncludeRecord>& includes) {
    Writer w;
    w.I32(static_cast<int32_t>(includes.size()));
    for (const IncludeRecord& i : includes) {
        w.Text(i.name);
        w.Text(i.includer);
        w.U8(i.found ? 1 : 0);
        w.U64(i.hash);
    }
    w.I32(static_cast<int32_t>(c.stage));
    w.I32(static_cast<int32_t>(c.profile.stage));
    w.I32(c.profile.major);
    w.I32(c.profile.minor);
    w.Text(c.glsl);
    w.Text(c.errors);
    const ShaderReflection& r = c.reflection;
    w.I32(static_cast<int32_t>(r.constants.size()));
    for (const ShaderConstant& k : r.constants)
        WriteConstant(w, k);
    w.I32(static_cast<int32_t>(r.samplers.size()));
    for (const ShaderSampler& s : r.samplers) {
        w.Text(s.name);
        w.Text(s.glslName);
        w.I32(static_cast<int32_t>(s.type));
        w.I32(s.registerIndex);
        w.I32(s.textureUnit);
    }
    w.I32(static_cast<int32_t>(r.attributes.size()));
    for (const ShaderAttribute& a : r.attributes) {
        w.Text(a.semantic);
        w.Text(a.glslName);
        w.I32(a.location);
        w.I32(a.components);
    }
    w.I32(static_cast<int32_t>(r.varyings.size()));
    for (const ShaderVarying& v : r.varyings) {
        w.Text(v.semantic);
        w.Text(v.glslName);
        w.I32(v.components);
        w.U8(v.integer ? 1 : 0);
    }
    w.I32(static_cast<int32_t>(r.colorOutputs.size()));
    for (int o : r.colorOutputs)
        w.I32(o);
    w.U8(r.writesDepth ? 1 : 0);
    w.U8(r.writesPointSize ? 1 : 0);
    w.U8(r.usesVPos ? 1 : 0);
    w.U8(r.usesVFace ? 1 : 0);
    return w.bytes;
}

// An enumeration read back: within its range, else the entry is refused.
template <class E>
bool ReadEnum(Reader& r, int32_t last, E* out) {
    // The highest accepted value is passed as last, so a new enumerator needs a higher limit at
    // the call. A refused value leaves *out alone.
    const int32_t v = r.I32();
    if (v < 0 || v > last) return false;
    *out = static_cast<E>(v);
    return true;
}

bool ReadStagePayload(std::vector<uint8_t> payload, std::vector<IncludeRecord>* includes, CompiledShader* c) {
    // Appends to the lists in *includes and *c, so both should start out empty. After false their
    // contents are incomplete and must be dropped.
    Reader r(std::move(payload));
    // The smallest record of each list bounds its count by the bytes left.
    const int32_t includeCount = r.Count(4 + 4 + 1 + 8);
    for (int32_t i = 0; i < includeCount && r.Ok(); ++i) {
        IncludeRecord rec;
        rec.name = r.Text();
        rec.includer = r.Text();
        rec.found = r.U8() != 0;
        rec.hash = r.U64();
        includes->push_back(std::move(rec));
    }
    // If the first value is refused the second is not read, and the fields after it are out of
    // step. That has no effect on the outcome, since ok stays false up to the return.
    bool ok = ReadEnum(r, 1, &c->stage) && ReadEnum(r, 1, &c->profile.stage);
    c->profile.major = r.I32();
    c->profile.minor = r.I32();
    c->glsl = r.Text();
    c->errors = r.Text();
    ShaderReflection& k = c->reflection;
    // With 90 bytes left at most 3 constants of 30 bytes can follow, so a wrong count cannot start
    // a huge loop.
    const int32_t constants = r.Count(4 + 4 + 4 * 4 + 2 + 4);
    for (int32_t i = 0; i < constants && ok && r.Ok(); ++i) {
        ShaderConstant x;
        x.name = r.Text();
        x.glslName = r.Text();
        ok = ReadEnum(r, 2, &x.type);
        x.rows = r.I32();
        x.columns = r.I32();
        x.elements = r.I32();
        x.isArray = r.U8() != 0;
        x.rowMajor = r.U8() != 0;
        x.registersPerElement = r.I32();
        // Limits what later code gets to see: 1 to 4 rows, columns and registers per element, and
        // 1 to 4096 elements.
        ok = ok && x.rows >= 1 && x.rows <= 4 && x.columns >= 1 && x.columns <= 4 && x.elements >= 1 &&
             x.elements <= 4096 && x.registersPerElement >= 1 && x.registersPerElement <= 4;
        k.constants.push_back(std::move(x));
    }
    // Once something was refused, this list and the ones after it are taken as empty instead of
    // reading counts from the wrong place.
    const int32_t samplers = ok ? r.Count(4 + 4 + 12) : 0;
    for (int32_t i = 0; i < samplers && ok && r.Ok(); ++i) {
        ShaderSampler s;
        s.name = r.Text();
        s.glslName = r.Text();
        ok = ReadEnum(r, 3, &s.type);
        s.registerIndex = r.I32();
        s.textureUnit = r.I32();
        // The upper limit for the unit is higher than for the register, because vertex samplers
        // have their units from kVertexSamplerFirstUnit on.
        ok = ok && s.registerIndex >= 0 && s.registerIndex < kMaxSamplerRegisters && s.textureUnit >= 0 &&
             s.textureUnit < kVertexSamplerFirstUnit + kMaxSamplerRegisters;
        k.samplers.push_back(std::move(s));
    }
    const int32_t attributes = ok ? r.Count(4 + 4 + 8) : 0;
    for (int32_t i = 0; i < attributes && r.Ok(); ++i) {
        ShaderAttribute a;
        a.semantic = r.Text();
        a.glslName = r.Text();
        a.location = r.I32();
        a.components = r.I32();
        k.attributes.push_back(std::move(a));
    }
    const int32_t varyings = ok ? r.Count(4 + 4 + 4 + 1) : 0;
    for (int32_t i = 0; i < varyings && r.Ok(); ++i) {
        ShaderVarying v;
        v.semantic = r.Text();
        v.glslName = r.Text();
        v.components = r.I32();
        v.integer = r.U8() != 0;
        k.varyings.push_back(std::move(v));
    }
    const int32_t outputs = ok ? r.Count(4) : 0;
    for (int32_t i = 0; i < outputs && r.Ok(); ++i)
        k.colorOutputs.push_back(r.I32());
    k.writesDepth = r.U8() != 0;
    k.writesPointSize = r.U8() != 0;
    k.usesVPos = r.U8() != 0;
    k.usesVFace = r.U8() != 0;
    // Left-over bytes mean that writer and reader disagree about the layout, and a stage without
    // GLSL is of no use, so both are refused.
    return ok && r.Ok() && r.Remaining() == 0 && !c->glsl.empty();
}

}  // namespace

void SetShaderCacheFolder(const std::string& folder) {
    Settings& s = Shared();
    std::lock_guard<std::mutex> hold(s.lock);
    s.folder = folder;
    // Paths are built as folder, "/" and name, so "/tmp/x//" is cut to "/tmp/x"; a lone "/" is
    // kept.
    while (s.folder.size() > 1 && s.folder.back() == '/')
        s.folder.pop_back();
    // Makes the next Begin create and check the new folder.
    s.folderReady = false;
}

std::string GetShaderCacheFolder() {
    Settings& s = Shared();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.folder;
}

// The first variable wins as it stands, even when it is set but empty. The other two count only as
// absolute paths, and without any of them the result is empty, which leaves the cache off when
// passed to SetShaderCacheFolder.
std::string DefaultShaderCacheFolder() {
    if (const char* own = std::getenv("ZR_SHADER_CACHE")) return own;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/zrgame/shaders";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.cache/zrgame/shaders";
    return std::string();
}

// Part of each key, so entries made under another identity are no longer found, though their files
// remain. While it is empty, stages are still cached but programs and accepted notes are not.
void SetShaderCacheDriver(const std::string& identity) {
    Settings& s = Shared();
    std::lock_guard<std::mutex> hold(s.lock);
    s.driver = identity;
}

CompiledShader CompileHlslCached(const HlslCompileRequest& request, bool* fromCache) {
    if (fromCache) *fromCache = false;
    std::string folder, driver;
    // With the cache off this is a plain compilation, counted neither as hit nor as miss.
    if (!Begin(&folder, &driver)) return CompileHlsl(request);
    const Key key = StageKey(request, driver);

    std::vector<uint8_t> payload;
    if (ReadEntry(folder, kKindStage, key, &payload)) {
        std::vector<IncludeRecord> includes;
        CompiledShader cached;
        if (ReadStagePayload(std::move(payload), &includes, &cached)) {
            // The includes must give the same texts as when the entry was made.
            bool same = true;
            for (const IncludeRecord& i : includes) {
                std::string content;
                // Asks the caller's include function again, so it is called on a hit too. Without
                // such a function a lookup counts as not found.
                const bool found = request.include && request.include(i.name, i.includer, &content);
                // Both a changed text and a change between found and missing make the entry stale.
                // The stage is then compiled below and written under the same name, replacing it.
                if (found != i.found || (found && HashText(content) != i.hash)) {
                    same = false;
                    break;
                }
            }
            if (same) {
                cached.ok = true;
                ++g_stageHits;
                if (fromCache) *fromCache = true;
                return cached;
            }
        } else {
            // The envelope was in order but its payload was refused, so ReadEntry has not counted
            // this one.
            ++g_damaged;
            LogDebug("ShaderCache: %s is damaged; it is made again", FromUtf8(key.FileName(kKindStage)));
        }
    }

    // Compile, noting every include the compiler asks for and what it got.
    ++g_stageMisses;
    std::vector<IncludeRecord> includes;
    HlslCompileRequest recorded = request;
    if (request.include) {
        // Both captures are references to objects of this call, so the function may be used only
        // while CompileHlsl runs below.
        recorded.include = [&request, &includes](const std::string& name, const std::string& includer,
                                                 std::string* content) {
            const bool found = request.include(name, includer, content);
            // A repeated request is recorded once, with the answer it got the first time.
            for (const IncludeRecord& i : includes)
                if (i.name == name && i.includer == includer) return found;
            includes.push_back(IncludeRecord{name, includer, found, found ? HashText(*content) : 0});
            return found;
        };
    }
    CompiledShader compiled = CompileHlsl(recorded);
    // Failures are not stored, so a faulty shader is compiled and reported anew each time. The
    // include list is complete only at this point, after the compilation.
    if (compiled.ok)
        WriteFileAtomically(folder, key.FileName(kKindStage),
                            Envelope(kKindStage, key, StagePayload(compiled, includes)));
    return compiled;
}

// ---- linked programs -------------------------------------------------------------------------------

namespace {

// The order is part of the key: swapping the two texts gives another program.
Key ProgramKey(const std::string& vertexGlsl, const std::string& pixelGlsl, const std::string& driver) {
    Hasher h;
    h.Text("zr linked program");
    h.Text(ProgramIdentity());
    h.Text(driver);
    h.Text(vertexGlsl);
    h.Text(pixelGlsl);
    return Key{h.A(), h.B()};
}

}  // namespace

namespace {

Key AcceptedKey(uint32_t kind, const std::string& glsl, const std::string& driver) {
    Hasher h;
    h.Text("zr accepted stage");
    h.Text(ProgramIdentity());
    h.Text(driver);
    // Keeps equal texts apart when the caller gives them different kinds.
    h.U64(kind);
    h.Text(glsl);
    return Key{h.A(), h.B()};
}

}  // namespace

bool WasStageAccepted(uint32_t kind, const std::string& glsl) {
    std::string folder, driver;
    // Acceptance is a driver's verdict, so without its identity there is nothing to look up.
    if (!Begin(&folder, &driver) || driver.empty()) return false;
    std::vector<uint8_t> payload;
    // The entry's existence under this key is the answer; its payload is empty and ignored.
    if (!ReadEntry(folder, kKindAccepted, AcceptedKey(kind, glsl, driver), &payload)) return false;
    ++g_accepted;
    return true;
}

void NoteStageAccepted(uint32_t kind, const std::string& glsl) {
    std::string folder, driver;
    if (!Begin(&folder, &driver) || driver.empty()) return;
    const Key key = AcceptedKey(kind, glsl, driver);
    // Writes an entry of 36 bytes, the bare envelope.
    WriteFileAtomically(folder, key.FileName(kKindAccepted), Envelope(kKindAccepted, key, std::string()));
}

bool DiskProgramStore::Load(const std::string& vertexGlsl, const std::string& pixelGlsl, uint32_t* format,
                            std::vector<uint8_t>* binary) {
    std::string folder, driver;
    if (!Begin(&folder, &driver) || driver.empty()) return false;
    std::vector<uint8_t> payload;
    // The payload starts with 4 bytes for the format, so a shorter one counts as a miss as well.
    // In that case *format and *binary keep their values.
    if (!ReadEntry(folder, kKindProgram, ProgramKey(vertexGlsl, pixelGlsl, driver), &payload) ||
        payload.size() < 4) {
        ++g_programMisses;
        return false;
    }
    *format = static_cast<uint32_t>(payload[0]) | (static_cast<uint32_t>(payload[1]) << 8) |
              (static_cast<uint32_t>(payload[2]) << 16) | (static_cast<uint32_t>(payload[3]) << 24);
    binary->assign(payload.begin() + 4, payload.end());
    ++g_programHits;
    return true;
}

void DiskProgramStore::Save(const std::string& vertexGlsl, const std::string& pixelGlsl, uint32_t format,
                            const std::vector<uint8_t>& binary) {
    std::string folder, driver;
    if (!Begin(&folder, &driver) || driver.empty()) return;
    const Key key = ProgramKey(vertexGlsl, pixelGlsl, driver);
    Writer w;
    // Load takes the format from these first 4 bytes, lowest first, and everything after them is
    // the binary.
    w.U32(format);
    w.bytes.append(reinterpret_cast<const char*>(binary.data()), binary.size());
    WriteFileAtomically(folder, key.FileName(kKindProgram), Envelope(kKindProgram, key, w.bytes));
}

// Looks at the folder on each call, so the answer can change while the program runs, and callers
// have to expect null. The store itself is static and is not the caller's to delete.
ProgramBinaryStore* ProgramCache() {
    static DiskProgramStore store;
    return GetShaderCacheFolder().empty() ? nullptr : &store;
}

// Reads a bare payload, without the envelope and its CRC, under the same checks as a file entry.
// The include records are read but not handed on.
bool ReadCachedStagePayload(const uint8_t* data, size_t size, CompiledShader* stage) {
    std::vector<IncludeRecord> includes;
    return ReadStagePayload(std::vector<uint8_t>(data, data + size), &includes, stage);
}

// The counters are loaded one after another, so under load the numbers may come from slightly
// different moments.
ShaderCacheStats GetShaderCacheStats() {
    ShaderCacheStats s;
    s.stageHits = g_stageHits.load();
    s.stageMisses = g_stageMisses.load();
    s.programHits = g_programHits.load();
    s.programMisses = g_programMisses.load();
    s.damaged = g_damaged.load();
    s.acceptedStages = g_accepted.load();
    return s;
}

}  // namespace zr::platform
