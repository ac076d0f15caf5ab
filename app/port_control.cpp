/*
 * Opens, closes and searches the printer connection over serial, parallel, USB or Ethernet. A
 * search stores the library and entry points it found in Searched; OpenUsb and OpenEthernet copy
 * them into Session, which Io writes through, so for those two kinds a search has to come before
 * the open. Session.kind records the kind that is open, and Close dispatches on it. A failed
 * search clears the kind only when no port is open.
 */
#include "app/port_control.h"

#include <cstring>

#include "platform/dynlib.h"
#include "platform/service_manager.h"
#include "transport/serial_port.h"

namespace markwise {

using transport::pkEthernet;
using transport::pkNone;
using transport::pkParallel;
using transport::pkSerial;
using transport::pkUsb;

namespace {

// The library calls give their truth value in the lowest byte.
bool LowByteTrue(int result) { return (result & 0xFF) != 0; }

}  // namespace

// Splits the '@'-terminated list that NetGetPrinterIP writes: "A@B@" gives {"A", "B"}, and a last
// item with no '@' after it is not kept.
std::vector<std::string> SplitAddressList(const char* area, size_t size) {
  std::vector<std::string> items;
  // strnlen stops at size even when no terminating zero is found, so the scan never reads past the
  // buffer.
  const size_t length = strnlen(area, size);
  std::string item;
  for (size_t i = 0; i < length; ++i) {
    if (area[i] == '@') {
      items.push_back(item);
      item.clear();
    } else {
      item += area[i];
    }
  }
  return items;
}

PortControl::PortControl(platform::Clock& clock, transport::Progress& progress)
    : Lpt(clock, platform::SystemServiceManager(), platform::OnNtPlatform()), Io(Session, Lpt, progress, clock) {}

void PortControl::SearchFailed() {
  // Keeps an open port's kind untouched when a search fails.
  if (!PortOpen()) Session.kind = pkNone;
}

UsbSearch PortControl::SearchUsb() {
  // Each search loads the library again, replacing the handle of the previous search.
  Searched.usbLibrary = platform::LoadLibraryByName(kUsbLibraryName);
  if (Searched.usbLibrary == nullptr) {
    SearchFailed();
    return UsbSearch::kLibraryMissing;
  }
  // A non-empty result from resolving the entry points ends the search as kEntryPointMissing,
  // without calling SearchFailed.
  if (!transport::ResolveUsbEntryPoints(Searched.usbLibrary, Searched).empty()) return UsbSearch::kEntryPointMissing;
  Searched.usbDevice = Searched.OpenDevice();
  // -1 is the device value for a failed open; CloseDevice is still called with it.
  if (Searched.usbDevice == -1) {
    SearchFailed();
    Searched.CloseDevice(-1);
    return UsbSearch::kOpenFailed;
  }
  // A zero result from SetUSBTimeouts means failure; the read and write timeouts are both set to
  // kUsbTimeout.
  if (Searched.SetUSBTimeouts(Searched.usbDevice, kUsbTimeout, kUsbTimeout) == 0) {
    SearchFailed();
    Searched.CloseDevice(Searched.usbDevice);
    return UsbSearch::kTimeoutsFailed;
  }
  // The open of the port opens the device again.
  Searched.CloseDevice(Searched.usbDevice);
  return UsbSearch::kFound;
}

NetSearch PortControl::SearchNetwork(std::vector<std::string>& addresses) {
  Searched.netLibrary = platform::LoadLibraryByName(kNetLibraryName);
  if (Searched.netLibrary == nullptr) {
    SearchFailed();
    return NetSearch::kLibraryMissing;
  }
  Searched.NetGetPrinterIP =
      reinterpret_cast<NetGetPrinterIPFn>(platform::FindSymbol(Searched.netLibrary, "NetGetPrinterIP"));
  if (Searched.NetGetPrinterIP == nullptr) return NetSearch::kEntryPointMissing;
  // Zero-filled, so a list shorter than the buffer ends in a terminating zero for
  // SplitAddressList.
  char area[kAddressListSize] = {};
  // A result of zero or less means no printer answered.
  if (Searched.NetGetPrinterIP(area) <= 0) {
    SearchFailed();
    return NetSearch::kNothingFound;
  }
  addresses = SplitAddressList(area, sizeof area);
  return NetSearch::kFound;
}

void PortControl::ReleaseLeftoverSerial() {
  // Nothing is done when no handle is held, so calling this before every open is harmless.
  if (Session.serialHandle == platform::kInvalidSerialHandle) return;
  platform::SerialClose(Session.serialHandle);
  Session.serialHandle = platform::kInvalidSerialHandle;
}

OpenOutcome PortControl::OpenSerial(const std::string& device, int baudIndex) {
  // Only kDone counts as opened; every other step is reported as a failure.
  return transport::OpenSerialPort(Session, device, baudIndex) == transport::SerialOpenStep::kDone
             ? OpenOutcome::kOpened
             : OpenOutcome::kFailed;
}

OpenOutcome PortControl::OpenParallel(uint16_t baseAddress) {
  // Port number 1 serves LPT1 and LPT2 alike: the address tells them apart.
  Lpt.LptClose();
  // LptOpen reports success with 0.
  if (Lpt.LptOpen(1, baseAddress) == 0) {
    Session.kind = pkParallel;
    return OpenOutcome::kOpened;
  }
  Session.kind = pkNone;
  // The second close releases whatever the failed open set up, so the next attempt starts from
  // closed.
  Lpt.LptClose();
  return OpenOutcome::kFailed;
}

OpenOutcome PortControl::OpenUsb() {
  // An open without a successful search would call an entry point nobody resolved.
  if (Searched.OpenDevice == nullptr) {
    Session.kind = pkNone;
    Session.usbDevice = -1;
    return OpenOutcome::kFailed;
  }
  // Session gets its own copies of the entry points, so a later search can replace Searched
  // without affecting the open device.
  Session.usbLibrary = Searched.usbLibrary;
  Session.OpenDeviceByInternalID = Searched.OpenDeviceByInternalID;
  Session.OpenDevice = Searched.OpenDevice;
  Session.uRead = Searched.uRead;
  Session.CloseDevice = Searched.CloseDevice;
  Session.SetUSBTimeouts = Searched.SetUSBTimeouts;
  Session.uWrite = Searched.uWrite;
  // -1 again marks a failed open.
  Session.usbDevice = Session.OpenDevice();
  if (Session.usbDevice == -1) {
    Session.kind = pkNone;
    return OpenOutcome::kFailed;
  }
  Session.kind = pkUsb;
  return OpenOutcome::kOpened;
}

OpenOutcome PortControl::OpenEthernet(const std::string& address) {
  platform::LibraryHandle library = Searched.netLibrary;
  auto open = reinterpret_cast<NetWriteOpenFn>(platform::FindSymbol(library, "NetWriteOpen"));
  auto close = reinterpret_cast<NetWriteCloseFn>(platform::FindSymbol(library, "NetWriteClose"));
  // Session is left unchanged when either entry point is missing.
  if (open == nullptr || close == nullptr) return OpenOutcome::kNothingDone;
  Session.netLibrary = library;
  // Cleared for the new connection; Close reads it to accept a close the library refuses.
  Session.netChannelLost = false;
  Session.NetWriteOpen = open;
  Session.NetWriteClose = close;
  // Drops a print connection that may still be up from before.
  Session.NetWriteClose();
  // Only the lowest byte of the result counts, and the connect waits up to kNetConnectSeconds.
  if (!LowByteTrue(Session.NetWriteOpen(address.c_str(), kNetConnectSeconds))) {
    Session.kind = pkNone;
    return OpenOutcome::kFailed;
  }
  Session.kind = pkEthernet;
  return OpenOutcome::kOpened;
}

CloseOutcome PortControl::Close() {
  switch (Session.kind) {
    case pkSerial:
      platform::SerialClose(Session.serialHandle);
      Session.serialHandle = platform::kInvalidSerialHandle;
      break;
    case pkParallel:
      Lpt.LptClose();
      break;
    case pkUsb:
      // On failure the kind stays pkUsb, so the user can try the close again.
      if (!LowByteTrue(Session.CloseDevice(Session.usbDevice))) return CloseOutcome::kUsbCloseFailed;
      break;
    case pkEthernet: {
      // By name again, as the open did: the network library is the one that holds the connection.
      Session.netLibrary = platform::LoadLibraryByName(kNetLibraryName);
      if (Session.netLibrary == nullptr) return CloseOutcome::kNetCloseFailed;
      Session.NetWriteClose =
          reinterpret_cast<NetWriteCloseFn>(platform::FindSymbol(Session.netLibrary, "NetWriteClose"));
      if (Session.NetWriteClose == nullptr) return CloseOutcome::kNetCloseFailed;
      // A connection the library already closed after a failed write is closed: refusing the close would
      // leave the window holding a port that no longer exists, with no way back to opening one.
      if (!LowByteTrue(Session.NetWriteClose()) && !Session.netChannelLost) return CloseOutcome::kNetCloseFailed;
      break;
    }
    default:
      // With no port open there is nothing to release, and the close succeeds.
      break;
  }
  // Reached only when the close succeeded, so a failed close leaves the kind as it was.
  Session.kind = pkNone;
  return CloseOutcome::kClosed;
}

}  // namespace markwise
