#pragma once
// A real pseudo-terminal pair for serial tests: the code under test opens the slave by its path like a
// serial device; the test plays the printer on the master.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace testing_support {

class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char* name = ptsname(master_);
    if (name != nullptr) slavePath_ = name;
  }
  ~Pty() {
    if (master_ >= 0) close(master_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  bool ok() const { return master_ >= 0 && !slavePath_.empty(); }
  int master() const { return master_; }
  const std::string& slavePath() const { return slavePath_; }

  // What the slave side wrote, until count bytes came or nothing came for quietMs.
  std::string Read(size_t count, int quietMs = 500) {
    std::string got;
    char buffer[4096];
    while (got.size() < count) {
      pollfd entry{master_, POLLIN, 0};
      if (poll(&entry, 1, quietMs) <= 0) break;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }

  // Everything that arrives until the line stays quiet for a moment.
  std::string Drain() { return Read(static_cast<size_t>(-1), 50); }

 private:
  int master_ = -1;
  std::string slavePath_;
};

}  // namespace testing_support
