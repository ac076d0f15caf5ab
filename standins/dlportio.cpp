// The port I/O library over ppdev. Ports are found by their base address once, on first use, and each
// is opened and claimed once, on its first access; the claim lasts until the library is unloaded.
#include "standins/DLPortIO.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
// after sys/ioctl.h, whose request macros it uses
#include <linux/ppdev.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#ifdef MARKWISE_STANDIN_SEAM
#include "standins/seam.h"
#endif

namespace {

constexpr uint8_t kNoRegister = 0xFF;  // what an unconnected ISA address reads

// This is the default route to the kernel; Configure can replace it so the ppdev calls can be
// exercised without a port.
int SystemIoctl(int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); }

// One port found under the proc folder: its base address, its device path, and its descriptor once
// claimed (-1 before).
struct Parport {
  uint32_t base = 0;
  std::string device;
  int fd = -1;
  bool unusable = false;  // open or claim failed: not tried again while loaded
};

// Holds every known port and serialises all access with one mutex; the scan and each claim happen
// lazily inside Read and Write.
class Parports {
 public:
  ~Parports() { Forget(); }

  // Releases every claimed port and drops the list, so the next access scans the new proc folder;
  // a null ioctl function falls back to the system call.
  void Configure(std::string procRoot, std::string devicePrefix, int (*ioctlFunction)(int, unsigned long, void*)) {
    std::lock_guard lock(mutex_);
    Forget();
    procRoot_ = std::move(procRoot);
    devicePrefix_ = std::move(devicePrefix);
    ioctl_ = ioctlFunction != nullptr ? ioctlFunction : SystemIoctl;
  }

  uint8_t Read(uint32_t address) {
    std::lock_guard lock(mutex_);
    int fd = -1;
    const auto reg = Locate(address, fd);
    if (!reg) return kNoRegister;
    unsigned char value = kNoRegister;
    // Register 0 reads the data latch, 1 the status and 2 the control lines; a failed ioctl reads
    // like a missing register.
    const unsigned long request = *reg == 0 ? PPRDATA : *reg == 1 ? PPRSTATUS : PPRCONTROL;
    if (ioctl_(fd, request, &value) != 0) return kNoRegister;
    return value;
  }

  void Write(uint32_t address, uint8_t value) {
    std::lock_guard lock(mutex_);
    int fd = -1;
    const auto reg = Locate(address, fd);
    if (!reg || *reg == 1) return;  // the status register only reads
    unsigned char byte = value;
    ioctl_(fd, *reg == 0 ? PPWDATA : PPWCONTROL, &byte);
  }

 private:
  // The register (0 data, 1 status, 2 control) at address and the claimed device it belongs to.
  std::optional<uint32_t> Locate(uint32_t address, int& fd) {
    // The scan runs once, so ports that appear later stay unseen until Configure clears the list.
    if (!scanned_) Scan();
    for (Parport& port : ports_) {
      // The address < base test comes first so the unsigned difference cannot wrap; with base
      // 0x378, 0x37A gives register 2 and 0x37B no port.
      if (address < port.base || address - port.base > 2) continue;
      // A port that cannot be claimed ends the search, even if a later entry would also cover the
      // address.
      if (!Claim(port)) return std::nullopt;
      fd = port.fd;
      return address - port.base;
    }
    return std::nullopt;
  }

  // Every parportN below the proc folder with the first number of its base-addr file.
  void Scan() {
    scanned_ = true;
    DIR* dir = opendir(procRoot_.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      // Together with the digit check, this lets only names such as parport0 pass, not parport or
      // parportX.
      if (name.rfind("parport", 0) != 0 || name.size() == 7) continue;
      const std::string number = name.substr(7);
      if (number.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream file(procRoot_ + "/" + name + "/base-addr");
      unsigned long base = 0;
      if (!(file >> base) || base > 0xFFFF) continue;
      // The number is joined to the prefix, so under the defaults parport0 becomes /dev/parport0.
      ports_.push_back(Parport{static_cast<uint32_t>(base), devicePrefix_ + number});
    }
    closedir(dir);
  }

  bool Claim(Parport& port) {
    if (port.fd >= 0) return true;
    // A failed open or claim marks the port, so later accesses fail at once; only Configure clears
    // that mark.
    if (port.unusable) return false;
    const int fd = ::open(port.device.c_str(), O_RDWR | O_CLOEXEC);
    int forward = 0;
    if (fd < 0 || ioctl_(fd, PPCLAIM, nullptr) != 0) {
      if (fd >= 0) ::close(fd);
      port.unusable = true;
      return false;
    }
    // Data lines driven, as the register writes of a PC port assume.
    ioctl_(fd, PPDATADIR, &forward);
    port.fd = fd;
    return true;
  }

  void Forget() {
    for (Parport& port : ports_) {
      if (port.fd < 0) continue;
      ioctl_(port.fd, PPRELEASE, nullptr);
      ::close(port.fd);
    }
    ports_.clear();
    scanned_ = false;
  }

  std::mutex mutex_;
  std::string procRoot_ = "/proc/sys/dev/parport";
  std::string devicePrefix_ = "/dev/parport";
  int (*ioctl_)(int, unsigned long, void*) = SystemIoctl;
  bool scanned_ = false;
  std::vector<Parport> ports_;
};

Parports& Ports() {
  // Built on the first call of any entry point; its destructor runs Forget.
  static Parports ports;
  return ports;
}

// Assembles T from consecutive byte addresses, low byte first: a 16-bit read at 0x378 takes data
// as the low byte and status as the high byte. Each byte is a separate locked access.
template <typename T>
T ReadWide(uint32_t port) {
  T value = 0;
  for (unsigned i = 0; i < sizeof(T); ++i) value |= static_cast<T>(static_cast<T>(Ports().Read(port + i)) << (8 * i));
  return value;
}

template <typename T>
void WriteWide(uint32_t port, T value) {
  // Bytes that land on the status register or on no register are dropped by Write.
  for (unsigned i = 0; i < sizeof(T); ++i) Ports().Write(port + i, static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

extern "C" {

uint8_t DlPortReadPortUchar(uint32_t port) { return Ports().Read(port); }
uint16_t DlPortReadPortUshort(uint32_t port) { return ReadWide<uint16_t>(port); }
uint32_t DlPortReadPortUlong(uint32_t port) { return ReadWide<uint32_t>(port); }
void DlPortWritePortUchar(uint32_t port, uint8_t value) { Ports().Write(port, value); }
void DlPortWritePortUshort(uint32_t port, uint16_t value) { WriteWide(port, value); }
void DlPortWritePortUlong(uint32_t port, uint32_t value) { WriteWide(port, value); }

// Every element reads the same address again; a null buffer or a count of 0 does nothing.
void DlPortReadPortBufferUchar(uint32_t port, uint8_t* buffer, uint32_t count) {
  for (uint32_t i = 0; buffer != nullptr && i < count; ++i) buffer[i] = DlPortReadPortUchar(port);
}
void DlPortReadPortBufferUshort(uint32_t port, uint16_t* buffer, uint32_t count) {
  for (uint32_t i = 0; buffer != nullptr && i < count; ++i) buffer[i] = DlPortReadPortUshort(port);
}
void DlPortReadPortBufferUlong(uint32_t port, uint32_t* buffer, uint32_t count) {
  for (uint32_t i = 0; buffer != nullptr && i < count; ++i) buffer[i] = DlPortReadPortUlong(port);
}
void DlPortWritePortBufferUchar(uint32_t port, const uint8_t* buffer, uint32_t count) {
  for (uint32_t i = 0; buffer != nullptr && i < count; ++i) DlPortWritePortUchar(port, buffer[i]);
}
void DlPortWritePortBufferUshort(uint32_t port, const uint16_t* buffer, uint32_t count) {
  for (uint32_t i = 0; buffer != nullptr && i < count; ++i) DlPortWritePortUshort(port, buffer[i]);
}
void DlPortWritePortBufferUlong(uint32_t port, const uint32_t* buffer, uint32_t count) {
  for (uint32_t i = 0; buffer != nullptr && i < count; ++i) DlPortWritePortUlong(port, buffer[i]);
}

#ifdef MARKWISE_STANDIN_SEAM
// Points the library at another proc folder, device prefix and ioctl function, releasing any ports
// already claimed.
void DlPortSeamConfigure(const char* procRoot, const char* devicePrefix, StandinIoctlFn ioctlFunction) {
  Ports().Configure(procRoot, devicePrefix, ioctlFunction);
}
#endif

}  // extern "C"
