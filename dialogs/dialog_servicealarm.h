// Service alarm dialog: reads and writes the interval after which the device raises its service
// alarm for the UPS (record 180) or for the battery (record 181). The main window creates one
// for each use, as its child.
#pragma once

#include <QDialog>
#include <cstdint>

#include "dialogs/device_dialog_host.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace marvolen {

class TFormServiceAlarm : public QDialog {
  Q_OBJECT
 public:
  // battery false: the UPS alarm (record 180); true: the battery alarm (record 181).
  // `host` is the window whose connection the dialog uses; `parent` owns the dialog.
  TFormServiceAlarm(DeviceDialogHost* host, QWidget* parent, bool battery);

  int Record() const;
  // The value read from the device (0xFFFF: not set), valid once the read succeeded.
  std::uint16_t Value() const { return value_; }
  bool ValueRead() const { return valueRead_; }

  QGroupBox* GroupBoxAlarm = nullptr;
  QCheckBox* CheckBoxEnable = nullptr;
  QGroupBox* GroupBoxActual = nullptr;
  QLineEdit* LabeledEditViewMonths = nullptr;
  QLineEdit* LabeledEditViewDays = nullptr;
  QGroupBox* GroupBoxNew = nullptr;
  QLineEdit* LabeledEditSetMonths = nullptr;
  QPushButton* BtnOk = nullptr;
  QPushButton* BtnCancel = nullptr;

 public slots:
  void FormShow();
  void CheckBoxEnableClick();
  void BtnOkClick();
  void BtnCancelClick();
  void UpdateDeviceControls();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void RefreshDisplay();

  DeviceDialogHost* owner_;
  bool battery_;
  std::uint16_t value_ = 0xFFFF;
  bool valueRead_ = false;
};

}  // namespace marvolen
