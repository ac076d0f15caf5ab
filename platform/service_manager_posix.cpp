#include "platform/service_manager.h"

namespace platform {

// Register access here goes through the port I/O stand-in over ppdev; there is no driver to install.
ServiceManager* SystemServiceManager() { return nullptr; }

bool OnNtPlatform() { return false; }

}  // namespace platform
