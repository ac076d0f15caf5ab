#pragma once
// Our USB printer library for Linux: the six entry points of "KqUsbInt.dll" over the usblp driver
// (/dev/usb/lp0 ... lp15). Device handles are small numbers of the library's own; -1 is "no device".
// The time-outs are the library's, for every handle: tenths of a second, 5 seconds each until
// SetUSBTimeouts changes them.
#include "standins/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Opens /dev/usb/lp<internalId>: a handle, or -1.
MW_STANDIN_EXPORT int OpenDeviceByInternalID(int internalId);
// Opens the first printer, lp0 upwards, that can be opened: a handle, or -1.
MW_STANDIN_EXPORT int OpenDevice(void);
// Waits up to the read time-out for data and reads at most count bytes once: the count read (0 when
// nothing came), -1 on a bad handle or a device error. pipe is not used.
MW_STANDIN_EXPORT int uRead(int device, int pipe, char* buffer, int count);
// 1 when the handle was open and is closed, 0 otherwise.
MW_STANDIN_EXPORT int CloseDevice(int device);
// Sets the read and write time-outs of the library, in tenths of a second (0: do not wait); the
// handle must be open. 1 when set, 0 otherwise.
MW_STANDIN_EXPORT int SetUSBTimeouts(int device, int readTimeout, int writeTimeout);
// Writes count bytes, waiting for the printer up to the write time-out in all: the count written,
// -1 on a bad handle or argument. pipe is not used.
MW_STANDIN_EXPORT int uWrite(int device, int pipe, const char* data, int count);

#ifdef __cplusplus
}
#endif
