// Printer discovery inside the test's own network namespace: on loopback with adapter tables of the test's
// making, and over veth links to private namespaces that stand for printers on other subnets.
#include "netport/discovery.h"

#include <sys/socket.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "core_support.h"
#include "netns_links.h"
#include "netport/adapters.h"
#include "netport/channel.h"
#include "netport/primitives.h"
#include "printer_peers.h"

namespace netport {
namespace {

using namespace std::chrono_literals;
using printer_peers::Datagram;
using printer_peers::RecordReply;
using printer_peers::UdpPrinterPeer;

// Short reply waits: what matters here is what is sent and written, not the length of the wait.
const DiscoveryWaits kQuick{1s, 300ms};

// GivenTable is installed as the adapter provider and returns a copy of this global, so a test
// changes what the library sees by assigning to it before Discover.
AdapterTable givenTable;
AdapterTable GivenTable() { return givenTable; }

Adapter MakeAdapter(std::vector<AdapterAddress> addresses) { return Adapter{"test", std::move(addresses)}; }
const Adapter kLoopback = MakeAdapter({{"127.0.0.1", "255.0.0.0"}});

UdpPrinterPeer::Options Printers(std::vector<std::string> answers, std::string address = "0.0.0.0",
                                 int netns = -1) {
  UdpPrinterPeer::Options options;
  options.address = std::move(address);
  options.answers = std::move(answers);
  options.netns = netns;
  return options;
}

class DiscoveryTest : public NetportCoreTest {
 protected:
  static constexpr char kCanary = '#';

  // Every test starts with one loopback adapter behind the provider. TearDown removes the provider
  // before the library state is reset.
  void SetUp() override {
    NetportCoreTest::SetUp();
    givenTable = {AdapterQuery::Table, {kLoopback}};
    SetAdapterProvider(GivenTable);
  }
  void TearDown() override {
    SetAdapterProvider(nullptr);
    NetportCoreTest::TearDown();
  }

  int Discover(const DiscoveryWaits& waits = kQuick) { return DiscoverPrinters(area.data(), waits); }
  // Reads up to the first zero byte, so it shows only what was written when a terminator was
  // written too.
  std::string Text() const { return std::string(area.data()); }
  // Checks that every byte from index from to the end still holds the canary.
  bool Untouched(size_t from = 0) const {
    return std::all_of(area.begin() + static_cast<long>(from), area.end(), [](char c) { return c == kCanary; });
  }

  // The caller's 1024 bytes, and more behind them to see that nothing lands there.
  std::vector<char> area = std::vector<char>(kAddressListSize + 64, kCanary);
};

TEST_F(DiscoveryTest, AnswersOfThePlatformsAdapterQuery) {
  // Only NotSupported answers -1. NoData, Failed and an empty table all answer 0, and none of them
  // writes anything, not even a terminator.
  const std::pair<AdapterQuery, int> cases[] = {
      {AdapterQuery::NoData, 0}, {AdapterQuery::NotSupported, -1}, {AdapterQuery::Failed, 0}, {AdapterQuery::Table, 0}};
  for (const auto& [query, result] : cases) {
    givenTable = {query, {}};
    EXPECT_EQ(Discover(), result) << static_cast<int>(query);
    EXPECT_TRUE(Untouched());
  }
}

TEST_F(DiscoveryTest, QueryGoesToTheSubnetsBroadcastAddress) {
  UdpPrinterPeer printer(Printers({}));
  // With no answer the result is 0 and the area stays untouched.
  EXPECT_EQ(Discover(), 0);
  EXPECT_TRUE(Untouched());
  ASSERT_EQ(printer.Received().size(), 1u);
  const Datagram query = printer.Received().front();
  EXPECT_EQ(query.payload, "BG");
  EXPECT_EQ(query.destination, "127.255.255.255");
  EXPECT_EQ(query.sourcePort, 6000);
}

TEST_F(DiscoveryTest, RecordAnswersInTheOrderReceived) {
  UdpPrinterPeer printers(Printers({RecordReply("192.168.1.100", "KQ", "1"), RecordReply("192.168.1.101", "KQ", "2")}));
  EXPECT_EQ(Discover(), 2);
  // Each address is followed by '@', in the order the answers arrived, and the list ends with a
  // zero byte. Untouched(size + 1) checks that nothing lies past that byte.
  EXPECT_EQ(Text(), "192.168.1.100@192.168.1.101@");
  EXPECT_TRUE(Untouched(Text().size() + 1));
}

TEST_F(DiscoveryTest, TextAnswers) {
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    int result;
    const char* text;  // null: the area is untouched
  };
  // The result counts the answers received, not the addresses written. An address is taken between
  // "IP:" and ';', so an answer without the ';' or without the tag adds nothing. A 40-byte record
  // gives an empty address, written as "@" alone.
  const Case cases[] = {
      {"address", {"ID:X;IP:192.168.1.7;"}, 1, "192.168.1.7@"},
      {"address without ';'", {"ID:MFC:KQ;IP:192.168.1.7"}, 1, nullptr},
      {"no address tag is skipped", {"ID:MFC:KQ;SN:1;", RecordReply("10.0.0.5", "", "")}, 2, "10.0.0.5@"},
      {"mixed forms", {RecordReply("10.0.0.5", "", ""), "ID:IP:10.0.0.6;"}, 2, "10.0.0.5@10.0.0.6@"},
      {"empty record address", {std::string(40, 'r')}, 1, "@"},
  };
  for (const Case& c : cases) {
    std::fill(area.begin(), area.end(), kCanary);
    UdpPrinterPeer printers(Printers(c.answers));
    EXPECT_EQ(Discover(), c.result) << c.name;
    if (c.text == nullptr) {
      EXPECT_TRUE(Untouched()) << c.name;
    } else {
      EXPECT_EQ(Text(), c.text) << c.name;
    }
  }
}

TEST_F(DiscoveryTest, AddressesThatWouldNotFitAreLeftOutButCounted) {
  // Each 15-character address takes 16 bytes with its '@'. A 64th would fill all 1024 bytes and
  // leave no room for the terminator, so only 63 are written (1008 bytes), while all 71 answers
  // are counted.
  std::vector<std::string> answers(70, RecordReply("255.255.255.255", "", ""));
  answers.insert(answers.begin() + 5, std::string(64, 'r') + std::string(2048 - 64, '7'));
  UdpPrinterPeer printers(Printers(answers));
  EXPECT_EQ(Discover(), 71);
  EXPECT_EQ(Text().size(), 63u * 16u);
  EXPECT_EQ(Text().substr(0, 32), "255.255.255.255@255.255.255.255@");
  EXPECT_TRUE(Untouched(kAddressListSize));
}

TEST_F(DiscoveryTest, AdapterWithoutAnAddressIsSkipped) {
  givenTable.adapters = {MakeAdapter({{"0.0.0.0", "0.0.0.0"}})};
  UdpPrinterPeer printer(Printers({RecordReply("10.0.0.5", "", "")}));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Discover(DiscoveryWaits{}), 0);
  EXPECT_LT(SecondsSince(start), 0.5);
  EXPECT_TRUE(printer.Received().empty());
}

TEST_F(DiscoveryTest, AdapterWithSeveralAddressesIsQueriedOnceOnItsFirstSubnet) {
  givenTable.adapters = {MakeAdapter({{"127.0.0.1", "255.0.0.0"}, {"10.9.9.9", "255.255.255.0"}})};
  UdpPrinterPeer printer(Printers({RecordReply("10.0.0.5", "", "")}));
  EXPECT_EQ(Discover(), 1);
  ASSERT_EQ(printer.Received().size(), 1u);
  EXPECT_EQ(printer.Received().front().destination, "127.255.255.255");
}

TEST_F(DiscoveryTest, FullMaskSendsTheQueryToTheAdaptersOwnAddress) {
  givenTable.adapters = {MakeAdapter({{"127.0.0.5", "255.255.255.255"}})};
  UdpPrinterPeer printer(Printers({RecordReply("127.0.0.5", "", "")}, "127.0.0.5"));
  EXPECT_EQ(Discover(), 1);
  EXPECT_EQ(Text(), "127.0.0.5@");
  ASSERT_EQ(printer.Received().size(), 1u);
  EXPECT_EQ(printer.Received().front().destination, "127.0.0.5");
}

TEST_F(DiscoveryTest, EveryLadderPortTakenFailsOnTheFirstAdapter) {
  // With every ladder port held by the test, discovery answers -1 on the first adapter, sends
  // nothing and writes nothing.
  const printer_peers::HeldPorts held(SOCK_DGRAM, printer_peers::LadderPorts());
  ASSERT_TRUE(held.AllHeld());
  UdpPrinterPeer printer(Printers({RecordReply("10.0.0.5", "", "")}));
  EXPECT_EQ(Discover(), -1);
  EXPECT_TRUE(Untouched());
  EXPECT_TRUE(printer.Received().empty());
}

TEST_F(DiscoveryTest, FailureOnALaterAdapterKeepsWhatWasWritten) {
  // Nothing routes to 10.1.1.1 in this namespace, so the query to it cannot be sent.
  givenTable.adapters = {kLoopback, MakeAdapter({{"10.1.1.1", "255.255.255.255"}}), kLoopback};
  UdpPrinterPeer printer(Printers({RecordReply("10.0.0.5", "", "")}));
  // The first adapter's address stays written despite the -1, and the single datagram received
  // shows the third adapter was never queried.
  EXPECT_EQ(Discover(), -1);
  EXPECT_EQ(Text(), "10.0.0.5@");
  EXPECT_EQ(printer.Received().size(), 1u);
}

TEST_F(DiscoveryTest, EachAdapterIsQueriedAndAPrinterSeenTwiceIsListedTwice) {
  givenTable.adapters = {kLoopback, kLoopback};
  UdpPrinterPeer printer(Printers({RecordReply("10.0.0.5", "", "")}));
  // Each adapter entry gets its own query, and the answers are not merged, so the same printer
  // appears once per adapter.
  EXPECT_EQ(Discover(), 2);
  EXPECT_EQ(Text(), "10.0.0.5@10.0.0.5@");
}

TEST_F(DiscoveryTest, LeavesThePrintChannelAndTheFlagsAlone) {
  printer_peers::TcpPrinterPeer printPort;
  ASSERT_EQ(NetWriteOpen("127.0.0.1", 1), 1);
  DatagramFlag = 0;
  BroadcastFlag = 1;
  const int channel = PrintSocket;
  UdpPrinterPeer printer(Printers({RecordReply("10.0.0.5", "", "")}));
  // Discovery uses sockets of its own: the channel's socket and both flags keep their values, and
  // the channel still writes.
  EXPECT_EQ(Discover(), 1);
  EXPECT_EQ(PrintSocket, channel);
  EXPECT_EQ(DatagramFlag, 0);
  EXPECT_EQ(BroadcastFlag, 1);
  EXPECT_EQ(NetWrite("ok", 2, 10), 2);
  EXPECT_TRUE(printPort.WaitForReceived(2));
}

// ---- the machine's own adapters ----

using printer_peers::MakeLink;
using printer_peers::PrivateNetns;
using printer_peers::RunHere;

// Returns the first adapter with that name, or null when none has it.
const Adapter* Find(const AdapterTable& table, const std::string& name) {
  for (const Adapter& adapter : table.adapters) {
    if (adapter.name == name) return &adapter;
  }
  return nullptr;
}

TEST(PlatformAdapters, UpInterfacesWithTheirAddressesInOrder) {
  AdapterTable table = PlatformAdapterTable();
  ASSERT_EQ(table.query, AdapterQuery::Table);
  ASSERT_EQ(table.adapters.size(), 1u);
  EXPECT_EQ(table.adapters[0].name, "lo");
  ASSERT_EQ(table.adapters[0].addresses.size(), 1u);
  EXPECT_EQ(table.adapters[0].addresses[0].address, "127.0.0.1");
  EXPECT_EQ(table.adapters[0].addresses[0].mask, "255.0.0.0");

  // pa0 gets three addresses, one under the label pa0:1. They must appear under pa0 in the order
  // added, each with its mask written out, for example /16 as 255.255.0.0. pa1 is never brought
  // up, so it must be left out.
  ASSERT_TRUE(RunHere("ip link add pa0 type veth peer name pa1"));
  ASSERT_TRUE(RunHere("ip addr add 10.77.3.1/24 dev pa0 && ip addr add 10.77.4.1/16 dev pa0 && "
                      "ip addr add 10.77.7.1/24 dev pa0 label pa0:1 && ip link set pa0 up"));
  ASSERT_TRUE(RunHere("ip addr add 10.77.8.1/24 dev pa1"));  // never up
  table = PlatformAdapterTable();
  ASSERT_EQ(table.adapters.size(), 2u);
  EXPECT_EQ(table.adapters[0].name, "lo");
  const Adapter* veth = Find(table, "pa0");
  ASSERT_NE(veth, nullptr);
  ASSERT_EQ(veth->addresses.size(), 3u);
  EXPECT_EQ(veth->addresses[0].address, "10.77.3.1");
  EXPECT_EQ(veth->addresses[0].mask, "255.255.255.0");
  EXPECT_EQ(veth->addresses[1].address, "10.77.4.1");
  EXPECT_EQ(veth->addresses[1].mask, "255.255.0.0");
  EXPECT_EQ(veth->addresses[2].address, "10.77.7.1");
  EXPECT_EQ(Find(table, "pa1"), nullptr);
  RunHere("ip link del pa0");
}

TEST(PlatformAdapters, NoInterfaceUpIsNoData) {
  // Loopback is brought back up right after the query, before the checks, so later tests find it
  // up.
  ASSERT_TRUE(RunHere("ip link set lo down"));
  const AdapterTable table = PlatformAdapterTable();
  RunHere("ip link set lo up");
  EXPECT_EQ(table.query, AdapterQuery::NoData);
  EXPECT_TRUE(table.adapters.empty());
}

// Polls up to 100 times, 20 ms apart, for about 2 s in all, until the device reports LOWER_UP.
bool WaitForCarrier(const std::string& device) {
  for (int i = 0; i < 100; ++i) {
    if (RunHere("ip link show dev " + device + " | grep -q LOWER_UP")) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

class DiscoveryOverLinks : public NetportCoreTest {
 protected:
  void TearDown() override {
    // Deleting one end of a veth pair removes both ends. Errors are silenced because a namespace's
    // teardown may already have removed the link.
    for (const std::string& device : links_) RunHere("ip link del " + device + " 2>/dev/null");
    NetportCoreTest::TearDown();
  }
  void Link(const PrivateNetns& ns, const std::string& hostEnd, const std::string& hostCidr,
            const std::string& peerEnd, const std::string& peerCidr) {
    ASSERT_TRUE(MakeLink(ns, hostEnd, hostCidr, peerEnd, peerCidr));
    // The host end is recorded before the carrier wait, so it is deleted even if that wait fails.
    links_.push_back(hostEnd);
    ASSERT_TRUE(WaitForCarrier(hostEnd));
  }
  std::vector<char> area = std::vector<char>(kAddressListSize, '\0');

 private:
  std::vector<std::string> links_;
};

TEST_F(DiscoveryOverLinks, PrintersOnTwoSubnets) {
  const PrivateNetns siteA;
  const PrivateNetns siteB;
  ASSERT_TRUE(siteA.Valid() && siteB.Valid());
  Link(siteA, "da0", "10.77.1.1/24", "da1", "10.77.1.2/24");
  Link(siteB, "db0", "10.77.2.1/24", "db1", "10.77.2.2/24");
  UdpPrinterPeer printerA(Printers({RecordReply("10.77.1.2", "KQ", "A")}, "0.0.0.0", siteA.fd()));
  UdpPrinterPeer printerB(Printers({"ID:MFC:KQ;IP:10.77.2.2;SN:B;"}, "0.0.0.0", siteB.fd()));
  ASSERT_TRUE(printerA.Bound() && printerB.Bound());

  // Loopback answers nothing, and each link's printer answers its own subnet's broadcast, one with
  // a record and one with text, so both addresses are listed once each.
  EXPECT_EQ(DiscoverPrinters(area.data(), kQuick), 2);
  EXPECT_EQ(std::string(area.data()), "10.77.1.2@10.77.2.2@");
  ASSERT_EQ(printerA.Received().size(), 1u);
  EXPECT_EQ(printerA.Received().front().destination, "10.77.1.255");
  EXPECT_EQ(printerA.Received().front().source, "10.77.1.1");
  ASSERT_EQ(printerB.Received().size(), 1u);
  EXPECT_EQ(printerB.Received().front().destination, "10.77.2.255");
}

TEST_F(DiscoveryOverLinks, PrinterReachableOverTwoAdaptersIsListedTwice) {
  const PrivateNetns site;
  ASSERT_TRUE(site.Valid());
  Link(site, "dc0", "10.77.5.1/24", "dc1", "10.77.5.2/24");
  Link(site, "dd0", "10.77.6.1/24", "dd1", "10.77.6.2/24");
  UdpPrinterPeer printer(Printers({RecordReply("10.77.5.2", "KQ", "C")}, "0.0.0.0", site.fd()));
  ASSERT_TRUE(printer.Bound());

  EXPECT_EQ(DiscoverPrinters(area.data(), kQuick), 2);
  EXPECT_EQ(std::string(area.data()), "10.77.5.2@10.77.5.2@");
  ASSERT_EQ(printer.Received().size(), 2u);
  EXPECT_EQ(printer.Received()[0].destination, "10.77.5.255");
  EXPECT_EQ(printer.Received()[1].destination, "10.77.6.255");
}

}  // namespace
}  // namespace netport
