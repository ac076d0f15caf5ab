#include "netport/discovery.h"

#include <new>
#include <string>

#include "netport/adapters.h"
#include "netport/channel.h"
#include "netport/primitives.h"
#include "netport/replies.h"
#include "netport/sockets.h"

namespace netport {
namespace {

// Discovery's sockets never leave the call, so they are not among the library's held sockets.
class DiscoverySocket {
 public:
  DiscoverySocket() : s_(net::OpenSocket(net::SocketType::Datagram)) {}
  ~DiscoverySocket() {
    if (s_ != net::kNoSocket) net::Close(s_);
  }
  DiscoverySocket(const DiscoverySocket&) = delete;
  DiscoverySocket& operator=(const DiscoverySocket&) = delete;
  net::Socket get() const { return s_; }

 private:
  net::Socket s_;
};

bool HasUsableAddress(const Adapter& adapter) {
  if (adapter.addresses.empty()) return false;
  return !(adapter.addresses.size() == 1 && adapter.addresses.front().address == "0.0.0.0");
}

// Adds the address one answer carries. A text-form answer without "IP:" is not from a printer of ours; it
// is counted as received and otherwise ignored, rather than ending the whole search.
void TakeAddress(const ReplyArea& reply, AddressList& list) {
  if (!IsTextForm(reply)) {
    list.Add(RecordText(reply, kRecordAddressOffset));
    return;
  }
  const TaggedValue address = FindTaggedValue(reply, "IP:");
  if (address.result == TagResult::Found) list.Add(address.value);
}

// One adapter's pass: the query to its subnet's broadcast address, then every answer until none comes for
// one reply wait. False ends the whole search.
bool QueryAdapter(const std::string& broadcast, const DiscoveryWaits& waits, AddressList& list, int& datagrams) {
  if (!net::StartSocketLayer()) {
    net::StopSocketLayer();
    return false;
  }
  const DiscoverySocket socket;
  const net::Socket s = socket.get();
  if (s == net::kNoSocket) return false;
  if (!net::EnableBroadcast(s)) return false;
  if (!BindAlongLadder(s)) return false;
  if (net::WaitWritable(s, waits.writable) <= 0) return false;
  if (net::SendTo(s, net::ParseIPv4(broadcast.c_str()), kInfoPort, kInfoQuery, sizeof kInfoQuery) < 0) {
    return false;
  }
  ReplyArea reply{};
  while (net::WaitReadable(s, waits.reply) > 0) {
    reply.fill('\0');
    if (net::ReceiveFrom(s, reply.data(), reply.size(), nullptr) < 0) return false;
    ++datagrams;
    TakeAddress(reply, list);
  }
  return true;
}

}  // namespace

int DiscoverPrinters(char* area, const DiscoveryWaits& waits) {
  try {
    const AdapterTable table = CurrentAdapterTable();
    switch (table.query) {
      case AdapterQuery::Table:
        break;
      case AdapterQuery::NotSupported:
        return -1;
      case AdapterQuery::NoData:
      case AdapterQuery::Failed:
        return 0;
    }
    int datagrams = 0;
    AddressList list(area, kAddressListSize);
    for (const Adapter& adapter : table.adapters) {
      if (!HasUsableAddress(adapter)) continue;
      const AdapterAddress& first = adapter.addresses.front();
      if (!QueryAdapter(DirectedBroadcast(first.address, first.mask), waits, list, datagrams)) return -1;
    }
    return datagrams;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int NetGetPrinterIP(char* area) { return DiscoverPrinters(area, DiscoveryWaits{}); }

}  // namespace netport
