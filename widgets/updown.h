// UpDown: the small spin button that sits beside a QLineEdit and is bound to it.
//
// The edit holds the text the user sees and may hold any text (empty, decimals, letters), as the
// page validation expects; the up-down holds a position and a range:
//   - stepping (the arrow buttons, or the Up/Down keys in the edit) moves the position by the
//     increment within the range (from a value outside the range to the nearest limit) and
//     writes it into the edit as a whole number, then emits clicked();
//   - SetPosition() brings the position into the range (a value below it becomes the minimum,
//     one above it the maximum), stores it and writes it into the edit, so what the edit
//     shows is always a position the control can hold;
//   - Position() parses the edit: a whole number is clamped to the range and becomes the
//     position; a text that is not a whole number keeps the last position;
//   - SetRange() changes the limits only; the stored position and the edit stay as they are.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace marvolen {

class UpDown : public QWidget {
  Q_OBJECT
 public:
  explicit UpDown(QWidget* parent = nullptr);

  // Binds the up-down to its edit (the "associate"). The edit is not owned.
  void SetAssociate(QLineEdit* edit);
  QLineEdit* Associate() const { return edit_; }

  void SetRange(int minimum, int maximum);
  int Minimum() const { return min_; }
  int Maximum() const { return max_; }
  void SetIncrement(int increment);
  int Increment() const { return increment_; }

  // Clamps the position to the range, stores it and writes it into the edit as a whole number.
  void SetPosition(int position);
  // Parses the edit (see above) and returns the position.
  int Position();
  // The position as last stored or parsed, without looking at the edit.
  int LastPosition() const { return position_; }

  // One step up (+1) or down (-1), as a click on an arrow does.
  void Step(int direction);

 signals:
  // A step by the user; up is true for the up arrow.
  void clicked(bool up);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* edit_ = nullptr;
  QToolButton* up_ = nullptr;
  QToolButton* down_ = nullptr;
  int min_ = 0;
  int max_ = 100;
  int increment_ = 1;
  int position_ = 0;
};

}  // namespace marvolen
