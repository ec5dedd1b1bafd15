// Texts a technician types for the device clock, the service dates and the service alarm
// months, and the clock characters a device returns: any text is read or refused without
// fault, and what is accepted writes back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "device/service_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace marvolen;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const LocalCalendar utc = UtcCalendar();

  // "dd/mm/yyyy hh:mm:ss" as typed, and a date alone as the service date command takes it.
  for (const std::string& typed : {std::string(text), std::string(text) + " 00:00:00"}) {
    const std::time_t value = ParseLocalDateTime(typed, utc);
    if (value < 0) std::abort();
    if (value == 0) continue;
    const std::tm fields = utc.toLocal(value);
    const std::string shown = FormatDateTime(fields);
    // A carried-over date past the last accepted year is refused when typed again; any other
    // accepted time reads back as itself.
    if (fields.tm_year + 1900 <= 2038 && ParseLocalDateTime(shown, utc) != value) std::abort();
    // A service date stored in its record pair shows as the date that was typed.
    if (const auto date = ServiceDateValue(fields))
      if (FormatServiceDate(date->yearMonth, date->day) != FormatDate(fields)) std::abort();
  }

  const MonthsParse months = ParseServiceMonths(text);
  if (months.status == MonthsEntry::Ok) {
    const ServiceInterval interval = DecodeServiceInterval(months.value);
    if (interval.months > static_cast<unsigned>(kMaxServiceMonths) || interval.days != 0 ||
        ServiceIntervalValue(interval.months) != months.value)
      std::abort();
  }

  // Clock characters of a reply: any decode; twelve decimal digits show as a full date and time.
  const std::string shownClock = FormatDeviceClock(DecodeDeviceClock(text));
  bool digits = size >= 12;
  for (std::size_t i = 0; i < 12 && i < size; ++i) digits = digits && text[i] >= '0' && text[i] <= '9';
  if (digits && shownClock.size() != 19) std::abort();
  return 0;
}
