#pragma once
// A service manager double holding one machine's worth of services, that checks the access each call
// needs as the real one does, answers the real error codes, and logs every call.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/service_manager.h"

namespace fakes {

class FakeServiceManager final : public platform::ServiceManager {
 public:
  struct Service {
    uint32_t state = platform::svc::kStopped;
    platform::ServiceParameters parameters;
  };

  // The machine: installed services by name.
  std::map<std::string, Service> services;
  // Opening the manager with the create right is refused (access denied), as for a user who may not
  // install drivers.
  bool refuseCreateRight = false;
  // The state a service is in right after Create.
  uint32_t createdState = platform::svc::kStopped;
  // Errors to answer instead of doing the call; 0: do it.
  int32_t openManagerError = 0;
  int32_t startError = 0;
  int32_t stopError = 0;
  int32_t removeError = 0;
  // Every call with its arguments, e.g. "OpenManager(0x17)", "Open(DLPortIO,0x4)", "Start(DLPortIO)".
  std::vector<std::string> calls;

  // Handles given out and not closed yet.
  size_t OpenHandles() const { return handles_.size(); }
  bool Installed(const std::string& name) const { return services.count(name) != 0; }
  // The log entries that name the call, e.g. Calls("Create").
  std::vector<std::string> Calls(const std::string& call) const;

  platform::ServiceHandle OpenManager(uint32_t access) override;
  platform::ServiceHandle Open(platform::ServiceHandle manager, const std::string& serviceName,
                               uint32_t access) override;
  platform::ServiceHandle Create(platform::ServiceHandle manager,
                                 const platform::ServiceParameters& parameters) override;
  bool QueryState(platform::ServiceHandle service, uint32_t& currentState) override;
  bool Start(platform::ServiceHandle service) override;
  bool Stop(platform::ServiceHandle service) override;
  bool Remove(platform::ServiceHandle service) override;
  bool Close(platform::ServiceHandle handle) override;
  int32_t LastError() override { return lastError_; }

 private:
  struct Handle {
    bool manager = false;
    std::string service;
    uint32_t access = 0;
  };

  platform::ServiceHandle NewHandle(Handle handle);
  // The handle's service when it is a service handle with all the access needed, else the error set.
  Service* Use(platform::ServiceHandle service, uint32_t access, const char* call);
  bool Fail(int32_t error);
  platform::ServiceHandle FailHandle(int32_t error);

  std::map<platform::ServiceHandle, Handle> handles_;
  uintptr_t next_ = 0x100;
  int32_t lastError_ = 0;
};

}  // namespace fakes
