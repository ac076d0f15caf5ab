/*
 * Implements the modal Qt boxes and the text form of an escaped error message.
 */
#include "app/messages.h"

#include <QMessageBox>
#include <QString>

namespace markwise {

void QtMessageBoxes::Warning(QWidget* owner, const std::string& title, const std::string& text) {
  // The box is owned by the given window, and exec blocks until the user presses OK.
  QMessageBox box(QMessageBox::Warning, QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok,
                  owner);
  box.exec();
}

void QtMessageBoxes::ApplicationError(const std::string& text) {
  // This box has no owner, so it can be shown after the main window is gone, as the entry's catch
  // does.
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kApplicationTitle), QString::fromStdString(text),
                  QMessageBox::Ok);
  box.exec();
}

std::string EscapedErrorText(const std::string& message) {
  // "bad value" becomes "bad value.", while "bad value." is returned unchanged.
  if (!message.empty() && message.back() == '.') return message;
  return message + ".";
}

}  // namespace markwise
