/*
 * Implements the window-test fixture. Each test runs in a fresh temporary folder that is made its
 * current directory, and message boxes are recorded together with a snapshot of the window. The
 * form is driven through the same signals a user would trigger.
 */
#include "form_fixture.h"

#include "platform/dynlib.h"

namespace testing_support {

// The snapshot is taken only after MakeForm has linked the form. Empty log text counts as zero
// lines, because splitting it would give one.
void RecordedBoxes::Record(Box box) {
  if (form != nullptr) {
    box.panel3 = form->ui.StatusBar1->PanelText(3).toStdString();
    const QString log = form->ui.Memo1->toPlainText();
    box.logLines = log.isEmpty() ? 0 : static_cast<int>(log.split(QLatin1Char('\n')).size());
  }
  boxes.push_back(box);
  if (onBox) onBox(boxes.back());
}

RunFolder::RunFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "markwise-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern then holds the real folder name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  std::filesystem::create_directory(path_ / "temp");
  previous_ = std::filesystem::current_path();
  std::filesystem::current_path(path_);
}

// The error_code overloads keep the destructor from throwing if either directory is already gone.
RunFolder::~RunFolder() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void RunFolder::Write(const std::string& name, const std::string& text, bool gbk) {
  std::ofstream(path_ / "temp" / name, std::ios::binary) << (gbk ? platform::Utf8ToGbk(text) : text);
}

void RunFolder::Remove(const std::string& name) { std::filesystem::remove(path_ / "temp" / name); }

// Library lookup points at a subfolder that nothing here creates, so no library loads until a test
// installs one.
FormTest::FormTest() { platform::SetLibraryDirectory((folder_.Path() / "no-libraries").string()); }

// The form is torn down before the library setting it used is cleared.
FormTest::~FormTest() {
  form_.reset();
  platform::SetLibraryDirectory({});
}

TForm1& FormTest::MakeForm() {
  form_ = std::make_unique<TForm1>(FormServices{boxes_, clock_});
  boxes_.form = form_.get();
  return *form_;
}

// setCurrentIndex does not emit activated, so the signal is raised by hand, as a user's pick would
// raise it.
void FormTest::Select(int index) {
  auto* ports = Control<QComboBox>("ComboBox2");
  ports->setCurrentIndex(index);
  emit ports->activated(index);
}

void FormTest::Select(const char* item) {
  const int index = Control<QComboBox>("ComboBox2")->findText(QString::fromUtf8(item));
  ASSERT_GE(index, 0) << item;
  Select(index);
}

void FormTest::ClearReports() {
  boxes_.boxes.clear();
  form_->ui.Memo1->clear();
}

QString FormTest::Panel(int index) const { return form_->ui.StatusBar1->PanelText(index); }

QStringList FormTest::Log() const {
  const QString text = form_->ui.Memo1->toPlainText();
  return text.isEmpty() ? QStringList{} : text.split(QLatin1Char('\n'));
}

}  // namespace testing_support
