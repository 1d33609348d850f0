/*
 * Runs a client's connection to its server: a TCP stream of frames both ways, and a UDP socket
 * that is either connected to that server or listens for server announcements. Update drives it;
 * Poll sends what waits in pending_, then ReceiveFrames gathers bytes in stream_ and passes the
 * frames cut from it to DeliverFrame. A handler may close or reopen the connection meanwhile, so
 * the stream and announcement loops compare generation_ with its value at their start.
 */
#include "net/client_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "core/base/format.h"
#include "core/base/log.h"
#include "net/endpoints.h"
#include "net/net_messages.h"
#include "net/sockets.h"

namespace zr {

ClientSocket::ClientSocket() : settings_(NetSettings::FromConfig()), allowList_(&NetMessages()) {}

ClientSocket::~ClientSocket() {
    Close();
    if (client_) client_->socket_ = nullptr;
}

WString ClientSocket::ServerText() const {
    return FormatString("%s:%d", AddressText(serverAddress_), serverPort_);
}

// Any earlier connection is given up before the host is looked up, so a failed call leaves none.
// The result speaks for TCP alone, since OpenUdp returns true even when it fails.
bool ClientSocket::Connect(WStringView host, int32_t port, bool openUdp) {
    if (broadcastListening_) {
        CloseSocket(udp_);
        broadcastListening_ = false;
    }
    Close();
    closedForSilence_ = false;
    uint32_t address = 0;
    if (!ResolveHost(host, &address)) {
        LogWarning("ClientSocket: unknown host ^1%s^7", host);
        return false;
    }
    serverAddress_ = address;
    serverPort_ = port;
    // Keeps the port within 16 bits for the cast in OpenUdp, where 65536 would become 0.
    if (port <= 0 || port > 65535) {
        LogWarning("ClientSocket: port %d of ^1%s^7 is not a port", port, host);
        return false;
    }
    tcp_ = ConnectTcp(address, port, settings_.connectTimeout);
    if (tcp_ < 0) return false;
    stream_.Clear();
    pending_.clear();
    if (openUdp) return OpenUdp(0);
    return true;
}

// Connecting the datagram socket fixes its peer, so send needs no address and datagrams of other
// senders are not received. The first datagram gives the server the client's id; Connect passes 0.
bool ClientSocket::OpenUdp(int32_t clientId) {
    CloseSocket(udp_);
    udp_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bool sent = false;
    if (udp_ >= 0) {
        SetNonBlocking(udp_);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = serverAddress_;
        to.sin_port = htons(static_cast<uint16_t>(serverPort_));
        if (connect(udp_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
            uint8_t bytes[UdpConnectDatagram::kSize];
            UdpConnectDatagram{clientId}.Encode(bytes);
            sent = send(udp_, bytes, sizeof bytes, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof bytes);
        }
    }
    if (sent)
        LogMessage("Opening UDP connection");
    else
        LogWarning("Failed opening UDP connection");
    if (datagram_.empty()) datagram_.resize(kStreamBufferSize);
    return true;
}

bool ClientSocket::BindUdp(int32_t port) {
    CloseSocket(udp_);
    broadcastListening_ = false;
    udp_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (udp_ < 0) return false;
    SetNonBlocking(udp_);
    int on = 1;
    // Has to come before bind to take effect; on Linux it lets several sockets that set it share
    // the UDP port.
    setsockopt(udp_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    at.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(udp_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        LogWarning("ClientSocket: cannot listen for servers at UDP port %d (%s)", port, std::strerror(errno));
        CloseSocket(udp_);
        return false;
    }
    if (datagram_.empty()) datagram_.resize(kStreamBufferSize);
    broadcastListening_ = true;
    return true;
}

void ClientSocket::Update(float frameTime, bool active) {
    if (!active) return;
    if (!broadcastListening_) {
        Poll();
        return;
    }
    // A handler that closes the socket ends the loop.
    const uint32_t generation = generation_;
    // The limit keeps a flood of announcements from holding up the update; the rest wait for the
    // next one.
    for (int32_t i = 0; i < kAnnouncementsPerUpdate && generation_ == generation; ++i)
        if (!ReceiveAnnouncement()) break;
}

// True means that another datagram may be waiting, even if this one was no announcement; false
// ends the round in Update.
bool ClientSocket::ReceiveAnnouncement() {
    if (udp_ < 0) return false;
    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    const ssize_t n =
        recvfrom(udp_, datagram_.data(), datagram_.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (n <= 0) return false;
    LanAnnouncement a;
    if (!LanAnnouncement::Decode(datagram_.data(), static_cast<int32_t>(n), &a)) {
        LogDetail("ClientSocket: a datagram of %d bytes is no server announcement; ignored",
                  static_cast<int32_t>(n));
        return true;
    }
    LogDetail("Receiving broadcast message");
    zrServerMessage m;
    m.gameId = a.gameId;
    m.serverId = a.serverId;
    m.address = AddressText(from.sin_addr.s_addr);
    m.port = a.port;
    m.text = a.text;
    // Copies as many bytes as the message's block holds, so the announcement's block must not be
    // smaller.
    std::memcpy(m.sessionBlock, a.sessionBlock, sizeof m.sessionBlock);
    if (client_) client_->DeliverToId(1, msg::zrServerMessage, &m, static_cast<int32_t>(sizeof m));
    return true;
}

int32_t ClientSocket::SendToSocket(int fd, const uint8_t* bytes, int32_t count) {
    for (;;) {
        // MSG_NOSIGNAL makes a broken connection an error here instead of a signal that would end
        // the process. An error and a full send buffer both give 0, so the caller keeps its bytes.
        const ssize_t n = send(fd, bytes, static_cast<size_t>(count), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        return n > 0 ? static_cast<int32_t>(n) : 0;
    }
}

// True does not mean that all went out: of 1000 waiting bytes the system may take 600, and the
// other 400 stay in order for the next call. The limit is tested after sending, so it counts
// unsent bytes only.
bool ClientSocket::Flush() {
    if (tcp_ < 0) return false;
    if (pending_.empty()) return true;
    const int32_t n = SendToSocket(tcp_, pending_.data(), static_cast<int32_t>(pending_.size()));
    if (n > 0) pending_.erase(pending_.begin(), pending_.begin() + n);
    if (static_cast<int32_t>(pending_.size()) > kMaxSendBacklog) {
        LogWarning("ClientSocket: the server ^1%s^7 takes nothing (%d bytes unsent); connection closed",
                   ServerText(), static_cast<int32_t>(pending_.size()));
        Close();
        return false;
    }
    return true;
}

// Appends behind older unsent bytes, so frames leave in call order. The result counts the frame as
// queued, not as sent: a payload of 8 gives 20, and a size of 0 or less gives 12.
int32_t ClientSocket::SendFrame(int32_t destination, int32_t messageId, const void* payload, int32_t size) {
    if (tcp_ < 0) return -1;
    AppendFrame(pending_, destination, messageId, payload, size);
    if (!Flush()) return -1;
    return kFrameHeaderSize + (size > 0 ? size : 0);
}

void ClientSocket::Poll() {
    if (tcp_ >= 0) {
        Flush();
        const int32_t r = ReceiveFrames();
        // A result of -2 means that a handler or a refusal has already closed the connection.
        // Closing again here could end a new one that the handler has opened.
        if (r == -1) {
            LogMessage("ClientSocket: the server %s closed the connection", ServerText());
            Close();
        }
    }
    if (udp_ >= 0 && !broadcastListening_) ReceiveDatagrams();
}

int32_t ClientSocket::ReceiveFrames() {
    int32_t total = 0;
    const uint32_t generation = generation_;
    while (tcp_ >= 0 && total < kMaxReadPerPoll) {
        const int32_t space = stream_.SpaceLeft();
        // A recv for 0 bytes would return 0, which the test below takes for the server's close.
        if (space <= 0) break;
        const ssize_t n = recv(tcp_, stream_.Space(), static_cast<size_t>(space), MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            return total;
        }
        if (n == 0) return -1;
        stream_.Added(static_cast<int32_t>(n));
        total += static_cast<int32_t>(n);
        bytesReceived_ += static_cast<uint64_t>(n);
        FrameHeader bad;
        const FrameVerdict v =
            stream_.Cut(*allowList_, NetDirection::kToClient, &bad,
                        [&](const FrameHeader& h, const NetMessageRule& rule, uint8_t* payload) {
                            const FrameVerdict d = DeliverFrame(h, rule, payload);
                            // A handler that closes and connects again leaves tcp_ valid, so only
                            // the generation shows that the stream now belongs to another
                            // connection.
                            return generation_ != generation ? FrameVerdict::kClosed : d;
                        });
        if (v == FrameVerdict::kClosed) return -2;
        if (IsFatal(v)) {
            Refuse(bad, v, "TCP");
            Close();
            return -2;
        }
    }
    return total;
}

FrameVerdict ClientSocket::DeliverFrame(const FrameHeader& h, const NetMessageRule& rule, uint8_t* payload) {
    if (!client_) return FrameVerdict::kDrop;
    const int32_t size = h.PayloadSize();
    // The payload can start at any byte of the buffer, so handlers get aligned data, which they
    // may use only during the call.
    const AlignedPayload aligned(payload, size);
    void* data = aligned.Data();
    if (rule.target == NetTarget::kSession) {
        Entity* session = client_->GetDefaultReceiver();
        if (!session) return FrameVerdict::kDrop;
        session->HandleMessage(h.messageId, data, size, 0);
        return FrameVerdict::kAccept;
    }
    Entity* receiver = client_->FindById(static_cast<uint32_t>(h.destination));
    // Passing false for atServer skips the sender check. The receiver may be null here, which
    // gives kDrop, so it is used only after kAccept.
    const FrameVerdict v = CheckFrameReceiver(rule, receiver, 0, false);
    if (v != FrameVerdict::kAccept) return v;
    receiver->HandleMessage(h.messageId, data, size, 0);
    return FrameVerdict::kAccept;
}

void ClientSocket::ReceiveDatagrams() {
    // The server sends nothing by UDP; whatever comes is taken as whole frames, checked as
    // frames, and never closes the connection.
    for (int i = 0; i < 64 && udp_ >= 0; ++i) {
        const ssize_t n = recv(udp_, datagram_.data(), datagram_.size(), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        // The datagram socket is connected to the server: only the server's datagrams arrive.
        bytesReceived_ += static_cast<uint64_t>(n);
        // Keeps Decode from reading header bytes that an earlier datagram left in the buffer.
        if (n < kFrameHeaderSize) {
            LogDetail("ClientSocket: a datagram of %d bytes is too short; ignored", static_cast<int32_t>(n));
            continue;
        }
        const FrameHeader h = FrameHeader::Decode(datagram_.data());
        const NetMessageRule* rule = nullptr;
        // A datagram has to be exactly one frame: a length of 20 in a datagram of 24 bytes is
        // ignored.
        FrameVerdict v = h.length == n ? CheckFrameHeader(*allowList_, NetDirection::kToClient, h, &rule)
                                       : FrameVerdict::kShortLength;
        if (v == FrameVerdict::kAccept) v = DeliverFrame(h, *rule, datagram_.data() + kFrameHeaderSize);
        if (IsFatal(v))
            LogDetail("ClientSocket: datagram %s ignored: %s", MessageName(h.messageId), FrameVerdictText(v));
    }
}

void ClientSocket::Refuse(const FrameHeader& h, FrameVerdict verdict, const char* channel) {
    LogWarning("ClientSocket: the server ^1%s^7 sent %s over %s (%d bytes to %d): %s; connection closed",
               ServerText(), MessageName(h.messageId), channel, h.length, h.destination,
               FrameVerdictText(verdict));
}

// Can be called again on a closed socket; generation_ then stays as it is. Unsent bytes are
// discarded, while the server's address and port stay for later log lines.
void ClientSocket::Close() {
    if (tcp_ >= 0 || udp_ >= 0) ++generation_;
    if (tcp_ >= 0) CloseSocketGracefully(tcp_);
    CloseSocket(udp_);
    broadcastListening_ = false;
    stream_.Clear();
    pending_.clear();
}

void ClientSocket::CloseForSilence(float silentSeconds) {
    if (tcp_ < 0) return;
    LogMessage("ClientSocket: the server %s has sent nothing for %.0f s; the connection is given up", ServerText(),
               silentSeconds);
    Close();
    closedForSilence_ = true;
}

// Bytes left in pending_ are not sent by waiting; that takes a Flush, which Poll and SendFrame
// make.
int ClientSocket::WaitForData(int timeoutMs) const {
    return WaitForReadable({tcp_, udp_}, timeoutMs);
}

}  // namespace zr
