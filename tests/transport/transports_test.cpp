// PortWrite and SendFile over every kind of port: serial through a real pseudo-terminal, parallel
// through the module and the register double, USB and network through the library doubles (real
// shared libraries loaded by file name).
#include "transport/transports.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fake_libraries.h"
#include "platform/dynlib.h"
#include "pty.h"
#include "test_clock.h"
#include "transport/lpt.h"
#include "transport/port_session.h"
#include "transport/progress.h"
#include "transport/serial_port.h"

namespace {

using testing_support::TestClock;
using transport::PortSession;

// Records every progress call as text in the same vector the fixture's TestClock logs its sleeps
// into, so bar updates and pauses can be checked in order.
class RecordingProgress final : public transport::Progress {
 public:
  explicit RecordingProgress(std::vector<std::string>& events) : events_(events) {}
  void SetRange(int minimum, int maximum) override {
    events_.push_back("SetRange(" + std::to_string(minimum) + "," + std::to_string(maximum) + ")");
  }
  void Advance() override { events_.push_back("Advance"); }
  void SetPosition(int position) override { events_.push_back("SetPosition(" + std::to_string(position) + ")"); }

 private:
  std::vector<std::string>& events_;
};

// Byte i is (i × 7 + i / 1000) & 0xFF. The i / 1000 term shifts each 1000-byte block, so byte 1000
// is 89 where byte 0 is 0, and a block sent at the wrong offset does not match.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 1000) & 0xFF);
  return bytes;
}

const std::string kCommand("\x1D\x28\x46\x04\x00\x02\x00\x10\x00", 9);  // a 9-byte adjustment

class TransportsTest : public ::testing::Test {
 public:  // the case tables reach in
  // Every double and the pseudo-terminal must have loaded. Reset clears what the doubles recorded
  // in earlier tests, and libraries loaded by name are then taken from the portio double's folder.
  void SetUp() override {
    ASSERT_TRUE(io.ok() && usb.ok() && net.ok() && pty.ok());
    io.Reset();
    usb.Reset();
    net.Reset();
    platform::SetLibraryDirectory(fakes::Folder("portio"));
  }
  // Closes the parallel port and any serial handle the test opened, then clears the library folder
  // for the next test.
  void TearDown() override {
    lpt.LptClose();
    if (session.serialHandle != platform::kInvalidSerialHandle) platform::SerialClose(session.serialHandle);
    platform::SetLibraryDirectory("");
  }

  // Index 6 selects 115200 baud.
  void UseSerial() {
    ASSERT_EQ(transport::OpenSerialPort(session, pty.slavePath(), 6), transport::SerialOpenStep::kDone);
  }
  void UseParallel() {
    ASSERT_EQ(lpt.LptOpen(1, 0x378), 0);
    // The session's kind is set here, separately from the LptOpen call.
    session.kind = transport::pkParallel;
  }
  void UseUsb(const char* variant = "usb") {
    // Each variant is its own folder holding a libKqUsbInt.so, so usb-missing can lack entry
    // points. Device 7 is what later appears in the call log.
    session.usbLibrary = platform::LoadLibraryFromPath(fakes::Folder(variant) + "/libKqUsbInt.so");
    transport::ResolveUsbEntryPoints(session.usbLibrary, session);
    session.usbDevice = 7;
    session.kind = transport::pkUsb;
  }
  void UseNet(const char* variant = "net") {
    // No entry point is resolved here; NetWrite is only found after a PortWrite
    // (NetTakesAllWithFiveSeconds checks the slot is set).
    session.netLibrary = platform::LoadLibraryFromPath(fakes::Folder(variant) + "/libKQNetPortAPI.so");
    session.kind = transport::pkEthernet;
  }

  // Declared before clock and progress, which hold references to it, so it is constructed first.
  std::vector<std::string> events;
  // Time moves a little whenever something looks, so no wait can spin for ever.
  TestClock clock{0, 1, &events};
  RecordingProgress progress{events};
  PortSession session;
  transport::LptPort lpt{clock, nullptr, false};
  transport::Transports transports{session, lpt, progress, clock};
  fakes::PortIo io;
  fakes::Usb usb;
  fakes::Net net;
  testing_support::Pty pty;
};

// --- PortWrite, one row per kind and outcome -----------------------------------------------------

struct WriteCase {
  // arrange prepares the port, data is what PortWrite gets, expected is its result, and verify
  // checks what reached the port.
  const char* name;
  std::function<void(TransportsTest&)> arrange;
  std::string data;
  bool expected;
  std::function<void(TransportsTest&)> verify;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class PortWriteTest : public TransportsTest, public ::testing::WithParamInterface<WriteCase> {};

// An ASSERT inside arrange only returns from the lambda, so HasFatalFailure is what stops the
// test.
TEST_P(PortWriteTest, ResultFollowsWhatTheTransportTook) {
  const WriteCase& c = GetParam();
  c.arrange(*this);
  if (HasFatalFailure()) return;
  EXPECT_EQ(transports.PortWrite(c.data.data(), static_cast<int32_t>(c.data.size())), c.expected);
  c.verify(*this);
  // Only a serial write may sleep, because waiting belongs to that write.
  EXPECT_TRUE(clock.sleeps.empty() || session.kind == transport::pkSerial) << "no pause after a command";
}

// Checks all four kinds at once. Drain waits 50 ms of quiet on the pseudo-terminal.
void NothingSent(TransportsTest& t) {
  EXPECT_EQ(t.io.StrobedCount(), 0);
  EXPECT_EQ(t.usb.WriteCount(), 0);
  EXPECT_EQ(t.net.WriteCount(), 0);
  EXPECT_EQ(t.pty.Drain(), "");
}

// More than a pseudo-terminal holds while nobody reads it.
const std::string kStalling = Pattern(40000);

INSTANTIATE_TEST_SUITE_P(
    Kinds, PortWriteTest,
    ::testing::Values(
        WriteCase{"SerialTakesAll", [](auto& t) { t.UseSerial(); }, kCommand, true,
                  [](auto& t) { EXPECT_EQ(t.pty.Read(kCommand.size()), kCommand); }},
        WriteCase{"SerialEmpty", [](auto& t) { t.UseSerial(); }, "", true,
                  [](auto& t) { EXPECT_EQ(t.pty.Drain(), ""); }},
        // Nobody reads the line: the write gives up, short, once 50 ms a byte + 2000 ms have passed.
        WriteCase{"SerialStalledShort",
                  [](auto& t) {
                    // Each tick read advances 10000 ms. The 50 × 40000 + 2000 = 2002000 ms limit
                    // is then crossed after about 200 reads instead of in real time.
                    t.UseSerial();
                    t.clock.SetStep(10000);
                  },
                  kStalling, false,
                  [](auto& t) {
                    const uint32_t limit = 50u * kStalling.size() + 2000u;
                    const auto& ticks = t.clock.ticks;
                    ASSERT_GE(ticks.size(), 2u);
                    // The last tick lies past the limit and the one before does not, so the write
                    // stops at the first check after the deadline, neither earlier nor later.
                    EXPECT_GE(ticks.back() - ticks.front(), limit);
                    EXPECT_LT(ticks[ticks.size() - 2] - ticks.front(), limit);
                    const size_t arrived = t.pty.Drain().size();
                    EXPECT_GT(arrived, 0u);
                    EXPECT_LT(arrived, kStalling.size());
                  }},
        WriteCase{"SerialClosedHandleFails", [](auto& t) { t.session.kind = transport::pkSerial; }, kCommand, false,
                  NothingSent},
        WriteCase{"ParallelTakesAll", [](auto& t) { t.UseParallel(); }, kCommand, true,
                  [](auto& t) {
                    EXPECT_EQ(t.io.StrobedBytes(), std::vector<uint8_t>(kCommand.begin(), kCommand.end()));
                  }},
        WriteCase{"ParallelBusyFromThirdByteShort",
                  [](auto& t) {
                    t.UseParallel();
                    // The printer turns busy after two strobes. The 1000 ms step lets the busy
                    // wait run out quickly, leaving two bytes sent and a false result.
                    t.io.BusyAfterStrobes(2);
                    t.clock.SetStep(1000);
                  },
                  kCommand, false, [](auto& t) { EXPECT_EQ(t.io.StrobedCount(), 2); }},
        // The two line checks answer at once: no byte, no wait.
        WriteCase{"ParallelPaperEndHigh",
                  [](auto& t) {
                    t.UseParallel();
                    t.io.SetPaperEnd(1);
                  },
                  kCommand, false,
                  [](auto& t) {
                    NothingSent(t);
                    EXPECT_TRUE(t.clock.ticks.empty());
                  }},
        WriteCase{"ParallelErrorLineLow",
                  [](auto& t) {
                    t.UseParallel();
                    t.io.SetErrorLine(0);
                  },
                  kCommand, false,
                  [](auto& t) {
                    NothingSent(t);
                    EXPECT_TRUE(t.clock.ticks.empty());
                  }},
        WriteCase{"UsbTakesAll", [](auto& t) { t.UseUsb(); }, kCommand, true,
                  [](auto& t) {
                    // Handle 7 from UseUsb, then 0, then the 9-byte length.
                    EXPECT_EQ(t.usb.CallLog(), "uWrite(7,0,9)");
                    EXPECT_EQ(t.usb.WriteData(0), kCommand);
                  }},
        WriteCase{"UsbShort",
                  [](auto& t) {
                    t.UseUsb();
                    // The first write takes 5 of 9 bytes, which counts as a failure.
                    t.usb.FailWrite(0, 5);
                  },
                  kCommand, false, [](auto& t) { EXPECT_EQ(t.usb.WriteCount(), 1); }},
        WriteCase{"UsbFails",
                  [](auto& t) {
                    t.UseUsb();
                    t.usb.FailWrite(0, -1);
                  },
                  kCommand, false, [](auto& t) { EXPECT_EQ(t.usb.WriteCount(), 1); }},
        WriteCase{"UsbWithoutUWrite",
                  [](auto& t) {
                    t.UseUsb();
                    t.session.uWrite = nullptr;
                  },
                  kCommand, false, NothingSent},
        WriteCase{"NetTakesAllWithFiveSeconds", [](auto& t) { t.UseNet(); }, kCommand, true,
                  [](auto& t) {
                    // 5000000 is the case name's five seconds counted in microseconds, double the
                    // 10000000 seen for file blocks being ten.
                    EXPECT_EQ(t.net.CallLog(), "NetWrite(9,5000000)");
                    EXPECT_EQ(t.net.WriteData(0), kCommand);
                    EXPECT_NE(t.session.NetWrite, nullptr);
                  }},
        WriteCase{"NetShort",
                  [](auto& t) {
                    t.UseNet();
                    // 8 of 9 bytes taken counts as a failure.
                    t.net.FailWrite(0, 8);
                  },
                  kCommand, false, [](auto& t) { EXPECT_EQ(t.net.WriteCount(), 1); }},
        WriteCase{"NetFails",
                  [](auto& t) {
                    t.UseNet();
                    t.net.FailWrite(0, -1);
                  },
                  kCommand, false, [](auto& t) { EXPECT_EQ(t.net.WriteCount(), 1); }},
        WriteCase{"NetLibraryWithoutNetWrite", [](auto& t) { t.UseNet("net-no-netwrite"); }, kCommand, false,
                  [](auto& t) {
                    NothingSent(t);
                    EXPECT_EQ(t.session.NetWrite, nullptr);
                  }},
        // A USB library where the network library should be: its NetWrite is not found, the old
        // entry point is not used.
        WriteCase{"NetLookupInTheUsbLibrary",
                  [](auto& t) {
                    // The first write resolves NetWrite from the network library. The session then
                    // points at the USB library, so the next write must look again, find nothing,
                    // and clear the slot.
                    t.UseNet();
                    ASSERT_TRUE(t.transports.PortWrite("x", 1));
                    t.net.Reset();
                    t.session.netLibrary = t.usb.library();
                  },
                  kCommand, false,
                  [](auto& t) {
                    NothingSent(t);
                    EXPECT_EQ(t.session.NetWrite, nullptr);
                  }},
        WriteCase{"NoPortOpen", [](auto&) {}, kCommand, false, NothingSent},
        WriteCase{"UnknownKind",
                  [](auto& t) {
                    t.UseUsb();
                    // 42 matches no port kind.
                    t.session.kind = 42;
                  },
                  kCommand, false, NothingSent}),
    [](const auto& info) { return std::string(info.param.name); });

// With both libraries loaded, a length of -1 is refused for every kind and reaches no port.
TEST_F(TransportsTest, NegativeLengthIsRefusedForEveryKind) {
  UseUsb();
  UseNet();
  for (int32_t kind : {transport::pkSerial, transport::pkParallel, transport::pkUsb, transport::pkEthernet}) {
    session.kind = kind;
    EXPECT_FALSE(transports.PortWrite(kCommand.data(), -1)) << kind;
  }
  NothingSent(*this);
}

// --- SendFile --------------------------------------------------------------------------------------

class SendFileTest : public TransportsTest {
 protected:
  // SendFile receives a relative path, so the working folder moves to a private temp folder.
  // TearDown restores it before deleting that folder.
  void SetUp() override {
    TransportsTest::SetUp();
    previous_ = std::filesystem::current_path();
    folder_ = std::filesystem::temp_directory_path() / ("mw-sendfile-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_ / "temp");
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(folder_);
    TransportsTest::TearDown();
  }

  // Writes temp/English.dat below the working folder; the path SendFile is given.
  const char* File(const std::string& content) {
    std::ofstream(folder_ / "temp" / "English.dat", std::ios::binary) << content;
    // Returned with a backslash, the form SendFile receives.
    return "temp\\English.dat";
  }

  std::filesystem::path previous_;
  std::filesystem::path folder_;
};

// The file size, the length of each uWrite in order, and the exact event sequence expected.
struct FileCase {
  size_t size;
  std::vector<size_t> writes;
  std::vector<std::string> events;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.size << " bytes"; }

class SendFileSizeTest : public SendFileTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(SendFileSizeTest, SendsBlocksAtTheirOffsetsAndStepsTheBar) {
  const FileCase& c = GetParam();
  const std::string content = Pattern(c.size);
  UseUsb();
  EXPECT_TRUE(transports.SendFile(File(content)));
  ASSERT_EQ(usb.WriteCount(), static_cast<int>(c.writes.size()));
  size_t offset = 0;
  for (size_t i = 0; i < c.writes.size(); ++i) {
    EXPECT_EQ(usb.WriteData(static_cast<int>(i)), content.substr(offset, c.writes[i])) << "block " << i;
    offset += c.writes[i];
  }
  EXPECT_EQ(offset, c.size);
  EXPECT_EQ(events, c.events);
}

// Files under 1000 bytes go in one write with no range or Advance. From 1000 bytes on, the range
// max is size / 1000 + 1 (1000 gives 2, 2500 gives 3), with one Advance per block. For USB the bar
// resets, the program pauses 1000 ms, then the bar resets again.
INSTANTIATE_TEST_SUITE_P(
    Sizes, SendFileSizeTest,
    ::testing::Values(
        FileCase{0, {0}, {"Sleep(1000)", "SetPosition(0)"}},
        FileCase{999, {999}, {"Sleep(1000)", "SetPosition(0)"}},
        FileCase{1000, {1000}, {"SetRange(0,2)", "Advance", "SetPosition(0)", "Sleep(1000)", "SetPosition(0)"}},
        FileCase{2500,
                 {1000, 1000, 500},
                 {"SetRange(0,3)", "Advance", "Advance", "Advance", "SetPosition(0)", "Sleep(1000)",
                  "SetPosition(0)"}}),
    [](const auto& info) { return "Bytes" + std::to_string(info.param.size); });

TEST_F(SendFileTest, AFailingSecondBlockStopsWithTheBarAtZeroAndNoPause) {
  UseUsb();
  // The second block takes 999 of 1000 bytes, so sending stops after one Advance and the bar
  // resets with no pause.
  usb.FailWrite(1, 999);
  EXPECT_FALSE(transports.SendFile(File(Pattern(3000))));
  EXPECT_EQ(usb.WriteCount(), 2);
  EXPECT_EQ(events, (std::vector<std::string>{"SetRange(0,4)", "Advance", "SetPosition(0)"}));
}

TEST_F(SendFileTest, AFailingSingleWriteLeavesTheBarAlone) {
  UseNet();
  net.FailWrite(0, -1);
  EXPECT_FALSE(transports.SendFile(File(Pattern(500))));
  EXPECT_EQ(net.WriteCount(), 1);
  EXPECT_TRUE(events.empty());
}

// Covers a missing file, a folder, no port and unknown kind 17. None of them writes or touches the
// bar.
TEST_F(SendFileTest, NothingHappensWithoutAFileOrAPort) {
  UseUsb();
  EXPECT_FALSE(transports.SendFile("temp\\Missing.dat"));
  EXPECT_FALSE(transports.SendFile("temp"));  // a folder is not a file
  session.kind = transport::pkNone;
  EXPECT_FALSE(transports.SendFile(File(Pattern(10))));
  session.kind = 17;
  EXPECT_FALSE(transports.SendFile(File(Pattern(10))));
  EXPECT_EQ(usb.WriteCount(), 0);
  EXPECT_TRUE(events.empty());
}

// File blocks get 10000000, twice PortWrite's 5000000. The second library lacks NetWrite and must
// fail before any progress call.
TEST_F(SendFileTest, NetworkBlocksWaitTenSecondsAndAMissingNetWriteSendsNothing) {
  const std::string content = Pattern(1500);
  UseNet();
  EXPECT_TRUE(transports.SendFile(File(content)));
  EXPECT_EQ(net.CallLog(), "NetWrite(1000,10000000);NetWrite(500,10000000)");
  EXPECT_EQ(net.WriteData(0) + net.WriteData(1), content);

  UseNet("net-no-netwrite");
  events.clear();
  EXPECT_FALSE(transports.SendFile(File(content)));
  EXPECT_TRUE(events.empty());
}

TEST_F(SendFileTest, UsbWithoutUWriteSendsNothing) {
  // The lookup stops at the missing uRead, so uWrite is never resolved.
  UseUsb("usb-missing");  // the lookup stopped before uWrite
  ASSERT_EQ(session.uWrite, nullptr);
  EXPECT_FALSE(transports.SendFile(File(Pattern(10))));
  EXPECT_TRUE(events.empty());
}

// Unlike USB, there is no SetPosition(0) before the pause, so the bar stays full until after it.
TEST_F(SendFileTest, SerialBarStaysFullThroughThePause) {
  const std::string content = Pattern(2500);
  UseSerial();
  EXPECT_TRUE(transports.SendFile(File(content)));
  EXPECT_EQ(pty.Read(content.size()), content);
  EXPECT_EQ(events, (std::vector<std::string>{"SetRange(0,3)", "Advance", "Advance", "Advance", "Sleep(1000)",
                                              "SetPosition(0)"}));
}

TEST_F(SendFileTest, ParallelFileIgnoresTheErrorLineButWaitsOutPaperEnd) {
  const std::string content = Pattern(1200);
  UseParallel();
  // A low error line does not stop a file, unlike the ParallelErrorLineLow write above.
  io.SetErrorLine(0);
  EXPECT_TRUE(transports.SendFile(File(content)));
  EXPECT_EQ(io.StrobedBytes(), std::vector<uint8_t>(content.begin(), content.end()));

  io.Reset();
  io.SetPaperEnd(1);
  events.clear();
  // A separate port and Transports on a clock stepping 500 ms a tick read. The paper-end wait then
  // passes BusyTimeoutMs quickly; no byte is strobed, the range is reset, and nothing sleeps.
  TestClock ticking(0, 500);
  transport::LptPort slowPort(ticking, nullptr, false);
  transport::Transports slow(session, slowPort, progress, ticking);
  ASSERT_EQ(slowPort.LptOpen(1, 0x378), 0);
  EXPECT_FALSE(slow.SendFile(File(content)));
  EXPECT_GT(ticking.ticks.back() - ticking.ticks.front(), transport::BusyTimeoutMs);
  EXPECT_EQ(io.StrobedCount(), 0);
  EXPECT_EQ(events, (std::vector<std::string>{"SetRange(0,2)", "SetPosition(0)"}));
  EXPECT_TRUE(ticking.sleeps.empty());
  slowPort.LptClose();
}


// --- the USB library's entry points ------------------------------------------------------------------

namespace usb_entry_points {

// What an earlier search left; it must survive where the lookup stops before it.
int OldCloseDevice(int) { return 1; }
int OldSetUSBTimeouts(int, int, int) { return 1; }
// Returns its count so a call through the slot looks like a full write.
int OldUWrite(int, int, const char*, int count) { return count; }

// Fills three slots with the local functions above, so a test can tell whether the lookup
// overwrote them.
PortSession SessionWithOldSlots() {
  PortSession session;
  session.CloseDevice = OldCloseDevice;
  session.SetUSBTimeouts = OldSetUSBTimeouts;
  session.uWrite = OldUWrite;
  return session;
}

TEST(UsbEntryPoints, AllSixFromACompleteLibrary) {
  fakes::Usb usb;
  ASSERT_TRUE(usb.ok());
  PortSession session = SessionWithOldSlots();
  // The empty result means no required entry point was missing, and every slot, old ones included,
  // now holds the library's own symbol.
  EXPECT_EQ(transport::ResolveUsbEntryPoints(usb.library(), session), "");
  EXPECT_EQ(reinterpret_cast<void*>(session.OpenDeviceByInternalID),
            platform::FindSymbol(usb.library(), "OpenDeviceByInternalID"));
  EXPECT_EQ(reinterpret_cast<void*>(session.OpenDevice), platform::FindSymbol(usb.library(), "OpenDevice"));
  EXPECT_EQ(reinterpret_cast<void*>(session.uRead), platform::FindSymbol(usb.library(), "uRead"));
  EXPECT_EQ(reinterpret_cast<void*>(session.CloseDevice), platform::FindSymbol(usb.library(), "CloseDevice"));
  EXPECT_EQ(reinterpret_cast<void*>(session.SetUSBTimeouts), platform::FindSymbol(usb.library(), "SetUSBTimeouts"));
  EXPECT_EQ(reinterpret_cast<void*>(session.uWrite), platform::FindSymbol(usb.library(), "uWrite"));
}

TEST(UsbEntryPoints, TheLookupStopsAtTheFirstMissingRequiredOne) {
  fakes::Usb usb("usb-missing");
  ASSERT_TRUE(usb.ok());
  PortSession session = SessionWithOldSlots();
  const PortSession before = session;
  // The result names the first missing required entry point. Slots before it are filled, it is set
  // to null, and slots after it keep their old values.
  EXPECT_EQ(transport::ResolveUsbEntryPoints(usb.library(), session), "uRead");
  EXPECT_NE(session.OpenDevice, nullptr);
  EXPECT_EQ(session.uRead, nullptr);
  EXPECT_EQ(session.CloseDevice, before.CloseDevice);
  EXPECT_EQ(session.SetUSBTimeouts, before.SetUSBTimeouts);
  EXPECT_EQ(session.uWrite, before.uWrite);
}

TEST(UsbEntryPoints, OpenDeviceByInternalIdMayBeMissing) {
  // The network double has none of them: the optional one is passed over, OpenDevice ends the lookup.
  fakes::Net net;
  ASSERT_TRUE(net.ok());
  PortSession session = SessionWithOldSlots();
  EXPECT_EQ(transport::ResolveUsbEntryPoints(net.library(), session), "OpenDevice");
  EXPECT_EQ(session.OpenDeviceByInternalID, nullptr);
  EXPECT_EQ(session.OpenDevice, nullptr);
  EXPECT_NE(session.uWrite, nullptr);
  // A null library stops the lookup at OpenDevice as well.
  EXPECT_EQ(transport::ResolveUsbEntryPoints(nullptr, session), "OpenDevice");
}

}  // namespace usb_entry_points

}  // namespace
