#include "dialogs/dialog_settime.h"

#include <QEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/form_config.h"
#include "config/record_set.h"
#include "device/device_session.h"
#include "dialogs/service_dialog_support.h"

namespace marvolen {

TFormSetTime* FormSetTime = nullptr;

namespace {
constexpr int kClockRefreshMs = 1000;
}

TFormSetTime::TFormSetTime(TFormConfig* owner)
    : QDialog(owner), owner_(owner), calendar_(SystemCalendar()) {
  setObjectName(QStringLiteral("FormSetTime"));
  setWindowTitle(QStringLiteral("Set UPS Time"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  setModal(true);

  GroupBoxUPSTime = MakeGroup(this, "GroupBoxUPSTime", QStringLiteral(" UPS Time "));
  EditUPSTime = MakeEdit(GroupBoxUPSTime, "EditUPSTime", true, 180);
  (new QVBoxLayout(GroupBoxUPSTime))->addWidget(EditUPSTime);
  GroupBoxNewTime = MakeGroup(this, "GroupBoxNewTime", QStringLiteral("New Time"));
  EditNewTime = MakeEdit(GroupBoxNewTime, "EditNewTime", false, 180);
  (new QVBoxLayout(GroupBoxNewTime))->addWidget(EditNewTime);
  EditNewTime->installEventFilter(this);

  BtnSync = new QPushButton(QStringLiteral("Sync Time"), this);
  BtnSync->setObjectName(QStringLiteral("BtnSync"));
  BtnSync->setAutoDefault(false);
  BtnClose = new QPushButton(QStringLiteral("Close"), this);
  BtnClose->setObjectName(QStringLiteral("BtnClose"));
  BtnClose->setAutoDefault(false);

  LayOutFixedDialog(this, {GroupBoxUPSTime, GroupBoxNewTime}, {BtnSync, BtnClose});

  TimerClock = new QTimer(this);
  TimerClock->setObjectName(QStringLiteral("TimerClock"));
  TimerClock->setInterval(kClockRefreshMs);
  connect(TimerClock, &QTimer::timeout, this, &TFormSetTime::TimerClockTimer);
  connect(BtnSync, &QPushButton::clicked, this, &TFormSetTime::BtnSyncClick);
  connect(BtnClose, &QPushButton::clicked, this, &TFormSetTime::BtnCloseClick);
  if (owner_)
    connect(owner_, &TFormConfig::ConnectionChanged, this, &TFormSetTime::UpdateDeviceControls);
  UpdateDeviceControls();
}

TFormSetTime::~TFormSetTime() {
  if (FormSetTime == this) FormSetTime = nullptr;
}

void TFormSetTime::SetProductKind(int productKind) {
  const bool ups = productKind == ProductUps;
  setWindowTitle(ups ? QStringLiteral("Set UPS Time") : QStringLiteral("Set CPS Time"));
  GroupBoxUPSTime->setTitle(ups ? QStringLiteral("UPS Time") : QStringLiteral("CPS Time"));
}

void TFormSetTime::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

// However the dialog goes away (Close, Escape, the title bar), the refresh stops with it.
void TFormSetTime::hideEvent(QHideEvent* event) {
  TimerClock->stop();
  QDialog::hideEvent(event);
}

bool TFormSetTime::eventFilter(QObject* watched, QEvent* event) {
  if (watched == EditNewTime && event->type() == QEvent::MouseButtonPress) EditNewTimeMouseDown();
  return QDialog::eventFilter(watched, event);
}

void TFormSetTime::FormShow() {
  followPcClock_ = true;
  EditNewTime->setText(QString::fromStdString(FormatDateTime(owner_ ? owner_->PcLocalTime()
                                                                    : calendar_.toLocal(std::time(nullptr)))));
  UpdateDeviceControls();
  EditNewTime->setFocus();
}

void TFormSetTime::UpdateDeviceControls() {
  const bool connected = ConnectedSession(owner_) != nullptr;
  BtnSync->setEnabled(connected);
  // The refresh runs while the dialog is showing and the window is connected.
  if (connected && isVisible()) {
    if (!TimerClock->isActive()) TimerClock->start();
  } else {
    TimerClock->stop();
  }
}

void TFormSetTime::TimerClockTimer() {
  if (followPcClock_)
    EditNewTime->setText(QString::fromStdString(FormatDateTime(owner_->PcLocalTime())));
  DeviceSession* session = ConnectedSession(owner_);
  if (!session) {
    UpdateDeviceControls();
    return;
  }
  const ClockReadOutcome read = ReadDeviceClock(*session);
  if (!read.ok()) {
    LinkFailed(read.result);
    return;
  }
  EditUPSTime->setText(QString::fromStdString(FormatDeviceClock(read.clock)));
}

void TFormSetTime::EditNewTimeMouseDown() { followPcClock_ = false; }

void TFormSetTime::BtnSyncClick() {
  const std::time_t value = ParseLocalDateTime(EditNewTime->text().toStdString(), calendar_);
  const std::tm local = calendar_.toLocal(value);
  // The device keeps a two-digit year of this century: a date before 2000 cannot be set.
  if (value <= 0 || !ServiceDateValue(local)) {
    ShowDialogError(owner_, QLatin1String(kMsgBadDateFormat));
    EditNewTime->setFocus();
    return;
  }
  DeviceSession* session = ConnectedSession(owner_);
  if (!session) {
    UpdateDeviceControls();
    return;
  }
  const ServiceOutcome set = SetDeviceClock(*session, local);
  if (!set.ok()) {
    LinkFailed(set.result);
    return;
  }
  // A device that was never given its first-installation date gets today's date of the PC.
  if (LacksFirstInstallDate(owner_->Records(), owner_->Context())) {
    if (const auto today = ServiceDateValue(owner_->PcLocalTime())) {
      const ServiceOutcome date =
          WriteServiceDate(*session, ServiceDateKind::FirstInstallation, *today);
      if (!date.ok()) LinkFailed(date.result);
    }
  }
}

void TFormSetTime::LinkFailed(ExchangeResult result) {
  TimerClock->stop();
  DisconnectAndReport(owner_, result);
  UpdateDeviceControls();
}

void TFormSetTime::BtnCloseClick() {
  TimerClock->stop();
  done(1);
}

}  // namespace marvolen
