// The network path, through the real network library loaded by its path:
//
// - SendFile with the network kind (the program's transports, the 1000-byte blocks, NetWrite with the
//   file wait) to a loopback sink that reads as fast as it can, against a plain loop of blocking send()
//   calls of the same blocks over a plain TCP connection to a sink of the same kind. Each repetition is
//   timed until the sink has the last byte. The pause after a file is left out (a clock that does not sleep).
//   A second baseline polls for room before each send(), as the library's send does before every call.
// - Discovery (NetGetPrinterIP) on the one adapter of the namespace, loopback, with 0, 1 and 10 answering
//   printers, against the floor its waits impose: one pass ends one second after the last answer, so the
//   floor is the time from the call to the last answer plus one second (one second with no answer).
//
// It uses the printer's fixed ports and broadcasts, so it runs only in a network namespace of its own:
//   tests/in-netns build-bench/bin/bench_network
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "drain.h"
#include "platform/dynlib.h"
#include "ratio_report.h"
#include "transfer.h"
#include "transport/lpt.h"
#include "transport/net_entry_points.h"
#include "transport/port_session.h"
#include "transport/progress.h"
#include "transport/transports.h"

namespace {

using Steady = std::chrono::steady_clock;

constexpr const char* kLoopback = "127.0.0.1";
constexpr uint16_t kPrintPort = 9100;      // where the library's print channel always goes
constexpr uint16_t kPlainSinkPort = 9101;  // the plain loop's sink, of the same kind
constexpr uint16_t kInfoPort = 3000;
constexpr int kConnectSeconds = 3;         // as the program opens the channel

// The program's side of the print channel: a session of the network kind over the loaded library.
struct ProgramSide {
  transport::PortSession session;
  bench::NoSleepClock clock;
  transport::LptPort lpt{clock, nullptr, false};
  transport::NoProgress progress;
  transport::Transports transports{session, lpt, progress, clock};
};

int ConnectPlain(uint16_t port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  inet_pton(AF_INET, kLoopback, &sa.sin_addr);
  if (connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    close(s);
    return -1;
  }
  return s;
}

void SendFileOverNetwork(benchmark::State& state, ProgramSide* side, bench::Drain* sink, std::string path,
                         size_t size) {
  bench::TimeTransfers(state, *sink, size, "SendFile", [&] { return side->transports.SendFile(path); });
}

// With waitFirst, each send() follows a poll() for room, as the library's send waits before every call.
void PlainSendLoop(benchmark::State& state, int socket, bench::Drain* sink, const std::vector<char>* content,
                   bool waitFirst) {
  const auto sendBlock = [&](const char* data, size_t length) {
    pollfd room{socket, POLLOUT, 0};
    if (waitFirst && poll(&room, 1, transport::kFileSendWaitMicroseconds / 1000) != 1) return false;
    return send(socket, data, length, MSG_NOSIGNAL) == static_cast<ssize_t>(length);
  };
  bench::TimeTransfers(state, *sink, content->size(), "send",
                       [&] { return bench::WriteInFileBlocks(*content, sendBlock); });
}

// A record-form identity answer: the address at 64, maker at 214, serial number at 246.
std::string RecordAnswer(const std::string& address) {
  std::string answer(278, '\0');
  answer.replace(0, 3, "KQ\x01");
  answer.replace(64, address.size(), address);
  answer.replace(214, 5, "Bench");
  answer.replace(246, 4, "0001");
  return answer;
}

// count printers on UDP port 3000, each a socket of its own bound to the wildcard address (all with
// SO_REUSEADDR, so that each gets its own copy of a broadcast), each answering every query once with its
// own address, 127.0.0.11 and up. One thread answers for all and notes when it sent the last answer.
class AnsweringPrinters {
 public:
  explicit AnsweringPrinters(int count) {
    if (pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    for (int i = 0; i < count; ++i) {
      const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      const int on = 1;
      setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_port = htons(kInfoPort);
      sa.sin_addr.s_addr = htonl(INADDR_ANY);
      if (s < 0 || bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) bound_ = false;
      sockets_.push_back(s);
      answers_.push_back(RecordAnswer("127.0.0." + std::to_string(11 + i)));
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~AnsweringPrinters() {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(wake_[1], &byte, 1);
    thread_.join();
    for (int s : sockets_)
      if (s >= 0) close(s);
    for (int fd : wake_)
      if (fd >= 0) close(fd);
  }
  AnsweringPrinters(const AnsweringPrinters&) = delete;
  AnsweringPrinters& operator=(const AnsweringPrinters&) = delete;

  bool Bound() const { return bound_; }
  Steady::time_point LastAnswer() const { return Steady::time_point(Steady::duration(lastAnswer_.load())); }

 private:
  void Run() {
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}};
    for (int s : sockets_) fds.push_back({s, POLLIN, 0});
    for (;;) {
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents != 0) return;
      for (size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        char query[64];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        if (recvfrom(fds[i].fd, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &length) < 0) continue;
        const std::string& answer = answers_[i - 1];
        sendto(fds[i].fd, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&from), length);
        lastAnswer_.store(Steady::now().time_since_epoch().count());
      }
    }
  }

  std::vector<int> sockets_;
  std::vector<std::string> answers_;
  bool bound_ = true;
  int wake_[2] = {-1, -1};
  std::atomic<Steady::rep> lastAnswer_{0};
  std::thread thread_;
};

void Discovery(benchmark::State& state, NetGetPrinterIPFn discover, int printers) {
  AnsweringPrinters peers(printers);
  if (!peers.Bound()) {
    state.SkipWithError("the printers could not bind UDP port 3000");
    return;
  }
  for (auto _ : state) {
    char area[1024] = {};
    const Steady::time_point start = Steady::now();
    const int answers = discover(area);
    const Steady::time_point end = Steady::now();
    const long listed = std::count(area, area + sizeof area, '@');
    if (answers != printers || listed != printers) {
      state.SkipWithError(("expected " + std::to_string(printers) + " answers, got " + std::to_string(answers) +
                           " with " + std::to_string(listed) + " addresses")
                              .c_str());
      return;
    }
    const Steady::duration lastAnswer = printers == 0 ? Steady::duration::zero() : peers.LastAnswer() - start;
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    state.counters["floor_s"] = std::chrono::duration<double>(lastAnswer + std::chrono::seconds(1)).count();
  }
}

template <typename Fn>
Fn Resolve(platform::LibraryHandle library, const char* name) {
  return reinterpret_cast<Fn>(platform::FindSymbol(library, name));
}

}  // namespace

int main(int argc, char** argv) {
  if (!bench::OnlyLoopback()) {
    std::fprintf(stderr,
                 "bench_network uses the printer's fixed ports and broadcasts: run it in a network namespace "
                 "of its own (tests/in-netns %s)\n",
                 argv[0]);
    return 2;
  }
  bench::RunFolder folder;
  if (!folder.Made()) {
    std::fprintf(stderr, "no run folder\n");
    return 1;
  }
  const platform::LibraryHandle library = platform::LoadLibraryFromPath(KQNETPORTAPI_PATH);
  const auto netWriteOpen = Resolve<NetWriteOpenFn>(library, "NetWriteOpen");
  const auto netGetPrinterIP = Resolve<NetGetPrinterIPFn>(library, "NetGetPrinterIP");
  if (netWriteOpen == nullptr || netGetPrinterIP == nullptr) {
    std::fprintf(stderr, "cannot load the network library %s\n", KQNETPORTAPI_PATH);
    return 1;
  }

  const std::unique_ptr<bench::Drain> printSink = bench::Drain::OfTcpListener(kLoopback, kPrintPort);
  const std::unique_ptr<bench::Drain> plainSink = bench::Drain::OfTcpListener(kLoopback, kPlainSinkPort);
  ProgramSide program;
  program.session.netLibrary = library;
  program.session.kind = transport::pkEthernet;
  const int plainSocket = ConnectPlain(kPlainSinkPort);
  if (!printSink->Ready() || !plainSink->Ready() || netWriteOpen(kLoopback, kConnectSeconds) != 1 ||
      plainSocket < 0) {
    std::fprintf(stderr, "cannot open the connections to the sinks\n");
    return 1;
  }

  std::vector<std::vector<char>> contents;
  contents.reserve(2);
  std::vector<bench::Ratio> ratios;
  for (const size_t size : {bench::kSmallFile, bench::kLargeFile}) {
    const std::string name = "file-" + bench::SizeName(size) + ".bin";
    contents.push_back(folder.WriteDataFile(name, size));
    if (contents.back().size() != size) {
      std::fprintf(stderr, "cannot write %s\n", name.c_str());
      return 1;
    }
    const std::string ours = "net/SendFile/" + bench::SizeName(size);
    const std::string plain = "net/plain_send_loop/" + bench::SizeName(size);
    const std::string plainWaiting = "net/plain_poll_send_loop/" + bench::SizeName(size);
    benchmark::RegisterBenchmark(ours.c_str(), SendFileOverNetwork, &program, printSink.get(),
                                 bench::WindowsTempPath(name), size)
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.1)
        ->UseRealTime();
    for (const bool waitFirst : {false, true}) {
      benchmark::RegisterBenchmark((waitFirst ? plainWaiting : plain).c_str(), PlainSendLoop, plainSocket,
                                   plainSink.get(), &contents.back(), waitFirst)
          ->Unit(benchmark::kMicrosecond)
          ->MinTime(0.1)
          ->UseRealTime();
    }
    ratios.push_back({"SendFile " + bench::SizeName(size) + " / plain send() loop", ours, plain, ""});
    ratios.push_back({"SendFile " + bench::SizeName(size) + " / plain poll()+send() loop", ours, plainWaiting, ""});
  }
  for (const int printers : {0, 1, 10}) {
    const std::string name = "discovery/" + std::to_string(printers) + "_printers";
    benchmark::RegisterBenchmark(name.c_str(), Discovery, netGetPrinterIP, printers)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(5)  // each takes a second and hardly varies: five, whatever the command line says
        ->UseManualTime();
    ratios.push_back({"NetGetPrinterIP, " + std::to_string(printers) + " printers / floor of its waits", name, "",
                      "floor_s"});
  }
  const int result = bench::RunAndReportRatios(argc, argv, ratios, 25);
  close(plainSocket);
  return result;
}
