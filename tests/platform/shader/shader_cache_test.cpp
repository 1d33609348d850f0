// Compiled stages and linked programs kept on disk: what is read back, what is made again, and
// damaged entries.
#include "platform/shader/shader_cache.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/gl/egl_context.h"
#include "platform/gl/gl_check.h"
#include "platform/gl/gl_objects.h"
#include "tests/platform/shader/shader_test_sources.h"
#include "tests/support/test_support.h"

namespace zr::platform {
namespace {

// The cache over a fresh folder for one test, off again afterwards.
class ShaderCacheTest : public ::testing::Test {
protected:
    // The folder lies two levels below the temporary directory and no test makes it, so the first
    // stored entry also shows that the cache creates missing parents. Folder and driver name are
    // set through free functions and outlast the fixture object, so both are set again before
    // every test.
    void SetUp() override {
        SetShaderCacheFolder(dir_.Path() + "/cache/shaders");
        SetShaderCacheDriver("test driver 1.0");
    }
    // Runs while dir_ still exists, since members are destroyed after TearDown; the cache is moved
    // off the folder before the owner of its path is gone.
    void TearDown() override { SetShaderCacheFolder(std::string()); }

    // The entry files of a kind ("s" stages, "p" programs) and whether anything else is there.
    std::vector<std::string> Entries(const std::string& kind, bool* others = nullptr) {
        std::vector<std::string> names;
        // Cleared before the folder is opened, so a caller that starts with true gets a definite
        // answer even when there is no folder.
        if (others) *others = false;
        DIR* d = opendir((dir_.Path() + "/cache/shaders").c_str());
        // A missing folder counts as one without entries; tests that need an entry notice by the
        // size of the list.
        if (!d) return names;
        while (const dirent* e = readdir(d)) {
            // Copied, because a later readdir may overwrite the record it returned.
            const std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            // rfind with position 0 is a prefix test. The length is checked before the
            // subtraction, as size() - 4 would wrap for a shorter name. Names that begin with s, p
            // or a are the cache's own kinds, so listing one kind does not report the others as
            // strangers.
            if (n.rfind(kind, 0) == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".bin")
                names.push_back(n);
            else if (others && n[0] != 's' && n[0] != 'p' && n[0] != 'a')
                *others = true;
        }
        closedir(d);
        return names;
    }
    // Relative to the temporary directory, as dir_.Read and dir_.Write take it; opendir above
    // needs the full path instead.
    std::string EntryPath(const std::string& name) const { return "cache/shaders/" + name; }

    // Builds an equal request on each call, so a test gets a cache hit by calling it twice and a
    // miss by changing one field of the result. The source reaches Structs.fxh only through
    // Common.fxh, which gives the cache a nested include to keep track of.
    HlslCompileRequest Request() {
        HlslCompileRequest r;
        r.source = "#include \"Common.fxh\"\nfloat4 main(VS_OUT In) : COLOR { return Tint * In.Tex.x; }\n";
        r.sourceName = "Main.psh";
        r.profile = "ps_2_0";
        // Looks in files_ when it is called, not when the request is built, so a test can edit or
        // erase an include between two compilations. The callback holds this and must not be used
        // after the fixture is gone.
        r.include = [this](const std::string& name, const std::string& includer, std::string* content) {
            // Noted before the lookup, so a name that is not found is recorded too.
            asked_.emplace_back(name, includer);
            auto it = files_.find(name);
            if (it == files_.end()) return false;
            *content = it->second;
            return true;
        };
        return r;
    }

    test::TempDir dir_;
    std::map<std::string, std::string> files_ = {
        {"Common.fxh", "#include \"Structs.fxh\"\nfloat4 Tint;\n"},
        {"Structs.fxh", "struct VS_OUT\n{\n    float4 Pos : POSITION;\n    float2 Tex : TEXCOORD0;\n};\n"},
    };
    // Pairs of included name and including file, in the order they were asked for.
    std::vector<std::pair<std::string, std::string>> asked_;
};

// Compares the fields a read-back stage has to restore. The ASSERT on each size keeps the loop
// after it from indexing past the shorter list; it leaves this helper only, and the calling test
// goes on.
void ExpectSameStage(const CompiledShader& a, const CompiledShader& b) {
    EXPECT_EQ(a.ok, b.ok);
    EXPECT_EQ(a.stage, b.stage);
    EXPECT_EQ(a.profile.major, b.profile.major);
    EXPECT_EQ(a.profile.minor, b.profile.minor);
    EXPECT_EQ(a.glsl, b.glsl);
    ASSERT_EQ(a.reflection.constants.size(), b.reflection.constants.size());
    for (size_t i = 0; i < a.reflection.constants.size(); ++i) {
        const ShaderConstant &x = a.reflection.constants[i], &y = b.reflection.constants[i];
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.glslName, y.glslName);
        EXPECT_EQ(x.type, y.type);
        // Three small numbers packed into one for a single check: 4 rows, 3 columns and 3
        // registers give 433. The digits stay apart as long as columns and registers are below 10.
        EXPECT_EQ(x.rows * 100 + x.columns * 10 + x.registersPerElement,
                  y.rows * 100 + y.columns * 10 + y.registersPerElement);
        EXPECT_EQ(x.elements, y.elements);
        EXPECT_EQ(x.isArray, y.isArray);
        EXPECT_EQ(x.rowMajor, y.rowMajor);
    }
    ASSERT_EQ(a.reflection.samplers.size(), b.reflection.samplers.size());
    for (size_t i = 0; i < a.reflection.samplers.size(); ++i) {
        EXPECT_EQ(a.reflection.samplers[i].glslName, b.reflection.samplers[i].glslName);
        EXPECT_EQ(a.reflection.samplers[i].textureUnit, b.reflection.samplers[i].textureUnit);
    }
    ASSERT_EQ(a.reflection.attributes.size(), b.reflection.attributes.size());
    for (size_t i = 0; i < a.reflection.attributes.size(); ++i)
        EXPECT_EQ(a.reflection.attributes[i].location, b.reflection.attributes[i].location);
    ASSERT_EQ(a.reflection.varyings.size(), b.reflection.varyings.size());
    for (size_t i = 0; i < a.reflection.varyings.size(); ++i)
        EXPECT_EQ(a.reflection.varyings[i].glslName, b.reflection.varyings[i].glslName);
    EXPECT_EQ(a.reflection.colorOutputs, b.reflection.colorOutputs);
    EXPECT_EQ(a.reflection.usesVPos, b.reflection.usesVPos);
}

TEST_F(ShaderCacheTest, AStageIsReadBackWhileItsRequestAndItsIncludesAreTheSame) {
    // Starts as the opposite of what is expected, so the check below also shows that the call sets
    // it.
    bool cached = true;
    const CompiledShader first = CompileHlslCached(Request(), &cached);
    ASSERT_TRUE(first.ok) << first.errors;
    EXPECT_FALSE(cached);
    EXPECT_EQ(Entries("s").size(), 1u);

    // Drops what the first compilation asked for, so the list compared below belongs to the cached
    // call alone.
    asked_.clear();
    const CompiledShader again = CompileHlslCached(Request(), &cached);
    EXPECT_TRUE(cached);
    ExpectSameStage(first, again);
    // The includes are found as the compiler finds them, once each, to see that they are unchanged.
    EXPECT_EQ(asked_, (std::vector<std::pair<std::string, std::string>>{{"Common.fxh", "Main.psh"},
                                                                        {"Structs.fxh", "Common.fxh"}}));

    // Whatever the compiler would see differently makes a new compilation.
    struct Change {
        const char* what;
        // Works on the request or, through the fixture and the cache's settings, on what surrounds
        // it.
        std::function<void(HlslCompileRequest&)> change;
    } changes[] = {
        {"an include two levels down",
         [this](HlslCompileRequest&) { files_["Structs.fxh"] += "float4 More;\n"; }},
        {"a define",
         [](HlslCompileRequest& r) {
             r.defines.push_back({"EXTRA", "1"});
         }},
        {"the profile", [](HlslCompileRequest& r) { r.profile = "ps_3_0"; }},
        {"the source", [](HlslCompileRequest& r) { r.source += "\n"; }},
        {"the driver", [](HlslCompileRequest&) { SetShaderCacheDriver("another driver"); }},
    };
    // The request is fresh each round, but the line added to Structs.fxh stays for the later
    // rounds, and the driver is changed last. Each round therefore still meets a combination not
    // stored before: a miss first, then a hit for the same request.
    for (const Change& c : changes) {
        HlslCompileRequest r = Request();
        c.change(r);
        const CompiledShader made = CompileHlslCached(r, &cached);
        EXPECT_TRUE(made.ok) << c.what << ": " << made.errors;
        EXPECT_FALSE(cached) << c.what;
        CompileHlslCached(r, &cached);
        EXPECT_TRUE(cached) << c.what << ", the second time";
    }

    // A failed compilation is not kept: it fails again with its messages.
    files_.erase("Structs.fxh");
    // The last round above stored this very request under the same driver, so the first pass shows
    // that a vanished include makes that entry useless. The second pass would report a hit if the
    // failure had been stored.
    for (int i = 0; i < 2; ++i) {
        const CompiledShader failed = CompileHlslCached(Request(), &cached);
        EXPECT_FALSE(failed.ok);
        EXPECT_FALSE(cached);
        EXPECT_NE(failed.errors.find("Structs.fxh"), std::string::npos) << failed.errors;
    }
}

TEST_F(ShaderCacheTest, DamagedEntriesAreIgnoredAndWrittenAgain) {
    const CompiledShader original = CompileHlslCached(Request());
    ASSERT_TRUE(original.ok) << original.errors;
    const std::vector<std::string> entries = Entries("s");
    ASSERT_EQ(entries.size(), 1u);
    // With exactly one entry, this is the file that every later compilation of Request() reads and
    // replaces.
    const std::string path = EntryPath(entries[0]);
    const std::string good = dir_.Read(path);
    // Envelope: magic, version, kind, 16 key bytes, payload size at 28, payload from 32, CRC last.
    ASSERT_GT(good.size(), 40u);
    CompiledShader parsed;
    // The payload is what remains without the 32 bytes of header and the 4 of CRC, hence size -
    // 36. Called directly, the reader has no envelope check in front of it and must find the
    // missing last byte (size - 37) by itself.
    ASSERT_TRUE(ReadCachedStagePayload(reinterpret_cast<const uint8_t*>(good.data()) + 32, good.size() - 36,
                                       &parsed));
    EXPECT_EQ(parsed.glsl, original.glsl);
    EXPECT_FALSE(
        ReadCachedStagePayload(reinterpret_cast<const uint8_t*>(good.data()) + 32, good.size() - 37, &parsed))
        << "a payload one byte short";
    // Puts a matching CRC on altered bytes, so that the damage gets past the checksum and the
    // payload reader has to refuse it. The sum covers the payload only and is stored lowest byte
    // first: 0x11223344 becomes 44 33 22 11. The argument is a copy, so good stays as it was.
    auto withCrc = [](std::string bytes) {
        const uLong crc =
            crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 32), static_cast<uInt>(bytes.size() - 36));
        for (int i = 0; i < 4; ++i)
            bytes[bytes.size() - 4 + static_cast<size_t>(i)] = static_cast<char>(crc >> (8 * i));
        return bytes;
    };
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"cut in half", good.substr(0, good.size() / 2)},
        {"last byte missing", good.substr(0, good.size() - 1)},
        {"one more byte", good + "x"},
        {"a byte of the text changed",
         [&] {
             std::string b = good;
             // Flips one bit and leaves the stored CRC alone, so the two no longer agree.
             b[b.size() / 2] ^= 0x40;
             return b;
         }()},
        {"another format",
         [&] {
             std::string b = good;
             b[4] = 9;
             return b;
         }()},
        {"another key",
         [&] {
             std::string b = good;
             // The 16 key bytes end where the size field starts, so the first is at 28 - 16 = 12.
             // The CRC starts at 32 and still matches; only a comparison of the key itself can
             // tell.
             b[12] ^= 1;
             return b;
         }()},
        {"a count of two billion, with a right CRC",
         [&] {
             std::string b = good;
             // FF FF FF 7F, lowest byte first, is 0x7FFFFFFF = 2147483647: a count that must be
             // held against the bytes left before anything is sized by it.
             b[32] = b[33] = b[34] = static_cast<char>(0xFF);
             b[35] = 0x7F;
             return withCrc(b);
         }()},
        {"a count of minus one, with a right CRC",
         [&] {
             std::string b = good;
             // All bits set is -1 as a signed number and about four billion as an unsigned one;
             // neither reading may be accepted.
             b[32] = b[33] = b[34] = b[35] = static_cast<char>(0xFF);
             return withCrc(b);
         }()},
        {"garbage", std::string(4096, '\xA5')},
    };
    for (const Case& c : cases) {
        dir_.Write(path, c.bytes);
        // The counter runs on across cases, so each is measured against its value just before.
        const int64_t damagedBefore = GetShaderCacheStats().damaged;
        bool cached = true;
        const CompiledShader made = CompileHlslCached(Request(), &cached);
        EXPECT_FALSE(cached) << c.what;
        ASSERT_TRUE(made.ok) << c.what;
        ExpectSameStage(original, made);
        // The case without any bytes need not be counted as damage; it only has to be compiled
        // again.
        if (!c.bytes.empty()) {
            EXPECT_GT(GetShaderCacheStats().damaged, damagedBefore) << c.what;
        }
        // Written again, whole, by a rename: no temporary file stays behind.
        EXPECT_EQ(dir_.Read(path), good) << c.what;
        // Called for the flag alone, which starts as true so that Entries has to clear it.
        bool others = true;
        Entries("s", &others);
        EXPECT_FALSE(others) << c.what;
        CompileHlslCached(Request(), &cached);
        EXPECT_TRUE(cached) << c.what;
    }
}

// What the driver compiled once need not be compiled again to see that it compiles; another
// driver, another stage kind or another text is asked again.
TEST_F(ShaderCacheTest, TheDriversAcceptanceOfAStageIsRemembered) {
    const std::string glsl = "#version 330\nvoid main() {}\n";
    EXPECT_FALSE(WasStageAccepted(GL_VERTEX_SHADER, glsl));
    NoteStageAccepted(GL_VERTEX_SHADER, glsl);
    EXPECT_TRUE(WasStageAccepted(GL_VERTEX_SHADER, glsl));
    EXPECT_FALSE(WasStageAccepted(GL_FRAGMENT_SHADER, glsl));
    // One added space is enough: the whole text counts, not its meaning.
    EXPECT_FALSE(WasStageAccepted(GL_VERTEX_SHADER, glsl + " "));
    SetShaderCacheDriver("another driver");
    EXPECT_FALSE(WasStageAccepted(GL_VERTEX_SHADER, glsl));
    SetShaderCacheDriver(std::string());
    NoteStageAccepted(GL_VERTEX_SHADER, glsl);
    EXPECT_FALSE(WasStageAccepted(GL_VERTEX_SHADER, glsl)) << "without a driver's identity nothing is known";
    // A damaged note is no note.
    SetShaderCacheDriver("test driver 1.0");
    const std::vector<std::string> notes = Entries("a");
    // One note, from the first call: asking does not write any, nor does noting without a driver's
    // identity.
    ASSERT_EQ(notes.size(), 1u);
    dir_.Write(EntryPath(notes[0]), "damaged");
    EXPECT_FALSE(WasStageAccepted(GL_VERTEX_SHADER, glsl));
}

TEST_F(ShaderCacheTest, WithoutAFolderNothingIsKept) {
    SetShaderCacheFolder(std::string());
    bool cached = true;
    EXPECT_TRUE(CompileHlslCached(Request(), &cached).ok);
    EXPECT_FALSE(cached);
    CompileHlslCached(Request(), &cached);
    EXPECT_FALSE(cached);
    // No store either, so programs have nowhere to be kept.
    EXPECT_EQ(ProgramCache(), nullptr);
    // A folder that cannot be made turns the cache off instead of failing the compilation.
    dir_.Write("file", "x");
    // The parent is an ordinary file, so no folder can be made below it.
    SetShaderCacheFolder(dir_.Path() + "/file/shaders");
    EXPECT_TRUE(CompileHlslCached(Request(), &cached).ok);
    EXPECT_FALSE(cached);
}

// Linked programs: the driver's binary is used instead of compiling, and a binary the driver does not
// take (damaged, another driver's) is passed over and made again.
TEST_F(ShaderCacheTest, ProgramsComeBackAsTheDriversBinary) {
    std::string error;
    // The context comes first: the format query and every link below need a current one.
    auto context = HeadlessGlContext::Create({}, &error);
    ASSERT_NE(context, nullptr) << error;
    HlslCompileRequest v, p;
    v.source = test_sources::kVertex;
    v.profile = "vs_2_0";
    p.source = test_sources::kPixel;
    p.profile = "ps_2_0";
    const CompiledShader vs = CompileHlslCached(v), ps = CompileHlslCached(p);
    ASSERT_TRUE(vs.ok && ps.ok) << vs.errors << ps.errors;
    ProgramBinaryStore* store = ProgramCache();
    ASSERT_NE(store, nullptr);

    GLint formats = 0;
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
    if (formats == 0) GTEST_FAIL() << "the GL driver of the tests offers no program binaries";

    // Each call links a new program that is gone when the lambda returns, so a later link can gain
    // only from the store. The lookups show that names resolve in a program loaded as a binary
    // just as in one linked from source.
    auto linkAndCheck = [&](const char* what) {
        ShaderProgram program;
        ASSERT_TRUE(program.Link(vs, ps, &error, store)) << what << ": " << error;
        EXPECT_GE(program.FindConstant(ShaderStage::Vertex, "WorldViewProj"), 0) << what;
        EXPECT_GE(program.FindConstant(ShaderStage::Pixel, "Tint"), 0) << what;
        EXPECT_TRUE(CheckGlError(what));
    };
    // The counters run across tests, so only differences from this snapshot mean anything.
    ShaderCacheStats before = GetShaderCacheStats();
    linkAndCheck("first link");
    EXPECT_EQ(GetShaderCacheStats().programMisses, before.programMisses + 1);
    const std::vector<std::string> entries = Entries("p");
    ASSERT_EQ(entries.size(), 1u);
    linkAndCheck("from the binary");
    EXPECT_EQ(GetShaderCacheStats().programHits, before.programHits + 1);

    // A binary the driver refuses, behind a sound envelope: linked from source and written again.
    const std::string path = EntryPath(entries[0]);
    std::string bytes = dir_.Read(path);
    ASSERT_GT(bytes.size(), 100u);
    // Starts 8 bytes into the payload and stops before the CRC, changing every seventh byte. XOR
    // with a non-zero value alters each byte it touches, whatever it was: 0x00 becomes 0x5A.
    for (size_t i = 40; i < bytes.size() - 4; i += 7)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    // Without a new CRC the envelope check would reject the entry and the driver would never see
    // the damaged binary.
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 32), static_cast<uInt>(bytes.size() - 36));
    for (int i = 0; i < 4; ++i)
        bytes[bytes.size() - 4 + static_cast<size_t>(i)] = static_cast<char>(crc >> (8 * i));
    dir_.Write(path, bytes);
    linkAndCheck("after the damage");
    EXPECT_NE(dir_.Read(path), bytes) << "the entry is written again";
    // Taken again, so that whatever the link after the damage counted is left out.
    before = GetShaderCacheStats();
    linkAndCheck("from the new binary");
    EXPECT_EQ(GetShaderCacheStats().programHits, before.programHits + 1);
}

}  // namespace
}  // namespace zr::platform
