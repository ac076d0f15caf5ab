/*
 * Builds the platform's adapter table from the getifaddrs list: each IPv4 entry that is up joins
 * the adapter named by its label up to any ':', and adapters keep the order of their first entry.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>

#include "netport/adapters.h"

namespace netport {
namespace {

std::string DottedText(const sockaddr* sa) {
  // A null or non-IPv4 sockaddr, like a failed conversion below, reads as 255.255.255.255.
  if (sa == nullptr || sa->sa_family != AF_INET) return "255.255.255.255";
  char text[INET_ADDRSTRLEN] = {};
  const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
  return inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) ? text : "255.255.255.255";
}

// An old-style alias ("eth0:1") is another address of the same interface.
std::string_view InterfaceName(const char* label) {
  const std::string_view name(label ? label : "");
  return name.substr(0, name.find(':'));
}

}  // namespace

AdapterTable PlatformAdapterTable() {
  ifaddrs* first = nullptr;
  if (getifaddrs(&first) != 0) {
    // ENOSYS or EOPNOTSUPP mean the platform cannot answer at all; any other error is a failed
    // fetch.
    return {errno == ENOSYS || errno == EOPNOTSUPP ? AdapterQuery::NotSupported : AdapterQuery::Failed, {}};
  }
  // Frees the list on every return from here on.
  const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> list(first, freeifaddrs);
  AdapterTable table{AdapterQuery::Table, {}};
  for (const ifaddrs* entry = first; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_UP) == 0) continue;
    const std::string_view name = InterfaceName(entry->ifa_name);
    auto adapter = std::find_if(table.adapters.begin(), table.adapters.end(),
                                [&](const Adapter& a) { return a.name == name; });
    if (adapter == table.adapters.end()) {
      // A new name appends an adapter, so "eth0" and "eth0:1" both land in one "eth0".
      adapter = table.adapters.insert(table.adapters.end(), Adapter{std::string(name), {}});
    }
    adapter->addresses.push_back({DottedText(entry->ifa_addr), DottedText(entry->ifa_netmask)});
  }
  // With no up IPv4 entry the table is empty and reported as NoData.
  if (table.adapters.empty()) table.query = AdapterQuery::NoData;
  return table;
}

}  // namespace netport
