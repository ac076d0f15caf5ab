#pragma once
// Our port I/O library for Linux: the twelve entry points of "DLPortIO.dll" over ppdev. An I/O address
// names a register of a parallel port the kernel knows: base + 0 data, base + 1 status, base + 2 control,
// the /dev/parportN whose base address matches. Registers read and write as the PC hardware shows them
// (status bit 7 is the inverse of BUSY, control bits 0, 1 and 3 the inverse of their pins), since the
// caller undoes those inversions itself. An address that names no such register reads 0xFF and takes
// nothing written to it. Wider accesses are the byte registers in a row, low byte first; the buffer
// forms repeat the access on one address.
#include <stdint.h>

#include "standins/export.h"

#ifdef __cplusplus
extern "C" {
#endif

MW_STANDIN_EXPORT uint8_t DlPortReadPortUchar(uint32_t port);
MW_STANDIN_EXPORT uint16_t DlPortReadPortUshort(uint32_t port);
MW_STANDIN_EXPORT uint32_t DlPortReadPortUlong(uint32_t port);
MW_STANDIN_EXPORT void DlPortWritePortUchar(uint32_t port, uint8_t value);
MW_STANDIN_EXPORT void DlPortWritePortUshort(uint32_t port, uint16_t value);
MW_STANDIN_EXPORT void DlPortWritePortUlong(uint32_t port, uint32_t value);
MW_STANDIN_EXPORT void DlPortReadPortBufferUchar(uint32_t port, uint8_t* buffer, uint32_t count);
MW_STANDIN_EXPORT void DlPortReadPortBufferUshort(uint32_t port, uint16_t* buffer, uint32_t count);
MW_STANDIN_EXPORT void DlPortReadPortBufferUlong(uint32_t port, uint32_t* buffer, uint32_t count);
MW_STANDIN_EXPORT void DlPortWritePortBufferUchar(uint32_t port, const uint8_t* buffer, uint32_t count);
MW_STANDIN_EXPORT void DlPortWritePortBufferUshort(uint32_t port, const uint16_t* buffer, uint32_t count);
MW_STANDIN_EXPORT void DlPortWritePortBufferUlong(uint32_t port, const uint32_t* buffer, uint32_t count);

#ifdef __cplusplus
}
#endif
