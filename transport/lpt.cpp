/*
 * Drives a PC parallel port by writing its registers through a port I/O library loaded at run
 * time. On an NT platform, LptOpen first connects to the service manager and installs and starts
 * the kernel driver, then loads the library and resolves its entry points; a failing step undoes
 * the steps before it in reverse. LptWrite sends each byte by polling the busy and paper-end pins
 * and then pulsing the strobe. driverWasInstalled_ and driverWasRunning_ record what was there
 * already, so that teardown stops and removes only what this object set up.
 */
#include "transport/lpt.h"

#include <iterator>
#include <optional>

#include "platform/clock.h"

namespace transport {
namespace {

// All twelve must be there for the port to open, though only the first and fourth are called.
constexpr const char* kEntryPointNames[12] = {
    "DlPortReadPortUchar",        "DlPortReadPortUshort",        "DlPortReadPortUlong",
    "DlPortWritePortUchar",       "DlPortWritePortUshort",       "DlPortWritePortUlong",
    "DlPortReadPortBufferUchar",  "DlPortReadPortBufferUshort",  "DlPortReadPortBufferUlong",
    "DlPortWritePortBufferUchar", "DlPortWritePortBufferUshort", "DlPortWritePortBufferUlong",
};
// Positions of the byte-wide read and write names in kEntryPointNames.
constexpr size_t kReadPortUchar = 0;
constexpr size_t kWritePortUchar = 3;

constexpr const char* kPortIoLibrary = "DLPortIO.dll";
constexpr const char* kDriverDisplayName = "DriverLINX Port I/O Driver";
constexpr const char* kDriverLoadOrderGroup = "SST miniport drivers";
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// Offsets from the port's base address.
constexpr uint16_t kDataRegister = 0;
constexpr uint16_t kStatusRegister = 1;
constexpr uint16_t kControlRegister = 2;

// Control register values while strobing: init high, select-in asserted, auto-feed off, interrupt off,
// data lines driven; bit 0 asserts the strobe (pin 1 low).
constexpr uint8_t kControlStrobeAsserted = 0x0D;
// The same value with bit 0 clear, which releases the strobe.
constexpr uint8_t kControlStrobeReleased = 0x0C;

struct PinSource {
  // Register offset from the base address.
  uint16_t reg;
  // Bit within that register.
  uint8_t bit;
  bool inverted;  // the PC port inverts this line between pin and register
};

// Indexed by pin number 1..17; pins 18 to 25 are ground.
constexpr PinSource kPins[18] = {
    {},
    {kControlRegister, 0, true},   // 1 strobe
    {kDataRegister, 0, false},     // 2..9 data
    {kDataRegister, 1, false},     //
    {kDataRegister, 2, false},     //
    {kDataRegister, 3, false},     //
    {kDataRegister, 4, false},     //
    {kDataRegister, 5, false},     //
    {kDataRegister, 6, false},     //
    {kDataRegister, 7, false},     //
    {kStatusRegister, 6, false},   // 10 acknowledge
    {kStatusRegister, 7, true},    // 11 busy
    {kStatusRegister, 5, false},   // 12 paper end
    {kStatusRegister, 4, false},   // 13 select
    {kControlRegister, 1, true},   // 14 auto-feed
    {kStatusRegister, 3, false},   // 15 error
    {kControlRegister, 2, false},  // 16 init
    {kControlRegister, 3, true},   // 17 select-in
};

}  // namespace

// Uses the system clock, the system's service manager and the platform's own NT check.
LptPort::LptPort() : LptPort(platform::SystemClock(), platform::SystemServiceManager(), platform::OnNtPlatform()) {}

LptPort::LptPort(platform::Clock& clock, platform::ServiceManager* serviceManager, bool ntPlatform)
    : clock_(clock), serviceManager_(serviceManager), platformIsNt_(ntPlatform) {}

// Returns 0 when the port is open and 1 otherwise; an open port is closed first. A port number
// outside 1 to 8 fails before anything else is touched. After a failed close, open_ and the
// library are kept, so PortIoOpen returns at once and the call succeeds on the old library with
// the new base address.
int LptPort::LptOpen(uint8_t portNumber, uint16_t baseAddress) {
  if (open_) PortIoClose();
  if (portNumber < 1 || portNumber > 8) return 1;
  LptInit(portNumber, baseAddress);
  PortIoOpen();
  return open_ ? 0 : 1;
}

// Returns 0 even when the close did not finish.
int LptPort::LptClose() {
  PortIoClose();
  return 0;
}

// Returns length when every byte went out and 0 otherwise; bytes sent before a timeout stay sent.
// A length of zero or less sends nothing and is returned as it is.
int32_t LptPort::LptWrite(const void* data, int32_t length) {
  if (!open_) return 0;
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (int32_t i = 0; i < length; ++i)
    if (WaitAndStrobe(bytes[i]) != 1) return 0;
  return length;
}

uint8_t LptPort::ReadPin(uint8_t pin) {
  // Pin 0, the ground pins 18 to 25 and anything above them read 0.
  if (pin == 0 || pin >= std::size(kPins)) return 0;
  const PinSource& source = kPins[pin];
  const uint8_t level = (PortIn(static_cast<uint16_t>(baseAddress_ + source.reg)) >> source.bit) & 1u;
  // Undoes the port's inversion, giving the level at the pin. Example: busy is status bit 7,
  // inverted, so a register of 0x80 gives bit 1 and pin level 0, not busy.
  return source.inverted ? level ^ 1u : level;
}

uint8_t LptPort::ReadBusyPin() { return ReadPin(11); }
uint8_t LptPort::ReadPaperEndPin() { return ReadPin(12); }
uint8_t LptPort::ReadErrorPin() { return ReadPin(15); }

int LptPort::WaitAndStrobe(uint8_t value) {
  // Example of the wrap: start 0xFFFFFFF0 and now 0x10 give a difference of 0x20, 32 ticks.
  const uint32_t start = clock_.TickCount();
  // Polls with no pause until the printer is neither busy nor out of paper.
  while (ReadBusyPin() == 1 || ReadPaperEndPin() == 1) {
    // Unsigned difference: right across the wrap of the tick count.
    if (static_cast<uint32_t>(clock_.TickCount() - start) > BusyTimeoutMs) return 0;
  }
  // 1 means the byte was sent, 0 means the wait timed out.
  StrobeData(value);
  return 1;
}

void LptPort::StrobeData(uint8_t value) {
  // The data is put on the lines before the strobe pulse, which is an assert followed at once by a
  // release.
  PortOut(static_cast<uint16_t>(baseAddress_ + kDataRegister), value);
  PortOut(static_cast<uint16_t>(baseAddress_ + kControlRegister), kControlStrobeAsserted);
  PortOut(static_cast<uint16_t>(baseAddress_ + kControlRegister), kControlStrobeReleased);
}

uint8_t LptPort::PortIn(uint16_t port) {
  // When the port is closed or unresolved, reads give 0xFF, so every non-inverted pin reads 1 and
  // every inverted pin reads 0.
  if (!open_ || readPortUchar_ == nullptr) return 0xFF;
  return readPortUchar_(port);
}

void LptPort::PortOut(uint16_t port, uint8_t value) {
  // Writes are dropped while the port is closed.
  if (!open_ || writePortUchar_ == nullptr) return;
  writePortUchar_(port, value);
}

void LptPort::LptInit(uint8_t portNumber, uint16_t baseAddress) {
  // The platform check is taken again at each open.
  onNtPlatform_ = platformIsNt_;
  driverFolder_ = platform::LibraryDirectory();
  // A port whose close failed keeps its library and driver: forgetting them here would leave the
  // library loaded for good and, on a re-open, mistake our own driver service for one found installed.
  if (library_ == nullptr) open_ = false;
  // Clears the message left by any earlier driver failure.
  lastDriverError_.clear();
  SetLptPort(portNumber, baseAddress);
}

void LptPort::SetLptPort(uint8_t portNumber, uint16_t baseAddress) {
  // Only the base address is kept; the port number just decides whether it is taken.
  if (portNumber >= 1 && portNumber <= 8) baseAddress_ = baseAddress;
}

void LptPort::PortIoOpen() {
  // A port kept open by a failed close is reused as it is.
  if (open_) return;
  if (onNtPlatform_) {
    // Setup order: service manager, driver service, driver running, then library; each failure
    // undoes only what came before it.
    if (!ConnectSCM()) return;
    if (!DriverInstall()) {
      DisconnectSCM();
      return;
    }
    if (!DriverStart()) {
      DriverRemove();
      DisconnectSCM();
      return;
    }
  }
  // From the program's folder by full path: a search order that reaches the working directory would
  // load whatever file of that name lies there.
  library_ = platform::LoadLibraryByName(kPortIoLibrary);
  // Open only when the library loads and every entry point resolves.
  if (library_ != nullptr && ResolveEntryPoints()) open_ = true;
  if (!open_) {
    // Reverses the driver setup; DriverStop and DriverRemove leave alone a driver that was running
    // or installed before.
    if (onNtPlatform_) {
      DriverStop();
      DriverRemove();
      DisconnectSCM();
    }
    if (library_ != nullptr) {
      platform::UnloadLibrary(library_);
      ForgetLibrary();
    }
  }
}

void LptPort::PortIoClose() {
  if (!open_) return;
  if (onNtPlatform_) {
    // A failing driver step ends the close here, leaving open_ set and the library loaded, so a
    // later LptOpen or close tries again.
    if (!DriverStop()) return;
    if (!DriverRemove()) return;
    DisconnectSCM();
  }
  // open_ is cleared only once the library has been unloaded.
  if (platform::UnloadLibrary(library_)) {
    ForgetLibrary();
    open_ = false;
  }
}

bool LptPort::ResolveEntryPoints() {
  for (size_t i = 0; i < entryPoints_.size(); ++i) {
    entryPoints_[i] = platform::FindSymbol(library_, kEntryPointNames[i]);
    // One missing symbol fails the whole set; entries filled before it are cleared by
    // ForgetLibrary in PortIoOpen.
    if (entryPoints_[i] == nullptr) return false;
  }
  readPortUchar_ = reinterpret_cast<ReadPortUcharFn>(entryPoints_[kReadPortUchar]);
  writePortUchar_ = reinterpret_cast<WritePortUcharFn>(entryPoints_[kWritePortUchar]);
  return true;
}

void LptPort::ForgetLibrary() {
  library_ = nullptr;
  entryPoints_.fill(nullptr);
  readPortUchar_ = nullptr;
  writePortUchar_ = nullptr;
}

bool LptPort::DriverError(const char* step, int32_t code) {
  // Keeps only the latest failure, as "step: Error #code", and returns false so callers can return
  // the call directly.
  lastDriverError_ = std::string(step) + ": Error #" + std::to_string(code);
  return false;
}

platform::ServiceHandle LptPort::OpenDriverService(uint32_t access) {
  if (serviceManager_ == nullptr) return nullptr;
  return serviceManager_->Open(scm_, kPortIoServiceName, access);
}

// Gives -1 when there is no manager to ask.
int32_t LptPort::LastScmError() { return serviceManager_ != nullptr ? serviceManager_->LastError() : -1; }

bool LptPort::ConnectSCM() {
  // A platform that asks for the driver but gives no manager to install it with.
  if (serviceManager_ == nullptr) return DriverError("ConnectSCM", -1);
  using namespace platform::svc;
  // First asks for the right to create services as well as to connect, enumerate and query the
  // lock.
  scm_ = serviceManager_->OpenManager(kManagerConnect | kManagerCreateService | kManagerEnumerateService |
                                      kManagerQueryLockStatus);
  if (scm_ == nullptr && LastScmError() == kErrorAccessDenied) {
    // Without the right to create, a driver that is already installed can still be started.
    scm_ = serviceManager_->OpenManager(kManagerConnect | kManagerEnumerateService | kManagerQueryLockStatus);
  }
  if (scm_ == nullptr) return DriverError("ConnectSCM", LastScmError());
  return true;
}

void LptPort::DisconnectSCM() {
  // scm_ is set only by ConnectSCM after serviceManager_ has been checked, so a non-null scm_
  // means there is a manager.
  if (scm_ == nullptr) return;
  serviceManager_->Close(scm_);
  scm_ = nullptr;
}

std::string LptPort::DriverFilePath() const {
  // The driver file is looked for in the library directory, named after the service with a .SYS
  // ending.
  return driverFolder_ + kPathSeparator + kPortIoServiceName + ".SYS";
}

bool LptPort::DriverInstall() {
  using namespace platform::svc;
  driverWasInstalled_ = false;
  // An existing service is used as found and marked, so DriverRemove leaves it installed.
  if (platform::ServiceHandle existing = OpenDriverService(kQueryStatus)) {
    driverWasInstalled_ = true;
    serviceManager_->Close(existing);
    return true;
  }
  platform::ServiceParameters parameters;
  parameters.serviceName = kPortIoServiceName;
  parameters.displayName = kDriverDisplayName;
  // A kernel driver started on demand, with rights to delete, start, stop and query it.
  parameters.desiredAccess = kDelete | kStart | kStop | kQueryStatus;
  parameters.serviceType = kKernelDriver;
  parameters.startType = kDemandStart;
  parameters.errorControl = kErrorNormal;
  parameters.binaryPath = DriverFilePath();
  parameters.loadOrderGroup = kDriverLoadOrderGroup;
  platform::ServiceHandle created = serviceManager_ ? serviceManager_->Create(scm_, parameters) : nullptr;
  if (created == nullptr) return DriverError("DriverInstall", LastScmError());
  // The handle is closed at once; later steps open the service again by name with the access they
  // need.
  serviceManager_->Close(created);
  return true;
}

bool LptPort::DriverStart() {
  using namespace platform::svc;
  driverWasRunning_ = false;
  platform::ServiceHandle service = OpenDriverService(kQueryStatus);
  if (service == nullptr) return DriverError("DriverStart", LastScmError());
  std::optional<int32_t> error;
  uint32_t state = 0;
  if (!serviceManager_->QueryState(service, state)) {
    error = LastScmError();
  } else if (state == kRunning) {
    // Already running: marked so that DriverStop leaves it running.
    driverWasRunning_ = true;
  } else if (state == kStopped) {
    // Starting needs a handle of its own with start access.
    platform::ServiceHandle starter = OpenDriverService(kStart);
    if (starter == nullptr) {
      error = LastScmError();
    } else {
      if (!serviceManager_->Start(starter)) error = LastScmError();
      serviceManager_->Close(starter);
    }
  } else {
    error = -1;  // still starting, stopping or paused: not ours to decide
  }
  // The query handle is closed on every path before any error is reported.
  serviceManager_->Close(service);
  if (error) return DriverError("DriverStart", *error);
  return true;
}

bool LptPort::DriverStop() {
  // A driver that was already running at open is never stopped.
  if (driverWasRunning_) return true;
  return OnDriverService("DriverStop", platform::svc::kStop | platform::svc::kQueryStatus,
                         &platform::ServiceManager::Stop);
}

bool LptPort::DriverRemove() {
  // A driver that was already installed at open is never removed.
  if (driverWasInstalled_) return true;
  return OnDriverService("DriverRemove", platform::svc::kDelete, &platform::ServiceManager::Remove);
}

bool LptPort::OnDriverService(const char* step, uint32_t access,
                              bool (platform::ServiceManager::*action)(platform::ServiceHandle)) {
  platform::ServiceHandle service = OpenDriverService(access);
  if (service == nullptr) return DriverError(step, LastScmError());
  const bool done = (serviceManager_->*action)(service);
  // The error is read before the handle is closed, so the code reported belongs to the action.
  const int32_t error = done ? 0 : LastScmError();
  serviceManager_->Close(service);
  if (!done) return DriverError(step, error);
  return true;
}

}  // namespace transport
