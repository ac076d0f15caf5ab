// The built libKQNetPortAPI.so as its callers get it: loaded by file name, its exports looked up by name,
// run against printer peers inside the test's own network namespace. Each test loads a fresh copy of the
// library state.
#include "netport/KQNetPortAPI.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <type_traits>

#include <gtest/gtest.h>

#include "platform/dynlib.h"
#include "printer_peers.h"

namespace {

using namespace std::chrono_literals;
using printer_peers::RecordReply;
using printer_peers::TcpPrinterPeer;
using printer_peers::UdpPrinterPeer;

// The pointer types a caller looks the names up with are those of the declarations.
static_assert(std::is_same_v<decltype(&::CreatSocket), CreatSocket_t>);
static_assert(std::is_same_v<decltype(&::ConnectTo), ConnectTo_t>);
static_assert(std::is_same_v<decltype(&::SendComm), SendComm_t>);
static_assert(std::is_same_v<decltype(&::RecievComm), RecievComm_t>);
static_assert(std::is_same_v<decltype(&::CloseSocket), CloseSocket_t>);
static_assert(std::is_same_v<decltype(&::NetWriteOpen), NetWriteOpen_t>);
static_assert(std::is_same_v<decltype(&::NetWrite), NetWrite_t>);
static_assert(std::is_same_v<decltype(&::NetWriteClose), NetWriteClose_t>);
static_assert(std::is_same_v<decltype(&::NetGetStatus), NetGetStatus_t>);
static_assert(std::is_same_v<decltype(&::NetGetManufacturerInfo), NetGetManufacturerInfo_t>);
static_assert(std::is_same_v<decltype(&::NetGetPrinterIP), NetGetPrinterIP_t>);

// Scans this process's memory map for any line naming the library. SetUp requires it to be absent
// before loading, and TearDown requires it gone after unloading, so each test proves it starts
// from a fresh load rather than from a copy still mapped with earlier state.
bool LibraryMapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("libKQNetPortAPI.so") != std::string::npos) return true;
  }
  return false;
}

// Measures from the monotonic clock, so wall-clock changes cannot skew the wait bounds that the
// timing tests check.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Loads the library by path before every test and resolves every export into the member of the
// same name. Test bodies then call, for example, CreatSocket through a pointer as a caller would,
// and a missing export stops the test before its body runs.
class Library : public ::testing::Test {
 protected:
  void SetUp() override {
    // A socket value of 0 names descriptor 0; make sure it is something of ours to watch.
    if (!printer_peers::IsOpenDescriptor(0)) {
      // open returns the lowest free number, so with 0 closed this takes descriptor 0 for the
      // test. Tests that pass 0 as a socket can then check afterwards that it is still open.
      ASSERT_EQ(open("/dev/null", O_RDONLY), 0);
    }
    ASSERT_FALSE(LibraryMapped());
    handle = platform::LoadLibraryFromPath(KQNETPORTAPI_PATH);
    ASSERT_NE(handle, nullptr);
    Resolve(CreatSocket, "CreatSocket");
    Resolve(ConnectTo, "ConnectTo");
    Resolve(SendComm, "SendComm");
    Resolve(RecievComm, "RecievComm");
    Resolve(CloseSocket, "CloseSocket");
    Resolve(NetWriteOpen, "NetWriteOpen");
    Resolve(NetWrite, "NetWrite");
    Resolve(NetWriteClose, "NetWriteClose");
    Resolve(NetGetStatus, "NetGetStatus");
    Resolve(NetGetManufacturerInfo, "NetGetManufacturerInfo");
    Resolve(NetGetPrinterIP, "NetGetPrinterIP");
  }
  void TearDown() override {
    platform::UnloadLibrary(handle);
    // The next test must get the state of a fresh load.
    EXPECT_FALSE(LibraryMapped());
  }

  template <typename F>
  void Resolve(F& function, const char* name) {
    // The address is cast to the member's own pointer type. The ASSERT returns only from Resolve,
    // so SetUp goes on resolving the others, but the fatal failure still keeps the test body from
    // running.
    function = reinterpret_cast<F>(platform::FindSymbol(handle, name));
    ASSERT_NE(function, nullptr) << name;
  }

  platform::LibraryHandle handle = nullptr;
  CreatSocket_t CreatSocket = nullptr;
  ConnectTo_t ConnectTo = nullptr;
  SendComm_t SendComm = nullptr;
  RecievComm_t RecievComm = nullptr;
  CloseSocket_t CloseSocket = nullptr;
  NetWriteOpen_t NetWriteOpen = nullptr;
  NetWrite_t NetWrite = nullptr;
  NetWriteClose_t NetWriteClose = nullptr;
  NetGetStatus_t NetGetStatus = nullptr;
  NetGetManufacturerInfo_t NetGetManufacturerInfo = nullptr;
  NetGetPrinterIP_t NetGetPrinterIP = nullptr;
};

TEST_F(Library, InternalsAreNotExported) {
  // These are C++ names from namespace netport, one sharing its name with an export; none may be
  // found, so callers reach only the C-named entry points.
  for (const char* name : {"_ZN7netport11CreatSocketEii", "_ZN7netport11PrintSocketE", "_ZN7netport12DatagramFlagE",
                           "_ZN7netport17DirectedBroadcastB5cxx11ESt17basic_string_viewIcSt11char_traitsIcEES3_"}) {
    EXPECT_EQ(platform::FindSymbol(handle, name), nullptr) << name;
  }
}

TEST_F(Library, ChannelAtLoadNamesNoDescriptor) {
  // Right after load, with no NetWriteOpen, a write gives -1 with a wait of 5 and -2 with a
  // negative wait, and NetWriteClose gives 0. Descriptor 0 staying open shows the unopened channel
  // is not taken to mean descriptor 0.
  EXPECT_EQ(NetWrite("x", 1, 5), -1);
  EXPECT_EQ(NetWrite("x", 1, -1), -2);
  EXPECT_EQ(NetWriteClose(), 0);
  EXPECT_TRUE(printer_peers::IsOpenDescriptor(0));
}

TEST_F(Library, ArgumentChecks) {
  char area[16];
  // Each function has its own result for a rejected argument: -2 from the create, send, receive
  // and status calls, 0 from ConnectTo and NetWriteOpen, and 1 from CloseSocket(-1).
  EXPECT_EQ(CreatSocket(3, 0), -2);
  EXPECT_EQ(CreatSocket(1, 2), -2);
  EXPECT_EQ(CreatSocket(0, 0), -2);
  EXPECT_EQ(ConnectTo(-1, "127.0.0.1", 9100, 1), 0);
  EXPECT_EQ(SendComm(-1, "127.0.0.1", 9100, "x", 1, 5), -2);
  EXPECT_EQ(RecievComm(-1, "127.0.0.1", 9100, area, sizeof area, 1), -2);
  EXPECT_EQ(CloseSocket(-1), 1);
  EXPECT_EQ(NetWriteOpen("127.0.0.1", -1), 0);
  EXPECT_EQ(NetGetStatus("127.0.0.1", area, sizeof area, -1, 1), -2);
  EXPECT_EQ(NetGetStatus("127.0.0.1", area, sizeof area, 1, -1), -2);

  const int s = CreatSocket(2, 0);
  ASSERT_GE(s, 0);
  // The socket itself is valid; only the negative wait is rejected.
  EXPECT_EQ(SendComm(s, "127.0.0.1", 3000, "x", 1, -1), -2);
  EXPECT_EQ(CloseSocket(s), 0);  // already closed by the failing call
}

TEST_F(Library, ForeignDescriptorsAreLeftAlone) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  char area[4];
  // Neither pipe end nor descriptor 0 was made by the library. Sends and receives on them give -1,
  // ConnectTo gives 0 and CloseSocket gives 0, and the write and read afterwards prove both pipe
  // ends still work.
  EXPECT_EQ(SendComm(fds[1], "127.0.0.1", 9100, "x", 1, 5), -1);
  EXPECT_EQ(RecievComm(fds[0], "127.0.0.1", 9100, area, sizeof area, 0), -1);
  EXPECT_EQ(ConnectTo(fds[1], "127.0.0.1", 9100, 1), 0);
  EXPECT_EQ(CloseSocket(fds[0]), 0);
  EXPECT_EQ(CloseSocket(fds[1]), 0);
  EXPECT_EQ(CloseSocket(0), 0);
  EXPECT_EQ(write(fds[1], "ok", 2), 2);
  EXPECT_EQ(read(fds[0], area, sizeof area), 2);
  EXPECT_TRUE(printer_peers::IsOpenDescriptor(0));
  close(fds[0]);
  close(fds[1]);
}

// What the main program does with an Ethernet printer: close, open with 3 seconds, write command blocks
// with a wait of 5 and file blocks with a wait of 10 microseconds, close.
TEST_F(Library, PrintSession) {
  TcpPrinterPeer printer;
  // With nothing open this close only has to be harmless, as it is when the main program starts a
  // job.
  NetWriteClose();
  ASSERT_EQ(NetWriteOpen("127.0.0.1", 3), 1);
  const std::string command("\x1d\x28\x46\x04\x00\x02\x00\x2c\x01", 9);
  const std::string fileBlock(1000, 'E');
  EXPECT_EQ(NetWrite(command.data(), static_cast<unsigned>(command.size()), 5), 9);
  EXPECT_EQ(NetWrite(fileBlock.data(), static_cast<unsigned>(fileBlock.size()), 10), 1000);
  // Both blocks must arrive whole and in order: 9 command bytes plus 1000 file bytes make the 1009
  // awaited. The second NetWriteClose returns 0 because the channel is already shut.
  ASSERT_TRUE(printer.WaitForReceived(1009));
  EXPECT_EQ(printer.Received(), command + fileBlock);
  EXPECT_EQ(NetWriteClose(), 1);
  EXPECT_EQ(NetWriteClose(), 0);
}

TEST_F(Library, PrimitivesInSequence) {
  // The peer answers with one status byte. The raw primitives connect, send, read that byte back
  // and close, and CloseSocket returns 1 for a socket the library made.
  TcpPrinterPeer printer(printer_peers::StatusPort("\x12"));
  const int s = CreatSocket(1, 0);
  ASSERT_GE(s, 0);
  ASSERT_EQ(ConnectTo(s, "127.0.0.1", 4000, 1), 1);
  EXPECT_EQ(SendComm(s, "127.0.0.1", 4000, "\x1bv", 2, 500), 2);
  char area[4] = {};
  EXPECT_EQ(RecievComm(s, "127.0.0.1", 4000, area, sizeof area, 1), 1);
  EXPECT_EQ(area[0], '\x12');
  EXPECT_EQ(CloseSocket(s), 1);
}

TEST_F(Library, Queries) {
  TcpPrinterPeer statusPort(printer_peers::StatusPort(std::string("\x12\x00", 2)));
  UdpPrinterPeer::Options info;
  info.answers = {"ID:MFC:KQ Printers;SN:SN-0042;IP:127.0.0.1;"};
  UdpPrinterPeer infoPort(info);

  char area[8] = {};
  // Returns the byte count, 2, which includes the zero byte, so the area is compared by length and
  // not as a C string.
  EXPECT_EQ(NetGetStatus("127.0.0.1", area, sizeof area, 1, 1), 2);
  EXPECT_EQ(std::string(area, 2), std::string("\x12\x00", 2));

  char maker[64] = {};
  char serial[64] = {};
  // Maker and serial come from the UDP peer's ID answer, as the text between the field tags.
  EXPECT_EQ(NetGetManufacturerInfo("127.0.0.1", maker, serial), 1);
  EXPECT_EQ(std::string(maker), "KQ Printers");
  EXPECT_EQ(std::string(serial), "SN-0042");
}

// The real three seconds: a stranger's datagram does not end the wait, nor start it again.
TEST_F(Library, IdentityQueryWaitsThreeSecondsForThePrinterItself) {
  UdpPrinterPeer::Options silent;
  silent.address = "127.0.0.1";
  UdpPrinterPeer printer(silent);
  char maker[16] = "untouched";
  char serial[16] = "untouched";
  const auto start = std::chrono::steady_clock::now();
  auto query = std::async(std::launch::async, [&] { return NetGetManufacturerInfo("127.0.0.1", maker, serial); });
  ASSERT_TRUE(printer.WaitForDatagrams(1));
  std::this_thread::sleep_for(1s);
  printer_peers::SendDatagram("127.0.0.2", "127.0.0.1", printer.Received().front().sourcePort,
                              "ID:MFC:EVIL;SN:666;");
  EXPECT_EQ(query.get(), 0);
  // A wait restarted by the stranger's datagram would have ended near 1 + 3 = 4 seconds, above the
  // 3.6 bound.
  EXPECT_GE(SecondsSince(start), 2.9);
  EXPECT_LT(SecondsSince(start), 3.6);
  EXPECT_EQ(std::string(maker), "untouched");
}

// The real one-second waits, on loopback, the only adapter of the test's namespace.
TEST_F(Library, DiscoveryOnLoopback) {
  UdpPrinterPeer::Options printers;
  // Two answers in different forms, a record reply and an ID string, each yield one address.
  printers.answers = {RecordReply("192.168.1.100", "KQ", "1"), "ID:MFC:KQ;IP:192.168.1.101;"};
  UdpPrinterPeer printer(printers);
  std::string area(1024, '\0');
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(NetGetPrinterIP(area.data()), 2);
  // The call waits its full second for replies instead of returning at the first answer, so 0.95
  // is the lower bound.
  EXPECT_GE(SecondsSince(start), 0.95);
  EXPECT_LT(SecondsSince(start), 1.8);
  // Each address is followed by '@', in the order the peer's answers were given.
  EXPECT_EQ(std::string(area.c_str()), "192.168.1.100@192.168.1.101@");
}

}  // namespace
