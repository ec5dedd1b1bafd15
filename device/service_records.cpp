/*
 * Translates between the device's wire and record encodings, calendar values and displayed text,
 * and runs the exchanges that read or write the clock and single records. Control runs one way: an
 * operation builds a request frame, passes it to the session's Exchange, checks the result and
 * only then decodes the reply or counts a write. Record writes go through one helper that logs the
 * frame first. The conversions keep no state between calls, so the session is the only thing that
 * the operations share.
 */
#include "device/service_records.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/debug_log.h"
#include "base/local_time.h"
#include "device/device_session.h"
#include "link/frames.h"

namespace marvolen {

namespace {

// Longer input is cut to this many characters before it is parsed, so anything beyond them is
// ignored rather than refused.
constexpr std::size_t kDateTextLimit = 50;
constexpr unsigned kHoursPerMonth = 720;

// A field read as atol reads it (leading blanks and a sign, digits up to the first other
// character; no digits give 0).
long ReadLong(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

// Nibble characters run on from '0' without a gap: '9' gives 9, ':' gives 10 and '?' gives 15. A
// letter is outside that run, so 'A' (0x41 - 0x30 = 17) gives 0.
unsigned ClockDigit(char c) {
  const int v = static_cast<unsigned char>(c) - 0x30;
  return (v >= 0 && v <= 15) ? static_cast<unsigned>(v) : 0u;
}

// The request is logged before it is sent, as every record write of the service features is.
ServiceOutcome WriteLogged(DeviceSession& session, const Frame& request) {
  // The first and last byte of the frame are left out of the logged text, so a request must hold
  // at least two bytes.
  DebugLogF("\n Prepared message: %s",
            std::string(request.begin() + 1, request.end() - 1).c_str());
  const ExchangeOutcome exchange = session.Exchange(request, kAckReplyBytes);
  ServiceOutcome out;
  // The write count stays 0 here; the callers set it once they have seen an accepted result.
  out.result = exchange.result;
  return out;
}

}  // namespace

LocalCalendar SystemCalendar() {
  LocalCalendar c;
  c.toTime = [](std::tm& fields) { return std::mktime(&fields); };
  c.toLocal = LocalTimeOf;
  return c;
}

LocalCalendar UtcCalendar() {
  LocalCalendar c;
  c.toTime = [](std::tm& fields) { return timegm(&fields); };
  // The result goes into a local tm through gmtime_r, so no static buffer is shared between calls.
  c.toLocal = [](std::time_t t) {
    std::tm out{};
    gmtime_r(&t, &out);
    return out;
  };
  return c;
}

// Each separator is searched for after the one before it, so a missing or misplaced one ends the
// parse with 0. For "05/03/24 14:30:00" the pieces are 5, 3, 24, 14, 30 and 0, and the year
// becomes 2024.
std::time_t ParseLocalDateTime(std::string_view text, const LocalCalendar& calendar) {
  const std::string s(text.substr(0, kDateTextLimit));
  const std::size_t slash1 = s.find('/');
  if (slash1 == std::string::npos) return 0;
  const std::size_t slash2 = s.find('/', slash1 + 1);
  if (slash2 == std::string::npos) return 0;
  const std::size_t blank = s.find(' ', slash2 + 1);
  if (blank == std::string::npos) return 0;
  const std::size_t colon1 = s.find(':', blank + 1);
  if (colon1 == std::string::npos) return 0;
  const std::size_t colon2 = s.find(':', colon1 + 1);
  if (colon2 == std::string::npos) return 0;

  const long day = ReadLong(s.substr(0, slash1));
  const long month = ReadLong(s.substr(slash1 + 1, slash2 - slash1 - 1));
  long year = ReadLong(s.substr(slash2 + 1, blank - slash2 - 1));
  const long hours = ReadLong(s.substr(blank + 1, colon1 - blank - 1));
  const long minutes = ReadLong(s.substr(colon1 + 1, colon2 - colon1 - 1));
  const long seconds = ReadLong(s.substr(colon2 + 1));

  // The short year is widened before the range check: 38 becomes 2038 and passes, 39 becomes 2039
  // and is refused.
  if (year < 256) year += 2000;
  if (hours >= 24 || minutes >= 60 || day >= 32 || month < 1 || month > 12 || year < 1970 ||
      year > 2038)
    return 0;
  // A negative field or day 0 would carry backwards into the previous unit and give a date
  // nobody typed.
  if (hours < 0 || minutes < 0 || seconds < 0 || day < 1 || seconds > INT_MAX / 2) return 0;

  std::tm fields{};
  fields.tm_mday = static_cast<int>(day);
  fields.tm_mon = static_cast<int>(month - 1);
  fields.tm_year = static_cast<int>(year - 1900);
  fields.tm_hour = static_cast<int>(hours);
  fields.tm_min = static_cast<int>(minutes);
  fields.tm_sec = static_cast<int>(seconds);
  fields.tm_isdst = -1;  // the zone's own rule for that date
  const std::time_t value = calendar.toTime(fields);
  // Both the -1 of a failed conversion and a time at or before the epoch become 0, the one value
  // that callers test for.
  return value > 0 ? value : 0;
}

// tm counts months from 0 and years from 1900, hence the two offsets.
std::string FormatDateTime(const std::tm& f) {
  char text[64];
  std::snprintf(text, sizeof text, "%02u/%02u/%04u %02u:%02u:%02u",
                static_cast<unsigned>(f.tm_mday), static_cast<unsigned>(f.tm_mon + 1),
                static_cast<unsigned>(f.tm_year + 1900), static_cast<unsigned>(f.tm_hour),
                static_cast<unsigned>(f.tm_min), static_cast<unsigned>(f.tm_sec));
  return text;
}

std::string FormatDate(const std::tm& f) {
  char text[32];
  std::snprintf(text, sizeof text, "%02u/%02u/%04u", static_cast<unsigned>(f.tm_mday),
                static_cast<unsigned>(f.tm_mon + 1), static_cast<unsigned>(f.tm_year + 1900));
  return text;
}

// A pair is decoded only when both of its characters are present, so eleven characters fill five
// fields and leave the seconds at 0. "150324093005" gives 15/03/2024 09:30:05.
DeviceClock DecodeDeviceClock(std::string_view twelve) {
  unsigned pairs[6] = {0, 0, 0, 0, 0, 0};
  for (std::size_t i = 0; i < 6 && 2 * i + 1 < twelve.size(); ++i)
    pairs[i] = ClockDigit(twelve[2 * i]) * 10 + ClockDigit(twelve[2 * i + 1]);
  DeviceClock c;
  c.day = pairs[0];
  c.month = pairs[1];
  c.year = 2000 + pairs[2];
  c.hour = pairs[3];
  c.minute = pairs[4];
  c.second = pairs[5];
  return c;
}

std::string FormatDeviceClock(const DeviceClock& c) {
  char text[64];
  std::snprintf(text, sizeof text, "%02u/%02u/%04u %02u:%02u:%02u", c.day, c.month, c.year,
                c.hour, c.minute, c.second);
  return text;
}

// Hours short of a full day are dropped: 1000 hours are 1 month, and 41 whole days modulo 30 leave
// 11 days. The value 0xFFFF is not treated specially and would read as 91 months, so a caller has
// to test for kRecordNotSet first.
ServiceInterval DecodeServiceInterval(std::uint16_t hours) {
  return ServiceInterval{hours / kHoursPerMonth, (hours / 24u) % 30u};
}

std::uint16_t ServiceIntervalValue(unsigned months) {
  // The limit of 90 months gives 64800, which fits in 16 bits. From 92 months on the product would
  // wrap (66240 becomes 704), so the range must be checked before the call.
  return static_cast<std::uint16_t>((months * kHoursPerMonth) & 0xFFFFu);
}

MonthsParse ParseServiceMonths(std::string_view text) {
  std::size_t first = 0, last = text.size();
  // Blanks around the number are allowed; a line end or another control character is not part
  // of an entry.
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (first < last && blank(text[first])) ++first;
  while (last > first && blank(text[last - 1])) --last;
  const std::string_view t = text.substr(first, last - first);
  MonthsParse out;
  if (t.empty()) {
    out.status = MonthsEntry::Empty;
    return out;
  }
  unsigned value = 0;
  for (char c : t) {
    // Testing the value before it is multiplied keeps it at 909 or less, so a long run of digits
    // cannot overflow. Leading zeros are accepted, and a sign or decimal point ends here as
    // TooLarge.
    if (c < '0' || c > '9' || value > static_cast<unsigned>(kMaxServiceMonths)) {
      out.status = MonthsEntry::TooLarge;
      return out;
    }
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > static_cast<unsigned>(kMaxServiceMonths)) {
    out.status = MonthsEntry::TooLarge;
    return out;
  }
  out.value = ServiceIntervalValue(value);
  return out;
}

// The records hold decimal digits as hex nibbles, so printing in hex shows the date directly. With
// yearMonth 0x2403 and day 0x1500 the parts are 0x15, 0x03 and 0x24 | 0x2000, which print as
// "15/03/2024".
std::string FormatServiceDate(std::uint16_t yearMonth, std::uint16_t day) {
  if (yearMonth == kRecordNotSet) return kMsgNotInitialized;
  char text[32];
  std::snprintf(text, sizeof text, "%02X/%02X/%04X", static_cast<unsigned>(day >> 8),
                static_cast<unsigned>(yearMonth & 0xFF),
                static_cast<unsigned>((yearMonth >> 8) | 0x2000));
  return text;
}

// Both halves must be unset; a pair of which only the year/month was written no longer counts as
// lacking.
bool LacksFirstInstallDate(const ConfigRecordSet& set, const ConfigContext& context) {
  return context.DownloadedFlag != 0 && set[FirstInstallDate] == kRecordNotSet &&
         set[FirstInstallDateDay] == kRecordNotSet;
}

std::optional<InstallationDate> ServiceDateValue(const std::tm& date) {
  return InstallationDateValue(date.tm_year + 1900, date.tm_mon + 1, date.tm_mday);
}

ClockReadOutcome ReadDeviceClock(DeviceSession& session) {
  ClockReadOutcome out;
  const ExchangeOutcome exchange = session.Exchange(RequestGT(), kClockReplyBytes);
  out.result = exchange.result;
  if (!exchange.ok()) return out;
  // Reply bytes 7 to 18: the twelve clock characters.
  if (exchange.reply.size() >= 19)
    out.clock = DecodeDeviceClock(std::string_view(
        reinterpret_cast<const char*>(exchange.reply.data()) + 7, 12));
  return out;
}

// The year is sent as an offset from 2000, so the date must not lie before 2000: the unsigned
// conversion would turn a negative offset into a huge number.
ServiceOutcome SetDeviceClock(DeviceSession& session, const std::tm& local) {
  const Frame request =
      RequestST(static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_mon + 1),
                static_cast<unsigned>(local.tm_year + 1900 - 2000),
                static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                static_cast<unsigned>(local.tm_sec));
  ServiceOutcome out;
  out.result = session.Exchange(request, kAckReplyBytes).result;
  if (out.ok()) out.writes = 1;
  return out;
}

// The day record directly follows the year/month record in both pairs, which is why first + 1 is
// enough.
std::array<RecordWrite, 2> ServiceDateWrites(ServiceDateKind kind, const InstallationDate& value) {
  const int first = FirstRecordOf(kind);
  return {RecordWrite{first, value.yearMonth}, RecordWrite{first + 1, value.day}};
}

ServiceOutcome WriteServiceDate(DeviceSession& session, ServiceDateKind kind,
                                const InstallationDate& value,
                                const std::function<void(int)>& afterWrite) {
  const std::array<RecordWrite, 2> writes = ServiceDateWrites(kind, value);
  ServiceOutcome out = WriteLogged(session, RequestRecordWrite(writes[0].record, writes[0].value));
  if (!out.ok()) return out;
  out.writes = 1;
  if (afterWrite) afterWrite(1);
  const ServiceOutcome second =
      WriteLogged(session, RequestRecordWrite(writes[1].record, writes[1].value));
  // Only the result is taken over from the second write. If it fails, the count still says 1,
  // which tells the caller that the pair is half written.
  out.result = second.result;
  if (!out.ok()) return out;
  out.writes = 2;
  if (afterWrite) afterWrite(2);
  return out;
}

RecordReadOutcome ReadRecordValue(DeviceSession& session, int record) {
  RecordReadOutcome out;
  const ExchangeOutcome exchange = session.Exchange(RequestRecordRead(record), kWordReplyBytes);
  out.result = exchange.result;
  if (!exchange.ok()) return out;
  // Reply bytes 7 to 10: the four nibble characters of the value, most significant first.
  std::uint16_t value = 0;
  // Each character shifts the earlier ones up by four bits: "02=0" gives 0, 2, 13, 0 and so
  // 0x02D0, which is 720.
  for (std::size_t i = 7; i < 11 && i < exchange.reply.size(); ++i)
    value = static_cast<std::uint16_t>(value << 4 | (ClockDigit(static_cast<char>(exchange.reply[i])) & 0xF));
  out.value = value;
  return out;
}

ServiceOutcome WriteRecordValue(DeviceSession& session, int record, std::uint16_t value) {
  ServiceOutcome out = WriteLogged(session, RequestRecordWrite(record, value));
  if (out.ok()) out.writes = 1;
  return out;
}

}  // namespace marvolen
