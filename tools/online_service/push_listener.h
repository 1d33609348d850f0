// The stand-in service's push channel: a TLS listener (OpenSSL) whose connections carry bare XML
// commands in (each top-level element one command, read by the client's stream reader) and the
// service's pushes out. One thread runs it all: accepts, handshakes, reads and writes without
// blocking, and the service's timers (Tick) every 100 ms.
//
// Connections are capped in all (kPushConnectionLimit) and per peer address (the HTTP front's
// MaxPerAddress, SetMaxPerAddress): one over either cap is closed at once, and the refused ones are
// counted and logged at most once a second, so one address cannot take the places of the players.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "tools/online_service/online_service.h"

namespace zr::online {

constexpr size_t kPushConnectionLimit = 1024;

class PushListener {
public:
    explicit PushListener(OnlineService& service);
    ~PushListener();
    PushListener(const PushListener&) = delete;
    PushListener& operator=(const PushListener&) = delete;

    // Loads the certificate and key and listens; false with the reason.
    bool Open(const std::string& bindAddress, int32_t port, const std::string& certFile, const std::string& keyFile,
              std::string* error);
    int32_t Port() const { return port_; }
    // Connections one peer address may hold at once (default 32).
    void SetMaxPerAddress(int32_t n) { maxPerAddress_ = n; }
    // Runs until stop is set (Wake makes it look at once).
    void Run(const std::atomic<bool>& stop);
    void Wake();

private:
    struct Connection;
    void Accept(double now);
    void Service(Connection& c, double now);
    void Drop(ConnectionId id);
    void LogRefusals(double now);

    OnlineService& service_;
    void* ctx_ = nullptr;
    int listener_ = -1;
    int wakeFd_ = -1;
    int32_t port_ = 0;
    ConnectionId nextId_ = 1;
    std::map<ConnectionId, std::unique_ptr<Connection>> connections_;
    std::map<std::string, int32_t> perAddress_;
    int32_t maxPerAddress_ = 32;
    int64_t refused_ = 0;
    double lastRefusalLog_ = 0.0;
};

}  // namespace zr::online
