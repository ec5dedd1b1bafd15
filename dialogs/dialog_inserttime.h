// Installation date dialog: writes the date of the first installation or of the last battery
// change into the device (records 169/170 or 171/172). The main window creates one for each
// use, as its child.
#pragma once

#include <QDialog>

#include "device/service_records.h"
#include "dialogs/device_dialog_host.h"

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace marvolen {

class TFormInsertTime : public QDialog {
  Q_OBJECT
 public:
  // `host` is the window whose connection the dialog uses; `parent` owns the dialog.
  TFormInsertTime(DeviceDialogHost* host, QWidget* parent, ServiceDateKind kind);

  ServiceDateKind Kind() const { return kind_; }
  void SetCalendar(LocalCalendar calendar) { calendar_ = std::move(calendar); }

  QGroupBox* GroupBox1 = nullptr;
  QLineEdit* EditInsertTime = nullptr;
  QPushButton* BtnOk = nullptr;
  QPushButton* BtnCancel = nullptr;

 public slots:
  void BtnOkClick();
  void BtnCancelClick();
  void UpdateDeviceControls();

 private:
  DeviceDialogHost* owner_;
  ServiceDateKind kind_;
  LocalCalendar calendar_;
};

}  // namespace marvolen
