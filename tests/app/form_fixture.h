#pragma once
// What the window tests share: a run folder of their own with its settings files, a clock the test sets,
// and message boxes that are recorded instead of shown, each with the window's state at the moment it
// appeared (so a test can tell whether the status panel and the log line came before the box).
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "app/messages.h"
#include "platform/clock.h"
#include "platform/encoding.h"

namespace testing_support {

class FakeClock : public platform::Clock {
 public:
  // Each reading moves the clock on by tickStep, so that a busy wait runs its course at once.
  uint32_t TickCount() override {
    const uint32_t now = ticks;
    ticks += tickStep;
    return now;
  }
  void Sleep(uint32_t ms) override {
    slept.push_back(ms);
    ticks += ms;
  }
  platform::LocalDateTime Now() override { return now; }
  uint32_t ticks = 0;
  uint32_t tickStep = 0;
  std::vector<uint32_t> slept;
  platform::LocalDateTime now{2011, 3, 9, 8, 5, 7};
};

struct Box {
  bool error = false;  // the application's error box rather than a warning
  std::string title;
  std::string text;
  std::string panel3;  // status panel 3 when the box appeared
  int logLines = 0;    // log lines when the box appeared
};

class RecordedBoxes : public markwise::MessageBoxes {
 public:
  void Warning(QWidget*, const std::string& title, const std::string& text) override {
    Record(Box{false, title, text, {}, 0});
  }
  void ApplicationError(const std::string& text) override { Record(Box{true, markwise::kApplicationTitle, text, {}, 0}); }
  std::vector<Box> boxes;
  TForm1* form = nullptr;
  std::function<void(const Box&)> onBox;

 private:
  void Record(Box box);
};

// A folder of its own, made the current directory for the test's life.
class RunFolder {
 public:
  RunFolder();
  ~RunFolder();
  // Writes temp/<name>; text is UTF-8 and is stored as GBK when gbk is set.
  void Write(const std::string& name, const std::string& text, bool gbk = false);
  void Remove(const std::string& name);
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// The worked example: two models, the second with a hexadecimal value.
inline const char* kTwoModels =
    "[A10]\n打印起始位置=12\n切纸位置=20\n"
    "[B7]\n打印起始位置=0x0F\n切纸位置=30\n";

class FormTest : public ::testing::Test {
 protected:
  // No library is found unless a test puts one in place: a window test must never reach the real
  // network library by accident, whose discovery would broadcast outside a test's own namespace.
  FormTest();
  ~FormTest() override;

  // Builds the window in the run folder as start-up does.
  TForm1& MakeForm();
  QString Panel(int index) const;
  QStringList Log() const;
  template <typename T = QWidget>
  T* Control(const char* name) const {
    return form_->findChild<T*>(QString::fromUtf8(name));
  }

  // What the user does: pick a port kind (by index or item text), press the open/close switch, press a
  // button, and what the test reads back.
  void Select(int index);
  void Select(const char* item);
  void Press() { Click("Button1"); }
  void Click(const char* button) { Control<QPushButton>(button)->click(); }
  std::string Caption() const { return Control<QPushButton>("Button1")->text().toStdString(); }
  QComboBox* Parameter() const { return Control<QComboBox>("ComboBox3"); }
  // Forgets the boxes and log lines so far.
  void ClearReports();

  RunFolder folder_;
  FakeClock clock_;
  RecordedBoxes boxes_;
  std::unique_ptr<TForm1> form_;
};

inline std::string Utf8(const QString& s) { return s.toStdString(); }

}  // namespace testing_support
