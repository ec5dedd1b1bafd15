#include "dialogs/dialog_progress.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace marvolen {

TFormProgress* FormProgress = nullptr;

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

void TFormProgress::SetPosition(int position) {
  ProgressBar1->setValue(position);
  ProgressBar1->repaint();
}

void TFormProgress::Repaint() {
  if (isVisible()) repaint();
}

TFormProgress* OpenFormProgress(QWidget* owner, const QString& text, bool showCancel, int minimum,
                                int maximum, int position, bool barVisible) {
  ReleaseFormProgress();
  FormProgress = new TFormProgress(owner, text, showCancel);
  FormProgress->ProgressBar1->setRange(minimum, maximum);
  FormProgress->ProgressBar1->setValue(position);
  FormProgress->ProgressBar1->setVisible(barVisible);
  FormProgress->show();
  FormProgress->Repaint();
  return FormProgress;
}

void ReleaseFormProgress() {
  if (!FormProgress) return;
  TFormProgress* form = FormProgress;
  FormProgress = nullptr;
  form->hide();
  delete form;
}

}  // namespace marvolen
