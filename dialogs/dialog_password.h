// Password dialog: asks for a password in one of four modes and hands the typed text back to
// the caller's text on "Ok". Created anew for each use.
//
//   mode 0  "Insert password for advanced service level"
//   mode 1  "Insert password for service level"
//   mode 2  "Insert 6 character UPS password"  (connect and login)
//   mode 3  "Insert 6 character UPS password" with the "Retype password" field (new password)
//
// Length and content of the password are the callers' business.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace marvolen {

class UserPrompt;

class TFormPassword : public QDialog {
  Q_OBJECT
 public:
  // callerText receives the password on "Ok" and is left unchanged on "Cancel"; the dialog closes
  // with ModalResult::Ok or ModalResult::Cancel. The prompt seam shows the mode 3 mismatch
  // message.
  TFormPassword(QWidget* owner, int mode, QString* callerText, UserPrompt* prompt);

  static QString PromptForMode(int mode);

  int Mode() const { return mode_; }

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
  int mode_;
  QString* callerText_;
  UserPrompt* prompt_;
};

}  // namespace marvolen
