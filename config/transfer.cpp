/*
 * Moves configurations between memory and a device over a serial link, one request and one reply
 * at a time through Exchange. A download collects everything in a local set and hands it over only
 * once the model code is accepted. An upload first plans its list of writes, then sends them in
 * order. RecordsOfWrites, ReadRecords and AfterWrites work from the same list, so a caller can
 * read written records back and compare them with the expected image. Failures and cancellations
 * end the run early and return a TransferOutcome that tells how far it got.
 */
#include "config/transfer.h"

#include <ctime>
#include <string>

#include "base/debug_log.h"
#include "config/record_codecs.h"

namespace marvolen {
namespace {

// Seven bytes precede the data in a reply. The positions given to DigitAt and TextAt count from
// here, so data position 45 is byte 52.
constexpr std::size_t kDataOffset = 7;

std::uint8_t DigitAt(const std::uint8_t* reply, std::size_t size, std::size_t dataPosition) {
  const std::size_t at = kDataOffset + dataPosition;
  // A missing byte and a non-digit both give 0, which callers cannot tell from a real zero.
  if (at >= size) return 0;
  const std::uint8_t c = reply[at];
  return c >= '0' && c <= '9' ? static_cast<std::uint8_t>(c - '0') : 0;
}

std::string_view TextAt(const std::uint8_t* reply, std::size_t size, std::size_t dataPosition,
                        std::size_t width) {
  const std::size_t at = kDataOffset + dataPosition;
  if (at >= size) return {};
  // The subtraction cannot wrap, since at >= size has already returned. The resulting view points
  // into the reply buffer and must be used while that buffer exists.
  if (width > size - at) width = size - at;
  return std::string_view(reinterpret_cast<const char*>(reply) + at, width);
}

void LogPrepared(const Frame& request) {
  DebugLog("\n Prepared message: " + std::string(request.begin(), request.end()));
}

bool Continue(const TransferProgress& progress, int done, int total) {
  // An unset callback counts as consent; a callback that returns false stops the transfer.
  return !progress || progress(done, total);
}

// A record of -1 marks a failure in the identity or DSP firmware exchange, which belongs to no
// record.
TransferOutcome Failed(ExchangeResult result, int record, std::size_t exchanges) {
  TransferOutcome out;
  out.status = TransferStatus::ExchangeFailed;
  out.exchange = result;
  out.record = record;
  out.exchanges = exchanges;
  return out;
}

}  // namespace

bool IsDownloadedRecord(int record) {
  // These ranges hold 80 + 6 + 49 = 135 records. Together with the two identity exchanges, a
  // complete download takes 137.
  return (record >= 0 && record <= 79) || (record >= 122 && record <= 127) ||
         (record >= 160 && record <= 208);
}

std::vector<int> UploadRecords(bool withPowerRecords) {
  std::vector<int> list;
  // Appends both ends of the range. The calls run in ascending record order, and that is the order
  // in which an upload sends them.
  auto add = [&list](int from, int to) {
    for (int n = from; n <= to; ++n) list.push_back(n);
  };
  // The five power records (1, 2, 57, 58 and 166) go out only on request: 48 records with them, 43
  // without.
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
  // Record 176 has no catalogue name but is sent along with its neighbours.
  add(PowerWalkInDelay, 176);
  add(RelayOutput1, TimerOff);
  list.push_back(RepoInput);
  return list;
}

bool HasPowerRecords(const ConfigRecordSet& set) {
  const std::optional<unsigned> kva = NominalPowerKva(set[NominalPower]);
  // The test for a value has to stand before the dereference. All three powers must be non-zero
  // for the set to count as having power records.
  return kva && *kva != 0 && ReducedPowerVa(set) != 0 && ReducedPowerW(set) != 0;
}

void DecodeIdentityReply(const std::uint8_t* reply, std::size_t size, DeviceIdentity& identity) {
  // The texts take 16 + 16 + 12 characters, which puts the first digit at data position 44. The
  // DSP text is not touched here; it comes from a separate reply through DecodeDspFirmware.
  identity.SetCode(TextAt(reply, size, 0, kCodeWidth));
  identity.SetModel(TextAt(reply, size, 16, kModelWidth));
  identity.SetFirmware(TextAt(reply, size, 32, kFirmwareWidth));
  identity.ioConfiguration = DigitAt(reply, size, 44);
  identity.upsType = DigitAt(reply, size, 45);
  identity.batteryBenches = DigitAt(reply, size, 50);
  identity.batteriesPerBench = DigitAt(reply, size, 51);
}

void DecodeDspFirmware(const std::uint8_t* reply, std::size_t size, DeviceIdentity& identity) {
  // Only the exact length counts as usable, so a refusal ends up here as well and stores the
  // substitute text.
  if (size != kDspFirmwareReplyBytes) {
    identity.SetDspFirmware(kDspFirmwareNotAvailable);
    return;
  }
  std::string text(TextAt(reply, size, 0, kDspFirmwareWidth));
  for (std::size_t i = 7; i <= 11 && i < text.size(); ++i) {
    // In positions 7 to 11, characters above '9' continue the digit sequence. Adding 7 turns ':'
    // (0x3A) into 'A' and '?' into 'F'.
    if (text[i] > '9') text[i] = static_cast<char>(text[i] + 7);
  }
  identity.SetDspFirmware(text);
}

std::uint16_t RecordValueOfReply(const std::uint8_t* reply, std::size_t size) {
  // This 0 looks like a real value, so callers check the reply length before they decode.
  if (size < 11) return 0;
  // Each character carries four bits as 0x30 + value, so ten to fifteen arrive as ':' to '?', not
  // as letters. The characters "1:2?" give 0x1A and 0x2F, hence 0x1A2F.
  const unsigned high = ((reply[7] - 0x30u) * 16u + (reply[8] - 0x30u)) & 0xFFu;
  const unsigned low = ((reply[9] - 0x30u) * 16u + (reply[10] - 0x30u)) & 0xFFu;
  return static_cast<std::uint16_t>(high << 8 | low);
}

const char* TransferOutcome::message() const {
  switch (status) {
    case TransferStatus::Ok:
    case TransferStatus::Cancelled:
      return "";
    case TransferStatus::ExchangeFailed:
      return ExchangeMessage(exchange);
    case TransferStatus::Incompatible:
      return kMsgIncompatibleDevice;
    case TransferStatus::BackupFailed:
      return kMsgBackupFailed;
  }
  return "";
}

TransferOutcome DownloadConfiguration(SerialPortParameter& link, ConfigRecordSet& set,
                                      ConfigContext& context, const TransferProgress& progress) {
  std::size_t exchanges = 0;
  // Working on a separate set leaves the caller's set and context untouched when the download
  // fails, is cancelled or meets an unknown model.
  ConfigRecordSet fresh;
  fresh.Clear();

  // Identity. A refused or cut identity reply holds no identity: it is a failure, not data.
  ++exchanges;
  const ExchangeOutcome gi = Exchange(link, RequestGI(), kIdentityReplyBytes);
  if (!gi.ok()) return Failed(gi.result, -1, exchanges);
  if (gi.reply.size() != kIdentityReplyBytes) return Failed(ExchangeResult::ReceiveFailed, -1, exchanges);
  DecodeIdentityReply(gi.reply.data(), gi.reply.size(), fresh.identity);

  // DSP firmware: a device without a DSP refuses, which only marks the text as unknown.
  ++exchanges;
  const ExchangeOutcome ge = Exchange(link, RequestGE(), kDspFirmwareReplyBytes);
  if (!ge.answered()) return Failed(ge.result, -1, exchanges);
  DecodeDspFirmware(ge.reply.data(), ge.reply.size(), fresh.identity);

  for (int n = 0; n < kRecordCount; ++n) {
    // Records that are not requested are stored as 0xFFFF and still pass through the sum below:
    // 121 of them add 510 each, 61710 in all.
    std::uint16_t value = 0xFFFF;
    if (IsDownloadedRecord(n)) {
      const Frame request = RequestRecordRead(n);
      LogPrepared(request);
      ++exchanges;
      const ExchangeOutcome gm = Exchange(link, request, kWordReplyBytes);
      // A refusal or a reply without the four value characters carries no value; taking one
      // from it would store the check field as a record.
      if (!gm.ok()) return Failed(gm.result, n, exchanges);
      if (gm.reply.size() != kWordReplyBytes) return Failed(ExchangeResult::ReceiveFailed, n, exchanges);
      value = RecordValueOfReply(gm.reply.data(), gm.reply.size());
    }
    AddToRecordSum(fresh, static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF));
    fresh[n] = value;
    // Progress counts all 256 records, including those without an exchange. Returning false after
    // the last one still cancels and discards the download.
    if (!Continue(progress, n + 1, kRecordCount)) {
      TransferOutcome out;
      out.status = TransferStatus::Cancelled;
      out.record = n;
      out.exchanges = exchanges;
      return out;
    }
  }

  TransferOutcome out;
  out.exchanges = exchanges;
  // The model code sits in record 27, so this check needs the records read above. An unknown code
  // drops the whole download.
  const std::optional<int> series = SeriesOfModelCode(ModelCodeOf(fresh));
  if (!series) {
    out.status = TransferStatus::Incompatible;
    out.record = ModelCode;
    return out;
  }
  set = fresh;
  // Four context fields change here. ModelSubtype, NominalBatteryVoltage and ServicePowerEdited
  // keep their earlier values, so a caller that relies on them has to refresh them.
  context.ProductKind = ProductKindOfIdentity(fresh.identity);
  context.ModelSeries = *series;
  context.DownloadedFlag = 1;
  context.DataSource = DataSourceDevice;
  return out;
}

UploadOptions UploadOptions::Today(bool powerRecords) {
  UploadOptions options;
  options.powerRecords = powerRecords;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, while InstallationDateValue expects a full year
  // and months 1 to 12.
  options.year = local.tm_year + 1900;
  options.month = local.tm_mon + 1;
  options.day = local.tm_mday;
  return options;
}

std::vector<RecordWrite> PlannedUploadWrites(const ConfigRecordSet& set, const UploadOptions& options) {
  std::vector<RecordWrite> writes;
  // Both halves must be unset; a date with only one record at 0xFFFF is left alone. If the options
  // hold an unusable date, the other writes are still planned.
  if (set[FirstInstallDate] == 0xFFFF && set[FirstInstallDateDay] == 0xFFFF) {
    // The device learns its first-installation date from the first upload; the set keeps
    // 0xFFFF, so every upload of it writes the date again.
    if (const auto date = InstallationDateValue(options.year, options.month, options.day)) {
      writes.push_back({FirstInstallDate, date->yearMonth});
      writes.push_back({FirstInstallDateDay, date->day});
    }
  }
  // The dates, if any, stay in front. Values are copied now, so later changes to the set do not
  // alter the plan.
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
  // If a record occurs twice, the later write wins, as it would on the device. RecordSum keeps its
  // old value, which matters when whole sets are compared.
  for (const RecordWrite& w : writes) after[w.record] = w.value;
  return after;
}

TransferOutcome ReadRecords(SerialPortParameter& link, const std::vector<int>& records,
                            ConfigRecordSet& set, const TransferProgress& progress) {
  TransferOutcome out;
  const int total = static_cast<int>(records.size());
  for (int i = 0; i < total; ++i) {
    const int n = records[static_cast<std::size_t>(i)];
    const Frame request = RequestRecordRead(n);
    LogPrepared(request);
    ++out.exchanges;
    const ExchangeOutcome gm = Exchange(link, request, kWordReplyBytes);
    if (!gm.ok()) return Failed(gm.result, n, out.exchanges);
    if (gm.reply.size() != kWordReplyBytes) return Failed(ExchangeResult::ReceiveFailed, n, out.exchanges);
    // Values go straight into the caller's set, so a failure or cancellation leaves the records
    // read so far replaced. RecordSum is not adjusted.
    set[n] = RecordValueOfReply(gm.reply.data(), gm.reply.size());
    if (!Continue(progress, i + 1, total)) {
      out.status = TransferStatus::Cancelled;
      out.record = n;
      return out;
    }
  }
  return out;
}

TransferOutcome ReadIdentity(SerialPortParameter& link, DeviceIdentity& identity) {
  TransferOutcome out;
  ++out.exchanges;
  const ExchangeOutcome gi = Exchange(link, RequestGI(), kIdentityReplyBytes);
  if (!gi.ok()) return Failed(gi.result, -1, out.exchanges);
  if (gi.reply.size() != kIdentityReplyBytes) return Failed(ExchangeResult::ReceiveFailed, -1, out.exchanges);
  // Decodes directly into the caller's identity: if the DSP exchange then fails, these fields are
  // already new while the DSP text is still the old one.
  DecodeIdentityReply(gi.reply.data(), gi.reply.size(), identity);
  ++out.exchanges;
  const ExchangeOutcome ge = Exchange(link, RequestGE(), kDspFirmwareReplyBytes);
  if (!ge.answered()) return Failed(ge.result, -1, out.exchanges);
  DecodeDspFirmware(ge.reply.data(), ge.reply.size(), identity);
  return out;
}

TransferOutcome UploadConfiguration(SerialPortParameter& link, const ConfigRecordSet& set,
                                    const UploadOptions& options, const TransferProgress& progress) {
  // The full plan exists before the first exchange, which gives progress its total: 45 writes with
  // dates but without power records.
  const std::vector<RecordWrite> writes = PlannedUploadWrites(set, options);

  TransferOutcome out;
  const int total = static_cast<int>(writes.size());
  for (int i = 0; i < total; ++i) {
    const RecordWrite& w = writes[static_cast<std::size_t>(i)];
    const Frame request = RequestRecordWrite(w.record, w.value);
    LogPrepared(request);
    ++out.exchanges;
    const ExchangeOutcome sm = Exchange(link, request, kAckReplyBytes);
    // Stops at the first write that does not succeed. Nothing is rolled back, so the device keeps
    // the records written before it.
    if (!sm.ok()) return Failed(sm.result, w.record, out.exchanges);
    // Asked only after a successful write, so a cancelled outcome names the last record the device
    // accepted.
    if (!Continue(progress, i + 1, total)) {
      out.status = TransferStatus::Cancelled;
      out.record = w.record;
      return out;
    }
  }
  return out;
}

}  // namespace marvolen
