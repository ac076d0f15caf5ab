#pragma once
// The printer connection behind the port controls of the window: searching for a port of each kind,
// opening it and closing it. Results come back as outcomes; the window turns them into its texts.
//
// What the searches load and find is kept apart from the open connection. A search run while a port is
// open (the port list stays usable then) must not take the connection's kind, device handle, libraries
// or entry points from under it; so searches fill `Searched`, and an open takes from there what its kind
// needs into `Session`.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "transport/lpt.h"
#include "transport/port_session.h"
#include "transport/progress.h"
#include "transport/transports.h"

namespace markwise {

inline constexpr const char* kUsbLibraryName = "KqUsbInt.dll";
inline constexpr const char* kNetLibraryName = "KQNetPortAPI.dll";
// The area the network library writes its address list into.
inline constexpr size_t kAddressListSize = 1024;
inline constexpr int kNetConnectSeconds = 3;
inline constexpr int kUsbTimeout = 50;

enum class UsbSearch { kFound, kLibraryMissing, kEntryPointMissing, kOpenFailed, kTimeoutsFailed };
enum class NetSearch { kFound, kLibraryMissing, kEntryPointMissing, kNothingFound };
enum class OpenOutcome { kOpened, kFailed, kNothingDone };
enum class CloseOutcome { kClosed, kUsbCloseFailed, kNetCloseFailed };

// The address list text: each item ends with '@'; a rest after the last '@' is no item, and two '@' in a
// row give an empty one.
std::vector<std::string> SplitAddressList(const char* area, size_t size);

class PortControl {
 public:
  PortControl(platform::Clock& clock, transport::Progress& progress);

  bool PortOpen() const { return Session.kind != transport::pkNone; }

  UsbSearch SearchUsb();
  // addresses receives the printers found (kFound only).
  NetSearch SearchNetwork(std::vector<std::string>& addresses);

  // A serial handle left behind by a connection that ended without its device being closed.
  void ReleaseLeftoverSerial();
  OpenOutcome OpenSerial(const std::string& device, int baudIndex);
  OpenOutcome OpenParallel(uint16_t baseAddress);
  OpenOutcome OpenUsb();
  // kNothingDone when the network library or its open and close entry points are missing.
  OpenOutcome OpenEthernet(const std::string& address);
  CloseOutcome Close();

  transport::PortSession Session;
  transport::PortSession Searched;
  transport::LptPort Lpt;
  transport::Transports Io;

 private:
  // A failed search means "no port" only while none is open.
  void SearchFailed();
};

}  // namespace markwise
