// Fuzz target of the mission editor's documents: the input is a mission file (seeds: the demo
// missions: VolumeDemo's volume and event nodes, EditorCatalogue's node of every kind with a page;
// and demo missions in which one node's class id is one no class has). It opens as the editor opens
// files (the editor classes over every node class of the game). A file read whole is saved, opened
// again from what was saved and saved again: the two saved files must be the same bytes. A file read
// in part keeps what was read: saved under a new name, that opens whole and saves the same again.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "editor/graph/mission_document.h"
#include "editor/nodes/editor_palette.h"
#include "fuzz/fuzz_support.h"
#include "mission/nodes/drivers/driver_nodes.h"
#include "mission/nodes/entities/entity_spawners.h"
#include "mission/nodes/flow_nodes.h"
#include "mission/nodes/mission_loading.h"
#include "mission/nodes/music.h"
#include "mission/race/race_nodes.h"

namespace {

std::string ReadDisk(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Demo missions whose first Time Trigger names a class id that no class has.
void MakeSeeds(const zr::fuzz::SeedWriter& write) {
    const int32_t known = zr::zrTimeTrigger::ClassTypeId().Hash(), unknown = 0x1234567;
    const std::string from(reinterpret_cast<const char*>(&known), 4);
    for (const char* name : {"DriveDemo", "EditorCatalogue", "Showcase"}) {
        std::string mission = ReadDisk(zr::fuzz::DemoDataFolder() + "/Scripts/" + name + ".zrScript");
        const size_t at = mission.find(from);
        if (at == std::string::npos) continue;
        mission.replace(at, 4, std::string(reinterpret_cast<const char*>(&unknown), 4));
        write(std::string(name) + "-unknown-class.zrScript", zr::fuzz::ToBytes(mission));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init(&MakeSeeds);
    zr::SetUpMissions();
    zr::ProvideDriverNodes();
    zr::ProvideEntityNodes();
    zr::SetUpRaceNodes();
    zr::EditorPalette::Build();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zr;
    fuzz::MemoryFileSystem& files = fuzz::MountMemoryFiles();
    files.Add(u"Scripts\\Fuzz.zrScript", std::string(reinterpret_cast<const char*>(data), size));
    std::string first;
    {
        MissionDocument doc;
        doc.Open(u"Scripts\\Fuzz.zrScript", nullptr);
        // Only a document with a root is saved; one read in part only under another name.
        if (!doc.Root()) return 0;
        if (doc.ReadInPart() && doc.CanSaveInPlace()) __builtin_trap();
        if (!doc.SaveAs(u"First.zrScript", nullptr)) return 0;
        first = ReadDisk("First.zrScript");
    }
    files.Add(u"Scripts\\First.zrScript", first);
    {
        MissionDocument again;
        if (!again.Open(u"Scripts\\First.zrScript", nullptr) || !again.Root()) __builtin_trap();
        if (!again.SaveMission(u"Second.zrScript", nullptr)) __builtin_trap();
        if (ReadDisk("Second.zrScript") != first) __builtin_trap();
    }
    MusicPlayer::Instance().Shutdown();
    return 0;
}
