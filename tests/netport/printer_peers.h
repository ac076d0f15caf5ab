#pragma once
// Printer peers for tests: what a network ticket printer answers on TCP 9100 (raw print), TCP 4000 (status)
// and UDP 3000 (identity query), each on a thread of its own over real sockets. Meant for loopback or for
// links made inside the test's own network namespace; nothing here reaches another machine.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace printer_peers {

using namespace std::chrono_literals;

// A record-form identity answer of size bytes: a first byte that is not 'I', the address at 64, the
// manufacturer at 214 and the serial number at 246, each zero-terminated if size leaves room.
std::string RecordReply(std::string_view address, std::string_view maker, std::string_view serial,
                        size_t size = 278);

// A TCP printer port. Records every byte it receives, over all connections, in order.
class TcpPrinterPeer {
 public:
  struct Options {
    std::string address = "127.0.0.1";
    uint16_t port = 9100;
    std::string answer;            // sent once answerAfter bytes have arrived on a connection
    size_t answerAfter = 0;        // 0: never answer
    bool closeAfterAnswer = false;
    bool closeAtAccept = false;    // hang up on every connection without reading or answering
  };
  explicit TcpPrinterPeer(Options options);
  TcpPrinterPeer() : TcpPrinterPeer(Options{}) {}
  ~TcpPrinterPeer();
  TcpPrinterPeer(const TcpPrinterPeer&) = delete;
  TcpPrinterPeer& operator=(const TcpPrinterPeer&) = delete;

  bool Listening() const { return listener_ >= 0; }
  std::string Received() const;
  int Accepted() const;
  bool WaitForAccepted(int count, std::chrono::milliseconds timeout = 2s) const;
  // True once at least bytes have been received in all.
  bool WaitForReceived(size_t bytes, std::chrono::milliseconds timeout = 2s) const;
  // Hangs up the open connection; with reset the peer sees a reset rather than an orderly close.
  void DropConnection(bool reset);

 private:
  void Run();

  Options options_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string received_;
  int accepted_ = 0;
  bool dropRequested_ = false;
  bool resetOnDrop_ = false;
  bool stop_ = false;
  std::thread thread_;
};

struct Datagram {
  std::string payload;
  std::string source;       // sender's address
  uint16_t sourcePort = 0;
  std::string destination;  // address the datagram was sent to (a broadcast address shows as such)
};

// The status port (TCP 4000): answers the 2-byte status query with answer, then hangs up if asked to.
TcpPrinterPeer::Options StatusPort(std::string answer, bool hangUpAfterAnswer = false);

// A UDP printer port. Answers each datagram it receives with every one of its answers, in order, sent to
// the datagram's sender from the peer's own socket.
class UdpPrinterPeer {
 public:
  struct Options {
    std::string address = "0.0.0.0";  // a broadcast reaches only a socket bound to the wildcard or to it
    uint16_t port = 3000;
    std::vector<std::string> answers;
    int netns = -1;  // a namespace descriptor to make the socket in; -1: the caller's
  };
  explicit UdpPrinterPeer(Options options);
  ~UdpPrinterPeer();
  UdpPrinterPeer(const UdpPrinterPeer&) = delete;
  UdpPrinterPeer& operator=(const UdpPrinterPeer&) = delete;

  bool Bound() const { return socket_ >= 0 && !failed_; }
  std::vector<Datagram> Received() const;
  bool WaitForDatagrams(size_t count, std::chrono::milliseconds timeout = 2s) const;

 private:
  void Run();

  Options options_;
  int socket_ = -1;
  int wake_[2] = {-1, -1};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Datagram> received_;
  bool ready_ = false;
  bool failed_ = false;
  std::thread thread_;
};

// A TCP port that takes no more connections: a listener with a backlog of 0 whose one place in the accept
// queue is filled at once. A connect to it is never answered, so it can only time out.
class NeverAnsweringListener {
 public:
  explicit NeverAnsweringListener(std::string address = "127.0.0.1", uint16_t port = 9100);
  ~NeverAnsweringListener();
  NeverAnsweringListener(const NeverAnsweringListener&) = delete;
  NeverAnsweringListener& operator=(const NeverAnsweringListener&) = delete;

 private:
  int listener_ = -1;
  std::vector<int> fillers_;
};

// A TCP port that takes connections into its queue and never accepts or reads them: whatever is sent to it
// fills the buffers until the sender can send no more.
class NeverReadingListener {
 public:
  NeverReadingListener(const std::string& address, uint16_t port);
  ~NeverReadingListener();
  NeverReadingListener(const NeverReadingListener&) = delete;
  NeverReadingListener& operator=(const NeverReadingListener&) = delete;

 private:
  int listener_ = -1;
};

// Sockets bound to the wildcard address on the given ports, held until destruction.
class HeldPorts {
 public:
  HeldPorts(int socketType, const std::vector<uint16_t>& ports);
  ~HeldPorts();
  HeldPorts(const HeldPorts&) = delete;
  HeldPorts& operator=(const HeldPorts&) = delete;
  bool AllHeld() const { return allHeld_; }

 private:
  std::vector<int> sockets_;
  bool allHeld_ = true;
};

// The library's local port ladder: 6000, 6200, ... 7800.
std::vector<uint16_t> LadderPorts();

// Sends one datagram from fromAddress (any port) to toAddress:toPort. False on failure.
bool SendDatagram(const std::string& fromAddress, const std::string& toAddress, uint16_t toPort,
                  std::string_view payload);

// The local port a socket is bound to, 0 if unbound or not a socket.
uint16_t LocalPort(int socket);
// True while fd names an open file of this process.
bool IsOpenDescriptor(int fd);

}  // namespace printer_peers
