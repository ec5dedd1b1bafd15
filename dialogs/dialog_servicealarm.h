// Service alarm dialog: reads and writes the interval after which the device raises its service
// alarm for the UPS (record 180) or for the battery (record 181). Created for each use
// (FormServiceAlarm while it is open).
#pragma once

#include <QDialog>
#include <cstdint>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace marvolen {

class TFormConfig;

class TFormServiceAlarm : public QDialog {
  Q_OBJECT
 public:
  // battery false: the UPS alarm (record 180); true: the battery alarm (record 181).
  TFormServiceAlarm(TFormConfig* owner, bool battery);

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

  TFormConfig* owner_;
  bool battery_;
  std::uint16_t value_ = 0xFFFF;
  bool valueRead_ = false;
};

// The dialog while it is open, else null.
extern TFormServiceAlarm* FormServiceAlarm;

}  // namespace marvolen
