#include "dialogs/dialog_statistics.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "device/record_readouts.h"
#include "dialogs/service_dialog_support.h"

namespace marvolen {

TFormStatistics::TFormStatistics(QWidget* owner, const ConfigRecordSet& records)
    : QDialog(owner), records_(records) {
  setObjectName(QStringLiteral("FormStatistics"));
  setWindowTitle(QStringLiteral("Statistics"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  setModal(true);

  GroupBoxCounters = MakeGroup(this, "GroupBoxCounters", QStringLiteral(" Counters "));
  auto* counters = new QFormLayout(GroupBoxCounters);
  auto add = [](QFormLayout* form, QWidget* parent, const char* name, const char* caption) {
    return AddFormField(form, parent, name, QLatin1String(caption), 110, Qt::AlignRight);
  };
  EditBattWork = add(counters, GroupBoxCounters, "EditBattWork", "Nr. battery working");
  EditBypassWork = add(counters, GroupBoxCounters, "EditBypassWork", "Nr. bypass work");
  EditLockShort = add(counters, GroupBoxCounters, "EditLockShort", "Locks due to short circuit");
  EditLockOver = add(counters, GroupBoxCounters, "EditLockOver", "Locks due to overload");
  EditLockTemp = add(counters, GroupBoxCounters, "EditLockTemp", "Locks due to overtemperature");
  EditOtherLock = add(counters, GroupBoxCounters, "EditOtherLock", "Other locks");

  GroupBoxTimers = MakeGroup(this, "GroupBoxTimers", QStringLiteral(" Timers "));
  auto* timers = new QFormLayout(GroupBoxTimers);
  EditWorkTime = add(timers, GroupBoxTimers, "EditWorkTime", "Total working time");
  EditTimeBatt = add(timers, GroupBoxTimers, "EditTimeBatt", "Total time on battery");
  EditWorkTime75 = add(timers, GroupBoxTimers, "EditWorkTime75", "Work time with load > 75%");

  BtnClose = new QPushButton(QStringLiteral("Close"), this);
  BtnClose->setObjectName(QStringLiteral("BtnClose"));
  BtnClose->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BtnClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(GroupBoxCounters);
  layout->addWidget(GroupBoxTimers);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(BtnClose, &QPushButton::clicked, this, &TFormStatistics::BtnCloseClick);
}

void TFormStatistics::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TFormStatistics::FormShow() {
  const StatisticsReadout r = DescribeStatistics(records_);
  EditBattWork->setText(QString::fromStdString(r.battWork));
  EditBypassWork->setText(QString::fromStdString(r.bypassWork));
  EditLockShort->setText(QString::fromStdString(r.lockShort));
  EditLockOver->setText(QString::fromStdString(r.lockOver));
  EditLockTemp->setText(QString::fromStdString(r.lockTemp));
  EditOtherLock->setText(QString::fromStdString(r.otherLock));
  EditWorkTime->setText(QString::fromStdString(r.workTime));
  EditTimeBatt->setText(QString::fromStdString(r.timeBatt));
  EditWorkTime75->setText(QString::fromStdString(r.workTime75));
  BtnClose->setFocus();
}

void TFormStatistics::BtnCloseClick() { done(1); }

}  // namespace marvolen
