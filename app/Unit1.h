#pragma once
// The main window. It holds the controls under their names and one handler per control event; each
// handler reads the controls, calls the plain code below the window that does the work, and reports.
#include <QTimer>
#include <QWidget>
#include <string>

#include "app/commands.h"
#include "app/messages.h"
#include "app/port_control.h"
#include "app/profiles.h"
#include "platform/clock.h"
#include "transport/progress.h"
#include "ui_Unit1.h"

struct FormServices {
  markwise::MessageBoxes& messages;
  platform::Clock& clock;
};

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // Builds the window, lists the models of Config.ini and loads the first one's profile. A conversion
  // error while loading it leaves the constructor: start-up reports it and ends the program.
  explicit TForm1(FormServices services, QWidget* parent = nullptr);

  // Handlers, named after their control and event.
  void ComboBox1Change();
  void ComboBox2Change();
  void Button1Click();
  void Edit1Change();
  void Edit2Change();
  void Edit3Change();
  void Edit4Change();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Button5Click();
  void Button6Click();
  void Button7Click();
  void Timer1Timer();

  void LogLine(const std::string& text);
  void SetStatusPanel(int index, const std::string& text);
  // The eighteen controls that are usable only while a port is open, switched together.
  void SetPortControlsEnabled(bool enabled);

  Ui::TForm1 ui;
  QTimer Timer1;
  markwise::ModelProfile Profile;

 private:
  // The transports drive ProgressBar1 through this.
  class BarProgress final : public transport::Progress {
   public:
    explicit BarProgress(TForm1* form) : form_(form) {}
    void SetRange(int minimum, int maximum) override;
    void Advance() override;
    void SetPosition(int position) override;

   private:
    TForm1* form_;
  };

  using Handler = void (TForm1::*)();
  // Every handler runs through here: an error that escapes it ends the handler and is shown in the
  // application's error box, and the window goes on.
  void RunHandler(Handler handler);
  template <typename Sender, typename Signal>
  void Bind(Sender* sender, Signal signal, Handler handler) {
    connect(sender, signal, this, [this, handler] { RunHandler(handler); });
  }

  void LoadModelList();
  // The offset check of one edit. profileKey names the model's key that bounds a before-mark edit, whose
  // text the range message quotes; nullptr for the after-mark edits with their fixed bound.
  void CheckOffsetEdit(QLineEdit* edit, int32_t bound, const char* profileKey);

  void SelectParallel();
  bool SelectUsb();
  bool SelectNetwork();
  void SelectSerial();
  void ShowComDevices();
  void OpenPort();
  void ClosePort();
  // Port search, open and close report in this order: status panel 3, the log, then the warning box.
  void ReportPortFailure(const std::string& status, const std::string& log, const std::string& box);
  // The baud rate item the user has chosen, -1 when the text matches none of them.
  int BaudIndex() const;

  struct AdjustTexts {
    const char* done;
    const char* failedBox;
    const char* failedLog;
  };
  void AdjustPosition(markwise::MarkPosition which, QRadioButton* before, QLineEdit* beforeEdit,
                      QRadioButton* after, QLineEdit* afterEdit, int32_t base, const AdjustTexts& texts);
  // Adjustments, tests, calibration and character print show the box first, then log.
  void ReportFailure(const char* title, const std::string& box, const std::string& log);

  FormServices services_;
  BarProgress progress_;

 public:
  // The printer connection. Public so that tests can look at what the port controls did.
  markwise::PortControl Ports;
};

// The one main window of the program, set by the program's entry.
extern TForm1* Form1;
