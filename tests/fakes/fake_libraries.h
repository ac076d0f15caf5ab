#pragma once
// The test doubles of the outside libraries, each built under its own folder below MARKWISE_FAKES_DIR
// with the real library's file name:
//   portio          libDLPortIO.so     three parallel port registers, status lines set by the test
//   portio-missing  libDLPortIO.so     the same without DlPortReadPortBufferUshort
//   usb             libKqUsbInt.so     logs calls, records writes, fails on demand
//   usb-missing     libKqUsbInt.so     the same without uRead
//   net             libKQNetPortAPI.so the four exports Markwise calls, logged and recorded
//   net-no-netwrite libKQNetPortAPI.so the same without NetWrite
// Point the program at one with platform::SetLibraryDirectory(fakes::Folder("usb")); the control
// structs below load the same file, so they share its state with the code under test.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dynlib.h"

namespace fakes {

inline std::string Folder(std::string_view variant) {
  return std::string(MARKWISE_FAKES_DIR) + "/" + std::string(variant);
}

// Resolves the control exports of one library; ok() tells whether all were found.
class Controls {
 public:
  Controls(std::string_view variant, std::string_view windowsName)
      : library_(platform::LoadLibraryFromPath(Folder(variant) + "/" + platform::SharedLibraryFileName(windowsName))) {
    ok_ = library_ != nullptr;
  }
  bool ok() const { return ok_; }
  platform::LibraryHandle library() const { return library_; }

 protected:
  template <typename Fn>
  void Resolve(Fn& slot, const char* name) {
    slot = reinterpret_cast<Fn>(platform::FindSymbol(library_, name));
    ok_ = ok_ && slot != nullptr;
  }
  static std::string Text(int (*copy)(char*, int)) {
    std::string text(static_cast<size_t>(copy(nullptr, 0)), '\0');
    copy(text.data(), static_cast<int>(text.size()) + 1);
    return text;
  }
  static std::string Data(int (*copy)(int, char*, int), int index) {
    const int size = copy(index, nullptr, 0);
    if (size < 0) return {};
    std::string data(static_cast<size_t>(size), '\0');
    copy(index, data.data(), size);
    return data;
  }

 private:
  platform::LibraryHandle library_;
  bool ok_ = false;
};

class PortIo : public Controls {
 public:
  explicit PortIo(std::string_view variant = "portio") : Controls(variant, "DLPortIO.dll") {
    Resolve(Reset, "FakePortIoReset");
    Resolve(SetBase, "FakePortIoSetBase");
    Resolve(SetBusy, "FakePortIoSetBusy");
    Resolve(SetPaperEnd, "FakePortIoSetPaperEnd");
    Resolve(SetErrorLine, "FakePortIoSetErrorLine");
    Resolve(SetRegister, "FakePortIoSetRegister");
    Resolve(BusyAfterStrobes, "FakePortIoBusyAfterStrobes");
    Resolve(StrobedCount, "FakePortIoStrobedCount");
    Resolve(Strobed, "FakePortIoStrobed");
    Resolve(ReadCount, "FakePortIoReadCount");
    Resolve(WriteCount, "FakePortIoWriteCount");
    Resolve(WriteAt, "FakePortIoWriteAt");
  }
  std::vector<uint8_t> StrobedBytes() const {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < StrobedCount(); ++i) bytes.push_back(static_cast<uint8_t>(Strobed(i)));
    return bytes;
  }

  void (*Reset)() = nullptr;
  void (*SetBase)(uint32_t base) = nullptr;
  void (*SetBusy)(int high) = nullptr;
  void (*SetPaperEnd)(int high) = nullptr;
  void (*SetErrorLine)(int high) = nullptr;  // high: no error
  void (*SetRegister)(uint32_t offset, uint8_t value) = nullptr;
  void (*BusyAfterStrobes)(int count) = nullptr;
  int (*StrobedCount)() = nullptr;
  int (*Strobed)(int index) = nullptr;
  int (*ReadCount)() = nullptr;
  int (*WriteCount)() = nullptr;
  int (*WriteAt)(int index, uint32_t* address, uint8_t* value) = nullptr;
};

class Usb : public Controls {
 public:
  explicit Usb(std::string_view variant = "usb") : Controls(variant, "KqUsbInt.dll") {
    Resolve(Reset, "FakeUsbReset");
    Resolve(SetOpenResult, "FakeUsbSetOpenResult");
    Resolve(SetTimeoutsResult, "FakeUsbSetTimeoutsResult");
    Resolve(SetCloseResult, "FakeUsbSetCloseResult");
    Resolve(FailWrite, "FakeUsbFailWrite");
    Resolve(WriteCount, "FakeUsbWriteCount");
    Resolve(writeData_, "FakeUsbWriteData");
    Resolve(callLog_, "FakeUsbCallLog");
  }
  // "OpenDevice;SetUSBTimeouts(7,50,50);CloseDevice(7);uWrite(7,0,9)"
  std::string CallLog() const { return Text(callLog_); }
  std::string WriteData(int index) const { return Data(writeData_, index); }

  void (*Reset)() = nullptr;
  void (*SetOpenResult)(int handle) = nullptr;  // 7 until changed; -1: no device
  void (*SetTimeoutsResult)(int result) = nullptr;
  void (*SetCloseResult)(int result) = nullptr;
  // The uWrite of that number (0 for the first) answers result; -1: none.
  void (*FailWrite)(int index, int result) = nullptr;
  int (*WriteCount)() = nullptr;

 private:
  int (*writeData_)(int, char*, int) = nullptr;
  int (*callLog_)(char*, int) = nullptr;
};

class Net : public Controls {
 public:
  explicit Net(std::string_view variant = "net") : Controls(variant, "KQNetPortAPI.dll") {
    Resolve(Reset, "FakeNetReset");
    Resolve(SetOpenResult, "FakeNetSetOpenResult");
    Resolve(SetCloseResult, "FakeNetSetCloseResult");
    Resolve(SetPrinters, "FakeNetSetPrinters");
    Resolve(FailWrite, "FakeNetFailWrite");
    Resolve(WriteCount, "FakeNetWriteCount");
    Resolve(WriteWait, "FakeNetWriteWait");
    Resolve(writeData_, "FakeNetWriteData");
    Resolve(callLog_, "FakeNetCallLog");
  }
  // "NetWriteClose;NetWriteOpen(192.168.1.5,3);NetWrite(9,5000000)"
  std::string CallLog() const { return Text(callLog_); }
  std::string WriteData(int index) const { return Data(writeData_, index); }

  void (*Reset)() = nullptr;
  void (*SetOpenResult)(int result) = nullptr;
  void (*SetCloseResult)(int result) = nullptr;
  void (*SetPrinters)(const char* text, int count) = nullptr;
  void (*FailWrite)(int index, int result) = nullptr;
  int (*WriteCount)() = nullptr;
  int (*WriteWait)(int index) = nullptr;  // microseconds

 private:
  int (*writeData_)(int, char*, int) = nullptr;
  int (*callLog_)(char*, int) = nullptr;
};

}  // namespace fakes
