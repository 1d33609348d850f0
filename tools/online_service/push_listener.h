// The stand-in service's push channel: a TLS listener (OpenSSL) whose connections carry bare XML
// commands in (each top-level element one command, read by the client's stream reader) and the
// service's pushes out. One thread runs it all: accepts, handshakes, reads and writes without
// blocking, and the service's timers (Tick) every 100 ms.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "tools/online_service/online_service.h"

namespace zr::online {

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
    // Runs until stop is set (Wake makes it look at once).
    void Run(const std::atomic<bool>& stop);
    void Wake();

private:
    struct Connection;
    void Accept(double now);
    void Service(Connection& c, double now);
    void Drop(ConnectionId id);

    OnlineService& service_;
    void* ctx_ = nullptr;
    int listener_ = -1;
    int wakeFd_ = -1;
    int32_t port_ = 0;
    ConnectionId nextId_ = 1;
    std::map<ConnectionId, std::unique_ptr<Connection>> connections_;
};

}  // namespace zr::online
