// Clock dialog: the device's real-time clock, refreshed every second, beside a new time that
// follows the PC clock until the operator enters it (mouse, Tab) or types in it; "Sync Time"
// writes the new time to the device and, when the configuration read from the device has no
// first-installation date, today's date as that date. The main window keeps one instance for
// its whole life.
#pragma once

#include <QDialog>
#include <ctime>
#include <functional>

#include "device/service_records.h"
#include "dialogs/device_dialog_host.h"

class QGroupBox;
class QLineEdit;
class QPushButton;
class QTimer;

namespace marvolen {

class TFormSetTime : public QDialog {
  Q_OBJECT
 public:
  // `host` is the window whose connection the dialog uses; `parent` owns the dialog.
  TFormSetTime(DeviceDialogHost* host, QWidget* parent);
  ~TFormSetTime() override;

  // Captions by product kind: "Set UPS Time"/"UPS Time" or "Set CPS Time"/"CPS Time".
  void SetProductKind(int productKind);
  // The calendar the new time is read with (the process's zone by default).
  void SetCalendar(LocalCalendar calendar) { calendar_ = std::move(calendar); }
  bool FollowPcClock() const { return followPcClock_; }

  QGroupBox* GroupBoxUPSTime = nullptr;
  QLineEdit* EditUPSTime = nullptr;
  QGroupBox* GroupBoxNewTime = nullptr;
  QLineEdit* EditNewTime = nullptr;
  QPushButton* BtnSync = nullptr;
  QPushButton* BtnClose = nullptr;
  QTimer* TimerClock = nullptr;

 public slots:
  void FormShow();
  void TimerClockTimer();
  void EditNewTimeMouseDown();
  void EditNewTimeKeyDown(int key);
  void EditNewTimeEnter(Qt::FocusReason reason);
  void BtnSyncClick();
  void BtnCloseClick();
  // Device buttons and the refresh follow the window's connection.
  void UpdateDeviceControls();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LinkFailed(ExchangeResult result);

  DeviceDialogHost* owner_;
  LocalCalendar calendar_;
  bool followPcClock_ = true;
};

}  // namespace marvolen
