/*
 * Implements SimServer with POSIX sockets, a pseudo-terminal and one poll loop. Open binds
 * non-blocking sockets to the printer's address, and for identity also to its broadcast address,
 * and creates a pipe whose write end the signal handler uses to wake poll; Run rebuilds the poll
 * set each turn and hands each ready descriptor to its reader. The print channel serves one
 * connection at a time, throttled by a token bucket and cut after a byte count when asked.
 * InstallStopSignals runs before Open, and Open before Run.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "tools/printer-sim/identity.h"
#include "tools/printer-sim/sim_server.h"

namespace printersim {
namespace {

constexpr uint16_t kPrintPort = 9100;
constexpr uint16_t kStatusPort = 4000;
constexpr uint16_t kIdentityPort = 3000;
// More status connections than this are accepted and closed at once, which keeps the poll set
// bounded.
constexpr size_t kMaxStatusConnections = 16;
// Small enough that a slow reader pushes back on the sender within a few kilobytes.
constexpr int kSlowReceiveBuffer = 2048;

using Clock = std::chrono::steady_clock;

// Shared with the signal handler: the flag ends Run's loop, and the descriptor, the write end of
// the wake pipe, stays -1 while no State has published one.
volatile sig_atomic_t stopRequested = 0;
int wakeWriteFd = -1;

void OnStopSignal(int) {
  stopRequested = 1;
  if (wakeWriteFd >= 0) {
    const char byte = 0;
    // One byte makes the pipe's read end readable so a poll without timeout returns; the write end
    // is non-blocking, so a full pipe cannot stall the handler, and the result is ignored.
    [[maybe_unused]] const ssize_t n = write(wakeWriteFd, &byte, 1);
  }
}

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

sockaddr_in SocketAddress(uint32_t address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(address);
  sa.sin_port = htons(port);
  return sa;
}

std::string Endpoint(const sockaddr_in& sa) {
  return FormatIpv4(ntohl(sa.sin_addr.s_addr)) + ":" + std::to_string(ntohs(sa.sin_port));
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

int OpenSocket(int type, uint32_t address, uint16_t port, int receiveBuffer, std::string& error) {
  // Non-blocking, since one thread serves every endpoint and no accept, recv or send may wait.
  const int fd = socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = Errno("socket");
    return -1;
  }
  // Restarting the printer must not wait for old connections in TIME_WAIT. Datagram sockets go without,
  // since there it would let a second printer share the port.
  const int on = 1;
  if (type == SOCK_STREAM) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Set before listening, so accepted connections inherit it and advertise a small window from the start.
  if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  const sockaddr_in sa = SocketAddress(address, port);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    error = Errno("bind " + Endpoint(sa));
    close(fd);
    return -1;
  }
  // A backlog of 8: while one print connection is served the listening socket is not polled, and
  // later clients wait here.
  if (type == SOCK_STREAM && listen(fd, 8) != 0) {
    error = Errno("listen " + Endpoint(sa));
    close(fd);
    return -1;
  }
  return fd;
}

struct PrintConnection {
  int fd = -1;
  std::string peer;
  uint64_t bytes = 0;
  Decoder decoder;
  double tokens = 0;  // bytes the read rate allows now
  Clock::time_point refilled;
};

struct StatusConnection {
  int fd = -1;
  std::string peer;
  // Kept across reads, so an ESC at the end of one recv and a 'v' at the start of the next still
  // form a request.
  bool afterEsc = false;
};

}  // namespace

struct SimServer::State {
  Options options;
  VirtualPrinter& printer;
  Say say;

  int wake[2] = {-1, -1};
  int printListen = -1;
  std::optional<PrintConnection> print;
  int statusListen = -1;
  std::vector<StatusConnection> status;
  int identityOwn = -1;
  int identityBroadcast = -1;
  int ptyMaster = -1;
  int ptySlave = -1;  // held open so that the peer can close and reopen the device freely
  std::string ptyPath;
  Decoder serialDecoder;

  State(const Options& o, VirtualPrinter& p, Say s) : options(o), printer(p), say(std::move(s)) {}

  ~State() {
    if (print) CloseFd(print->fd);
    for (auto& c : status) CloseFd(c.fd);
    for (int* fd : {&printListen, &statusListen, &identityOwn, &identityBroadcast, &ptyMaster, &ptySlave}) {
      CloseFd(*fd);
    }
    if (!options.serialLink.empty() && !ptyPath.empty()) {
      // Remove the link only while it still leads to our device.
      char target[PATH_MAX];
      // readlink adds no terminating zero, so the target is compared by its returned length.
      const ssize_t n = readlink(options.serialLink.c_str(), target, sizeof target - 1);
      if (n > 0 && std::string(target, static_cast<size_t>(n)) == ptyPath) unlink(options.serialLink.c_str());
    }
    // Unpublished before the pipe is closed, so a late signal does not write to a closed or reused
    // descriptor.
    if (wakeWriteFd == wake[1]) wakeWriteFd = -1;
    CloseFd(wake[0]);
    CloseFd(wake[1]);
  }

  // The bucket holds at most a tenth of a second of bytes and never less than one byte: rate 100
  // gives 10, rate 5 gives 1, so reads stay small.
  double ReadRateCap() const { return std::max(1.0, static_cast<double>(options.readRate) / 10); }

  bool OpenSerial(std::string& error) {
    ptyMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (ptyMaster < 0 || grantpt(ptyMaster) != 0 || unlockpt(ptyMaster) != 0) {
      error = Errno("pseudo-terminal");
      return false;
    }
    char name[128];
    if (ptsname_r(ptyMaster, name, sizeof name) != 0) {
      error = Errno("ptsname");
      return false;
    }
    ptyPath = name;
    fcntl(ptyMaster, F_SETFL, fcntl(ptyMaster, F_GETFL) | O_NONBLOCK);
    ptySlave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (ptySlave < 0) {
      error = Errno("open " + ptyPath);
      return false;
    }
    // Raw, so that no byte of a command is translated or echoed on the way.
    termios tio{};
    if (tcgetattr(ptySlave, &tio) == 0) {
      cfmakeraw(&tio);
      tcsetattr(ptySlave, TCSANOW, &tio);
    }
    if (options.serialLink.empty()) return true;
    struct stat st{};
    // lstat, not stat, so an existing link is inspected itself and not the file it points to.
    if (lstat(options.serialLink.c_str(), &st) == 0) {
      // Replace an old link, never a file someone else made.
      if (!S_ISLNK(st.st_mode)) {
        error = options.serialLink + " exists and is not a symbolic link";
        return false;
      }
      unlink(options.serialLink.c_str());
    }
    if (symlink(ptyPath.c_str(), options.serialLink.c_str()) != 0) {
      error = Errno("symlink " + options.serialLink);
      return false;
    }
    return true;
  }

  bool Open(std::string& error) {
    // On any failure below, Open returns with the descriptors opened so far still held in State,
    // and the destructor closes them.
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
      error = Errno("pipe");
      return false;
    }
    wakeWriteFd = wake[1];
    const uint32_t own = options.address;
    const uint32_t broadcast = BroadcastOf(own, options.mask);
    if (!options.refusePrint) {
      // Only a throttled print channel gets the small receive buffer, so the sender is held back
      // by TCP flow control.
      const int buffer = options.readRate ? kSlowReceiveBuffer : 0;
      printListen = OpenSocket(SOCK_STREAM, own, kPrintPort, buffer, error);
      if (printListen < 0) return false;
    }
    statusListen = OpenSocket(SOCK_STREAM, own, kStatusPort, 0, error);
    if (statusListen < 0) return false;
    identityOwn = OpenSocket(SOCK_DGRAM, own, kIdentityPort, 0, error);
    if (identityOwn < 0) return false;
    // A socket bound to one address does not see broadcasts, so the subnet's broadcast address gets its own.
    if (broadcast != own) {
      identityBroadcast = OpenSocket(SOCK_DGRAM, broadcast, kIdentityPort, 0, error);
      if (identityBroadcast < 0) return false;
    }
    if (options.serialPort && !OpenSerial(error)) return false;

    const std::string ownText = FormatIpv4(own);
    say(options.refusePrint ? "print channel: refused (nothing listens on tcp " + ownText + ":9100)"
                            : "print channel: tcp " + ownText + ":9100");
    say("status: tcp " + ownText + ":4000" + (options.silentStatus ? " (silent)" : "") +
        (options.paperEnd ? " (paper end)" : " (paper present)"));
    say("identity: udp " + ownText + ":3000" +
        (identityBroadcast >= 0 ? " and " + FormatIpv4(broadcast) + ":3000" : std::string()) + ", " +
        (options.replyForm == ReplyForm::Text ? "text" : "record") + " form" +
        (options.silentIdentity ? " (silent)" : ""));
    if (options.serialPort) say("serial: " + ptyPath);
    if (!options.serialLink.empty()) say("serial link: " + options.serialLink + " -> " + ptyPath);
    if (!options.ticketFolder.empty()) say("tickets: " + options.ticketFolder);
    return true;
  }

  bool FromOwnSubnet(const sockaddr_in& peer) const {
    return InSubnet(ntohl(peer.sin_addr.s_addr), options.address, options.mask);
  }

  // ---- print channel ----

  size_t PrintBudget(Clock::time_point now) {
    size_t budget = 4096;
    // ReadPrint ends the connection as soon as bytes reaches dropAfter, so the subtraction cannot
    // go below zero and the last read lands exactly on the limit: with dropAfter 10000 and 8192
    // read, at most 1808 more are asked for.
    if (options.dropAfter) budget = static_cast<size_t>(std::min<uint64_t>(budget, options.dropAfter - print->bytes));
    if (options.readRate) {
      const double elapsed = std::chrono::duration<double>(now - print->refilled).count();
      // Refill: with rate 100 and 0.05 s since the last refill, 5 tokens are added, up to the cap
      // of 10; the fraction the cast to size_t drops stays in tokens for later.
      print->tokens = std::min(ReadRateCap(), print->tokens + elapsed * static_cast<double>(options.readRate));
      print->refilled = now;
      budget = std::min(budget, static_cast<size_t>(print->tokens));
    }
    return budget;
  }

  void AcceptPrint() {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = accept4(printListen, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    if (!FromOwnSubnet(peer)) {
      say("print connection from " + Endpoint(peer) + " closed: outside the printer's subnet");
      close(fd);
      return;
    }
    print.emplace();
    print->fd = fd;
    print->peer = Endpoint(peer);
    // The bucket starts full, so the first read can take up to ReadRateCap bytes at once.
    print->tokens = ReadRateCap();
    print->refilled = Clock::now();
    say("print connection from " + print->peer);
  }

  void EndPrint(const std::string& why) {
    printer.EndOfStream(print->decoder);
    say("print connection from " + print->peer + " " + why + " after " + std::to_string(print->bytes) + " bytes");
    CloseFd(print->fd);
    print.reset();
  }

  void ReadPrint() {
    uint8_t buffer[4096];
    const size_t budget = PrintBudget(Clock::now());
    if (budget == 0) return;
    const ssize_t n = recv(print->fd, buffer, budget, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // A read of zero is the peer's orderly close; any other error also ends the connection,
    // reported with strerror.
    if (n <= 0) {
      EndPrint(n == 0 ? "closed" : "failed (" + std::string(std::strerror(errno)) + ")");
      return;
    }
    print->bytes += static_cast<uint64_t>(n);
    if (options.readRate) print->tokens -= static_cast<double>(n);
    const auto answer = printer.Receive(print->decoder, {buffer, static_cast<size_t>(n)});
    // Any answer goes back on the same connection; MSG_NOSIGNAL keeps a peer that already left
    // from raising SIGPIPE, and a short or failed send is not retried.
    if (!answer.empty()) send(print->fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    if (options.dropAfter && print->bytes >= options.dropAfter) EndPrint("dropped (fault)");
  }

  // Milliseconds until the read rate allows the next byte.
  int RateWait() const {
    const double missing = 1.0 - print->tokens;
    const double seconds = missing / static_cast<double>(options.readRate);
    // Rounds up by one millisecond so poll does not wake before a whole token is there: with 0.3
    // tokens and rate 100, 0.7 / 100 s is 7 ms, so 8.
    return std::clamp(static_cast<int>(seconds * 1000) + 1, 1, 1000);
  }

  // ---- status ----

  void AcceptStatus() {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = accept4(statusListen, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    // A peer outside the subnet or one connection too many is accepted only to be closed, so it
    // sees a closed connection rather than a wait in the backlog.
    if (!FromOwnSubnet(peer) || status.size() >= kMaxStatusConnections) {
      say("status connection from " + Endpoint(peer) + " closed: " +
          (FromOwnSubnet(peer) ? "too many at once" : "outside the printer's subnet"));
      close(fd);
      return;
    }
    status.push_back({fd, Endpoint(peer), false});
  }

  // False when the connection has ended.
  bool ReadStatus(StatusConnection& c) {
    uint8_t buffer[512];
    const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n; ++i) {
      // request is judged before afterEsc is updated: for ESC ESC v the second ESC sets afterEsc
      // again and 'v' answers, while ESC v v answers once.
      const bool request = c.afterEsc && buffer[i] == 'v';
      c.afterEsc = buffer[i] == 0x1B;
      if (!request) continue;
      if (options.silentStatus) {
        say("status request from " + c.peer + " not answered (silent)");
        continue;
      }
      const uint8_t answer = printer.StatusByte();
      send(c.fd, &answer, 1, MSG_NOSIGNAL);
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", answer);
      say("status request from " + c.peer + " answered: " + hex +
          (answer == kStatusPaperEnd ? " (paper end)" : " (paper present)"));
    }
    return true;
  }

  // ---- identity ----

  void ReadIdentity(int fd) {
    uint8_t buffer[2048];
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &length);
    // A failed recvfrom, EAGAIN included, ends only this turn's handling; a datagram over 2048
    // bytes arrives cut short and then fails the size check.
    if (n < 0) return;
    const std::string via = fd == identityBroadcast ? " (broadcast)" : "";
    const std::string from = Endpoint(peer);
    // Answer nobody outside the subnet: the printer must not be a source of traffic to other networks.
    if (!FromOwnSubnet(peer)) {
      say("identity datagram from " + from + via + " ignored: outside the printer's subnet");
      return;
    }
    // A source port of 0 cannot be replied to, so such a datagram is logged and dropped.
    if (peer.sin_port == 0) {
      say("identity datagram from " + from + via + " ignored: no port to answer to");
      return;
    }
    if (n != 2 || buffer[0] != 'B' || buffer[1] != 'G') {
      say("identity datagram from " + from + via + " ignored: " + std::to_string(n) + " bytes, not \"BG\"");
      return;
    }
    if (options.silentIdentity) {
      say("identity query from " + from + via + " not answered (silent)");
      return;
    }
    const auto reply = InfoReply(options.replyForm, options.maker, options.serial, FormatIpv4(options.address));
    // Always from the printer's own address, never from the broadcast socket. Without SO_BROADCAST the
    // kernel refuses to send to a broadcast address, whatever the query claimed as its source.
    if (sendto(identityOwn, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) < 0) {
      say("identity query from " + from + via + " not answered: " + std::strerror(errno));
      return;
    }
    say("identity query from " + from + via + " answered (" +
        (options.replyForm == ReplyForm::Text ? "text" : "record") + " form)");
  }

  // ---- serial ----

  void ReadSerial() {
    uint8_t buffer[4096];
    const ssize_t n = read(ptyMaster, buffer, sizeof buffer);
    // Zero or an error, such as EAGAIN after a spurious wake, is skipped; the pseudo-terminal
    // stays open.
    if (n <= 0) return;
    const auto answer = printer.Receive(serialDecoder, {buffer, static_cast<size_t>(n)});
    if (!answer.empty()) {
      // The answer is written back on the master, best effort; a short write is not completed.
      [[maybe_unused]] const ssize_t written = write(ptyMaster, answer.data(), answer.size());
    }
  }

  // ---- loop ----

  void Run() {
    while (!stopRequested) {
      // Rebuilt each turn because the set changes: status connections come and go, and the print
      // socket is left out while its bucket is empty.
      std::vector<pollfd> fds;
      auto watch = [&fds](int fd, short events = POLLIN) {
        if (fd >= 0) fds.push_back({fd, events, 0});
      };
      watch(wake[0]);
      int timeout = -1;
      if (print) {
        if (PrintBudget(Clock::now()) > 0) {
          watch(print->fd);
        } else {
          // Leaving the print socket out while the bucket is empty keeps readable data from waking
          // poll in a busy loop; the timeout brings the loop back when a byte is allowed.
          timeout = RateWait();
        }
      } else {
        watch(printListen);  // one print connection at a time; the next waits in the backlog
      }
      watch(statusListen);
      for (const auto& c : status) watch(c.fd);
      watch(identityOwn);
      watch(identityBroadcast);
      watch(ptyMaster);

      const int ready = poll(fds.data(), fds.size(), timeout);
      // EINTR comes from a stop signal, after which the loop re-checks stopRequested; any other
      // poll error ends Run.
      if (ready < 0 && errno != EINTR) {
        say(Errno("poll"));
        return;
      }
      // Zero means the rate timeout expired: the next turn recomputes the budget.
      if (ready <= 0) continue;
      for (const pollfd& p : fds) {
        // Any event, POLLHUP or POLLERR too, is handed to the reader, whose recv then reports the
        // close or error.
        if (p.revents == 0) continue;
        if (p.fd == wake[0]) {
          char drain[16];
          // Drained fully so the pipe does not stay readable and keep waking poll.
          while (read(wake[0], drain, sizeof drain) > 0) {
          }
        } else if (p.fd == printListen) {
          AcceptPrint();
        } else if (print && p.fd == print->fd) {
          ReadPrint();
        } else if (p.fd == statusListen) {
          AcceptStatus();
        } else if (p.fd == identityOwn || p.fd == identityBroadcast) {
          ReadIdentity(p.fd);
        } else if (p.fd == ptyMaster) {
          ReadSerial();
        } else {
          for (auto it = status.begin(); it != status.end(); ++it) {
            if (it->fd != p.fd) continue;
            if (!ReadStatus(*it)) {
              close(it->fd);
              status.erase(it);
            }
            // Stops after the match: erase invalidates the iterator, and each descriptor appears
            // in the list only once.
            break;
          }
        }
      }
    }
    say("stopping");
  }
};

SimServer::SimServer(const Options& options, VirtualPrinter& printer, Say say)
    : state_(std::make_unique<State>(options, printer, std::move(say))) {}

// Defined here, where State is complete, since unique_ptr needs the full type to destroy it.
SimServer::~SimServer() = default;

bool SimServer::Open(std::string& error) { return state_->Open(error); }

void SimServer::Run() { state_->Run(); }

void InstallStopSignals() {
  struct sigaction action{};
  // The handler's byte on the wake pipe also covers a signal that lands after the loop has checked
  // stopRequested but before poll starts.
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // Ignored so that a write to a closed socket or pseudo-terminal returns an error instead of
  // ending the process.
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace printersim
