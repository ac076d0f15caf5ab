#pragma once
// Opening the printer's serial port into the session: the device for this program alone, 8 data bits,
// no parity, 1 stop bit, DTR raised, RTS low, output held while the printer does not assert DSR, no
// XON/XOFF, the printer's time-outs, the receive side purged.
#include <string>

#include "platform/serial.h"

namespace transport {

struct PortSession;

// The step of the open that failed; every one of them gives the user the same report.
enum class SerialOpenStep {
  kDone,
  kOpen,
  kReadSettings,
  kWriteSettings,
  kReadTimeouts,
  kWriteTimeouts,
  kPurge,
};

// The printer's line settings over what the device reported. baudIndex picks 2400 ... 115200 (0 to 6);
// any other index keeps the device's rate.
void ApplyPrinterLineSettings(platform::SerialLineSettings& settings, int baudIndex);

// Read interval 0xFFFFFFFF; reads and writes of n bytes give up after 50 * n + 2000 ms.
platform::SerialTimeouts PrinterSerialTimeouts();

// Runs the steps in order and stops at the first that fails. Done: serialHandle holds the device,
// serialTimeouts the time-outs written, kind is pkSerial. Otherwise: the device is closed again,
// serialHandle invalid, kind pkNone. A handle already in the session is not looked at.
SerialOpenStep OpenSerialPort(PortSession& session, const std::string& devicePath, int baudIndex);

}  // namespace transport
