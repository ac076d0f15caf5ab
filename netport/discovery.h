#pragma once
// Finding the printers on the local networks: the identity query broadcast on every adapter's subnet, and
// the addresses of all who answer written into the caller's area.
#include <chrono>
#include <cstddef>

namespace netport {

// The caller's area for the address list.
inline constexpr size_t kAddressListSize = 1024;

struct DiscoveryWaits {
  std::chrono::microseconds writable = std::chrono::seconds(1);
  std::chrono::microseconds reply = std::chrono::seconds(1);  // after the query and after every answer
};

// NetGetPrinterIP with its waits as a parameter.
int DiscoverPrinters(char* area, const DiscoveryWaits& waits);
int NetGetPrinterIP(char* area);

}  // namespace netport
