// The window's service dialogs: the clock (one dialog, kept from its first use), the
// installation dates and service alarms (a new dialog for each use, a child of the window while
// it is open), and the read-only service date, statistics and identification dialogs, which get
// a copy of the current record set.
#include <ctime>

#include "app/form_config.h"
#include "base/local_time.h"
#include "dialogs/dialog_inserttime.h"
#include "dialogs/dialog_servicealarm.h"
#include "dialogs/dialog_servicedate.h"
#include "dialogs/dialog_settime.h"
#include "dialogs/dialog_settings.h"
#include "dialogs/dialog_statistics.h"

namespace marvolen {

std::tm TFormConfig::PcLocalTime() const {
  return options_.localTime ? options_.localTime() : LocalTimeNow();
}

std::time_t TFormConfig::CalendarNow() const {
  return options_.clock ? options_.clock() : std::time(nullptr);
}

void TFormConfig::DeviceRecordWritten(int record, std::uint16_t value) {
  if (context_.DataSource != DataSourceDevice || record < 0 || record >= kRecordCount) return;
  records_[record] = value;
}

void TFormConfig::ActionSetClockExecute() {
  TFormSetTime* dialog = SetTimeDialog();
  dialog->SetProductKind(context_.ProductKind);
  dialog->exec();
}

namespace {

void RunInsertTime(TFormConfig* window, ServiceDateKind kind) {
  TFormInsertTime dialog(window, window, kind);
  dialog.exec();
}

void RunServiceAlarm(TFormConfig* window, bool battery) {
  TFormServiceAlarm dialog(window, window, battery);
  dialog.exec();
}

}  // namespace

void TFormConfig::ActionSetFirstInstExecute() { RunInsertTime(this, ServiceDateKind::FirstInstallation); }

void TFormConfig::ActionSetLastBatteryExecute() {
  RunInsertTime(this, ServiceDateKind::LastBatteryChange);
}

void TFormConfig::ActionServiceAlarmExecute() { RunServiceAlarm(this, false); }

void TFormConfig::ActionBatteryAlarmExecute() { RunServiceAlarm(this, true); }

void TFormConfig::ActionDateExecute() {
  TFormServiceDate dialog(this, records_);
  dialog.exec();
}

void TFormConfig::ActionStatisticsExecute() {
  TFormStatistics dialog(this, records_);
  dialog.exec();
}

void TFormConfig::ActionSettingsExecute() {
  TFormSettings dialog(this, records_);
  dialog.exec();
}

}  // namespace marvolen
