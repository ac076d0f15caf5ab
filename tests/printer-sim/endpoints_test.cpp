// The real printer-sim program through its real endpoints, inside a network namespace of the test's own
// (only loopback up): print channel, status, identity by unicast and broadcast, faults, the serial
// pseudo-terminal and the ticket pictures.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/printer-sim/sim_process.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using simtest::SimProcess;

const Bytes kCutAfter20mm = {0x1D, 0x28, 0x46, 0x04, 0x00, 0x02, 0x00, 0x71, 0x00};
const Bytes kPrintStartBefore5mm = {0x1D, 0x28, 0x46, 0x04, 0x00, 0x01, 0x01, 0x1C, 0x00};

// Fixed ports and broadcasts are only safe in a namespace where loopback is all there is.
bool OnlyLoopback() {
  struct if_nameindex* names = if_nameindex();
  if (!names) return false;
  bool onlyLo = true;
  for (struct if_nameindex* n = names; n->if_index != 0; ++n) onlyLo = onlyLo && std::string(n->if_name) == "lo";
  if_freenameindex(names);
  return onlyLo;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

sockaddr_in Address(const char* ip, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  inet_pton(AF_INET, ip, &sa.sin_addr);
  return sa;
}

// A connected TCP socket, or the connect's errno as a negative number.
std::pair<Fd, int> Connect(uint16_t port, const char* ip = "127.0.0.1", const char* from = nullptr) {
  Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (from) {
    const sockaddr_in local = Address(from, 0);
    bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local);
  }
  const sockaddr_in sa = Address(ip, port);
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return {Fd(), errno};
  return {std::move(fd), 0};
}

bool SendAll(int fd, const Bytes& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// What one read brings within the timeout: nothing when nothing came, an empty vector at end of stream.
std::optional<Bytes> ReadWithin(int fd, std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
  uint8_t buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n < 0) return Bytes{};
  return Bytes(buffer, buffer + n);
}

Fd UdpSocket(const char* bindIp = "127.0.0.1", bool broadcast = false) {
  Fd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  const int on = 1;
  if (broadcast) setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  const sockaddr_in local = Address(bindIp, 0);
  bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local);
  return fd;
}

std::optional<Bytes> Query(int udp, const char* ip, std::chrono::milliseconds timeout = 2s) {
  const sockaddr_in to = Address(ip, 3000);
  if (sendto(udp, "BG", 2, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 2) return std::nullopt;
  return ReadWithin(udp, timeout);
}

std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class PrinterSimEndpoints : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnlyLoopback()) GTEST_SKIP() << "run through tests/in-netns: this test uses fixed ports and broadcasts";
  }

  void StartSim(const std::vector<std::string>& options) { ASSERT_TRUE(sim.Start(options)) << sim.Output(); }

  // Asserts that a line containing text comes, from line index from on.
  void ExpectLine(const std::string& text, size_t from = 0, std::chrono::milliseconds timeout = 5s) {
    EXPECT_TRUE(sim.WaitForLine(text, timeout, from)) << "no line with \"" << text << "\" in:\n" << sim.Output();
  }

  std::filesystem::path TempFolder() {
    char pattern[] = "/tmp/printer-sim-test-XXXXXX";
    folder_ = mkdtemp(pattern);
    return folder_;
  }

  void TearDown() override {
    sim.Stop();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  SimProcess sim;

 private:
  std::filesystem::path folder_;
};

TEST_F(PrinterSimEndpoints, PrintChannelTakesConnectionsOneAfterAnother) {
  StartSim({});
  auto [first, err1] = Connect(9100);
  ASSERT_EQ(err1, 0);
  ASSERT_TRUE(SendAll(first.get(), kCutAfter20mm));
  ExpectLine("cut position set: 113 units (19.9 mm after the mark)");

  // A second connection waits until the first has ended.
  auto [second, err2] = Connect(9100);
  ASSERT_EQ(err2, 0);
  const size_t mark = sim.LineCount();
  ASSERT_TRUE(SendAll(second.get(), {0x1D, 0x0C}));
  EXPECT_FALSE(sim.WaitForLine("feed to print start position", 300ms, mark)) << sim.Output();
  first.Reset();
  ExpectLine("closed after 9 bytes", mark);
  ExpectLine("feed to print start position", mark);

  // ESC v on the print channel is answered there too.
  ASSERT_TRUE(SendAll(second.get(), {0x1B, 0x76}));
  EXPECT_EQ(ReadWithin(second.get(), 2s), Bytes{0x00});
}

TEST_F(PrinterSimEndpoints, StatusAnswersPaperPresentPaperEndOrNothing) {
  struct Case {
    std::vector<std::string> options;
    std::optional<Bytes> answer;
  };
  const Case cases[] = {
      {{}, Bytes{0x00}},
      {{"--paper-end"}, Bytes{0x0C}},
      {{"--silent-status"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "default" : c.options[0]);
    StartSim(c.options);
    auto [fd, err] = Connect(4000);
    ASSERT_EQ(err, 0);
    // The request split over two segments still counts once.
    ASSERT_TRUE(SendAll(fd.get(), {0x1B}));
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(SendAll(fd.get(), {0x76}));
    EXPECT_EQ(ReadWithin(fd.get(), c.answer ? 2s : 300ms), c.answer);
    ExpectLine("status request from 127.0.0.1:");
    EXPECT_EQ(sim.Stop(), 0);
  }
}

TEST_F(PrinterSimEndpoints, IdentityInTextForm) {
  StartSim({"--maker", "ACME", "--serial-number", "SN-42"});
  Fd udp = UdpSocket();
  const auto reply = Query(udp.get(), "127.0.0.1");
  ASSERT_TRUE(reply);
  EXPECT_EQ(AsText(*reply), "ID:MFC:ACME;SN:SN-42;IP:127.0.0.1;");
  ExpectLine("answered (text form)");

  // Anything but "BG" is not a query.
  const sockaddr_in to = Address("127.0.0.1", 3000);
  sendto(udp.get(), "BGX", 3, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  EXPECT_FALSE(ReadWithin(udp.get(), 200ms));
}

TEST_F(PrinterSimEndpoints, IdentityInRecordFormAnsweredToABroadcast) {
  StartSim({"--reply-form", "record", "--maker", "ACME", "--serial-number", "SN-42"});
  Fd udp = UdpSocket("0.0.0.0", true);
  const auto reply = Query(udp.get(), "127.255.255.255");
  ASSERT_TRUE(reply);
  ASSERT_GE(reply->size(), 256u);
  EXPECT_NE(AsText(Bytes(reply->begin(), reply->begin() + 3)), "ID:");
  auto field = [&](size_t at) { return std::string(reinterpret_cast<const char*>(reply->data() + at)); };
  EXPECT_EQ(field(64), "127.0.0.1");
  EXPECT_EQ(field(214), "ACME");
  EXPECT_EQ(field(246), "SN-42");
  ExpectLine("(broadcast) answered (record form)");
  EXPECT_FALSE(ReadWithin(udp.get(), 200ms)) << "one answer, not one from each socket";
}

TEST_F(PrinterSimEndpoints, SilentIdentityAnswersNothing) {
  StartSim({"--silent-identity"});
  Fd udp = UdpSocket();
  EXPECT_FALSE(Query(udp.get(), "127.0.0.1", 300ms));
  ExpectLine("not answered (silent)");
}

// A host outside the printer's subnet gets no answer and no connection. The second subnet lives on this
// namespace's own loopback device.
TEST_F(PrinterSimEndpoints, HostsOutsideTheSubnetAreNotServed) {
  if (std::system("ip addr add 10.9.9.1/24 broadcast 10.9.9.255 dev lo 2>/dev/null") != 0) {
    GTEST_SKIP() << "cannot add an address in this namespace";
  }
  StartSim({});  // 127.0.0.1/8
  Fd stranger = UdpSocket("10.9.9.1");
  EXPECT_FALSE(Query(stranger.get(), "127.0.0.1", 300ms));
  ExpectLine("identity datagram from 10.9.9.1:");
  auto [print, err] = Connect(9100, "127.0.0.1", "10.9.9.1");
  ASSERT_EQ(err, 0);
  EXPECT_EQ(ReadWithin(print.get(), 2s), Bytes{}) << "closed at once";
  ExpectLine("print connection from 10.9.9.1:");
  EXPECT_EQ(sim.Stop(), 0);

  // A printer on the other subnet: its default mask is a /24, it answers that subnet's broadcast and
  // not loopback.
  StartSim({"--address", "10.9.9.1"});
  ExpectLine("identity: udp 10.9.9.1:3000 and 10.9.9.255:3000");
  Fd neighbour = UdpSocket("10.9.9.1", true);
  const auto reply = Query(neighbour.get(), "10.9.9.255");
  ASSERT_TRUE(reply);
  EXPECT_EQ(AsText(*reply), "ID:MFC:Markwise Sim;SN:SIM-0001;IP:10.9.9.1;");
  Fd local = UdpSocket("127.0.0.1");
  EXPECT_FALSE(Query(local.get(), "10.9.9.1", 300ms));
}

TEST_F(PrinterSimEndpoints, DropAfterClosesThePrintConnectionMidCommand) {
  StartSim({"--drop-after", "12"});
  auto [fd, err] = Connect(9100);
  ASSERT_EQ(err, 0);
  Bytes both = kCutAfter20mm;
  both.insert(both.end(), kPrintStartBefore5mm.begin(), kPrintStartBefore5mm.end());
  ASSERT_TRUE(SendAll(fd.get(), both));
  ExpectLine("cut position set: 113 units");
  ExpectLine("incomplete command dropped: 1D 28 46");
  ExpectLine("dropped (fault) after 12 bytes");
  EXPECT_EQ(ReadWithin(fd.get(), 2s), Bytes{}) << "the sender sees the end of the connection";

  // The next connection starts afresh.
  auto [again, err2] = Connect(9100);
  ASSERT_EQ(err2, 0);
  ASSERT_TRUE(SendAll(again.get(), kPrintStartBefore5mm));
  ExpectLine("print start position set: 28 units (4.9 mm before the mark)");
}

TEST_F(PrinterSimEndpoints, RefuseLeavesNothingListeningOnThePrintPort) {
  StartSim({"--refuse"});
  EXPECT_EQ(Connect(9100).second, ECONNREFUSED);
  auto [status, err] = Connect(4000);
  ASSERT_EQ(err, 0) << "the status port still answers";
}

TEST_F(PrinterSimEndpoints, ReadRateHoldsTheSenderBack) {
  constexpr int kRate = 40000;
  StartSim({"--read-rate", std::to_string(kRate)});
  auto [fd, err] = Connect(9100);
  ASSERT_EQ(err, 0);
  const int small = 4096;
  setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  Bytes text;
  while (text.size() < 24000) {
    const std::string line = "HHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHH\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(SendAll(fd.get(), text));
  const auto sent = std::chrono::steady_clock::now();
  fd.Reset();
  ASSERT_TRUE(sim.WaitForLine("closed after " + std::to_string(text.size()) + " bytes", 10s)) << sim.Output();
  const auto done = std::chrono::steady_clock::now();
  // Lower bounds only: a slow machine can take longer, never shorter. The kernel buffers on both sides
  // hold some kilobytes, and the reader may start with a tenth of a second's worth.
  EXPECT_GE(done - start, 450ms);
  EXPECT_GE(sent - start, 150ms) << "the sender's writes blocked";
}

TEST_F(PrinterSimEndpoints, SerialPseudoTerminalSurvivesReopening) {
  const auto folder = TempFolder();
  const std::string link = (folder / "printer-tty").string();
  StartSim({"--serial-link", link});
  const std::string path = sim.SerialPath();
  ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << sim.Output();
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), path);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const size_t mark = sim.LineCount();
    Fd tty(open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_GE(tty.get(), 0);
    ASSERT_EQ(write(tty.get(), kCutAfter20mm.data(), kCutAfter20mm.size()), 9);
    ExpectLine("cut position set: 113 units (19.9 mm after the mark)", mark);
    ASSERT_EQ(write(tty.get(), "\x1b\x76", 2), 2);
    EXPECT_EQ(ReadWithin(tty.get(), 2s), Bytes{0x00}) << "status answered on the serial line";
  }

  EXPECT_EQ(sim.Stop(SIGINT), 0);
  EXPECT_FALSE(std::filesystem::is_symlink(link)) << "the link goes with the printer";
}

// Reads width and height from a PNG's header chunk.
std::optional<std::pair<uint32_t, uint32_t>> PngSize(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  uint8_t header[24] = {};
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
  static const uint8_t kSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (!std::equal(std::begin(kSignature), std::end(kSignature), header) || std::string(header + 12, header + 16) != "IHDR") {
    return std::nullopt;
  }
  auto be32 = [&](int at) {
    return uint32_t{header[at]} << 24 | uint32_t{header[at + 1]} << 16 | uint32_t{header[at + 2]} << 8 | header[at + 3];
  };
  return std::make_pair(be32(16), be32(20));
}

TEST_F(PrinterSimEndpoints, EachCutTicketIsDrawnToScale) {
  const auto folder = TempFolder();
  StartSim({"--tickets", folder.string()});
  auto [fd, err] = Connect(9100);
  ASSERT_EQ(err, 0);
  // Cut sample test after setting the cut 19.9 mm after the mark, then the print-position sample test with
  // the print start 4.9 mm before it.
  Bytes round = kCutAfter20mm;
  for (uint8_t b : {0x0A, 0x1D, 0x56, 0x42, 0x00}) round.push_back(b);
  round.insert(round.end(), kPrintStartBefore5mm.begin(), kPrintStartBefore5mm.end());
  for (int i = 0; i < 3; ++i) {
    const std::string line = "HHHHHHHHHH\n";
    round.insert(round.end(), line.begin(), line.end());
  }
  for (uint8_t b : {0x1D, 0x0C, 0x1D, 0x56, 0x01}) round.push_back(b);
  ASSERT_TRUE(SendAll(fd.get(), round));

  ExpectLine("ticket written: " + (folder / "ticket-0002.png").string());
  const auto lines = sim.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "ticket written: " + (folder / "ticket-0001.png").string()),
            lines.end())
      << sim.Output();
  // 80 mm of paper and a 60 mm notes column at 8 px a millimetre; the ticket's length plus 10 mm above and
  // below: 19.888 mm for the first, 95.072 - 19.888 mm for the second.
  EXPECT_EQ(PngSize(folder / "ticket-0001.png"), std::make_pair(1120u, 159u + 160u));
  EXPECT_EQ(PngSize(folder / "ticket-0002.png"), std::make_pair(1120u, 601u + 160u));
}

TEST_F(PrinterSimEndpoints, RefusedOptionOrBusyPortEndsTheProgram) {
  EXPECT_FALSE(sim.Start({"--address", "0.0.0.0"}));
  StartSim({});
  SimProcess second;
  EXPECT_FALSE(second.Start({})) << "port 9100 is taken by the first";
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_EQ(sim.Lines().back(), "stopping");
}

}  // namespace
