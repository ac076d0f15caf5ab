/*
 * Drives a serial device through its POSIX descriptor, which also serves as the handle. termios
 * and the modem-line ioctls hold the line settings. The write time-outs and the DSR-flow flag,
 * which the OS does not keep, live in a mutex-guarded map keyed by descriptor, and a handle counts
 * as open exactly while it has an entry there. SerialOpen adds the entry after locking the device,
 * SerialClose removes it before closing, and every other call looks it up first. SerialWrite hands
 * the entry's values and a DescriptorLine to WriteWithTimeouts, which does the polling and timing.
 */
#include "platform/serial.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <iterator>
#include <map>
#include <mutex>

#include "platform/clock.h"

namespace platform {
namespace {

// How long a write that cannot go on (device full, DSR low) waits before it looks again.
constexpr uint32_t kWritePollMs = 2;

// A fresh entry holds all-zero time-outs, which means unbounded writes, and no DSR wait.
struct DeviceState {
  SerialTimeouts timeouts;
  bool outputDsrFlow = false;
};

// The handle is the descriptor; what the OS cannot keep for us is kept here beside it.
std::mutex devicesMutex;
std::map<int, DeviceState> devices;

// Returns a copy taken under the lock, so the caller uses it after the lock is released and does
// not see later changes; nothing when the handle is not open.
std::optional<DeviceState> StateOf(SerialHandle handle) {
  std::lock_guard lock(devicesMutex);
  const auto it = devices.find(handle);
  if (it == devices.end()) return std::nullopt;
  return it->second;
}

// Applies change to the entry under the lock; false, with nothing changed, when the handle has
// been closed in the meantime.
template <typename Change>
bool ChangeState(SerialHandle handle, Change change) {
  std::lock_guard lock(devicesMutex);
  const auto it = devices.find(handle);
  if (it == devices.end()) return false;
  change(it->second);
  return true;
}

struct BaudEntry {
  uint32_t rate;
  speed_t speed;
};

constexpr BaudEntry kBaudTable[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000},
};

std::optional<speed_t> SpeedOf(uint32_t rate) {
  for (const BaudEntry& entry : kBaudTable)
    if (entry.rate == rate) return entry.speed;
  return std::nullopt;
}

// An unlisted speed reads as 0, which SerialSetLineSettings takes as keeping the device's rate, so
// settings that are read and written back leave such a rate alone.
uint32_t RateOf(speed_t speed) {
  for (const BaudEntry& entry : kBaudTable)
    if (entry.speed == speed) return entry.rate;
  return 0;
}

// A pseudo-terminal or an adapter without modem lines answers the modem ioctls with one of these.
bool NoModemLines(int error) { return error == ENOTTY || error == EINVAL || error == ENOTSUP; }

// Raises or lowers one line; a device that answers with one of the no-modem-line errors counts as
// done.
bool SetModemLine(int fd, int line, bool raised) {
  if (ioctl(fd, raised ? TIOCMBIS : TIOCMBIC, &line) == 0) return true;
  return NoModemLines(errno);
}

class DescriptorLine final : public serial_internal::WriteLine {
 public:
  explicit DescriptorLine(int fd) : fd_(fd) {}

  // A failing ioctl gives nothing, which WriteWithTimeouts treats as free to write rather than as
  // DSR low.
  std::optional<bool> Dsr() override {
    int lines = 0;
    if (ioctl(fd_, TIOCMGET, &lines) != 0) return std::nullopt;
    return (lines & TIOCM_DSR) != 0;
  }

  long TryWrite(const unsigned char* data, size_t length) override {
    const ssize_t n = ::write(fd_, data, length);
    if (n >= 0) return static_cast<long>(n);
    // A full buffer or an interrupted call gives 0, so the caller waits one poll and tries again
    // instead of failing.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    return -1;
  }

 private:
  int fd_;
};

}  // namespace

SerialHandle SerialOpen(const std::string& path) {
  // Non-blocking: the open must not hang on a line without carrier, and writes are timed here.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return kInvalidSerialHandle;
  // TIOCEXCL keeps other openers out, but not privileged ones; the lock keeps out anyone who asks
  // for it too, as every serial program should.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
    ::close(fd);
    return kInvalidSerialHandle;
  }
  std::lock_guard lock(devicesMutex);
  // A fresh state also clears whatever an earlier descriptor with the same number left behind.
  devices[fd] = DeviceState{};
  return fd;
}

bool SerialClose(SerialHandle handle) {
  {
    std::lock_guard lock(devicesMutex);
    // The entry goes first, so other threads see the handle as closed before the descriptor number
    // can be reused.
    if (devices.erase(handle) == 0) return false;
  }
  // The exclusive mark outlives the descriptor on some devices (a pseudo-terminal whose other side is
  // still open), so it is taken back before closing.
  ioctl(handle, TIOCNXCL);
  return ::close(handle) == 0;
}

bool SerialGetLineSettings(SerialHandle handle, SerialLineSettings& settings) {
  const auto state = StateOf(handle);
  if (!state) return false;
  termios tio{};
  if (tcgetattr(handle, &tio) != 0) return false;

  SerialLineSettings read;
  read.baudRate = RateOf(cfgetospeed(&tio));
  switch (tio.c_cflag & CSIZE) {
    case CS5: read.dataBits = 5; break;
    case CS6: read.dataBits = 6; break;
    case CS7: read.dataBits = 7; break;
    // Any size other than 5 to 7 reports as 8.
    default: read.dataBits = 8; break;
  }
  read.parity = (tio.c_cflag & PARENB) == 0  ? SerialParity::kNone
                : (tio.c_cflag & PARODD) != 0 ? SerialParity::kOdd
                                              : SerialParity::kEven;
  read.stopBits = (tio.c_cflag & CSTOPB) != 0 ? 2 : 1;
  int lines = 0;
  // Without modem lines, DTR and RTS stay reported as lowered.
  if (ioctl(handle, TIOCMGET, &lines) == 0) {
    read.dtr = (lines & TIOCM_DTR) != 0;
    read.rts = (lines & TIOCM_RTS) != 0;
  }
  read.outputDsrFlow = state->outputDsrFlow;
  read.outputCtsFlow = (tio.c_cflag & CRTSCTS) != 0;
  read.xonXoffOutput = (tio.c_iflag & IXON) != 0;
  read.xonXoffInput = (tio.c_iflag & IXOFF) != 0;
  read.rawOutput = (tio.c_oflag & OPOST) == 0;
  settings = read;
  return true;
}

bool SerialSetLineSettings(SerialHandle handle, const SerialLineSettings& settings) {
  if (!StateOf(handle)) return false;
  termios tio{};
  if (tcgetattr(handle, &tio) != 0) return false;

  // All checks work on a local copy: a rejected rate, data size or stop-bit count returns before
  // tcsetattr, so the device is untouched.
  if (settings.baudRate != 0) {
    const auto speed = SpeedOf(settings.baudRate);
    if (!speed || cfsetispeed(&tio, *speed) != 0 || cfsetospeed(&tio, *speed) != 0) return false;
  }
  tcflag_t size = 0;
  switch (settings.dataBits) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default: return false;
  }
  if (settings.stopBits != 1 && settings.stopBits != 2) return false;
  tio.c_cflag = (tio.c_cflag & ~CSIZE) | size;
  // These flags are cleared first, so each call sets them from settings alone rather than from
  // what the device had.
  tio.c_cflag &= ~(PARENB | PARODD | CSTOPB | CRTSCTS);
  if (settings.parity != SerialParity::kNone) tio.c_cflag |= PARENB;
  if (settings.parity == SerialParity::kOdd) tio.c_cflag |= PARODD;
  if (settings.stopBits == 2) tio.c_cflag |= CSTOPB;
  if (settings.outputCtsFlow) tio.c_cflag |= CRTSCTS;
  // Printers seldom wire the carrier line: without CLOCAL a missing carrier would hang up the line.
  tio.c_cflag |= CLOCAL | CREAD;

  // IXANY is always cleared, so with IXON only an XON restarts output.
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (settings.xonXoffOutput) tio.c_iflag |= IXON;
  if (settings.xonXoffInput) tio.c_iflag |= IXOFF;
  if (settings.rawOutput)
    tio.c_oflag &= ~OPOST;
  else
    tio.c_oflag |= OPOST;

  // Once termios is written, a failed modem-line call returns before the DSR flag is stored, and
  // the old flag stays.
  if (tcsetattr(handle, TCSANOW, &tio) != 0) return false;
  if (!SetModemLine(handle, TIOCM_DTR, settings.dtr) || !SetModemLine(handle, TIOCM_RTS, settings.rts)) return false;
  return ChangeState(handle, [&](DeviceState& state) { state.outputDsrFlow = settings.outputDsrFlow; });
}

bool SerialGetTimeouts(SerialHandle handle, SerialTimeouts& timeouts) {
  const auto state = StateOf(handle);
  if (!state) return false;
  timeouts = state->timeouts;
  return true;
}

bool SerialSetTimeouts(SerialHandle handle, const SerialTimeouts& timeouts) {
  return ChangeState(handle, [&](DeviceState& state) { state.timeouts = timeouts; });
}

bool SerialPurgeInput(SerialHandle handle) {
  if (!StateOf(handle)) return false;
  return tcflush(handle, TCIFLUSH) == 0;
}

bool SerialWrite(SerialHandle handle, const void* data, size_t length, size_t& written, Clock& clock) {
  // Cleared before the lookup, so a handle that is not open reports 0 bytes.
  written = 0;
  const auto state = StateOf(handle);
  if (!state) return false;
  DescriptorLine line(handle);
  // The time-outs and DSR flag are the values at the start of this write; a later
  // SerialSetTimeouts only affects the next write.
  return serial_internal::WriteWithTimeouts(line, data, length, state->timeouts, state->outputDsrFlow, written,
                                            clock);
}

// Index 2, for example, gives 9600; -1 or 7 give 0.
uint32_t SerialBaudRateForIndex(int index) {
  static constexpr uint32_t kRates[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
  if (index < 0 || index >= static_cast<int>(std::size(kRates))) return 0;
  return kRates[index];
}

namespace serial_internal {

bool WriteWithTimeouts(WriteLine& line, const void* data, size_t length, const SerialTimeouts& timeouts,
                       bool waitForDsr, size_t& written, Clock& clock) {
  written = 0;
  const auto* bytes = static_cast<const unsigned char*>(data);
  // With both values at zero there is no limit, and the loop ends only when every byte is out or
  // the device errs.
  const bool bounded = timeouts.writeTotalMultiplier != 0 || timeouts.writeTotalConstant != 0;
  // Computed in 64 bits: multiplier 10, constant 100 and 50 bytes give 600 ms, and large lengths
  // do not wrap.
  const uint64_t limitMs = uint64_t{timeouts.writeTotalMultiplier} * length + timeouts.writeTotalConstant;
  // Elapsed time is summed tick by tick, so neither the 32-bit wrap nor a limit beyond it confuses it.
  uint64_t elapsedMs = 0;
  uint32_t lastTick = clock.TickCount();

  while (written < length) {
    bool mayWrite = true;
    if (waitForDsr) {
      const std::optional<bool> dsr = line.Dsr();
      mayWrite = !dsr.has_value() || *dsr;
    }
    if (mayWrite) {
      const long n = line.TryWrite(bytes + written, length - written);
      if (n < 0) return false;
      written += static_cast<size_t>(n);
      // Progress loops straight back; time is counted and the limit checked only on a pass where
      // nothing went out.
      if (n > 0) continue;
    }
    const uint32_t now = clock.TickCount();
    // Unsigned subtraction absorbs the wrap of the tick counter: going from 0xFFFFFFF0 to 0x10
    // adds 32 ms.
    elapsedMs += static_cast<uint32_t>(now - lastTick);
    lastTick = now;
    if (bounded && elapsedMs >= limitMs) break;
    clock.Sleep(kWritePollMs);
  }
  return true;
}

}  // namespace serial_internal

}  // namespace platform
