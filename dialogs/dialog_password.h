// Password dialog: asks for a password in one of four modes and hands the typed text back to
// the caller's text on "Ok". Created anew for each use.
//
//   AdvancedService    "Insert password for advanced service level"
//   Service            "Insert password for service level"
//   DeviceLogin        "Insert 6 character UPS password"  (connect and login)
//   NewDevicePassword  "Insert 6 character UPS password" with the "Retype password" field
//
// Length and content of the password are the callers' business.
#pragma once

#include <QDialog>

#include "widgets/user_prompt.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace marvolen {

class TFormPassword : public QDialog {
  Q_OBJECT
 public:
  // callerText receives the password on "Ok" and is left unchanged on "Cancel"; the dialog closes
  // with ModalResult::Ok or ModalResult::Cancel. The prompt seam shows the mismatch message
  // of a new password.
  TFormPassword(QWidget* owner, PasswordMode mode, QString* callerText, UserPrompt* prompt);

  static QString PromptForMode(PasswordMode mode);

  PasswordMode Mode() const { return mode_; }

  QLabel* LabelPassword = nullptr;
  QLineEdit* EditPassword = nullptr;
  QLabel* LabelRetype = nullptr;
  QLineEdit* EditRetype = nullptr;
  QPushButton* BtnOk = nullptr;
  QPushButton* BtnCancel = nullptr;

 public slots:
  void FormShow();
  void BtnOkClick();
  void BtnCancelClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  PasswordMode mode_;
  QString* callerText_;
  UserPrompt* prompt_;
};

}  // namespace marvolen
