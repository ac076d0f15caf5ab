/*
 * Runs the main window: each control signal is bound through RunHandler to one handler, which
 * reads the controls, works through Ports and the markwise helpers, and reports on the status bar,
 * in the log memo and in warning boxes. The caption of Button1 holds the window's open or closed
 * state, and SetPortControlsEnabled switches the eighteen port controls along with it. For USB and
 * Ethernet, choosing the port in ComboBox2 runs the search that OpenPort later needs, because the
 * open takes its library and entry points from that search. Profile holds the selected model's
 * values, which bound the before-mark offset edits and are the base of the position adjustments.
 */
#include "app/Unit1.h"

#include <QGuiApplication>
#include <QPalette>
#include <exception>

#include "app/clock_text.h"
#include "app/com_ports.h"
#include "app/offsets.h"
#include "app/text_to_int.h"
#include "platform/workdir.h"

// Null until the program's entry points it at the window, and set back to null once the event loop
// has ended.
TForm1* Form1 = nullptr;

namespace {

using markwise::kWarningTitle;
using markwise::kWarningTitleBang;

// Width and fixed text of each status bar panel: port label, port name, status label, latest status,
// clock, version.
const std::vector<markwise::TStatusBar::Panel> kStatusPanels = {
    {40, "端口"}, {50, ""}, {40, "状态"}, {175, ""}, {140, ""}, {50, "V1.102"},
};

// The window's own background, the light caption tint of the desktop it was designed on.
const QColor kFormColour(216, 228, 248);

// The caption of Button1 is the switch between the two states of the window.
const char* const kOpenCaption = "打开端口";
// Button1Click compares the current caption with these two texts, so a caption set to anything
// else makes Button1 do nothing.
const char* const kCloseCaption = "关闭端口";

// BaudIndex returns a position in this list, and OpenSerial receives that index rather than the
// rate text; the default index 2 selects "9600".
const char* const kBaudRates[] = {"2400", "4800", "9600", "19200", "38400", "57600", "115200"};
// Used by SelectSerial after it fills ComboBox3, so every switch to a serial port starts again at
// 9600.
constexpr int kDefaultBaudIndex = 2;

// The item layout of ComboBox2: items 0 and 1 are parallel ports, 2 is USB, 3 is Ethernet, and
// every item from 4 on is a serial port name.
constexpr int kParallelFirst = 0, kParallelLast = 1, kUsbIndex = 2, kEthernetIndex = 3, kSerialFirst = 4;

// The same text serves as both the box and the log line for both sample tests.
const char* const kSampleFailed = "票样测试失败，请重新打印!";

// Both overloads read their input as UTF-8, so the Chinese literals in this file and the
// std::string texts from the markwise code convert in the same way.
QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// The screen-wide cursor: busy while a search blocks the window, the default arrow otherwise.
void SetBusyCursor() {
  // Qt keeps override cursors on a stack; changing the top one when a cursor is already set stops
  // repeated searches from piling up levels.
  if (QGuiApplication::overrideCursor() == nullptr) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  else QGuiApplication::changeOverrideCursor(Qt::WaitCursor);
}
// Pops every level, so one call brings the arrow back however many cursors were pushed before.
void SetDefaultCursor() {
  while (QGuiApplication::overrideCursor() != nullptr) QGuiApplication::restoreOverrideCursor();
}

}  // namespace

// Ports takes references to the clock and to progress_, so progress_ has to exist first; the
// header declares progress_ before Ports, and that declaration order is what fixes the
// construction order.
TForm1::TForm1(FormServices services, QWidget* parent)
    : QWidget(parent), services_(services), progress_(this), Ports(services.clock, progress_) {
  ui.setupUi(this);
  // The designed layout uses absolute positions, so the window cannot be resized.
  setFixedSize(513, 457);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, kFormColour);
  setPalette(palette);
  setAutoFillBackground(true);

  // Panel indexes used below: 1 holds the chosen port name, 3 the latest status, and 4 the clock.
  ui.StatusBar1->SetPanels(kStatusPanels);
  const std::pair<markwise::TUpDown*, QLineEdit*> spins[] = {
      {ui.UpDown1, ui.Edit1}, {ui.UpDown2, ui.Edit2}, {ui.UpDown3, ui.Edit3}, {ui.UpDown4, ui.Edit4}};
  // Each up-down steps its edit between 0 and 100 and starts at 0; typing in the edit is still
  // checked against the edit's own bound by CheckOffsetEdit.
  for (auto [spin, edit] : spins) {
    spin->SetRange(0, 100);
    spin->SetPosition(0);
    spin->SetAssociate(edit);
  }
  // Fills in the device tooltips of the serial items before the user can open the list.
  ShowComDevices();

  // activated fires only on a choice made by the user; a programmatic setCurrentIndex does not
  // fire it, which is why LoadModelList loads the first profile itself.
  Bind(ui.ComboBox1, &QComboBox::activated, &TForm1::ComboBox1Change);
  Bind(ui.ComboBox2, &QComboBox::activated, &TForm1::ComboBox2Change);
  Bind(ui.Button1, &QPushButton::clicked, &TForm1::Button1Click);
  // textChanged fires on programmatic setText as well, which is what makes CheckOffsetEdit's reset
  // to "0" run the check again.
  Bind(ui.Edit1, &QLineEdit::textChanged, &TForm1::Edit1Change);
  Bind(ui.Edit2, &QLineEdit::textChanged, &TForm1::Edit2Change);
  Bind(ui.Edit3, &QLineEdit::textChanged, &TForm1::Edit3Change);
  Bind(ui.Edit4, &QLineEdit::textChanged, &TForm1::Edit4Change);
  Bind(ui.Button2, &QPushButton::clicked, &TForm1::Button2Click);
  Bind(ui.Button3, &QPushButton::clicked, &TForm1::Button3Click);
  Bind(ui.Button4, &QPushButton::clicked, &TForm1::Button4Click);
  Bind(ui.Button5, &QPushButton::clicked, &TForm1::Button5Click);
  Bind(ui.Button6, &QPushButton::clicked, &TForm1::Button6Click);
  Bind(ui.Button7, &QPushButton::clicked, &TForm1::Button7Click);
  // Every second Timer1Timer writes the current time into panel 4.
  Timer1.setInterval(1000);
  Bind(&Timer1, &QTimer::timeout, &TForm1::Timer1Timer);
  Timer1.start();

  // When the working directory cannot be found, only the warning is shown and the constructor ends
  // here, so the model list stays empty.
  if (!platform::CurrentDirectory()) {
    services_.messages.Warning(this, kWarningTitle, "获取当前路径错误!");
    return;
  }
  LoadModelList();
  // Port controls stay off until OpenPort succeeds.
  SetPortControlsEnabled(false);
}

void TForm1::LoadModelList() {
  // The combo box lists the names in the order ReadModelList returns them.
  for (const std::string& name : markwise::ReadModelList()) ui.ComboBox1->addItem(Q(name));
  ui.ComboBox1->setCurrentIndex(0);
  // An error from LoadProfile is not caught here, so it leaves the constructor and reaches the
  // catch in the program's entry.
  markwise::LoadProfile(ui.ComboBox1->currentText().toStdString(), Profile);
}

// Every bound signal goes through this, so an exception ends only the current handler; any panel
// texts or log lines written before the throw stay as they are.
void TForm1::RunHandler(Handler handler) {
  try {
    (this->*handler)();
  } catch (const std::exception& error) {
    // A message such as "bad value" is shown as "bad value." in the application's error box.
    services_.messages.ApplicationError(markwise::EscapedErrorText(error.what()));
  }
}

void TForm1::LogLine(const std::string& text) { ui.Memo1->appendPlainText(Q(text)); }

void TForm1::SetStatusPanel(int index, const std::string& text) { ui.StatusBar1->SetPanelText(index, Q(text)); }

void TForm1::SetPortControlsEnabled(bool enabled) {
  // Button1 and the port-selection combo boxes are left out so that the port can still be chosen,
  // opened and closed.
  QWidget* const controls[] = {ui.Button2,      ui.Button3,      ui.Button4,      ui.Button5,      ui.Button6,
                               ui.Button7,      ui.RadioButton1, ui.RadioButton2, ui.RadioButton3, ui.RadioButton4,
                               ui.Edit1,        ui.Edit2,        ui.Edit3,        ui.Edit4,        ui.UpDown1,
                               ui.UpDown2,      ui.UpDown3,      ui.UpDown4};
  for (QWidget* control : controls) control->setEnabled(enabled);
}

void TForm1::Timer1Timer() { SetStatusPanel(4, markwise::ClockText(services_.clock.Now())); }

// Model profile.

void TForm1::ComboBox1Change() { markwise::LoadProfile(ui.ComboBox1->currentText().toStdString(), Profile); }

// Port selection and search.

void TForm1::ComboBox2Change() {
  const int index = ui.ComboBox2->currentIndex();
  if (index >= kParallelFirst && index <= kParallelLast) {
    SelectParallel();
  } else if (index == kUsbIndex) {
    // A failed USB or network search leaves this handler before the tooltip refresh and before
    // panel 1 is updated.
    if (!SelectUsb()) return;
  } else if (index == kEthernetIndex) {
    if (!SelectNetwork()) return;
  } else if (index >= kSerialFirst) {
    SelectSerial();
  }
  // Ports.ini is read again on every change of port, so a file edited while the program runs takes
  // effect at the next selection.
  ShowComDevices();
  // On success, panel 1 shows the chosen item's text, for example "COM3".
  SetStatusPanel(1, ui.ComboBox2->currentText().toStdString());
}

void TForm1::ShowComDevices() {
  const platform::IniFile ports = markwise::ReadPortsIni();
  for (int i = kSerialFirst; i < ui.ComboBox2->count(); ++i) {
    const std::string device = markwise::ComPortDevice(ui.ComboBox2->itemText(i).toStdString(), ports);
    ui.ComboBox2->setItemData(i, Q(device), Qt::ToolTipRole);
  }
}

// Used by search, open and close failures, which fill the status panel, the log and the box in
// that fixed order.
void TForm1::ReportPortFailure(const std::string& status, const std::string& log, const std::string& box) {
  SetStatusPanel(3, status);
  LogLine(log);
  services_.messages.Warning(this, kWarningTitle, box);
}

void TForm1::SelectParallel() {
  ui.Label3->setText(Q("并口地址"));
  ui.ComboBox3->clear();
  // The address text is read for the chosen LPT name, and OpenPort parses it as a number.
  ui.ComboBox3->setEditText(Q(markwise::ReadLptAddress(ui.ComboBox2->currentText().toStdString())));
}

bool TForm1::SelectUsb() {
  ui.Label3->setText(Q("USB接口"));
  ui.ComboBox3->clear();
  ui.ComboBox3->setEditText(QString());
  LogLine("搜索USB设备......");
  // The search only proves that the device can be opened and its timeouts set; the device is
  // closed again before this returns.
  switch (Ports.SearchUsb()) {
    case markwise::UsbSearch::kLibraryMissing:
      ReportPortFailure("搜索USB设备失败", "搜索USB设备失败", "USB设备搜索失败!");
      return false;
    case markwise::UsbSearch::kEntryPointMissing:
      return false;
    case markwise::UsbSearch::kOpenFailed:
    case markwise::UsbSearch::kTimeoutsFailed:
      ReportPortFailure("搜索USB设备失败!", "搜索USB设备失败!", "USB设备搜索失败!");
      return false;
    case markwise::UsbSearch::kFound:
      break;
  }
  // OpenUsb takes no parameter, so this text only shows the user that a device was found.
  ui.ComboBox3->setEditText(Q("KQUSB-0"));
  LogLine("USB设备搜索完毕!");
  return true;
}

bool TForm1::SelectNetwork() {
  ui.Label3->setText(Q("IP地址"));
  ui.ComboBox3->clear();
  ui.ComboBox3->setEditText(QString());
  // Every return below restores the default cursor, so no path leaves the busy cursor on.
  SetBusyCursor();
  SetStatusPanel(1, "以太网");
  SetStatusPanel(3, "搜索设备IP...");
  LogLine("搜索设备IP......");
  // The search blocks the window: show these texts before it starts.
  repaint();
  std::vector<std::string> addresses;
  // addresses is filled only on kFound.
  switch (Ports.SearchNetwork(addresses)) {
    case markwise::NetSearch::kLibraryMissing:
      ReportPortFailure("搜索设备IP失败,请输入打印机IP地址!", "搜索设备IP失败，请输入打印机IP地址!",
                        "搜索设备IP失败，请输入打印机IP地址!");
      SetDefaultCursor();
      return false;
    case markwise::NetSearch::kEntryPointMissing:
      SetDefaultCursor();
      return false;
    case markwise::NetSearch::kNothingFound:
      ReportPortFailure("搜索设备IP失败,请输入打印机IP地址!", "搜索设备IP失败,请输入打印机IP地址!",
                        "搜索设备IP失败,请输入打印机IP地址!");
      SetDefaultCursor();
      return false;
    case markwise::NetSearch::kFound:
      break;
  }
  for (const std::string& address : addresses) ui.ComboBox3->addItem(Q(address));
  // When the library reports a result but no complete address comes back, ComboBox3 keeps the
  // empty edit text set above.
  if (ui.ComboBox3->count() > 0) ui.ComboBox3->setCurrentIndex(0);
  SetDefaultCursor();
  SetStatusPanel(3, "搜索设备完毕!");
  LogLine("搜索设备完毕!");
  return true;
}

void TForm1::SelectSerial() {
  ui.Label3->setText(Q("波特率"));
  ui.ComboBox3->clear();
  for (const char* rate : kBaudRates) ui.ComboBox3->addItem(Q(rate));
  // Index 2 is "9600".
  ui.ComboBox3->setCurrentIndex(kDefaultBaudIndex);
}

// Exact match on the current text: typing "9600" gives 2, and a rate outside the list such as
// "1200" gives -1, which OpenSerial then receives.
int TForm1::BaudIndex() const { return ui.ComboBox3->findText(ui.ComboBox3->currentText(), Qt::MatchExactly); }

// Opening and closing.

void TForm1::Button1Click() {
  const QString caption = ui.Button1->text();
  if (caption == Q(kOpenCaption)) OpenPort();
  else if (caption == Q(kCloseCaption)) ClosePort();
}

void TForm1::OpenPort() {
  // Any serial handle still held from an earlier attempt is closed before the new open, whichever
  // kind of port is chosen.
  Ports.ReleaseLeftoverSerial();
  const int index = ui.ComboBox2->currentIndex();
  const std::string portName = ui.ComboBox2->currentText().toStdString();
  const std::string parameter = ui.ComboBox3->currentText().toStdString();
  // The port name prefixes the success and failure texts; for Ethernet it is replaced by a fixed
  // label, because ComboBox2 then holds no port name.
  std::string label = portName;
  markwise::OpenOutcome outcome;
  const char* failureBox;
  if (index >= kParallelFirst && index <= kParallelLast) {
    // Only the low 16 bits are an I/O address; a text that is no number ends the handler here.
    const auto address = static_cast<uint16_t>(markwise::TextToInt(parameter) & 0xFFFF);
    outcome = Ports.OpenParallel(address);
    failureBox = "并口打开错误，请重新打开!";
  } else if (index == kUsbIndex) {
    outcome = Ports.OpenUsb();
    failureBox = "USB接口打开错误，请重新打开!";
  } else if (index == kEthernetIndex) {
    label = "以太网";
    outcome = Ports.OpenEthernet(parameter);
    failureBox = "以太网打开错误，请重新打开!";
  } else if (index >= kSerialFirst) {
    // ComPortDevice reads Ports.ini again here; for a name outside COM1 to COM16 the device is
    // empty, and the open is left to report a failure.
    outcome = Ports.OpenSerial(markwise::ComPortDevice(portName), BaudIndex());
    failureBox = "串口打开错误，请重新打开!";
  } else {
    // A negative index means ComboBox2 has no current item, so nothing is opened and nothing is
    // reported.
    return;
  }
  switch (outcome) {
    // Returned when the network library lacks its entry points; nothing changed, so nothing is
    // reported.
    case markwise::OpenOutcome::kNothingDone:
      return;
    case markwise::OpenOutcome::kFailed:
      // The status panel and the log get the prefixed text, while the box gets the text of the
      // port kind.
      ReportPortFailure(label + "打开错误!", label + "打开错误!", failureBox);
      return;
    case markwise::OpenOutcome::kOpened:
      break;
  }
  // Only a confirmed open flips the caption and turns on the port controls, so the controls are
  // never usable without an open port.
  label += "打开成功!";
  SetStatusPanel(3, label);
  LogLine(label);
  ui.Button1->setText(Q(kCloseCaption));
  SetPortControlsEnabled(true);
}

void TForm1::ClosePort() {
  switch (Ports.Close()) {
    case markwise::CloseOutcome::kUsbCloseFailed:
      ReportPortFailure("USB端口关闭失败", "USB端口关闭失败", "USB端口关闭失败!");
      // On a failed close the caption and the controls stay in the open state, so the user can
      // press Button1 to try again.
      return;
    case markwise::CloseOutcome::kNetCloseFailed:
      ReportPortFailure("以太网接口关闭失败", "以太网接口关闭失败", "以太网接口关闭失败!");
      return;
    case markwise::CloseOutcome::kClosed:
      break;
  }
  SetStatusPanel(3, "端口已关闭");
  LogLine("端口已关闭");
  ui.Button1->setText(Q(kOpenCaption));
  SetPortControlsEnabled(false);
}

// Offset edits.

void TForm1::Edit1Change() { CheckOffsetEdit(ui.Edit1, Profile.CutBase, markwise::kCutKey); }
void TForm1::Edit2Change() { CheckOffsetEdit(ui.Edit2, markwise::kAfterMarkLimit, nullptr); }
void TForm1::Edit3Change() { CheckOffsetEdit(ui.Edit3, Profile.PrintStartBase, markwise::kPrintStartKey); }
void TForm1::Edit4Change() { CheckOffsetEdit(ui.Edit4, markwise::kAfterMarkLimit, nullptr); }

// Runs on every text change, including the change made by its own reset to "0", which then passes
// as Accepted.
void TForm1::CheckOffsetEdit(QLineEdit* edit, int32_t bound, const char* profileKey) {
  const auto verdict = markwise::CheckOffset(edit->text().toStdString(), bound);
  // An accepted text produces no box and no log line.
  if (verdict == markwise::OffsetVerdict::Accepted) return;
  std::string profileText;
  // The profile text is read fresh for the model now selected, so the range message quotes that
  // model's value.
  if (profileKey) profileText = markwise::ReadProfileText(ui.ComboBox1->currentText().toStdString(), profileKey);
  const markwise::OffsetReport report = markwise::ReportFor(verdict, profileKey ? &profileText : nullptr);
  services_.messages.Warning(this, kWarningTitleBang, report.box);
  LogLine(report.log);
  // Setting "0" is itself a change and is checked once more, nested in this run.
  edit->setText(QStringLiteral("0"));
}

// Adjustments, sample tickets, calibration and character print.

void TForm1::ReportFailure(const char* title, const std::string& box, const std::string& log) {
  services_.messages.Warning(this, title, box);
  LogLine(log);
}

// Builds and sends a GS ( F adjustment from the checked option; any failure, from a position out
// of range to a write the port refused, ends in the same box and log texts.
void TForm1::AdjustPosition(markwise::MarkPosition which, QRadioButton* before, QLineEdit* beforeEdit,
                            QRadioButton* after, QLineEdit* afterEdit, int32_t base, const AdjustTexts& texts) {
  // Only the chosen option's edit is read.
  std::optional<uint16_t> units = 0;
  // For example, base 30 with 5 in the before-mark edit gives 25 mm, which is 25 * 125 / 22 = 142
  // units.
  if (before->isChecked())
    units = markwise::PositionUnits(base, markwise::TextToInt(beforeEdit->text().toStdString()), false);
  else if (after->isChecked())
    units = markwise::PositionUnits(base, markwise::TextToInt(afterEdit->text().toStdString()), true);
  // PositionUnits gives nothing for a position below 0 mm or above 11534 mm; such a value is never
  // written and is reported as a failure.
  if (units) {
    const auto command = markwise::PositionAdjustCommand(which, *units);
    if (Ports.Io.PortWrite(command.data(), static_cast<int32_t>(command.size()))) {
      LogLine(texts.done);
      LogLine("第一张票可能定位不准确，属于正常现象!");
      return;
    }
  }
  ReportFailure(kWarningTitleBang, texts.failedBox, texts.failedLog);
}

void TForm1::Button2Click() {
  // The cut position uses RadioButton1 with Edit1 before the mark and RadioButton2 with Edit2
  // after it, starting from Profile.CutBase.
  AdjustPosition(markwise::MarkPosition::Cut, ui.RadioButton1, ui.Edit1, ui.RadioButton2, ui.Edit2, Profile.CutBase,
                 {"切纸位置调整完毕!", "切纸位置调整失败,请重新调整!", "切纸位置调整失败，请重新调整!"});
}

void TForm1::Button4Click() {
  // The print start uses RadioButton3 with Edit3 and RadioButton4 with Edit4, starting from
  // Profile.PrintStartBase.
  AdjustPosition(markwise::MarkPosition::PrintStart, ui.RadioButton3, ui.Edit3, ui.RadioButton4, ui.Edit4,
                 Profile.PrintStartBase,
                 {"打印起始位置调整完毕!", "打印起始位置调整失败,请重新调整!", "打印起始位置调整失败，请重新调整!"});
}

void TForm1::Button3Click() {
  // The cut goes out only after the feed went through.
  if (!Ports.Io.PortWrite(markwise::kCutSampleFeed.data(), markwise::kCutSampleFeed.size()) ||
      !Ports.Io.PortWrite(markwise::kCutSampleCut.data(), markwise::kCutSampleCut.size())) {
    // Both the feed failure and the cut failure come here.
    ReportFailure(kWarningTitleBang, kSampleFailed, kSampleFailed);
    return;
  }
  LogLine("票样测试完毕!");
}

void TForm1::Button5Click() {
  // The text lines are only there to be seen on paper; the final feed-and-cut decides the outcome.
  for (int i = 0; i < markwise::kPrintSampleLines; ++i) {
    // The results of these writes are ignored.
    Ports.Io.PortWrite(markwise::kPrintSampleLine.data(), static_cast<int32_t>(markwise::kPrintSampleLine.size()));
    Ports.Io.PortWrite(markwise::kLineFeed.data(), markwise::kLineFeed.size());
  }
  if (!Ports.Io.PortWrite(markwise::kPrintSampleCut.data(), markwise::kPrintSampleCut.size())) {
    ReportFailure(kWarningTitleBang, kSampleFailed, kSampleFailed);
    return;
  }
  LogLine("票样测试完毕!");
}

void TForm1::Button6Click() {
  // A successful calibration returns with no log line.
  if (Ports.Io.PortWrite(markwise::kCalibrationCommand.data(), markwise::kCalibrationCommand.size())) return;
  ReportFailure(kWarningTitle, "效果校正出错!", "效果校正出错!");
  SetDefaultCursor();
}

void TForm1::Button7Click() {
  // Ports.Io was given progress_, so the transfer of this file moves ProgressBar1 through
  // BarProgress.
  if (Ports.Io.SendFile(markwise::kCharacterTestPath)) return;
  ReportFailure(kWarningTitle, "字符打印失败!", "字符打印失败,请重新打印!");
}

// Progress of a file transfer.

void TForm1::BarProgress::SetRange(int minimum, int maximum) {
  // The maximum is set before the minimum; QProgressBar adjusts the other end as needed, so either
  // order gives the same final range.
  form_->ui.ProgressBar1->setMaximum(maximum);
  form_->ui.ProgressBar1->setMinimum(minimum);
}

// Each call adds one to the current value; QProgressBar ignores a value outside its range, so
// calls beyond the maximum leave the bar full.
void TForm1::BarProgress::Advance() { form_->ui.ProgressBar1->setValue(form_->ui.ProgressBar1->value() + 1); }

void TForm1::BarProgress::SetPosition(int position) { form_->ui.ProgressBar1->setValue(position); }
