// The network messages' one table: every owner's rows reach the endpoints' tables as declared,
// nothing else is listed, and every row a receiver acts on has a handler in the program's code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "app/net_message_table.h"
#include "core/base/strings.h"
#include "net/allow_list.h"
#include "tests/support/program_sources.h"

namespace zr {
namespace {

namespace fs = std::filesystem;

struct Table {
    NetTable bit;
    std::string_view name;
};
const Table kTables[] = {
    {kGameTable, kGameAllowList}, {kServerLobbyTable, kServerLobbyAllowList}, {kLobbyTable, kLobbyAllowList}};

std::string NameOf(const NetMessageRow& row) {
    return std::string(row.message->Name8()) + (row.direction == NetDirection::kToServer ? " to the server"
                                                                                          : " to the clients");
}

// The message names that the program's classes handle (ZR_HANDLE_MESSAGE and _WITH), from its
// sources: every folder of the tree but the tests, fuzz targets and tools.
std::set<std::string> HandledMessages() {
    const std::regex handler(R"(ZR_HANDLE_MESSAGE(?:_WITH)?\(\s*msg::(\w+))");
    std::set<std::string> names;
    test::ForEachProgramSource(ZR_SOURCE_DIR, [&](const std::string&, const std::string& s) {
        for (std::sregex_iterator m(s.begin(), s.end(), handler), end; m != end; ++m)
            names.insert((*m)[1].str());
    });
    return names;
}

TEST(NetMessageTableTest, EveryOwnersRowsReachTheTablesTheyNameAndNothingElseIsListed) {
    ASSERT_TRUE(ListNetMessages()) << "two rows declare one message and direction differently";
    EXPECT_TRUE(ListNetMessages()) << "a second start-up changes nothing";
    std::map<std::string_view, size_t> expected;
    for (const NetMessageRows& owner : NetMessageOwners()) {
        ASSERT_GT(owner.count, 0u);
        for (const NetMessageRow& row : owner) {
            ASSERT_NE(row.message, nullptr);
            EXPECT_NE(row.tables, 0) << NameOf(row) << " is listed on no table";
            EXPECT_FALSE(row.ignored && row.unread) << NameOf(row);
            for (const Table& t : kTables) {
                const NetMessageRule* rule = NamedAllowList(t.name).Find(row.direction, row.message->Hash());
                if (!(row.tables & t.bit)) continue;
                ++expected[t.name];
                ASSERT_NE(rule, nullptr) << NameOf(row) << " on " << t.name;
                EXPECT_EQ(rule->sizes, row.sizes.List()) << NameOf(row) << " on " << t.name;
                EXPECT_EQ(rule->target, row.target) << NameOf(row);
                EXPECT_EQ(rule->ignored, row.ignored) << NameOf(row);
                EXPECT_EQ(rule->entityClass, row.entityClass ? row.entityClass().Hash() : 0) << NameOf(row);
                EXPECT_EQ(static_cast<bool>(rule->senderCheck), row.senderCheck != nullptr) << NameOf(row);
                EXPECT_EQ(row.senderCheck != nullptr,
                          row.direction == NetDirection::kToServer && row.target == NetTarget::kEntity &&
                              !row.ignored)
                    << NameOf(row) << ": a client acts only for what it owns";
            }
        }
    }
    // Only the rows: no table is filled by hand beside them.
    for (const Table& t : kTables)
        EXPECT_EQ(NamedAllowList(t.name).Count(), expected[t.name]) << t.name;
    // A dedicated server's listening socket takes what reaches it before a game; it receives
    // nothing from the server, so it lists nothing toward the clients.
    for (const NetMessageRows& owner : NetMessageOwners())
        for (const NetMessageRow& row : owner)
            if (row.tables & kServerLobbyTable) EXPECT_EQ(row.direction, NetDirection::kToServer) << NameOf(row);
    // The lobby's sockets speak the game's messages where the lobby lists nothing of its own.
    for (const NetMessageRows& owner : NetMessageOwners())
        for (const NetMessageRow& row : owner)
            if (row.tables & kGameTable)
                EXPECT_NE(NamedAllowList(kLobbyAllowList).Find(row.direction, row.message->Hash()), nullptr)
                    << NameOf(row);
}

TEST(NetMessageTableTest, EveryRowThatIsActedOnHasAHandlerAndAnUnreadOneHasNone) {
    const std::set<std::string> handled = HandledMessages();
    ASSERT_FALSE(handled.empty());
    for (const NetMessageRows& owner : NetMessageOwners())
        for (const NetMessageRow& row : owner) {
            const bool has = handled.count(row.message->Name8()) > 0;
            if (row.unread)
                EXPECT_FALSE(has) << NameOf(row) << " is marked unread but a class handles it";
            else if (!row.ignored)
                EXPECT_TRUE(has) << NameOf(row) << " is listed but no class of the program handles it";
        }
}

}  // namespace
}  // namespace zr
