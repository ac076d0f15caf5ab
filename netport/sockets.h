#pragma once
// The few socket operations the library needs, so that the logic above them holds no OS header. One source
// per OS implements them (sockets_posix.cpp here).
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace netport::net {

using Socket = int;
inline constexpr Socket kNoSocket = -1;

// An IPv4 address in network byte order, as the platform's inet_addr gives it.
using IPv4 = uint32_t;
inline constexpr IPv4 kAllOnes = 0xFFFFFFFFu;

enum class SocketType { Stream, Datagram };
enum class ConnectStart { Connected, InProgress, Failed };

// inet_addr: the all-ones address for a text that does not parse.
IPv4 ParseIPv4(const char* text);

// The socket layer's start-up and clean-up where the platform has them; nothing to do on POSIX.
bool StartSocketLayer();
void StopSocketLayer();

Socket OpenSocket(SocketType type);
bool EnableBroadcast(Socket s);
// Binds to the wildcard address. No address reuse: a port in use anywhere on the machine fails.
bool BindWildcard(Socket s, uint16_t port);
bool SetNonBlocking(Socket s, bool on);
ConnectStart StartConnect(Socket s, IPv4 address, uint16_t port);
// The socket's pending error (0 none), or -1 when it cannot be read.
int PendingError(Socket s);

// Waits for the socket alone. >0 ready (also when an error is pending on it), 0 time-out, <0 failure.
// A negative wait is treated as 0.
int WaitWritable(Socket s, std::chrono::microseconds wait);
int WaitReadable(Socket s, std::chrono::microseconds wait);

// One call each; -1 on failure. Sending to a peer that has gone never raises a signal.
long Send(Socket s, const void* data, size_t length);
long SendTo(Socket s, IPv4 address, uint16_t port, const void* data, size_t length);
long Receive(Socket s, void* area, size_t size);
// source may be null.
long ReceiveFrom(Socket s, void* area, size_t size, IPv4* source);

bool Close(Socket s);

}  // namespace netport::net
