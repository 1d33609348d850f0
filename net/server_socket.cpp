/*
 * Runs the server's end of its TCP connections, plus a UDP socket for LAN announcements and
 * connect datagrams. Each Update announces, accepts, ages the timers, reads and then flushes, so
 * answers that handlers queue during the read can leave in the same frame. Received frames are cut
 * from a client's stream, checked against the allow-list and handed to the session or an entity;
 * the Queue methods append to per-client queues that a flush sends. Handlers may call back into
 * this code, so a dropped record is marked closed and stays in the list until Prune runs with no
 * walk under way.
 */
#include "net/server_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/base/byte_order.h"
#include "core/base/format.h"
#include "core/base/log.h"
#include "core/base/random.h"
#include "net/endpoints.h"
#include "net/net_messages.h"
#include "net/sockets.h"

namespace zr {

namespace {

// Raised while records are walked, so that removals wait for the walk's end.
struct Walk {
    // A depth and not a flag, because walks nest: a handler run by Poll (depth 1) may call
    // Disconnect, whose Flush walks at depth 2. Back at depth 1, Prune still removes nothing, and
    // Poll's index and references hold.
    explicit Walk(int32_t& depth) : depth_(depth) { ++depth_; }
    ~Walk() { --depth_; }
    int32_t& depth_;
};

}  // namespace

ServerSocket::ServerSocket() : settings_(NetSettings::FromConfig()), allowList_(&NetMessages()) {}

ServerSocket::~ServerSocket() {
    // Close comes first: it still needs server_ for the logout messages and poller_ to unwatch the
    // connections. The server's pointer back to this socket is cleared last.
    Close();
    CloseSocket(poller_);
    if (server_) server_->socket_ = nullptr;
}

bool ServerSocket::Open(WStringView bindAddress, int32_t port, bool lossy, bool broadcast) {
    // Close must run before the fields change: it reads the old ownsDatagram_ to decide whether
    // the datagram socket is closed or just forgotten.
    Close();
    port_ = port;
    lossy_ = lossy;
    broadcast_ = broadcast;
    ownsDatagram_ = true;
    uint32_t id = 1;
    for (int i = 0; i < 4; ++i)
        id *= static_cast<uint32_t>(Random15());
    serverId_ = static_cast<int32_t>(id);
    broadcastCountdown_ = 0.0f;
    // The old sockets are already gone here, so a bad port leaves the socket closed. When just one
    // of the two sockets below can be made, Open returns false and the other stays open until
    // Close.
    if (port < 0 || port > 65535) {
        LogWarning("ServerSocket: %d is not a port", port);
        return false;
    }
    if (port == 0) {
        // A free port, taken by the listening socket first and then by the datagram socket.
        listener_ = CreateServerSocket(bindAddress, 0, SocketKind::kStream, false);
        // The system chose the number; it is read back so that the datagram socket binds to the
        // same one and announcements name the real port.
        port_ = BoundPort(listener_);
        if (listener_ >= 0)
            datagram_ = CreateServerSocket(bindAddress, port_, SocketKind::kDatagram, broadcast);
    } else {
        datagram_ = CreateServerSocket(bindAddress, port, SocketKind::kDatagram, broadcast);
        listener_ = CreateServerSocket(bindAddress, port, SocketKind::kStream, false);
    }
    if (datagram_ >= 0 && listener_ >= 0) return true;
    if (datagram_ < 0) LogWarning("Failed creating broadcast socket");
    if (listener_ < 0) LogWarning("Failed creating TCP socket");
    return false;
}

// Sets up a socket for a hosted game that shares the main server's identity and datagram socket.
// It gets no listener, so its Update accepts nobody; clients reach it through AdoptClient.
void ServerSocket::OpenHosted(const ServerSocket& server) {
    Close();
    serverId_ = server.serverId_;
    port_ = server.port_;
    lossy_ = server.lossy_;
    broadcast_ = false;
    broadcastCountdown_ = 0.0f;
    // A borrowed handle: with ownsDatagram_ false, Close forgets it instead of closing it under
    // the main server. The lending server must therefore keep its socket open while this one may
    // send on it.
    datagram_ = server.datagram_;
    ownsDatagram_ = false;
}

void ServerSocket::Update(float frameTime) {
    if (broadcast_ && datagram_ >= 0) Announce(frameTime);
    if (listener_ >= 0) AcceptPending();
    AdvanceTimers(frameTime);
    Poll();
    Flush();
}

void ServerSocket::AdvanceTimers(float frameTime) {
    for (auto& r : records_) {
        // Connections not yet admitted do not age. sinceAdmitted stops at the join, while silence
        // goes on for the whole connection and is set back by Poll when bytes arrive.
        if (r->closed || !r->active) continue;
        r->silence += frameTime;
        if (!r->joined) r->sinceAdmitted += frameTime;
    }
    logWindow_ += frameTime;
    if (logWindow_ >= 1.0f) {
        // Lines held back are summed up once the window is over, even when no further connection
        // comes to trigger a line.
        if (logSuppressed_ > 0)
            LogMessage("ServerSocket: %d more connection line(s) in the last second", logSuppressed_);
        logWindow_ = 0.0f;
        logLines_ = 0;
        logSuppressed_ = 0;
    }
}

// Asking uses up one line of the window's allowance, so call it just before a line that will be
// written. Past the allowance, the call counts a suppressed line instead.
bool ServerSocket::MayLogConnection() {
    if (logLines_ < kConnectLogLinesPerSecond) {
        ++logLines_;
        return true;
    }
    ++logSuppressed_;
    return false;
}

void ServerSocket::Announce(float frameTime) {
    broadcastCountdown_ -= frameTime;
    if (broadcastCountdown_ > 0.0f) return;
    // The countdown restarts at a full second and does not carry the overshoot. With frames of 0.3
    // s it runs 0.7, 0.4, 0.1, -0.2, so announcements go out every 1.2 s. Open sets it to 0, which
    // makes the first Update announce at once.
    broadcastCountdown_ = 1.0f;
    zrServerMessage m;
    if (server_) {
        if (Entity* session = server_->GetDefaultReceiver()) {
            Walk walk(walking_);
            // The session fills in the game id, text and session block. Without a session the
            // message goes out with its default values.
            session->HandleMessage(msg::zrServerMessage, &m, static_cast<int32_t>(sizeof m), 0);
        }
    }
    if (datagram_ < 0) return;  // closed by the session
    LogDetail("Sending broadcast");
    LanAnnouncement a;
    a.gameId = m.gameId;
    a.serverId = serverId_;
    a.port = port_;
    a.text = m.text;
    std::memcpy(a.sessionBlock, m.sessionBlock, sizeof a.sessionBlock);
    uint8_t bytes[LanAnnouncement::kSize];
    a.Encode(bytes);
    uint32_t address = 0;
    if (!ParseDottedAddress(settings_.broadcastAddress, &address)) return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    to.sin_port = htons(static_cast<uint16_t>(port_));
    // The result is ignored: a lost announcement is made good by the next one.
    sendto(datagram_, bytes, sizeof bytes, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// Finds an id that no open connection here uses, or returns 0 when the tries run out. 0 cannot be
// a client's id because the Queue methods take it as "every client"; 1 is skipped as well, being
// the destination this code puts on its own messages. Ids above 0x7FFFFFFF would turn negative as
// int32_t.
int32_t ServerSocket::NextClientId() {
    for (size_t tries = 0; tries < records_.size() + 8; ++tries) {
        const uint32_t id = server_ ? server_->NewId() : ownIds_++;
        if (id <= 1 || id > 0x7FFFFFFFu) continue;
        if (FindClient(static_cast<int32_t>(id)) < 0) return static_cast<int32_t>(id);
    }
    return 0;
}

void ServerSocket::AcceptPending() {
    // The round number marks the connections taken in this call, so that PendingToEvict passes
    // over them.
    ++acceptRound_;
    // The limit keeps a rush of connections from holding up the frame; the rest wait in the
    // system's queue. The listener is tested each time because a handler run by AcceptOne may have
    // closed this socket.
    for (int32_t i = 0; i < kMaxAcceptsPerUpdate && listener_ >= 0; ++i)
        if (!AcceptOne()) break;
}

// Takes one connection through admission. False means that accept gave nothing and the round ends;
// a refused connection still returns true, so the ones behind it get their turn.
bool ServerSocket::AcceptOne() {
    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    int fd = accept4(listener_, reinterpret_cast<sockaddr*>(&from), &fromSize, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return false;
    const WString address = AddressText(from.sin_addr.s_addr);
    const int32_t peerPort = ntohs(from.sin_port);
    if (MayLogConnection()) LogMessage("%s connected at TCP port %d", address, peerPort);
    // Connections that have not joined are bounded, in all and per address; the last places are
    // kept for addresses that have none waiting.
    int32_t pending = 0;
    int32_t fromAddress = 0;
    for (auto& r : records_) {
        if (r->closed || !r->active || r->joined) continue;
        ++pending;
        fromAddress += r->address == address;
    }
    // Say 100 connections may wait, with 10 places kept for new addresses: shared is 90. An
    // address that already has one waiting is refused from 90 on, while an address with none is
    // taken up to 100.
    const int32_t shared = settings_.maxPendingConnections - settings_.pendingPlacesForNewAddresses;
    ClientRecord* giving = nullptr;
    // Past the full limit, a newcomer with none waiting can still get in by taking another's
    // place. An address that already waits cannot push others out.
    if (fromAddress == 0 && pending >= settings_.maxPendingConnections) giving = PendingToEvict();
    if ((pending >= settings_.maxPendingConnections && !giving) || fromAddress >= settings_.maxPendingPerAddress ||
        (fromAddress > 0 && pending >= shared)) {
        if (MayLogConnection())
            LogMessage("ServerSocket: %s:%d refused: %d connection(s) wait to join, %d of them from that address",
                       address, peerPort, pending, fromAddress);
        CloseSocketGracefully(fd);
        return true;
    }
    // Done only after the refusal test, so nobody loses a place to a connection that is then
    // turned away by it.
    if (giving) Drop(*giving, FormatString("its place went to %s (%d connection(s) wait to join)", address, pending));
    const int32_t id = NextClientId();
    if (id == 0) {
        CloseSocketGracefully(fd);
        return true;
    }
    auto record = std::make_unique<ClientRecord>();
    record->socket = fd;
    record->peer = from;
    record->clientId = id;
    record->address = address;
    record->peerPort = peerPort;
    record->acceptRound = acceptRound_;
    // The reference outlives the move into the list: the record itself stays where it is on the
    // heap, and only the pointer to it moves.
    ClientRecord& r = *record;
    records_.push_back(std::move(record));
    zrConnectMessage m;
    m.clientId = id;
    m.address = address;
    if (server_) {
        if (Entity* session = server_->GetDefaultReceiver()) {
            Walk walk(walking_);
            // The session answers through m.accepted. The record is not active yet, so the Queue
            // methods skip it and TakeClient refuses it while this handler runs.
            session->HandleMessage(msg::zrConnectMessage, &m, static_cast<int32_t>(sizeof m), id);
        }
    }
    // The handler may have disconnected the client already; its socket is then closed and must not
    // be closed a second time.
    if (!r.closed) {
        if (m.accepted) {
            r.active = true;
            r.silence = 0.0f;
            r.sinceAdmitted = 0.0f;
            SetNoDelay(fd);
            // Watched only once admitted, so the poller does not report connections that Poll
            // would skip.
            Watch(r);
        } else {
            if (MayLogConnection())
                LogMessage("ServerSocket: %s:%d (client %d) was not admitted; connection closed", address,
                           peerPort, id);
            CloseSocketGracefully(r.socket);
            r.closed = true;
            r.stream.Release();
        }
    }
    Prune();
    return true;
}

// Picks the waiting connection that gives up its place: the oldest that has sent no accepted frame
// or has a failed join, else the oldest of the others. With A (spoke), B (silent) and C (silent)
// waiting in that order, B goes. Null when there is no candidate, and the newcomer is then
// refused.
ClientRecord* ServerSocket::PendingToEvict() {
    ClientRecord* spoke = nullptr;
    for (auto& r : records_) {
        // The records are in the order of their arrival: the first found has waited longest. One
        // taken in this round has not been read yet.
        if (r->closed || !r->active || r->joined || r->acceptRound == acceptRound_) continue;
        if (!r->spoke || r->failedJoins > 0) return r.get();
        if (!spoke) spoke = r.get();
    }
    return spoke;
}

// Adds the connection to the poller, which is made on first use. If either step fails, watched
// stays false and Poll simply tries a read on that connection every time. pollerFailed_ keeps a
// failed creation from being retried and logged for each client.
void ServerSocket::Watch(ClientRecord& r) {
    if (r.watched || r.socket < 0) return;
    if (poller_ < 0 && !pollerFailed_) {
        poller_ = epoll_create1(EPOLL_CLOEXEC);
        if (poller_ < 0) {
            pollerFailed_ = true;
            LogWarning("ServerSocket: no poller (%s); every connection is read at every poll", std::strerror(errno));
        }
    }
    if (poller_ < 0) return;
    epoll_event e{};
    e.events = EPOLLIN | EPOLLRDHUP;
    // The poller holds a bare pointer to the record, so Unwatch must run before the record is
    // destroyed or handed to another socket.
    e.data.ptr = &r;
    r.watched = epoll_ctl(poller_, EPOLL_CTL_ADD, r.socket, &e) == 0;
}

void ServerSocket::Unwatch(ClientRecord& r) {
    if (r.watched && poller_ >= 0 && r.socket >= 0) epoll_ctl(poller_, EPOLL_CTL_DEL, r.socket, nullptr);
    r.watched = false;
    // Cleared so that events from this poller are not taken for news when the record is adopted
    // elsewhere.
    r.readyEvents = 0;
}

void ServerSocket::GatherReady() {
    if (poller_ < 0) return;
    // Room for every connection: one call reports all that are ready.
    const size_t room = std::max<size_t>(records_.size(), 1);
    if (readyBuffer_.size() < room * sizeof(epoll_event)) readyBuffer_.resize(room * sizeof(epoll_event));
    auto* events = reinterpret_cast<epoll_event*>(readyBuffer_.data());
    int n;
    do {
        // A timeout of 0 only looks and does not wait. On failure n is negative, the loop below
        // does nothing, and watched connections are tried again at the next poll.
        n = epoll_wait(poller_, events, static_cast<int>(room), 0);
    } while (n < 0 && errno == EINTR);
    // A closed connection has left the poller with its socket, so every record reported is alive.
    for (int i = 0; i < n; ++i)
        static_cast<ClientRecord*>(events[i].data.ptr)->readyEvents = events[i].events;
}

void ServerSocket::Poll() {
    GatherReady();
    {
        Walk walk(walking_);
        // Walked by index, with the size read anew each time: a handler may adopt a client, and
        // the push_back would invalidate iterators.
        for (size_t i = 0; i < records_.size(); ++i) {
            ClientRecord& r = *records_[i];
            if (r.closed || !r.active) continue;
            // A watched connection the poller did not report has nothing to read.
            const int32_t n = r.watched && r.readyEvents == 0 ? 0 : ReceiveFrames(r);
            r.readyEvents = 0;
            if (r.closed) continue;
            // What came in this poll was sent while the timers ran: after a late frame of the
            // server's own, a client that spoke meanwhile is not silent.
            if (n > 0) r.silence = 0.0f;
            if (n == -1) {
                Drop(r, u"closed the connection");
            } else if (r.silence > kClientSilenceLimit) {
                Drop(r, FormatString("silent for more than %g s", kClientSilenceLimit));
            } else if (!r.joined && r.sinceAdmitted > settings_.joinTimeout) {
                Drop(r, FormatString("sent no allowed message within %g s", settings_.joinTimeout));
            }
        }
        // One datagram at most is read per poll, and none while broadcasting.
        if (listener_ >= 0 && datagram_ >= 0 && !broadcast_) ReceiveDatagram();
    }
    Prune();
}

int32_t ServerSocket::ReceiveFrames(ClientRecord& r) {
    int32_t total = 0;
    // The limit keeps one busy client from taking the whole frame. What stays unread is reported
    // again by the next poll, since the poller is level-triggered.
    while (!r.closed && total < kMaxReadPerPoll) {
        const int32_t space = r.stream.SpaceLeft();
        if (space <= 0) break;
        const ssize_t n = recv(r.socket, r.stream.Space(), static_cast<size_t>(space), MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Any other error, the usual "nothing there now" included, ends this read without
            // dropping the client.
            return total;
        }
        // Frames that arrived before the end were delivered in earlier turns of this loop, so -1
        // loses none of them.
        if (n == 0) return -1;
        // Less than asked: the connection has nothing more now (unless the poller says the peer
        // has closed, which the next read reports).
        const bool drained = n < space && r.watched &&
                             (r.readyEvents & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) == 0;
        // Cut runs after each read, which frees room in the stream for the next turn. The bytes of
        // an unfinished frame wait there for their rest.
        r.stream.Added(static_cast<int32_t>(n));
        total += static_cast<int32_t>(n);
        FrameHeader bad;
        const FrameVerdict v =
            r.stream.Cut(*allowList_, NetDirection::kToServer, &bad,
                         [&](const FrameHeader& h, const NetMessageRule& rule, uint8_t* payload) {
                             return DeliverFrame(r, h, rule, payload);
                         });
        // A handler closed the connection, so Drop has no work left. The fatal case below still
        // has to drop it.
        if (v == FrameVerdict::kClosed) return -2;
        if (IsFatal(v)) {
            if (MayLogConnection())
                LogWarning("ServerSocket: client %d (^1%s:%d^7) sent %s (%d bytes to %d): %s; connection closed",
                           r.clientId, r.address, r.peerPort, MessageName(bad.messageId), bad.length,
                           bad.destination, FrameVerdictText(v));
            Drop(r, FormatString("refused %s", MessageName(bad.messageId)));
            return -2;
        }
        if (drained) break;
    }
    return total;
}

FrameVerdict ServerSocket::DeliverFrame(ClientRecord& r, const FrameHeader& h, const NetMessageRule& rule,
                                        uint8_t* payload) {
    const int32_t size = h.PayloadSize();
    const AlignedPayload aligned(payload, size);
    void* data = aligned.Data();
    Entity* receiver = nullptr;
    if (rule.target == NetTarget::kSession) {
        receiver = server_ ? server_->GetDefaultReceiver() : nullptr;
    } else {
        receiver = server_ ? server_->FindById(static_cast<uint32_t>(h.destination)) : nullptr;
        const FrameVerdict v = CheckFrameReceiver(rule, receiver, r.clientId, true);
        // Returns before the marks below are set: a refused frame counts neither as speaking nor
        // as joining.
        if (IsFatal(v)) return v;
    }
    r.spoke = true;
    // Without joinByBind_, the first frame that passes the checks counts as the join. With it, the
    // client stays pending, under the join timeout and the pending limits, until MarkJoined is
    // called.
    if (!joinByBind_) r.joined = true;
    if (!receiver) return FrameVerdict::kDrop;
    receiver->HandleMessage(h.messageId, data, size, r.clientId);
    // The handler may have dropped its own sender. kClosed tells ReceiveFrames to stop without
    // dropping it again.
    return r.closed ? FrameVerdict::kClosed : FrameVerdict::kAccept;
}

void ServerSocket::ReceiveDatagram() {
    uint8_t bytes[1024];
    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    ssize_t n;
    do {
        n = recvfrom(datagram_, bytes, sizeof bytes, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                     &fromSize);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return;
    const WString address = AddressText(from.sin_addr.s_addr);
    const int32_t port = ntohs(from.sin_port);
    LogDetail("%d bytes read from UDP port", static_cast<int32_t>(n));
    UdpConnectDatagram d;
    if (!UdpConnectDatagram::Decode(bytes, static_cast<int32_t>(n), &d)) {
        LogDetail("ServerSocket: datagram of %d bytes from %s:%d is no UDP connect; ignored",
                  static_cast<int32_t>(n), address, port);
        return;
    }
    LogDetail("%s connected at UDP port %d", address, port);
    LogDetail("ID = %d", d.clientId);
    for (auto& r : records_) {
        // The client id alone is not enough: the datagram must also come from the address of that
        // client's TCP connection.
        if (r->closed || !r->active || r->clientId != d.clientId || !WideEqualsNoCase(r->address, address))
            continue;
        r->peer = from;
        r->udpMatched = true;
        LogMessage("%s matched at UDP port %d", address, port);
        const uint8_t zeros[kBogusMessageSize] = {};
        // The reply does not go back by UDP. It is queued for the client's TCP connection, like
        // all frames of the Queue methods.
        QueueLossy(1, msg::zrBogusMessage, zeros, kBogusMessageSize, r->clientId);
    }
}

int32_t ServerSocket::SendToSocket(int fd, const uint8_t* first, int32_t firstCount, const uint8_t* second,
                                   int32_t secondCount) {
    // With nothing in the first part, the second takes its place, so a single part is sent with
    // plain send.
    if (firstCount == 0) {
        first = second;
        firstCount = secondCount;
        secondCount = 0;
    }
    // iovec has no const form; sending does not write through these pointers.
    iovec parts[2] = {{const_cast<uint8_t*>(first), static_cast<size_t>(firstCount)},
                      {const_cast<uint8_t*>(second), static_cast<size_t>(secondCount)}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = secondCount > 0 ? 2 : 1;
    for (;;) {
        const ssize_t n = secondCount > 0 ? sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT)
                                          : send(fd, first, static_cast<size_t>(firstCount), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        // A failure counts as 0 bytes taken. A broken connection is thus not dropped here but by a
        // later read, the silence limit or the backlog limit.
        return n > 0 ? static_cast<int32_t>(n) : 0;
    }
}

void ServerSocket::Flush() {
    {
        Walk walk(walking_);
        for (size_t i = 0; i < records_.size(); ++i) {
            ClientRecord& r = *records_[i];
            if (!r.closed && r.active) FlushClient(r);
        }
    }
    // FlushClient may drop clients, and their records can go only after the walk above has ended.
    Prune();
}

void ServerSocket::FlushClient(ClientRecord& r) {
    const int32_t reliableSize = static_cast<int32_t>(r.reliable.size());
    const int32_t lossySize = static_cast<int32_t>(r.lossy.size());
    if (reliableSize == 0 && lossySize == 0) return;
    // Both queues in one call (a system call is most of a flush's cost): the lossy bytes follow the
    // reliable ones, so they go out only once the whole reliable queue has.
    const int32_t n = SendToSocket(r.socket, r.reliable.data(), reliableSize, r.lossy.data(), lossySize);
    // The count covers both queues in order. With 100 reliable and 60 lossy bytes queued and n =
    // 130, all 100 reliable bytes and the first 30 lossy ones have gone.
    const int32_t reliableSent = std::min(n, reliableSize);
    if (reliableSent > 0) r.reliable.erase(r.reliable.begin(), r.reliable.begin() + reliableSent);
    // Measured after the send, so only what the connection would not take counts against it.
    if (static_cast<int32_t>(r.reliable.size()) > kMaxSendBacklog) {
        Drop(r, FormatString("takes nothing (%d bytes unsent)", static_cast<int32_t>(r.reliable.size())));
        return;
    }
    if (lossySize == 0) return;
    if (!r.reliable.empty()) {
        // The stream is in the middle of a reliable frame: lossy frames wait for nobody.
        r.lossy.clear();
        return;
    }
    const int32_t lossySent = n - reliableSent;
    // Example: lossy frames of 20 and 30 bytes, 25 bytes sent. The first frame ends at 20 and is
    // through; the second ends at 50, so bytes 25 to 49 move to the reliable queue, which is empty
    // here. Without them the peer would read the next frame's header from the middle of this one.
    // A count of exactly 20 leaves nothing to complete.
    if (lossySent > 0 && lossySent < lossySize) {
        // Complete the frame that was begun; drop the ones after it.
        int32_t at = 0;
        while (at < lossySize) {
            // The length at offset 8 of a frame covers the header too, so adding it gives the
            // start of the next frame.
            const int32_t end = at + GetI32(r.lossy.data() + at + 8);
            if (lossySent < end) {
                if (lossySent > at) r.reliable.assign(r.lossy.begin() + lossySent, r.lossy.begin() + end);
                break;
            }
            at = end;
        }
    }
    r.lossy.clear();
}

// Appends the frame to one client's queue, or to that of every active client when clientId is 0.
// Nothing is sent before the next flush. False means no active client matched.
bool ServerSocket::QueueReliable(int32_t destination, int32_t messageId, const void* payload, int32_t size,
                                 int32_t clientId) {
    bool queued = false;
    for (auto& r : records_) {
        if (r->closed || !r->active || (clientId != 0 && r->clientId != clientId)) continue;
        AppendFrame(r->reliable, destination, messageId, payload, size);
        queued = true;
    }
    return queued;
}

bool ServerSocket::QueueLossy(int32_t destination, int32_t messageId, const void* payload, int32_t size,
                              int32_t clientId) {
    for (auto& r : records_) {
        if (r->closed || !r->active || (clientId != 0 && r->clientId != clientId)) continue;
        // Both kinds share the TCP connection; a lossy frame is just one that may be thrown away
        // when the connection is behind. With lossy_ off it goes into the reliable queue and keeps
        // its order there.
        AppendFrame(lossy_ ? r->lossy : r->reliable, destination, messageId, payload, size);
    }
    return true;
}

// Closes the connection and tells the session, but leaves the record in the list; the next Prune
// outside a walk removes it. A second call for the same record does nothing.
void ServerSocket::Drop(ClientRecord& r, const WString& reason) {
    if (r.closed) return;
    if (MayLogConnection())
        LogMessage("ServerSocket: client %d (%s:%d) dropped: %s", r.clientId, r.address, r.peerPort, reason);
    // Out of the poller before the close: a copy of the socket in another process would keep it
    // reported.
    Unwatch(r);
    CloseSocketGracefully(r.socket);
    // Set before the session hears of it: lookups skip closed records, so a handler that
    // disconnects the same client finds nobody and cannot recurse.
    r.closed = true;
    const bool wasActive = r.active;
    r.active = false;
    // The receive buffer stays until the record is removed: a handler running on one of its frames
    // may still read its payload.
    std::vector<uint8_t>().swap(r.reliable);
    std::vector<uint8_t>().swap(r.lossy);
    // A client that was never admitted gets no zrDisconnectMessage.
    if (!wasActive || !server_) return;
    Entity* session = server_->GetDefaultReceiver();
    if (!session) return;
    Walk walk(walking_);
    zrDisconnectMessage m;
    m.clientId = r.clientId;
    session->HandleMessage(msg::zrDisconnectMessage, &m, static_cast<int32_t>(sizeof m), r.clientId);
}

void ServerSocket::Prune() {
    if (walking_ > 0) return;
    size_t kept = 0;
    // Moves the open records forward and keeps their order, which PendingToEvict relies on. For A,
    // B (closed), C, moving C into B's place destroys B, and the resize then cuts the list to two.
    for (size_t i = 0; i < records_.size(); ++i)
        if (!records_[i]->closed) records_[kept++] = std::move(records_[i]);
    records_.resize(kept);
}

int32_t ServerSocket::FindClient(int32_t clientId) const {
    for (size_t i = 0; i < records_.size(); ++i)
        if (!records_[i]->closed && records_[i]->clientId == clientId) return static_cast<int32_t>(i);
    return -1;
}

ClientRecord* ServerSocket::Find(int32_t clientId) {
    const int32_t i = FindClient(clientId);
    return i < 0 ? nullptr : records_[static_cast<size_t>(i)].get();
}

const ClientRecord* ServerSocket::FindClientRecord(int32_t clientId) const {
    const int32_t i = FindClient(clientId);
    return i < 0 ? nullptr : records_[static_cast<size_t>(i)].get();
}

int32_t ServerSocket::ActiveClientCount() const {
    int32_t n = 0;
    for (auto& r : records_)
        n += !r->closed && r->active;
    return n;
}

bool ServerSocket::Disconnect(int32_t clientId) {
    if (FindClient(clientId) < 0) return false;
    // Sends what is queued first, so that a last message to the client has a chance to go out. The
    // flush may itself drop and remove the client, hence the second lookup.
    Flush();
    if (ClientRecord* r = Find(clientId)) Drop(*r, u"disconnected by the session");
    Prune();
    return true;
}

// Says goodbye to the clients, waits a limited time for their queues and then closes everything.
// Connections closed by the loop below send the session no zrDisconnectMessage; those that
// FlushClient drops on the way do.
void ServerSocket::Close() {
    if (server_) {
        const uint8_t zero = 0;
        for (auto& r : records_)
            if (!r->closed && r->active) QueueReliable(1, msg::zrMPLogout, &zero, kMPLogoutSize, r->clientId);
    }
    FlushBeforeClose();
    for (auto& r : records_) {
        if (r->closed) continue;
        Unwatch(*r);
        CloseSocketGracefully(r->socket);
        r->closed = true;
        r->active = false;
    }
    Prune();
    CloseSocket(listener_);
    if (ownsDatagram_)
        CloseSocket(datagram_);
    else
        datagram_ = kInvalidSocket;
}

// Blocks the caller until every connection is done or closeFlushTimeout has passed; the one
// deadline is shared by all connections.
void ServerSocket::FlushBeforeClose() {
    using Clock = std::chrono::steady_clock;
    // How far each connection is: its queue goes out, then the peer acknowledges what the system
    // still holds for it (closing earlier would lose that when the peer is still sending).
    enum class Stage { kSending, kAcknowledging, kDone };
    struct Closing {
        ClientRecord* record;
        Stage stage;
        bool peerEnded;  // the peer sends nothing more
    };
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(settings_.closeFlushTimeout));
    // The entries below hold bare record pointers. The walk keeps a Prune called from a disconnect
    // handler from freeing those records.
    Walk walk(walking_);
    std::vector<Closing> closing;
    for (auto& r : records_)
        if (!r->closed && r->active) closing.push_back({r.get(), Stage::kSending, false});
    std::vector<pollfd> fds;
    std::vector<size_t> owners;
    for (;;) {
        fds.clear();
        owners.clear();
        bool acknowledging = false;
        for (size_t i = 0; i < closing.size(); ++i) {
            Closing& c = closing[i];
            ClientRecord& r = *c.record;
            if (c.stage == Stage::kDone) continue;
            if (r.closed) {
                c.stage = Stage::kDone;
                continue;
            }
            if (c.stage == Stage::kSending) {
                FlushClient(r);
                if (r.closed) {
                    c.stage = Stage::kDone;
                    continue;
                }
                // Empty queues mean only that the system has taken the bytes. The stage falls
                // through to the test below, so a peer that has acknowledged everything is done in
                // the same turn.
                if (r.reliable.empty() && r.lossy.empty()) c.stage = Stage::kAcknowledging;
            }
            if (c.stage == Stage::kAcknowledging) {
                int unacknowledged = 0;
                if (ioctl(r.socket, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged <= 0) {
                    c.stage = Stage::kDone;
                    continue;
                }
            }
            const bool wantsOut = c.stage == Stage::kSending;
            acknowledging = acknowledging || !wantsOut;
            // Once the peer has ended its side, POLLIN is left out: the end of the stream stays
            // readable, and poll would return at once every time. Errors and hang-ups are reported
            // without being asked for.
            fds.push_back({r.socket, static_cast<short>((c.peerEnded ? 0 : POLLIN) | (wantsOut ? POLLOUT : 0)), 0});
            owners.push_back(i);
        }
        if (fds.empty()) return;
        const Clock::time_point now = Clock::now();
        if (now >= deadline) break;
        // Acknowledgements wake nothing: those are looked at again every few milliseconds.
        int waitMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
        if (acknowledging) waitMs = std::min(waitMs, 5);
        const int ready = poll(fds.data(), fds.size(), waitMs);
        // An interrupted wait is no failure: the loop below is skipped and the queues are looked
        // at again.
        if (ready < 0 && errno != EINTR) break;
        for (size_t k = 0; ready > 0 && k < fds.size(); ++k) {
            Closing& c = closing[owners[k]];
            ClientRecord& r = *c.record;
            const short revents = fds[k].revents;
            if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
                // Gone both ways, or failed: the connection takes nothing more.
                c.stage = Stage::kDone;
                continue;
            }
            if (revents & POLLIN) {
                // What the peer still says is of no use now; it is read so that the system does not
                // answer it by resetting the connection.
                uint8_t scrap[4096];
                ssize_t n = 0;
                // At most 64 reads of 4096 bytes, 262144 in all, so a peer that keeps sending
                // cannot hold up the others.
                for (int reads = 0; reads < 64; ++reads) {
                    n = recv(r.socket, scrap, sizeof scrap, MSG_DONTWAIT);
                    if (n <= 0 && !(n < 0 && errno == EINTR)) break;
                }
                if (n == 0) {
                    // A peer may end its own side and still read, so a connection in the sending
                    // stage goes on.
                    c.peerEnded = true;
                    // A peer that has closed takes nothing more.
                    if (c.stage == Stage::kAcknowledging) c.stage = Stage::kDone;
                }
            }
            if (c.stage == Stage::kSending && (revents & POLLOUT)) {
                // Writable: a send that takes nothing now means the connection takes nothing at all.
                const size_t before = r.reliable.size() + r.lossy.size();
                FlushClient(r);
                if (!r.closed && r.reliable.size() + r.lossy.size() == before && before > 0) c.stage = Stage::kDone;
            }
        }
    }
    // Reached when the deadline passes or poll fails. The figure logged adds the bytes still
    // queued here to those the system holds unacknowledged.
    for (const Closing& c : closing) {
        if (c.stage == Stage::kDone || c.record->closed) continue;
        int unacknowledged = 0;
        if (ioctl(c.record->socket, SIOCOUTQ, &unacknowledged) != 0) unacknowledged = 0;
        if (MayLogConnection())
            LogMessage("ServerSocket: client %d (%s:%d) took not everything within %g s of the close; %d byte(s) not taken",
                       c.record->clientId, c.record->address, c.record->peerPort, settings_.closeFlushTimeout,
                       static_cast<int32_t>(c.record->reliable.size() + c.record->lossy.size()) + unacknowledged);
    }
}

// Ends the client's time as a pending connection: the join timeout and the pending limits no
// longer apply to it. An unknown id is ignored.
void ServerSocket::MarkJoined(int32_t clientId) {
    if (ClientRecord* r = Find(clientId)) r->joined = true;
}

void ServerSocket::CountFailedJoin(int32_t clientId) {
    ClientRecord* r = Find(clientId);
    if (!r || !r->active || r->joined) return;
    // With a limit of 3, the third failed join drops the client. Even one failure already makes it
    // a first choice in PendingToEvict.
    if (++r->failedJoins >= settings_.maxFailedJoins)
        Drop(*r, FormatString("%d join(s) found no place", r->failedJoins));
}

// Hands an active client over with its socket open and its unread bytes and queues in place; the
// caller then owns it. Null when the id is unknown or the client is not yet admitted. The session
// gets no disconnect message.
std::unique_ptr<ClientRecord> ServerSocket::TakeClient(int32_t clientId) {
    const int32_t i = FindClient(clientId);
    if (i < 0 || !records_[static_cast<size_t>(i)]->active) return nullptr;
    std::unique_ptr<ClientRecord> taken = std::move(records_[static_cast<size_t>(i)]);
    Unwatch(*taken);
    // A closed stand-in keeps the list's shape for a walk that may be running; Prune removes it.
    records_[static_cast<size_t>(i)] = std::make_unique<ClientRecord>();
    records_[static_cast<size_t>(i)]->closed = true;
    records_[static_cast<size_t>(i)]->stream.Release();
    Prune();
    return taken;
}

// Takes ownership in either case: on false for a closed record or an id already in use here, the
// connection is gone. An adopted client keeps its id, timers and joined state, and is watched by
// this socket's own poller.
bool ServerSocket::AdoptClient(std::unique_ptr<ClientRecord> record) {
    if (!record) return false;
    if (record->closed || FindClient(record->clientId) >= 0) {
        CloseSocketGracefully(record->socket);
        return false;
    }
    records_.push_back(std::move(record));
    if (records_.back()->active) Watch(*records_.back());
    return true;
}

// Counts by the same test AcceptOne uses for its limits: open, admitted and not joined.
int32_t ServerSocket::PendingCount() const {
    int32_t n = 0;
    for (auto& r : records_)
        n += !r->closed && r->active && !r->joined;
    return n;
}

int ServerSocket::WaitForData(int timeoutMs) const {
    // The datagram socket of a broadcasting server is left out. Poll does not read it, so a
    // waiting datagram would end every wait at once.
    std::vector<int> fds{listener_, broadcast_ ? kInvalidSocket : datagram_};
    for (auto& r : records_)
        if (!r->closed && r->active) fds.push_back(r->socket);
    return WaitForReadable(fds, timeoutMs);
}

}  // namespace zr
