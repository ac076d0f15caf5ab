// A technician's whole round with the real window, the real network library and the virtual printer,
// inside the test's own network namespace: find the printer, open the port, adjust both positions, print
// both sample tickets, calibrate, print the character page, close. And the printer's faults, each of which
// must give the user its failure text and leave the window ready for the next try.
#include <QProgressBar>
#include <QRadioButton>
#include <QTest>
#include <filesystem>

#include "form_fixture.h"
#include "port_fixture.h"
#include "tests/printer-sim/sim_process.h"

namespace {

using namespace testing_support;
using simtest::SimProcess;
namespace fs = std::filesystem;

class Round : public FormTest {
 protected:
  void SetUp() override {
    folder_.Write("Config.ini", "[TP-80A]\n打印起始位置=12\n切纸位置=20\n", true);
    folder_.Write("English.dat", "Markwise character test page\nABCDEFGHIJ 0123456789\n\x1d" "V\x01");
    tickets_ = folder_.Path() / "tickets";
    fs::create_directory(tickets_);
    MakeForm();
  }
  bool StartPrinter(std::vector<std::string> options) {
    options.insert(options.end(), {"--tickets", tickets_.string()});
    return printer_.Start(options);
  }
  bool Said(std::string_view text, size_t from = 0) {
    return printer_.WaitForLine(text, std::chrono::seconds(5), from).has_value();
  }
  size_t Tickets() {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(tickets_)) n += entry.path().extension() == ".png";
    return n;
  }

  // Adjusts, tests, calibrates and prints the page over the open port; the printer must say each.
  void WholeJob() {
    Control<QRadioButton>("RadioButton1")->setChecked(true);
    Control<QLineEdit>("Edit1")->setText("5");  // 15 mm: 85 units
    Click("Button2");
    EXPECT_TRUE(Said("cut position set: 85 units (15.0 mm after the mark)")) << printer_.Output();
    Control<QRadioButton>("RadioButton4")->setChecked(true);
    Control<QLineEdit>("Edit4")->setText("10");  // 22 mm: 125 units
    Click("Button4");
    EXPECT_TRUE(Said("print start position set: 125 units (22.0 mm after the mark)")) << printer_.Output();
    const size_t before = printer_.LineCount();
    Click("Button3");
    EXPECT_TRUE(Said("ticket written", before)) << printer_.Output();
    const size_t second = printer_.LineCount();
    Click("Button5");
    EXPECT_TRUE(Said("text: HHHHHHHHHH", second)) << printer_.Output();
    EXPECT_TRUE(Said("ticket written", second)) << printer_.Output();
    Click("Button6");
    EXPECT_TRUE(Said("calibration")) << printer_.Output();
    Click("Button7");
    EXPECT_TRUE(Said("text: Markwise character test page")) << printer_.Output();
    EXPECT_TRUE(boxes_.boxes.empty()) << (boxes_.boxes.empty() ? "" : boxes_.boxes[0].text);
    EXPECT_EQ(Log(), (QStringList{"切纸位置调整完毕!", "第一张票可能定位不准确，属于正常现象!", "打印起始位置调整完毕!",
                                  "第一张票可能定位不准确，属于正常现象!", "票样测试完毕!", "票样测试完毕!"}));
    EXPECT_GE(Tickets(), 2u);
  }

  SimProcess printer_;
  fs::path tickets_;
  LibraryFolder libraries_{{{"KQNetPortAPI.dll", MARKWISE_NETPORT_LIBRARY}}};
};

TEST_F(Round, DiscoveryFindsTheVirtualPrinterInBothReplyForms) {
  for (const char* form : {"text", "record"}) {
    ASSERT_TRUE(StartPrinter({"--reply-form", form})) << printer_.Output();
    Select(3);
    EXPECT_EQ(Utf8(Control<QComboBox>("ComboBox3")->currentText()), "127.0.0.1") << form;
    EXPECT_EQ(Utf8(Panel(3)), "搜索设备完毕!");
    printer_.Stop();
  }
}

TEST_F(Round, WholeRoundOverTheNetwork) {
  ASSERT_TRUE(StartPrinter({})) << printer_.Output();
  Select(3);
  Press();
  ASSERT_EQ(Caption(), "关闭端口");
  ClearReports();
  WholeJob();
  Press();
  EXPECT_EQ(Caption(), "打开端口");
}

TEST_F(Round, WholeRoundOverSerial) {
  const std::string link = (folder_.Path() / "printer-tty").string();
  ASSERT_TRUE(StartPrinter({"--serial-link", link})) << printer_.Output();
  folder_.Write("Ports.ini", "[COM2]\ndevice=" + link + "\n");
  Select(5);
  Press();
  ASSERT_EQ(Caption(), "关闭端口") << (boxes_.boxes.empty() ? "" : boxes_.boxes[0].text);
  ClearReports();
  WholeJob();
  Press();
  EXPECT_EQ(Caption(), "打开端口");
}

TEST_F(Round, RefusedConnectionThenTheNextTryWorks) {
  ASSERT_TRUE(StartPrinter({"--refuse"})) << printer_.Output();
  Select(3);
  ClearReports();
  Press();
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "以太网打开错误，请重新打开!");
  EXPECT_EQ(Caption(), "打开端口");
  printer_.Stop();
  ASSERT_TRUE(StartPrinter({})) << printer_.Output();
  Press();
  EXPECT_EQ(Caption(), "关闭端口");
}

TEST_F(Round, SilentPrinterIsNotFoundButCanBeTyped) {
  ASSERT_TRUE(StartPrinter({"--silent-identity"})) << printer_.Output();
  Select(3);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "搜索设备IP失败,请输入打印机IP地址!");
  Control<QComboBox>("ComboBox3")->setEditText("127.0.0.1");
  Press();
  EXPECT_EQ(Caption(), "关闭端口");
}

TEST_F(Round, SlowPrinterTakesTheWholePage) {
  ASSERT_TRUE(StartPrinter({"--read-rate", "20000"})) << printer_.Output();
  std::string page;
  for (int i = 0; i < 400; ++i) page += "line " + std::to_string(i) + " of a slow page 0123456789\n";
  folder_.Write("English.dat", page);
  Select(3);
  Press();
  ClearReports();
  Click("Button7");
  EXPECT_TRUE(boxes_.boxes.empty()) << (boxes_.boxes.empty() ? "" : boxes_.boxes[0].text);
  EXPECT_TRUE(Said("text: line 399 of a slow page", 0)) << printer_.Output();
}

TEST_F(Round, DroppedConnectionFailsTheWritesAndTheWindowRecovers) {
  ASSERT_TRUE(StartPrinter({"--drop-after", "9"})) << printer_.Output();
  Select(3);
  Press();
  ClearReports();
  Click("Button2");
  ASSERT_TRUE(Said("cut position set")) << printer_.Output();
  // The printer has hung up: a write or two may still land in the socket, then they fail.
  for (int i = 0; i < 5 && boxes_.boxes.empty(); ++i) {
    Click("Button2");
    QTest::qWait(100);
  }
  ASSERT_FALSE(boxes_.boxes.empty());
  EXPECT_EQ(boxes_.boxes[0].title, "警告!");
  EXPECT_EQ(boxes_.boxes[0].text, "切纸位置调整失败,请重新调整!");
  // The connection is gone; closing it brings the window back, and the next open works.
  ClearReports();
  Press();
  EXPECT_EQ(Caption(), "打开端口") << (boxes_.boxes.empty() ? "" : boxes_.boxes[0].text);
  Press();
  EXPECT_EQ(Caption(), "关闭端口");
  Click("Button3");
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(Round, PrinterHangsUpInTheMiddleOfTheCharacterPage) {
  ASSERT_TRUE(StartPrinter({"--drop-after", "20000"})) << printer_.Output();
  std::string page;
  // Larger than every socket buffer on the way, so that the hang-up cannot hide in them.
  while (page.size() < 8 * 1024 * 1024) page += "a long character page line 0123456789 ABCDEFGHIJ\n";
  folder_.Write("English.dat", page);
  Select(3);
  Press();
  ClearReports();
  Click("Button7");
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].title, "警告");
  EXPECT_EQ(boxes_.boxes[0].text, "字符打印失败!");
  EXPECT_EQ(Log(), QStringList{"字符打印失败,请重新打印!"});
  EXPECT_EQ(Control<QProgressBar>("ProgressBar1")->value(), 0);
  EXPECT_TRUE(clock_.slept.empty());
  // Close, open again, and the printer takes the next command.
  Press();
  EXPECT_EQ(Caption(), "打开端口");
  Press();
  ASSERT_EQ(Caption(), "关闭端口");
  const size_t before = printer_.LineCount();
  Click("Button6");
  EXPECT_TRUE(Said("calibration", before)) << printer_.Output();
}

}  // namespace
