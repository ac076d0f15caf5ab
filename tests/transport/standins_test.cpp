// The stand-in libraries: their export lists as built for the program, and their behaviour in test
// builds whose device folders (and, for ppdev, the ioctl) are moved to the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <linux/ppdev.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/dynlib.h"
#include "pty.h"
#include "standins/DLPortIO.h"
#include "standins/KqUsbInt.h"
#include "standins/seam.h"
#include "transport/usb_library.h"

namespace {

// The stand-in's declarations are the types the program calls through.
static_assert(std::is_same_v<decltype(&::OpenDeviceByInternalID), OpenDeviceByInternalIDFn>);
static_assert(std::is_same_v<decltype(&::OpenDevice), OpenDeviceFn>);
static_assert(std::is_same_v<decltype(&::uRead), uReadFn>);
static_assert(std::is_same_v<decltype(&::CloseDevice), CloseDeviceFn>);
static_assert(std::is_same_v<decltype(&::SetUSBTimeouts), SetUSBTimeoutsFn>);
static_assert(std::is_same_v<decltype(&::uWrite), uWriteFn>);

// Lists a library's defined dynamic symbols with nm -D and keeps the third field of each line that
// splits into three. If the pipe cannot be opened, the set comes back empty, so the comparison
// fails instead of the test crashing. The path is single-quoted for the shell.
std::set<std::string> ExportedFunctions(const std::string& library) {
  std::set<std::string> names;
  FILE* pipe = popen(("nm -D --defined-only '" + library + "'").c_str(), "r");
  if (pipe == nullptr) return names;
  char line[512];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    char address[64], type[8], name[400];
    if (sscanf(line, "%63s %7s %399s", address, type, name) == 3) names.insert(name);
  }
  pclose(pipe);
  return names;
}

// Exact set equality: any extra defined dynamic symbol in the built library fails the test, as
// does a name exported in mangled form instead of under its plain C name.
TEST(StandinExports, ExactlyTheEntryPointsWithCLinkage) {
  EXPECT_EQ(ExportedFunctions(MW_DLPORTIO_LIBRARY),
            (std::set<std::string>{"DlPortReadPortUchar", "DlPortReadPortUshort", "DlPortReadPortUlong",
                                   "DlPortWritePortUchar", "DlPortWritePortUshort", "DlPortWritePortUlong",
                                   "DlPortReadPortBufferUchar", "DlPortReadPortBufferUshort",
                                   "DlPortReadPortBufferUlong", "DlPortWritePortBufferUchar",
                                   "DlPortWritePortBufferUshort", "DlPortWritePortBufferUlong"}));
  EXPECT_EQ(ExportedFunctions(MW_KQUSBINT_LIBRARY),
            (std::set<std::string>{"OpenDeviceByInternalID", "OpenDevice", "uRead", "CloseDevice", "SetUSBTimeouts",
                                   "uWrite"}));
}

// SharedLibraryFileName must turn each Windows name into the file name the build gave the library,
// in the same folder.
TEST(StandinExports, TheProgramFindsThemBesideItselfByTheirWindowsNames) {
  const std::string folder = std::filesystem::path(MW_DLPORTIO_LIBRARY).parent_path();
  EXPECT_EQ(folder + "/" + platform::SharedLibraryFileName("DLPortIO.dll"), MW_DLPORTIO_LIBRARY);
  EXPECT_EQ(folder + "/" + platform::SharedLibraryFileName("KqUsbInt.dll"), MW_KQUSBINT_LIBRARY);
}

// Turns FindSymbol's result into the wanted function pointer type. A missing name gives null,
// which the fixtures catch with ASSERT_TRUE.
template <typename Fn>
Fn Symbol(platform::LibraryHandle library, const char* name) {
  return reinterpret_cast<Fn>(platform::FindSymbol(library, name));
}

class TempFolder {
 public:
  // The pid in the name keeps parallel runs apart. Leftovers from an earlier run are removed
  // before the folder is created.
  explicit TempFolder(const std::string& tag)
      : path_(std::filesystem::temp_directory_path() / ("mw-" + tag + "-" + std::to_string(getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// --- the port I/O stand-in over a simulated ppdev -------------------------------------------------

struct SimulatedParport {
  // Initialisers like {0x11, 0x7F, 0x0C} fill data, status and control in that order.
  unsigned char data = 0, status = 0, control = 0;
  // Counts every PPCLAIM, refused ones included, so retries are visible.
  int claims = 0;
  int releases = 0;
  // Stays -1 until PPDATADIR is issued.
  int direction = -1;
  bool refuseClaim = false;
};

// operator[] creates an all-zero port the first time a device name is used. Both globals are
// shared by all tests, so SetUp clears them.
std::map<std::string, SimulatedParport> parports;  // by device file name
// Only successful requests are logged, as "device:REQUEST"; refused claims and unknown requests
// leave no entry.
std::vector<std::string> ioctlLog;

std::string DeviceOf(int fd) {
  char target[512];
  // The /proc/self/fd link gives the path the descriptor was opened with. Its file name, such as
  // parport0, selects the simulated port, and "?" stands for a failed lookup.
  const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
  return n > 0 ? std::filesystem::path(std::string(target, static_cast<size_t>(n))).filename().string() : "?";
}

// Passed to the library in place of ioctl, so every ppdev request reaches the matching simulated
// port. Any request not listed fails with -1.
int SimulatedPpdev(int fd, unsigned long request, void* argument) {
  const std::string device = DeviceOf(fd);
  SimulatedParport& port = parports[device];
  auto* byte = static_cast<unsigned char*>(argument);
  std::string name;
  switch (request) {
    case PPCLAIM:
      ++port.claims;
      if (port.refuseClaim) return -1;
      name = "CLAIM";
      break;
    case PPRELEASE: ++port.releases; name = "RELEASE"; break;
    case PPDATADIR: port.direction = *static_cast<int*>(argument); name = "DATADIR"; break;
    case PPRDATA: *byte = port.data; name = "RDATA"; break;
    case PPWDATA: port.data = *byte; name = "WDATA"; break;
    case PPRSTATUS: *byte = port.status; name = "RSTATUS"; break;
    case PPRCONTROL: *byte = port.control; name = "RCONTROL"; break;
    case PPWCONTROL: port.control = *byte; name = "WCONTROL"; break;
    default: return -1;
  }
  ioctlLog.push_back(device + ":" + name);
  return 0;
}

class PortIoStandinTest : public ::testing::Test {
 protected:
  // Loads the seam build of the port I/O library, looks up its entry points, and then builds a
  // private proc tree and device folder for it.
  void SetUp() override {
    library = platform::LoadLibraryFromPath(MW_DLPORTIO_SEAM_LIBRARY);
    ASSERT_NE(library, nullptr);
    configure = Symbol<decltype(&DlPortSeamConfigure)>(library, "DlPortSeamConfigure");
    readUchar = Symbol<decltype(&DlPortReadPortUchar)>(library, "DlPortReadPortUchar");
    readUshort = Symbol<decltype(&DlPortReadPortUshort)>(library, "DlPortReadPortUshort");
    writeUchar = Symbol<decltype(&DlPortWritePortUchar)>(library, "DlPortWritePortUchar");
    writeUlong = Symbol<decltype(&DlPortWritePortUlong)>(library, "DlPortWritePortUlong");
    writeBuffer = Symbol<decltype(&DlPortWritePortBufferUchar)>(library, "DlPortWritePortBufferUchar");
    ASSERT_TRUE(configure && readUchar && readUshort && writeUchar && writeUlong && writeBuffer);

    // Two ports the kernel knows, at 0x378 (888) and 0x278 (632), and entries that are no port.
    const auto proc = folder.path() / "proc";
    for (const auto& [name, content] : std::map<std::string, std::string>{
             {"parport0", "888\t1912\n"}, {"parport1", "632\t-1\n"}, {"parportX", "956\t0\n"}}) {
      std::filesystem::create_directories(proc / name);
      std::ofstream(proc / name / "base-addr") << content;
    }
    // parportX has a base-addr of 956 (0x3BC), but the test below expects those addresses to read
    // as no port. parport2 has no base-addr at all.
    std::filesystem::create_directories(proc / "parport2");  // no base-addr
    std::filesystem::create_directories(folder.path() / "dev");
    // Device files exist only for parport0 to parport2, none for parportX.
    for (const char* device : {"parport0", "parport1", "parport2"}) std::ofstream(folder.path() / "dev" / device);
    parports.clear();
    ioctlLog.clear();
    // Arguments: the proc root, the prefix device names are built from, and the ioctl replacement.
    configure(proc.c_str(), (folder.path() / "dev" / "parport").c_str(), SimulatedPpdev);
  }
  void TearDown() override {
    // Pointing the library at paths that do not exist makes it give ports back before it is
    // unloaded. The null check covers a SetUp that stopped before the lookup.
    if (configure != nullptr) configure("/nonexistent", "/nonexistent", nullptr);
    platform::UnloadLibrary(library);
  }

  TempFolder folder{"ppdev"};
  platform::LibraryHandle library = nullptr;
  decltype(&DlPortSeamConfigure) configure = nullptr;
  decltype(&DlPortReadPortUchar) readUchar = nullptr;
  decltype(&DlPortReadPortUshort) readUshort = nullptr;
  decltype(&DlPortWritePortUchar) writeUchar = nullptr;
  decltype(&DlPortWritePortUlong) writeUlong = nullptr;
  decltype(&DlPortWritePortBufferUchar) writeBuffer = nullptr;
};

// Each port shows data at its base, status at base + 1 and control at base + 2. A 16-bit read at
// the base joins data (low byte) and status (high byte): 0x11 and 0x7F give 0x7F11.
TEST_F(PortIoStandinTest, AddressesReachTheRegistersOfThePortWithThatBase) {
  parports["parport0"] = {0x11, 0x7F, 0x0C};
  parports["parport1"] = {0x22, 0x87, 0x04};
  EXPECT_EQ(readUchar(0x378), 0x11);
  EXPECT_EQ(readUchar(0x379), 0x7F);
  EXPECT_EQ(readUchar(0x37A), 0x0C);
  EXPECT_EQ(readUchar(0x278), 0x22);
  EXPECT_EQ(readUchar(0x279), 0x87);
  EXPECT_EQ(readUchar(0x27A), 0x04);
  EXPECT_EQ(readUshort(0x378), 0x7F11);

  writeUchar(0x378, 0xA5);
  writeUchar(0x37A, 0x0D);
  writeUchar(0x379, 0x00);  // status only reads
  EXPECT_EQ(parports["parport0"].data, 0xA5);
  EXPECT_EQ(parports["parport0"].control, 0x0D);
  EXPECT_EQ(parports["parport0"].status, 0x7F);
  const uint8_t bytes[] = {1, 2, 3};
  // Each buffer byte goes to the data register in turn, so the last byte, 3, is what remains.
  writeBuffer(0x278, bytes, 3);
  EXPECT_EQ(parports["parport1"].data, 3);
}

// Twenty status reads and a data write must claim parport0 only once. Direction 0 is ppdev's
// forward direction, with the port driving the data lines.
TEST_F(PortIoStandinTest, EachPortIsClaimedOnceWithItsDataLinesDriven) {
  for (int i = 0; i < 20; ++i) readUchar(0x379);
  writeUchar(0x378, 1);
  EXPECT_EQ(parports["parport0"].claims, 1);
  EXPECT_EQ(parports["parport0"].direction, 0);
  EXPECT_EQ(parports["parport1"].claims, 0) << "a port nobody addresses is left alone";
  // Reconfiguring (as unloading does) gives the port back.
  configure("/nonexistent", "/nonexistent", SimulatedPpdev);
  EXPECT_EQ(parports["parport0"].releases, 1);
}

// The addresses checked: parportX's base, one past and one before parport0's three registers,
// zero, a value whose low 16 bits equal 0x378, and parport1, whose claim is refused. Each must
// read 0xFF and write nothing.
TEST_F(PortIoStandinTest, AddressesOfNoUsablePortReadHighAndTakeNothing) {
  parports["parport1"].refuseClaim = true;
  for (uint32_t address : {0x3BCu, 0x3BDu, 0x37Bu, 0x377u, 0x0u, 0x10378u, 0x278u, 0x279u}) {
    EXPECT_EQ(readUchar(address), 0xFF) << std::hex << address;
    writeUchar(address, 0x00);
  }
  writeUlong(0x3BC, 0);
  // Four accesses to parport1 and one claim attempt: a refusal is remembered.
  EXPECT_EQ(parports["parport1"].claims, 1) << "a refused claim is not retried on every access";
  for (const std::string& entry : ioctlLog) EXPECT_EQ(entry.find("parport0"), std::string::npos) << entry;
  // No data-register request and no DATADIR reached any port.
  for (const std::string& entry : ioctlLog) EXPECT_EQ(entry.find("DATA"), std::string::npos) << entry;
}

// --- the USB stand-in over pseudo-terminals in place of usblp devices -------------------------------

class UsbStandinTest : public ::testing::Test {
 protected:
  // Loads the seam build of the USB library. The printer's pseudo-terminal is linked as lp2 in the
  // temp folder, and the prefix is set so device number 2 resolves to that link.
  void SetUp() override {
    library = platform::LoadLibraryFromPath(MW_KQUSBINT_SEAM_LIBRARY);
    ASSERT_NE(library, nullptr);
    setPrefix = Symbol<decltype(&KqUsbSeamSetDevicePrefix)>(library, "KqUsbSeamSetDevicePrefix");
    openDevice = Symbol<OpenDeviceFn>(library, "OpenDevice");
    openById = Symbol<OpenDeviceByInternalIDFn>(library, "OpenDeviceByInternalID");
    read = Symbol<uReadFn>(library, "uRead");
    closeDevice = Symbol<CloseDeviceFn>(library, "CloseDevice");
    setTimeouts = Symbol<SetUSBTimeoutsFn>(library, "SetUSBTimeouts");
    write = Symbol<uWriteFn>(library, "uWrite");
    ASSERT_TRUE(setPrefix && openDevice && openById && read && closeDevice && setTimeouts && write);
    ASSERT_TRUE(printer.ok());
    // The printer's side of the line passes bytes through untouched.
    termios raw{};
    tcgetattr(printer.master(), &raw);
    cfmakeraw(&raw);
    // Raw mode on the master, so replies written by the test reach uRead unchanged.
    tcsetattr(printer.master(), TCSANOW, &raw);
    std::filesystem::create_symlink(printer.slavePath(), folder.path() / "lp2");
    setPrefix((folder.path() / "lp").c_str());
  }
  void TearDown() override {
    // Closes every possible handle whether it was opened or not; closing one that is not open just
    // returns 0.
    for (int handle = 0; handle < 16; ++handle) closeDevice(handle);
    if (setPrefix != nullptr) setPrefix("/nonexistent/lp");
    platform::UnloadLibrary(library);
  }

  TempFolder folder{"usblp"};
  testing_support::Pty printer;
  platform::LibraryHandle library = nullptr;
  decltype(&KqUsbSeamSetDevicePrefix) setPrefix = nullptr;
  OpenDeviceFn openDevice = nullptr;
  OpenDeviceByInternalIDFn openById = nullptr;
  uReadFn read = nullptr;
  CloseDeviceFn closeDevice = nullptr;
  SetUSBTimeoutsFn setTimeouts = nullptr;
  uWriteFn write = nullptr;
};

// uWrite returns the count taken. Bytes written on the master come back through uRead. CloseDevice
// returns 1 once and then 0, and a closed handle refuses both writes and timeouts.
TEST_F(UsbStandinTest, TheFirstPrinterThatOpensTakesWritesAndAnswersReads) {
  const int handle = openDevice();
  ASSERT_GE(handle, 0);
  EXPECT_EQ(write(handle, 0, "\x1B\x40hello", 7), 7);
  EXPECT_EQ(printer.Read(7), std::string("\x1B\x40hello", 7));

  ASSERT_EQ(::write(printer.master(), "OK", 2), 2);
  char answer[8] = {};
  EXPECT_EQ(read(handle, 0, answer, sizeof answer), 2);
  EXPECT_EQ(std::string(answer), "OK");

  EXPECT_EQ(closeDevice(handle), 1);
  EXPECT_EQ(closeDevice(handle), 0);
  EXPECT_EQ(write(handle, 0, "x", 1), -1);
  EXPECT_EQ(setTimeouts(handle, 50, 50), 0);
}

TEST_F(UsbStandinTest, DevicesByNumberAndNoneAtAll) {
  // Only lp2 exists, so 3 has no device. 16 and -1 are refused as well.
  EXPECT_EQ(openById(3), -1);
  EXPECT_EQ(openById(16), -1);
  EXPECT_EQ(openById(-1), -1);
  const int handle = openById(2);
  EXPECT_GE(handle, 0);
  closeDevice(handle);
  std::filesystem::remove(folder.path() / "lp2");
  // With the link gone, OpenDevice finds no printer at all.
  EXPECT_EQ(openDevice(), -1);
  EXPECT_EQ(closeDevice(-1), 0);
}

// Sixteen opens of the same printer give sixteen distinct handles and a seventeenth fails. A
// handle freed by CloseDevice is the next one handed out.
TEST_F(UsbStandinTest, HandlesRunOutAfterSixteen) {
  std::vector<int> handles;
  for (int i = 0; i < 16; ++i) handles.push_back(openDevice());
  EXPECT_EQ(std::set<int>(handles.begin(), handles.end()).size(), 16u);
  for (int handle : handles) EXPECT_GE(handle, 0);
  EXPECT_EQ(openDevice(), -1);
  EXPECT_EQ(closeDevice(handles[5]), 1);
  EXPECT_EQ(openDevice(), handles[5]);
}

TEST_F(UsbStandinTest, AStalledPrinterCutsTheWriteAtItsTimeout) {
  const int handle = openDevice();
  ASSERT_GE(handle, 0);
  EXPECT_EQ(setTimeouts(handle, 3, 3), 1);  // 0.3 s each
  EXPECT_EQ(setTimeouts(handle, -1, 3), 0);
  // Nobody reads the master, so the line fills. The write must return a partial count after about
  // the 0.3 s timeout (at least 250 ms, under 3 s).
  const std::string block(60000, 'x');  // more than the line holds while nobody reads
  const auto start = std::chrono::steady_clock::now();
  const int written = write(handle, 0, block.data(), static_cast<int>(block.size()));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GT(written, 0);
  EXPECT_LT(written, static_cast<int>(block.size()));
  EXPECT_GE(took, std::chrono::milliseconds(250));
  EXPECT_LT(took, std::chrono::seconds(3));

  char answer[4];
  const auto readStart = std::chrono::steady_clock::now();
  // With nothing to read, uRead waits out its timeout and returns 0.
  EXPECT_EQ(read(handle, 0, answer, sizeof answer), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - readStart, std::chrono::milliseconds(250));
  // A null buffer or a negative count is refused with -1.
  EXPECT_EQ(write(handle, 0, nullptr, 5), -1);
  EXPECT_EQ(write(handle, 0, "x", -1), -1);
}

}  // namespace
