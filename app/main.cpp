// The program's entry: one application object titled "Markwise.exe", one main window. An error that
// escapes the window's construction is shown in the application's error box and ends the program.
#include <QApplication>
#include <QFont>
#include <exception>

#include "app/Unit1.h"
#include "app/messages.h"
#include "platform/clock.h"

namespace {

int WinMain(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(markwise::kApplicationTitle));
  // Tahoma 8 pt (11 pixels) where the machine has it; Qt falls back per character for the Chinese texts.
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(11);
  QApplication::setFont(font);

  markwise::QtMessageBoxes messages;
  try {
    TForm1 form({messages, platform::SystemClock()});
    Form1 = &form;
    form.show();
    application.exec();
    Form1 = nullptr;
  } catch (const std::exception& error) {
    Form1 = nullptr;
    messages.ApplicationError(markwise::EscapedErrorText(error.what()));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return WinMain(argc, argv); }
