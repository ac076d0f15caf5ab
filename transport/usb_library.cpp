/*
 * Fills the session's USB slots by name from the loaded library and names the first required entry
 * point that is missing.
 */
#include "transport/usb_library.h"

#include "transport/port_session.h"

namespace transport {
namespace {

template <typename Fn>
bool Resolve(platform::LibraryHandle library, const char* name, Fn& slot) {
  // The slot is written even when the lookup fails, so a missing entry point leaves it null.
  slot = reinterpret_cast<Fn>(platform::FindSymbol(library, name));
  return slot != nullptr;
}

}  // namespace

std::string_view ResolveUsbEntryPoints(platform::LibraryHandle library, PortSession& session) {
  // The result is ignored: this one may be missing, and the lookup goes on.
  Resolve(library, "OpenDeviceByInternalID", session.OpenDeviceByInternalID);
  if (!Resolve(library, "OpenDevice", session.OpenDevice)) return "OpenDevice";
  if (!Resolve(library, "uRead", session.uRead)) return "uRead";
  if (!Resolve(library, "CloseDevice", session.CloseDevice)) return "CloseDevice";
  if (!Resolve(library, "SetUSBTimeouts", session.SetUSBTimeouts)) return "SetUSBTimeouts";
  if (!Resolve(library, "uWrite", session.uWrite)) return "uWrite";
  return {};
}

}  // namespace transport
