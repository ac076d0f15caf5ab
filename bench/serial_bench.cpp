// The serial path through a real pseudo-terminal: the program opens the terminal's far side as its serial
// port (the open of the port dialog: line settings, time-outs, purge), PortWrite and SendFile write to it,
// and a thread drains the near side as fast as it can. The baseline is a plain loop of blocking write()
// calls of the same blocks to another pseudo-terminal with the same settings and the same kind of drain:
// the line rate a pseudo-terminal allows. Each repetition is timed until the drain has the last byte.
//
// SendFile runs with two clocks: one whose Sleep does nothing (the pause after a file left out, and a
// write that finds the terminal full looks again at once), and one that leaves out only the pause after
// the file (a full terminal makes the write wait 2 ms before it looks again, as in the program).
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "drain.h"
#include "platform/serial.h"
#include "ratio_report.h"
#include "transfer.h"
#include "transport/lpt.h"
#include "transport/port_session.h"
#include "transport/progress.h"
#include "transport/serial_port.h"
#include "transport/transports.h"

namespace {

constexpr int kBaudIndex115200 = 6;

// A pseudo-terminal whose near side a drain reads; farPath is the side a writer opens.
struct Terminal {
  std::unique_ptr<bench::Drain> drain;
  std::string farPath;
};

Terminal OpenTerminal() {
  const int near = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (near < 0) return {};
  if (grantpt(near) != 0 || unlockpt(near) != 0 || ptsname(near) == nullptr) {
    close(near);
    return {};
  }
  Terminal terminal{nullptr, ptsname(near)};
  terminal.drain = bench::Drain::OfDescriptor(near);
  return terminal;
}

// The program's side: the serial port opened as the port dialog opens it, the transports with a clock.
struct ProgramSide {
  ProgramSide(platform::Clock& clock, const uint64_t& waits) : clock(clock), waits(waits) {}
  platform::Clock& clock;
  const uint64_t& waits;  // the clock's count of writes that found the terminal full
  transport::PortSession session;
  transport::LptPort lpt{clock, nullptr, false};
  transport::NoProgress progress;
  transport::Transports transports{session, lpt, progress, clock};
};

void ProgramSendFile(benchmark::State& state, ProgramSide* side, bench::Drain* drain, std::string path,
                     size_t size) {
  const uint64_t waitsBefore = side->waits;
  bench::TimeTransfers(state, *drain, size, "SendFile", [&] { return side->transports.SendFile(path); });
  state.counters["full_per_file"] =
      benchmark::Counter(static_cast<double>(side->waits - waitsBefore), benchmark::Counter::kAvgIterations);
}

void ProgramPortWrite(benchmark::State& state, ProgramSide* side, bench::Drain* drain,
                      const std::vector<char>* command) {
  bench::TimeTransfers(state, *drain, command->size(), "PortWrite", [&] {
    return side->transports.PortWrite(command->data(), static_cast<int32_t>(command->size()));
  });
}

// Blocking write() calls of at most one block each; a short write goes on with the rest of the block.
bool WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

void PlainWriteLoop(benchmark::State& state, int fd, bench::Drain* drain, const std::vector<char>* content) {
  const auto writeBlock = [&](const char* data, size_t length) { return WriteAll(fd, data, length); };
  bench::TimeTransfers(state, *drain, content->size(), "write",
                       [&] { return bench::WriteInFileBlocks(*content, writeBlock); });
}

void Configure(benchmark::internal::Benchmark* benchmark) {
  benchmark->Unit(benchmark::kMicrosecond)->MinTime(0.1)->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
  bench::RunFolder folder;
  if (!folder.Made()) {
    std::fprintf(stderr, "no run folder\n");
    return 1;
  }
  // One terminal per writer: the port is opened for the program alone.
  Terminal noSleepTerminal = OpenTerminal();
  Terminal pollingTerminal = OpenTerminal();
  Terminal plainTerminal = OpenTerminal();
  bench::NoSleepClock noSleep;
  bench::NoFilePauseClock polling;
  ProgramSide noSleepSide(noSleep, noSleep.waits);
  ProgramSide pollingSide(polling, polling.waits);
  for (auto [side, terminal] : {std::pair{&noSleepSide, &noSleepTerminal}, std::pair{&pollingSide, &pollingTerminal}}) {
    if (!terminal->drain || transport::OpenSerialPort(side->session, terminal->farPath, kBaudIndex115200) !=
                                transport::SerialOpenStep::kDone) {
      std::fprintf(stderr, "cannot open a pseudo-terminal as the serial port\n");
      return 1;
    }
  }
  // The plain writer's terminal gets the very settings the program's open left on its own.
  const int plainFd = plainTerminal.drain ? open(plainTerminal.farPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  termios settings{};
  if (plainFd < 0 || tcgetattr(noSleepSide.session.serialHandle, &settings) != 0 ||
      tcsetattr(plainFd, TCSANOW, &settings) != 0) {
    std::fprintf(stderr, "cannot open the plain writer's pseudo-terminal\n");
    return 1;
  }

  std::vector<bench::Ratio> ratios;
  // A command block of the size the adjustments send (GS ( F, 9 bytes).
  const std::vector<char> command{0x1D, 0x28, 0x46, 0x04, 0x00, 0x02, 0x00, 0x20, 0x00};
  Configure(benchmark::RegisterBenchmark("serial/PortWrite/9B", ProgramPortWrite, &noSleepSide,
                                         noSleepTerminal.drain.get(), &command));
  Configure(benchmark::RegisterBenchmark("serial/plain_write/9B", PlainWriteLoop, plainFd,
                                         plainTerminal.drain.get(), &command));
  ratios.push_back({"PortWrite 9 B / plain write()", "serial/PortWrite/9B", "serial/plain_write/9B", ""});

  std::vector<std::vector<char>> contents;
  contents.reserve(2);
  for (const size_t size : {bench::kSmallFile, bench::kLargeFile}) {
    const std::string file = "file-" + bench::SizeName(size) + ".bin";
    contents.push_back(folder.WriteDataFile(file, size));
    if (contents.back().size() != size) {
      std::fprintf(stderr, "cannot write %s\n", file.c_str());
      return 1;
    }
    const std::string sizeName = bench::SizeName(size);
    const std::string ours = "serial/SendFile/" + sizeName;
    const std::string oursPolling = "serial/SendFile_2ms_poll/" + sizeName;
    const std::string plain = "serial/plain_write_loop/" + sizeName;
    Configure(benchmark::RegisterBenchmark(ours.c_str(), ProgramSendFile, &noSleepSide,
                                           noSleepTerminal.drain.get(), bench::WindowsTempPath(file), size));
    Configure(benchmark::RegisterBenchmark(oursPolling.c_str(), ProgramSendFile, &pollingSide,
                                           pollingTerminal.drain.get(), bench::WindowsTempPath(file), size));
    Configure(benchmark::RegisterBenchmark(plain.c_str(), PlainWriteLoop, plainFd, plainTerminal.drain.get(),
                                           &contents.back()));
    ratios.push_back({"SendFile " + sizeName + " (Sleep does nothing) / plain write() loop", ours, plain, ""});
    ratios.push_back(
        {"SendFile " + sizeName + " (2 ms waits when full) / plain write() loop", oursPolling, plain, ""});
  }
  const int result = bench::RunAndReportRatios(argc, argv, ratios, 25);
  close(plainFd);
  return result;
}
