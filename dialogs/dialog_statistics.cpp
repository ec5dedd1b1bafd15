/*
 * Shows the device's event counters and running times as text, in two groups. The constructor
 * creates the fields and FormShow fills them from one DescribeStatistics call on the inherited
 * records_. No value is added up or formatted here, so units and number format are decided by that
 * call.
 */
#include "dialogs/dialog_statistics.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>

#include "device/record_readouts.h"
#include "dialogs/service_dialog_support.h"

namespace marvolen {

TFormStatistics::TFormStatistics(QWidget* owner, const ConfigRecordSet& records)
    : TRecordsReadout(owner, records, "FormStatistics", QStringLiteral("Statistics")) {
  GroupBoxCounters = MakeGroup(this, "GroupBoxCounters", QStringLiteral(" Counters "));
  auto* counters = new QFormLayout(GroupBoxCounters);
  // Gives both groups the same field width and right alignment, so that the figures line up by
  // their last digits. A change here affects all nine fields.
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

  // Comes last, once both groups are filled with their rows.
  LayOut({GroupBoxCounters, GroupBoxTimers});
}

// Sets every field anew from records_, so a repeated call leaves no old text behind. The lock
// counters are shown separately, each from its own member, and no total is formed.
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
}

}  // namespace marvolen
