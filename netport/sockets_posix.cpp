/*
 * Implements the net layer on POSIX sockets, IPv4 only, with addresses already in network byte
 * order placed straight into sockaddr_in. Waits go through WaitFor, which polls the one socket
 * and, after a signal, goes on for the time still left. Data calls go through RetryOnSignal, which
 * repeats a call a signal interrupted. Sockets are made close-on-exec, and sends pass MSG_NOSIGNAL
 * so that a peer that has gone gives -1 rather than SIGPIPE.
 */
#include "netport/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace netport::net {
namespace {

// Zero-initialised so that sin_zero is cleared. The address is already in network order and is
// stored as it is; only the port goes through htons.
sockaddr_in MakeAddress(IPv4 address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = address;
  return sa;
}

// For 1,500,000 µs this gives tv_sec 1 and tv_nsec 500,000,000. A negative value, as when the
// deadline has passed after a signal, becomes zero, so ppoll only checks and returns.
timespec ToTimespec(std::chrono::nanoseconds wait) {
  if (wait.count() < 0) wait = std::chrono::nanoseconds::zero();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(seconds.count());
  ts.tv_nsec = static_cast<long>((wait - seconds).count());
  return ts;
}

// poll rather than select: no FD_SETSIZE limit, and ppoll keeps the microsecond resolution of the wait.
// A signal does not cut the wait short: it goes on for the time that is left.
int WaitFor(Socket s, short events, std::chrono::microseconds wait) {
  using Steady = std::chrono::steady_clock;
  // Fixed before the loop, so a retry after EINTR waits only for what is left instead of starting
  // the full wait again.
  const auto deadline = Steady::now() + wait;
  std::chrono::nanoseconds left = wait;
  for (;;) {
    pollfd pfd{s, events, 0};
    const timespec ts = ToTimespec(left);
    const int n = ppoll(&pfd, 1, &ts, nullptr);
    // POLLNVAL means the descriptor is not open and counts as failure; POLLERR or POLLHUP count as
    // ready, leaving the error for the caller's next call to find.
    if (n > 0) return (pfd.revents & POLLNVAL) ? -1 : 1;
    if (n == 0) return 0;
    if (errno != EINTR) return -1;
    left = deadline - Steady::now();
  }
}

template <typename Call>
long RetryOnSignal(Call call) {
  long n;
  do {
    n = call();
  } while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace

IPv4 ParseIPv4(const char* text) { return inet_addr(text); }

bool StartSocketLayer() { return true; }
void StopSocketLayer() {}

Socket OpenSocket(SocketType type) {
  const int kind = type == SocketType::Stream ? SOCK_STREAM : SOCK_DGRAM;
  const int s = socket(AF_INET, kind | SOCK_CLOEXEC, 0);
  return s < 0 ? kNoSocket : s;
}

bool EnableBroadcast(Socket s) {
  const int on = 1;
  return setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
}

bool BindWildcard(Socket s, uint16_t port) {
  const sockaddr_in sa = MakeAddress(htonl(INADDR_ANY), port);
  return bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
}

bool SetNonBlocking(Socket s, bool on) {
  const int flags = fcntl(s, F_GETFL);
  if (flags < 0) return false;
  return fcntl(s, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
}

ConnectStart StartConnect(Socket s, IPv4 address, uint16_t port) {
  const sockaddr_in sa = MakeAddress(address, port);
  if (connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return ConnectStart::Connected;
  // On a non-blocking socket an interrupted connect goes on in the background, so EINTR is treated
  // like EINPROGRESS and waited on.
  return (errno == EINPROGRESS || errno == EINTR) ? ConnectStart::InProgress : ConnectStart::Failed;
}

int PendingError(Socket s) {
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return -1;
  return error;
}

int WaitWritable(Socket s, std::chrono::microseconds wait) { return WaitFor(s, POLLOUT, wait); }
int WaitReadable(Socket s, std::chrono::microseconds wait) { return WaitFor(s, POLLIN, wait); }

long Send(Socket s, const void* data, size_t length) {
  return RetryOnSignal([&] { return static_cast<long>(send(s, data, length, MSG_NOSIGNAL)); });
}

long SendTo(Socket s, IPv4 address, uint16_t port, const void* data, size_t length) {
  const sockaddr_in sa = MakeAddress(address, port);
  return RetryOnSignal([&] {
    return static_cast<long>(
        sendto(s, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa), sizeof sa));
  });
}

long Receive(Socket s, void* area, size_t size) {
  return RetryOnSignal([&] { return static_cast<long>(recv(s, area, size, 0)); });
}

long ReceiveFrom(Socket s, void* area, size_t size, IPv4* source) {
  sockaddr_in from{};
  socklen_t length = sizeof from;
  const long n = RetryOnSignal([&] {
    // length is in and out, so each retry starts again from the full size.
    length = sizeof from;
    return static_cast<long>(recvfrom(s, area, size, 0, reinterpret_cast<sockaddr*>(&from), &length));
  });
  // A sender that is not IPv4 is reported as the all-ones address.
  if (n >= 0 && source) *source = from.sin_family == AF_INET ? from.sin_addr.s_addr : kAllOnes;
  return n;
}

bool Close(Socket s) { return close(s) == 0; }

}  // namespace netport::net
