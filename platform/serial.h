#pragma once
// Serial devices the way the printer's port is driven: opened for this program alone, line settings read,
// changed and written back, time-outs kept with the device and applied to every write, the receive side
// purged. Each step reports on its own, so the caller can tell (and test) which one failed.
//
// A handle stays valid until SerialClose; every function takes kInvalidSerialHandle (or any handle that
// is not open) and then fails without touching anything.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

class Clock;

using SerialHandle = int;
inline constexpr SerialHandle kInvalidSerialHandle = -1;

enum class SerialParity { kNone, kOdd, kEven };

// The settings of the line as the caller sees them. Everything the device keeps besides these (input
// processing, special characters) is left as the device had it.
struct SerialLineSettings {
  uint32_t baudRate = 0;  // bits per second; on writing, 0 keeps the device's rate
  int dataBits = 8;       // 5 to 8
  SerialParity parity = SerialParity::kNone;
  int stopBits = 1;  // 1 or 2
  bool dtr = false;  // the DTR line raised while the device is open
  bool rts = false;  // the RTS line raised while the device is open
  // Output held back while the peer does not assert DSR; SerialWrite does this itself, since the OS
  // has no such flow control.
  bool outputDsrFlow = false;
  bool outputCtsFlow = false;  // output held back while CTS is low (hardware handshake)
  bool xonXoffOutput = false;
  bool xonXoffInput = false;
  bool rawOutput = true;  // bytes leave unchanged (no newline translation)
};

// The five time-outs of a device, in milliseconds. A write of n bytes gives up after
// writeTotalMultiplier * n + writeTotalConstant ms; both 0 means it waits as long as it takes.
// The read values are kept for completeness: nothing here reads from a printer.
struct SerialTimeouts {
  uint32_t readInterval = 0;
  uint32_t readTotalMultiplier = 0;
  uint32_t readTotalConstant = 0;
  uint32_t writeTotalMultiplier = 0;
  uint32_t writeTotalConstant = 0;
};

// Opens the device at path for reading and writing, for this process alone: a second open of the same
// device, from here or elsewhere, is refused while this one is open. The device never becomes this
// process's controlling terminal. kInvalidSerialHandle when it cannot be opened.
SerialHandle SerialOpen(const std::string& path);

// True when the handle was open and is now closed.
bool SerialClose(SerialHandle handle);

// Fills settings from the device. On failure settings is unchanged.
bool SerialGetLineSettings(SerialHandle handle, SerialLineSettings& settings);

// Writes the settings and sets the DTR and RTS lines. A device without modem lines (a pseudo-terminal)
// is not failed for that. False when the device refuses the settings or the baud rate is not one the
// platform knows; the device may then hold part of them.
bool SerialSetLineSettings(SerialHandle handle, const SerialLineSettings& settings);

// A device starts with all five at 0. On failure timeouts is unchanged.
bool SerialGetTimeouts(SerialHandle handle, SerialTimeouts& timeouts);
bool SerialSetTimeouts(SerialHandle handle, const SerialTimeouts& timeouts);

// Drops whatever the device has received and nobody read yet; what waits to be sent is left alone.
bool SerialPurgeInput(SerialHandle handle);

// Writes length bytes within the device's write time-out (measured on clock), waiting while the peer
// holds DSR low when the line settings asked for that and the device has modem lines. written receives
// the count that went out, also on failure. True unless the device reported an error or the handle is
// not open; a time-out is not an error: it returns true with written below length.
bool SerialWrite(SerialHandle handle, const void* data, size_t length, size_t& written, Clock& clock);

// The baud rate of the port dialog's list "2400" ... "115200" by its index 0 to 6; 0 (keep the
// device's rate) for any other index.
uint32_t SerialBaudRateForIndex(int index);

namespace serial_internal {

// What SerialWrite needs of a device, so that its waiting can be tried without hardware.
class WriteLine {
 public:
  virtual ~WriteLine() = default;
  // The DSR level, or nothing when the device reports no modem lines.
  virtual std::optional<bool> Dsr() = 0;
  // Hands over at most length bytes without blocking: the count taken (0 when the device is full),
  // or -1 on a device error.
  virtual long TryWrite(const unsigned char* data, size_t length) = 0;
};

bool WriteWithTimeouts(WriteLine& line, const void* data, size_t length, const SerialTimeouts& timeouts,
                       bool waitForDsr, size_t& written, Clock& clock);

}  // namespace serial_internal

}  // namespace platform
