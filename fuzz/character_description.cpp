// Fuzz target of the character description reader with its combo files: one input stands for a
// "Characters\Fighter.ZRC" (its length first, as four little-endian bytes) followed by combo files
// split at NUL bytes, which take the demo fighter's combo names in order (Punch1.xml, Kick.xml,
// Punch2.xml, then C3.xml...). The description is loaded as the list loads it, over the demo
// fighter's skeleton, animations and cameras (the demo data is mounted behind the input); a file
// that reads must encode and read back to the same joints and combo names. A usable description
// then makes a character without a game, which is stepped while every action key is pressed, so
// the combos chain, end and start again as the data lets them.
//
// Seeds: written by the target from the demo fighter's description and combo files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "actors/characters/character.h"
#include "actors/characters/character_data.h"
#include "actors/characters/character_file.h"
#include "core/base/stream.h"
#include "fuzz/fuzz_support.h"

namespace {

const char* const kComboNames[] = {"Punch1.xml", "Kick.xml", "Punch2.xml"};

std::vector<uint8_t> ReadDemoFile(const std::string& name) {
    std::ifstream in(zr::fuzz::DemoDataFolder() + "/" + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init([](const zr::fuzz::SeedWriter& write) {
        const std::vector<uint8_t> zrc = ReadDemoFile("Characters/Fighter.ZRC");
        std::vector<uint8_t> seed;
        const uint32_t n = static_cast<uint32_t>(zrc.size());
        for (int i = 0; i < 4; ++i)
            seed.push_back(static_cast<uint8_t>(n >> (8 * i)));
        seed.insert(seed.end(), zrc.begin(), zrc.end());
        for (const char* combo : kComboNames) {
            const std::vector<uint8_t> text = ReadDemoFile(std::string("Characters/Fighter/") + combo);
            seed.insert(seed.end(), text.begin(), text.end());
            seed.push_back(0);
        }
        write("Fighter.bin", seed);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zr;
    if (size < 4) return 0;
    size_t n = static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8 | static_cast<size_t>(data[2]) << 16 |
               static_cast<size_t>(data[3]) << 24;
    if (n > size - 4) n = size - 4;
    const uint8_t* zrc = data + 4;
    fuzz::MemoryFileSystem& files = fuzz::MountMemoryFiles(true);
    files.Add(u"Characters\\Fighter.ZRC", std::string(reinterpret_cast<const char*>(zrc), n));
    const std::vector<std::string> combos = fuzz::SplitParts(zrc + n, size - 4 - n);
    for (size_t i = 0; i < combos.size(); ++i) {
        const std::string name = i < 3 ? kComboNames[i] : "C" + std::to_string(i) + ".xml";
        files.Add(FromUtf8("Characters\\Fighter\\" + name), combos[i]);
    }

    CharacterData d;
    d.Load(u"Fighter.ZRC");
    if (d.fileRead) {
        std::vector<uint8_t> bytes;
        WString reason;
        if (!EncodeCharacterFile(d.joints, d.comboNames, kCharacterFileVersion, &bytes, &reason)) std::abort();
        MemoryStream again(u"Again.ZRC", bytes);
        std::vector<JointDesc> joints;
        std::vector<WString> names;
        int32_t version = 0;
        if (ReadCharacterFile(again, &joints, &names, &version, &reason) != CharacterFileRead::kOk) std::abort();
        std::vector<uint8_t> back;
        if (!EncodeCharacterFile(joints, names, kCharacterFileVersion, &back, &reason) || back != bytes) std::abort();
    }
    if (!d.IsUsable()) return 0;

    EntitySpawnParameters spawn;
    zrCharacterImpl character(nullptr, spawn, &d);
    const float dt = 1.0f / 75.0f;
    for (int step = 0; step < 120; ++step) {
        character.moving = (step / 20) % 2 == 1;
        character.running = (step / 40) % 2 == 1;
        character.MatchCombos({AK_HIPUNCH, AK_LOPUNCH, AK_HIKICK, AK_LOKICK});
        character.Step(dt);
    }
    return 0;
}
