#pragma once
// The main window. It holds the controls under their names and one handler per control event; each
// handler reads the controls, calls the plain code below the window that does the work, and reports.
#include <QTimer>
#include <QWidget>
#include <string>

#include "app/messages.h"
#include "app/profiles.h"
#include "platform/clock.h"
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
  void Edit1Change();
  void Edit2Change();
  void Edit3Change();
  void Edit4Change();
  void Timer1Timer();

  void LogLine(const std::string& text);
  void SetStatusPanel(int index, const std::string& text);
  // The eighteen controls that are usable only while a port is open, switched together.
  void SetPortControlsEnabled(bool enabled);

  markwise::ModelProfile Profile;
  Ui::TForm1 ui;
  QTimer Timer1;

 private:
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

  FormServices services_;
};

// The one main window of the program, set by the program's entry.
extern TForm1* Form1;
