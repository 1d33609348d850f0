// Model files read on several threads at once, as a dedicated server's game threads read the trams'
// models and the damage models' part tables while their worlds load: every thread gets what one
// read alone gets. (Run under the thread sanitizer too: ZR_SANITIZE=thread.)
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/base/file_system.h"
#include "core/base/resource_factory.h"
#include "devices/meshes/mesh_instance.h"

namespace zr::test {
namespace {

bool SameEntries(const std::vector<MeshInstanceEntry>& a, const std::vector<MeshInstanceEntry>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const MeshInstanceEntry &x = a[i], &y = b[i];
        if (x.name != y.name || x.text != y.text || !(x.position == y.position) ||
            !(x.worldBounds.centre == y.worldBounds.centre) || !(x.worldBounds.halfExtents == y.worldBounds.halfExtents))
            return false;
    }
    return true;
}

TEST(MeshFileThreadsTest, TramAndDamageModelsReadOnFourThreadsAtOnceMatchOneRead) {
    const char* data = std::getenv("ZR_TEST_DATA");
    ASSERT_TRUE(data && *data) << "the assembled demo data is missing (ZR_TEST_DATA)";
    Files().UnmountAll();
    MountDataFolder(data);
    ASSERT_GT(Files().Count(), 0u);
    MeshFactory().ClearFolders();
    MeshFactory().AddFolder(u"Models");
    const std::vector<WString> files = {u"Tram_Rear.ZRM", u"Tram_Center.ZRM", u"Tram_Front.ZRM",
                                        u"Models\\Damage\\Kiosk1.ZRM", u"Models\\Damage\\Kiosk2.ZRM"};
    std::vector<std::vector<MeshInstanceEntry>> expected(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        ASSERT_TRUE(ReadMeshFileEntries(files[i], &expected[i], nullptr)) << ToUtf8(files[i]);
        ASSERT_FALSE(expected[i].empty()) << ToUtf8(files[i]);
    }
    std::atomic<int> failures{0}, mismatches{0}, listings{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 25; ++round) {
                const size_t i = static_cast<size_t>(t + round) % files.size();
                std::vector<MeshInstanceEntry> entries;
                if (!ReadMeshFileEntries(files[i], &entries, nullptr)) {
                    ++failures;
                    continue;
                }
                if (!SameEntries(entries, expected[i])) ++mismatches;
                // The building's lookup of its damage models.
                std::vector<WString> found;
                Files().Find(found, u"Models\\Damage\\Kiosk*.ZRM", true, true);
                if (found.size() != 2) ++listings;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(listings.load(), 0);
    MeshFactory().ClearFolders();
    Files().UnmountAll();
}

}  // namespace
}  // namespace zr::test
