// Service date dialog: the first-installation and last-battery-change dates and the two service
// alarm intervals as they stand in the configuration the window held when the dialog was
// created (a copy; later changes of the window do not reach it).
#pragma once

#include "dialogs/records_readout.h"

class QGroupBox;
class QLineEdit;

namespace marvolen {

class TFormServiceDate : public TRecordsReadout {
  Q_OBJECT
 public:
  TFormServiceDate(QWidget* owner, const ConfigRecordSet& records);

  QGroupBox* GroupBoxServiceDate = nullptr;
  QLineEdit* EditFirstInst = nullptr;
  QLineEdit* EditLastChange = nullptr;
  QGroupBox* GroupBoxTimeToService = nullptr;
  QGroupBox* GroupBoxUpsAlarm = nullptr;
  QLineEdit* LabeledEditMonths = nullptr;
  QLineEdit* LabeledEditDays = nullptr;
  QGroupBox* GroupBoxBatteryAlarm = nullptr;
  QLineEdit* LabeledEditMonths2 = nullptr;
  QLineEdit* LabeledEditDays2 = nullptr;

 public slots:
  void FormShow() override;
};

}  // namespace marvolen
