/*
 * Drives many client sockets from one thread through an epoll set. Run opens connections on a
 * schedule, passes epoll's events to Service, then calls Tick, which queues the timed frames and
 * sends them. Received bytes gather in a connection's in buffer, where Cut takes out whole frames
 * for Handle; outgoing frames gather in its out buffer, which SendOut empties as far as the socket
 * accepts. A finished connection stays in the list, marked done, so the index stored with epoll
 * stays valid. The counts go into one Figures, which Run returns.
 */
#include "tools/zrloadtest/load_clients.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "core/base/byte_order.h"
#include "core/objects/identifiers.h"
#include "game/session/session_records.h"
#include "net/frame.h"
#include "net/net_messages.h"
#include "vehicles/vehicle_messages.h"

namespace zr::load {

namespace {

using Clock = std::chrono::steady_clock;

int32_t Id(const char* name) {
    return TypeId(name).Hash();
}

struct Ids {
    int32_t join = msg::zrJoinGameMessage.Hash();
    int32_t create = msg::zrCreateGameMessage.Hash();
    int32_t confirm = msg::zrConfirmMessage.Hash();
    int32_t addPlayer = msg::zrAddPlayerMessage.Hash();
    int32_t progress = msg::zrProgressMessage.Hash();
    int32_t ping = msg::zrPingMessage.Hash();
    int32_t logout = msg::zrMPLogout.Hash();
    int32_t createCar = Id("zrCreateCarMessage");
    int32_t createPlayer2 = msg::zrRushCreatePlayer2.Hash();
    int32_t carInput = msg::zrCarInput.Hash();
    int32_t enterHighScores = Id("zrEnterHighScores");
};

// The hashes are taken on the first call and kept, so the message ids are not read during static
// initialisation.
const Ids& Msg() {
    static const Ids ids;
    return ids;
}

// A player runs the whole exchange, a churn connection closes as soon as its connect succeeds, and
// a malformed one sends its bytes and waits to be closed.
enum class Kind { kPlayer, kChurn, kMalformed };

// The four flags are set once and never cleared; done is final, and Service and Tick pass over the
// connection from then on.
struct Connection {
    size_t index = 0;  // in the loop's list, and the epoll events' data
    Kind kind = Kind::kPlayer;
    int fd = -1;
    int32_t gameId = 0;
    int32_t clientId = 0;
    bool connected = false;
    bool confirmed = false;
    bool started = false;
    bool done = false;
    // The car of the latest create-car message, whoever it belongs to; Handle moves it to car once
    // a create-player message names this client.
    int32_t lastCreatedCar = 0;
    // 0 until the player's own car is known; Tick sends no input before that.
    int32_t car = 0;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
    // When the next input is due. For a malformed connection it holds instead the time Tick first
    // saw its out buffer empty.
    Clock::time_point nextInput{};
    Clock::time_point nextPing{};
    Clock::time_point pingSent{};
    int32_t step = 0;
    int32_t malformedKind = 0;
};

// A length of 0 or more overwrites the length field at byte 8 after the frame is built, so the
// header can lie while the bytes sent stay the same. The default of -1 keeps the true length.
std::vector<uint8_t> Frame(int32_t destination, int32_t messageId, const void* payload, int32_t size,
                           int32_t length = -1) {
    std::vector<uint8_t> bytes;
    AppendFrame(bytes, destination, messageId, payload, size);
    if (length >= 0) PutI32(bytes.data() + 8, length);
    return bytes;
}

// Returns a non-blocking socket whose connect may still be under way, or -1 with nothing left
// open. Service learns the outcome later from SO_ERROR.
int OpenConnection(const sockaddr_in& to, const std::string& from = std::string()) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (!from.empty()) {
        // The port stays 0, so the kernel picks a free one for each connection from this address.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1 ||
            bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            close(fd);
            return -1;
        }
    }
    // Without this, Nagle's algorithm could hold back the small input and ping frames until
    // earlier data is acknowledged, which would distort the ping times.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    return fd;
}

// Good for one Run: the figures, the ping totals and the connection list are not reset.
class Loop {
public:
    // The fixed seed makes the random malformed bytes the same in every run.
    explicit Loop(const Options& o) : options_(o), rng_(12345) {
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        to_.sin_family = AF_INET;
        to_.sin_port = htons(static_cast<uint16_t>(o.port));
        if (inet_pton(AF_INET, o.host.c_str(), &to_.sin_addr) != 1) {
            // A host name: its first IPv4 address.
            addrinfo hints{};
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* found = nullptr;
            if (getaddrinfo(o.host.c_str(), nullptr, &hints, &found) == 0 && found) {
                to_.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
                freeaddrinfo(found);
            }
        }
    }
    ~Loop() {
        for (auto& c : connections_)
            if (c && c->fd >= 0) close(c->fd);
        close(epoll_);
    }

    Figures Run() {
        const Clock::time_point start = Clock::now();
        const Clock::time_point end = start + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(options_.seconds));
        const int32_t players = options_.seats.empty() ? options_.games * options_.playersPerGame
                                                       : static_cast<int32_t>(options_.seats.size());
        int32_t opened = 0;
        int32_t hostileOpened = 0;
        figures_.players = players;
        std::vector<epoll_event> events(256);
        while (Clock::now() < end) {
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            // Players, at the connect rate.
            const int32_t due = options_.connectRate <= 0
                                    ? players
                                    : std::min(players, static_cast<int32_t>(elapsed * options_.connectRate) + 1);
            while (opened < due) {
                // With firstGameId 1 and 8 players a game, players 0 to 7 join game 1 and player 8
                // joins game 2. Failed connects count as opened too, so the run can still end.
                OpenPlayer(options_.seats.empty()
                               ? Seat{options_.firstGameId + opened / options_.playersPerGame, kLoadJoinToken}
                               : options_.seats[static_cast<size_t>(opened)]);
                ++opened;
            }
            // Hostile connections: a few at a time, alongside.
            if (options_.hostile) {
                // Counted anew on each pass, so that at most 8 hostile connections are open
                // together. A failed open also uses up a place, which bounds the attempts in one
                // pass.
                int32_t open = 0;
                for (auto& c : connections_)
                    open += c && c->kind != Kind::kPlayer && !c->done;
                while (hostileOpened < options_.hostileConnects && open < 8) {
                    OpenHostile(hostileOpened++);
                    ++open;
                }
            }
            // The wait of at most 2 ms keeps Tick running on a quiet network, well within the 13.3
            // ms between inputs. Events beyond the 256 that fit are reported by the next call.
            const int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 2);
            for (int i = 0; i < n; ++i) {
                const size_t index = events[i].data.u64;
                if (index < connections_.size() && connections_[index]) Service(*connections_[index], events[i].events);
            }
            Tick();
            // AllPlayersDone is also true of an empty list, so it means something only once every
            // player has been opened.
            if (opened == players && AllPlayersDone() &&
                (!options_.hostile || (hostileOpened == options_.hostileConnects && AllHostileDone())) &&
                options_.untilGoodbye)
                break;
        }
        // Connections still open at the time limit are closed here without counting as lost.
        for (auto& c : connections_)
            if (c && !c->done) Finish(*c);
        if (pings_ > 0) figures_.meanPingMs = pingSum_ / pings_ * 1000.0;
        return figures_;
    }

private:
    // Takes ownership and registers the socket. The index must equal the place in connections_,
    // since Run finds the connection by it; the unique_ptr keeps references good while the vector
    // grows.
    Connection& Add(std::unique_ptr<Connection> c) {
        const size_t index = connections_.size();
        c->index = index;
        epoll_event e{};
        // EPOLLOUT is what reports the end of the connect; Service drops it afterwards, as a
        // writable socket would otherwise end every epoll_wait at once.
        e.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP;
        e.data.u64 = index;
        epoll_ctl(epoll_, EPOLL_CTL_ADD, c->fd, &e);
        connections_.push_back(std::move(c));
        return *connections_.back();
    }

    // The join frame is queued before the connect has finished and goes out when Service first
    // finds the socket connected. A failed open adds no connection.
    void OpenPlayer(const Seat& seat) {
        auto c = std::make_unique<Connection>();
        c->kind = Kind::kPlayer;
        c->gameId = seat.gameId;
        c->fd = OpenConnection(to_);
        if (c->fd < 0) {
            ++figures_.failedConnects;
            return;
        }
        zrJoinGameMessage join;
        join.gameId = seat.gameId;
        join.userId = seat.token;
        join.carSetup = CarSetup(false);
        const auto bytes = join.Encoded();
        c->out = Frame(0, Msg().join, bytes.data(), zrJoinGameMessage::kWireSize);
        Add(std::move(c));
    }

    void OpenHostile(int32_t n) {
        auto c = std::make_unique<Connection>();
        c->kind = n % 2 == 0 ? Kind::kChurn : Kind::kMalformed;
        // Even n churn and odd n are malformed, going through the six kinds in turn: n = 1 gives
        // kind 0, n = 11 kind 5, n = 13 kind 0 again.
        c->malformedKind = (n / 2) % 6;
        c->fd = OpenConnection(to_, options_.hostileFrom);
        if (c->fd < 0) {
            ++figures_.failedConnects;
            return;
        }
        if (c->kind == Kind::kMalformed) c->out = Malformed(c->malformedKind);
        Add(std::move(c));
    }

    std::vector<uint8_t> Malformed(int32_t kind) {
        const uint8_t zeros[8] = {};
        switch (kind) {
            case 0:  // a length below the header
                return Frame(0, Msg().ping, zeros, 1, 8);
            case 1:  // a length above every frame
                return Frame(0, Msg().ping, zeros, 1, 0x7FFFFFF0);
            case 2:  // an id nobody lists
                return Frame(0, 0x5A5A1234, zeros, 4);
            case 3:  // a join of the wrong size
            {
                std::vector<uint8_t> body(zrJoinGameMessage::kWireSize - 1, 0);
                return Frame(0, Msg().join, body.data(), static_cast<int32_t>(body.size()));
            }
            case 4:  // a create-game message, which this server does not take
            {
                std::vector<uint8_t> body(zrCreateGameMessage::kWireSize, 0);
                return Frame(0, Msg().create, body.data(), static_cast<int32_t>(body.size()));
            }
            default: {  // random bytes
                std::vector<uint8_t> bytes(64);
                for (uint8_t& b : bytes)
                    b = static_cast<uint8_t>(rng_());
                return bytes;
            }
        }
    }

    // Settles a pending connect first, then reads, then looks at hang-ups, and sends last.
    void Service(Connection& c, uint32_t events) {
        if (c.done) return;
        if (!c.connected && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
            int err = 0;
            socklen_t len = sizeof err;
            getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len);
            if (err != 0) {
                ++figures_.failedConnects;
                Finish(c);
                return;
            }
            c.connected = true;
            // From now on only what arrives wakes the loop (frames go out from Tick).
            epoll_event e{};
            e.events = EPOLLIN | EPOLLRDHUP;
            e.data.u64 = c.index;
            epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &e);
            if (c.kind == Kind::kChurn) {
                Finish(c);
                return;
            }
            if (c.kind == Kind::kPlayer) {
                c.nextPing = Clock::now() + std::chrono::seconds(1);
            }
        }
        if (!c.connected) return;
        // Reading comes before the hang-up check so that a goodbye arriving together with the
        // close is still handled, and the player is not counted as lost.
        if (events & EPOLLIN) Receive(c);
        if (!c.done && (events & (EPOLLHUP | EPOLLRDHUP | EPOLLERR))) {
            if (c.kind == Kind::kMalformed) ++figures_.hostileClosedByServer;
            else ++figures_.lost;
            Finish(c);
            return;
        }
        if (!c.done) SendOut(c);
    }

    // Sends until the buffer is empty or the socket takes no more. What is left of a player's
    // bytes is tried again by the next Tick.
    void SendOut(Connection& c) {
        while (!c.out.empty()) {
            const ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            // Only the send that takes all the remaining bytes counts, so a frame sent in pieces
            // is counted once.
            if (c.kind == Kind::kMalformed && static_cast<size_t>(n) == c.out.size()) ++figures_.hostileSent;
            c.out.erase(c.out.begin(), c.out.begin() + n);
        }
    }

    void Receive(Connection& c) {
        uint8_t buffer[65536];
        for (;;) {
            const ssize_t n = recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0) {
                if (c.kind == Kind::kMalformed)
                    ++figures_.hostileClosedByServer;
                else if (c.kind == Kind::kPlayer)
                    ++figures_.lost;
                Finish(c);
                return;
            }
            if (n < 0) return;
            // Answers to a malformed frame are read and dropped; only the close that may follow
            // matters.
            if (c.kind != Kind::kPlayer) continue;
            c.in.insert(c.in.end(), buffer, buffer + n);
            Cut(c);
            if (c.done) return;
        }
    }

    // Handles each whole frame in c.in and keeps an unfinished one for the next Receive. The
    // header's length includes the header itself, so it is also the step to the next frame.
    void Cut(Connection& c) {
        size_t at = 0;
        while (c.in.size() - at >= static_cast<size_t>(kFrameHeaderSize)) {
            const FrameHeader h = FrameHeader::Decode(c.in.data() + at);
            // After a length out of range the next frame's start cannot be found, so the
            // connection is given up as lost.
            if (h.length < kFrameHeaderSize || h.length > kStreamBufferSize) {
                ++figures_.lost;
                Finish(c);
                return;
            }
            if (c.in.size() - at < static_cast<size_t>(h.length)) break;
            Handle(c, h, c.in.data() + at + kFrameHeaderSize);
            // Finish has emptied c.in, so neither the loop nor the erase below may use the old
            // offset.
            if (c.done) return;
            at += static_cast<size_t>(h.length);
        }
        c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(at));
    }

    // Tells messages apart by id and payload size; one that matches no branch is ignored. p points
    // into c.in and is dead once Finish has run.
    void Handle(Connection& c, const FrameHeader& h, const uint8_t* p) {
        const int32_t size = h.PayloadSize();
        const Ids& m = Msg();
        if (h.messageId == m.confirm && size == 4) {
            c.clientId = GetI32(p);
            c.confirmed = true;
            ++figures_.confirmed;
            // This player has "loaded" at once.
            const uint8_t loaded = 255;
            const auto f = Frame(0, m.progress, &loaded, 1);
            c.out.insert(c.out.end(), f.begin(), f.end());
        } else if (h.messageId == m.progress && size == 1 && p[0] == 255 && !c.started) {
            c.started = true;
            ++figures_.started;
            c.nextInput = Clock::now();
        } else if (h.messageId == m.progress && size == 4) {
            ++figures_.lost;  // cancelled
            Finish(c);
        } else if (h.messageId == m.createCar && size == 8) {
            c.lastCreatedCar = GetI32(p + 4);
        } else if (h.messageId == m.createPlayer2 && size == zrRushCreatePlayer2::kWireSize) {
            // If car 40 is created, then another client's player, then car 41 and this client's
            // player, car becomes 41. The first match stays.
            if (GetI32(p + 128) == c.clientId && c.car == 0 && c.lastCreatedCar != 0) {
                c.car = c.lastCreatedCar;
                ++figures_.carsFound;
            }
        } else if (h.messageId == m.ping && size == 1) {
            const double rtt = std::chrono::duration<double>(Clock::now() - c.pingSent).count();
            // Round trips outside 0 to 10 seconds are left out of the mean.
            if (rtt >= 0.0 && rtt < 10.0) {
                pingSum_ += rtt;
                ++pings_;
            }
        } else if (h.messageId == m.enterHighScores) {
            ++figures_.highScores;
        } else if (h.messageId == m.logout) {
            ++figures_.goodbyes;
            Finish(c);
        }
    }

    void Tick() {
        const Clock::time_point now = Clock::now();
        const Ids& m = Msg();
        for (auto& cp : connections_) {
            if (!cp || cp->done || !cp->connected || cp->kind != Kind::kPlayer) continue;
            Connection& c = *cp;
            if (c.started && c.car != 0) {
                // Car input at 75 a second: full throttle, steering that sways.
                while (c.nextInput <= now) {
                    zrCarInput input;
                    input.SetThrottle(1.0f);
                    input.SetSteering(0.3f * std::sin(0.05f * static_cast<float>(c.step++)));
                    uint8_t bytes[kCarInputWireSize];
                    EncodeCarInput(input, bytes);
                    const auto f = Frame(c.car, m.carInput, bytes, static_cast<int32_t>(kCarInputWireSize));
                    c.out.insert(c.out.end(), f.begin(), f.end());
                    ++figures_.inputsSent;
                    c.nextInput += std::chrono::microseconds(13333);
                }
            }
            // There is one pingSent, so a reply is timed against the latest ping.
            if (c.confirmed && now >= c.nextPing) {
                const uint8_t b = 0;
                const auto f = Frame(0, m.ping, &b, 1);
                c.out.insert(c.out.end(), f.begin(), f.end());
                c.pingSent = now;
                c.nextPing = now + std::chrono::seconds(1);
            }
            SendOut(c);
        }
        // A malformed frame's connection is given a few seconds to be closed by the server.
        for (auto& cp : connections_) {
            if (!cp || cp->done || cp->kind != Kind::kMalformed) continue;
            if (cp->out.empty() && cp->nextInput == Clock::time_point{}) cp->nextInput = now;
            // Counted from the time noted above; a connection the server leaves open for over 15
            // seconds is closed without adding to hostileClosedByServer.
            if (cp->nextInput != Clock::time_point{} && now - cp->nextInput > std::chrono::seconds(15)) Finish(*cp);
        }
    }

    bool AllPlayersDone() const {
        for (auto& c : connections_)
            if (c && c->kind == Kind::kPlayer && !c->done) return false;
        return true;
    }
    bool AllHostileDone() const {
        for (auto& c : connections_)
            if (c && c->kind != Kind::kPlayer && !c->done) return false;
        return true;
    }

    // May be called again without harm. The socket leaves the epoll set before it is closed, and
    // swapping with empty vectors gives the buffers' memory back, which clear would not.
    void Finish(Connection& c) {
        if (c.done) return;
        c.done = true;
        epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
        close(c.fd);
        c.fd = -1;
        std::vector<uint8_t>().swap(c.in);
        std::vector<uint8_t>().swap(c.out);
    }

    Options options_;
    std::mt19937 rng_;
    int epoll_ = -1;
    sockaddr_in to_{};
    std::vector<std::unique_ptr<Connection>> connections_;
    Figures figures_;
    double pingSum_ = 0.0;
    int64_t pings_ = 0;
};

}  // namespace

Figures Run(const Options& options) {
    Loop loop(options);
    return loop.Run();
}

}  // namespace zr::load
