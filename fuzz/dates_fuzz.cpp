// Installation dates and daily clock times as records and as the editor's "hh:mm" texts: any
// record values decode, any text gathers or is refused, and a date or time that encodes decodes
// back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/record_codecs.h"
#include "config/record_set.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace marvolen;
  if (size >= 4) {
    const auto yearMonth = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
    const auto day = static_cast<std::uint16_t>(data[2] << 8 | data[3]);
    (void)DecodeInstallationDate(yearMonth, day);
    (void)DecodeTimer(yearMonth);
    (void)TimerText(day);
    (void)DescribeTimer(yearMonth);
  }
  if (size >= 6) {
    const int year = static_cast<std::int16_t>(data[0] << 8 | data[1]);
    const int month = static_cast<std::int8_t>(data[2]);
    const int dayOfMonth = static_cast<std::int8_t>(data[3]);
    if (const auto date = InstallationDateValue(year, month, dayOfMonth)) {
      const auto back = DecodeInstallationDate(date->yearMonth, date->day);
      if (!back || static_cast<int>(back->month) != month || static_cast<int>(back->day) != dayOfMonth)
        std::abort();
    }
    if (const auto timer = EncodeTimer(data[4], data[5])) {
      const DailyTimer t = DecodeTimer(*timer);
      if (t.hour != data[4] || t.minute != data[5]) std::abort();
    }
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)TimerFromText(text);
  return 0;
}
