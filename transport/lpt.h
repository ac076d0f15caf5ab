#pragma once
// The parallel port, driven register by register through the port I/O library ("DLPortIO.dll"): for
// every byte the module waits until the printer's BUSY and paper-end lines are low, puts the byte on the
// data lines and pulses the strobe itself. Where the platform needs it (the NT family), the library's
// kernel driver is installed and started as a service while the port is open, and stopped and removed
// at close; a service that was there or running before is left as it was.
//
// The program uses one LptPort for its whole run. Results follow the module's callers: LptOpen gives 0
// when the port is open afterwards and 1 when not; the driver steps give false and leave their text in
// LastDriverError(). Nothing is shown or logged here.
#include <array>
#include <cstdint>
#include <string>

#include "platform/dynlib.h"
#include "platform/service_manager.h"

namespace platform {
class Clock;
}

namespace transport {

// The longest wait for one byte while the printer is busy or out of paper.
inline constexpr uint32_t BusyTimeoutMs = 15000;

// The driver's service name, also the stem of its file name.
inline constexpr const char* kPortIoServiceName = "DLPortIO";

class LptPort {
 public:
  // The machine's own clock, service manager and platform family.
  LptPort();
  // serviceManager may be null: then the driver steps fail where ntPlatform asks for them.
  LptPort(platform::Clock& clock, platform::ServiceManager* serviceManager, bool ntPlatform);
  LptPort(const LptPort&) = delete;
  LptPort& operator=(const LptPort&) = delete;
  // Like the program at its end, leaves the port (library, driver) as it is.
  ~LptPort() = default;

  // Opens the port with the I/O base address for port numbers 1 to 8: 0 when open afterwards, 1 when
  // not. An open port is closed first. Any other port number opens nothing and gives 1.
  int LptOpen(uint8_t portNumber, uint16_t baseAddress);
  // Closes the port; always 0. A close whose driver steps or unload fail leaves the port open.
  int LptClose();
  // Sends the bytes in order: length when all went out (also for a length of 0 or less), 0 when the
  // port is not open or a byte waited more than BusyTimeoutMs; the bytes before that one were sent.
  int32_t LptWrite(const void* data, int32_t length);

  // The electrical level (1 = high) of a pin of the 25-pin connector, with the PC port's inversions
  // undone; 0 for pin 0 and pins above 17, without port access.
  uint8_t ReadPin(uint8_t pin);
  uint8_t ReadBusyPin();      // pin 11: 1 while the printer is busy
  uint8_t ReadPaperEndPin();  // pin 12: 1 while the printer is out of paper
  uint8_t ReadErrorPin();     // pin 15, active low: 0 when the printer reports an error

  // Waits (polling without sleep) until BUSY and paper end are low, then strobes: 1, or 0 after more
  // than BusyTimeoutMs on the clock, with nothing written.
  int WaitAndStrobe(uint8_t value);
  // The byte on the data lines, then the strobe asserted and released.
  void StrobeData(uint8_t value);

  // Register access; a port that is not open reads 0xFF and writes nothing.
  uint8_t PortIn(uint16_t port);
  void PortOut(uint16_t port, uint8_t value);

  void LptInit(uint8_t portNumber, uint16_t baseAddress);
  // Ports 1 to 8 take the base address; any other number leaves the previous one.
  void SetLptPort(uint8_t portNumber, uint16_t baseAddress);
  void PortIoOpen();
  void PortIoClose();
  bool IsPortIoOpen() const { return open_; }

  bool ConnectSCM();
  void DisconnectSCM();
  bool DriverInstall();
  bool DriverStart();
  bool DriverStop();
  bool DriverRemove();

  uint16_t BaseAddress() const { return baseAddress_; }
  bool OnNtPlatform() const { return onNtPlatform_; }
  bool DriverWasInstalled() const { return driverWasInstalled_; }
  bool DriverWasRunning() const { return driverWasRunning_; }
  const std::string& LastDriverError() const { return lastDriverError_; }
  // The driver file that DriverInstall registers: the program's folder, not the working directory.
  std::string DriverFilePath() const;

 private:
  using ReadPortUcharFn = uint8_t (*)(uint32_t port);
  using WritePortUcharFn = void (*)(uint32_t port, uint8_t value);

  bool ResolveEntryPoints();
  void ForgetLibrary();
  // Writes "<step>: Error #<code>" into LastDriverError and fails.
  bool DriverError(const char* step, int32_t code);
  platform::ServiceHandle OpenDriverService(uint32_t access);
  // Opens the driver's service with access, does action on it and closes it; a failure is the step's.
  bool OnDriverService(const char* step, uint32_t access,
                       bool (platform::ServiceManager::*action)(platform::ServiceHandle));
  // The manager's last error; -1 when there is no manager.
  int32_t LastScmError();

  platform::Clock& clock_;
  platform::ServiceManager* serviceManager_;
  bool platformIsNt_;

  uint16_t baseAddress_ = 0;
  bool onNtPlatform_ = false;
  std::string driverFolder_;
  bool open_ = false;
  platform::LibraryHandle library_ = nullptr;
  std::array<void*, 12> entryPoints_{};
  ReadPortUcharFn readPortUchar_ = nullptr;
  WritePortUcharFn writePortUchar_ = nullptr;
  platform::ServiceHandle scm_ = nullptr;
  bool driverWasInstalled_ = false;
  bool driverWasRunning_ = false;
  std::string lastDriverError_;
};

}  // namespace transport
