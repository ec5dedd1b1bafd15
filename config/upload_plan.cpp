/*
 * Decides which configuration records travel in a download or an upload and turns a record set
 * into an ordered list of writes. PlannedUploadWrites puts an optional first-installation date
 * ahead of the list from UploadRecords; callers can hand its result to RecordsOfWrites for the
 * record numbers and to AfterWrites for the resulting set. No state is kept between calls, and the
 * only outside input is the local clock read by Today.
 */
#include "config/upload_plan.h"

#include <ctime>

#include "base/local_time.h"
#include "config/record_codecs.h"

namespace marvolen {

// The ranges hold 80, 6 and 49 records, 135 together, which is kDownloadedRecordCount; changing a
// range means changing that constant.
bool IsDownloadedRecord(int record) {
  return (record >= 0 && record <= 79) || (record >= 122 && record <= 127) ||
         (record >= 160 && record <= 208);
}

std::vector<int> UploadRecords(bool withPowerRecords) {
  std::vector<int> list;
  auto add = [&list](int from, int to) {
    for (int n = from; n <= to; ++n) list.push_back(n);
  };
  if (withPowerRecords) add(1, 2);
  list.push_back(InternalCapacity);
  list.push_back(NominalVoltage);
  add(GeneralFlags, BatteryLowTime);
  list.push_back(AutorestartVoltage);
  add(AutonomyLimit, OptionFlags);
  add(InternalChargerCurrent, ExternalCapacity);
  if (withPowerRecords) add(ReducedPowerVaHigh, ReducedPowerWHigh);
  add(ChargeProfile, RechargingCurrent);
  if (withPowerRecords) list.push_back(NominalPower);
  list.push_back(InputContact);
  add(PowerWalkInDelay, 176);
  add(RelayOutput1, TimerOff);
  list.push_back(RepoInput);
  return list;
}

bool HasPowerRecords(const ConfigRecordSet& set) {
  const std::optional<unsigned> kva = NominalPowerKva(set[NominalPower]);
  return kva && *kva != 0 && ReducedPowerVa(set) != 0 && ReducedPowerW(set) != 0;
}

UploadOptions UploadOptions::Today(bool powerRecords) {
  UploadOptions options;
  options.powerRecords = powerRecords;
  const std::tm local = LocalTimeNow();
  options.year = local.tm_year + 1900;
  options.month = local.tm_mon + 1;
  options.day = local.tm_mday;
  return options;
}

std::vector<RecordWrite> PlannedUploadWrites(const ConfigRecordSet& set, const UploadOptions& options) {
  std::vector<RecordWrite> writes;
  // Both halves must be 0xFFFF: a set with only one of them blank gets no date write, nor does a
  // date for which InstallationDateValue returns nothing.
  if (set[FirstInstallDate] == 0xFFFF && set[FirstInstallDateDay] == 0xFFFF) {
    // The device learns its first-installation date from the first upload; the set keeps
    // 0xFFFF, so every upload of it writes the date again.
    if (const auto date = InstallationDateValue(options.year, options.month, options.day)) {
      writes.push_back({FirstInstallDate, date->yearMonth});
      writes.push_back({FirstInstallDateDay, date->day});
    }
  }
  for (int n : UploadRecords(options.powerRecords)) writes.push_back({n, set[n]});
  return writes;
}

std::vector<int> RecordsOfWrites(const std::vector<RecordWrite>& writes) {
  std::vector<int> records;
  records.reserve(writes.size());
  for (const RecordWrite& w : writes) records.push_back(w.record);
  return records;
}

ConfigRecordSet AfterWrites(const ConfigRecordSet& set, const std::vector<RecordWrite>& writes) {
  ConfigRecordSet after = set;
  // Writes apply in list order, so a later write to the same record wins.
  for (const RecordWrite& w : writes) after[w.record] = w.value;
  return after;
}

}  // namespace marvolen
