// Progress dialog: a text and a bar shown while a long exchange runs on the user-interface
// thread. Its owner (the main window) opens it through a ProgressSlot, which sets the bar's range
// and shows it without waiting; after each step it advances the bar and calls Repaint(). On
// every exit path the owner releases the slot.
//
// Their exchanges block the event loop, and a window that has just been shown is not on the
// screen until the window system's events for it (map, expose) have been handled: painting it
// before then shows nothing, and the dialog would stay blank until the operation ends. So the
// dialog is shown and waited for until it is on the screen (briefly, bounded), and every
// Repaint() first handles the pending window events (never user input) and then paints. While a
// progress dialog is open the window's keep-alive stays off the link.
#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace marvolen {

class TFormProgress : public QDialog {
  Q_OBJECT
 public:
  TFormProgress(QWidget* owner, const QString& text, bool showCancel);

  bool CancelRequested() const { return cancelRequested_; }
  // Sets the label text (and caption) and paints the dialog at once, without running the
  // event loop.
  void SetText(const QString& text);
  void SetPosition(int position);
  // Handles pending window events (no user input) and paints the label and the bar now.
  void Repaint();
  // Waits, at most maxMs, until the window system shows the dialog; true when it does.
  bool WaitUntilExposed(int maxMs);

  QLabel* Label1 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QPushButton* BtnCancel = nullptr;

 public slots:
  void BtnCancelClick();

 protected:
  void reject() override;

 private:
  bool cancelRequested_ = false;
};

// The one progress dialog of an owner: at most one is open at a time.
class ProgressSlot {
 public:
  ProgressSlot() = default;
  ProgressSlot(const ProgressSlot&) = delete;
  ProgressSlot& operator=(const ProgressSlot&) = delete;
  ~ProgressSlot() { Release(); }

  // Creates the dialog (releasing a previous one), shows it non-modally and paints it.
  TFormProgress* Open(QWidget* owner, const QString& text, bool showCancel, int minimum,
                      int maximum, int position, bool barVisible = true);
  // Closes and deletes the dialog; harmless when none is open.
  void Release();
  // The open dialog, or null.
  TFormProgress* Current() const { return form_.data(); }

 private:
  QPointer<TFormProgress> form_;
};

}  // namespace marvolen
