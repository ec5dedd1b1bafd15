// Delayed power-on dialog ("Synch power on"): asks for a delay in minutes and sends the device
// the command to power its output on after that delay. One instance lives for the whole run
// (FormReboot, created at start-up); the main window's "Synch power on" shows it modally after
// the status read said the output is off.
//
// The dialog talks to the device through the main window's session. When the window loses its
// connection (a failed exchange here, the keep-alive, a disconnect) the "Ok" button is disabled
// until the window is connected again; "Cancel" always closes.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace marvolen {

class TFormConfig;

class TFormReboot : public QDialog {
  Q_OBJECT
 public:
  // `owner` is the main window whose connection the dialog uses.
  explicit TFormReboot(TFormConfig* owner);

  static constexpr int kResultOk = 1;
  static constexpr int kResultCancel = 2;

  QLabel* Label1 = nullptr;
  QLineEdit* EditDelay = nullptr;
  QPushButton* BtnOk = nullptr;
  QPushButton* BtnCancel = nullptr;

 public slots:
  void BtnOkClick();
  void BtnCancelClick();
  // Enables the device button while the window holds a connection.
  void SetLinkAvailable(bool available);

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  TFormConfig* form_;
};

// The dialog that lives for the whole run; created at start-up, null before.
extern TFormReboot* FormReboot;

}  // namespace marvolen
