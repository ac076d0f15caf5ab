#pragma once
// The platform's service control manager, as far as the parallel port module needs it to install, start,
// stop and remove the port I/O driver. Handles are opaque; null is "no handle". The numbers are the
// platform's own, since they travel to it unchanged and appear in error texts.
#include <cstdint>
#include <string>

namespace platform {

using ServiceHandle = void*;

namespace svc {

// Access rights to the manager.
inline constexpr uint32_t kManagerConnect = 0x0001;
inline constexpr uint32_t kManagerCreateService = 0x0002;
inline constexpr uint32_t kManagerEnumerateService = 0x0004;
inline constexpr uint32_t kManagerQueryLockStatus = 0x0010;

// Access rights to a service.
inline constexpr uint32_t kQueryStatus = 0x0004;
inline constexpr uint32_t kStart = 0x0010;
inline constexpr uint32_t kStop = 0x0020;
inline constexpr uint32_t kDelete = 0x10000;

// Service type, start type, error control.
inline constexpr uint32_t kKernelDriver = 1;
inline constexpr uint32_t kDemandStart = 3;
inline constexpr uint32_t kErrorNormal = 1;

// Current states.
inline constexpr uint32_t kStopped = 1;
inline constexpr uint32_t kStartPending = 2;
inline constexpr uint32_t kStopPending = 3;
inline constexpr uint32_t kRunning = 4;
inline constexpr uint32_t kContinuePending = 5;
inline constexpr uint32_t kPausePending = 6;
inline constexpr uint32_t kPaused = 7;

// Error codes.
inline constexpr int32_t kErrorAccessDenied = 5;
inline constexpr int32_t kErrorServiceDoesNotExist = 1060;

}  // namespace svc

struct ServiceParameters {
  std::string serviceName;
  std::string displayName;
  uint32_t desiredAccess = 0;
  uint32_t serviceType = 0;
  uint32_t startType = 0;
  uint32_t errorControl = 0;
  std::string binaryPath;
  std::string loadOrderGroup;  // empty: none
  // No tag, dependencies, account or password: the driver needs none.
};

class ServiceManager {
 public:
  virtual ~ServiceManager() = default;
  // The manager of the local machine, default database.
  virtual ServiceHandle OpenManager(uint32_t access) = 0;
  virtual ServiceHandle Open(ServiceHandle manager, const std::string& serviceName, uint32_t access) = 0;
  virtual ServiceHandle Create(ServiceHandle manager, const ServiceParameters& parameters) = 0;
  // The service's current state (svc::kStopped ...).
  virtual bool QueryState(ServiceHandle service, uint32_t& currentState) = 0;
  // Starts the service with no arguments.
  virtual bool Start(ServiceHandle service) = 0;
  // Asks the service to stop; does not wait for it to have stopped.
  virtual bool Stop(ServiceHandle service) = 0;
  // Marks the service for deletion.
  virtual bool Remove(ServiceHandle service) = 0;
  virtual bool Close(ServiceHandle handle) = 0;
  // The error code of the last call that failed, on this thread.
  virtual int32_t LastError() = 0;
};

// The machine's service manager; null where the platform has none.
ServiceManager* SystemServiceManager();

// True on the platform family that has the service manager and needs the port I/O driver installed.
bool OnNtPlatform();

}  // namespace platform
