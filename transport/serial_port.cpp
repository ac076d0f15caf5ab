/*
 * Opens the printer's serial device and sets it up in a fixed order: read the device's line
 * settings, lay the printer's over them, write them back, read the time-outs, replace them with
 * the printer's, write them, then purge input. The session is only changed to name the device once
 * every step has passed; a failing step closes the device and is returned as it stands.
 */
#include "transport/serial_port.h"

#include "transport/port_session.h"

namespace transport {

// Only these fields are set; every other field keeps what SerialGetLineSettings reported, because
// ConfigureDevice passes in the settings it has just read.
void ApplyPrinterLineSettings(platform::SerialLineSettings& settings, int baudIndex) {
  settings.baudRate = platform::SerialBaudRateForIndex(baudIndex);
  settings.dataBits = 8;
  settings.parity = platform::SerialParity::kNone;
  settings.stopBits = 1;
  settings.dtr = true;
  settings.rts = false;
  settings.outputDsrFlow = true;
  settings.outputCtsFlow = false;
  settings.xonXoffOutput = false;
  settings.xonXoffInput = false;
  // Printer commands are binary: a 0x0A inside one must not grow a carriage return on the way out.
  settings.rawOutput = true;
}

platform::SerialTimeouts PrinterSerialTimeouts() {
  platform::SerialTimeouts timeouts;
  // Worked number: a write of 100 bytes gives up after 50 * 100 + 2000 = 7000 ms.
  timeouts.readInterval = 0xFFFFFFFFu;
  timeouts.readTotalMultiplier = 50;
  timeouts.readTotalConstant = 2000;
  timeouts.writeTotalMultiplier = 50;
  timeouts.writeTotalConstant = 2000;
  return timeouts;
}

namespace {

SerialOpenStep ConfigureDevice(platform::SerialHandle handle, int baudIndex, platform::SerialTimeouts& timeouts) {
  platform::SerialLineSettings settings;
  if (!platform::SerialGetLineSettings(handle, settings)) return SerialOpenStep::kReadSettings;
  ApplyPrinterLineSettings(settings, baudIndex);
  if (!platform::SerialSetLineSettings(handle, settings)) return SerialOpenStep::kWriteSettings;
  // The read result is overwritten on the next line; it is done so that a device whose time-outs
  // cannot be read fails here.
  if (!platform::SerialGetTimeouts(handle, timeouts)) return SerialOpenStep::kReadTimeouts;
  timeouts = PrinterSerialTimeouts();
  if (!platform::SerialSetTimeouts(handle, timeouts)) return SerialOpenStep::kWriteTimeouts;
  if (!platform::SerialPurgeInput(handle)) return SerialOpenStep::kPurge;
  return SerialOpenStep::kDone;
}

}  // namespace

SerialOpenStep OpenSerialPort(PortSession& session, const std::string& devicePath, int baudIndex) {
  // Cleared first, so any failure leaves no port; an earlier handle in the session is dropped, not
  // closed.
  session.serialHandle = platform::kInvalidSerialHandle;
  session.kind = pkNone;
  const platform::SerialHandle handle = platform::SerialOpen(devicePath);
  if (handle == platform::kInvalidSerialHandle) return SerialOpenStep::kOpen;
  platform::SerialTimeouts timeouts;
  const SerialOpenStep step = ConfigureDevice(handle, baudIndex, timeouts);
  if (step != SerialOpenStep::kDone) {
    platform::SerialClose(handle);
    return step;
  }
  session.serialHandle = handle;
  session.serialTimeouts = timeouts;
  session.kind = pkSerial;
  return SerialOpenStep::kDone;
}

}  // namespace transport
