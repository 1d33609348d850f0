/*
 * Pins the hash and CRC functions to fixed values and checks that identifier names can be found
 * again by their hash. A registry keeps the first name given for a number, and a TypeId gives the
 * same hash to threads that ask at once and enters its name in the global registry.
 */
#include "core/objects/identifiers.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace zr {
namespace {

TEST(IdentifiersTest, CrcTable) {
    EXPECT_EQ(CrcTable()[1], 0x04C11DB7u);
    // Entry 1 shifted left once; its top bit is clear, so nothing is folded in.
    EXPECT_EQ(CrcTable()[2], 0x09823B6Eu);
}

TEST(IdentifiersTest, IdentifierHashValues) {
    EXPECT_EQ(IdentifierHash(""), 1);  // first pass gives 0, the second 1
    EXPECT_EQ(IdentifierHash("abc"), 0x2C17398F);
    // Every pass before 8,388,609 is negative: the loop must run to the end.
    EXPECT_EQ(IdentifierHash("a"), 0x2864DB21);
}

TEST(IdentifiersTest, BufferHashes) {
    EXPECT_EQ(HashWideString(u"abc"), 0x37016CD1u);
    EXPECT_EQ(HashWideString(u""), 0u);
    // The UTF-16 units of "abc", low byte first.
    const uint8_t bytes[] = {0x61, 0x00, 0x62, 0x00, 0x63, 0x00};
    EXPECT_EQ(HashBuffer(0, bytes, sizeof bytes), 0x37016CD1u);
    EXPECT_EQ(HashBuffer(1234, bytes, 0), 1234u);
}

TEST(IdentifiersTest, RegistryKeepsTheFirstName) {
    IdentifierRegistry r;
    RegisterIdentifier(r, 77, u"first");
    RegisterIdentifier(r, 77, u"second");
    WString name;
    ASSERT_TRUE(r.Find(77, &name));
    EXPECT_EQ(name, u"first");
    EXPECT_FALSE(r.Find(78, &name));
}

TypeId g_testMessage{"zrTestIdentifierMessage"};

TEST(IdentifiersTest, TypeIdComputesOnceAndRegistersItsName) {
    std::vector<std::thread> threads;
    std::vector<int32_t> seen(8);
    // Each thread writes its own element, so the vector needs no lock.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { seen[i] = g_testMessage.Hash(); });
    for (auto& t : threads)
        t.join();
    for (int32_t h : seen)
        EXPECT_EQ(h, IdentifierHash("zrTestIdentifierMessage"));
    WString name;
    ASSERT_TRUE(GlobalIdentifiers().Find(g_testMessage.Hash(), &name));
    EXPECT_EQ(name, u"zrTestIdentifierMessage");
    EXPECT_EQ(g_testMessage.Name(), u"zrTestIdentifierMessage");
}

}  // namespace
}  // namespace zr
