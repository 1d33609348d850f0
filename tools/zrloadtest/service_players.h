// The players of zrloadtest that the online service seats: each account logs in to the service,
// enters the room, signs in and says it is ready; when the room's players are ready the service
// orders the game from a registered dedicated server and tells each player that server, the game's
// id and the player's own join token, with which its simulated player then joins (load_clients.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/strings.h"
#include "net/online/qls_connection.h"
#include "tools/zrloadtest/load_clients.h"

namespace zr::load {

struct ServiceOptions {
    std::string address;  // "host/prefix", as the game's QLS_Address
    int32_t port = 443;   // https
    int32_t pushPort = 1050;
    std::string caFile;   // the service's certificate authority (empty: the system's store)
    std::string room;
    struct Account {
        std::string name;
        std::string password;
    };
    std::vector<Account> accounts;
    double seconds = 60.0;  // for the whole of it
};

// Reads the accounts file: one account a line, its name and its password separated by blanks;
// blank lines and lines from '#' are passed over. False with the reason.
bool ReadAccounts(const std::string& file, std::vector<ServiceOptions::Account>* accounts, std::string* error);
// The same on the file's text (name: the file's, for the reason).
bool ParseAccounts(const std::string& text, const std::string& name, std::vector<ServiceOptions::Account>* accounts,
                   std::string* error);

// One account on the service: login, push channel, room, sign-in, ready, then the game's start.
// What the service says is checked: a refusal or a game server that is no host:port fails the
// player (Failure), a start for another room is passed over.
class ServicePlayer : public QlsConnection {
public:
    ServicePlayer(const ServiceOptions::Account& account, const WString& room) : account_(account), room_(room) {}

    // Queues the login.
    void Start();
    bool HandlesKey(WStringView key) const override;
    int32_t KeepAliveSessionId() const override { return session_; }
    void OnElementStart(const QlsElement& e) override;
    void OnRequestFailed(const WString& script, const std::string& reason) override;

    bool Seated() const { return seat_.gameId != 0; }
    const std::string& Failure() const { return failure_; }
    const Seat& GetSeat() const { return seat_; }
    const std::string& ServerHost() const { return serverHost_; }
    int32_t ServerPort() const { return serverPort_; }
    const std::string& Name() const { return account_.name; }

private:
    void Post(const char16_t* script);
    void Fail(const std::string& why);

    ServiceOptions::Account account_;
    WString room_;
    int32_t session_ = 0;
    Seat seat_;
    std::string serverHost_;
    int32_t serverPort_ = 0;
    std::string failure_;
};

// Where the service's game is played: the server (as the service names it) and a seat per account.
struct ServiceGame {
    std::string serverHost;
    int32_t serverPort = 0;
    std::vector<Seat> seats;
};

// Seats the accounts as above; false with the reason (a refused login, a room that cannot be
// entered, no game within the time).
bool TakeServiceSeats(const ServiceOptions& options, ServiceGame* game, std::string* error);

}  // namespace zr::load
