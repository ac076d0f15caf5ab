// Network writes through the real network library to a printer peer on loopback port 9100. The test
// makes a network namespace of its own on top of the one in-netns gives it, so that it may shrink the
// TCP buffers there: a slow peer must really make the sender wait.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/dynlib.h"
#include "test_clock.h"
#include "transport/lpt.h"
#include "transport/port_session.h"
#include "transport/progress.h"
#include "transport/transports.h"

namespace {

using namespace std::chrono_literals;

// A fresh network namespace for this process with loopback up and TCP buffers of a few kilobytes.
bool IsolateWithSmallBuffers() {
  if (unshare(CLONE_NEWNET) != 0) return false;
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::snprintf(request.ifr_name, sizeof request.ifr_name, "lo");
  const bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &request) == 0 &&
                  (request.ifr_flags |= IFF_UP, ioctl(s, SIOCSIFFLAGS, &request) == 0);
  if (s >= 0) close(s);
  std::ofstream("/proc/sys/net/ipv4/tcp_wmem") << "4096 8192 16384";
  std::ofstream("/proc/sys/net/ipv4/tcp_rmem") << "4096 8192 16384";
  return up;
}

bool isolated = false;

// The printer: accepts one connection on 127.0.0.1:9100 and reads it as the test says.
class PrinterPeer {
 public:
  // Reads everything, waiting firstPause before the first read and pause between reads of chunk bytes;
  // after dropAfter bytes (when set) it resets the connection.
  PrinterPeer(std::chrono::milliseconds firstPause, std::chrono::milliseconds pause, size_t chunk,
              size_t dropAfter = SIZE_MAX) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1, small = 4096;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);  // inherited by the connection
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(9100);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    listening_ =
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(listener_, 1) == 0;
    thread_ = std::thread([=, this] {
      const int connection = accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      std::this_thread::sleep_for(firstPause);
      std::string buffer(chunk, '\0');
      while (received_.size() < dropAfter) {
        const ssize_t n = recv(connection, buffer.data(), std::min(chunk, dropAfter - received_.size()), 0);
        if (n <= 0) break;
        received_.append(buffer.data(), static_cast<size_t>(n));
        std::this_thread::sleep_for(pause);
      }
      if (received_.size() >= dropAfter) {
        const linger reset{1, 0};
        setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      }
      close(connection);
    });
  }
  ~PrinterPeer() {
    shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  bool listening() const { return listening_; }
  // What arrived; call after the connection was closed from this side.
  const std::string& Received() {
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  int listener_ = -1;
  bool listening_ = false;
  std::thread thread_;
  std::string received_;
};

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 13 + i / 977) & 0xFF);
  return bytes;
}

class NetTransportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!isolated) isolated = IsolateWithSmallBuffers();
  }

  void SetUp() override {
    if (!isolated) GTEST_SKIP() << "cannot make a network namespace here";
    session.netLibrary = platform::LoadLibraryFromPath(MW_KQNETPORTAPI_LIBRARY);
    ASSERT_NE(session.netLibrary, nullptr);
    session.NetWriteOpen = reinterpret_cast<NetWriteOpenFn>(platform::FindSymbol(session.netLibrary, "NetWriteOpen"));
    session.NetWriteClose =
        reinterpret_cast<NetWriteCloseFn>(platform::FindSymbol(session.netLibrary, "NetWriteClose"));
    ASSERT_TRUE(session.NetWriteOpen && session.NetWriteClose);
    file = std::filesystem::temp_directory_path() / ("mw-net-" + std::to_string(getpid()) + ".dat");
  }
  void TearDown() override {
    if (session.NetWriteClose != nullptr) session.NetWriteClose();
    std::filesystem::remove(file);
  }

  void Open() {
    ASSERT_EQ(session.NetWriteOpen("127.0.0.1", 3) & 0xFF, 1);
    session.kind = transport::pkEthernet;
  }
  std::string WriteFile(const std::string& content) {
    std::ofstream(file, std::ios::binary) << content;
    return file.string();
  }

  testing_support::TestClock clock{0, 1};
  transport::NoProgress progress;
  transport::PortSession session;
  transport::LptPort lpt{clock, nullptr, false};
  transport::Transports transports{session, lpt, progress, clock};
  std::filesystem::path file;
};

TEST_F(NetTransportTest, ACommandArrivesWhole) {
  PrinterPeer peer(0ms, 0ms, 4096);
  ASSERT_TRUE(peer.listening());
  Open();
  const std::string command("\x1D\x28\x46\x04\x00\x01\x00\x10\x00", 9);
  EXPECT_TRUE(transports.PortWrite(command.data(), static_cast<int32_t>(command.size())));
  session.NetWriteClose();
  EXPECT_EQ(peer.Received(), command);
}

TEST_F(NetTransportTest, ASlowPeerGetsTheWholeFileThanksToTheSecondsLongWaits) {
  const std::string content = Pattern(300 * 1000 + 123);
  PrinterPeer peer(400ms, 1ms, 2000);
  ASSERT_TRUE(peer.listening());
  Open();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(transports.SendFile(WriteFile(content)));
  // The sender had to wait for the peer's first read: the blocks did not all fit the buffers.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_EQ(clock.sleeps, std::vector<uint32_t>{1000});
  session.NetWriteClose();
  EXPECT_EQ(peer.Received().size(), content.size());
  EXPECT_TRUE(peer.Received() == content);
}

TEST_F(NetTransportTest, APeerThatDropsTheConnectionHalfWayFailsTheFile) {
  const std::string content = Pattern(400 * 1000);
  PrinterPeer peer(0ms, 0ms, 4096, 100 * 1000);
  ASSERT_TRUE(peer.listening());
  Open();
  EXPECT_FALSE(transports.SendFile(WriteFile(content)));
  EXPECT_TRUE(clock.sleeps.empty()) << "no pause after a failure";
  // The library closed the channel: a command fails too, until the port is opened again.
  EXPECT_FALSE(transports.PortWrite("x", 1));
  EXPECT_LE(peer.Received().size(), 100u * 1000);
}

}  // namespace
