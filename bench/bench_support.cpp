/*
 * Implements the benchmark helpers: clocks that drop only the after-file pause and count every
 * other sleep, a temporary run folder that serves as the current directory, data files of
 * repeatable content, size labels, and a check that only loopback interfaces exist.
 */
#include "bench_support.h"

#include <net/if.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <system_error>

#include "transport/transports.h"

namespace bench {

// The transports ask for exactly kAfterFilePauseMs after a file, and for nothing this long anywhere else.
void NoSleepClock::Sleep(uint32_t milliseconds) {
  if (milliseconds != transport::kAfterFilePauseMs) ++waits;
}

void NoFilePauseClock::Sleep(uint32_t milliseconds) {
  if (milliseconds == transport::kAfterFilePauseMs) return;
  ++waits;
  platform::SystemClock().Sleep(milliseconds);
}

RunFolder::RunFolder() {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return;
  std::string pattern = (base / "markwise-bench-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so pattern becomes the created folder's name. On failure
  // path_ stays empty and Made() is false.
  if (mkdtemp(pattern.data()) == nullptr) return;
  path_ = pattern;
  // The earlier directory is saved so the destructor can return to it.
  previous_ = std::filesystem::current_path(error);
  std::filesystem::create_directory(path_ / "temp", error);
  std::filesystem::current_path(path_, error);
  // If the change of directory fails, the folder is removed again and Made() reports false.
  if (error) {
    std::filesystem::remove_all(path_, error);
    path_.clear();
  }
}

RunFolder::~RunFolder() {
  if (path_.empty()) return;
  std::error_code error;
  if (!previous_.empty()) std::filesystem::current_path(previous_, error);
  // The old directory is restored before removal, so the process is not left inside a deleted
  // folder.
  std::filesystem::remove_all(path_, error);
}

bool RunFolder::CopySettings(const std::filesystem::path& source) {
  std::error_code error;
  std::filesystem::copy(source, path_ / "temp",
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                        error);
  return !error;
}

std::vector<char> RunFolder::WriteDataFile(const std::string& name, size_t size) {
  std::vector<char> content(size);
  // Every byte value, in an order without long runs.
  uint32_t state = 0x2545F491u;
  for (char& c : content) {
    state = state * 1664525u + 1013904223u;
    // Each byte is the top eight bits of a 32-bit state advanced by a multiply-and-add step that
    // wraps modulo 2^32. The fixed seed gives the same content on every call.
    c = static_cast<char>(state >> 24);
  }
  std::ofstream file(path_ / "temp" / name, std::ios::binary);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  // A failed open or write returns an empty vector, which callers detect by comparing its size
  // with the size asked for.
  return file ? content : std::vector<char>{};
}

std::string SizeName(size_t size) {
  // The largest whole unit wins: 1048576 gives "1MiB", 102400 gives "100KiB", and 1000 gives
  // "1000B".
  if (size % (1024 * 1024) == 0) return std::to_string(size / (1024 * 1024)) + "MiB";
  if (size % 1024 == 0) return std::to_string(size / 1024) + "KiB";
  return std::to_string(size) + "B";
}

bool OnlyLoopback() {
  struct if_nameindex* names = if_nameindex();
  if (names == nullptr) return false;
  bool onlyLoopback = true;
  for (const struct if_nameindex* entry = names; entry->if_index != 0; ++entry) {
    // Any interface not named "lo" makes the result false; a list with no entries gives true.
    if (std::strcmp(entry->if_name, "lo") != 0) onlyLoopback = false;
  }
  if_freenameindex(names);
  return onlyLoopback;
}

}  // namespace bench
