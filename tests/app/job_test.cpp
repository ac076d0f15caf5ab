// The technician's job through the real window: adjustments, sample tickets, calibration and the
// character page, with the exact bytes that reach a serial printer (a pseudo-terminal) and the failure
// paths over a USB library double that fails on demand.
#include <QGuiApplication>
#include <QProgressBar>
#include <QRadioButton>
#include <fstream>
#include <sstream>

#include "form_fixture.h"
#include "port_fixture.h"

namespace {

using namespace testing_support;

// One char per value, so zero bytes and values above 0x7F go into the string unchanged, which
// building from a plain C string could not do.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

std::string SampleCharacterPage() {
  // Read whole and in binary mode; a missing sample gives an empty string, which the size check in
  // the page test catches.
  std::ifstream in(MARKWISE_SAMPLE_DIR "/temp/English.dat", std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class Job : public FormTest {
 protected:
  // Opens whichever port the window shows and stops the caller unless the caption turned to the
  // close text; the open's own box and log lines are then cleared.
  void OpenPort() {
    auto* ports = Control<QComboBox>("ComboBox2");
    Press();
    ASSERT_EQ(Caption(), "关闭端口") << ports->currentText().toStdString();
    ClearReports();
  }
  void Choose(const char* radio) { Control<QRadioButton>(radio)->setChecked(true); }
  void Type(const char* edit, const char* text) { Control<QLineEdit>(edit)->setText(QString::fromUtf8(text)); }
  // One warning box, shown before its log line.
  void ExpectFailure(const char* title, const char* box, const char* log) {
    // logLines 0 means no log line existed yet when the box was shown; box and log texts are
    // passed separately because they may differ.
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].title, title);
    EXPECT_EQ(boxes_.boxes[0].text, box);
    EXPECT_EQ(boxes_.boxes[0].logLines, 0);
    EXPECT_EQ(Log(), QStringList{QString::fromUtf8(log)});
  }
};

class SerialJob : public Job {
 protected:
  void SetUp() override {
    // A10 (start base 12, cut base 20) is the model loaded at first; B5, with both bases 5, is the
    // second entry of the model list.
    folder_.Write("Config.ini", "[A10]\n打印起始位置=12\n切纸位置=20\n[B5]\n打印起始位置=5\n切纸位置=5\n", true);
    folder_.Write("Ports.ini", "[COM1]\ndevice=" + pty_.SlavePath() + "\n");
    MakeForm();
    OpenPort();
  }
  Pty pty_;
};

TEST_F(SerialJob, AdjustmentsSendExactlyNineBytes) {
  struct Case {
    const char* radio;
    const char* edit;
    const char* text;
    const char* button;
    std::string bytes;
    const char* done;
  };
  // The last two bytes carry the amount, low byte first (0x8A, 0x0B is 2954). On the cut base 20,
  // RadioButton1 takes Edit1 from the base, so 20 leaves both bytes zero, while RadioButton2 adds
  // Edit2 to it.
  const Case cases[] = {
      {"RadioButton1", "Edit1", "0", "Button2", Bytes({0x1D, 0x28, 0x46, 0x04, 0x00, 0x02, 0x00, 0x71, 0x00}),
       "切纸位置调整完毕!"},
      {"RadioButton1", "Edit1", "20", "Button2", Bytes({0x1D, 0x28, 0x46, 0x04, 0x00, 0x02, 0x00, 0x00, 0x00}),
       "切纸位置调整完毕!"},
      {"RadioButton2", "Edit2", "500", "Button2", Bytes({0x1D, 0x28, 0x46, 0x04, 0x00, 0x02, 0x00, 0x8A, 0x0B}),
       "切纸位置调整完毕!"},
      {"RadioButton4", "Edit4", "10", "Button4", Bytes({0x1D, 0x28, 0x46, 0x04, 0x00, 0x01, 0x00, 0x7D, 0x00}),
       "打印起始位置调整完毕!"},
      {"RadioButton3", "Edit3", "10", "Button4", Bytes({0x1D, 0x28, 0x46, 0x04, 0x00, 0x01, 0x00, 0x0B, 0x00}),
       "打印起始位置调整完毕!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.button) + " " + c.radio + " " + c.text);
    // Cleared per case so the log holds only this case's done line and the first-ticket note.
    form_->ui.Memo1->clear();
    Choose(c.radio);
    Type(c.edit, c.text);
    Click(c.button);
    EXPECT_EQ(pty_.Read(), c.bytes);
    EXPECT_TRUE(boxes_.boxes.empty());
    EXPECT_EQ(Log(), (QStringList{QString::fromUtf8(c.done), "第一张票可能定位不准确，属于正常现象!"}));
  }
}

TEST_F(SerialJob, OnlyTheChosenOptionsEditIsRead) {
  Type("Edit1", "12345678901");  // stays: the conversion error leaves it
  // The conversion error box of that text is dropped so the clicks below start with no box.
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  boxes_.boxes.clear();
  Choose("RadioButton2");
  Type("Edit2", "5");
  // Only Edit2 is read on this option, so the refused Edit1 text does not matter; 20 + 5 comes out
  // as 0x8E.
  Click("Button2");
  EXPECT_EQ(pty_.Read(), Bytes({0x1D, 0x28, 0x46, 0x04, 0x00, 0x02, 0x00, 0x8E, 0x00}));  // 25 mm
  EXPECT_TRUE(boxes_.boxes.empty());
  // With the before option chosen the same edit stops the adjustment before any byte goes out.
  Choose("RadioButton1");
  Click("Button2");
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "'12345678901' is not a valid integer value.");
  EXPECT_EQ(pty_.Read(200), "");
}

TEST_F(SerialJob, PositionBelowTheMarkIsRefusedAndNothingIsSent) {
  Type("Edit1", "20");
  auto* models = Control<QComboBox>("ComboBox1");
  // setCurrentIndex emits no activated signal, and the model's bases are reloaded on activated, so
  // the test emits it as a user's choice would.
  models->setCurrentIndex(1);
  emit models->activated(1);  // the cut base is now 5: 5 - 20 falls below the mark
  form_->ui.Memo1->clear();
  Click("Button2");
  ExpectFailure("警告!", "切纸位置调整失败,请重新调整!", "切纸位置调整失败，请重新调整!");
  EXPECT_EQ(pty_.Read(200), "");
}

TEST_F(SerialJob, SampleTicketsAndCalibrationSendTheirBytes) {
  Click("Button3");
  EXPECT_EQ(pty_.Read(), Bytes({0x0A, 0x1D, 0x56, 0x42, 0x00}));
  Click("Button5");
  EXPECT_EQ(pty_.Read(), "HHHHHHHHHH\nHHHHHHHHHH\nHHHHHHHHHH\n" + Bytes({0x1D, 0x0C, 0x1D, 0x56, 0x01}));
  EXPECT_EQ(Log(), (QStringList{"票样测试完毕!", "票样测试完毕!"}));
  Click("Button6");
  EXPECT_EQ(pty_.Read(), Bytes({0x1D, 0x99, 0x01, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Log().size(), 2) << "a calibration that went through logs nothing";
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(SerialJob, CharacterPageGoesOutByteForByteWithProgress) {
  const std::string page = SampleCharacterPage();
  ASSERT_GT(page.size(), 2000u);
  folder_.Write("English.dat", page);
  std::vector<int> steps;
  auto* bar = Control<QProgressBar>("ProgressBar1");
  // valueChanged fires only on a change, so steps holds each distinct value in order.
  QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) { steps.push_back(v); });
  Click("Button7");
  EXPECT_EQ(pty_.Read(), page);
  // A 2345-byte page, for instance, gives 2 full blocks, a maximum of 3, steps 1, 2, 3 and then
  // the reset to 0.
  const int fullBlocks = static_cast<int>(page.size() / 1000);
  EXPECT_EQ(bar->maximum(), fullBlocks + 1);
  std::vector<int> expected;
  for (int i = 1; i <= fullBlocks + 1; ++i) expected.push_back(i);
  expected.push_back(0);
  EXPECT_EQ(steps, expected);
  // One pause of 1000 in all through the fixture's clock, not one per block.
  EXPECT_EQ(clock_.slept, std::vector<uint32_t>{1000});
  EXPECT_TRUE(boxes_.boxes.empty());
  EXPECT_TRUE(Log().isEmpty());
}

TEST_F(SerialJob, MissingCharacterPage) {
  folder_.Remove("English.dat");
  Click("Button7");
  ExpectFailure("警告", "字符打印失败!", "字符打印失败,请重新打印!");
  EXPECT_EQ(pty_.Read(200), "");
  EXPECT_TRUE(clock_.slept.empty());
}

class UsbJob : public Job {
 protected:
  void SetUp() override {
    usb_.Reset();
    folder_.Write("Config.ini", kTwoModels, true);
    MakeForm();
    Select("KQUSB");
    OpenPort();
  }
  // A member, so the link folder exists before SetUp builds the window, which then loads the USB
  // double by file name from it.
  LibraryFolder libraries_{{{"KqUsbInt.dll", LibraryFolder::Fake("usb", "KqUsbInt.dll")}}};
  fakes::Usb usb_;
};

TEST_F(UsbJob, CutTestStopsAtItsFirstFailedWrite) {
  usb_.FailWrite(0, -1);
  Click("Button3");
  ExpectFailure("警告!", "票样测试失败，请重新打印!", "票样测试失败，请重新打印!");
  EXPECT_EQ(usb_.WriteCount(), 1) << "the cut must not follow a failed feed";
}

TEST_F(UsbJob, PrintTestLooksOnlyAtItsLastWrite) {
  // Each of the seven writes, the last included, answers 0, so the failure is reported.
  for (int i = 0; i < 7; ++i) usb_.FailWrite(i, 0);
  Click("Button5");
  EXPECT_EQ(usb_.WriteCount(), 7);
  ExpectFailure("警告!", "票样测试失败，请重新打印!", "票样测试失败，请重新打印!");
  // Failed text lines alone go unnoticed.
  usb_.Reset();
  boxes_.boxes.clear();
  form_->ui.Memo1->clear();
  usb_.FailWrite(0, -1);
  Click("Button5");
  EXPECT_TRUE(boxes_.boxes.empty());
  EXPECT_EQ(Log(), QStringList{"票样测试完毕!"});
}

TEST_F(UsbJob, ShortAdjustmentWriteFails) {
  // The first write counts only 8 of its 9 bytes; a short count is a failure too.
  usb_.FailWrite(0, 8);
  Click("Button4");
  ExpectFailure("警告!", "打印起始位置调整失败,请重新调整!", "打印起始位置调整失败，请重新调整!");
  EXPECT_NE(usb_.CallLog().find("uWrite(7,0,9)"), std::string::npos);
}

TEST_F(UsbJob, FailedCalibrationRestoresTheDefaultCursor) {
  usb_.FailWrite(0, -1);
  // Pushed here so the check proves that after the failure no override cursor is left, this one
  // included.
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  Click("Button6");
  ExpectFailure("警告", "效果校正出错!", "效果校正出错!");
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(UsbJob, CharacterPageFailingInTheMiddle) {
  // 2500 bytes make blocks of 1000, 1000 and 500; the second write (index 1) fails.
  folder_.Write("English.dat", std::string(2500, 'A'));
  usb_.FailWrite(1, -1);
  Click("Button7");
  ExpectFailure("警告", "字符打印失败!", "字符打印失败,请重新打印!");
  EXPECT_EQ(usb_.WriteCount(), 2) << "the block after a failed one is not sent";
  EXPECT_EQ(Control<QProgressBar>("ProgressBar1")->value(), 0);
  EXPECT_TRUE(clock_.slept.empty());
}

}  // namespace
