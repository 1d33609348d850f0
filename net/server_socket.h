// The server half of the network layer: a listening TCP socket, a datagram socket (clients' UDP
// connect datagrams, or LAN announcements with the broadcast flag) and one record per connection.
//
// Polled, never threaded. Update (once per frame) announces, accepts the pending connections (at
// most 64 a call), advances the clients' timers, then runs Poll and Flush. Poll delivers each complete frame into
// the attached NetServer with the sending client's id as the handler's flag (destination 0: the
// session; any other: that entity). The connections are walked in their order; one system call
// tells which of them have something to read (or have closed), and only those are read.
//
// What a client may send is the allow-list's client-to-server rules. A frame whose length word is
// below 12 or above the largest allowed frame, whose message is not listed, whose size or
// destination is wrong, whose receiver does not take it or whose sender may not act for the
// receiver closes the connection with a log line naming the peer and the message.
//
// Connections: a new one is offered to the session as zrConnectMessage; one the session does not
// admit is closed at once, and so is one beyond MaxPendingPerAddress admitted connections that
// have not joined from its address. The last PendingPlacesForNewAddresses of the
// MaxPendingConnections places go only to an address that has no connection waiting, so that a few
// addresses cannot hold every place. When every place is taken, a connection from such an address
// takes the place of one that waits (admitted in an earlier Update): first the longest waiting of
// those that have sent nothing or only joins that found no place, then the longest waiting of the
// rest; so connections that never send a join the session binds cannot keep a player out, however
// many addresses they come from. A connection joins with its first
// allowed frame; with SetJoinByBind only when the session says so (MarkJoined), and a session that
// finds no place for a join says so (CountFailedJoin): the MaxFailedJoins-th such join closes the
// connection. Connect and refusal log lines are limited to 20 a second, then counted. An admitted
// client that has not joined within JoinTimeout of its arrival (whatever it sends meanwhile), that
// is silent for more than 30 seconds, that closes its end or that leaves more than 64 KiB of its
// reliable queue unsent is dropped, and the session gets zrDisconnectMessage. Timers advance only
// with the frame times given to Update, so tests drive them without waiting.
//
// Sending is batched: frames are appended to per-client queues and both queues go out in one
// send call per Flush. A reliable frame the socket takes only in part stays at the front of the
// queue. The lossy queue goes out only after the whole reliable queue; of its frames only those
// not begun are dropped (the tail of a begun one moves to the reliable queue), so the stream
// stays frame-aligned.
//
// Handlers may queue frames, disconnect clients or close the socket while Poll runs (records are
// removed once the walk is over); they must not destroy the socket object there.
//
// A hosted game's socket (OpenHosted) has no listening socket and borrows the datagram socket of
// the server's; the server moves its clients' records into it (TakeClient, AdoptClient) with
// their buffers, queues, timers and flags.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/strings.h"
#include "net/allow_list.h"
#include "net/frame.h"
#include "net/net_settings.h"

namespace zr {

class NetServer;

// Seconds of silence after which an admitted client is dropped.
constexpr float kClientSilenceLimit = 30.0f;
// Connections accepted in one Update at most.
constexpr int32_t kMaxAcceptsPerUpdate = 64;
// Connect and refusal log lines a socket writes in a second; more are counted.
constexpr int32_t kConnectLogLinesPerSecond = 20;

struct ClientRecord {
    int socket = -1;
    sockaddr_in peer{};  // the TCP peer; the UDP source once a connect datagram matched
    int32_t clientId = 0;
    WString address;  // "a.b.c.d" of the TCP peer
    int32_t peerPort = 0;
    FrameStream stream;
    std::vector<uint8_t> reliable;
    std::vector<uint8_t> lossy;
    float silence = 0.0f;        // seconds since data last arrived
    float sinceAdmitted = 0.0f;  // seconds since the session admitted it (at its arrival)
    int32_t failedJoins = 0;     // joins the session found no place for
    uint32_t acceptRound = 0;    // the socket's accept round that took it
    bool spoke = false;          // has sent an allowed frame
    bool active = false;         // admitted by the session
    bool joined = false;         // has sent an allowed frame
    bool udpMatched = false;
    bool closed = false;  // gone; removed when no walk runs
    bool watched = false;     // the socket's poller reports this connection
    uint32_t readyEvents = 0;  // what the poller reported in this Poll
};

class ServerSocket {
public:
    ServerSocket();
    virtual ~ServerSocket();
    ServerSocket(const ServerSocket&) = delete;
    ServerSocket& operator=(const ServerSocket&) = delete;

    // Opens the datagram socket and the listening socket at the port of the bind address (port 0:
    // a free port, the same for both; see GetPort). False, with "Failed creating broadcast socket"
    // and/or "Failed creating TCP socket", when one of them cannot be made.
    bool Open(WStringView bindAddress, int32_t port, bool lossy, bool broadcast);
    // A hosted game's socket: no listening socket; the port, lossy flag and datagram socket of the
    // server's (borrowed: this socket never closes it); no broadcasts.
    void OpenHosted(const ServerSocket& server);
    void Update(float frameTime);
    // The clients' silence and join timers, and the log limit's second (Update runs it).
    void AdvanceTimers(float frameTime);
    void Poll();
    void Flush();
    // Frames queued for the active client with the id, or every active client for id 0.
    bool QueueReliable(int32_t destination, int32_t messageId, const void* payload, int32_t size,
                       int32_t clientId);
    // The lossy queues when the lossy flag is set, else the reliable ones. Always true.
    bool QueueLossy(int32_t destination, int32_t messageId, const void* payload, int32_t size,
                    int32_t clientId);
    // Flushes, closes the client's connection and tells the session. False for an unknown id.
    bool Disconnect(int32_t clientId);
    // Index of the client in the list, or -1.
    int32_t FindClient(int32_t clientId) const;
    // Says goodbye to every client (zrMPLogout) when a NetServer is attached, sends what is queued
    // for each (a slow reader is waited for, at most CloseFlushTimeout seconds in all), closes every
    // connection and the sockets.
    void Close();

    // Joins only by MarkJoined (a server whose clients join by a message its session checks).
    void SetJoinByBind(bool on) { joinByBind_ = on; }
    // The client has joined (no join time-out any more).
    void MarkJoined(int32_t clientId);
    // A join of the client that has not joined found no place: counted, and the MaxFailedJoins-th
    // closes the connection (the session hears zrDisconnectMessage). A joined client's are ignored.
    void CountFailedJoin(int32_t clientId);
    // Takes the active client's record out of the list, with its buffers, queues and timers; null
    // for an unknown or inactive id. The session is not told.
    std::unique_ptr<ClientRecord> TakeClient(int32_t clientId);
    // Appends a record taken from another socket; false (the record is closed) when a current
    // client has its id.
    bool AdoptClient(std::unique_ptr<ClientRecord> record);
    // Admitted connections that have not joined.
    int32_t PendingCount() const;
    bool IsOpen() const { return listener_ >= 0 || datagram_ >= 0; }
    // Announcing on the LAN (a lobby stops when its players move on); the next Update announces.
    void SetBroadcast(bool on) {
        broadcast_ = on;
        broadcastCountdown_ = 0.0f;
    }
    bool IsBroadcasting() const { return broadcast_; }
    bool HasListener() const { return listener_ >= 0; }
    bool IsLossy() const { return lossy_; }
    int32_t GetPort() const { return port_; }
    int32_t GetServerId() const { return serverId_; }
    NetServer* GetServer() const { return server_; }
    // The records in connection order (closed ones are skipped by every operation).
    const std::vector<std::unique_ptr<ClientRecord>>& Clients() const { return records_; }
    const ClientRecord* FindClientRecord(int32_t clientId) const;
    int32_t ActiveClientCount() const;

    NetSettings& Settings() { return settings_; }
    void SetAllowList(const NetAllowList* list) { allowList_ = list; }
    // Waits at most timeoutMs for something to read on any socket (listening, datagram, clients);
    // the number of ready sockets.
    int WaitForData(int timeoutMs) const;

protected:
    // One send call of the first bytes followed by the second (either may be empty); the bytes the
    // socket accepted, counted from the start of the first (0 when it takes nothing now, or on error).
    virtual int32_t SendToSocket(int fd, const uint8_t* first, int32_t firstCount, const uint8_t* second,
                                 int32_t secondCount);

private:
    friend class NetServer;
    void Announce(float frameTime);
    void AcceptPending();
    // Accepts one connection; false when none was waiting.
    bool AcceptOne();
    // The waiting connection whose place a newcomer takes when every place is taken (null: none
    // may give its place).
    ClientRecord* PendingToEvict();
    // Whether a connection or refusal line may be written now (20 a second).
    bool MayLogConnection();
    // Reads and cuts the client's frames: bytes read, -1 when the peer closed, -2 when the
    // connection was closed on the way.
    int32_t ReceiveFrames(ClientRecord& r);
    FrameVerdict DeliverFrame(ClientRecord& r, const FrameHeader& header, const NetMessageRule& rule,
                              uint8_t* payload);
    void ReceiveDatagram();
    void FlushClient(ClientRecord& r);
    // Close's flush: sends each active client's queues as the client takes them and waits until it
    // has acknowledged them, at most the CloseFlushTimeout setting in all.
    void FlushBeforeClose();
    // Closes the connection, marks the record closed and tells the session (zrDisconnectMessage).
    void Drop(ClientRecord& r, const WString& reason);
    void Prune();
    // The poller reports the active connection from now on (or no longer). A connection that could
    // not be given to it is read at every Poll.
    void Watch(ClientRecord& r);
    void Unwatch(ClientRecord& r);
    // Marks the watched connections with something to read.
    void GatherReady();
    ClientRecord* Find(int32_t clientId);
    int32_t NextClientId();

    int32_t serverId_ = 0;
    int listener_ = -1;
    float broadcastCountdown_ = 0.0f;
    int datagram_ = -1;
    int32_t port_ = 0;
    std::vector<std::unique_ptr<ClientRecord>> records_;
    bool broadcast_ = false;
    bool lossy_ = false;
    NetServer* server_ = nullptr;
    bool ownsDatagram_ = true;
    int32_t walking_ = 0;
    int poller_ = -1;  // epoll instance of the clients' connections (made with the first)
    bool pollerFailed_ = false;
    std::vector<uint8_t> readyBuffer_;  // epoll_event records of one GatherReady
    uint32_t ownIds_ = 3;  // client ids when no NetServer is attached
    uint32_t acceptRound_ = 0;  // AcceptPending calls so far
    bool joinByBind_ = false;
    float logWindow_ = 0.0f;     // seconds of the log limit's current second
    int32_t logLines_ = 0;       // connection lines written in it
    int32_t logSuppressed_ = 0;  // and left out
    NetSettings settings_;
    const NetAllowList* allowList_;
};

}  // namespace zr
