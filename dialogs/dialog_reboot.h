// Delayed power-on dialog ("Synch power on"): asks for a delay in minutes and sends the device
// the command to power its output on after that delay. The main window keeps one instance,
// made at the first use; its "Synch power on" shows it modally after the status read said the
// output is off.
//
// The dialog talks to the device through its host's session. When the host loses its
// connection (a failed exchange here, the keep-alive, a disconnect) the "Ok" button is disabled
// until the window is connected again; "Cancel" always closes.
#pragma once

#include <QDialog>

#include "dialogs/device_dialog_host.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace marvolen {

class TFormReboot : public QDialog {
  Q_OBJECT
 public:
  // `host` is the window whose connection the dialog uses; `parent` owns the dialog. It closes
  // with ModalResult::Ok after the command was sent, else with ModalResult::Cancel.
  TFormReboot(DeviceDialogHost* host, QWidget* parent);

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
  DeviceDialogHost* form_;
};

}  // namespace marvolen
