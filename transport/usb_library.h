#pragma once
// The USB printer library's entry points, found by name in "KqUsbInt.dll" at run time. Device handles
// are small integers; -1 is "no device".
#include <string_view>

#include "platform/dynlib.h"

extern "C" {

// Never called by Markwise; present in the library, its absence is not noticed.
typedef int (*OpenDeviceByInternalIDFn)(int internalId);
// Opens the first printer that can be opened: its handle, or -1.
typedef int (*OpenDeviceFn)(void);
// Never called by Markwise: reads at most count bytes, the count read or -1.
typedef int (*uReadFn)(int device, int pipe, char* buffer, int count);
// Non-zero in the lowest byte when the device was open and is closed.
typedef int (*CloseDeviceFn)(int device);
// Sets the read and write time-outs; non-zero when they were set.
typedef int (*SetUSBTimeoutsFn)(int device, int readTimeout, int writeTimeout);
// Writes count bytes; the count written. Markwise always passes 0 as the pipe.
typedef int (*uWriteFn)(int device, int pipe, const char* data, int count);

}  // extern "C"

namespace transport {

struct PortSession;

// Looks the six entry points up by name into the session, in the order the library is known to need:
// OpenDeviceByInternalID (may be missing), OpenDevice, uRead, CloseDevice, SetUSBTimeouts, uWrite. Stops
// at the first required one that is missing, leaving the slots looked up so far (the missing one null)
// and the ones after it as they were. Returns the missing entry point's name, or an empty view when all
// required ones were found.
std::string_view ResolveUsbEntryPoints(platform::LibraryHandle library, PortSession& session);

}  // namespace transport
