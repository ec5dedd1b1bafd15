/*
 * Pairs two arrow buttons with an optional line edit to step an integer within a range. Buttons
 * and arrow keys both go through Step, which starts from the edit's text, stores the result
 * through SetPosition and then emits clicked. While the edit holds a valid number, that text takes
 * precedence over position_.
 */
#include "widgets/updown.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace marvolen {

UpDown::UpDown(QWidget* parent) : QWidget(parent) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  up_ = new QToolButton(this);
  down_ = new QToolButton(this);
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {up_, down_}) {
    b->setAutoRepeat(true);
    // Keeps the keyboard focus in the edit while the arrows are clicked.
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedSize(16, 11);
    box->addWidget(b);
  }
  setFixedSize(16, 22);
  connect(up_, &QToolButton::clicked, this, [this] { Step(+1); });
  connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
}

void UpDown::SetAssociate(QLineEdit* edit) {
  if (edit_) edit_->removeEventFilter(this);
  edit_ = edit;
  if (edit_) edit_->installEventFilter(this);
}

void UpDown::SetRange(int minimum, int maximum) {
  min_ = minimum;
  // A maximum below the minimum collapses the range to the minimum, since std::clamp needs ordered
  // limits. The current position is not clamped here.
  max_ = std::max(minimum, maximum);
}

void UpDown::SetIncrement(int increment) { increment_ = increment > 0 ? increment : 1; }

void UpDown::SetPosition(int position) {
  position_ = std::clamp(position, min_, max_);
  if (edit_) edit_->setText(QString::number(position_));
}

int UpDown::Position() {
  if (edit_) {
    bool ok = false;
    const int parsed = edit_->text().trimmed().toInt(&ok);
    // With range 0 to 100, a typed 150 returns 100 but the text stays 150; unparsable text returns
    // the last position.
    if (ok) position_ = std::clamp(parsed, min_, max_);
  }
  return position_;
}

void UpDown::Step(int direction) {
  // From a value outside the range the first step lands on the nearest limit.
  int from = position_;
  if (edit_) {
    bool ok = false;
    const int parsed = edit_->text().trimmed().toInt(&ok);
    if (ok) from = parsed;
  }
  long next = from;
  // With range 0 to 100, 250 goes to 100 whichever arrow was pressed.
  if (from < min_)
    next = min_;
  else if (from > max_)
    next = max_;
  else
    next = static_cast<long>(from) + static_cast<long>(direction) * increment_;
  SetPosition(static_cast<int>(std::clamp<long>(next, min_, max_)));
  // Emitted after the position and text are updated, even when a limit left the value unchanged.
  emit clicked(direction > 0);
}

bool UpDown::eventFilter(QObject* watched, QEvent* event) {
  // The arrow keys of the bound edit step the up-down, as the arrow buttons do.
  if (watched == edit_ && event->type() == QEvent::KeyPress && isEnabled() && !edit_->isReadOnly()) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      Step(key == Qt::Key_Up ? +1 : -1);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace marvolen
