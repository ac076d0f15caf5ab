// The serial device layer and the printer's serial open, on real pseudo-terminals; the DSR wait, which
// a pseudo-terminal cannot show, on a scripted line.
#include "platform/serial.h"

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "pty.h"
#include "test_clock.h"
#include "transport/port_session.h"
#include "transport/serial_port.h"

namespace {

using testing_support::Pty;
using testing_support::TestClock;
using transport::SerialOpenStep;

// Reads the slave's settings through the master descriptor. If tcgetattr fails, only a non-fatal
// expectation is recorded, and the zero-filled termios comes back so the test can go on.
termios SlaveSettings(const Pty& pty) {
  termios tio{};
  // On a pseudo-terminal's master this reads the slave's settings.
  EXPECT_EQ(tcgetattr(pty.master(), &tio), 0);
  return tio;
}

// index is what OpenSerialPort receives. expected is the output speed constant the slave must show
// after the open.
struct BaudCase {
  int index;
  speed_t expected;
};

// gtest uses this to label each parameter in its output. Only the index is printed, because
// speed_t constants print as opaque numbers.
void PrintTo(const BaudCase& c, std::ostream* os) { *os << "index " << c.index; }

class SerialOpenBaudTest : public ::testing::TestWithParam<BaudCase> {};

// The slave is first set to 1200 baud with parity, two stop bits, RTS/CTS, XON/XOFF and output
// processing. Each flag checked after the open must then have been cleared by OpenSerialPort, not
// left at a pseudo-terminal default.
TEST_P(SerialOpenBaudTest, LineIsSetForThePrinter) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  termios before = SlaveSettings(pty);
  cfsetospeed(&before, B1200);
  cfsetispeed(&before, B1200);
  before.c_cflag |= PARENB | CSTOPB | CRTSCTS;
  before.c_iflag |= IXON | IXOFF;
  before.c_oflag |= OPOST;
  ASSERT_EQ(tcsetattr(pty.master(), TCSANOW, &before), 0);

  transport::PortSession session;
  ASSERT_EQ(transport::OpenSerialPort(session, pty.slavePath(), GetParam().index), SerialOpenStep::kDone);
  EXPECT_EQ(session.kind, transport::pkSerial);

  // Read again through the master: the open must leave 8 data bits and none of the flags set
  // above.
  const termios after = SlaveSettings(pty);
  EXPECT_EQ(cfgetospeed(&after), GetParam().expected);
  EXPECT_EQ(after.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(after.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(after.c_iflag & (IXON | IXOFF), 0u);
  EXPECT_EQ(after.c_oflag & OPOST, 0u);

  // The platform layer reads the line back in its own terms. It must report output DSR flow on, 8
  // data bits, one stop bit and no parity.
  platform::SerialLineSettings read;
  ASSERT_TRUE(platform::SerialGetLineSettings(session.serialHandle, read));
  EXPECT_TRUE(read.outputDsrFlow);
  EXPECT_EQ(read.dataBits, 8);
  EXPECT_EQ(read.stopBits, 1);
  EXPECT_EQ(read.parity, platform::SerialParity::kNone);
  // SerialClose reports true for a handle that is still open; the closed-handle case in
  // SettingsTheDeviceCannotTakeAreRefused expects false.
  EXPECT_TRUE(platform::SerialClose(session.serialHandle));
}

// Indices 0 to 6 pick 2400 up to 115200 in order, the same list SerialBaudRateForIndex is checked
// against below.
INSTANTIATE_TEST_SUITE_P(Indices, SerialOpenBaudTest,
                         ::testing::Values(BaudCase{0, B2400}, BaudCase{1, B4800}, BaudCase{2, B9600},
                                           BaudCase{3, B19200}, BaudCase{4, B38400}, BaudCase{5, B57600},
                                           BaudCase{6, B115200},
                                           // No item chosen: the device keeps its rate.
                                           BaudCase{-1, B1200}, BaudCase{7, B1200}));

// The values checked here are the ones kPrinterTimeouts holds below. The write-wait tests rely on
// the resulting 50 ms a byte plus 2000 ms budget.
TEST(SerialOpen, TimeoutsAreRecordedInTheSessionAndOnTheDevice) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  transport::PortSession session;
  ASSERT_EQ(transport::OpenSerialPort(session, pty.slavePath(), 2), SerialOpenStep::kDone);
  platform::SerialTimeouts onDevice;
  ASSERT_TRUE(platform::SerialGetTimeouts(session.serialHandle, onDevice));
  // The session's copy and the values read back from the device must agree field for field.
  for (const platform::SerialTimeouts& t : {session.serialTimeouts, onDevice}) {
    EXPECT_EQ(t.readInterval, 0xFFFFFFFFu);
    EXPECT_EQ(t.readTotalMultiplier, 50u);
    EXPECT_EQ(t.readTotalConstant, 2000u);
    EXPECT_EQ(t.writeTotalMultiplier, 50u);
    EXPECT_EQ(t.writeTotalConstant, 2000u);
  }
  platform::SerialClose(session.serialHandle);
}

// Five bytes are queued on the slave's input before the open, so the open has something to purge.
TEST(SerialOpen, WhatArrivedBeforeTheOpenIsDiscarded) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  ASSERT_EQ(write(pty.master(), "stale", 5), 5);
  usleep(50000);  // the pseudo-terminal hands input over asynchronously
  transport::PortSession session;
  ASSERT_EQ(transport::OpenSerialPort(session, pty.slavePath(), 2), SerialOpenStep::kDone);
  char buffer[16];
  // The read is expected to fail at once, as a non-blocking read of an empty queue does, rather
  // than return the stale bytes.
  EXPECT_LT(read(session.serialHandle, buffer, sizeof buffer), 0) << "nothing left to read";
  platform::SerialClose(session.serialHandle);
}

// While one handle holds the slave, a second SerialOpen fails. OpenSerialPort reports kOpen as the
// step that failed. Once the first handle closes, the device opens again.
TEST(SerialOpen, ASecondOpenerIsRefusedUntilTheFirstCloses) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  const platform::SerialHandle first = platform::SerialOpen(pty.slavePath());
  ASSERT_NE(first, platform::kInvalidSerialHandle);
  EXPECT_EQ(platform::SerialOpen(pty.slavePath()), platform::kInvalidSerialHandle);
  transport::PortSession session;
  EXPECT_EQ(transport::OpenSerialPort(session, pty.slavePath(), 2), SerialOpenStep::kOpen);
  EXPECT_TRUE(platform::SerialClose(first));
  const platform::SerialHandle again = platform::SerialOpen(pty.slavePath());
  EXPECT_NE(again, platform::kInvalidSerialHandle);
  platform::SerialClose(again);
}

// One path does not exist and one is a regular file, not a terminal. The session starts as pkUsb,
// so a reset to pkNone and an invalid handle show the failure cleared it. The pid in the file name
// keeps parallel runs apart.
TEST(SerialOpen, AFailedOpenLeavesNoPortInTheSession) {
  const auto file = std::filesystem::temp_directory_path() / ("mw-not-a-tty-" + std::to_string(getpid()));
  std::ofstream(file) << "x";
  for (const std::string& path : {std::string("/dev/mw-no-such-device"), file.string()}) {
    transport::PortSession session;
    session.kind = transport::pkUsb;
    EXPECT_EQ(transport::OpenSerialPort(session, path, 2), SerialOpenStep::kOpen) << path;
    EXPECT_EQ(session.kind, transport::pkNone) << path;
    EXPECT_EQ(session.serialHandle, platform::kInvalidSerialHandle) << path;
  }
  std::filesystem::remove(file);
}

// Each bad field starts from a fresh copy of the good settings, so every refusal is caused by
// exactly one value: baud 12345, 9 data bits or 3 stop bits.
TEST(SerialDevice, SettingsTheDeviceCannotTakeAreRefused) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  const platform::SerialHandle handle = platform::SerialOpen(pty.slavePath());
  ASSERT_NE(handle, platform::kInvalidSerialHandle);
  platform::SerialLineSettings settings;
  ASSERT_TRUE(platform::SerialGetLineSettings(handle, settings));
  platform::SerialLineSettings bad = settings;
  bad.baudRate = 12345;
  EXPECT_FALSE(platform::SerialSetLineSettings(handle, bad));
  bad = settings;
  bad.dataBits = 9;
  EXPECT_FALSE(platform::SerialSetLineSettings(handle, bad));
  bad = settings;
  bad.stopBits = 3;
  EXPECT_FALSE(platform::SerialSetLineSettings(handle, bad));
  // Another rate and two stop bits read back as written (a pseudo-terminal keeps 8 bits, no parity).
  platform::SerialLineSettings other = settings;
  other.baudRate = 4800;
  other.stopBits = 2;
  // XON/XOFF output is switched on as well, to check it round-trips.
  other.xonXoffOutput = true;
  ASSERT_TRUE(platform::SerialSetLineSettings(handle, other));
  platform::SerialLineSettings read;
  ASSERT_TRUE(platform::SerialGetLineSettings(handle, read));
  EXPECT_EQ(read.baudRate, 4800u);
  EXPECT_EQ(read.stopBits, 2);
  EXPECT_TRUE(read.xonXoffOutput);
  EXPECT_TRUE(platform::SerialClose(handle));

  // A closed handle fails every step and changes nothing.
  TestClock clock;
  // written starts non-zero, so the check below shows that a failed SerialWrite resets it to 0.
  size_t written = 99;
  platform::SerialTimeouts timeouts;
  EXPECT_FALSE(platform::SerialGetLineSettings(handle, read));
  EXPECT_FALSE(platform::SerialSetLineSettings(handle, settings));
  EXPECT_FALSE(platform::SerialGetTimeouts(handle, timeouts));
  EXPECT_FALSE(platform::SerialSetTimeouts(handle, timeouts));
  EXPECT_FALSE(platform::SerialPurgeInput(handle));
  EXPECT_FALSE(platform::SerialWrite(handle, "x", 1, written, clock));
  EXPECT_EQ(written, 0u);
  // A second close of the same handle fails too.
  EXPECT_FALSE(platform::SerialClose(handle));
}

TEST(SerialDevice, WritesReachThePeerUnchanged) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  transport::PortSession session;
  ASSERT_EQ(transport::OpenSerialPort(session, pty.slavePath(), 2), SerialOpenStep::kDone);
  std::string bytes;
  // i cast to char cycles through all 256 byte values about twelve times, so bytes that a terminal
  // line discipline would normally change appear repeatedly.
  for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<char>(i));  // includes \n, \r, 0x00, 0x11, 0x13
  TestClock clock;
  size_t written = 0;
  EXPECT_TRUE(platform::SerialWrite(session.serialHandle, bytes.data(), bytes.size(), written, clock));
  EXPECT_EQ(written, bytes.size());
  EXPECT_EQ(pty.Read(bytes.size()), bytes);
  // A peer that keeps up causes no pause at all.
  EXPECT_TRUE(clock.sleeps.empty());
  platform::SerialClose(session.serialHandle);
}

TEST(SerialDevice, BaudRatesOfTheList) {
  // expected is indexed by index + 1. Both -1 and 7 lie outside the list and give 0.
  const uint32_t expected[] = {0, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 0};
  for (int index = -1; index <= 7; ++index)
    EXPECT_EQ(platform::SerialBaudRateForIndex(index), expected[index + 1]) << index;
}

// --- the write's waiting, on a scripted line ---------------------------------------------------------

class ScriptedLine final : public platform::serial_internal::WriteLine {
 public:
  // DSR rises at dsrHighFromMs (never without one); the peer takes a byte every msPerByte (0: all at
  // once); the device fails once errorAfter bytes were taken (-1: never).
  ScriptedLine(platform::Clock& clock, std::optional<uint32_t> dsrHighFromMs, uint32_t msPerByte = 0,
               long errorAfter = -1)
      : clock_(clock), dsrHighFrom_(dsrHighFromMs), msPerByte_(msPerByte), errorAfter_(errorAfter) {}

  // nullopt stands for a line without modem lines. Otherwise DSR is high once the clock reaches
  // dsrHighFrom_, and it stays low when no time was given.
  std::optional<bool> Dsr() override {
    if (!hasModemLines) return std::nullopt;
    return dsrHighFrom_ && clock_.TickCount() >= *dsrHighFrom_;
  }
  // Once errorAfter_ bytes were taken, every call fails with -1. With msPerByte_ set, at most one
  // byte is taken per call, and only when the clock has reached nextByteAt_; an earlier call takes
  // 0. With msPerByte_ 20, a byte goes at tick 0, the next at 20, then 40.
  long TryWrite(const unsigned char* data, size_t length) override {
    if (errorAfter_ >= 0 && static_cast<long>(taken.size()) >= errorAfter_) return -1;
    size_t n = length;
    if (msPerByte_ != 0) {
      const uint32_t now = clock_.TickCount();
      if (now < nextByteAt_) return 0;
      nextByteAt_ = now + msPerByte_;
      n = 1;
    }
    taken.append(reinterpret_cast<const char*>(data), n);
    return static_cast<long>(n);
  }

  // Public so a test can drop the modem lines after construction.
  bool hasModemLines = true;
  // Every byte accepted, in order, for comparison with what was sent.
  std::string taken;

 private:
  platform::Clock& clock_;
  std::optional<uint32_t> dsrHighFrom_;
  uint32_t msPerByte_;
  long errorAfter_;
  // Starts at 0, so the first byte is accepted at once whatever the clock reads.
  uint32_t nextByteAt_ = 0;
};

// The same timeouts the serial open applies, so these tests work with 50 ms a byte plus 2000 ms.
const platform::SerialTimeouts kPrinterTimeouts = transport::PrinterSerialTimeouts();

// With DSR never high, nothing is sent, yet the call still returns true with written reset from 1
// to 0. The sleeps total the full budget, 50 × 9 + 2000 = 2450 ms, with less than 10 ms overshoot.
TEST(SerialWriteWait, DsrNeverRaisedGivesUpAfterTheWriteTimeoutWithNothingSent) {
  TestClock clock;
  ScriptedLine line(clock, std::nullopt);
  size_t written = 1;
  EXPECT_TRUE(platform::serial_internal::WriteWithTimeouts(line, "ABCDEFGHI", 9, kPrinterTimeouts, true, written,
                                                           clock));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(line.taken, "");
  EXPECT_GE(clock.SleptMs(), 50u * 9 + 2000);
  EXPECT_LT(clock.SleptMs(), 50u * 9 + 2000 + 10);
}

// DSR rises at 1500 ms, inside the 2450 ms budget, so all nine bytes go after at least 1500 ms of
// sleeping.
TEST(SerialWriteWait, DsrRaisedLateLetsTheBytesGo) {
  TestClock clock;
  ScriptedLine line(clock, 1500);
  size_t written = 0;
  EXPECT_TRUE(platform::serial_internal::WriteWithTimeouts(line, "ABCDEFGHI", 9, kPrinterTimeouts, true, written,
                                                           clock));
  EXPECT_EQ(written, 9u);
  EXPECT_EQ(line.taken, "ABCDEFGHI");
  EXPECT_GE(clock.SleptMs(), 1500u);
}

// Neither a line without modem lines, nor a call that asks for no DSR wait, may sleep at all, even
// though DSR never rises.
TEST(SerialWriteWait, WithoutModemLinesOrDsrFlowTheWriteGoesAtOnce) {
  for (bool modemLines : {false, true}) {
    TestClock clock;
    ScriptedLine line(clock, std::nullopt);
    line.hasModemLines = modemLines;
    size_t written = 0;
    const bool waitForDsr = !modemLines;  // no lines to wait on, or no wait asked for
    EXPECT_TRUE(platform::serial_internal::WriteWithTimeouts(line, "ABC", 3, kPrinterTimeouts, waitForDsr, written,
                                                             clock));
    EXPECT_EQ(written, 3u);
    EXPECT_TRUE(clock.sleeps.empty());
  }
}

// 100 bytes get 50 × 100 + 2000 = 7000 ms. The first byte goes at 0 and one more every msPerByte,
// so about 7000 / msPerByte + 1 bytes fit, capped at 100. At 20 and 69 ms all 100 go; at 80 ms
// about 88 go.
TEST(SerialWriteWait, APeerSlowerThanFiftyMsAByteIsCutOffAtTheTotalTimeout) {
  const std::string data(100, 'x');  // 100 bytes may take 7000 ms
  for (uint32_t msPerByte : {20u, 69u, 80u}) {
    TestClock clock;
    ScriptedLine line(clock, 0, msPerByte);
    size_t written = 0;
    EXPECT_TRUE(platform::serial_internal::WriteWithTimeouts(line, data.data(), data.size(), kPrinterTimeouts,
                                                             true, written, clock));
    const size_t expected = std::min<size_t>(data.size(), 7000 / msPerByte + 1);
    EXPECT_NEAR(static_cast<double>(written), static_cast<double>(expected), 1.0) << msPerByte;
    EXPECT_EQ(written == data.size(), msPerByte < 70) << msPerByte;
  }
}

// DSR is high from the start and one byte goes per millisecond. The device fails once four bytes
// were taken, so the call returns false with written = 4.
TEST(SerialWriteWait, ADeviceErrorFailsWithTheCountSoFar) {
  TestClock clock;
  ScriptedLine line(clock, 0, 1, 4);
  size_t written = 0;
  EXPECT_FALSE(platform::serial_internal::WriteWithTimeouts(line, "ABCDEFGH", 8, kPrinterTimeouts, true, written,
                                                            clock));
  EXPECT_EQ(written, 4u);
}

// The tick count starts 700 ms before it wraps past 0xFFFFFFFF. The 2100 ms budget (50 × 2 + 2000)
// must still be slept out in full, and only just, across the wrap.
TEST(SerialWriteWait, TheWaitSurvivesTheTickWrap) {
  TestClock clock(0xFFFFFFFFu - 700, 0);
  ScriptedLine line(clock, std::nullopt);
  size_t written = 0;
  EXPECT_TRUE(platform::serial_internal::WriteWithTimeouts(line, "AB", 2, kPrinterTimeouts, true, written, clock));
  EXPECT_EQ(written, 0u);
  EXPECT_GE(clock.SleptMs(), 2100u);
  EXPECT_LT(clock.SleptMs(), 2110u);
}

}  // namespace
