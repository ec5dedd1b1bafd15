#include "dialogs/dialog_settime.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "config/record_set.h"
#include "device/device_session.h"
#include "dialogs/service_dialog_support.h"

namespace marvolen {

namespace {
constexpr int kClockRefreshMs = 1000;
}

TFormSetTime::TFormSetTime(DeviceDialogHost* host, QWidget* parent)
    : QDialog(parent), owner_(host), calendar_(SystemCalendar()) {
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
  // An edit by the operator in any other way (paste from the context menu, an input method).
  connect(EditNewTime, &QLineEdit::textEdited, this, [this] { followPcClock_ = false; });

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
  if (owner_) owner_->WatchConnection(this, [this](bool) { UpdateDeviceControls(); });
  UpdateDeviceControls();
}

TFormSetTime::~TFormSetTime() = default;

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
  if (watched == EditNewTime) {
    switch (event->type()) {
      case QEvent::MouseButtonPress: EditNewTimeMouseDown(); break;
      case QEvent::KeyPress: EditNewTimeKeyDown(static_cast<QKeyEvent*>(event)->key()); break;
      case QEvent::FocusIn: EditNewTimeEnter(static_cast<QFocusEvent*>(event)->reason()); break;
      default: break;
    }
  }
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

// Any key but those that leave the field: the operator is about to edit (a refresh would put the
// PC time back and move the cursor under the typing).
void TFormSetTime::EditNewTimeKeyDown(int key) {
  if (key != Qt::Key_Tab && key != Qt::Key_Backtab && key != Qt::Key_Escape) followPcClock_ = false;
}

// The operator moved into the field (Tab, Shift+Tab, a shortcut or the mouse); the focus the
// dialog gives the field when it opens, or when its window becomes active, keeps the refresh.
// (A dialog being shown also announces its focus field with a Tab reason before the field has
// the focus: that one is not the operator's.)
void TFormSetTime::EditNewTimeEnter(Qt::FocusReason reason) {
  if (!EditNewTime->hasFocus()) return;
  if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
      reason == Qt::ShortcutFocusReason || reason == Qt::MouseFocusReason)
    followPcClock_ = false;
}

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
      NoteDateWritten(owner_, ServiceDateKind::FirstInstallation, *today, date.writes);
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
