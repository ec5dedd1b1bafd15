/*
 * Builds a modal box with one password field, plus a second one when a new device password is
 * chosen, and hands the text back through a pointer the caller supplied. The mode picks the label
 * and decides whether the retype row shows and is compared. Ok writes the caller's string and
 * closes the dialog; Cancel closes it without writing. The caller's string and prompt are held as
 * raw pointers, so both have to outlive the dialog.
 */
#include "dialogs/dialog_password.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/user_prompt.h"

namespace marvolen {

// The two device modes leave the switch and share the final return, so login and setting a new
// password show the same label.
QString TFormPassword::PromptForMode(PasswordMode mode) {
  switch (mode) {
    case PasswordMode::AdvancedService: return QStringLiteral("Insert password for advanced service level");
    case PasswordMode::Service: return QStringLiteral("Insert password for service level");
    case PasswordMode::DeviceLogin:
    case PasswordMode::NewDevicePassword: break;
  }
  return QStringLiteral("Insert 6 character UPS password");
}

TFormPassword::TFormPassword(QWidget* owner, PasswordMode mode, QString* callerText, UserPrompt* prompt)
    : QDialog(owner), mode_(mode), callerText_(callerText), prompt_(prompt) {
  setObjectName(QStringLiteral("FormPassword"));
  setWindowTitle(QStringLiteral("Password"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  setModal(true);

  LabelPassword = new QLabel(PromptForMode(mode), this);
  LabelPassword->setObjectName(QStringLiteral("LabelPassword"));
  EditPassword = new QLineEdit(this);
  EditPassword->setObjectName(QStringLiteral("EditPassword"));
  LabelRetype = new QLabel(QStringLiteral("Retype password"), this);
  LabelRetype->setObjectName(QStringLiteral("LabelRetype"));
  EditRetype = new QLineEdit(this);
  EditRetype->setObjectName(QStringLiteral("EditRetype"));
  // Every typed character shows as "*".
  for (QLineEdit* edit : {EditPassword, EditRetype}) {
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
  }
  LabelPassword->setBuddy(EditPassword);
  LabelRetype->setBuddy(EditRetype);
  // The retype widgets exist in every mode and are only hidden, so code that reaches them never
  // meets a null pointer.
  const bool retype = mode == PasswordMode::NewDevicePassword;
  LabelRetype->setVisible(retype);
  EditRetype->setVisible(retype);

  BtnOk = new QPushButton(QStringLiteral("Ok"), this);
  BtnOk->setObjectName(QStringLiteral("BtnOk"));
  BtnOk->setDefault(true);
  BtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
  // Keeps Enter with Ok even while Cancel has the focus.
  BtnCancel->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BtnOk);
  buttons->addWidget(BtnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(LabelPassword);
  layout->addWidget(EditPassword);
  layout->addWidget(LabelRetype);
  layout->addWidget(EditRetype);
  layout->addLayout(buttons);
  // Ties the dialog to its layout's size hint, so it closes up when the retype row is hidden.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  EditPassword->setMinimumWidth(240);

  connect(BtnOk, &QPushButton::clicked, this, &TFormPassword::BtnOkClick);
  connect(BtnCancel, &QPushButton::clicked, this, &TFormPassword::BtnCancelClick);
}

void TFormPassword::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TFormPassword::FormShow() { EditPassword->setFocus(); }

void TFormPassword::BtnOkClick() {
  // The comparison is exact, including case and spaces: "Abc123" and "abc123" do not match.
  // Without a prompt the mismatch still keeps the dialog open, just with no message.
  if (mode_ == PasswordMode::NewDevicePassword && EditPassword->text() != EditRetype->text()) {
    if (prompt_) ShowError(*prompt_, QStringLiteral("The password are not equal!"));
    return;  // stays open
  }
  if (callerText_) *callerText_ = EditPassword->text();
  done(static_cast<int>(ModalResult::Ok));
}

void TFormPassword::BtnCancelClick() { done(static_cast<int>(ModalResult::Cancel)); }

}  // namespace marvolen
