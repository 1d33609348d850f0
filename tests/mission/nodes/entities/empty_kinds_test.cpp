// The entity spawners where the data holds no type of a kind (a process of its own: the type lists
// are filled once per process): each spawner logs once, spawns nothing and still fires; once a type
// comes, the next trigger finds it.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/base/file_paths.h"
#include "core/base/file_system.h"
#include "mission/nodes/entities/entity_spawners.h"
#include "tests/mission/nodes/mission_fixtures.h"
#include "vehicles/aircraft/vehicle_types.h"

namespace zr::test {
namespace {

class EmptyKindsTest : public NodeFixture {
protected:
    EmptyKindsTest() {
        ProvideEntityNodes();
        Files().UnmountAll();
        Files().Mount(std::make_unique<DirectoryFileSystem>(dir.Path()));
    }
    ~EmptyKindsTest() override { Files().UnmountAll(); }
    TempDir dir;
};

TEST_F(EmptyKindsTest, ASpawnerOfAKindWithoutTypesLogsOnceSpawnsNothingAndFires) {
    ASSERT_EQ(GlobalTypeList(VehicleKind::kChopper).Count(), 0);
    Recorder* out = AddRecorder("out");
    std::vector<zrCreateEntityBase*> nodes = {Add(new zrCreateChopper), Add(new zrCreateShip), Add(new zrCreateAirplane)};
    for (zrCreateEntityBase* node : nodes) {
        node->targets = {out->GetId()};
        Trigger(node);
        Trigger(node);
        EXPECT_TRUE(node->spawned.empty());
    }
    EXPECT_EQ(journal.size(), 6u) << "every trigger fires the targets";
    const std::vector<std::string> lines = log.Lines();
    for (const char* name : {"zrCreateChopper", "zrCreateShip", "zrCreateAirplane"})
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.find(name) != std::string::npos; }),
                  1)
            << name;
    // A type folder comes: the next trigger finds it.
    dir.Write("Choppers/Late/readme.txt", "a type without a model");
    ClearFolderListings();
    Trigger(nodes[0]);
    EXPECT_EQ(nodes[0]->spawned.size(), 1u);
}

}  // namespace
}  // namespace zr::test
