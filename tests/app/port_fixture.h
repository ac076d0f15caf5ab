#pragma once
// Real parts for the window's port tests: a pseudo-terminal that stands for a serial printer, and a
// library folder made of symlinks to chosen libraries (test doubles or the real network library), which
// the program then loads by file name as it would from its own folder.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_libraries.h"
#include "platform/dynlib.h"

namespace testing_support {

class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master_);
    unlockpt(master_);
    slave_ = ptsname(master_);
    // Hold the slave open so that the line stays up between the program's opens and closes.
    keeper_ = open(slave_.c_str(), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    close(keeper_);
    close(master_);
  }
  const std::string& SlavePath() const { return slave_; }
  int Master() const { return master_; }
  termios Settings() const {
    termios t{};
    tcgetattr(master_, &t);  // the line's settings, as the program left them
    return t;
  }
  // Everything that arrives within the wait, until a quiet spell of 100 ms.
  std::string Read(int waitMs = 1000) {
    std::string bytes;
    int timeout = waitMs;
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, timeout) <= 0) break;
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<size_t>(n));
      timeout = 100;
    }
    return bytes;
  }

 private:
  int master_ = -1;
  int keeper_ = -1;
  std::string slave_;
};

// A folder of its own holding links to the libraries given; the program is pointed at it.
class LibraryFolder {
 public:
  // Each entry: the Windows name and the file the link points to.
  struct Link {
    const char* windowsName;
    std::string target;
  };
  explicit LibraryFolder(const std::vector<Link>& links) : previous_(platform::LibraryDirectory()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "markwise-libs-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    for (const Link& link : links)
      std::filesystem::create_symlink(link.target, path_ / platform::SharedLibraryFileName(link.windowsName));
    platform::SetLibraryDirectory(path_.string());
  }
  ~LibraryFolder() {
    platform::SetLibraryDirectory(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  static std::string Fake(const char* variant, const char* windowsName) {
    return fakes::Folder(variant) + "/" + platform::SharedLibraryFileName(windowsName);
  }

 private:
  std::string previous_;
  std::filesystem::path path_;
};

}  // namespace testing_support
