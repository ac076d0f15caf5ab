// The USB printer library over usblp. Handles index a small table of open devices; the time-outs belong
// to the library, so the ones set while searching also hold for the device opened later.
#include "standins/KqUsbInt.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#ifdef MARKWISE_STANDIN_SEAM
#include "standins/seam.h"
#endif

namespace {

constexpr int kDeviceCount = 16;  // lp0 ... lp15
constexpr int kHandleCount = 16;
constexpr int kDefaultTimeoutTenths = 50;

std::mutex libraryMutex;
std::string devicePrefix = "/dev/usb/lp";
std::array<int, kHandleCount> handles = [] {
  std::array<int, kHandleCount> empty;
  empty.fill(-1);
  return empty;
}();
int readTimeoutTenths = kDefaultTimeoutTenths;
int writeTimeoutTenths = kDefaultTimeoutTenths;

uint64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// The descriptor of an open handle, or -1. Called with the mutex held.
int DescriptorOf(int device) {
  if (device < 0 || device >= kHandleCount) return -1;
  return handles[device];
}

int OpenIndex(int index) {
  if (index < 0 || index >= kDeviceCount) return -1;
  std::lock_guard lock(libraryMutex);
  int slot = 0;
  while (slot < kHandleCount && handles[slot] >= 0) ++slot;
  if (slot == kHandleCount) return -1;
  char number[4];
  std::snprintf(number, sizeof number, "%d", index);
  const int fd = ::open((devicePrefix + number).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  handles[slot] = fd;
  return slot;
}

// The descriptor of an open handle (-1 when not open) and when a transfer on it must end, by the time-out
// in force now.
int BeginTransfer(int device, const int& timeoutTenths, uint64_t& deadlineMs) {
  std::lock_guard lock(libraryMutex);
  deadlineMs = NowMs() + static_cast<uint64_t>(timeoutTenths) * 100u;
  return DescriptorOf(device);
}

// Waits for the descriptor to be ready for events until the deadline: true when it is.
bool WaitReady(int fd, short events, uint64_t deadlineMs) {
  for (;;) {
    const uint64_t now = NowMs();
    const int wait = now >= deadlineMs ? 0 : static_cast<int>(deadlineMs - now);
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, wait);
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

}  // namespace

extern "C" {

int OpenDeviceByInternalID(int internalId) { return OpenIndex(internalId); }

int OpenDevice(void) {
  for (int index = 0; index < kDeviceCount; ++index) {
    const int handle = OpenIndex(index);
    if (handle >= 0) return handle;
  }
  return -1;
}

int uRead(int device, int /*pipe*/, char* buffer, int count) {
  uint64_t deadline = 0;
  const int fd = BeginTransfer(device, readTimeoutTenths, deadline);
  if (fd < 0 || count < 0 || (buffer == nullptr && count > 0)) return -1;
  if (count == 0) return 0;
  if (!WaitReady(fd, POLLIN, deadline)) return 0;
  const ssize_t n = ::read(fd, buffer, static_cast<size_t>(count));
  if (n >= 0) return static_cast<int>(n);
  return errno == EAGAIN || errno == EINTR ? 0 : -1;
}

int CloseDevice(int device) {
  std::lock_guard lock(libraryMutex);
  const int fd = DescriptorOf(device);
  if (fd < 0) return 0;
  handles[device] = -1;
  return ::close(fd) == 0 ? 1 : 0;
}

int SetUSBTimeouts(int device, int readTimeout, int writeTimeout) {
  std::lock_guard lock(libraryMutex);
  if (DescriptorOf(device) < 0 || readTimeout < 0 || writeTimeout < 0) return 0;
  readTimeoutTenths = readTimeout;
  writeTimeoutTenths = writeTimeout;
  return 1;
}

int uWrite(int device, int /*pipe*/, const char* data, int count) {
  uint64_t deadline = 0;
  const int fd = BeginTransfer(device, writeTimeoutTenths, deadline);
  if (fd < 0 || count < 0 || (data == nullptr && count > 0)) return -1;
  int written = 0;
  while (written < count) {
    if (!WaitReady(fd, POLLOUT, deadline)) break;
    const ssize_t n = ::write(fd, data + written, static_cast<size_t>(count - written));
    if (n > 0) {
      written += static_cast<int>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      break;  // the printer went away or refused: what went out so far is the answer
    }
  }
  return written;
}

#ifdef MARKWISE_STANDIN_SEAM
void KqUsbSeamSetDevicePrefix(const char* prefix) {
  std::lock_guard lock(libraryMutex);
  devicePrefix = prefix;
}
#endif

}  // extern "C"
