// The parallel port module against the register double (a real shared library loaded by file name)
// and, for the driver service, against the fake service manager.
#include "transport/lpt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_libraries.h"
#include "fake_service_manager.h"
#include "platform/dynlib.h"
#include "test_clock.h"

namespace {

using platform::svc::kRunning;
using platform::svc::kStartPending;
using platform::svc::kStopped;
using testing_support::TestClock;
using transport::LptPort;

constexpr uint16_t kBase = 0x378;

// Each test gets a freshly reset register double answering at kBase. Library lookup points at the
// fake "portio" folder so that LptOpen loads the double, and TearDown clears the folder so later
// suites do not inherit it.
class LptFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(io.ok());
    io.Reset();
    io.SetBase(kBase);
    platform::SetLibraryDirectory(fakes::Folder("portio"));
  }
  void TearDown() override { platform::SetLibraryDirectory(""); }

  fakes::PortIo io;
};

class LptPortTest : public LptFixture {
 protected:
  void SetUp() override {
    LptFixture::SetUp();
    // Every test in this fixture starts with port 1 open at kBase. TearDown closes it before the
    // library folder is cleared.
    ASSERT_EQ(port.LptOpen(1, kBase), 0);
  }
  void TearDown() override {
    port.LptClose();
    LptFixture::TearDown();
  }

  // The clock starts at tick 0 and advances 1000 on each reading.
  TestClock clock{0, 1000};
  // There is no service manager and the third argument is false, so opening needs only the port
  // library.
  LptPort port{clock, nullptr, false};
};

// Maps one bit of a register, given as its offset from the base, to the connector pin it drives or
// reads.
struct RegisterBit {
  uint32_t offset;
  uint8_t bit;
  uint8_t pin;
};

// Which connector pin each register bit drives or reads, in the standard PC layout.
constexpr RegisterBit kWiring[] = {
    {0, 0, 2},  {0, 1, 3},  {0, 2, 4},  {0, 3, 5},  {0, 4, 6},  {0, 5, 7},  {0, 6, 8},
    {0, 7, 9},  {1, 3, 15}, {1, 4, 13}, {1, 5, 12}, {1, 6, 10}, {1, 7, 11}, {2, 0, 1},
    {2, 1, 14}, {2, 2, 16}, {2, 3, 17},
};

// Pin levels with every register at 0: the lines the PC port inverts read high.
uint8_t LevelWithRegistersClear(int pin) { return pin == 1 || pin == 11 || pin == 14 || pin == 17 ? 1 : 0; }

// For each wired bit, all three registers are cleared and only that bit is set. Every pin from 0
// to 18 must then read its cleared level, except the wired pin, which reads flipped; this checks
// the mapping and the inversions together.
TEST_F(LptPortTest, ReadPinFollowsEachRegisterBitToItsPinUndoingTheInversions) {
  for (const RegisterBit& wire : kWiring) {
    for (uint32_t offset = 0; offset < 3; ++offset) io.SetRegister(offset, 0);
    io.SetRegister(wire.offset, static_cast<uint8_t>(1u << wire.bit));
    for (int pin = 0; pin <= 18; ++pin) {
      const uint8_t expected = LevelWithRegistersClear(pin) ^ (pin == wire.pin ? 1 : 0);
      EXPECT_EQ(port.ReadPin(static_cast<uint8_t>(pin)), expected)
          << "pin " << pin << " with register " << wire.offset << " bit " << int{wire.bit};
    }
  }
}

// These pins have no register bit. They must read 0 even with every register at 0xFF, and the
// unchanged read count shows the port was never touched.
TEST_F(LptPortTest, PinsWithoutARegisterReadLowWithoutTouchingThePort) {
  io.SetRegister(0, 0xFF);
  io.SetRegister(1, 0xFF);
  io.SetRegister(2, 0xFF);
  const int reads = io.ReadCount();
  for (int pin : {0, 18, 19, 25, 255}) EXPECT_EQ(port.ReadPin(static_cast<uint8_t>(pin)), 0) << pin;
  EXPECT_EQ(io.ReadCount(), reads);
}

// Each shortcut follows its line in both directions, so a constant answer would fail one of the
// two halves.
TEST_F(LptPortTest, PinShortcutsReadTheStatusLines) {
  io.SetBusy(1);
  io.SetPaperEnd(1);
  io.SetErrorLine(0);
  EXPECT_EQ(port.ReadBusyPin(), 1);
  EXPECT_EQ(port.ReadPaperEndPin(), 1);
  EXPECT_EQ(port.ReadErrorPin(), 0);
  io.SetBusy(0);
  io.SetPaperEnd(0);
  io.SetErrorLine(1);
  EXPECT_EQ(port.ReadBusyPin(), 0);
  EXPECT_EQ(port.ReadPaperEndPin(), 0);
  EXPECT_EQ(port.ReadErrorPin(), 1);
}

// Four bytes at three writes each make 12 writes. For byte i, write k is found at writesBefore +
// i*3 + k: first the data at the base, then two writes at base + 2 that assert and then release
// the strobe.
TEST_F(LptPortTest, EachByteGoesOutAsDataThenStrobeAssertedThenReleased) {
  const uint8_t bytes[] = {0x1B, 0x40, 0x00, 0xFF};
  const int writesBefore = io.WriteCount();
  EXPECT_EQ(port.LptWrite(bytes, 4), 4);
  EXPECT_EQ(io.StrobedBytes(), std::vector<uint8_t>(std::begin(bytes), std::end(bytes)));
  ASSERT_EQ(io.WriteCount() - writesBefore, 12);
  for (int i = 0; i < 4; ++i) {
    const uint32_t expectedAddress[] = {kBase, kBase + 2u, kBase + 2u};
    const uint8_t expectedValue[] = {bytes[i], 0x0D, 0x0C};
    for (int k = 0; k < 3; ++k) {
      uint32_t address = 0;
      uint8_t value = 0;
      ASSERT_EQ(io.WriteAt(writesBefore + i * 3 + k, &address, &value), 1);
      EXPECT_EQ(address, expectedAddress[k]) << "byte " << i << " write " << k;
      EXPECT_EQ(value, expectedValue[k]) << "byte " << i << " write " << k;
    }
  }
}

// A count of zero or below comes back unchanged, with no status reads and no strobes.
TEST_F(LptPortTest, WriteOfNothingReturnsAtOnce) {
  const int reads = io.ReadCount();
  EXPECT_EQ(port.LptWrite("", 0), 0);
  EXPECT_EQ(port.LptWrite("x", -3), -3);
  EXPECT_EQ(io.ReadCount(), reads);
  EXPECT_EQ(io.StrobedCount(), 0);
}

struct BlockedWrite {
  const char* name;
  bool paperEnd;     // which line stays high: paper end, else BUSY
  uint32_t start;    // the tick count when the write begins
  uint32_t step;     // how far the clock moves per reading
};

// Makes gtest print the case name instead of the raw bytes of the struct.
void PrintTo(const BlockedWrite& c, std::ostream* os) { *os << c.name; }

class LptBlockedTest : public LptFixture, public ::testing::WithParamInterface<BlockedWrite> {};

// In the busy case A and B each take one tick, so the blocked C's wait starts at index 2. In the
// paper-end case the ticks are cleared after AB, so C's wait starts at index 0. A blocked write
// reports 0 bytes.
TEST_P(LptBlockedTest, ThirdByteGivesUpOnlyAfterMoreThanTheBusyTimeout) {
  const BlockedWrite& c = GetParam();
  TestClock clock(c.start, c.step);
  LptPort port(clock, nullptr, false);
  ASSERT_EQ(port.LptOpen(1, kBase), 0);
  // The printer takes two bytes and then holds the line high.
  io.BusyAfterStrobes(c.paperEnd ? -1 : 2);
  if (c.paperEnd) {
    // Paper end from the third byte on: set it after two strobes through the write's own reads.
    ASSERT_EQ(port.LptWrite("AB", 2), 2);
    // Paper end goes high only after A and B went out, so the next write blocks on its first byte.
    io.SetPaperEnd(1);
    clock.ticks.clear();
    EXPECT_EQ(port.LptWrite("CDE", 3), 0);
  } else {
    clock.ticks.clear();
    EXPECT_EQ(port.LptWrite("ABCDE", 5), 0);
  }
  EXPECT_EQ(io.StrobedBytes(), (std::vector<uint8_t>{'A', 'B'}));

  // The blocked byte's wait started at the last tick taken before its loop.
  const size_t startIndex = c.paperEnd ? 0 : 2;
  ASSERT_GT(clock.ticks.size(), startIndex + 2);
  const uint32_t waitStart = clock.ticks[startIndex];
  // The difference is taken in uint32_t so that it survives the wrap. For example, starting at
  // 0xFFFFFFFF - 5000, six steps of 1000 read 999, and 999 minus the start is 6000 modulo 2^32.
  const uint32_t last = static_cast<uint32_t>(clock.ticks.back() - waitStart);
  const uint32_t beforeLast = static_cast<uint32_t>(clock.ticks[clock.ticks.size() - 2] - waitStart);
  // The last reading passes the timeout while the one before does not, so the write gives up at
  // the first reading past the limit, neither earlier nor later.
  EXPECT_GT(last, transport::BusyTimeoutMs);
  EXPECT_LE(beforeLast, transport::BusyTimeoutMs);
  port.LptClose();
}

// The cases are: a start at tick 0, a start 5000 ticks before the 32-bit wrap, a start 3 ticks
// before it with steps of 7, and paper end across the wrap. Each case name becomes the test name.
INSTANTIATE_TEST_SUITE_P(
    Lines, LptBlockedTest,
    ::testing::Values(BlockedWrite{"BusyFromTick0", false, 0, 1000},
                      BlockedWrite{"BusyAcrossTheWrap", false, 0xFFFFFFFFu - 5000u, 1000},
                      BlockedWrite{"BusyJustBeforeTheWrapFineSteps", false, 0xFFFFFFFFu - 3u, 7},
                      BlockedWrite{"PaperEndAcrossTheWrap", true, 0xFFFFFFFFu - 9999u, 1500}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a successful LptOpen a write returns 0 and neither reads nor strobes the double.
TEST_F(LptFixture, WriteOnAClosedPortSendsNothing) {
  TestClock clock;
  LptPort port(clock, nullptr, false);
  EXPECT_EQ(port.LptWrite("AB", 2), 0);
  EXPECT_EQ(io.StrobedCount(), 0);
  EXPECT_EQ(io.ReadCount(), 0);
}

// A port that was never opened reports base 0. Out-of-range numbers return 1 and leave the port
// closed.
TEST_F(LptFixture, PortNumbersOutsideOneToEightOpenNothing) {
  TestClock clock;
  LptPort port(clock, nullptr, false);
  for (int number : {0, 9, 255}) {
    EXPECT_EQ(port.LptOpen(static_cast<uint8_t>(number), kBase), 1) << number;
    EXPECT_FALSE(port.IsPortIoOpen()) << number;
  }
  EXPECT_EQ(port.BaseAddress(), 0);
  // An open port is closed by such a call, not left open behind a "not open" answer.
  ASSERT_EQ(port.LptOpen(8, kBase), 0);
  EXPECT_EQ(port.LptOpen(9, 0x278), 1);
  EXPECT_FALSE(port.IsPortIoOpen());
  // The failed call closed the port but kept the earlier base; 0x278 was not stored.
  EXPECT_EQ(port.BaseAddress(), kBase);
}

// A second LptOpen replaces the base. The double is moved to 0x278 as well, so the write can only
// strobe if the port now uses the new address.
TEST_F(LptFixture, OpeningAgainMovesToTheNewAddress) {
  TestClock clock;
  LptPort port(clock, nullptr, false);
  ASSERT_EQ(port.LptOpen(1, kBase), 0);
  ASSERT_EQ(port.LptOpen(1, 0x278), 0);
  EXPECT_EQ(port.BaseAddress(), 0x278);
  io.SetBase(0x278);
  EXPECT_EQ(port.LptWrite("Z", 1), 1);
  EXPECT_EQ(io.StrobedBytes(), (std::vector<uint8_t>{'Z'}));
  EXPECT_EQ(port.LptClose(), 0);
  EXPECT_FALSE(port.IsPortIoOpen());
}

// One folder holds a library without the needed entry point and the other does not exist. Both
// make the open return 1, and PortIn then answers 0xFF.
TEST_F(LptFixture, ALibraryThatIsMissingOrLacksAnEntryPointFailsTheOpen) {
  for (const char* variant : {"portio-missing", "no-such-variant"}) {
    platform::SetLibraryDirectory(fakes::Folder(variant));
    TestClock clock;
    LptPort port(clock, nullptr, false);
    EXPECT_EQ(port.LptOpen(1, kBase), 1) << variant;
    EXPECT_FALSE(port.IsPortIoOpen()) << variant;
    EXPECT_EQ(port.PortIn(kBase + 1), 0xFF) << variant;
  }
}

// --- the driver service ------------------------------------------------------------------------

TEST_F(LptFixture, OffTheNtFamilyNoServiceCallIsMade) {
  // A manager is supplied but the third argument is false, so the open and close make no call on
  // it.
  TestClock clock;
  fakes::FakeServiceManager scm;
  LptPort port(clock, &scm, false);
  ASSERT_EQ(port.LptOpen(1, kBase), 0);
  EXPECT_EQ(port.LptClose(), 0);
  EXPECT_FALSE(port.IsPortIoOpen());
  EXPECT_TRUE(scm.calls.empty());
}

// The service parameters must match these values exactly, and the binary path is built from the
// port library's folder. Only the connection to the manager stays open while the port is open.
TEST_F(LptFixture, AnAbsentDriverIsCreatedWithItsParametersFromTheProgramFolder) {
  TestClock clock;
  fakes::FakeServiceManager scm;
  LptPort port(clock, &scm, true);
  ASSERT_EQ(port.LptOpen(1, kBase), 0);
  ASSERT_TRUE(scm.Installed("DLPortIO"));
  const platform::ServiceParameters& p = scm.services["DLPortIO"].parameters;
  EXPECT_EQ(p.displayName, "DriverLINX Port I/O Driver");
  EXPECT_EQ(p.desiredAccess, 0x10034u);
  EXPECT_EQ(p.serviceType, 1u);
  EXPECT_EQ(p.startType, 3u);
  EXPECT_EQ(p.errorControl, 1u);
  EXPECT_EQ(p.binaryPath, fakes::Folder("portio") + "/DLPortIO.SYS");
  EXPECT_EQ(p.loadOrderGroup, "SST miniport drivers");
  EXPECT_EQ(scm.Calls("OpenManager"), std::vector<std::string>{"OpenManager(0x17)"});
  // Only the manager connection stays open while the port is.
  EXPECT_EQ(scm.OpenHandles(), 1u);
  port.LptClose();
}

// openResult is what LptOpen returns, with 0 for success, and errorAfterOpen is the expected
// LastDriverError text. The remaining fields state whether the service exists, and in which state,
// after the open and after the close.
struct ServiceCase {
  const char* name;
  bool installed;           // the service exists before the open ...
  uint32_t state;           // ... in this state
  bool refuseCreateRight;   // the manager refuses the create right
  uint32_t createdState;    // a service created by the open starts in this state
  const char* variant;      // the port I/O library folder
  int openResult;
  const char* errorAfterOpen;
  bool installedAfterOpen;
  uint32_t stateAfterOpen;
  bool installedAfterClose;
  uint32_t stateAfterClose;
};

void PrintTo(const ServiceCase& c, std::ostream* os) { *os << c.name; }

class LptServiceTest : public LptFixture, public ::testing::WithParamInterface<ServiceCase> {};

// Each case seeds the manager, opens and closes once, and requires every manager handle to be
// closed at the end.
TEST_P(LptServiceTest, OpenAndCloseLeaveTheServiceAsFound) {
  const ServiceCase& c = GetParam();
  platform::SetLibraryDirectory(fakes::Folder(c.variant));
  TestClock clock;
  fakes::FakeServiceManager scm;
  if (c.installed) scm.services["DLPortIO"].state = c.state;
  scm.refuseCreateRight = c.refuseCreateRight;
  scm.createdState = c.createdState;
  LptPort port(clock, &scm, true);

  EXPECT_EQ(port.LptOpen(1, kBase), c.openResult);
  EXPECT_EQ(port.IsPortIoOpen(), c.openResult == 0);
  EXPECT_EQ(port.LastDriverError(), c.errorAfterOpen);
  EXPECT_EQ(scm.Installed("DLPortIO"), c.installedAfterOpen);
  if (c.installedAfterOpen) {
    EXPECT_EQ(scm.services["DLPortIO"].state, c.stateAfterOpen);
  }
  EXPECT_EQ(scm.OpenHandles(), c.openResult == 0 ? 1u : 0u) << "only the manager connection, while open";

  EXPECT_EQ(port.LptClose(), 0);
  EXPECT_FALSE(port.IsPortIoOpen());
  EXPECT_EQ(scm.Installed("DLPortIO"), c.installedAfterClose);
  if (c.installedAfterClose) {
    EXPECT_EQ(scm.services["DLPortIO"].state, c.stateAfterClose);
  }
  EXPECT_EQ(scm.OpenHandles(), 0u);
}

// A service this open created is removed again at close. A stopped one is started and then stopped
// again, and a running one is left running. A start-pending service fails the open, as does a
// refused create when no service exists. When the entry point is missing, the open fails with an
// empty error and leaves the service as found.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, LptServiceTest,
    ::testing::Values(
        ServiceCase{"Absent", false, 0, false, kStopped, "portio", 0, "", true, kRunning, false, 0},
        ServiceCase{"InstalledAndStopped", true, kStopped, false, kStopped, "portio", 0, "", true, kRunning, true,
                    kStopped},
        ServiceCase{"Running", true, kRunning, false, kStopped, "portio", 0, "", true, kRunning, true, kRunning},
        ServiceCase{"CreateRefusedButInstalled", true, kStopped, true, kStopped, "portio", 0, "", true, kRunning,
                    true, kStopped},
        ServiceCase{"CreateRefusedAndAbsent", false, 0, true, kStopped, "portio", 1, "DriverInstall: Error #5",
                    false, 0, false, 0},
        ServiceCase{"InstalledAndStartPending", true, kStartPending, false, kStopped, "portio", 1,
                    "DriverStart: Error #-1", true, kStartPending, true, kStartPending},
        ServiceCase{"CreatedAndStartPending", false, 0, false, kStartPending, "portio", 1,
                    "DriverStart: Error #-1", false, 0, false, 0},
        ServiceCase{"EntryPointMissingAbsent", false, 0, false, kStopped, "portio-missing", 1, "", false, 0, false,
                    0},
        ServiceCase{"EntryPointMissingInstalledAndStopped", true, kStopped, false, kStopped, "portio-missing", 1, "",
                    true, kStopped, true, kStopped},
        ServiceCase{"EntryPointMissingRunning", true, kRunning, false, kStopped, "portio-missing", 1, "", true,
                    kRunning, true, kRunning}),
    [](const auto& info) { return std::string(info.param.name); });

// A refused create right makes the port ask the manager again with the second access value. With
// no service present, the open then fails.
TEST_F(LptFixture, CreateRefusedRetriesTheManagerWithoutTheCreateRight) {
  TestClock clock;
  fakes::FakeServiceManager scm;
  scm.refuseCreateRight = true;
  LptPort port(clock, &scm, true);
  EXPECT_EQ(port.LptOpen(1, kBase), 1);
  EXPECT_EQ(scm.Calls("OpenManager"), (std::vector<std::string>{"OpenManager(0x17)", "OpenManager(0x15)"}));
}

// The service is stopped and removed exactly once, each, before the failed open returns.
TEST_F(LptFixture, AMissingEntryPointStopsAndDeletesTheServiceThisOpenCreated) {
  platform::SetLibraryDirectory(fakes::Folder("portio-missing"));
  TestClock clock;
  fakes::FakeServiceManager scm;
  LptPort port(clock, &scm, true);
  EXPECT_EQ(port.LptOpen(1, kBase), 1);
  EXPECT_EQ(scm.Calls("Stop"), std::vector<std::string>{"Stop(DLPortIO)"});
  EXPECT_EQ(scm.Calls("Remove"), std::vector<std::string>{"Remove(DLPortIO)"});
  EXPECT_FALSE(scm.Installed("DLPortIO"));
}

// Both attempts to reach the manager fail, so no service is opened and the error names the
// connection step with code 5. With no manager at all, the code is -1.
TEST_F(LptFixture, NoManagerAtAllFailsTheConnection) {
  TestClock clock;
  fakes::FakeServiceManager scm;
  scm.openManagerError = 5;
  LptPort port(clock, &scm, true);
  EXPECT_EQ(port.LptOpen(1, kBase), 1);
  EXPECT_EQ(port.LastDriverError(), "ConnectSCM: Error #5");
  EXPECT_EQ(scm.Calls("OpenManager").size(), 2u);
  EXPECT_TRUE(scm.Calls("Open").empty());

  LptPort withoutManager(clock, nullptr, true);
  EXPECT_EQ(withoutManager.LptOpen(1, kBase), 1);
  EXPECT_EQ(withoutManager.LastDriverError(), "ConnectSCM: Error #-1");
}

// A stop error makes the close fail: the port stays open and writes still go out.
TEST_F(LptFixture, AFailedCloseKeepsThePortAndItsDriverUntilAClosingSucceeds) {
  TestClock clock;
  fakes::FakeServiceManager scm;
  LptPort port(clock, &scm, true);
  ASSERT_EQ(port.LptOpen(1, kBase), 0);

  scm.stopError = 1051;
  port.LptClose();
  EXPECT_TRUE(port.IsPortIoOpen());
  EXPECT_EQ(port.LastDriverError(), "DriverStop: Error #1051");
  EXPECT_EQ(port.LptWrite("Q", 1), 1);

  // Opening again keeps the facility and remembers that the driver is ours to remove.
  EXPECT_EQ(port.LptOpen(1, 0x278), 0);
  EXPECT_EQ(port.BaseAddress(), 0x278);
  // The reopen creates no second service, and DriverWasInstalled reads false, yet the successful
  // close below still removes the service and closes every handle.
  EXPECT_FALSE(port.DriverWasInstalled());
  EXPECT_TRUE(scm.Calls("Create").size() == 1);

  scm.stopError = 0;
  port.LptClose();
  EXPECT_FALSE(port.IsPortIoOpen());
  EXPECT_FALSE(scm.Installed("DLPortIO"));
  EXPECT_EQ(scm.OpenHandles(), 0u);
}

}  // namespace
