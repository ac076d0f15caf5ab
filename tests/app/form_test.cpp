// The main window as the user first sees it, the model list and profiles, the clock, the up-down
// controls and the error box that an escaped error brings.
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QTest>

#include "app/text_to_int.h"
#include "form_fixture.h"

namespace {

using namespace testing_support;

// setCurrentIndex alone does not emit activated, so the pick is signalled by hand, the same way
// Select does it for the port list.
void Pick(QComboBox* combo, int index) {
  combo->setCurrentIndex(index);
  emit combo->activated(index);
}

class StartUp : public FormTest {
 protected:
  // Every StartUp test, and every UpDown test through it, starts with the two-model file stored as
  // GBK.
  void SetUp() override { folder_.Write("Config.ini", kTwoModels, /*gbk=*/true); }
};

TEST_F(StartUp, StatusBarAndControlsStartAsDesigned) {
  TForm1& form = MakeForm();
  EXPECT_TRUE(boxes_.boxes.empty());
  // The panel texts and widths are listed in order. Panel 4 stays empty until the first clock
  // tick, and panel 5 holds the version.
  const char* panels[] = {"端口", "", "状态", "", "", "V1.102"};
  const int widths[] = {40, 50, 40, 175, 140, 50};
  ASSERT_EQ(form.ui.StatusBar1->PanelCount(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Utf8(Panel(i)), panels[i]) << "panel " << i;
    EXPECT_EQ(form.ui.StatusBar1->PanelWidth(i), widths[i]) << "panel " << i;
  }
  EXPECT_EQ(Utf8(Control<QPushButton>("Button1")->text()), "打开端口");
  EXPECT_EQ(Utf8(Control<QLabel>("Label3")->text()), "波特率");

  auto* ports = Control<QComboBox>("ComboBox2");
  // There are twenty items, with LPT1 first, EtherNet fourth and COM16 last, yet COM1 is the one
  // selected at start.
  ASSERT_EQ(ports->count(), 20);
  EXPECT_EQ(Utf8(ports->currentText()), "COM1");
  EXPECT_EQ(Utf8(ports->itemText(0)), "LPT1");
  EXPECT_EQ(Utf8(ports->itemText(3)), "EtherNet");
  EXPECT_EQ(Utf8(ports->itemText(19)), "COM16");
  EXPECT_FALSE(ports->isEditable());
  auto* rates = Control<QComboBox>("ComboBox3");
  EXPECT_EQ(rates->count(), 7);
  EXPECT_EQ(Utf8(rates->currentText()), "9600");
  EXPECT_TRUE(rates->isEditable());
  EXPECT_FALSE(Control<QComboBox>("ComboBox1")->isEditable());

  // These controls need an open port and start disabled. SetPortControlsEnabled turns them on
  // without opening anything.
  const char* portControls[] = {"Button2",      "Button3",      "Button4",      "Button5",      "Button6",
                                "Button7",      "RadioButton1", "RadioButton2", "RadioButton3", "RadioButton4",
                                "Edit1",        "Edit2",        "Edit3",        "Edit4",        "UpDown1",
                                "UpDown2",      "UpDown3",      "UpDown4"};
  for (const char* name : portControls) {
    ASSERT_NE(Control(name), nullptr) << name;
    EXPECT_FALSE(Control(name)->isEnabled()) << name;
  }
  for (const char* name : {"ComboBox1", "ComboBox2", "ComboBox3", "Button1", "Memo1"})
    EXPECT_TRUE(Control(name)->isEnabled()) << name;
  form.SetPortControlsEnabled(true);
  for (const char* name : portControls) EXPECT_TRUE(Control(name)->isEnabled()) << name;

  // Each edit starts at 0, and RadioButton1 and RadioButton3 start checked.
  for (const char* name : {"Edit1", "Edit2", "Edit3", "Edit4"}) EXPECT_EQ(Utf8(Control<QLineEdit>(name)->text()), "0");
  EXPECT_TRUE(Control<QRadioButton>("RadioButton1")->isChecked());
  EXPECT_TRUE(Control<QRadioButton>("RadioButton3")->isChecked());
  EXPECT_FALSE(Control<QRadioButton>("RadioButton2")->isChecked());
  // The progress bar runs from 0 to 100 and starts empty.
  auto* progress = Control<QProgressBar>("ProgressBar1");
  EXPECT_EQ(progress->minimum(), 0);
  EXPECT_EQ(progress->maximum(), 100);
  EXPECT_EQ(progress->value(), 0);
}

TEST_F(StartUp, ControlsSitWhereTheLayoutPutsThem) {
  TForm1& form = MakeForm();
  // Equal minimum and maximum sizes mean the window cannot be resized.
  EXPECT_EQ(form.size(), QSize(513, 457));
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_EQ(Utf8(form.windowTitle()), "Markwise");
  struct Expect {
    const char* name;
    const char* parent;
    QRect geometry;
    const char* caption;
  };
  // Each geometry is relative to the named parent widget. Rows with a nullptr caption skip the
  // caption check.
  const Expect table[] = {
      {"Label1", "TForm1", {15, 21, 84, 13}, "打印机产品型号"},
      {"StatusBar1", "TForm1", {0, 438, 513, 19}, nullptr},
      {"ComboBox1", "TForm1", {146, 18, 145, 21}, nullptr},
      {"Memo1", "TForm1", {296, 18, 201, 341}, nullptr},
      {"GroupBox1", "TForm1", {8, 52, 282, 91}, "端口配置"},
      {"Label2", "GroupBox1", {7, 24, 48, 13}, "端口名称"},
      {"ComboBox2", "GroupBox1", {61, 21, 116, 21}, nullptr},
      {"ComboBox3", "GroupBox1", {61, 52, 116, 21}, nullptr},
      {"Button1", "GroupBox1", {197, 24, 74, 41}, "打开端口"},
      {"GroupBox2", "TForm1", {8, 149, 282, 99}, "切纸位置调整"},
      {"Label4", "GroupBox2", {167, 32, 16, 13}, "mm"},
      {"RadioButton1", "GroupBox2", {17, 30, 81, 17}, "黑标位置前"},
      {"RadioButton2", "GroupBox2", {17, 59, 81, 17}, "黑标位置后"},
      {"Edit2", "GroupBox2", {104, 57, 41, 21}, "0"},
      {"Button2", "GroupBox2", {197, 26, 75, 25}, "位置调整"},
      {"Button3", "GroupBox2", {197, 55, 75, 25}, "票样测试"},
      {"UpDown1", "GroupBox2", {145, 28, 16, 21}, nullptr},
      {"GroupBox3", "TForm1", {8, 254, 282, 105}, "打印位置调整"},
      {"Label7", "GroupBox3", {167, 67, 16, 13}, "mm"},
      {"RadioButton4", "GroupBox3", {17, 65, 81, 17}, "黑标位置后"},
      {"Edit3", "GroupBox3", {104, 30, 41, 21}, "0"},
      {"Button4", "GroupBox3", {197, 28, 75, 25}, "位置调整"},
      {"Button5", "GroupBox3", {197, 61, 75, 25}, "票样测试"},
      {"UpDown4", "GroupBox3", {145, 63, 16, 21}, nullptr},
      {"GroupBox4", "TForm1", {8, 365, 490, 60}, "打印测试"},
      {"Button6", "GroupBox4", {17, 24, 103, 25}, "打印效果调整"},
      {"Button7", "GroupBox4", {138, 24, 75, 25}, "字符打印"},
      {"ProgressBar1", "TForm1", {0, 431, 513, 6}, nullptr},
  };
  for (const Expect& e : table) {
    QWidget* w = Control(e.name);
    ASSERT_NE(w, nullptr) << e.name;
    EXPECT_EQ(w->geometry(), e.geometry) << e.name;
    EXPECT_EQ(w->parentWidget()->objectName().toStdString(), e.parent) << e.name;
    if (e.caption == nullptr) continue;
    // The caption comes from the first widget type that matches: a group box gives its title, a
    // label or button its text, and an edit its text.
    QString caption;
    if (auto* box = qobject_cast<QGroupBox*>(w)) caption = box->title();
    else if (auto* label = qobject_cast<QLabel*>(w)) caption = label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(w)) caption = button->text();
    else if (auto* edit = qobject_cast<QLineEdit*>(w)) caption = edit->text();
    EXPECT_EQ(Utf8(caption), e.caption) << e.name;
  }
}

TEST_F(StartUp, ClockWritesLocalTimeIntoPanelFour) {
  TForm1& form = MakeForm();
  EXPECT_EQ(form.Timer1.interval(), 1000);
  EXPECT_TRUE(form.Timer1.isActive());
  // Nothing is written to panel 4 during construction; it stays empty until the timer fires.
  EXPECT_EQ(Utf8(Panel(4)), "");
  // The real timer ticks after a second and writes the time the clock gives.
  QTest::qWait(1200);
  EXPECT_EQ(Utf8(Panel(4)), "2011-03-09 08:05:07");
  clock_.now = {1999, 12, 31, 23, 59, 59};
  // Calling the slot directly writes the new clock value without waiting for the timer.
  form.Timer1Timer();
  EXPECT_EQ(Utf8(Panel(4)), "1999-12-31 23:59:59");
}

// Start-up selects the first model and loads its profile before any pick.
TEST_F(StartUp, WorkedExampleListsModelsAndLoadsTheChosenProfile) {
  TForm1& form = MakeForm();
  auto* models = Control<QComboBox>("ComboBox1");
  ASSERT_EQ(models->count(), 2);
  EXPECT_EQ(Utf8(models->itemText(0)), "A10");
  EXPECT_EQ(Utf8(models->itemText(1)), "B7");
  EXPECT_EQ(models->currentIndex(), 0);
  EXPECT_EQ(form.Profile.PrintStartBase, 12);
  EXPECT_EQ(form.Profile.CutBase, 20);
  Pick(models, 1);
  // B7 writes its print start as 0x0F, so that hexadecimal text loads as 15.
  EXPECT_EQ(form.Profile.PrintStartBase, 15);
  EXPECT_EQ(form.Profile.CutBase, 30);
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(StartUp, ValuesAreReadAtTheMomentOfUse) {
  TForm1& form = MakeForm();
  // The file is rewritten after start-up and the same model is picked again. The new values show
  // that each pick rereads the file rather than using a copy taken at start.
  folder_.Write("Config.ini", "[A10]\n打印起始位置=3\n切纸位置=4\n[B7]\n打印起始位置=5\n切纸位置=6\n");
  Pick(Control<QComboBox>("ComboBox1"), 0);
  EXPECT_EQ(form.Profile.PrintStartBase, 3);
  EXPECT_EQ(form.Profile.CutBase, 4);
}

class Models : public FormTest {};

TEST_F(Models, EveryModelIsListedWholeAndValuesAreNotCut) {
  std::string ini;
  // These are twelve GBK sections with long Chinese names. Every name must come back whole, and
  // 1234567890 must load without losing digits.
  for (int i = 0; i < 12; ++i) ini += "[LONGNAME" + std::to_string(i) + "-票务机型号很长]\n打印起始位置=1\n切纸位置=1234567890\n";
  folder_.Write("Config.ini", ini, /*gbk=*/true);
  TForm1& form = MakeForm();
  auto* models = Control<QComboBox>("ComboBox1");
  ASSERT_EQ(models->count(), 12);
  EXPECT_EQ(Utf8(models->itemText(11)), "LONGNAME11-票务机型号很长");
  EXPECT_EQ(form.Profile.CutBase, 1234567890);
}

TEST_F(Models, LeadingBlankInAValueIsAccepted) {
  // A quoted value with a leading blank reads as 20, and $14 is taken as hexadecimal, which is
  // also 20.
  folder_.Write("Config.ini", "[A]\n打印起始位置=\" 20\"\n切纸位置=$14\n");
  TForm1& form = MakeForm();
  EXPECT_EQ(form.Profile.PrintStartBase, 20);
  EXPECT_EQ(form.Profile.CutBase, 20);
}

// A bad second model is reported in the error box; the profile keeps what was loaded before the bad value.
TEST_F(Models, BadSecondModelKeepsOldValuesAndTheWindowGoesOn) {
  struct Case {
    const char* section;
    int printStart;
    int cut;
    const char* message;
  };
  // Each row gives the profile expected after the failed pick. A bad print start leaves both old
  // values. A good print start followed by a bad or missing cut keeps the new 15 and the old 20.
  const Case cases[] = {
      {"[B]\n打印起始位置=12abc\n切纸位置=30\n", 12, 20, "'12abc' is not a valid integer value."},
      {"[B]\n打印起始位置=15\n切纸位置=30 mm\n", 15, 20, "'30 mm' is not a valid integer value."},
      {"[B]\n打印起始位置=15\n", 15, 20, "'' is not a valid integer value."},
  };
  for (const Case& c : cases) {
    // A new form is built for each row, so every case starts from model A's 12 and 20.
    folder_.Write("Config.ini", std::string("[A]\n打印起始位置=12\n切纸位置=20\n") + c.section);
    boxes_.boxes.clear();
    TForm1& form = MakeForm();
    auto* models = Control<QComboBox>("ComboBox1");
    Pick(models, 1);
    EXPECT_EQ(Utf8(models->currentText()), "B");
    EXPECT_EQ(form.Profile.PrintStartBase, c.printStart) << c.section;
    EXPECT_EQ(form.Profile.CutBase, c.cut) << c.section;
    // The error reaches the application error box, under the Markwise.exe title, exactly once.
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_TRUE(boxes_.boxes[0].error);
    EXPECT_EQ(boxes_.boxes[0].title, "Markwise.exe");
    EXPECT_EQ(boxes_.boxes[0].text, c.message);
    // The window is still usable: the next pick works.
    Pick(models, 0);
    EXPECT_EQ(form.Profile.PrintStartBase, 12);
    EXPECT_EQ(form.Profile.CutBase, 20);
    EXPECT_EQ(boxes_.boxes.size(), 1u);
  }
}

// Here the conversion error leaves the constructor as an exception. A missing file, an empty file
// and a missing key all read as an empty value. The text from what() has no closing full stop,
// unlike the box texts above.
TEST_F(Models, StartUpErrorLeavesTheConstructor) {
  struct Case {
    const char* config;  // nullptr: no Config.ini at all
    const char* message;
  };
  const Case cases[] = {
      {nullptr, "'' is not a valid integer value"},
      {"", "'' is not a valid integer value"},
      {"[A]\n切纸位置=20\n", "'' is not a valid integer value"},
      {"[A]\n打印起始位置=0x\n切纸位置=20\n", "'0x' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    // Remove clears any file an earlier row may have left.
    if (c.config) folder_.Write("Config.ini", c.config);
    else folder_.Remove("Config.ini");
    try {
      TForm1 form({boxes_, clock_});
      ADD_FAILURE() << "no error for " << (c.config ? c.config : "(no file)");
    } catch (const markwise::ConversionError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST_F(Models, UnreadableWorkingDirectoryIsReportedAndStartUpGoesOn) {
  // The current directory is deleted out from under the process, so asking for it fails during
  // start-up.
  const auto gone = folder_.Path() / "gone";
  std::filesystem::create_directory(gone);
  std::filesystem::current_path(gone);
  std::filesystem::remove(gone);
  TForm1& form = MakeForm();
  // That failure raises a warning rather than the error box. Start-up carries on with no models
  // and a cut base of zero, and Button2 is expected to be enabled afterwards.
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].title, "警告");
  EXPECT_EQ(boxes_.boxes[0].text, "获取当前路径错误!");
  EXPECT_FALSE(boxes_.boxes[0].error);
  EXPECT_EQ(Control<QComboBox>("ComboBox1")->count(), 0);
  EXPECT_EQ(form.Profile.CutBase, 0);
  EXPECT_TRUE(Control("Button2")->isEnabled());
}

class UpDown : public StartUp {};

// The range is 0 to 100, and steps stop at either end instead of wrapping.
TEST_F(UpDown, StepsWithinZeroToHundredWithoutWrapping) {
  TForm1& form = MakeForm();
  form.SetPortControlsEnabled(true);
  auto* edit = Control<QLineEdit>("Edit2");
  auto* spin = form.ui.UpDown2;
  // UpDown2 drives Edit2, so its steps are read back from that edit.
  EXPECT_EQ(spin->Associate(), edit);
  spin->Step(-1);
  EXPECT_EQ(Utf8(edit->text()), "0");
  spin->Step(+1);
  spin->Step(+1);
  EXPECT_EQ(Utf8(edit->text()), "2");
  edit->setText("100");
  spin->Step(+1);
  EXPECT_EQ(Utf8(edit->text()), "100");
  spin->Step(-1);
  EXPECT_EQ(Utf8(edit->text()), "99");
  // From a typed value beyond the range a step lands on the top of the range, either way.
  for (int direction : {+1, -1}) {
    edit->setText("250");
    spin->Step(direction);
    EXPECT_EQ(Utf8(edit->text()), "100");
  }
  // A number too large for an int still lands on 100 when stepping down.
  edit->setText("99999999999999");
  spin->Step(-1);
  EXPECT_EQ(Utf8(edit->text()), "100");
}

// Up and Down pressed in the edit step it by one, just as the arrows do.
TEST_F(UpDown, ArrowKeysInTheEditStepToo) {
  TForm1& form = MakeForm();
  form.SetPortControlsEnabled(true);
  auto* edit = Control<QLineEdit>("Edit1");
  edit->setText("5");
  QTest::keyClick(edit, Qt::Key_Up);
  EXPECT_EQ(Utf8(edit->text()), "6");
  QTest::keyClick(edit, Qt::Key_Down);
  QTest::keyClick(edit, Qt::Key_Down);
  EXPECT_EQ(Utf8(edit->text()), "4");
}

// SetPortControlsEnabled is not called here, so the controls stay disabled, and a step leaves
// Edit3 at 0.
TEST_F(UpDown, ArrowsAreDeadWhileDisabled) {
  TForm1& form = MakeForm();
  auto* edit = Control<QLineEdit>("Edit3");
  form.ui.UpDown3->Step(+1);
  EXPECT_EQ(Utf8(edit->text()), "0");
}

}  // namespace
