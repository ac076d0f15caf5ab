/*
 * Runs fake printer endpoints over real sockets so tests can watch what a client sends and script
 * what it hears back. Each TCP and UDP peer owns one background thread, started in its
 * constructor, that polls a self-pipe alongside its sockets. The destructor writes to that pipe
 * and joins the thread before closing the descriptors the thread polls. What the thread records
 * (bytes, accept counts, datagrams) sits behind the peer's mutex, and each change is announced on
 * its condition variable so the Wait methods block with a timeout instead of sleeping. The other
 * helpers hold ports, fill accept queues or send single datagrams.
 */
#include "printer_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace printer_peers {
namespace {

// Builds an IPv4 endpoint with the port in network byte order, e.g. 9100 stored as the bytes 0x23
// 0x8C.
sockaddr_in Endpoint(const std::string& address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  return sa;
}

std::string AddressText(in_addr address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

// Returns a listening TCP socket, or -1 if bind or listen fails; SO_REUSEADDR lets a port still in
// TIME_WAIT from earlier connections be bound again.
int ListenOn(const std::string& address, uint16_t port, int backlog) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in sa = Endpoint(address, port);
  if (bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 || listen(s, backlog) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// One byte on the write end makes a poll on the read end return.
void Wake(const int (&pipe)[2]) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(pipe[1], &byte, 1);
}

// Each end is set to -1 after closing, so a second call closes nothing.
void ClosePipe(int (&pipe)[2]) {
  for (int& fd : pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

}  // namespace

// Copies each field byte by byte into a zero-filled string and drops whatever would pass size, so
// a field is zero-terminated only if size leaves room after it; with size 250 a serial at 246
// keeps just its first 4 bytes.
std::string RecordReply(std::string_view address, std::string_view maker, std::string_view serial, size_t size) {
  std::string reply(size, '\0');
  const auto place = [&](size_t offset, std::string_view text) {
    for (size_t i = 0; i < text.size() && offset + i < size; ++i) reply[offset + i] = text[i];
  };
  place(0, "KQ\x01");
  place(64, address);
  place(214, maker);
  place(246, serial);
  return reply;
}

// ---- TCP ----

TcpPrinterPeer::TcpPrinterPeer(Options options) : options_(std::move(options)) {
  // On failure listener_ stays -1, which Listening() reports; poll skips negative descriptors, so
  // the thread then waits on the pipe alone.
  listener_ = ListenOn(options_.address, options_.port, 16);
  if (pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
  // Started last because Run reads listener_ and wake_.
  thread_ = std::thread([this] { Run(); });
}

// stop_ is set under the lock before the wake so Run sees it once poll returns; the join must
// precede closing the descriptors Run still polls.
TcpPrinterPeer::~TcpPrinterPeer() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  Wake(wake_);
  thread_.join();
  if (listener_ >= 0) close(listener_);
  ClosePipe(wake_);
}

// Serves one connection at a time. Each pass polls the pipe, the listener and the current
// connection (-1 when none), then handles stop and drop requests before accepting or reading.
// receivedOnConnection and answered are reset on each accept, while received_ keeps growing across
// all connections.
void TcpPrinterPeer::Run() {
  int connection = -1;
  size_t receivedOnConnection = 0;
  bool answered = false;
  // With reset, SO_LINGER with a zero timeout makes close send a reset instead of an orderly FIN.
  const auto hangUp = [&](bool reset) {
    if (connection < 0) return;
    if (reset) {
      const linger abort{1, 0};
      setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    close(connection);
    connection = -1;
  };
  for (;;) {
    pollfd fds[3] = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}, {connection, POLLIN, 0}};
    poll(fds, 3, -1);
    {
      std::unique_lock lock(mutex_);
      if (stop_) break;
      // The wake byte is drained only here, so the next poll does not return at once for the same
      // byte; the stop path needs no drain because it leaves the loop.
      if (dropRequested_) {
        char drain[16];
        [[maybe_unused]] const ssize_t n = read(wake_[0], drain, sizeof drain);
        hangUp(resetOnDrop_);
        dropRequested_ = false;
        // Releases DropConnection, which waits for dropRequested_ to clear.
        changed_.notify_all();
        continue;
      }
    }
    if (fds[1].revents & POLLIN) {
      const int accepted = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (accepted >= 0) {
        {
          std::lock_guard lock(mutex_);
          ++accepted_;
          changed_.notify_all();
        }
        // The accept is still counted above, so WaitForAccepted sees connections that are closed
        // unread.
        if (options_.closeAtAccept) {
          close(accepted);
        } else {
          hangUp(false);  // one printer connection at a time, the newest wins
          connection = accepted;
          receivedOnConnection = 0;
          answered = false;
        }
      }
    }
    // POLLHUP and POLLERR also lead to recv, whose 0 or -1 result then hangs up.
    if (connection >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
      char buffer[4096];
      const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) {
        hangUp(false);
        continue;
      }
      receivedOnConnection += static_cast<size_t>(n);
      {
        std::lock_guard lock(mutex_);
        received_.append(buffer, static_cast<size_t>(n));
        changed_.notify_all();
      }
      // Answers once per connection when its running count reaches answerAfter; with answerAfter
      // 2, a 1-byte then a 3-byte read trigger it on the second read, at 4 bytes. MSG_NOSIGNAL
      // keeps a vanished client from raising SIGPIPE.
      if (options_.answerAfter > 0 && !answered && receivedOnConnection >= options_.answerAfter) {
        answered = true;
        send(connection, options_.answer.data(), options_.answer.size(), MSG_NOSIGNAL);
        if (options_.closeAfterAnswer) hangUp(false);
      }
    }
  }
  // Stop ends the loop with a connection possibly still open.
  hangUp(false);
}

std::string TcpPrinterPeer::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

int TcpPrinterPeer::Accepted() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

// Run notifies changed_ on every accept and receive; the predicate is checked first, so earlier
// accepts count, and false means the timeout came first.
bool TcpPrinterPeer::WaitForAccepted(int count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return accepted_ >= count; });
}

bool TcpPrinterPeer::WaitForReceived(size_t bytes, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return received_.size() >= bytes; });
}

// Holds the lock while waking; wait releases it so Run can take the mutex, hang up and clear the
// flag. With no open connection hangUp does nothing and the call still returns.
void TcpPrinterPeer::DropConnection(bool reset) {
  std::unique_lock lock(mutex_);
  dropRequested_ = true;
  resetOnDrop_ = reset;
  Wake(wake_);
  changed_.wait(lock, [&] { return !dropRequested_; });
}

// answerAfter 2 sends the answer once two bytes have arrived on a connection.
TcpPrinterPeer::Options StatusPort(std::string answer, bool hangUpAfterAnswer) {
  TcpPrinterPeer::Options options;
  options.port = 4000;
  options.answer = std::move(answer);
  options.answerAfter = 2;
  options.closeAfterAnswer = hangUpAfterAnswer;
  return options;
}

// ---- UDP ----

UdpPrinterPeer::UdpPrinterPeer(Options options) : options_(std::move(options)) {
  if (pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
  thread_ = std::thread([this] { Run(); });
  // Returns only after Run has bound or failed, so Bound() holds its final value once construction
  // is done.
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return ready_ || failed_; });
}

UdpPrinterPeer::~UdpPrinterPeer() {
  // Any event on the pipe ends Run's loop, so no stop flag is needed.
  Wake(wake_);
  thread_.join();
  if (socket_ >= 0) close(socket_);
  ClosePipe(wake_);
}

// Makes and binds the socket on this thread, reports ready_ or failed_, then records each datagram
// with sender and destination and sends every configured answer back to the sender.
void UdpPrinterPeer::Run() {
  // A socket belongs for good to the namespace it was made in; this thread moves there first.
  bool made = options_.netns < 0 || setns(options_.netns, CLONE_NEWNET) == 0;
  if (made) {
    socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // IP_PKTINFO makes the kernel attach each datagram's destination address as control data for
    // recvmsg.
    setsockopt(socket_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    // Allows this socket to send to a broadcast address.
    setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    const sockaddr_in sa = Endpoint(options_.address, options_.port);
    made = bind(socket_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
  }
  {
    std::lock_guard lock(mutex_);
    (made ? ready_ : failed_) = true;
    changed_.notify_all();
  }
  if (!made) return;
  for (;;) {
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {socket_, POLLIN, 0}};
    poll(fds, 2, -1);
    if (fds[0].revents) return;
    char payload[4096];
    char control[256];
    sockaddr_in from{};
    iovec iov{payload, sizeof payload};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &iov;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(socket_, &message, 0);
    // A failed receive is skipped; the loop polls again.
    if (n < 0) continue;
    // destination starts empty and stays empty if no IP_PKTINFO message is attached.
    Datagram datagram{std::string(payload, static_cast<size_t>(n)), AddressText(from.sin_addr),
                      ntohs(from.sin_port), {}};
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        in_pktinfo info;
        // Copied out because CMSG_DATA need not be aligned for in_pktinfo.
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        datagram.destination = AddressText(info.ipi_addr);
      }
    }
    {
      // Recorded before answering: whoever gets the answer may look at what was asked.
      std::lock_guard lock(mutex_);
      received_.push_back(std::move(datagram));
      changed_.notify_all();
    }
    // With no answers configured the datagram is only recorded.
    for (const std::string& answer : options_.answers) {
      sendto(socket_, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
    }
  }
}

std::vector<Datagram> UdpPrinterPeer::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

bool UdpPrinterPeer::WaitForDatagrams(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

// ---- the rest ----

NeverAnsweringListener::NeverAnsweringListener(std::string address, uint16_t port) {
  listener_ = ListenOn(address, port, 0);
  // With a backlog of 0 the accept queue holds one connection; further handshakes are dropped unanswered.
  for (int i = 0; i < 2; ++i) {
    // Non-blocking, so connect returns without waiting for the handshake to finish.
    const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const sockaddr_in sa = Endpoint(address, port);
    connect(filler, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    fillers_.push_back(filler);
  }
  usleep(50'000);  // let the fillers' handshakes finish
}

NeverAnsweringListener::~NeverAnsweringListener() {
  for (int fd : fillers_) close(fd);
  if (listener_ >= 0) close(listener_);
}

// Nothing ever accepts, yet the kernel completes handshakes for up to the backlog's worth of
// queued connections.
NeverReadingListener::NeverReadingListener(const std::string& address, uint16_t port)
    : listener_(ListenOn(address, port, 8)) {}

NeverReadingListener::~NeverReadingListener() {
  if (listener_ >= 0) close(listener_);
}

// Each socket is kept even if its bind fails, so the destructor closes all of them; any failed
// bind clears allHeld_.
HeldPorts::HeldPorts(int socketType, const std::vector<uint16_t>& ports) {
  for (uint16_t port : ports) {
    const int s = socket(AF_INET, socketType | SOCK_CLOEXEC, 0);
    const sockaddr_in sa = Endpoint("0.0.0.0", port);
    if (bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) allHeld_ = false;
    sockets_.push_back(s);
  }
}

HeldPorts::~HeldPorts() {
  for (int s : sockets_) close(s);
}

std::vector<uint16_t> LadderPorts() {
  std::vector<uint16_t> ports;
  // k from 0 to 9 gives 6000 up to 6000 + 1800 = 7800.
  for (int k = 0; k < 10; ++k) ports.push_back(static_cast<uint16_t>(6000 + 200 * k));
  return ports;
}

// Binding to port 0 lets the kernel pick the source port while fixing the source address; a failed
// bind skips sendto, and a short send counts as failure.
bool SendDatagram(const std::string& fromAddress, const std::string& toAddress, uint16_t toPort,
                  std::string_view payload) {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in from = Endpoint(fromAddress, 0);
  const sockaddr_in to = Endpoint(toAddress, toPort);
  const bool sent = bind(s, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0 &&
                    sendto(s, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                           sizeof to) == static_cast<ssize_t>(payload.size());
  close(s);
  return sent;
}

uint16_t LocalPort(int socket) {
  sockaddr_in sa{};
  socklen_t length = sizeof sa;
  // getsockname fails on a descriptor that is not a socket, giving 0.
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&sa), &length) != 0) return 0;
  return ntohs(sa.sin_port);
}

// F_GETFD fails on a closed descriptor.
bool IsOpenDescriptor(int fd) { return fcntl(fd, F_GETFD) != -1; }

}  // namespace printer_peers
