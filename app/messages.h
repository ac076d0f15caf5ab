#pragma once
// How Markwise speaks to the user: a modal warning box owned by the main window, or the application's
// error box for an error that escaped a handler. Behind an interface so that tests see every box instead
// of blocking on it.
#include <string>

class QWidget;

namespace markwise {

inline constexpr const char* kApplicationTitle = "Markwise.exe";
// Start-up, port search, open and close, calibration, character print.
inline constexpr const char* kWarningTitle = "警告";
// Offset checks, adjustments and sample tests.
inline constexpr const char* kWarningTitleBang = "警告!";

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // One OK button, the warning icon; returns when the user has dismissed it. Texts are UTF-8.
  virtual void Warning(QWidget* owner, const std::string& title, const std::string& text) = 0;
  // The application's own error box: stop icon, the application title as its title.
  virtual void ApplicationError(const std::string& text) = 0;
};

// Modal Qt message boxes.
class QtMessageBoxes final : public MessageBoxes {
 public:
  void Warning(QWidget* owner, const std::string& title, const std::string& text) override;
  void ApplicationError(const std::string& text) override;
};

// The error box text of an escaped error: its message with a full stop added unless it ends in one.
std::string EscapedErrorText(const std::string& message);

}  // namespace markwise
