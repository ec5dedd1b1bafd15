/*
 * Presents two dates and two intervals as text, with no path back to the records. The constructor
 * builds the fields without content; FormShow fills them from a single DescribeServiceDates call
 * on the records_ inherited from the base. All formatting happens in that call, so this code only
 * matches texts to fields.
 */
#include "dialogs/dialog_servicedate.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "device/record_readouts.h"
#include "dialogs/service_dialog_support.h"

namespace marvolen {

TFormServiceDate::TFormServiceDate(QWidget* owner, const ConfigRecordSet& records)
    : TRecordsReadout(owner, records, "FormServiceDate", QStringLiteral("Service date")) {
  GroupBoxServiceDate = MakeGroup(this, "GroupBoxServiceDate", QStringLiteral(" Service Date "));
  auto* dates = new QFormLayout(GroupBoxServiceDate);
  EditFirstInst =
      AddFormField(dates, GroupBoxServiceDate, "EditFirstInst", QStringLiteral("First installation"), 110);
  EditLastChange = AddFormField(dates, GroupBoxServiceDate, "EditLastChange",
                                QStringLiteral("Last battery change"), 110);

  GroupBoxTimeToService = MakeGroup(this, "GroupBoxTimeToService", QStringLiteral(" Time to service "));
  // Builds one months-and-days group. The edits come in as references to pointers so that the call
  // sets the dialog's own members, which FormShow later uses without a null check.
  // GroupBoxTimeToService must exist before the first call, since it becomes the parent.
  auto makeAlarm = [this](const char* name, const QString& caption, const char* months,
                          const char* days, QLineEdit*& monthsEdit, QLineEdit*& daysEdit) {
    QGroupBox* group = MakeGroup(GroupBoxTimeToService, name, caption);
    auto* row = new QHBoxLayout(group);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    monthsEdit = AddLabeledEdit(group, left, months, QStringLiteral("Months"), true, 60);
    daysEdit = AddLabeledEdit(group, right, days, QStringLiteral("Days"), true, 60);
    // The two columns have no owner until addLayout hands them to the row.
    row->addLayout(left);
    row->addLayout(right);
    return group;
  };
  GroupBoxUpsAlarm = makeAlarm("GroupBoxUpsAlarm", QStringLiteral("UPS alarm"), "LabeledEditMonths",
                               "LabeledEditDays", LabeledEditMonths, LabeledEditDays);
  GroupBoxBatteryAlarm =
      makeAlarm("GroupBoxBatteryAlarm", QStringLiteral("Battery alarm"), "LabeledEditMonths2",
                "LabeledEditDays2", LabeledEditMonths2, LabeledEditDays2);
  auto* alarms = new QHBoxLayout(GroupBoxTimeToService);
  alarms->addWidget(GroupBoxUpsAlarm);
  alarms->addWidget(GroupBoxBatteryAlarm);

  LayOut({GroupBoxServiceDate, GroupBoxTimeToService});
}

// Overwrites all six fields, so it can run repeatedly. The unsuffixed edits take the UPS interval
// and those ending in 2 the battery's; swapping them would still compile, as all are plain
// strings.
void TFormServiceDate::FormShow() {
  const ServiceDateReadout r = DescribeServiceDates(records_);
  EditFirstInst->setText(QString::fromStdString(r.firstInst));
  EditLastChange->setText(QString::fromStdString(r.lastChange));
  LabeledEditMonths->setText(QString::fromStdString(r.upsMonths));
  LabeledEditDays->setText(QString::fromStdString(r.upsDays));
  LabeledEditMonths2->setText(QString::fromStdString(r.batteryMonths));
  LabeledEditDays2->setText(QString::fromStdString(r.batteryDays));
}

}  // namespace marvolen
