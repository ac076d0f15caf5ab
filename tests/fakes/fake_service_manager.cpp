/*
 * Stands in for the platform service manager by keeping installed services in the public services
 * map, handing out opaque handles that remember their kind and the access asked for, and appending
 * one entry per call to the calls log. Open and Create resolve the manager handle themselves,
 * while the service calls go through Use, which resolves the handle, logs the call under the
 * service's name and runs the handle, access and existence checks in a fixed order. The first
 * check that fails sets lastError_ for LastError and the call answers false or a null handle. The
 * start, stop and remove error fields are checked only after Use succeeds, so an injected error
 * never hides a bad handle.
 */
#include "fake_service_manager.h"

#include <cstdio>

namespace fakes {
namespace {

constexpr int32_t kErrorInvalidHandle = 6;
constexpr int32_t kErrorServiceExists = 1073;
constexpr int32_t kErrorServiceAlreadyRunning = 1056;
constexpr int32_t kErrorServiceNotActive = 1062;

// The buffer fits any 32-bit value: "0x", at most eight hex digits and the terminator make 11
// bytes.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

}  // namespace

// An entry matches only when it starts with the name followed by "(", so Calls("Open") finds
// "Open(...)" entries but not "OpenManager(...)". Calls("Close") finds nothing, because Close logs
// no parenthesis.
std::vector<std::string> FakeServiceManager::Calls(const std::string& call) const {
  std::vector<std::string> found;
  for (const std::string& entry : calls)
    if (entry.compare(0, call.size() + 1, call + "(") == 0) found.push_back(entry);
  return found;
}

// Keys count up from 0x100 and are cast to pointers without ever being dereferenced, so no handle
// is null and no two handles given out are equal.
platform::ServiceHandle FakeServiceManager::NewHandle(Handle handle) {
  const auto key = reinterpret_cast<platform::ServiceHandle>(next_++);
  handles_[key] = std::move(handle);
  return key;
}

// Always answers false, so a caller can write return Fail(error).
bool FakeServiceManager::Fail(int32_t error) {
  lastError_ = error;
  return false;
}

platform::ServiceHandle FakeServiceManager::FailHandle(int32_t error) {
  lastError_ = error;
  return nullptr;
}

platform::ServiceHandle FakeServiceManager::OpenManager(uint32_t access) {
  calls.push_back("OpenManager(" + Hex(access) + ")");
  // An injected error wins over refuseCreateRight. The refusal applies only when the create right
  // is among the bits asked for.
  if (openManagerError != 0) return FailHandle(openManagerError);
  if (refuseCreateRight && (access & platform::svc::kManagerCreateService) != 0)
    return FailHandle(platform::svc::kErrorAccessDenied);
  return NewHandle({true, {}, access});
}

platform::ServiceHandle FakeServiceManager::Open(platform::ServiceHandle manager, const std::string& serviceName,
                                                 uint32_t access) {
  // The entry is logged before any check, so failed opens also appear in calls.
  calls.push_back("Open(" + serviceName + "," + Hex(access) + ")");
  const auto it = handles_.find(manager);
  if (it == handles_.end() || !it->second.manager) return FailHandle(kErrorInvalidHandle);
  if (!Installed(serviceName)) return FailHandle(platform::svc::kErrorServiceDoesNotExist);
  // The access asked for is not checked here. It is stored on the handle and checked later by Use.
  return NewHandle({false, serviceName, access});
}

platform::ServiceHandle FakeServiceManager::Create(platform::ServiceHandle manager,
                                                   const platform::ServiceParameters& parameters) {
  calls.push_back("Create(" + parameters.serviceName + ")");
  const auto it = handles_.find(manager);
  if (it == handles_.end() || !it->second.manager) return FailHandle(kErrorInvalidHandle);
  if ((it->second.access & platform::svc::kManagerCreateService) == 0)
    return FailHandle(platform::svc::kErrorAccessDenied);
  // A duplicate name fails and leaves the service already installed unchanged.
  if (Installed(parameters.serviceName)) return FailHandle(kErrorServiceExists);
  services[parameters.serviceName] = Service{createdState, parameters};
  // The new handle carries parameters.desiredAccess, which bounds what Start, Stop or Remove may
  // do through it.
  return NewHandle({false, parameters.serviceName, parameters.desiredAccess});
}

FakeServiceManager::Service* FakeServiceManager::Use(platform::ServiceHandle service, uint32_t access,
                                                     const char* call) {
  const auto it = handles_.find(service);
  // An unknown handle is logged as "?". A manager handle is logged with an empty name, because its
  // service field is empty.
  const std::string name = it != handles_.end() ? it->second.service : "?";
  calls.push_back(std::string(call) + "(" + name + ")");
  int32_t error = 0;
  const auto found = services.find(name);
  if (it == handles_.end() || it->second.manager)
    error = kErrorInvalidHandle;
  else if ((it->second.access & access) != access)
    error = platform::svc::kErrorAccessDenied;
  else if (found == services.end())
    error = platform::svc::kErrorServiceDoesNotExist;
  // found is dereferenced only when every check passed, which includes found not being the end.
  if (error == 0) return &found->second;
  Fail(error);
  return nullptr;
}

bool FakeServiceManager::QueryState(platform::ServiceHandle service, uint32_t& currentState) {
  Service* target = Use(service, platform::svc::kQueryStatus, "QueryState");
  if (target == nullptr) return false;
  currentState = target->state;
  return true;
}

bool FakeServiceManager::Start(platform::ServiceHandle service) {
  Service* target = Use(service, platform::svc::kStart, "Start");
  if (target == nullptr) return false;
  if (startError != 0) return Fail(startError);
  // Start works only from kStopped. Any other state, including a createdState other than kStopped,
  // answers the already-running error.
  if (target->state != platform::svc::kStopped) return Fail(kErrorServiceAlreadyRunning);
  target->state = platform::svc::kRunning;
  return true;
}

bool FakeServiceManager::Stop(platform::ServiceHandle service) {
  Service* target = Use(service, platform::svc::kStop, "Stop");
  if (target == nullptr) return false;
  if (stopError != 0) return Fail(stopError);
  // Stop works from any state except kStopped.
  if (target->state == platform::svc::kStopped) return Fail(kErrorServiceNotActive);
  target->state = platform::svc::kStopped;
  return true;
}

bool FakeServiceManager::Remove(platform::ServiceHandle service) {
  // The lookup is made before Use. Use succeeding proves it found a service handle, so it->second
  // is valid below.
  const auto it = handles_.find(service);
  Service* target = Use(service, platform::svc::kDelete, "Remove");
  if (target == nullptr) return false;
  if (removeError != 0) return Fail(removeError);
  // The handle stays in handles_ until Close, and any later Use of it answers does-not-exist.
  services.erase(it->second.service);
  return true;
}

bool FakeServiceManager::Close(platform::ServiceHandle handle) {
  calls.push_back("Close");
  // This works for either kind of handle. A handle that is unknown or already closed answers
  // invalid-handle.
  if (handles_.erase(handle) == 0) return Fail(kErrorInvalidHandle);
  return true;
}

}  // namespace fakes
