// Which records a download reads and an upload writes, and the writes an upload of a set sends.
// Pure data: the exchanges that carry them are in device/transfer.h.
#pragma once

#include <cstdint>
#include <vector>

#include "config/record_set.h"

namespace marvolen {

// True for the records a download reads from the device (0-79, 122-127, 160-208).
bool IsDownloadedRecord(int record);
constexpr int kDownloadedRecordCount = 135;

// The records an upload writes, in order; with the power records 1, 2, 57, 58 and 166 in their
// places when asked for.
std::vector<int> UploadRecords(bool withPowerRecords);

// True when the set holds power values worth writing: a valid nominal kVA entry (record 166) and
// non-zero reduced apparent and active powers (records 57:1 and 58:2).
bool HasPowerRecords(const ConfigRecordSet& set);

struct UploadOptions {
  bool powerRecords = false;  // also write records 1, 2, 57, 58 and 166
  // Today's date for the first-installation date (local calendar date).
  int year = 2000;
  int month = 1;
  int day = 1;
  // Fills the date from the local clock.
  static UploadOptions Today(bool powerRecords);
};

// One record write of an upload.
struct RecordWrite {
  int record;
  std::uint16_t value;
};
// Every write an upload of `set` sends, in order: the first-installation date (records 169 and
// 170) when the set has none (both 0xFFFF; the set itself keeps 0xFFFF), then the upload list
// with the set's values.
std::vector<RecordWrite> PlannedUploadWrites(const ConfigRecordSet& set, const UploadOptions& options);
// The record numbers of those writes, in order.
std::vector<int> RecordsOfWrites(const std::vector<RecordWrite>& writes);
// The set as the device holds it after those writes succeeded (the set with the date filled in).
ConfigRecordSet AfterWrites(const ConfigRecordSet& set, const std::vector<RecordWrite>& writes);

}  // namespace marvolen
