// Statistics dialog: the device's event counters and operating-time totals as they stand in the
// configuration the window held when the dialog was created (a copy).
#pragma once

#include <QDialog>

#include "config/record_set.h"

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace marvolen {

class TFormStatistics : public QDialog {
  Q_OBJECT
 public:
  TFormStatistics(QWidget* owner, const ConfigRecordSet& records);

  const ConfigRecordSet& Records() const { return records_; }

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
  QPushButton* BtnClose = nullptr;

 public slots:
  void FormShow();
  void BtnCloseClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  ConfigRecordSet records_;
};

}  // namespace marvolen
