// Choosing, searching, opening and closing ports of every kind through the real window, against a
// pseudo-terminal for serial and the test doubles of the outside libraries.
#include <QGuiApplication>
#include <QLabel>
#include <QTest>

#include "form_fixture.h"
#include "platform/serial.h"
#include "port_fixture.h"
#include "transport/port_session.h"

namespace {

using namespace testing_support;
using transport::pkEthernet;
using transport::pkNone;
using transport::pkSerial;
using transport::pkUsb;

class Ports : public FormTest {
 protected:
  // Only the model file is written here; each test builds the window itself, after writing its
  // port files or linking its libraries.
  void SetUp() override { folder_.Write("Config.ini", kTwoModels, true); }
  // Empty when nothing was logged.
  std::string LastLog() { return Log().isEmpty() ? std::string() : Utf8(Log().back()); }
  // Two controls stand for the whole group that follows the port's open state.
  bool PortControlsEnabled() { return Control("Button2")->isEnabled() && Control("UpDown4")->isEnabled(); }
  // The one warning box expected, shown after status panel 3 and the log line were written.
  void ExpectPortBox(const std::string& status, const std::string& log, const std::string& box) {
    // panel3 and logLines record the window at the moment the box was shown, so equality with the
    // final state shows no log line was added after the box.
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    const Box& b = boxes_.boxes[0];
    EXPECT_FALSE(b.error);
    EXPECT_EQ(b.title, "警告");
    EXPECT_EQ(b.text, box);
    EXPECT_EQ(b.panel3, status);
    EXPECT_EQ(b.logLines, Log().size());
    EXPECT_EQ(Utf8(Panel(3)), status);
    EXPECT_EQ(LastLog(), log);
  }
  void ExpectOpened(const std::string& label) {
    EXPECT_TRUE(boxes_.boxes.empty());
    EXPECT_EQ(Utf8(Panel(3)), label + "打开成功!");
    EXPECT_EQ(LastLog(), label + "打开成功!");
    EXPECT_EQ(Caption(), "关闭端口");
    EXPECT_TRUE(PortControlsEnabled());
  }
  void ExpectClosed() {
    EXPECT_EQ(Utf8(Panel(3)), "端口已关闭");
    EXPECT_EQ(LastLog(), "端口已关闭");
    EXPECT_EQ(Caption(), "打开端口");
    EXPECT_FALSE(PortControlsEnabled());
    EXPECT_EQ(form_->Ports.Session.kind, pkNone);
  }
};

// Serial.

TEST_F(Ports, SerialOpenSetsTheLineThenCloses) {
  Pty pty;
  folder_.Write("Ports.ini", "[COM3]\ndevice=" + pty.SlavePath() + "\n");
  MakeForm();
  Select("COM3");
  EXPECT_EQ(Utf8(Panel(1)), "COM3");
  Parameter()->setCurrentIndex(3);  // 19200
  Press();
  ExpectOpened("COM3");
  EXPECT_EQ(form_->Ports.Session.kind, pkSerial);
  const termios t = pty.Settings();
  // The line is left at 8 data bits, no parity, one stop bit and no software flow control.
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
  // The port is this program's alone while open: a second opener is refused.
  EXPECT_EQ(platform::SerialOpen(pty.SlavePath()), platform::kInvalidSerialHandle);

  Press();
  ExpectClosed();
  // After the close the device can be opened again, so it was really released.
  const platform::SerialHandle again = platform::SerialOpen(pty.SlavePath());
  EXPECT_NE(again, platform::kInvalidSerialHandle);
  platform::SerialClose(again);
}

TEST_F(Ports, TypedRateThatIsNoItemKeepsTheDeviceRate) {
  Pty pty;
  // The pseudo-terminal is put at 4800 through its master beforehand, so an unchanged rate is
  // visible afterwards.
  termios t = pty.Settings();
  cfsetspeed(&t, B4800);
  tcsetattr(pty.Master(), TCSANOW, &t);
  folder_.Write("Ports.ini", "[COM2]\ndevice=" + pty.SlavePath() + "\n");
  MakeForm();
  Select("COM2");
  // 1234 is no item of the rate list, so the open leaves the rate as it was.
  Parameter()->setEditText("1234");
  Press();
  ExpectOpened("COM2");
  EXPECT_EQ(cfgetospeed(&static_cast<const termios&>(pty.Settings())), static_cast<speed_t>(B4800));
}

TEST_F(Ports, SerialPortThatDoesNotExist) {
  folder_.Write("Ports.ini", "[COM5]\ndevice=/dev/markwise-no-such-tty\n");
  MakeForm();
  Select("COM5");
  Press();
  ExpectPortBox("COM5打开错误!", "COM5打开错误!", "串口打开错误，请重新打开!");
  EXPECT_EQ(Caption(), "打开端口");
  EXPECT_FALSE(PortControlsEnabled());
  EXPECT_EQ(form_->Ports.Session.serialHandle, platform::kInvalidSerialHandle);
}

TEST_F(Ports, SerialSelectionShowsTheRatesAndEachComItsDevice) {
  // The one section, in lower case, supplies the device of item 6; items without a section show
  // /dev/ttyS devices, item 4 ttyS0 and item 19 ttyS15.
  folder_.Write("Ports.ini", "[com3]\ndevice=/dev/ttyUSB0\n");
  MakeForm();
  Select("EtherNet");  // no network library here: the search fails
  Select("COM5");
  EXPECT_EQ(Utf8(Control<QLabel>("Label3")->text()), "波特率");
  // Seven rates with 9600 chosen, after the network selection.
  ASSERT_EQ(Parameter()->count(), 7);
  EXPECT_EQ(Utf8(Parameter()->currentText()), "9600");
  EXPECT_EQ(Utf8(Panel(1)), "COM5");
  auto* ports = Control<QComboBox>("ComboBox2");
  EXPECT_EQ(Utf8(ports->itemData(4, Qt::ToolTipRole).toString()), "/dev/ttyS0");
  EXPECT_EQ(Utf8(ports->itemData(6, Qt::ToolTipRole).toString()), "/dev/ttyUSB0");
  EXPECT_EQ(Utf8(ports->itemData(19, Qt::ToolTipRole).toString()), "/dev/ttyS15");
}

// Parallel.

TEST_F(Ports, ParallelSelectionShowsTheAddressOfLptIni) {
  // Each section's address1 value is what the parameter box shows for that port.
  folder_.Write("LPT.ini", "[LPT1]\naddress1=0x378\n[LPT2]\naddress1=0x278\n");
  MakeForm();
  Select("LPT2");
  EXPECT_EQ(Utf8(Control<QLabel>("Label3")->text()), "并口地址");
  EXPECT_EQ(Parameter()->count(), 0);
  EXPECT_EQ(Utf8(Parameter()->currentText()), "0x278");
  EXPECT_EQ(Utf8(Panel(1)), "LPT2");
  // Without the file the address is empty, yet the port is still chosen.
  folder_.Remove("LPT.ini");
  Select("LPT1");
  EXPECT_EQ(Utf8(Parameter()->currentText()), "");
  EXPECT_EQ(Utf8(Panel(1)), "LPT1");
}

TEST_F(Ports, ParallelOpensAtTheAddressInEachNotation) {
  LibraryFolder libraries({{"DLPortIO.dll", LibraryFolder::Fake("portio", "DLPortIO.dll")}});
  fakes::PortIo io;
  ASSERT_TRUE(io.ok());
  MakeForm();
  // Five spellings of one address: 888 is decimal for 0x378, and the $, x and 0X prefixes and a
  // leading space are accepted alike; each must open LPT1 and strobe a byte.
  for (const char* text : {"888", "0x378", "$378", "x378", " 0X378"}) {
    SCOPED_TRACE(text);
    io.Reset();
    ClearReports();
    Select("LPT1");
    Parameter()->setEditText(text);
    Press();
    ExpectOpened("LPT1");
    const uint8_t byte = 0x41;
    // Writes through the window's port I/O and checks that the double strobed exactly that byte.
    EXPECT_TRUE(form_->Ports.Io.PortWrite(&byte, 1));
    EXPECT_EQ(io.StrobedBytes(), std::vector<uint8_t>{0x41});
    Press();
    ExpectClosed();
  }
}

TEST_F(Ports, ParallelAddressThatIsNoNumberOpensNothing) {
  LibraryFolder libraries({{"DLPortIO.dll", LibraryFolder::Fake("portio", "DLPortIO.dll")}});
  MakeForm();
  Select("LPT1");
  // A trailing space is refused where a leading one passes, and so is an empty text; both raise
  // the conversion error box with no log and no port.
  for (const char* text : {"0x378 ", ""}) {
    ClearReports();
    Parameter()->setEditText(text);
    Press();
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_TRUE(boxes_.boxes[0].error);
    EXPECT_EQ(boxes_.boxes[0].text, "'" + std::string(text) + "' is not a valid integer value.");
    EXPECT_TRUE(Log().isEmpty());
    EXPECT_EQ(Caption(), "打开端口");
    EXPECT_EQ(form_->Ports.Session.kind, pkNone);
  }
}

TEST_F(Ports, ParallelOpenFailsWithoutThePortIoLibrary) {
  // An empty link folder, so the port I/O library cannot be loaded.
  LibraryFolder libraries({});
  MakeForm();
  Select("LPT2");
  Parameter()->setEditText("0x278");
  Press();
  ExpectPortBox("LPT2打开错误!", "LPT2打开错误!", "并口打开错误，请重新打开!");
  EXPECT_EQ(Caption(), "打开端口");
}

// USB.

class UsbPorts : public Ports {
 protected:
  // The base setup runs first, then the USB double is reset before any test calls it.
  void SetUp() override {
    Ports::SetUp();
    usb_.Reset();
  }
  // As a member, the folder exists before each test builds its window.
  LibraryFolder libraries_{{{"KqUsbInt.dll", LibraryFolder::Fake("usb", "KqUsbInt.dll")}}};
  fakes::Usb usb_;
};

TEST_F(UsbPorts, SearchOpenAndClose) {
  ASSERT_TRUE(usb_.ok());
  MakeForm();
  Select("KQUSB");
  EXPECT_EQ(Utf8(Control<QLabel>("Label3")->text()), "USB接口");
  EXPECT_EQ(Utf8(Parameter()->currentText()), "KQUSB-0");
  EXPECT_EQ(Log(), (QStringList{"搜索USB设备......", "USB设备搜索完毕!"}));
  EXPECT_EQ(Utf8(Panel(1)), "KQUSB");
  EXPECT_EQ(Utf8(Panel(3)), "");
  // The search opens the device, sets both timeouts to 50 and closes it again; the handle 7 comes
  // from the double.
  EXPECT_EQ(usb_.CallLog(), "OpenDevice;SetUSBTimeouts(7,50,50);CloseDevice(7)");
  EXPECT_TRUE(boxes_.boxes.empty());

  Press();
  ExpectOpened("KQUSB");
  EXPECT_EQ(form_->Ports.Session.kind, pkUsb);
  EXPECT_EQ(form_->Ports.Session.usbDevice, 7);
  Press();
  ExpectClosed();
  // The open calls OpenDevice again without the timeouts, and the close ends on CloseDevice(7).
  EXPECT_EQ(usb_.CallLog(), "OpenDevice;SetUSBTimeouts(7,50,50);CloseDevice(7);OpenDevice;CloseDevice(7)");
}

TEST_F(UsbPorts, SearchFailures) {
  struct Case {
    int open;
    int timeouts;
    const char* status;
    const char* calls;
  };
  // An open result of -1 fails the search, yet CloseDevice is still called with -1; a timeouts
  // result of 0 fails it after a good open. Neither case fills panel 1 or the parameter box.
  const Case cases[] = {
      {-1, 1, "搜索USB设备失败!", "OpenDevice;CloseDevice(-1)"},
      {7, 0, "搜索USB设备失败!", "OpenDevice;SetUSBTimeouts(7,50,50);CloseDevice(7)"},
  };
  MakeForm();
  for (const Case& c : cases) {
    usb_.Reset();
    ClearReports();
    usb_.SetOpenResult(c.open);
    usb_.SetTimeoutsResult(c.timeouts);
    Select("KQUSB");
    ExpectPortBox(c.status, c.status, "USB设备搜索失败!");
    EXPECT_EQ(usb_.CallLog(), c.calls);
    EXPECT_EQ(Utf8(Panel(1)), "");
    EXPECT_EQ(Utf8(Parameter()->currentText()), "");
  }
}

TEST_F(Ports, UsbLibraryMissingOrIncomplete) {
  {
    LibraryFolder none({});
    MakeForm();
    Select("KQUSB");
    // Without the library, the status and log read without the final '!', unlike the box.
    ExpectPortBox("搜索USB设备失败", "搜索USB设备失败", "USB设备搜索失败!");
    EXPECT_EQ(Utf8(Panel(1)), "");
    // Opening without a search that found the device calls nothing and reports the open failure.
    ClearReports();
    Press();
    ExpectPortBox("KQUSB打开错误!", "KQUSB打开错误!", "USB接口打开错误，请重新打开!");
  }
  // An incomplete library by that name: the search logs its start and then stops quietly, with no
  // box and panel 3 as it was.
  LibraryFolder incomplete({{"KqUsbInt.dll", LibraryFolder::Fake("usb-missing", "KqUsbInt.dll")}});
  ClearReports();

  form_->SetStatusPanel(3, "before");
  Select("KQUSB");
  EXPECT_TRUE(boxes_.boxes.empty());
  EXPECT_EQ(Log(), QStringList{"搜索USB设备......"});
  EXPECT_EQ(Utf8(Panel(3)), "before");
}

TEST_F(UsbPorts, OpenAndCloseFailures) {
  MakeForm();
  Select("KQUSB");
  ClearReports();
  // A failed open leaves the handle at -1 and the port closed.
  usb_.SetOpenResult(-1);
  Press();
  ExpectPortBox("KQUSB打开错误!", "KQUSB打开错误!", "USB接口打开错误，请重新打开!");
  EXPECT_EQ(form_->Ports.Session.usbDevice, -1);
  EXPECT_EQ(Caption(), "打开端口");

  usb_.SetOpenResult(7);
  Press();
  // Only the lowest byte of the close result counts: 0x100 is a failure.
  for (int result : {0, 0x100}) {
    ClearReports();
    usb_.SetCloseResult(result);
    // Each failed close keeps the port open with its session kind.
    Press();
    ExpectPortBox("USB端口关闭失败", "USB端口关闭失败", "USB端口关闭失败!");
    EXPECT_EQ(Caption(), "关闭端口");
    EXPECT_EQ(form_->Ports.Session.kind, pkUsb);
  }
  usb_.SetCloseResult(1);
  ClearReports();
  Press();
  ExpectClosed();
}

// Network, through the double of the network library.

class NetPorts : public Ports {
 protected:
  void SetUp() override {
    Ports::SetUp();
    net_.Reset();
  }
  // Both doubles are linked, so the network tests can also run a USB search, as the last network
  // test does.
  LibraryFolder libraries_{{{"KQNetPortAPI.dll", LibraryFolder::Fake("net", "KQNetPortAPI.dll")},
                            {"KqUsbInt.dll", LibraryFolder::Fake("usb", "KqUsbInt.dll")}}};
  fakes::Net net_;
};

TEST_F(NetPorts, SearchFillsTheAddressList) {
  struct Case {
    const char* text;
    int count;
    QStringList items;
  };
  // Items are the texts each closed by '@': an empty one between two '@' is kept and a tail
  // without '@' is dropped, as in the second and fourth cases; the search counts as done in every
  // case.
  const Case cases[] = {
      {"192.168.1.5@192.168.1.9@", 2, {"192.168.1.5", "192.168.1.9"}},
      {"192.168.1.5", 1, {}},  // no closing '@': no item, yet the search counts as done
      {"192.168.1.5@@192.168.1.9@", 3, {"192.168.1.5", "", "192.168.1.9"}},
      {"192.168.100.100@printer-with-a-long-address-name.example@x", 2,
       {"192.168.100.100", "printer-with-a-long-address-name.example"}},
  };
  ASSERT_TRUE(net_.ok());
  MakeForm();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ClearReports();
    net_.SetPrinters(c.text, c.count);
    Select("EtherNet");
    QStringList items;
    for (int i = 0; i < Parameter()->count(); ++i) items << Parameter()->itemText(i);
    EXPECT_EQ(items, c.items);
    EXPECT_EQ(Parameter()->currentText(), c.items.isEmpty() ? QString() : c.items[0]);
    EXPECT_EQ(Utf8(Control<QLabel>("Label3")->text()), "IP地址");
    EXPECT_EQ(Log(), (QStringList{"搜索设备IP......", "搜索设备完毕!"}));
    EXPECT_EQ(Utf8(Panel(3)), "搜索设备完毕!");
    EXPECT_EQ(Utf8(Panel(1)), "EtherNet");
    // No override cursor remains once the search is over.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(boxes_.boxes.empty());
  }
}

TEST_F(NetPorts, SearchShowsItsProgressBeforeItBlocks) {
  MakeForm();
  net_.SetPrinters("", 0);
  Select("EtherNet");
  // The box comes after status and log; the busy cursor is still up then, and gone afterwards.
  ExpectPortBox("搜索设备IP失败,请输入打印机IP地址!", "搜索设备IP失败,请输入打印机IP地址!",
                "搜索设备IP失败,请输入打印机IP地址!");
  EXPECT_EQ(Log()[0].toStdString(), "搜索设备IP......");
  // On failure panel 1 shows a different label than after a good search.
  EXPECT_EQ(Utf8(Panel(1)), "以太网");
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  // The parameter box stays editable and empty, for an address to be typed.
  EXPECT_TRUE(Parameter()->isEditable());
  EXPECT_EQ(Parameter()->count(), 0);
}

TEST_F(Ports, NetworkLibraryMissingOrWithoutDiscovery) {
  {
    LibraryFolder none({});
    MakeForm();
    Select("EtherNet");
    // Here the log and box texts use a full-width comma where the status uses a plain one.
    ExpectPortBox("搜索设备IP失败,请输入打印机IP地址!", "搜索设备IP失败，请输入打印机IP地址!",
                  "搜索设备IP失败，请输入打印机IP地址!");
    EXPECT_EQ(Utf8(Panel(1)), "以太网");
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // Opening then finds no library either and does nothing at all.
    ClearReports();
    Parameter()->setEditText("127.0.0.1");
    Press();
    EXPECT_TRUE(boxes_.boxes.empty());
    EXPECT_TRUE(Log().isEmpty());
    EXPECT_EQ(Caption(), "打开端口");
  }
  // A library by that name without the discovery entry point.
  LibraryFolder wrong({{"KQNetPortAPI.dll", LibraryFolder::Fake("usb", "KqUsbInt.dll")}});
  ClearReports();
  // The search logs its start and stops: panel 3 keeps its searching text and no box appears.
  Select("EtherNet");
  EXPECT_TRUE(boxes_.boxes.empty());
  EXPECT_EQ(Log(), QStringList{"搜索设备IP......"});
  EXPECT_EQ(Utf8(Panel(3)), "搜索设备IP...");
  EXPECT_EQ(Utf8(Panel(1)), "以太网");
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(NetPorts, OpenAndCloseTheConnection) {
  MakeForm();
  net_.SetPrinters("192.168.1.5@", 1);
  Select("EtherNet");
  Press();
  ExpectOpened("以太网");
  EXPECT_EQ(form_->Ports.Session.kind, pkEthernet);
  // The open calls NetWriteClose before NetWriteOpen with the chosen address and 3.
  EXPECT_EQ(net_.CallLog(), "NetGetPrinterIP;NetWriteClose;NetWriteOpen(192.168.1.5,3)");
  Press();
  ExpectClosed();
  EXPECT_EQ(net_.CallLog(), "NetGetPrinterIP;NetWriteClose;NetWriteOpen(192.168.1.5,3);NetWriteClose");

  // A typed address is used as it stands.
  Parameter()->setEditText("10.1.2.3");
  Press();
  EXPECT_EQ(Caption(), "关闭端口");
  EXPECT_NE(net_.CallLog().find("NetWriteOpen(10.1.2.3,3)"), std::string::npos);
}

TEST_F(NetPorts, OpenAndCloseFailures) {
  MakeForm();
  net_.SetPrinters("192.168.1.5@", 1);
  Select("EtherNet");
  // Only the lowest byte of the open result counts, so 0x100 fails like 0.
  for (int result : {0, 0x100}) {
    ClearReports();
    net_.SetOpenResult(result);
    Press();
    ExpectPortBox("以太网打开错误!", "以太网打开错误!", "以太网打开错误，请重新打开!");
    EXPECT_EQ(Caption(), "打开端口");
  }
  // A result of 1 opens the connection; the close result of 0 set next then fails and keeps it
  // open.
  net_.SetOpenResult(1);
  Press();
  ClearReports();
  net_.SetCloseResult(0);
  Press();
  ExpectPortBox("以太网接口关闭失败", "以太网接口关闭失败", "以太网接口关闭失败!");
  EXPECT_EQ(Caption(), "关闭端口");
  EXPECT_EQ(form_->Ports.Session.kind, pkEthernet);
  {
    // The close loads the library by name again; gone, or without its close, is a close failure too.
    LibraryFolder none({});
    ClearReports();
    Press();
    ExpectPortBox("以太网接口关闭失败", "以太网接口关闭失败", "以太网接口关闭失败!");
  }
  {
    LibraryFolder wrong({{"KQNetPortAPI.dll", LibraryFolder::Fake("usb", "KqUsbInt.dll")}});
    ClearReports();
    Press();
    ExpectPortBox("以太网接口关闭失败", "以太网接口关闭失败", "以太网接口关闭失败!");
  }
  LibraryFolder back({{"KQNetPortAPI.dll", LibraryFolder::Fake("net", "KQNetPortAPI.dll")}});
  net_.SetCloseResult(1);
  ClearReports();
  Press();
  ExpectClosed();
}

TEST_F(NetPorts, ConnectionTheLibraryDroppedAfterAFailedWriteCloses) {
  MakeForm();
  net_.SetPrinters("192.168.1.5@", 1);
  Select("EtherNet");
  const char lf = '\n';
  // A short count leaves the connection up: its close must really succeed.
  Press();
  net_.FailWrite(0, 0);
  EXPECT_FALSE(form_->Ports.Io.PortWrite(&lf, 1));
  net_.SetCloseResult(0);
  ClearReports();
  Press();
  ExpectPortBox("以太网接口关闭失败", "以太网接口关闭失败", "以太网接口关闭失败!");
  // A failed write (-1) means the library closed the connection itself; closing then finds nothing open.
  net_.FailWrite(1, -1);
  EXPECT_FALSE(form_->Ports.Io.PortWrite(&lf, 1));
  ClearReports();
  Press();
  EXPECT_TRUE(boxes_.boxes.empty());
  ExpectClosed();
  // A new connection starts clean.
  Press();
  ClearReports();
  Press();
  // With the close result still set to 0, the new connection's close fails again.
  ExpectPortBox("以太网接口关闭失败", "以太网接口关闭失败", "以太网接口关闭失败!");
}

// A search while a port is open leaves the open connection as it is.

TEST_F(Ports, FailedSearchWhileSerialIsOpenThenCloseReallyCloses) {
  Pty pty;
  folder_.Write("Ports.ini", "[COM1]\ndevice=" + pty.SlavePath() + "\n");
  // No libraries at all, so both searches below fail, each with one box, while COM1 stays open.
  LibraryFolder none({});
  MakeForm();
  Press();
  ExpectOpened("COM1");
  Select("KQUSB");
  Select("EtherNet");
  EXPECT_EQ(boxes_.boxes.size(), 2u);
  EXPECT_EQ(form_->Ports.Session.kind, pkSerial);
  // The open connection still writes.
  const uint8_t lf = 0x0A;
  EXPECT_TRUE(form_->Ports.Io.PortWrite(&lf, 1));
  EXPECT_EQ(pty.Read(), "\n");
  Press();
  ExpectClosed();
  const platform::SerialHandle again = platform::SerialOpen(pty.SlavePath());
  EXPECT_NE(again, platform::kInvalidSerialHandle) << "the serial device was left open";
  platform::SerialClose(again);
}

TEST_F(NetPorts, UsbSearchWhileEthernetIsOpenKeepsTheNetworkLibrary) {
  // A handle on the USB double, reset before the window is built.
  fakes::Usb usb;
  usb.Reset();
  MakeForm();
  net_.SetPrinters("192.168.1.5@", 1);
  Select("EtherNet");
  Press();
  ExpectOpened("以太网");
  Select("KQUSB");
  const char command[] = "\x1d\x56\x01";
  // The write goes to the network connection, as the network write count shows.
  EXPECT_TRUE(form_->Ports.Io.PortWrite(command, 3));
  EXPECT_EQ(net_.WriteCount(), 1);
  usb.SetOpenResult(-1);
  Select("KQUSB");  // a failed search while open does not end the connection either
  EXPECT_EQ(form_->Ports.Session.kind, pkEthernet);
  Press();
  ExpectClosed();
  EXPECT_EQ(net_.CallLog().substr(net_.CallLog().rfind(';') + 1), "NetWriteClose");
}

TEST_F(UsbPorts, UsbSearchWhileUsbIsOpenKeepsTheDeviceHandle) {
  MakeForm();
  Select("KQUSB");
  Press();
  ExpectOpened("KQUSB");
  // The double now opens 9, yet the search while open leaves the session's device at 7.
  usb_.SetOpenResult(9);
  Select("KQUSB");
  EXPECT_EQ(form_->Ports.Session.usbDevice, 7);
  Press();
  ExpectClosed();
  const std::string log = usb_.CallLog();
  EXPECT_EQ(log.substr(log.rfind(';') + 1), "CloseDevice(7)");
}

}  // namespace
