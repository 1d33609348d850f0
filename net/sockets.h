// The socket calls of the network layer: POSIX sockets, IPv4, non-blocking, no threads.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/strings.h"

namespace zr {

constexpr int kInvalidSocket = -1;

// A dotted-decimal IPv4 address ("a.b.c.d", nothing else) in network order.
bool ParseDottedAddress(WStringView text, uint32_t* address);
// The dotted-decimal parse first, else the first IPv4 address of a host-name lookup. False when
// neither gives an address.
bool ResolveHost(WStringView host, uint32_t* address);
// "a.b.c.d" of an address in network order.
WString AddressText(uint32_t address);

bool SetNonBlocking(int fd);
// Nagle's algorithm off.
void SetNoDelay(int fd);
// The local port a socket is bound to (host order), 0 when it has none.
int32_t BoundPort(int fd);

// Shuts down sending (receiving when that fails), reads and discards what is left without
// waiting, closes the socket and sets fd to invalid. True when the close succeeded.
bool CloseSocketGracefully(int& fd);
// Closes and sets fd to invalid.
void CloseSocket(int& fd);

// A non-blocking TCP connection to the address and port with Nagle's algorithm off, or invalid.
// The connect waits with poll for at most timeoutSeconds; a refusal, an error or the time running
// out is logged and gives invalid.
int ConnectTcp(uint32_t address, int32_t port, float timeoutSeconds);

enum class SocketKind { kStream, kDatagram };
// A non-blocking server socket. The address text is parsed as dotted decimal (no lookup; a bad
// text gives invalid). With broadcast: a datagram socket permitted to broadcast, left unbound.
// A datagram socket is bound to any local address at the port; a stream socket to the parsed
// address at the port, listening with the largest backlog, Nagle's algorithm off. A failed bind
// gives invalid.
int CreateServerSocket(WStringView address, int32_t port, SocketKind kind, bool broadcast);

// Waits until one of the sockets has something to read (or an error), at most timeoutMs
// milliseconds; the number of such sockets, 0 on a time-out. Invalid entries are skipped.
int WaitForReadable(const std::vector<int>& fds, int timeoutMs);

}  // namespace zr
