// The offset edits of the real window: every change of their text is checked at once, an offending text
// is reported (box first, then the log line) and replaced by "0".
#include <QTest>

#include "form_fixture.h"

namespace {

using namespace testing_support;

class OffsetEdits : public FormTest {
 protected:
  void SetUp() override {
    // NEG holds negative bases for the test that selects it; A10, loaded first, bounds Edit1 by 20
    // and Edit3 by 12.
    folder_.Write("Config.ini", "[A10]\n打印起始位置=12\n切纸位置=20\n[NEG]\n打印起始位置=-1\n切纸位置=-1\n", true);
    MakeForm().SetPortControlsEnabled(true);
  }
  QLineEdit* Edit(int n) { return Control<QLineEdit>(("Edit" + std::to_string(n)).c_str()); }
};

struct EditCase {
  int edit;
  const char* text;
  const char* box;  // nullptr: accepted silently
  const char* log;
};

TEST_F(OffsetEdits, EachEditChecksItsText) {
  // Edit1 is bounded by the cut base 20 and Edit3 by the start base 12; Edit2 and Edit4 are
  // bounded by 500, whose message has no final '!'. Leading zeros pass; signs, spaces, points and
  // full-width digits do not.
  const EditCase cases[] = {
      {2, "", "输入数据不能为空，请重新输入!", "输入数据有误，请重新输入!"},
      {2, "12a", "输入数据有误，请重新输入!", "输入数据有误，请重新输入!"},
      {1, "-5", "输入数据有误，请重新输入!", "输入数据有误，请重新输入!"},
      {3, "1.5", "输入数据有误，请重新输入!", "输入数据有误，请重新输入!"},
      {4, " 5", "输入数据有误，请重新输入!", "输入数据有误，请重新输入!"},
      {4, "１２", "输入数据有误，请重新输入!", "输入数据有误，请重新输入!"},
      {2, "007", nullptr, nullptr},
      {1, "20", nullptr, nullptr},
      {1, "21", "请输入0-20范围内的值!", "请输入0-20范围内的值!"},
      {3, "12", nullptr, nullptr},
      {3, "13", "请输入0-12范围内的值!", "请输入0-12范围内的值!"},
      {4, "500", nullptr, nullptr},
      {4, "501", "请输入0-500范围内的值", "请输入0-500范围内的值"},
      {2, "501", "请输入0-500范围内的值", "请输入0-500范围内的值"},
  };
  for (const EditCase& c : cases) {
    boxes_.boxes.clear();
    form_->ui.Memo1->clear();
    // Starting from a valid "1" makes the next text a real change, since no case text is "1", so
    // the check always runs on it.
    Edit(c.edit)->setText("1");
    Edit(c.edit)->setText(QString::fromUtf8(c.text));
    SCOPED_TRACE(std::string("Edit") + std::to_string(c.edit) + " '" + c.text + "'");
    if (c.box == nullptr) {
      EXPECT_TRUE(boxes_.boxes.empty());
      EXPECT_TRUE(Log().isEmpty());
      EXPECT_EQ(Utf8(Edit(c.edit)->text()), c.text);
      continue;
    }
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].title, "警告!");
    EXPECT_EQ(boxes_.boxes[0].text, c.box);
    EXPECT_EQ(boxes_.boxes[0].logLines, 0) << "the box comes before the log line";
    // Status panel 3 is left untouched by these reports.
    EXPECT_EQ(boxes_.boxes[0].panel3, "");
    ASSERT_EQ(Log().size(), 1);
    EXPECT_EQ(Utf8(Log()[0]), c.log);
    EXPECT_EQ(Utf8(Edit(c.edit)->text()), "0");
  }
}

TEST_F(OffsetEdits, TypingCharacterByCharacterIsCheckedAtEachKey) {
  QLineEdit* edit = Edit(2);
  edit->selectAll();
  QTest::keyClicks(edit, "45");
  EXPECT_EQ(Utf8(edit->text()), "45");
  QTest::keyClick(edit, Qt::Key_Backspace);
  // The first backspace leaves "4", which passes; the second empties the edit, and only that is
  // reported.
  QTest::keyClick(edit, Qt::Key_Backspace);  // the edit is empty for a moment
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "输入数据不能为空，请重新输入!");
  EXPECT_EQ(Utf8(edit->text()), "0");
}

TEST_F(OffsetEdits, RangeMessageQuotesTheProfileFileAndComparesWithTheBaseInMemory) {
  // The file now says 99 while the loaded base is still 20: the text quotes 99, the bound stays 20.
  folder_.Write("Config.ini", "[A10]\n打印起始位置=12\n切纸位置=99\n");
  Edit(1)->setText("21");
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "请输入0-99范围内的值!");
  // With the key gone the message quotes an empty number, while the bound of 20 held in memory
  // still refuses 22.
  folder_.Write("Config.ini", "[A10]\n打印起始位置=12\n");
  Edit(1)->setText("22");
  ASSERT_EQ(boxes_.boxes.size(), 2u);
  EXPECT_EQ(boxes_.boxes[1].text, "请输入0-范围内的值!");
}

TEST_F(OffsetEdits, NegativeBaseReportsTheResetOnceMore) {
  form_->ui.ComboBox1->setCurrentIndex(1);
  emit form_->ui.ComboBox1->activated(1);
  ASSERT_EQ(form_->Profile.CutBase, -1);
  // 5 is above -1 and is reset to "0"; that "0" is checked again and also fails, giving the second
  // box, and writing "0" over "0" is no change of text, so the checks stop at two.
  Edit(1)->setText("5");
  ASSERT_EQ(boxes_.boxes.size(), 2u);
  EXPECT_EQ(boxes_.boxes[0].text, "请输入0--1范围内的值!");
  EXPECT_EQ(boxes_.boxes[1].text, "请输入0--1范围内的值!");
  EXPECT_EQ(Log().size(), 2);
  EXPECT_EQ(Utf8(Edit(1)->text()), "0");
}

TEST_F(OffsetEdits, ElevenDigitsRaiseTheConversionErrorAndStay) {
  Edit(4)->setText("12345678901");
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  // A box marked as an error, with no log line.
  EXPECT_TRUE(boxes_.boxes[0].error);
  EXPECT_EQ(boxes_.boxes[0].title, "Markwise.exe");
  EXPECT_EQ(boxes_.boxes[0].text, "'12345678901' is not a valid integer value.");
  EXPECT_TRUE(Log().isEmpty());
  EXPECT_EQ(Utf8(Edit(4)->text()), "12345678901");
  // The window goes on: the next change is checked normally.
  Edit(4)->setText("7");
  // 7 passes, so no box is added.
  EXPECT_EQ(boxes_.boxes.size(), 1u);
}

TEST_F(OffsetEdits, SpinStepsGoThroughTheSameChecks) {
  // The cut bound is 20: a step from 20 to 21 is reported and reset.
  Edit(1)->setText("20");
  form_->ui.UpDown1->Step(+1);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "请输入0-20范围内的值!");
  EXPECT_EQ(Utf8(Edit(1)->text()), "0");
}

}  // namespace
