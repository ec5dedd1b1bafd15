/*
 * Shows a wait box with a bar while work runs on the same thread, which leaves no normal event
 * loop to paint it. ProgressSlot owns the single dialog: opening replaces the previous one, waits
 * briefly for the window to appear and paints it. The caller then sets position or text and calls
 * Repaint() between steps. Cancel only raises a flag that the running operation reads through
 * CancelRequested().
 */
#include "dialogs/dialog_progress.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace marvolen {

namespace {
// Longest wait for a new progress dialog to reach the screen before the operation starts.
constexpr int kExposeWaitMs = 500;
}  // namespace

TFormProgress::TFormProgress(QWidget* owner, const QString& text, bool showCancel)
    : QDialog(owner) {
  setObjectName(QStringLiteral("FormProgress"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  Label1 = new QLabel(QStringLiteral("Please wait..."), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setTextVisible(false);
  BtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
  BtnCancel->setVisible(showCancel);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BtnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addWidget(ProgressBar1);
  layout->addLayout(buttons);
  setMinimumWidth(360);
  connect(BtnCancel, &QPushButton::clicked, this, &TFormProgress::BtnCancelClick);

  setWindowTitle(text);
  Label1->setText(text);

  adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // Centers on the primary screen, which needs the size fixed by adjustSize() above. For a
    // 1920x1040 area at 0,0 and a 360x100 dialog: (959,519) minus (179,49) puts the corner at
    // (780,470).
    QRect area = screen->availableGeometry();
    move(area.center() - rect().center());
  }
}

void TFormProgress::BtnCancelClick() { cancelRequested_ = true; }

// No border icons: Escape does not close the dialog either.
void TFormProgress::reject() {}

void TFormProgress::SetText(const QString& text) {
  Label1->setText(text);
  Label1->repaint();
}

// repaint() draws at once, where update() would wait for an event loop that is blocked.
void TFormProgress::SetPosition(int position) {
  ProgressBar1->setValue(position);
  ProgressBar1->repaint();
}

void TFormProgress::Repaint() {
  if (!isVisible()) return;
  // User input stays queued, but timers and posted events do run here, so their handlers can
  // execute in the middle of an operation.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  repaint();
}

bool TFormProgress::WaitUntilExposed(int maxMs) {
  const auto exposed = [this] { return windowHandle() != nullptr && windowHandle()->isExposed(); };
  if (!isVisible()) return false;
  if (exposed()) return true;
  // A short event loop of its own, without user input, ended by the expose or the time limit.
  QEventLoop loop;
  QTimer check;
  check.setInterval(5);
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (exposed()) loop.quit();
  });
  // The loop is the timer's context object, so an early exit destroys the loop and cancels this
  // pending quit.
  QTimer::singleShot(maxMs, &loop, &QEventLoop::quit);
  check.start();
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  return exposed();
}

TFormProgress* ProgressSlot::Open(QWidget* owner, const QString& text, bool showCancel,
                                  int minimum, int maximum, int position, bool barVisible) {
  Release();
  auto* form = new TFormProgress(owner, text, showCancel);
  form_ = form;
  // The range has to come first: QProgressBar ignores a value outside its current range, so 150 of
  // 200 would be lost against the default 0 to 100.
  form->ProgressBar1->setRange(minimum, maximum);
  form->ProgressBar1->setValue(position);
  form->ProgressBar1->setVisible(barVisible);
  form->show();
  form->WaitUntilExposed(kExposeWaitMs);
  form->Repaint();
  return form;
}

void ProgressSlot::Release() {
  if (!form_) return;
  TFormProgress* form = form_.data();
  // Cleared before hiding, so Current() already returns null while the dialog goes away. Pointers
  // returned by Open() are invalid afterwards.
  form_.clear();
  form->hide();
  delete form;
}

}  // namespace marvolen
