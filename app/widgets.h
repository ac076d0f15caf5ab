#pragma once
// The two controls of the main window that Qt has no direct counterpart for: a status bar of fixed-width
// panels, and an up-down (spin) control attached to a separate edit.
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QWidget>
#include <vector>

namespace markwise {

class TStatusBar : public QFrame {
  Q_OBJECT
 public:
  struct Panel {
    int width;
    const char* text;  // UTF-8
  };
  explicit TStatusBar(QWidget* parent = nullptr);
  void SetPanels(const std::vector<Panel>& panels);
  void SetPanelText(int index, const QString& text);
  QString PanelText(int index) const;
  int PanelCount() const { return static_cast<int>(labels_.size()); }
  int PanelWidth(int index) const;

 private:
  std::vector<QLabel*> labels_;
};

// Steps a number in its edit between Min and Max without wrapping, by its arrows or by the Up and Down
// keys while the edit has the focus. A step starts from the number the edit shows, so typing and stepping
// agree; it always writes a value within Min..Max, and a step from a typed value beyond the range lands on
// the nearer bound. Writing the text is a change of the edit like any other, so the edit's own checks run.
class TUpDown : public QWidget {
  Q_OBJECT
 public:
  explicit TUpDown(QWidget* parent = nullptr);
  void SetAssociate(QLineEdit* edit);
  QLineEdit* Associate() const { return edit_; }
  void SetRange(int min, int max);
  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  void SetPosition(int position);
  // One step up (+1) or down (-1), as a click on the arrows does.
  void Step(int direction);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QToolButton* up_;
  QToolButton* down_;
  QPointer<QLineEdit> edit_;
  const QObject* editObject_ = nullptr;  // the same edit, for telling its events apart
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
};

}  // namespace markwise
