// Installation date dialog: writes the date of the first installation or of the last battery
// change into the device (records 169/170 or 171/172). Created for each use (FormInsertTime
// while it is open).
#pragma once

#include <QDialog>

#include "device/service_records.h"

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace marvolen {

class TFormConfig;

class TFormInsertTime : public QDialog {
  Q_OBJECT
 public:
  TFormInsertTime(TFormConfig* owner, ServiceDateKind kind);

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
  TFormConfig* owner_;
  ServiceDateKind kind_;
  LocalCalendar calendar_;
};

// The dialog while it is open, else null.
extern TFormInsertTime* FormInsertTime;

}  // namespace marvolen
