#include "drain.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace bench {
namespace {

int ListenTcp(const std::string& address, uint16_t port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  const int on = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  if (bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 || listen(s, 4) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// Waits for the descriptor or the wake pipe; false once woken (or on a hang-up with nothing to read).
bool WaitReadable(int fd, int wake) {
  for (;;) {
    pollfd fds[2] = {{wake, POLLIN, 0}, {fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[0].revents != 0) return false;
    if (fds[1].revents != 0) return true;
  }
}

}  // namespace

std::unique_ptr<Drain> Drain::OfDescriptor(int fd) { return std::unique_ptr<Drain>(new Drain(fd, -1)); }

std::unique_ptr<Drain> Drain::OfTcpListener(const std::string& address, uint16_t port) {
  return std::unique_ptr<Drain>(new Drain(-1, ListenTcp(address, port)));
}

Drain::Drain(int fd, int listener) : fd_(fd), listener_(listener), ready_(fd >= 0 || listener >= 0) {
  if (pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
  thread_ = std::thread([this] { Run(); });
}

Drain::~Drain() {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(wake_[1], &byte, 1);
  thread_.join();
  for (int fd : {fd_, listener_, wake_[0], wake_[1]})
    if (fd >= 0) close(fd);
}

bool Drain::WaitForTotal(uint64_t total, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  awaited_.store(total);
  const bool arrived = arrived_.wait_for(lock, timeout, [&] { return received_.load() >= total; });
  awaited_.store(UINT64_MAX);
  return arrived;
}

void Drain::Run() {
  if (listener_ >= 0) {
    if (!WaitReadable(listener_, wake_[0])) return;
    fd_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd_ < 0) return;
  }
  const bool tcp = listener_ >= 0;
  std::vector<char> buffer(256 * 1024);
  while (WaitReadable(fd_, wake_[0])) {
    const ssize_t n = read(fd_, buffer.data(), buffer.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // The writer is gone (a closed connection, a terminal without its other side): nothing more comes.
    if (n <= 0) break;
    // A printer that acknowledges at once: without this the sender's last short segment (held back by
    // Nagle's rule until the data before it is acknowledged) waits out the delayed acknowledgement,
    // some 40 ms, and that wait would swamp every figure. The option lasts only until the next read.
    if (tcp) {
      const int on = 1;
      setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    }
    // The counter moves before the awaited total is looked at, and the waiter sets that total before it
    // looks at the counter: one of the two always sees the other.
    const uint64_t total = received_.fetch_add(static_cast<uint64_t>(n)) + static_cast<uint64_t>(n);
    if (total >= awaited_.load()) {
      std::lock_guard lock(mutex_);
      arrived_.notify_all();
    }
  }
}

}  // namespace bench
