// The device's clock and its service bookkeeping: the real-time clock (GT/ST), the
// first-installation and last-battery-change dates (records 169-172) and the UPS and battery
// service alarm intervals (records 180/181).
//
// Decoders and encoders are pure functions; the operations take the open DeviceSession, build
// their requests with the frame builders, run them through its one Exchange helper and return an
// outcome whose message comes from ExchangeMessage. The front end disconnects first, then shows
// the message.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/record_set.h"
#include "config/upload_plan.h"
#include "link/connection.h"

namespace marvolen {

class DeviceSession;

// ---- Local calendar ----

// The two conversions between local calendar fields and time values. The system form uses the
// C library's mktime and LocalTimeOf (base/local_time.h) in the process's time zone; tests install
// a fixed zone.
struct LocalCalendar {
  // Normalises the fields (overflowing seconds, minutes, hours, days carry over) and returns the
  // time value, -1 when it cannot be represented; tm_isdst is set by the caller.
  std::function<std::time_t(std::tm&)> toTime;
  // Breaks a time value down into local calendar fields.
  std::function<std::tm(std::time_t)> toLocal;
};
LocalCalendar SystemCalendar();
// Calendar in UTC (timegm/gmtime_r): no daylight saving, for tests and for the simulator.
LocalCalendar UtcCalendar();

// "dd/mm/yyyy hh:mm:ss" (or a year below 256 counted from 2000) to a time value; 0 when the
// text is invalid. Fields are read as atol reads them; hours 24 or more, minutes 60 or more, a
// day of 32 or more, a month outside 1..12, a year outside 1970..2038, a negative field or a day
// 0 make the text invalid. Excess seconds, minutes, hours and days carry over as mktime does
// (31/04/2021 is 1 May 2021).
std::time_t ParseLocalDateTime(std::string_view text, const LocalCalendar& calendar = SystemCalendar());

// "%02u/%02u/%04u %02u:%02u:%02u" of day, month, year, hour, minute, second.
std::string FormatDateTime(const std::tm& fields);
// "%02u/%02u/%04u" of day, month, year.
std::string FormatDate(const std::tm& fields);

// ---- Device clock ----

struct DeviceClock {
  unsigned day = 0, month = 0, year = 2000, hour = 0, minute = 0, second = 0;
};
// The twelve clock characters of a GT reply (day, month, year within the century, hours,
// minutes, seconds; two digits each, every character a nibble character, anything outside
// '0'..'?' counting as 0). Fewer than twelve characters give the fields that are there.
DeviceClock DecodeDeviceClock(std::string_view twelve);
// "%02u/%02u/%04u %02u:%02u:%02u".
std::string FormatDeviceClock(const DeviceClock& clock);

// ---- Service alarms ----

constexpr int kUpsServiceInterval = 180;
constexpr int kBatteryServiceInterval = 181;
constexpr std::uint16_t kRecordNotSet = 0xFFFF;
constexpr int kMaxServiceMonths = 90;
constexpr int kProposedServiceMonths = 36;

// The interval record counts hours; a month is 720 hours (30 days of 24 hours).
struct ServiceInterval {
  unsigned months = 0;
  unsigned days = 0;
};
ServiceInterval DecodeServiceInterval(std::uint16_t hours);
// Record value of a number of months (0..90): months x 720.
std::uint16_t ServiceIntervalValue(unsigned months);

// What an entry of the months field means: the record value, or why it is refused.
enum class MonthsEntry { Ok, Empty, TooLarge };
struct MonthsParse {
  MonthsEntry status = MonthsEntry::Ok;
  std::uint16_t value = 0;
};
// Trims blanks; empty gives Empty; a whole decimal number 0..90 gives its value; anything else
// (above 90, negative, not a whole number) gives TooLarge, whose message states the limit.
MonthsParse ParseServiceMonths(std::string_view text);
constexpr const char* kMsgFieldEmpty = "The field is empty";
constexpr const char* kMsgMaximumMonths = "Maximum months are 90!";

// ---- Service dates ----

enum class ServiceDateKind { FirstInstallation, LastBatteryChange };
inline int FirstRecordOf(ServiceDateKind kind) {
  return kind == ServiceDateKind::FirstInstallation ? FirstInstallDate : LastBatteryChangeDate;
}
constexpr const char* kMsgNotInitialized = "Not initialized";
constexpr const char* kMsgBadDateFormat = "Bad date format";

// The date held in a record pair as the service date dialog shows it: "Not initialized" when
// the year/month record is 0xFFFF, else "%02X/%02X/%04X" of the day, the month and the year.
std::string FormatServiceDate(std::uint16_t yearMonth, std::uint16_t day);

// True when the configuration was read from the device and holds no first-installation date:
// records 169 and 170 both 0xFFFF.
bool LacksFirstInstallDate(const ConfigRecordSet& set, const ConfigContext& context);

// ---- Operations on the open connection ----

struct ClockReadOutcome {
  ExchangeResult result = ExchangeResult::Ok;
  DeviceClock clock;
  bool ok() const { return result == ExchangeResult::Ok; }
  const char* message() const { return ExchangeMessage(result); }
};
// GT: reads the device clock. A refusal counts as a failure.
ClockReadOutcome ReadDeviceClock(DeviceSession& session);

struct ServiceOutcome {
  ExchangeResult result = ExchangeResult::Ok;
  int writes = 0;  // accepted writes before the outcome
  bool ok() const { return result == ExchangeResult::Ok; }
  const char* message() const { return ExchangeMessage(result); }
};
// ST with the local calendar fields (day, month, year - 2000, hours, minutes, seconds).
ServiceOutcome SetDeviceClock(DeviceSession& session, const std::tm& local);

// Record values of a date for a record pair (config: InstallationDateValue): nullopt for a date
// outside 2000..2099, which the pair cannot hold.
std::optional<InstallationDate> ServiceDateValue(const std::tm& date);

// The two record writes of a date, in the order WriteServiceDate sends them: the year/month
// record, then the day record.
std::array<RecordWrite, 2> ServiceDateWrites(ServiceDateKind kind, const InstallationDate& value);

// Writes a date into a record pair (169/170 or 171/172): first year/month, then day and 0; each
// request is logged as "Prepared message". `afterWrite` runs after each accepted write with the
// number of writes done. A failure on the second record leaves the first one written.
ServiceOutcome WriteServiceDate(DeviceSession& session, ServiceDateKind kind,
                                const InstallationDate& value,
                                const std::function<void(int)>& afterWrite = {});

struct RecordReadOutcome {
  ExchangeResult result = ExchangeResult::Ok;
  std::uint16_t value = 0;
  bool ok() const { return result == ExchangeResult::Ok; }
  const char* message() const { return ExchangeMessage(result); }
};
// GM of one configuration record. A refusal counts as a failure.
RecordReadOutcome ReadRecordValue(DeviceSession& session, int record);
// SM of one configuration record.
ServiceOutcome WriteRecordValue(DeviceSession& session, int record, std::uint16_t value);

}  // namespace marvolen
