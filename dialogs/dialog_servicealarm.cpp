/*
 * Shows one service interval of the connected device and writes a new one entered in whole months.
 * Showing the dialog runs FormShow, which reads the record into value_; RefreshDisplay then
 * derives the fields from value_ and the check box. Ok stays disabled until a read has succeeded
 * and a session is there, and BtnOkClick checks the entry before it writes the record and tells
 * the host. A failed read or write goes through DisconnectAndReport, after which the buttons are
 * set again.
 */
#include "dialogs/dialog_servicealarm.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "device/device_session.h"
#include "device/service_records.h"
#include "dialogs/service_dialog_support.h"

namespace marvolen {

namespace {
// Placeholder for "no interval". It is not parsed back as an entry: ticking the box replaces it in
// the months field with a number.
const QString kNoValue = QStringLiteral("---");
}

TFormServiceAlarm::TFormServiceAlarm(DeviceDialogHost* host, QWidget* parent, bool battery)
    : QDialog(parent), owner_(host), battery_(battery) {
  setObjectName(QStringLiteral("FormServiceAlarm"));
  setWindowTitle(battery ? QStringLiteral("Service battery alarm") : QStringLiteral("Service UPS alarm"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  setModal(true);

  GroupBoxAlarm = MakeGroup(this, "GroupBoxAlarm",
                            battery ? QStringLiteral(" Service battery alarm ")
                                    : QStringLiteral(" Service UPS alarm "));
  CheckBoxEnable = new QCheckBox(QStringLiteral("Enable alarm"), GroupBoxAlarm);
  CheckBoxEnable->setObjectName(QStringLiteral("CheckBoxEnable"));

  GroupBoxActual = MakeGroup(GroupBoxAlarm, "GroupBoxActual", QStringLiteral(" Actual time set on UPS "));
  auto* actual = new QHBoxLayout(GroupBoxActual);
  auto* monthsColumn = new QVBoxLayout;
  auto* daysColumn = new QVBoxLayout;
  LabeledEditViewMonths = AddLabeledEdit(GroupBoxActual, monthsColumn, "LabeledEditViewMonths",
                                         QStringLiteral("Months"), true, 70);
  LabeledEditViewDays = AddLabeledEdit(GroupBoxActual, daysColumn, "LabeledEditViewDays",
                                       QStringLiteral("Days"), true, 70);
  actual->addLayout(monthsColumn);
  actual->addLayout(daysColumn);

  GroupBoxNew = MakeGroup(GroupBoxAlarm, "GroupBoxNew", QStringLiteral(" New time to set "));
  auto* newColumn = new QVBoxLayout(GroupBoxNew);
  LabeledEditSetMonths = AddLabeledEdit(GroupBoxNew, newColumn, "LabeledEditSetMonths",
                                        QStringLiteral("Months"), false, 70);

  auto* groups = new QHBoxLayout;
  groups->addWidget(GroupBoxActual);
  groups->addWidget(GroupBoxNew);
  auto* alarm = new QVBoxLayout(GroupBoxAlarm);
  alarm->addWidget(CheckBoxEnable);
  alarm->addLayout(groups);

  BtnOk = new QPushButton(QStringLiteral("Ok"), this);
  BtnOk->setObjectName(QStringLiteral("BtnOk"));
  BtnOk->setDefault(true);
  BtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
  // Without auto-default, a focused Cancel does not take over the Enter key, which stays with Ok.
  BtnCancel->setAutoDefault(false);
  LayOutFixedDialog(this, {GroupBoxAlarm}, {BtnOk, BtnCancel});

  connect(CheckBoxEnable, &QCheckBox::toggled, this, &TFormServiceAlarm::CheckBoxEnableClick);
  connect(BtnOk, &QPushButton::clicked, this, &TFormServiceAlarm::BtnOkClick);
  connect(BtnCancel, &QPushButton::clicked, this, &TFormServiceAlarm::BtnCancelClick);
  // The flag passed in is ignored because UpdateDeviceControls asks for the session itself.
  // Without a host there is nothing to watch.
  if (owner_) owner_->WatchConnection(this, [this](bool) { UpdateDeviceControls(); });
  RefreshDisplay();
  UpdateDeviceControls();
}

// Read, write and the notice to the host all take the number from here, so they cannot address
// different records.
int TFormServiceAlarm::Record() const {
  return battery_ ? kBatteryServiceInterval : kUpsServiceInterval;
}

void TFormServiceAlarm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

// Runs at each showing, so a dialog that is opened again fetches the value afresh. If there is no
// session or the read fails, value_ and the fields stay as they were.
void TFormServiceAlarm::FormShow() {
  DeviceSession* session = ConnectedSession(owner_);
  if (!session) {
    UpdateDeviceControls();
    return;
  }
  const RecordReadOutcome read = ReadRecordValue(*session, Record());
  if (!read.ok()) {
    DisconnectAndReport(owner_, read.result);
    UpdateDeviceControls();
    return;
  }
  value_ = read.value;
  valueRead_ = true;
  // The toggled handler refreshes only on a change; refresh in any case.
  const QSignalBlocker block(CheckBoxEnable);
  // The box mirrors the device: a stored interval ticks it, "not set" clears it. value_ has to be
  // assigned first, since RefreshDisplay reads both.
  CheckBoxEnable->setChecked(value_ != kRecordNotSet);
  RefreshDisplay();
  UpdateDeviceControls();
}

// Ok writes only a value that was read from this connection's device: without it the dialog
// would offer to overwrite an interval it has not shown.
void TFormServiceAlarm::UpdateDeviceControls() {
  BtnOk->setEnabled(valueRead_ && ConnectedSession(owner_) != nullptr);
}

void TFormServiceAlarm::CheckBoxEnableClick() { RefreshDisplay(); }

// Rewrites the months entry too, so toggling the box drops what was typed: with 12 months on the
// device and 24 typed, off and on again shows 12.
void TFormServiceAlarm::RefreshDisplay() {
  const bool enabled = CheckBoxEnable->isChecked();
  LabeledEditViewMonths->setEnabled(enabled);
  LabeledEditViewDays->setEnabled(enabled);
  LabeledEditSetMonths->setEnabled(enabled);
  if (!enabled) {
    LabeledEditViewMonths->setText(kNoValue);
    LabeledEditViewDays->setText(kNoValue);
    LabeledEditSetMonths->setText(kNoValue);
    return;
  }
  if (value_ == kRecordNotSet) {
    LabeledEditViewMonths->setText(kNoValue);
    LabeledEditViewDays->setText(kNoValue);
    LabeledEditSetMonths->setText(QString::number(kProposedServiceMonths));
    return;
  }
  const ServiceInterval interval = DecodeServiceInterval(value_);
  LabeledEditViewMonths->setText(QString::number(interval.months));
  LabeledEditViewDays->setText(QString::number(interval.days));
  // Only the months are proposed: an interval of 11 months and 20 days puts 11 in the entry.
  LabeledEditSetMonths->setText(QString::number(interval.months));
}

void TFormServiceAlarm::BtnOkClick() {
  // Stays "not set" when the box is clear, so Ok then switches the interval off on the device.
  std::uint16_t value = kRecordNotSet;
  if (CheckBoxEnable->isChecked()) {
    // Checked before the session is used: a bad entry leaves the dialog open and the device
    // untouched.
    const MonthsParse entry = ParseServiceMonths(LabeledEditSetMonths->text().toStdString());
    if (entry.status != MonthsEntry::Ok) {
      ShowDialogError(owner_, QLatin1String(entry.status == MonthsEntry::Empty ? kMsgFieldEmpty
                                                                              : kMsgMaximumMonths));
      LabeledEditSetMonths->setFocus();
      return;
    }
    value = entry.value;
  }
  // Asked for again, as the connection may have gone since the button was enabled.
  DeviceSession* session = ConnectedSession(owner_);
  if (!session || !valueRead_) {
    UpdateDeviceControls();
    return;
  }
  const ServiceOutcome written = WriteRecordValue(*session, Record(), value);
  if (!written.ok()) {
    DisconnectAndReport(owner_, written.result);
    UpdateDeviceControls();
    return;
  }
  // Reached only after a successful write, so the host hears of no value the device did not take.
  owner_->DeviceRecordWritten(Record(), value);
  done(1);
}

// Result 2 differs from the 1 of a completed write and from the 0 that QDialog gives for Escape.
void TFormServiceAlarm::BtnCancelClick() { done(2); }

}  // namespace marvolen
