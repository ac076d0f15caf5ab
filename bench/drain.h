#pragma once
// The far end of every transfer benchmark: a printer that never makes anyone wait. A thread of its own
// reads whatever arrives as fast as it can, throws it away and counts it, so that a benchmark can take its
// time when the last byte has arrived rather than when the sender let go of it.
//
// Here, beside the tests, OS headers are fair game: a benchmark needs sockets and terminals of its own.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace bench {

class Drain {
 public:
  // Reads the descriptor, which the drain then owns (a pseudo-terminal's master side, say).
  static std::unique_ptr<Drain> OfDescriptor(int fd);
  // Listens on address:port (TCP), takes the first connection and reads it.
  static std::unique_ptr<Drain> OfTcpListener(const std::string& address, uint16_t port);

  ~Drain();
  Drain(const Drain&) = delete;
  Drain& operator=(const Drain&) = delete;

  // False when the listener or the descriptor could not be set up.
  bool Ready() const { return ready_; }
  uint64_t Received() const { return received_.load(); }
  // True once at least total bytes have arrived in all; false when the timeout passed first.
  bool WaitForTotal(uint64_t total, std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  Drain(int fd, int listener);
  void Run();

  int fd_ = -1;  // with a listener, the connection taken (the drain's thread alone touches it)
  int listener_ = -1;
  bool ready_ = false;
  int wake_[2] = {-1, -1};
  std::atomic<uint64_t> received_{0};
  std::atomic<uint64_t> awaited_{UINT64_MAX};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::thread thread_;
};

}  // namespace bench
