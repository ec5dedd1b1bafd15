/*
 * Moves a device's identity and its 16-bit records over a serial link, one request and one reply
 * at a time, and turns the fixed-position reply characters into texts, digits and values. A full
 * download asks for the identity first, then the DSP firmware, then the records in index order,
 * and hands its result over only when the model is recognised. The partial read and the write work
 * through a caller's list instead and take effect record by record. Every transfer stops at the
 * first failed exchange or when the progress callback returns false, and its outcome tells which
 * record it had reached.
 */
#include "device/transfer.h"

#include <string>

#include "base/debug_log.h"

namespace marvolen {
namespace {

// Bytes before the data part of a reply; field positions below count from here, so data position
// 16 is reply byte 23.
constexpr std::size_t kDataOffset = 7;

// Gives 0 for a missing or non-digit character as well as for '0', so a caller cannot tell these
// apart.
std::uint8_t DigitAt(const std::uint8_t* reply, std::size_t size, std::size_t dataPosition) {
  const std::size_t at = kDataOffset + dataPosition;
  if (at >= size) return 0;
  const std::uint8_t c = reply[at];
  return c >= '0' && c <= '9' ? static_cast<std::uint8_t>(c - '0') : 0;
}

// The view points into the reply buffer and is valid only as long as that is. A field cut by the
// end of the reply is shortened: 20 bytes, position 0 and width 16 give 13 characters.
std::string_view TextAt(const std::uint8_t* reply, std::size_t size, std::size_t dataPosition,
                        std::size_t width) {
  const std::size_t at = kDataOffset + dataPosition;
  if (at >= size) return {};
  if (width > size - at) width = size - at;
  return std::string_view(reinterpret_cast<const char*>(reply) + at, width);
}

void LogPrepared(const Frame& request) {
  DebugLog("\n Prepared message: " + std::string(request.begin(), request.end()));
}

bool Continue(const TransferProgress& progress, int done, int total) {
  return !progress || progress(done, total);
}

// Callers count an exchange before making it, so the total includes the one that failed. A record
// of -1 means the failure came in an identity request, before any record.
TransferOutcome Failed(ExchangeResult result, int record, std::size_t exchanges) {
  TransferOutcome out;
  out.status = TransferStatus::ExchangeFailed;
  out.exchange = result;
  out.record = record;
  out.exchanges = exchanges;
  return out;
}

}  // namespace

void DecodeIdentityReply(const std::uint8_t* reply, std::size_t size, DeviceIdentity& identity) {
  identity.SetCode(TextAt(reply, size, 0, kCodeWidth));
  identity.SetModel(TextAt(reply, size, 16, kModelWidth));
  identity.SetFirmware(TextAt(reply, size, 32, kFirmwareWidth));
  identity.ioConfiguration = DigitAt(reply, size, 44);
  identity.upsType = DigitAt(reply, size, 45);
  identity.batteryBenches = DigitAt(reply, size, 50);
  identity.batteriesPerBench = DigitAt(reply, size, 51);
}

void DecodeDspFirmware(const std::uint8_t* reply, std::size_t size, DeviceIdentity& identity) {
  // The length alone decides: a reply of any other size, such as a refusal, gives the fixed text.
  if (size != kDspFirmwareReplyBytes) {
    identity.SetDspFirmware(kDspFirmwareNotAvailable);
    return;
  }
  std::string text(TextAt(reply, size, 0, kDspFirmwareWidth));
  // In these positions the digits above 9 arrive as the characters that follow '9' in ASCII;
  // adding 7 turns ':' (0x3A) into 'A' (0x41) and '?' into 'F'.
  for (std::size_t i = 7; i <= 11 && i < text.size(); ++i) {
    if (text[i] > '9') text[i] = static_cast<char>(text[i] + 7);
  }
  identity.SetDspFirmware(text);
}

// Each character carries four bits as 0x30 plus the value, so 10 to 15 arrive as ':' to '?'.
// "00>6" gives 0, 0, 14, 6, that is 0x00E6 or 230. The 0 for a short reply looks like a real
// value, which is why callers check the length first.
std::uint16_t RecordValueOfReply(const std::uint8_t* reply, std::size_t size) {
  if (size < 11) return 0;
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

// Everything is collected in a local set, so a failure, a cancel or an unknown model leaves the
// caller's set and context as they were.
TransferOutcome DownloadConfiguration(SerialPortParameter& link, ConfigRecordSet& set,
                                      ConfigContext& context, const TransferProgress& progress) {
  std::size_t exchanges = 0;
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
    // A record that is not downloaded keeps this value, and still enters the sum and the progress
    // count.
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
    // A cancel counts even after the last record: the complete download is then dropped.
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
  // The model code comes from the downloaded records, so this check has to wait until the loop is
  // done.
  const std::optional<int> series = SeriesOfModelCode(ModelCodeOf(fresh));
  if (!series) {
    out.status = TransferStatus::Incompatible;
    out.record = ModelCode;
    return out;
  }
  set = fresh;
  context.ProductKind = ProductKindOfIdentity(fresh.identity);
  context.ModelSeries = *series;
  context.DownloadedFlag = 1;
  context.DataSource = DataSourceDevice;
  return out;
}

// Values go straight into the caller's set, so those read before a failure or cancel stay there.
// An empty list succeeds without any exchange.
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
    set[n] = RecordValueOfReply(gm.reply.data(), gm.reply.size());
    if (!Continue(progress, i + 1, total)) {
      out.status = TransferStatus::Cancelled;
      out.record = n;
      return out;
    }
  }
  return out;
}

// The first reply is decoded before the second request goes out, so a link failure on the DSP
// firmware leaves the other identity fields already updated.
TransferOutcome ReadIdentity(SerialPortParameter& link, DeviceIdentity& identity) {
  TransferOutcome out;
  ++out.exchanges;
  const ExchangeOutcome gi = Exchange(link, RequestGI(), kIdentityReplyBytes);
  if (!gi.ok()) return Failed(gi.result, -1, out.exchanges);
  if (gi.reply.size() != kIdentityReplyBytes) return Failed(ExchangeResult::ReceiveFailed, -1, out.exchanges);
  DecodeIdentityReply(gi.reply.data(), gi.reply.size(), identity);
  ++out.exchanges;
  const ExchangeOutcome ge = Exchange(link, RequestGE(), kDspFirmwareReplyBytes);
  if (!ge.answered()) return Failed(ge.result, -1, out.exchanges);
  DecodeDspFirmware(ge.reply.data(), ge.reply.size(), identity);
  return out;
}

// Writes go out in list order and are not undone: after a failure or cancel the device keeps the
// earlier ones. On failure the outcome names the record whose write failed, on cancel the last one
// acknowledged.
TransferOutcome WriteRecords(SerialPortParameter& link, const std::vector<RecordWrite>& writes,
                             const TransferProgress& progress) {
  TransferOutcome out;
  const int total = static_cast<int>(writes.size());
  for (int i = 0; i < total; ++i) {
    const RecordWrite& w = writes[static_cast<std::size_t>(i)];
    const Frame request = RequestRecordWrite(w.record, w.value);
    LogPrepared(request);
    ++out.exchanges;
    const ExchangeOutcome sm = Exchange(link, request, kAckReplyBytes);
    if (!sm.ok()) return Failed(sm.result, w.record, out.exchanges);
    if (!Continue(progress, i + 1, total)) {
      out.status = TransferStatus::Cancelled;
      out.record = w.record;
      return out;
    }
  }
  return out;
}

// The options act only through the planned list, which fixes both the records written and their
// order.
TransferOutcome UploadConfiguration(SerialPortParameter& link, const ConfigRecordSet& set,
                                    const UploadOptions& options, const TransferProgress& progress) {
  return WriteRecords(link, PlannedUploadWrites(set, options), progress);
}

}  // namespace marvolen
