// The client half of the network layer: one TCP connection to a server, its UDP side channel, and
// the listening for servers' LAN announcements.
//
// Polled, never threaded: Poll reads what has arrived and delivers each complete frame into the
// attached NetClient (destination 1: the session; 0: dropped; any other: that entity). Frames
// are checked against the allow-list's server-to-client rules; a frame that breaks them (length
// word below 12 or above the largest allowed frame, a message not listed, a wrong size or
// destination, a receiver that does not take it) closes the connection with a log line naming the
// server and the message.
//
// Sending keeps the stream whole: a frame the socket accepts only in part stays queued, and the
// next send (or Flush, or Poll) sends that tail first. More than 64 KiB left unsent closes the
// connection.
//
// A handler may close the socket while Poll runs; it must not destroy it there.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/strings.h"
#include "net/allow_list.h"
#include "net/frame.h"
#include "net/net_settings.h"

namespace zr {

class NetClient;

// Seconds a client lets its game server be silent during a game before it gives the server up:
// the same limit a server gives its silent clients (a client pings once a second, so a live
// server is never silent that long).
constexpr float kServerSilenceLimit = 30.0f;

// The most LAN announcements one update takes.
constexpr int32_t kAnnouncementsPerUpdate = 32;

class ClientSocket {
public:
    ClientSocket();
    virtual ~ClientSocket();
    ClientSocket(const ClientSocket&) = delete;
    ClientSocket& operator=(const ClientSocket&) = delete;

    // Ends broadcast listening, resolves the host and connects (waiting at most ConnectTimeout).
    // With openUdp, then runs OpenUdp(0). False (logged) when the host is unknown or the
    // connection fails.
    bool Connect(WStringView host, int32_t port, bool openUdp);
    // A datagram socket connected to the server's address and port; sends the UDP connect
    // datagram with the client id. Logs the outcome; always true.
    bool OpenUdp(int32_t clientId);
    // Listens for LAN announcements on the port (any local address). False when the port cannot
    // be bound.
    bool BindUdp(int32_t port);
    // Nothing unless active. While listening for announcements: takes the datagrams waiting, at
    // most kAnnouncementsPerUpdate (the announcements of many hosts do not queue up at one a frame,
    // and a flood cannot hold the frame); each announcement becomes a zrServerMessage for the
    // session (destination 1); a shorter datagram is ignored. Else Poll.
    void Update(float frameTime, bool active);
    // Sends the unsent tail, then delivers every complete frame that has arrived; closes both
    // sockets when the server has closed the connection. Datagrams from the server are taken
    // whole, one frame each, checked as frames; others are ignored.
    void Poll();
    // Sends what is queued. False when the connection is closed.
    bool Flush();
    // Frames the message and sends it after anything still unsent. The frame's length on success,
    // -1 when there is no connection (or the backlog closed it).
    int32_t SendFrame(int32_t destination, int32_t messageId, const void* payload, int32_t size);
    // Closes both sockets (gracefully) and ends broadcast listening.
    void Close();
    // The server has sent nothing for longer than its peers allow (kServerSilenceLimit): the
    // connection closes as Close does, with a log line, and ClosedForSilence says so until the
    // next Connect.
    void CloseForSilence(float silentSeconds);
    bool ClosedForSilence() const { return closedForSilence_; }
    // Bytes that have arrived from the server (stream and datagrams) since the socket was made: a
    // change means the server is alive.
    uint64_t BytesReceived() const { return bytesReceived_; }

    bool IsConnected() const { return tcp_ >= 0; }
    bool IsListening() const { return broadcastListening_; }
    int32_t GetClientId() const { return clientId_; }
    void SetClientId(int32_t id) { clientId_ = id; }
    uint32_t GetServerAddress() const { return serverAddress_; }
    int32_t GetServerPort() const { return serverPort_; }
    NetClient* GetClient() const { return client_; }
    // Bytes queued and not yet accepted by the socket.
    int32_t Unsent() const { return static_cast<int32_t>(pending_.size()); }

    NetSettings& Settings() { return settings_; }
    // The table the frames are checked against (default: NetMessages()).
    void SetAllowList(const NetAllowList* list) { allowList_ = list; }
    // Waits at most timeoutMs for something to read on the sockets; the number of ready sockets.
    int WaitForData(int timeoutMs) const;

protected:
    // One send call; the bytes the socket accepted (0 when it takes nothing now, or on error).
    virtual int32_t SendToSocket(int fd, const uint8_t* bytes, int32_t count);

private:
    friend class NetClient;
    // Reads and cuts frames from the stream; the bytes read, -1 when the server closed, -2 when
    // the connection was closed (protocol error or a handler).
    int32_t ReceiveFrames();
    void ReceiveDatagrams();
    // Takes one datagram; false when none was waiting.
    bool ReceiveAnnouncement();
    FrameVerdict DeliverFrame(const FrameHeader& header, const NetMessageRule& rule, uint8_t* payload);
    void Refuse(const FrameHeader& header, FrameVerdict verdict, const char* channel);
    WString ServerText() const;

    int tcp_ = -1;
    int udp_ = -1;
    FrameStream stream_;
    std::vector<uint8_t> datagram_;
    std::vector<uint8_t> pending_;
    uint32_t serverAddress_ = 0;
    int32_t serverPort_ = 0;
    bool broadcastListening_ = false;
    NetClient* client_ = nullptr;
    int32_t clientId_ = 0;
    uint64_t bytesReceived_ = 0;
    bool closedForSilence_ = false;
    // Raised by Close, so that a delivery loop sees a close made by a handler.
    uint32_t generation_ = 0;
    NetSettings settings_;
    const NetAllowList* allowList_;
};

}  // namespace zr
