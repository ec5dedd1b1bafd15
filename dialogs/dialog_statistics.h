// Statistics dialog: the device's event counters and operating-time totals as they stand in the
// configuration the window held when the dialog was created (a copy).
#pragma once

#include "dialogs/records_readout.h"

class QGroupBox;
class QLineEdit;

namespace marvolen {

class TFormStatistics : public TRecordsReadout {
  Q_OBJECT
 public:
  TFormStatistics(QWidget* owner, const ConfigRecordSet& records);

  QGroupBox* GroupBoxCounters = nullptr;
  QLineEdit* EditBattWork = nullptr;
  QLineEdit* EditBypassWork = nullptr;
  QLineEdit* EditLockShort = nullptr;
  QLineEdit* EditLockOver = nullptr;
  QLineEdit* EditLockTemp = nullptr;
  QLineEdit* EditOtherLock = nullptr;
  QGroupBox* GroupBoxTimers = nullptr;
  QLineEdit* EditWorkTime = nullptr;
  QLineEdit* EditTimeBatt = nullptr;
  QLineEdit* EditWorkTime75 = nullptr;

 public slots:
  void FormShow() override;
};

}  // namespace marvolen
