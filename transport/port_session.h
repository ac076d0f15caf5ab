#pragma once
// The one printer connection of Markwise. The window owns it for the whole run: the port search loads
// a library and fills its entry points, the port open sets the kind and the handle, and the transports
// write through it. The parallel port keeps its state in its own module (LptPort).
#include <cstdint>

#include "platform/dynlib.h"
#include "platform/serial.h"
#include "transport/net_entry_points.h"
#include "transport/usb_library.h"

namespace transport {

// A plain 32-bit number rather than an enum class: any other value may stand in `kind` and must then
// mean "no port".
enum PortKind : int32_t {
  pkNone = -1,
  pkSerial = 0,
  pkParallel = 1,
  pkUsb = 2,
  pkEthernet = 3,
};

struct PortSession {
  int32_t kind = pkNone;

  platform::SerialHandle serialHandle = platform::kInvalidSerialHandle;
  int32_t usbDevice = -1;

  // One handle per library, so that a USB search never takes the place of the network library or the
  // other way round. Libraries are never unloaded; null is "none loaded".
  platform::LibraryHandle usbLibrary = nullptr;
  platform::LibraryHandle netLibrary = nullptr;

  OpenDeviceByInternalIDFn OpenDeviceByInternalID = nullptr;
  OpenDeviceFn OpenDevice = nullptr;
  uReadFn uRead = nullptr;
  CloseDeviceFn CloseDevice = nullptr;
  SetUSBTimeoutsFn SetUSBTimeouts = nullptr;
  uWriteFn uWrite = nullptr;

  NetWriteOpenFn NetWriteOpen = nullptr;
  NetWriteCloseFn NetWriteClose = nullptr;
  NetGetPrinterIPFn NetGetPrinterIP = nullptr;
  // Looked up again in netLibrary before every write.
  NetWriteFn NetWrite = nullptr;
  // Set when a write failed in the network library, which then closes the print connection itself: its
  // close has nothing left to close and says so.
  bool netChannelLost = false;

  platform::SerialTimeouts serialTimeouts;
};

}  // namespace transport
