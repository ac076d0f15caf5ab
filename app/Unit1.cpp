#include "app/Unit1.h"

#include <QPalette>
#include <exception>

#include "app/clock_text.h"
#include "app/offsets.h"
#include "platform/workdir.h"

TForm1* Form1 = nullptr;

namespace {

// Width and fixed text of each status bar panel: port label, port name, status label, latest status,
// clock, version.
const std::vector<markwise::TStatusBar::Panel> kStatusPanels = {
    {40, "端口"}, {50, ""}, {40, "状态"}, {175, ""}, {140, ""}, {50, "V1.102"},
};

// The window's own background, the light caption tint of the desktop it was designed on.
const QColor kFormColour(216, 228, 248);

}  // namespace

TForm1::TForm1(FormServices services, QWidget* parent) : QWidget(parent), services_(services) {
  ui.setupUi(this);
  setFixedSize(513, 457);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, kFormColour);
  setPalette(palette);
  setAutoFillBackground(true);

  ui.StatusBar1->SetPanels(kStatusPanels);
  const std::pair<markwise::TUpDown*, QLineEdit*> spins[] = {
      {ui.UpDown1, ui.Edit1}, {ui.UpDown2, ui.Edit2}, {ui.UpDown3, ui.Edit3}, {ui.UpDown4, ui.Edit4}};
  for (auto [spin, edit] : spins) {
    spin->SetRange(0, 100);
    spin->SetPosition(0);
    spin->SetAssociate(edit);
  }

  Bind(ui.ComboBox1, &QComboBox::activated, &TForm1::ComboBox1Change);
  Bind(ui.Edit1, &QLineEdit::textChanged, &TForm1::Edit1Change);
  Bind(ui.Edit2, &QLineEdit::textChanged, &TForm1::Edit2Change);
  Bind(ui.Edit3, &QLineEdit::textChanged, &TForm1::Edit3Change);
  Bind(ui.Edit4, &QLineEdit::textChanged, &TForm1::Edit4Change);
  Timer1.setInterval(1000);
  Bind(&Timer1, &QTimer::timeout, &TForm1::Timer1Timer);
  Timer1.start();

  if (!platform::CurrentDirectory()) {
    services_.messages.Warning(this, markwise::kWarningTitle, "获取当前路径错误!");
    return;
  }
  LoadModelList();
  SetPortControlsEnabled(false);
}

void TForm1::LoadModelList() {
  for (const std::string& name : markwise::ReadModelList()) ui.ComboBox1->addItem(QString::fromStdString(name));
  ui.ComboBox1->setCurrentIndex(0);
  markwise::LoadProfile(ui.ComboBox1->currentText().toStdString(), Profile);
}

void TForm1::RunHandler(Handler handler) {
  try {
    (this->*handler)();
  } catch (const std::exception& error) {
    services_.messages.ApplicationError(markwise::EscapedErrorText(error.what()));
  }
}

void TForm1::ComboBox1Change() { markwise::LoadProfile(ui.ComboBox1->currentText().toStdString(), Profile); }

void TForm1::Edit1Change() { CheckOffsetEdit(ui.Edit1, Profile.CutBase, markwise::kCutKey); }
void TForm1::Edit2Change() { CheckOffsetEdit(ui.Edit2, markwise::kAfterMarkLimit, nullptr); }
void TForm1::Edit3Change() { CheckOffsetEdit(ui.Edit3, Profile.PrintStartBase, markwise::kPrintStartKey); }
void TForm1::Edit4Change() { CheckOffsetEdit(ui.Edit4, markwise::kAfterMarkLimit, nullptr); }

void TForm1::CheckOffsetEdit(QLineEdit* edit, int32_t bound, const char* profileKey) {
  const auto verdict = markwise::CheckOffset(edit->text().toStdString(), bound);
  if (verdict == markwise::OffsetVerdict::Accepted) return;
  std::string profileText;
  if (profileKey) profileText = markwise::ReadProfileText(ui.ComboBox1->currentText().toStdString(), profileKey);
  const markwise::OffsetReport report = markwise::ReportFor(verdict, profileKey ? &profileText : nullptr);
  services_.messages.Warning(this, markwise::kWarningTitleBang, report.box);
  LogLine(report.log);
  // Setting "0" is itself a change and is checked once more, nested in this run.
  edit->setText(QStringLiteral("0"));
}

void TForm1::Timer1Timer() { SetStatusPanel(4, markwise::ClockText(services_.clock.Now())); }

void TForm1::LogLine(const std::string& text) { ui.Memo1->appendPlainText(QString::fromStdString(text)); }

void TForm1::SetStatusPanel(int index, const std::string& text) {
  ui.StatusBar1->SetPanelText(index, QString::fromStdString(text));
}

void TForm1::SetPortControlsEnabled(bool enabled) {
  QWidget* const controls[] = {ui.Button2,      ui.Button3,      ui.Button4,      ui.Button5,      ui.Button6,
                               ui.Button7,      ui.RadioButton1, ui.RadioButton2, ui.RadioButton3, ui.RadioButton4,
                               ui.Edit1,        ui.Edit2,        ui.Edit3,        ui.Edit4,        ui.UpDown1,
                               ui.UpDown2,      ui.UpDown3,      ui.UpDown4};
  for (QWidget* control : controls) control->setEnabled(enabled);
}
