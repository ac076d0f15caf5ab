// The socket primitives over real sockets on loopback, inside the test's own network namespace.
#include "netport/primitives.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>

#include <algorithm>
#include <string>
#include <thread>

#include "core_support.h"
#include "netns_links.h"
#include "printer_peers.h"

namespace netport {
namespace {

using namespace std::chrono_literals;
using printer_peers::Datagram;
using printer_peers::HeldPorts;
using printer_peers::LadderPorts;
using printer_peers::LocalPort;
using printer_peers::TcpPrinterPeer;
using printer_peers::UdpPrinterPeer;

using Steady = std::chrono::steady_clock;

// Counts the entries of /proc/self/fd, including the dot entries and the directory's own
// descriptor, so only the difference between two counts means anything.
int OpenDescriptorCount() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

int SocketOption(int s, int level, int name) {
  int value = -1;
  socklen_t length = sizeof value;
  getsockopt(s, level, name, &value, &length);
  return value;
}

// Shows the two flags as digits, DatagramFlag first, so "10" means only DatagramFlag is set.
std::string Flags() { return std::to_string(DatagramFlag) + std::to_string(BroadcastFlag); }

UdpPrinterPeer::Options InfoPort(std::vector<std::string> answers = {}) {
  UdpPrinterPeer::Options options;
  options.answers = std::move(answers);
  return options;
}

// ---- CreatSocket ----

using CreatSocketTest = NetportCoreTest;

TEST_F(CreatSocketTest, BadArgumentsCreateNothingAndKeepTheFlags) {
  // A socket is made first so the flags read 11. Each rejected type and broadcast pair must then
  // return -2 without opening a descriptor or changing the flags.
  ASSERT_GE(CreatSocket(2, 1), 0);
  const int descriptors = OpenDescriptorCount();
  const std::pair<int, int> bad[] = {{3, 0}, {1, 2}, {0, 0}, {-1, 0}, {2, -1}, {2, 2}, {1, -1}};
  for (const auto& [type, broadcast] : bad) {
    EXPECT_EQ(CreatSocket(type, broadcast), -2) << type << "," << broadcast;
  }
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
  EXPECT_EQ(Flags(), "11");
}

TEST_F(CreatSocketTest, KindOfSocketAndFlags) {
  const int datagramWithBroadcast = CreatSocket(2, 1);
  ASSERT_GE(datagramWithBroadcast, 0);
  EXPECT_EQ(SocketOption(datagramWithBroadcast, SOL_SOCKET, SO_TYPE), SOCK_DGRAM);
  EXPECT_EQ(SocketOption(datagramWithBroadcast, SOL_SOCKET, SO_BROADCAST), 1);
  EXPECT_EQ(Flags(), "11");

  // A datagram socket without broadcast leaves BroadcastFlag as it was.
  const int datagram = CreatSocket(2, 0);
  EXPECT_EQ(SocketOption(datagram, SOL_SOCKET, SO_BROADCAST), 0);
  EXPECT_EQ(Flags(), "11");

  // The broadcast argument means nothing to a stream socket, which clears both flags.
  const int stream = CreatSocket(1, 1);
  EXPECT_EQ(SocketOption(stream, SOL_SOCKET, SO_TYPE), SOCK_STREAM);
  EXPECT_EQ(SocketOption(stream, SOL_SOCKET, SO_BROADCAST), 0);
  EXPECT_EQ(Flags(), "00");

  // A new datagram socket sets DatagramFlag again, but without broadcast it leaves BroadcastFlag
  // cleared by the stream socket.
  CreatSocket(2, 0);
  EXPECT_EQ(Flags(), "10");
}

TEST_F(CreatSocketTest, BindsToTheFirstFreePortOfTheLadder) {
  const int first = CreatSocket(2, 0);
  // The first datagram socket gets 6000, and the second gets 6200 while the first is still open.
  EXPECT_EQ(LocalPort(first), 6000);
  const int second = CreatSocket(2, 0);
  EXPECT_EQ(LocalPort(second), 6200);

  std::vector<uint16_t> taken = LadderPorts();
  taken.pop_back();
  // Both are closed so that their ports are free for HeldPorts to take.
  CloseSocket(first);
  CloseSocket(second);
  const HeldPorts held(SOCK_DGRAM, taken);
  ASSERT_TRUE(held.AllHeld());
  // With every ladder port held except the last, 7800 is the only free one.
  EXPECT_EQ(LocalPort(CreatSocket(2, 0)), 7800);
}

TEST_F(CreatSocketTest, WithEveryLadderPortTakenTheSocketIsStillUsable) {
  const HeldPorts held(SOCK_DGRAM, LadderPorts());
  ASSERT_TRUE(held.AllHeld());
  UdpPrinterPeer printer(InfoPort());
  ASSERT_TRUE(printer.Bound());

  const int s = CreatSocket(2, 0);
  ASSERT_GE(s, 0);
  // With the whole ladder taken the socket stays unbound, so the kernel picks a port at the first
  // send. The peer sees a nonzero source port outside the ladder.
  EXPECT_EQ(LocalPort(s), 0);
  EXPECT_EQ(SendComm(s, "127.0.0.1", 3000, "BG", 2, 100), 2);
  ASSERT_TRUE(printer.WaitForDatagrams(1));
  const uint16_t picked = printer.Received().front().sourcePort;
  EXPECT_NE(picked, 0);
  const auto ladder = LadderPorts();
  EXPECT_EQ(std::find(ladder.begin(), ladder.end(), picked), ladder.end()) << picked;
}

TEST_F(CreatSocketTest, StreamSocketWithEveryLadderPortTakenStillConnects) {
  const HeldPorts held(SOCK_STREAM, LadderPorts());
  ASSERT_TRUE(held.AllHeld());
  TcpPrinterPeer printer;
  ASSERT_TRUE(printer.Listening());
  const int s = CreatSocket(1, 0);
  ASSERT_GE(s, 0);
  // The stream socket is likewise unbound, and connect still gets a port from the kernel.
  EXPECT_EQ(LocalPort(s), 0);
  EXPECT_EQ(ConnectTo(s, "127.0.0.1", 9100, 1), 1);
}

// ---- ConnectTo ----

using ConnectToTest = NetportCoreTest;

TEST_F(ConnectToTest, ConnectsAndLeavesTheSocketBlocking) {
  TcpPrinterPeer printer;
  const int s = CreatSocket(1, 0);
  ASSERT_EQ(ConnectTo(s, "127.0.0.1", 9100, 1), 1);
  // After a successful connect the socket is back in blocking mode and still the library's. The
  // empty address and zero port given to SendComm show that a connected stream socket ignores
  // them.
  EXPECT_EQ(fcntl(s, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_TRUE(OwnsSocket(s));
  EXPECT_EQ(SendComm(s, "", 0, "hello", 5, 5), 5);
  EXPECT_TRUE(printer.WaitForReceived(5));
  EXPECT_EQ(printer.Received(), "hello");
}

TEST_F(ConnectToTest, PortUsesItsLow16Bits) {
  TcpPrinterPeer printer;
  const int s = CreatSocket(1, 0);
  // 0x10000 + 9100 reaches 9100, because only the low 16 bits of the port count.
  EXPECT_EQ(ConnectTo(s, "127.0.0.1", 0x10000u + 9100u, 1), 1);
}

TEST_F(ConnectToTest, FailuresCloseTheSocket) {
  TcpPrinterPeer printer;
  struct Case {
    const char* name;
    const char* address;
    unsigned int port;
    int seconds;
  };
  // A negative wait, a refused port and an unparsable name each return 0 within half a second and
  // close the socket. The listener having accepted nothing shows no connect reached it.
  for (const Case& c : {Case{"negative seconds", "127.0.0.1", 9100, -1},
                        Case{"refused", "127.0.0.1", 9101, 1},
                        Case{"unparsable address", "printer", 9100, 1}}) {
    const int s = CreatSocket(1, 0);
    ASSERT_GE(s, 0);
    const auto start = Steady::now();
    EXPECT_EQ(ConnectTo(s, c.address, c.port, c.seconds), 0) << c.name;
    EXPECT_LT(SecondsSince(start), 0.5) << c.name;
    EXPECT_FALSE(OwnsSocket(s)) << c.name;
  }
  EXPECT_EQ(printer.Accepted(), 0);
}

TEST_F(ConnectToTest, NoSocketIsNothingToClose) { EXPECT_EQ(ConnectTo(-1, "127.0.0.1", 9100, 1), 0); }

TEST_F(ConnectToTest, RefusesWhileTheLastSocketMadeIsADatagramSocket) {
  TcpPrinterPeer printer;
  const int stream = CreatSocket(1, 0);
  CreatSocket(2, 0);
  // ConnectTo also checks the last socket made: the datagram socket made after the stream socket
  // makes it refuse and close the stream socket.
  EXPECT_EQ(ConnectTo(stream, "127.0.0.1", 9100, 1), 0);
  EXPECT_FALSE(OwnsSocket(stream));
  EXPECT_EQ(printer.Accepted(), 0);
}

TEST_F(ConnectToTest, GivesUpAfterTheGivenSecondsWhenNobodyAnswers) {
  const printer_peers::NeverAnsweringListener silent;
  const int quick = CreatSocket(1, 0);
  auto start = Steady::now();
  // Against a listener that never completes connects, a wait of 0 seconds gives up at once, and a
  // wait of 1 second gives up after about one second. Both close the socket.
  EXPECT_EQ(ConnectTo(quick, "127.0.0.1", 9100, 0), 0);
  EXPECT_LT(SecondsSince(start), 0.5);
  EXPECT_FALSE(OwnsSocket(quick));

  const int s = CreatSocket(1, 0);
  start = Steady::now();
  EXPECT_EQ(ConnectTo(s, "127.0.0.1", 9100, 1), 0);
  EXPECT_GE(SecondsSince(start), 0.9);
  EXPECT_LT(SecondsSince(start), 2.5);
  EXPECT_FALSE(OwnsSocket(s));
}

// ---- SendComm ----

using SendCommTest = NetportCoreTest;

TEST_F(SendCommTest, BadArguments) {
  EXPECT_EQ(SendComm(-1, "127.0.0.1", 9100, "x", 1, 5), -2);
  const int s = CreatSocket(2, 0);
  EXPECT_EQ(SendComm(s, "127.0.0.1", 3000, "x", 1, -1), -2);
  EXPECT_FALSE(OwnsSocket(s));
  // The flags tell the socket made last, which failed only an argument check.
  EXPECT_EQ(Flags(), "10");
}

TEST_F(SendCommTest, StreamSendsOnceAndReturnsTheCount) {
  TcpPrinterPeer printer;
  const int s = CreatSocket(1, 0);
  ASSERT_EQ(ConnectTo(s, "127.0.0.1", 9100, 1), 1);
  // A stream send returns the byte count, including 0 for an empty block.
  EXPECT_EQ(SendComm(s, "ignored", 1, "\x1b@ticket", 8, 5), 8);
  EXPECT_EQ(SendComm(s, "ignored", 1, "", 0, 5), 0);
  // A wait of a million microseconds or more is split, same total: here the socket is writable at once.
  EXPECT_EQ(SendComm(s, "ignored", 1, "!", 1, 2'500'000), 1);
  ASSERT_TRUE(printer.WaitForReceived(9));
  EXPECT_EQ(printer.Received(), "\x1b@ticket!");
}

TEST_F(SendCommTest, NotWritableWithinTheWaitFailsAndCloses) {
  // The peer reads nothing, so its receive buffer and then our send buffer fill up.
  const printer_peers::NeverReadingListener unread("127.0.0.1", 9300);
  // A wait of 5 microseconds fails at once. A wait of 1,200,000 is above a million and so is
  // split, yet it must still take about 1.2 seconds in all, hence the 1.15 lower bound.
  for (const int microseconds : {5, 1'200'000}) {
    const int s = CreatSocket(1, 0);
    ASSERT_EQ(ConnectTo(s, "127.0.0.1", 9300, 1), 1);
    // The socket is non-blocking only while filling, so the loop stops when the buffers are full
    // instead of hanging. Blocking mode is restored before the call under test.
    fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
    const std::string block(65536, 'z');
    while (send(s, block.data(), block.size(), MSG_NOSIGNAL) > 0) {
    }
    fcntl(s, F_SETFL, fcntl(s, F_GETFL) & ~O_NONBLOCK);

    const auto start = Steady::now();
    EXPECT_EQ(SendComm(s, "", 0, "x", 1, microseconds), -1);
    const double took = SecondsSince(start);
    if (microseconds == 5) {
      EXPECT_LT(took, 0.5);
    } else {
      EXPECT_GE(took, 1.15);
      EXPECT_LT(took, 2.0);
    }
    EXPECT_FALSE(OwnsSocket(s));
  }
}

TEST_F(SendCommTest, DatagramGoesToTheGivenAddressAndPort) {
  UdpPrinterPeer printer(InfoPort());
  const int s = CreatSocket(2, 0);
  // 0x10000 + 3000 reaches port 3000, and the peer sees source port 6000, the first ladder port.
  EXPECT_EQ(SendComm(s, "127.0.0.1", 0x10000u + 3000u, "BG", 2, 3), 2);
  ASSERT_TRUE(printer.WaitForDatagrams(1));
  const Datagram got = printer.Received().front();
  EXPECT_EQ(got.payload, "BG");
  EXPECT_EQ(got.destination, "127.0.0.1");
  EXPECT_EQ(got.sourcePort, 6000);
}

// BroadcastFlag outlives the socket that set it: a later datagram socket sends to 255.255.255.255 too.
TEST_F(SendCommTest, BroadcastFlagSendsToTheLimitedBroadcastAddress) {
  ASSERT_TRUE(printer_peers::RunHere("ip route add broadcast 255.255.255.255 dev lo table local"));
  UdpPrinterPeer printer(InfoPort());

  const int withBroadcast = CreatSocket(2, 1);
  EXPECT_EQ(SendComm(withBroadcast, "127.0.0.1", 3000, "one", 3, 100), 3);
  ASSERT_TRUE(printer.WaitForDatagrams(1));
  EXPECT_EQ(printer.Received().back().destination, "255.255.255.255");

  const int plain = CreatSocket(2, 0);
  // Making plain leaves BroadcastFlag set from before, so the older withBroadcast socket keeps
  // sending to the broadcast address.
  EXPECT_EQ(Flags(), "11");
  EXPECT_EQ(SendComm(withBroadcast, "127.0.0.1", 3000, "two", 3, 100), 3);
  ASSERT_TRUE(printer.WaitForDatagrams(2));
  EXPECT_EQ(printer.Received().back().destination, "255.255.255.255");

  // The new socket may not broadcast, so its send fails: the socket is closed and the flags cleared.
  EXPECT_EQ(SendComm(plain, "127.0.0.1", 3000, "three", 5, 100), -1);
  EXPECT_FALSE(OwnsSocket(plain));
  EXPECT_EQ(Flags(), "00");
  // Waits briefly so that a stray third datagram would have had time to arrive before the count is
  // checked.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(printer.Received().size(), 2u);
}

TEST_F(SendCommTest, FailedDatagramSendClearsTheFlags) {
  const int s = CreatSocket(2, 0);
  // An address that does not parse is 255.255.255.255, which a socket without broadcast may not send to.
  EXPECT_EQ(SendComm(s, "no address", 3000, "BG", 2, 100), -1);
  EXPECT_FALSE(OwnsSocket(s));
  EXPECT_EQ(Flags(), "00");
}

TEST_F(SendCommTest, SendAfterThePeerResetFailsWithoutKillingTheProcess) {
  TcpPrinterPeer printer;
  const int s = CreatSocket(1, 0);
  ASSERT_EQ(ConnectTo(s, "127.0.0.1", 9100, 1), 1);
  ASSERT_TRUE(printer.WaitForAccepted(1));
  printer.DropConnection(true);
  int result = 0;
  // A send can still succeed once after a reset before the error shows, so it retries up to 50
  // times, 10 ms apart. Reaching the checks at all shows the failing send raised no signal that
  // ended the process.
  for (int i = 0; i < 50 && result >= 0; ++i) {
    result = SendComm(s, "", 0, "data", 4, 1000);
    if (result >= 0) std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(OwnsSocket(s));
}

// ---- RecievComm ----

using RecievCommTest = NetportCoreTest;

TEST_F(RecievCommTest, BadArguments) {
  char area[8];
  EXPECT_EQ(RecievComm(-1, "127.0.0.1", 4000, area, sizeof area, 1), -2);
  const int s = CreatSocket(1, 0);
  EXPECT_EQ(RecievComm(s, "127.0.0.1", 4000, area, sizeof area, -1), -2);
  EXPECT_FALSE(OwnsSocket(s));
}

TEST_F(RecievCommTest, NothingWithinZeroSecondsFailsAndCloses) {
  char area[8];
  const int s = CreatSocket(2, 0);
  const auto start = Steady::now();
  // With no sender and a wait of 0 seconds, the receive returns -1 at once and closes the socket.
  EXPECT_EQ(RecievComm(s, "127.0.0.1", 3000, area, sizeof area, 0), -1);
  EXPECT_LT(SecondsSince(start), 0.5);
  EXPECT_FALSE(OwnsSocket(s));
}

TEST_F(RecievCommTest, StreamReadsOnceWithoutTerminating) {
  TcpPrinterPeer printer(printer_peers::StatusPort("0123456789"));
  const int s = CreatSocket(1, 0);
  ASSERT_EQ(ConnectTo(s, "127.0.0.1", 4000, 1), 1);
  ASSERT_EQ(SendComm(s, "", 0, "\x1bv", 2, 500), 2);
  char area[16];
  std::fill(std::begin(area), std::end(area), '#');
  // Asks for 4 of the ten bytes the peer sends and gets exactly 4. The fifth byte still holding
  // '#' shows no terminating zero is written.
  EXPECT_EQ(RecievComm(s, "", 0, area, 4, 1), 4);
  EXPECT_EQ(std::string(area, 5), "0123#");
  EXPECT_TRUE(OwnsSocket(s));
}

TEST_F(RecievCommTest, StreamWhosePeerClosedGivesZeroAndStaysOpen) {
  TcpPrinterPeer::Options hangingUp;
  hangingUp.port = 4000;
  hangingUp.closeAtAccept = true;
  TcpPrinterPeer printer(hangingUp);
  const int s = CreatSocket(1, 0);
  ASSERT_EQ(ConnectTo(s, "127.0.0.1", 4000, 1), 1);
  char area[8];
  // A peer that closes at accept makes the read return 0, which is not treated as failure: the
  // socket stays the library's.
  EXPECT_EQ(RecievComm(s, "", 0, area, sizeof area, 1), 0);
  EXPECT_TRUE(OwnsSocket(s));
}

TEST_F(RecievCommTest, DatagramFromAnySender) {
  const int s = CreatSocket(2, 0);
  ASSERT_EQ(LocalPort(s), 6000);
  ASSERT_TRUE(printer_peers::SendDatagram("127.0.0.2", "127.0.0.1", 6000, "stranger"));
  char area[32] = {};
  EXPECT_EQ(RecievComm(s, "127.0.0.1", 3000, area, sizeof area, 1), 8);
  EXPECT_EQ(std::string(area), "stranger");
}

// ---- CloseSocket ----

using CloseSocketTest = NetportCoreTest;

TEST_F(CloseSocketTest, ResultsAndFlags) {
  CreatSocket(2, 1);
  // CloseSocket(-1) returns 1 and clears both flags, and closing a socket the library made does
  // the same.
  EXPECT_EQ(CloseSocket(-1), 1);
  EXPECT_EQ(Flags(), "00");

  const int s = CreatSocket(2, 1);
  EXPECT_EQ(CloseSocket(s), 1);
  EXPECT_EQ(Flags(), "00");
  // Set as a new datagram socket would, without making one that could take the number just freed.
  DatagramFlag = BroadcastFlag = 1;
  // A second close of the same number returns 0 but still clears the flags.
  EXPECT_EQ(CloseSocket(s), 0);
  EXPECT_EQ(Flags(), "00");
}

// ---- descriptors that are not the library's ----

using ForeignDescriptorTest = NetportCoreTest;

TEST_F(ForeignDescriptorTest, AreNeverClosedPolledOrWritten) {
  // Descriptor 0 is what a socket value of 0 would name: standard input, or whatever the host put there.
  const int standardInput = printer_peers::IsOpenDescriptor(0) ? 0 : open("/dev/null", O_RDONLY);
  ASSERT_EQ(standardInput, 0);
  ForeignPipe pipe;
  ASSERT_EQ(write(pipe.writeEnd(), "mine", 4), 4);
  char area[8];

  EXPECT_EQ(ConnectTo(pipe.writeEnd(), "127.0.0.1", 9100, 1), 0);
  // Sets both flags so the check after the failing calls can show they were kept.
  CreatSocket(2, 1);
  EXPECT_EQ(SendComm(pipe.writeEnd(), "127.0.0.1", 9100, "data", 4, 5), -1);
  EXPECT_EQ(SendComm(pipe.writeEnd(), "127.0.0.1", 9100, "data", 4, -1), -2);
  EXPECT_EQ(RecievComm(pipe.readEnd(), "127.0.0.1", 9100, area, sizeof area, 1), -1);
  EXPECT_EQ(RecievComm(pipe.readEnd(), "127.0.0.1", 9100, area, sizeof area, -1), -2);
  // Failing a wait on a dead socket leaves the flags as they were.
  EXPECT_EQ(Flags(), "11");
  // Closing foreign descriptors returns 0 and leaves them open. The pipe still holding the 4 bytes
  // written before shows nothing was written to it or read from it.
  EXPECT_EQ(CloseSocket(pipe.readEnd()), 0);
  EXPECT_EQ(CloseSocket(pipe.writeEnd()), 0);
  EXPECT_EQ(CloseSocket(0), 0);

  EXPECT_TRUE(printer_peers::IsOpenDescriptor(pipe.readEnd()));
  EXPECT_TRUE(printer_peers::IsOpenDescriptor(pipe.writeEnd()));
  EXPECT_TRUE(printer_peers::IsOpenDescriptor(0));
  EXPECT_EQ(pipe.Drain(), "mine");
}

TEST_F(ForeignDescriptorTest, ANumberReusedAfterCloseIsNotTouched) {
  const int s = CreatSocket(1, 0);
  ASSERT_EQ(CloseSocket(s), 1);
  // The host process opens a file of its own, which is likely to get the number just freed.
  const int reused = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_EQ(reused, s);
  // The reused number now names the host's file and is no longer recorded as the library's, so
  // SendComm gives -1 and CloseSocket gives 0 without closing it.
  EXPECT_EQ(SendComm(reused, "", 0, "x", 1, 5), -1);
  EXPECT_EQ(CloseSocket(reused), 0);
  EXPECT_TRUE(printer_peers::IsOpenDescriptor(reused));
  close(reused);
}

}  // namespace
}  // namespace netport
