// Faults a technician meets in the field: a serial adapter pulled out while open, a parallel printer that
// stays busy, a network library without its write, and settings files that are empty, binary, huge or in
// another encoding. Each gives the user its failure text, and the window is ready for the next action.
#include <QProgressBar>
#include <QRadioButton>

#include "app/text_to_int.h"
#include "form_fixture.h"
#include "port_fixture.h"
#include "transport/port_session.h"

namespace {

using namespace testing_support;

class Faults : public FormTest {
 protected:
  void ExpectOneBox(const char* text) {
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text, text);
  }
};

TEST_F(Faults, SerialDeviceGoneWhileOpen) {
  folder_.Write("Config.ini", kTwoModels);
  auto pty = std::make_unique<Pty>();
  const std::string path = pty->SlavePath();
  folder_.Write("Ports.ini", "[COM1]\ndevice=" + path + "\n");
  MakeForm();
  Press();
  ASSERT_EQ(Caption(), "关闭端口");
  pty.reset();  // the adapter is pulled out
  ClearReports();
  Click("Button2");
  ExpectOneBox("切纸位置调整失败,请重新调整!");
  ClearReports();
  folder_.Write("English.dat", std::string(2500, 'x'));
  Click("Button7");
  ExpectOneBox("字符打印失败!");
  EXPECT_EQ(Control<QProgressBar>("ProgressBar1")->value(), 0);
  // Closing still works, and opening the vanished device is an ordinary open failure.
  ClearReports();
  Press();
  EXPECT_EQ(Caption(), "打开端口");
  EXPECT_EQ(form_->Ports.Session.serialHandle, platform::kInvalidSerialHandle);
  ClearReports();
  Press();
  ExpectOneBox("串口打开错误，请重新打开!");
  // With the adapter back the next open works.
  Pty again;
  folder_.Write("Ports.ini", "[COM1]\ndevice=" + again.SlavePath() + "\n");
  ClearReports();
  Press();
  EXPECT_EQ(Caption(), "关闭端口");
  Click("Button3");
  EXPECT_EQ(again.Read(), std::string("\n\x1dVB\0", 5));
}

TEST_F(Faults, ParallelPrinterThatStaysBusy) {
  LibraryFolder libraries({{"DLPortIO.dll", LibraryFolder::Fake("portio", "DLPortIO.dll")}});
  fakes::PortIo io;
  io.Reset();
  folder_.Write("Config.ini", kTwoModels);
  folder_.Write("LPT.ini", "[LPT1]\naddress1=0x378\n");
  folder_.Write("English.dat", std::string(1500, 'x'));
  MakeForm();
  clock_.tickStep = 1000;  // each look at the clock is a second later
  Select(0);
  Press();
  ASSERT_EQ(Caption(), "关闭端口");
  io.SetBusy(1);
  ClearReports();
  Click("Button2");
  ExpectOneBox("切纸位置调整失败,请重新调整!");
  EXPECT_TRUE(io.StrobedBytes().empty());
  ClearReports();
  Click("Button7");
  ExpectOneBox("字符打印失败!");
  EXPECT_TRUE(io.StrobedBytes().empty());
  // Once the printer is free the next command goes out, and the port closes normally.
  io.SetBusy(0);
  ClearReports();
  Click("Button3");
  EXPECT_TRUE(boxes_.boxes.empty());
  EXPECT_EQ(io.StrobedBytes(), (std::vector<uint8_t>{0x0A, 0x1D, 0x56, 0x42, 0x00}));
  Press();
  EXPECT_EQ(Caption(), "打开端口");
}

TEST_F(Faults, NetworkLibraryWithoutItsWrite) {
  LibraryFolder libraries({{"KQNetPortAPI.dll", LibraryFolder::Fake("net-no-netwrite", "KQNetPortAPI.dll")}});
  fakes::Net net("net-no-netwrite");
  net.Reset();
  net.SetPrinters("192.168.1.5@", 1);
  folder_.Write("Config.ini", kTwoModels);
  MakeForm();
  Select(3);
  Press();
  ASSERT_EQ(Caption(), "关闭端口");
  ClearReports();
  Click("Button4");
  ExpectOneBox("打印起始位置调整失败,请重新调整!");
  ClearReports();
  Click("Button6");
  ExpectOneBox("效果校正出错!");
  Press();
  EXPECT_EQ(Caption(), "打开端口");
}

// Settings files that are no settings files at all. Start-up either lists what it can read or stops with
// the conversion error in the error box; nothing crashes and nothing reads past what the file holds.
TEST_F(Faults, ConfigFilesThatAreNoSettings) {
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919) & 0xFF);
  std::string utf16 = std::string("\xFF\xFE", 2);
  for (char c : std::string("[A10]\r\n打印起始位置=12\r\n")) {
    utf16 += c;
    utf16 += '\0';
  }
  const std::string cases[] = {"", binary, utf16, std::string(3 * 1024 * 1024, '[')};
  for (const std::string& bytes : cases) {
    folder_.Write("Config.ini", bytes);
    try {
      TForm1 form({boxes_, clock_});
      EXPECT_GE(form.ui.ComboBox1->count(), 1);
    } catch (const markwise::ConversionError& e) {
      EXPECT_NE(std::string(e.what()).find("is not a valid integer value"), std::string::npos);
    }
  }
}

TEST_F(Faults, HugeConfigWithManyModelsLoads) {
  std::string ini;
  for (int i = 0; ini.size() < 4 * 1024 * 1024; ++i)
    ini += "[MODEL-" + std::to_string(i) + "]\n打印起始位置=" + std::to_string(i % 50) + "\n切纸位置=20\n; " +
           std::string(200, '=') + "\n";
  folder_.Write("Config.ini", ini, true);
  TForm1& form = MakeForm();
  EXPECT_GT(form.ui.ComboBox1->count(), 10000);
  auto* models = form.ui.ComboBox1;
  models->setCurrentIndex(models->count() - 1);
  emit models->activated(models->count() - 1);
  EXPECT_TRUE(boxes_.boxes.empty());
  EXPECT_EQ(form.Profile.CutBase, 20);
}

TEST_F(Faults, BinaryPortSettingsGiveOrdinaryFailures) {
  folder_.Write("Config.ini", kTwoModels);
  std::string binary = "[LPT1]\naddress1=";
  binary += std::string("\x01\xFE\x80\x00\x7F", 5);
  folder_.Write("LPT.ini", binary);
  folder_.Write("Ports.ini", "[COM1]\ndevice=\x01\xFE\x80/../\x7F\n");
  MakeForm();
  Press();  // COM1 names a device that is no device
  ExpectOneBox("串口打开错误，请重新打开!");
  ClearReports();
  Select(0);
  Press();  // the address text is no number
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_TRUE(boxes_.boxes[0].error);
  EXPECT_EQ(Caption(), "打开端口");
  EXPECT_EQ(form_->Ports.Session.kind, transport::pkNone);
}

}  // namespace
