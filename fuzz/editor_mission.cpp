// Fuzz target of the mission editor's documents: the input is a mission file (seeds: the demo
// missions: VolumeDemo's volume and event nodes, EditorCatalogue's node of every kind with a page). It opens as the editor opens files
// (the editor classes over every node class of the game), is saved, opened again from what was
// saved and saved again: the two saved files must be the same bytes.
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
#include "mission/nodes/mission_loading.h"
#include "mission/nodes/music.h"
#include "mission/race/race_nodes.h"

namespace {

std::string ReadDisk(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init();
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
        // Only a file read whole with a root may be saved.
        if (!doc.Open(u"Scripts\\Fuzz.zrScript", nullptr) || !doc.Root()) return 0;
        if (!doc.SaveMission(u"First.zrScript", nullptr)) return 0;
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
