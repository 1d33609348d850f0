// Shared helpers of the character tests: the run data with a few broken descriptions beside the
// demo fighter (mounted once for the process, before the description list first loads), the
// description file bytes of a test, and a game without a World object with flat ground.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "actors/characters/character.h"
#include "actors/characters/character_data.h"
#include "core/base/file_system.h"
#include "tests/support/test_support.h"
#include "tests/vehicles/car/car_fixtures.h"

namespace zr::test {

// The broken descriptions the list must keep for the editor but never hand out.
inline const char* const kBrokenDescriptions[] = {"Short", "Carlike", "Damaged", "Boneless"};

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string RunDataPath() {
    const char* data = std::getenv("ZR_TEST_DATA");
    return data ? data : "";
}

// A temporary folder mounted before the run data, holding the broken descriptions (all with the
// fighter's skeleton but Boneless): 5 bytes; a "ZR2" file of kind 32; a joint count past the end;
// a good file whose skeleton is missing.
inline const std::string& CharacterTestFolder() {
    static TempDir* dir = [] {
        auto* d = new TempDir;
        const std::vector<uint8_t> fighter = ReadBytes(RunDataPath() + "/Characters/Fighter.ZRC");
        const std::vector<uint8_t> skeleton = ReadBytes(RunDataPath() + "/Characters/Fighter/Body.ZRSK");
        auto put = [&](const std::string& name, std::vector<uint8_t> bytes) {
            d->Write("Characters/" + name, std::string(bytes.begin(), bytes.end()));
        };
        put("Short.ZRC", {'Z', 'R', '2', 0, 0});
        std::vector<uint8_t> carlike = fighter;
        if (carlike.size() > 8) carlike[7] = 32;
        put("Carlike.ZRC", carlike);
        std::vector<uint8_t> damaged = fighter;
        if (damaged.size() > 19) damaged[18] = 0x7F;  // the joint count's top byte
        put("Damaged.ZRC", damaged);
        put("Boneless.ZRC", fighter);
        for (const char* n : {"Short", "Carlike", "Damaged"})
            put(std::string(n) + "/Body.ZRSK", skeleton);
        return d;
    }();
    return dir->Path();
}

// The run data and the broken descriptions, mounted once for the process.
inline bool MountCharacterData() {
    static bool mounted = [] {
        if (RunDataPath().empty()) return false;
        Files().UnmountAll();
        Files().Mount(std::make_unique<DirectoryFileSystem>(RunDataPath()));
        Files().Mount(std::make_unique<DirectoryFileSystem>(CharacterTestFolder()));
        return true;
    }();
    return mounted;
}

// The demo fighter's description (the test fails without the run data).
inline const CharacterData* Fighter() {
    EXPECT_TRUE(MountCharacterData()) << "the run data is missing (ZR_TEST_DATA)";
    const CharacterData* d = CharacterDataList::Find(u"Fighter", false);
    EXPECT_NE(d, nullptr);
    return d;
}

// The car tests' game with flat ground at y = 0 (the plaza's).
class CharacterTestGame : public CarTestGame {
public:
    CharacterTestGame() {
        ground.SetCategoryBits(1);
        ground.SetCollideBits(~0u);
        ground.AddToWorld(&physics);
    }
    ~CharacterTestGame() override {
        // The characters go while the physics world their bodies live in is still there.
        std::vector<uint32_t> ids;
        for (const auto& kv : registry.Entities())
            ids.push_back(kv.first);
        for (uint32_t id : ids)
            registry.DestroyById(id);
        registry.FlushDeletions();
        ground.RemoveFromWorld(&physics);
    }
    PhysicsPlane ground{0.0f, 1.0f, 0.0f, 0.0f};
};

}  // namespace zr::test
