/*
 * Builds the status bar as a row of sunken, fixed-width labels placed before a trailing stretch.
 * Builds the up-down control as two auto-repeating arrow buttons that step a clamped position and
 * write it into the associated edit. An event filter on that edit catches its Up and Down keys.
 */
#include "app/widgets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <algorithm>

namespace markwise {

TStatusBar::TStatusBar(QWidget* parent) : QFrame(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 2, 0, 0);
  layout->setSpacing(2);
  // The stretch stays last; SetPanels inserts labels before it, so the panels pack to the left.
  layout->addStretch(1);
}

void TStatusBar::SetPanels(const std::vector<Panel>& panels) {
  auto* box = static_cast<QHBoxLayout*>(layout());
  // Old labels are deleted before the new ones are built, so each call replaces the whole set.
  for (QLabel* label : labels_) delete label;
  labels_.clear();
  int at = 0;
  for (const Panel& p : panels) {
    auto* label = new QLabel(QString::fromUtf8(p.text), this);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // A panel's width includes 2 pixels of spacing: Panel{100, ...} gives a 98-pixel label, and
    // PanelWidth adds the 2 back to report 100.
    label->setFixedWidth(p.width - 2);
    label->setContentsMargins(2, 0, 2, 0);
    box->insertWidget(at++, label);
    labels_.push_back(label);
  }
}

void TStatusBar::SetPanelText(int index, const QString& text) {
  if (index >= 0 && index < PanelCount()) labels_[static_cast<size_t>(index)]->setText(text);
}

QString TStatusBar::PanelText(int index) const {
  if (index < 0 || index >= PanelCount()) return {};
  return labels_[static_cast<size_t>(index)]->text();
}

int TStatusBar::PanelWidth(int index) const {
  if (index < 0 || index >= PanelCount()) return 0;
  return labels_[static_cast<size_t>(index)]->width() + 2;
}

TUpDown::TUpDown(QWidget* parent) : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
  for (QToolButton* b : {up_, down_}) {
    b->setAutoRepeat(true);
    // NoFocus keeps the keyboard focus in the edit, where the Up and Down keys are caught.
    b->setFocusPolicy(Qt::NoFocus);
  }
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  connect(up_, &QToolButton::clicked, this, [this] { Step(+1); });
  connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
}

void TUpDown::SetAssociate(QLineEdit* edit) {
  // The filter moves from the old edit to the new one, so only one edit's keys step this control.
  if (edit_) edit_->removeEventFilter(this);
  edit_ = edit;
  editObject_ = edit;
  if (edit_) edit_->installEventFilter(this);
}

void TUpDown::SetRange(int min, int max) {
  min_ = min;
  // A max below min collapses the range: SetRange(5, 3) gives 5..5, and the position is pulled
  // into it.
  max_ = std::max(min, max);
  position_ = std::clamp(position_, min_, max_);
}

void TUpDown::SetPosition(int position) { position_ = std::clamp(position, min_, max_); }

void TUpDown::Step(int direction) {
  if (!isEnabled()) return;
  int current = position_;
  if (edit_) {
    // The edit's number, when it shows one; huge digit strings count as beyond the top.
    const QString text = edit_->text();
    bool digits = !text.isEmpty();
    for (const QChar c : text) digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (digits) {
      bool ok = false;
      const qlonglong value = text.toLongLong(&ok);
      // Text with a sign or any non-digit is ignored, and the stored position is used instead.
      // With range 0..100 and text "500", current becomes 101, so a down step gives 100 and an up
      // step clamps to 100.
      current = (!ok || value > max_) ? max_ + 1 : static_cast<int>(value);
    }
  }
  const long long next = std::clamp<long long>(static_cast<long long>(current) + direction, min_, max_);
  position_ = static_cast<int>(next);
  // The text is rewritten even when the number is unchanged, so "007" becomes "7".
  if (edit_) edit_->setText(QString::number(position_));
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event) {
  // The type first: the edit also sends events while it is being destroyed, when it is no edit any more.
  if (event->type() == QEvent::KeyPress && watched == editObject_ && isEnabled()) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      Step(key == Qt::Key_Up ? +1 : -1);
      // Consuming the key keeps the edit from handling Up and Down itself.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TUpDown::resizeEvent(QResizeEvent*) {
  // The lower button takes the odd pixel: a height of 21 gives 10 and 11.
  const int half = height() / 2;
  up_->setGeometry(0, 0, width(), half);
  down_->setGeometry(0, half, width(), height() - half);
}

}  // namespace markwise
