#pragma once
// Where the stand-ins meet the machine, movable in their test builds only (MARKWISE_STANDIN_SEAM): the
// production libraries export none of this and always use the real device folders and ioctl.
#include "standins/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*StandinIoctlFn)(int fd, unsigned long request, void* argument);

// Forgets every port found or claimed so far, then reads the port list below procRoot (in place of
// /proc/sys/dev/parport), opens devicePrefix<N> (in place of /dev/parport<N>) and sends the ppdev
// requests through ioctlFunction.
MW_STANDIN_EXPORT void DlPortSeamConfigure(const char* procRoot, const char* devicePrefix,
                                           StandinIoctlFn ioctlFunction);

// Opens devicePrefix<N> in place of /dev/usb/lp<N>.
MW_STANDIN_EXPORT void KqUsbSeamSetDevicePrefix(const char* devicePrefix);

#ifdef __cplusplus
}
#endif
