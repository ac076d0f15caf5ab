// A port I/O library double: one PC parallel port's three registers at a base address, with the
// printer's status lines set by the test and every strobed byte recorded. Built once whole and once
// without one entry point (FAKE_PORTIO_OMIT_ONE).
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint8_t kBusyInverted = 0x80;  // status bit 7 reads 0 while BUSY is high
constexpr uint8_t kAck = 0x40;
constexpr uint8_t kPaperEnd = 0x20;
constexpr uint8_t kSelect = 0x10;
constexpr uint8_t kErrorLine = 0x08;  // high: no error
constexpr uint8_t kStrobeBit = 0x01;

struct Port {
  uint32_t base = 0x378;
  uint8_t data = 0;
  // Idle printer: not busy, acknowledge high, paper present, selected, no error.
  uint8_t status = kBusyInverted | kAck | kSelect | kErrorLine | 0x07;
  uint8_t control = 0x0C;
  int busyAfterStrobes = -1;
  std::vector<uint8_t> strobed;
  int reads = 0;
  std::vector<std::pair<uint32_t, uint8_t>> writes;
};

Port port;

void SetStatusBit(uint8_t bit, bool set) { port.status = set ? (port.status | bit) : (port.status & ~bit); }

uint8_t Read(uint32_t address) {
  ++port.reads;
  if (address == port.base) return port.data;
  if (address == port.base + 1) return port.status;
  if (address == port.base + 2) return port.control;
  return 0xFF;
}

void Write(uint32_t address, uint8_t value) {
  port.writes.emplace_back(address, value);
  if (address == port.base) {
    port.data = value;
  } else if (address == port.base + 2) {
    // The printer takes the byte on the data lines when the strobe goes active.
    if ((port.control & kStrobeBit) == 0 && (value & kStrobeBit) != 0) {
      port.strobed.push_back(port.data);
      if (port.busyAfterStrobes >= 0 && static_cast<int>(port.strobed.size()) >= port.busyAfterStrobes)
        SetStatusBit(kBusyInverted, false);
    }
    port.control = value;
  }
}

}  // namespace

FAKE_EXPORT uint8_t DlPortReadPortUchar(uint32_t address) { return Read(address); }
FAKE_EXPORT uint16_t DlPortReadPortUshort(uint32_t address) {
  return static_cast<uint16_t>(Read(address) | Read(address + 1) << 8);
}
FAKE_EXPORT uint32_t DlPortReadPortUlong(uint32_t address) {
  return DlPortReadPortUshort(address) | uint32_t{DlPortReadPortUshort(address + 2)} << 16;
}
FAKE_EXPORT void DlPortWritePortUchar(uint32_t address, uint8_t value) { Write(address, value); }
FAKE_EXPORT void DlPortWritePortUshort(uint32_t address, uint16_t value) {
  Write(address, static_cast<uint8_t>(value));
  Write(address + 1, static_cast<uint8_t>(value >> 8));
}
FAKE_EXPORT void DlPortWritePortUlong(uint32_t address, uint32_t value) {
  DlPortWritePortUshort(address, static_cast<uint16_t>(value));
  DlPortWritePortUshort(address + 2, static_cast<uint16_t>(value >> 16));
}
FAKE_EXPORT void DlPortReadPortBufferUchar(uint32_t address, uint8_t* buffer, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) buffer[i] = Read(address);
}
#ifndef FAKE_PORTIO_OMIT_ONE
FAKE_EXPORT void DlPortReadPortBufferUshort(uint32_t address, uint16_t* buffer, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) buffer[i] = DlPortReadPortUshort(address);
}
#endif
FAKE_EXPORT void DlPortReadPortBufferUlong(uint32_t address, uint32_t* buffer, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) buffer[i] = DlPortReadPortUlong(address);
}
FAKE_EXPORT void DlPortWritePortBufferUchar(uint32_t address, const uint8_t* buffer, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) Write(address, buffer[i]);
}
FAKE_EXPORT void DlPortWritePortBufferUshort(uint32_t address, const uint16_t* buffer, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) DlPortWritePortUshort(address, buffer[i]);
}
FAKE_EXPORT void DlPortWritePortBufferUlong(uint32_t address, const uint32_t* buffer, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) DlPortWritePortUlong(address, buffer[i]);
}

// Control exports for the tests.
FAKE_EXPORT void FakePortIoReset() { port = Port{}; }
FAKE_EXPORT void FakePortIoSetBase(uint32_t base) { port.base = base; }
FAKE_EXPORT void FakePortIoSetBusy(int high) { SetStatusBit(kBusyInverted, high == 0); }
FAKE_EXPORT void FakePortIoSetPaperEnd(int high) { SetStatusBit(kPaperEnd, high != 0); }
FAKE_EXPORT void FakePortIoSetErrorLine(int high) { SetStatusBit(kErrorLine, high != 0); }
// Raw register contents (0 data, 1 status, 2 control), as the PC hardware shows them.
FAKE_EXPORT void FakePortIoSetRegister(uint32_t offset, uint8_t value) {
  if (offset == 0) port.data = value;
  if (offset == 1) port.status = value;
  if (offset == 2) port.control = value;
}
// BUSY goes high once that many bytes have been strobed; -1: never.
FAKE_EXPORT void FakePortIoBusyAfterStrobes(int count) { port.busyAfterStrobes = count; }
FAKE_EXPORT int FakePortIoStrobedCount() { return static_cast<int>(port.strobed.size()); }
FAKE_EXPORT int FakePortIoStrobed(int index) {
  return index >= 0 && index < FakePortIoStrobedCount() ? port.strobed[static_cast<size_t>(index)] : -1;
}
FAKE_EXPORT int FakePortIoReadCount() { return port.reads; }
FAKE_EXPORT int FakePortIoWriteCount() { return static_cast<int>(port.writes.size()); }
// The address and value of register write index: 1, or 0 without one.
FAKE_EXPORT int FakePortIoWriteAt(int index, uint32_t* address, uint8_t* value) {
  if (index < 0 || index >= FakePortIoWriteCount()) return 0;
  *address = port.writes[static_cast<size_t>(index)].first;
  *value = port.writes[static_cast<size_t>(index)].second;
  return 1;
}
