#pragma once
// The machine's network adapters as discovery walks them: in the platform's order, each with its IPv4
// addresses in order and every address with its mask, as dotted-decimal texts. Read afresh on every call,
// through a provider that a test may replace with a table of its own.
#include <string>
#include <vector>

namespace netport {

struct AdapterAddress {
  std::string address;
  std::string mask;
};

struct Adapter {
  std::string name;
  std::vector<AdapterAddress> addresses;
};

enum class AdapterQuery {
  Table,         // adapters holds the table (possibly empty)
  NoData,        // the machine has no adapter
  NotSupported,  // the platform cannot answer the question at all
  Failed,        // the table could not be fetched
};

struct AdapterTable {
  AdapterQuery query = AdapterQuery::Failed;
  std::vector<Adapter> adapters;
};

using AdapterProvider = AdapterTable (*)();

// The platform's table: here the IPv4 interfaces that are up, loopback included.
AdapterTable PlatformAdapterTable();

AdapterTable CurrentAdapterTable();
// Null restores the platform's table.
void SetAdapterProvider(AdapterProvider provider);

}  // namespace netport
