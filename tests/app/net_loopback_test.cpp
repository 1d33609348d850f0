// Every network message crosses a real connection: a server socket and a client socket on the
// loopback address, each checking what it receives against the program's own tables (filled from
// every owner's rows, as the program fills them). Each message of the list below goes in every
// direction it travels, at every payload size its row allows, on every table its row names, and must
// reach a receiver of the row's kind with the connection still open. A direction (on a table) the
// list names without a row fails by the message's name (the receiving end closes the connection, as it does in
// the running game: a relay the server sends toward clients without a row costs every client its
// connection); a row without its line here fails too.
#include <gtest/gtest.h>


#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/net_message_table.h"
#include "core/base/strings.h"
#include "game/session/session_records.h"
#include "net/allow_list.h"
#include "net/client_socket.h"
#include "net/endpoints.h"
#include "net/frame.h"
#include "net/net_messages.h"
#include "net/server_socket.h"
#include "tests/support/test_support.h"
#include "tests/vehicles/car/car_fixtures.h"

namespace zr::test {
namespace {

constexpr NetDirection kUp = NetDirection::kToServer;
constexpr NetDirection kDown = NetDirection::kToClient;

// Each network message with the directions it travels in, and the endpoint tables that carry it
// that way: to the server (a client sends it), to the clients (a server or a lobby's host sends it,
// or relays it). A new message gets its line here with every direction a peer sends it in.
struct Crossing {
    NetDirection direction;
    uint8_t tables;
};
constexpr uint8_t kGame = kGameTable;
constexpr uint8_t kGameAndListening = kGameTable | kServerLobbyTable;
constexpr uint8_t kLobby = kLobbyTable;
constexpr uint8_t kGameAndLobby = kGameTable | kLobbyTable;
const std::map<std::string, std::vector<Crossing>> kCrossings = {
    // the endpoints (net/net_messages.cpp)
    {"zrMPLogout", {{kDown, kGameAndLobby}}},
    {"zrBogusMessage", {{kDown, kGame}}},
    // the session records (game/session/session_records.cpp)
    {"zrJoinGameMessage", {{kUp, kGameAndListening}}},
    {"zrCreateGameMessage", {{kUp, kGame}}},
    {"zrConfirmMessage", {{kDown, kGame}}},
    {"zrJoinRefusedMessage", {{kDown, kGame}}},
    {"zrAddPlayerMessage", {{kDown, kGame}}},
    {"zrProgressMessage", {{kUp, kGameAndListening}, {kDown, kGame}}},
    {"zrPingMessage", {{kUp, kGameAndListening}, {kDown, kGame}}},
    {"zrLeftRaceMessage", {{kUp, kGame}}},
    // the car (game/game_startup.cpp)
    {"zrCarInput", {{kUp, kGame}}},
    {"zrServerCarInput", {{kDown, kGame}}},
    {"zrCarData", {{kDown, kGame}}},
    // the race nodes (mission/race/race_nodes.cpp)
    {"zrTriggerMessage", {{kDown, kGame}}},
    {"zrTriggerAddCheckpoint", {{kDown, kGame}}},
    {"zrTriggerDelCheckpoint", {{kDown, kGame}}},
    {"zrFinishMessage", {{kDown, kGame}}},
    {"zrEnterHighScores", {{kDown, kGame}, {kUp, kGame}}},
    {"zrRushCreatePlayer1", {{kDown, kGame}}},
    {"zrRushCreatePlayer2", {{kDown, kGame}}},
    {"zrRushStartMessage", {{kDown, kGame}}},
    {"zrDeadSequence", {{kDown, kGame}}},
    // the driver nodes (mission/nodes/drivers/driver_nodes.cpp, mp_nodes.cpp)
    {"zrCreateCarMessage", {{kDown, kGame}}},
    {"zrRemoteAddCarMessage", {{kDown, kGame}}},
    {"zrDelCarMessage", {{kDown, kGame}}},
    {"zrTrafficCarPool", {{kDown, kGame}}},
    {"zrAddParked", {{kDown, kGame}}},
    {"zrDelParked", {{kDown, kGame}}},
    {"zrMPCreateCarMessage", {{kDown, kGame}}},
    {"zrMPActionMessage", {{kDown, kGame}}},
    // the pedestrian nodes (mission/nodes/actors/pedestrian_nodes.cpp)
    {"zrCreatePedMessage", {{kDown, kGame}}},
    // the racing lobby's session (net/online/racing_session.cpp) and the lobby (frontend/lobby)
    {"zrMPPlayerMessage", {{kUp, kGame}}},
    {"zrMPReady", {{kUp, kGame}}},
    {"zrChatMessage", {{kUp, kGameAndLobby}, {kDown, kGameAndLobby}}},
    {"zrMPLogin", {{kDown, kGame}}},
    {"zrMPGameMessage", {{kDown, kGame}}},
    {"zrMPStart", {{kDown, kGame}}},
    {"zrMPPushLink", {{kDown, kGame}}},
    {"zrMPPopLink", {{kDown, kGame}}},
    {"zrPlayerMessage", {{kUp, kLobby}, {kDown, kLobby}}},
    {"zrHostMessage", {{kDown, kLobby}}},
};

std::string Named(const std::string& message, NetDirection d) {
    return message + (d == kUp ? " to the server" : " to the clients");
}

struct TableName {
    NetTable bit;
    std::string_view name;
};
const TableName kTables[] = {
    {kGameTable, kGameAllowList}, {kServerLobbyTable, kServerLobbyAllowList}, {kLobbyTable, kLobbyAllowList}};

// The receiver of one crossing: of the row's class (when it names one), handling the message; as the
// session it also admits connections and takes the pings that close each round.
class Probe : public Entity {
public:
    Probe(int32_t message, int32_t entityClass) : message_(message), class_(entityClass) {}
    void Expect(int32_t message) { message_ = message; }
    WString GetTypeName() const override { return u"Probe"; }
    int32_t GetTypeId() const override { return 0; }
    bool IsA(int32_t typeId) const override { return typeId != 0 && typeId == class_; }
    bool HandlesMessage(int32_t messageId) override {
        return messageId == message_ || messageId == msg::zrConnectMessage.Hash() ||
               messageId == msg::zrDisconnectMessage.Hash() || messageId == msg::zrPingMessage.Hash();
    }
    int32_t HandleMessage(int32_t messageId, void* payload, int32_t size, int32_t flag) override {
        if (messageId == msg::zrConnectMessage.Hash()) {
            auto* m = static_cast<zrConnectMessage*>(payload);
            m->accepted = true;
            client = m->clientId;
        } else {
            received.emplace_back(messageId, size);
        }
        return 1;
    }
    size_t Count(int32_t messageId) const {
        size_t n = 0;
        for (const auto& r : received)
            n += r.first == messageId;
        return n;
    }
    int32_t client = 0;
    std::vector<std::pair<int32_t, int32_t>> received;  // message, size

private:
    int32_t message_;
    int32_t class_;
};

// A car that keeps the input it is sent: the receiver of a row that asks whether the sending client
// owns its car (that check reads the car).
class CarProbe : public zrCar {
    ZR_ENTITY_CLASS(CarProbe, zrCar)
public:
    CarProbe(WorldGame* game, const CarDescription* description) : zrCar(game, description, 0) {
        ZR_HANDLE_MESSAGE(msg::zrCarInput, OnInput);
    }
    void OnInput(void*, int32_t size, int32_t) { sizes.push_back(size); }
    std::vector<int32_t> sizes;
};

// One server socket and one client socket on a table; the receivers of one crossing.
class Connection {
public:
    explicit Connection(const NetAllowList& table) : session_(0, 0), clientSession_(0, 0) {
        server_.SetDefaultReceiver(&session_);
        server_.AttachSocket(&serverSocket_);
        serverSocket_.SetAllowList(&table);
        open_ = serverSocket_.Open(u"127.0.0.1", 0, false, false);
        client_.SetDefaultReceiver(&clientSession_);
        client_.AttachSocket(&clientSocket_);
        clientSocket_.SetAllowList(&table);
        open_ = open_ && clientSocket_.Connect(u"127.0.0.1", serverSocket_.GetPort(), false);
        open_ = open_ && Pump([&] { return session_.client != 0; });
        clientSocket_.SetClientId(session_.client);
    }
    ~Connection() {
        clientSocket_.Close();
        client_.AttachSocket(nullptr);
        serverSocket_.Close();
        server_.AttachSocket(nullptr);
    }
    bool Open() const { return open_; }
    int32_t ClientId() const { return session_.client; }
    NetServer& Server() { return server_; }
    NetClient& Client() { return client_; }
    Probe& ServerSession() { return session_; }
    Probe& ClientSession() { return clientSession_; }

    // Frames one payload of the size from one end to the other.
    void Send(NetDirection d, int32_t destination, int32_t messageId, int32_t size) {
        const std::vector<uint8_t> payload(static_cast<size_t>(size), 0);
        if (d == kUp)
            clientSocket_.SendFrame(destination, messageId, payload.data(), size);
        else
            server_.Send(destination, messageId, payload.data(), size, session_.client);
    }
    // Rounds of both ends' work until the condition holds or the receiving end has closed.
    bool Pump(const std::function<bool()>& done) {
        for (int round = 0; round < 500; ++round) {
            serverSocket_.Update(0.0f);
            serverSocket_.Flush();
            clientSocket_.Poll();
            if (done()) return true;
            serverSocket_.WaitForData(2);
            clientSocket_.WaitForData(2);
        }
        return done();
    }
    bool ClientConnected() const { return clientSocket_.IsConnected(); }
    bool ServerHolds(int32_t client) const {
        const ClientRecord* r = serverSocket_.FindClientRecord(client);
        return r && r->active && !r->closed;
    }

private:
    NetServer server_;
    NetClient client_;
    Probe session_;
    Probe clientSession_;
    ServerSocket serverSocket_;
    ClientSocket clientSocket_;
    bool open_ = false;
};

// The message's rows in one direction, over every owner.
std::vector<const NetMessageRow*> RowsOf(const std::string& message, NetDirection d) {
    std::vector<const NetMessageRow*> rows;
    for (const NetMessageRows& owner : NetMessageOwners())
        for (const NetMessageRow& row : owner)
            if (row.message->Name8() == message && row.direction == d) rows.push_back(&row);
    return rows;
}

// Sends every size of the row on one table through a new connection; "" when each arrived and the
// connection stayed, else what went wrong.
std::string Cross(const NetMessageRow& row, const TableName& table) {
    const NetDirection d = row.direction;
    const std::vector<int32_t> sizes = row.sizes.List();
    CarTestGame game;
    Connection c(NamedAllowList(table.name));
    if (!c.Open()) return "no loopback connection";
    const int32_t id = row.message->Hash();
    const int32_t ping = msg::zrPingMessage.Hash();
    const int32_t entityClass = row.entityClass ? row.entityClass().Hash() : 0;
    // The receiver, on the receiving end: its session, or an entity of the row's class.
    EntityRegistry& receiving = d == kUp ? static_cast<EntityRegistry&>(c.Server()) : c.Client();
    Probe& session = d == kUp ? c.ServerSession() : c.ClientSession();
    const int32_t sessionDestination = d == kUp ? 0 : 1;
    int32_t destination = sessionDestination;
    Probe* probe = &session;
    std::unique_ptr<Probe> entity;
    std::unique_ptr<CarProbe> car;
    if (row.target == NetTarget::kEntity) {
        destination = 0x500;
        if (row.senderCheck && d == kUp) {
            // A check of the sender reads the car it is asked about: a car of the sending client's.
            if (entityClass != zrCar::ClassTypeId().Hash()) return "its sender check reads a class this test cannot make";
            car = std::make_unique<CarProbe>(&game, DemoCar(u"Swift"));
            car->ownerPeer = c.ClientId();
            if (!receiving.Register(car.get(), static_cast<uint32_t>(destination))) return "no receiver";
        } else {
            entity = std::make_unique<Probe>(id, entityClass);
            if (!receiving.Register(entity.get(), static_cast<uint32_t>(destination))) return "no receiver";
            probe = entity.get();
        }
    } else {
        session.Expect(id);
    }
    for (int32_t size : sizes)
        c.Send(d, destination, id, size);
    // A ping to the receiving session closes the round: it comes after every frame of the row.
    const bool pingIsTheRow = id == ping && row.target == NetTarget::kSession;
    const size_t expectedPings = 1 + (pingIsTheRow ? sizes.size() : 0);
    c.Send(d, sessionDestination, ping, zrPingMessage::kWireSize);
    auto open = [&] { return d == kUp ? c.ServerHolds(c.ClientId()) : c.ClientConnected(); };
    c.Pump([&] { return !open() || session.Count(ping) >= expectedPings; });
    std::string result;
    if (!open()) {
        result = "the receiving end closed the connection";
    } else if (session.Count(ping) < expectedPings) {
        result = "the frames did not arrive";
    } else {
        const size_t delivered = car ? car->sizes.size() : probe->Count(id) - (pingIsTheRow ? 1 : 0);
        const size_t expected = row.ignored ? 0 : sizes.size();
        if (delivered != expected)
            result = "delivered " + std::to_string(delivered) + " of " + std::to_string(sizes.size()) + " frames" +
                     (row.ignored ? " (an ignored row delivers none)" : "");
    }
    if (car) receiving.Unregister(car.get());
    if (entity) receiving.Unregister(entity.get());
    return result;
}

TEST(NetLoopbackTest, EveryMessageCrossesARealConnectionInEachDirectionAtEachSize) {
    ASSERT_TRUE(ListNetMessages());
    ASSERT_NE(DemoCar(u"Swift"), nullptr) << "the demo cars are missing from the run data (ZR_TEST_DATA)";
    // Every row has its line, on each table it names.
    for (const NetMessageRows& owner : NetMessageOwners())
        for (const NetMessageRow& row : owner)
            for (const TableName& t : kTables) {
                if (!(row.tables & t.bit)) continue;
                bool listed = false;
                auto line = kCrossings.find(row.message->Name8());
                if (line != kCrossings.end())
                    for (const Crossing& c : line->second)
                        listed = listed || (c.direction == row.direction && (c.tables & t.bit));
                EXPECT_TRUE(listed) << Named(row.message->Name8(), row.direction) << " on the " << t.name
                                    << " table has a row but no line in this test's list of crossings";
            }
    size_t crossings = 0;
    for (const auto& [message, lines] : kCrossings)
        for (const Crossing& crossing : lines)
            for (const TableName& t : kTables) {
                if (!(crossing.tables & t.bit)) continue;
                const NetDirection d = crossing.direction;
                const std::string name = Named(message, d) + " on the " + std::string(t.name) + " table";
                std::vector<const NetMessageRow*> rows;
                for (const NetMessageRow* row : RowsOf(message, d))
                    if (row->tables & t.bit) rows.push_back(row);
                if (rows.empty()) {
                    // Sent as another row of the message has it, the receiving end refuses it.
                    std::vector<const NetMessageRow*> others = RowsOf(message, d);
                    for (const NetMessageRow* row : RowsOf(message, d == kUp ? kDown : kUp))
                        others.push_back(row);
                    std::string why = "no row of any owner";
                    if (!others.empty()) {
                        NetMessageRow as = *others[0];
                        as.direction = d;
                        as.tables = t.bit;
                        as.senderCheck = nullptr;
                        as.ignored = false;
                        why = Cross(as, t);
                    }
                    ADD_FAILURE() << name << ": it travels there, but no row lists it: " << why;
                    continue;
                }
                for (const NetMessageRow* row : rows) {
                    EXPECT_EQ(Cross(*row, t), "") << name;
                    ++crossings;
                }
            }
    EXPECT_GT(crossings, kCrossings.size());
}

}  // namespace
}  // namespace zr::test
