#pragma once
// What the benchmarks share: clocks that leave out the printer's pause after a file, a run folder of their
// own, and the files they send.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace bench {

// The machine's ticks and date, but a Sleep that returns at once: the pause after a file is left out, and
// so is the pause between two looks at a full serial device (such a write then looks again at once).
class NoSleepClock final : public platform::Clock {
 public:
  uint32_t TickCount() override { return platform::SystemClock().TickCount(); }
  void Sleep(uint32_t milliseconds) override;
  platform::LocalDateTime Now() override { return platform::SystemClock().Now(); }
  // Every Sleep asked for but the pause after a file: how often a write found the device full.
  uint64_t waits = 0;
};

// The machine's clock, Sleep included, except for the pause after a whole file: a serial write that finds
// the device full waits as it does in the program.
class NoFilePauseClock final : public platform::Clock {
 public:
  uint32_t TickCount() override { return platform::SystemClock().TickCount(); }
  void Sleep(uint32_t milliseconds) override;
  platform::LocalDateTime Now() override { return platform::SystemClock().Now(); }
  uint64_t waits = 0;  // as NoSleepClock's
};

// A folder of its own under the system's temporary folder, with a temp/ below it, made the current
// directory for its life and removed afterwards.
class RunFolder {
 public:
  RunFolder();
  ~RunFolder();
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  bool Made() const { return !path_.empty(); }
  const std::filesystem::path& Path() const { return path_; }
  // Copies every file of source (a settings folder such as sample/temp) into temp/.
  bool CopySettings(const std::filesystem::path& source);
  // Writes temp/<name> with size bytes of mixed content and returns the content.
  std::vector<char> WriteDataFile(const std::string& name, size_t size);

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// The path the program would name the file temp/<name> by.
inline std::string WindowsTempPath(const std::string& name) { return "temp\\" + name; }

// The file sizes of the transfer benchmarks: 100 KiB and 1 MiB, neither a whole number of 1000-byte
// blocks, so that the last short block is sent too.
inline constexpr size_t kSmallFile = 100 * 1024;
inline constexpr size_t kLargeFile = 1024 * 1024;
std::string SizeName(size_t size);

// True when this process's network namespace has no interface but loopback. The network benchmarks
// refuse to run anywhere else: they use the printer's fixed ports and discovery broadcasts.
bool OnlyLoopback();

}  // namespace bench
