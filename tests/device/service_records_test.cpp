// The clock and service bookkeeping of the core: the date text conversion with its mktime-like
// carrying, the decoders and encoders, the readouts of the read-only dialogs, and the device
// operations over a real pty against the simulated device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "link/port_name.h"
#include "device/device_session.h"
#include "device/record_readouts.h"
#include "device/service_records.h"
#include "link/frames.h"
#include "sim/pty_carrier.h"
#include "sim/sim_device.h"
#include "tests/support/short_timings.h"

namespace marvolen {
namespace {

// Returns a string of its own, so the result stays valid after the frame it was taken from is
// gone.
std::string Data(const Frame& f) { return std::string(FrameData(f.data(), f.size())); }

// Breaks a time down without the process's zone, to match times that were parsed with
// UtcCalendar().
std::tm Utc(std::time_t t) {
  std::tm f{};
  gmtime_r(&t, &f);
  return f;
}

// ---- ParseLocalDateTime ----

TEST(ParseLocalDateTime, AcceptsAndNormalisesAsMktimeDoes) {
  const LocalCalendar utc = UtcCalendar();
  struct Case {
    const char* text;
    const char* expected;  // FormatDateTime of the result
  } cases[] = {
      {"25/12/2020 10:20:30", "25/12/2020 10:20:30"},
      {"25/12/20 10:20:30", "25/12/2020 10:20:30"},   // a year below 256 counts from 2000
      {"31/04/2021 10:00:00", "01/05/2021 10:00:00"}, // a 31st of a 30-day month
      {"31/02/2021 00:00:00", "03/03/2021 00:00:00"},
      {"28/02/2021 23:59:75", "01/03/2021 00:00:15"}, // seconds have no upper limit
      {" 1/ 1/1970 00:00:01", "01/01/1970 00:00:01"},
      {"31/12/2038 23:59:59", "31/12/2038 23:59:59"},
      {"7/3/2021 8:5:9 trailing", "07/03/2021 08:05:09"}, // atol stops at the first non-digit
  };
  // Each text goes to a time and back, so the carrying shows in the result: February 2021 has 28
  // days, so its 31st lies three days past the end and becomes 3 March.
  for (const Case& c : cases) {
    const std::time_t t = ParseLocalDateTime(c.text, utc);
    // Zero is the parser's answer for refused text, so an accepted time has to be above it. One
    // second past the start of 1970 is therefore the earliest time that can be entered.
    ASSERT_GT(t, 0) << c.text;
    EXPECT_EQ(FormatDateTime(Utc(t)), c.expected) << c.text;
  }
  EXPECT_EQ(ParseLocalDateTime("25/12/2020 10:20:30", utc), ParseLocalDateTime("25/12/20 10:20:30", utc));
}

// Fields are checked against fixed ranges before the calendar carries anything: day 32 is refused,
// although the 31st of a short month is accepted and moved on. Seconds are refused when negative
// but have no upper bound, and years end with 2038.
TEST(ParseLocalDateTime, RefusesWhatIsNotADateAndTime) {
  const LocalCalendar utc = UtcCalendar();
  for (const char* text :
       {"25/12/2020", "25-12-2020 10:00:00", "25/12/2020 24:00:00", "10/13/2020 10:00:00",
        "01/01/2039 00:00:00", "31/12/2039 23:59:59", "15/06/2039 12:00:00", "25/12/2020 10:60:00",
        "32/12/2020 10:00:00", "25/00/2020 10:00:00", "25/12/1969 10:00:00", "01/01/1970 00:00:00",
        "25/12/2020 10:00", "", "//  ::", "00/12/2020 10:00:00", "25/12/2020 -1:00:00",
        "25/12/2020 10:-5:00", "25/12/2020 10:00:-1"})
    EXPECT_EQ(ParseLocalDateTime(text, utc), 0) << '"' << text << '"';
  // Only the first 50 characters count: the time beyond them is missing.
  EXPECT_EQ(ParseLocalDateTime(std::string("25/12/2020") + std::string(45, ' ') + "10:00:00", utc), 0);
}

// The system calendar works in the process's zone: the entered hour comes back when the result
// is broken down as local time, in summer and in winter.
TEST(ParseLocalDateTime, SystemCalendarKeepsTheEnteredLocalHour) {
  // The value is copied before setenv, which may invalidate the pointer from getenv. Afterwards
  // the pointer serves only to tell whether TZ was set at all.
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  // In a POSIX zone text "-1" means one hour east of UTC. Summer time runs from the last Sunday of
  // March to the last Sunday of October. The rule is spelled out in full, so no zone database is
  // needed, and tzset makes the C library take it over.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  const LocalCalendar local = SystemCalendar();
  // One date falls in summer time and one in winter, so a conversion with a single fixed offset
  // would be an hour out for one of them.
  for (const char* text : {"15/07/2021 10:20:30", "15/01/2021 10:20:30"}) {
    const std::time_t t = ParseLocalDateTime(text, local);
    ASSERT_GT(t, 0);
    EXPECT_EQ(FormatDateTime(local.toLocal(t)), std::string(text));
  }
  // July is two hours ahead of UTC in this zone, so 10:00 local and 08:00 UTC are the same
  // instant.
  EXPECT_EQ(ParseLocalDateTime("15/07/2021 10:00:00", local),
            ParseLocalDateTime("15/07/2021 08:00:00", UtcCalendar()));
  // A variable that was not set is removed again instead of being set to empty text, because an
  // empty TZ selects UTC and not the system's zone.
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

// ---- Decoders and encoders ----

TEST(DeviceClock, DecodesNibbleCharactersInPairs) {
  // The twelve characters are day, month, year, hour, minute and second, two each, with the year
  // counted from 2000.
  EXPECT_EQ(FormatDeviceClock(DecodeDeviceClock("251220102030")), "25/12/2020 10:20:30");
  // ':' is 10, so ":0" is 100; characters outside '0'..'?' count as 0.
  const DeviceClock c = DecodeDeviceClock("0:01A1000000");
  // The pair "0:" is 0 x 10 + 10 = 10. A units character above 9 is added as it is and not
  // refused.
  EXPECT_EQ(c.day, 10u);
  EXPECT_EQ(c.month, 1u);
  EXPECT_EQ(c.year, 2001u);  // "A1": 'A' counts as 0
}

TEST(ServiceAlarm, IntervalInMonthsAndDays) {
  // A month counts 720 and a day 24: 36 x 720 = 25920. For 1000, one month leaves 280, which is 11
  // whole days, and the remaining 16 are dropped.
  EXPECT_EQ(DecodeServiceInterval(25920).months, 36u);
  EXPECT_EQ(DecodeServiceInterval(25920).days, 0u);
  EXPECT_EQ(DecodeServiceInterval(1000).months, 1u);
  EXPECT_EQ(DecodeServiceInterval(1000).days, 11u);
  EXPECT_EQ(ServiceIntervalValue(90), 64800);
  // After the leading "10" come the record number and the value as nibble characters, each '0'
  // plus the nibble: ";4" is 0xB4 = 180, and "?=20" is 0xFD20 = 64800.
  EXPECT_EQ(Data(RequestRecordWrite(kUpsServiceInterval, ServiceIntervalValue(90))), "10;4?=20");
  EXPECT_EQ(Data(RequestRecordWrite(kBatteryServiceInterval, kRecordNotSet)), "10;5????");
}

TEST(ServiceAlarm, MonthsEntry) {
  struct Case {
    const char* text;
    MonthsEntry status;
    std::uint16_t value;
  } cases[] = {
      {"", MonthsEntry::Empty, 0},        {"   ", MonthsEntry::Empty, 0},
      {"0", MonthsEntry::Ok, 0},          {" 36 ", MonthsEntry::Ok, 25920},
      {"90", MonthsEntry::Ok, 64800},     {"91", MonthsEntry::TooLarge, 0},
      {"-1", MonthsEntry::TooLarge, 0},   {"1.5", MonthsEntry::TooLarge, 0},
      {"12a", MonthsEntry::TooLarge, 0},  {"99999999999999999999", MonthsEntry::TooLarge, 0},
      {"5\n", MonthsEntry::TooLarge, 0},  {"\n5", MonthsEntry::TooLarge, 0},
      {"\t5\t", MonthsEntry::Ok, 3600},
  };
  for (const Case& c : cases) {
    // TooLarge stands for everything that is neither blank nor a whole number from 0 to 90, so
    // letters, signs and fractions end there too. Spaces and tabs around the number are dropped,
    // but a line break is not.
    const MonthsParse p = ParseServiceMonths(c.text);
    EXPECT_EQ(p.status, c.status) << c.text;
    // The value is compared only for accepted entries; the zeros in the other rows of the table
    // are fillers.
    if (c.status == MonthsEntry::Ok) {
      EXPECT_EQ(p.value, c.value) << c.text;
    }
  }
}

TEST(ServiceDate, RecordPairs) {
  std::tm date{};
  // A tm counts years from 1900 and months from 0, so these fields mean 7 March 2021.
  date.tm_year = 121;
  date.tm_mon = 2;
  date.tm_mday = 7;
  const auto value = ServiceDateValue(date);
  ASSERT_TRUE(value);
  // The date is stored with its decimal digits as nibbles: 0x2103 for year 21 and month 03, and
  // 0x0700 with the day in the high byte. ":9" is record 0xA9 = 169, and "::" below is 0xAA = 170.
  EXPECT_EQ(Data(RequestRecordWrite(FirstInstallDate, value->yearMonth)), "10:92103");
  EXPECT_EQ(Data(RequestRecordWrite(FirstInstallDateDay, value->day)), "10::0700");
  EXPECT_EQ(FormatServiceDate(value->yearMonth, value->day), "07/03/2021");
  // An unset year and month decide the text, even beside a usable day.
  EXPECT_EQ(FormatServiceDate(0xFFFF, 0x0700), "Not initialized");
  date.tm_year = 99;  // 1999: the pair holds years 2000 to 2099 only
  EXPECT_FALSE(ServiceDateValue(date));

  ConfigRecordSet set;
  set.Clear();
  ConfigContext context;
  set[FirstInstallDate] = set[FirstInstallDateDay] = 0xFFFF;
  EXPECT_FALSE(LacksFirstInstallDate(set, context));  // not read from the device
  context.DownloadedFlag = 1;
  EXPECT_TRUE(LacksFirstInstallDate(set, context));
  // The date counts as lacking only while both records are 0xFFFF. Setting the day alone is enough
  // to end that, although the year and month are still unset.
  set[FirstInstallDateDay] = 0x0700;
  EXPECT_FALSE(LacksFirstInstallDate(set, context));
}

// ---- Readouts ----

TEST(Readouts, StatisticsIdentificationAndServiceDates) {
  ConfigRecordSet set;
  set.FillFF();  // default data: every counter 0xFFFF
  // Times are minutes held in two records, low half first: 0x00010010 is 65552 minutes, which is
  // 1092 hours and 32 minutes.
  set[72] = 0x0010;
  set[73] = 0x0001;
  set[74] = 0;
  set[75] = 0;
  const StatisticsReadout s = DescribeStatistics(set);
  EXPECT_EQ(s.workTime, "1092h 32m");
  EXPECT_EQ(s.timeBatt, "0h 0m");
  // A plain counter of 0xFFFF is shown as its number and not as "not set".
  EXPECT_EQ(s.battWork, "65535");
  EXPECT_EQ(s.otherLock, "65535");
  EXPECT_EQ(s.workTime75, "71582788h 15m");  // 0xFFFFFFFF minutes

  set.Clear();
  // The two halves join to 0x000186A0 = 100000. The W figure below sets only its low half, so it
  // stays at 8000.
  set[ReducedPowerVaLow] = 0x86A0;
  set[ReducedPowerVaHigh] = 0x0001;
  set[ReducedPowerWLow] = 8000;
  set[BatteryVoltage] = 240;
  set[InternalCapacity] = 9;
  set[ExternalCapacity] = 0xFFFF;
  set.identity.SetModel("Marvolen 10K");
  set.identity.upsType = 6;
  set.identity.ioConfiguration = 3;
  set.identity.batteriesPerBench = 0;
  set.identity.batteryBenches = 2;
  IdentificationReadout id = DescribeIdentification(set);
  EXPECT_EQ(id.nomPowerVA, "100000");
  EXPECT_EQ(id.nomPowerW, "8000");
  EXPECT_EQ(id.nomBattCap, "65544");  // the sum, not wrapped at 16 bits
  EXPECT_EQ(id.nomBattVolt, "240");
  EXPECT_EQ(id.battNum, "20");
  EXPECT_EQ(id.battBench, "2");
  // A type code without a text gives an empty field and not an error, as code 6 shows here.
  EXPECT_EQ(id.upsType, "");
  EXPECT_EQ(id.ioConf, "Threephase/Monophase");
  EXPECT_EQ(id.model, "Marvolen 10K");
  // With 0 batteries per bench the readout gave "20"; a stored count is shown as it is.
  set.identity.batteriesPerBench = 18;
  set.identity.upsType = 5;
  id = DescribeIdentification(set);
  EXPECT_EQ(id.battNum, "18");
  EXPECT_EQ(id.upsType, "Central Power System");

  set[FirstInstallDate] = 0xFFFF;
  set[LastBatteryChangeDate] = 0x2103;
  set[LastBatteryChangeDateDay] = 0x0700;
  // The unset mark must be caught before the division, or 65535 would be shown as 91 months and 0
  // days.
  set[kUpsServiceInterval] = 0xFFFF;
  set[kBatteryServiceInterval] = 1000;
  const ServiceDateReadout d = DescribeServiceDates(set);
  EXPECT_EQ(d.firstInst, "Not initialized");
  EXPECT_EQ(d.lastChange, "07/03/2021");
  EXPECT_EQ(d.upsMonths, "---");
  EXPECT_EQ(d.upsDays, "---");
  EXPECT_EQ(d.batteryMonths, "1");
  EXPECT_EQ(d.batteryDays, "11");
}

// ---- Operations against the simulated device ----

class ServiceOperations : public ::testing::Test {
 protected:
  // The simulator has to be running before the session connects, since its path is the port. A
  // fatal failure here keeps the test body from running.
  void SetUp() override {
    sim::SimConfig config = sim::SimConfig::Defaults();
    config.clock = [] { return 5000.0; };  // the device clock stands still
    sim_ = std::make_unique<sim::PtySimulator>(config);
    ASSERT_TRUE(sim_->Started()) << sim_->Error();
    DeviceSessionOptions options;
    options.timings = testing::ShortTimings();
    options.settings = LinkSettings{};
    session_ = std::make_unique<DeviceSession>(options);
    // The callback offers no password, so the connection has to succeed without one from the
    // caller.
    ASSERT_TRUE(session_->Connect(*ParsePortName(sim_->Path()), [](const char*) { return std::nullopt; }).ok());
    // Drops the requests made while connecting, so that each test sees only its own.
    Device().ClearRequests();
  }
  sim::SimDevice& Device() { return sim_->Device(); }
  // Data of the newest request the device received, or empty text when there is none. It shows
  // what was sent, not what was answered.
  std::string LastData() const {
    const auto r = sim_->Device().Requests();
    return r.empty() ? "" : Data(r.back());
  }

  // Declared before the session because members are destroyed in reverse order: the session goes
  // first, while its port still exists.
  std::unique_ptr<sim::PtySimulator> sim_;
  std::unique_ptr<DeviceSession> session_;
};

TEST_F(ServiceOperations, ClockSetThenReadBack) {
  const std::time_t t = ParseLocalDateTime("25/12/20 10:20:30", UtcCalendar());
  ASSERT_TRUE(SetDeviceClock(*session_, Utc(t)).ok());
  EXPECT_EQ(LastData(), "251220102030");
  // Twelve data characters plus twelve bytes of framing.
  ASSERT_EQ(Device().Requests().back().size(), 24u);
  // The simulated clock does not advance, so the time read back can be compared to the second.
  const ClockReadOutcome read = ReadDeviceClock(*session_);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(FormatDeviceClock(read.clock), "25/12/2020 10:20:30");
}

TEST_F(ServiceOperations, RecordsWrittenAndReadBack) {
  std::tm date{};
  date.tm_year = 121;
  date.tm_mon = 2;
  date.tm_mday = 7;
  std::vector<int> steps;
  const ServiceOutcome w = WriteServiceDate(*session_, ServiceDateKind::FirstInstallation,
                                            *ServiceDateValue(date), [&](int n) { steps.push_back(n); });
  ASSERT_TRUE(w.ok());
  // The callback gets the running number of the write, once for each of the two records.
  EXPECT_EQ(steps, (std::vector<int>{1, 2}));
  EXPECT_EQ(Device().Record(169), 0x2103);
  EXPECT_EQ(Device().Record(170), 0x0700);
  ASSERT_TRUE(WriteServiceDate(*session_, ServiceDateKind::LastBatteryChange, *ServiceDateValue(date)).ok());
  EXPECT_EQ(Device().Record(171), 0x2103);
  EXPECT_EQ(Device().Record(172), 0x0700);

  ASSERT_TRUE(WriteRecordValue(*session_, kUpsServiceInterval, ServiceIntervalValue(90)).ok());
  EXPECT_EQ(LastData(), "10;4?=20");
  EXPECT_EQ(Device().Record(180), 64800);
  ASSERT_TRUE(WriteRecordValue(*session_, kBatteryServiceInterval, kRecordNotSet).ok());
  EXPECT_EQ(LastData(), "10;5????");
  // The value is changed on the device itself, so the read below passes only if it really asks the
  // device and does not repeat the 64800 written before.
  Device().SetRecord(180, 1000);
  const RecordReadOutcome r = ReadRecordValue(*session_, kUpsServiceInterval);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value, 1000);
  // A read request names the record and carries no value after it.
  EXPECT_EQ(LastData(), "10;4");
  EXPECT_EQ(ReadRecordValue(*session_, kBatteryServiceInterval).value, 0xFFFF);
}

TEST_F(ServiceOperations, FailuresCarryTheSystemMessage) {
  // A refused second record leaves the first one written.
  Device().SetRecord(171, 0xFFFF);
  Device().SetRecord(172, 0xFFFF);
  // Counts exchanges from here: the first write goes through and the second is refused, so the
  // outcome reports one write and the device keeps a new year and month beside an unset day.
  Device().FailRefuse(2);
  const ServiceOutcome w =
      WriteServiceDate(*session_, ServiceDateKind::LastBatteryChange, InstallationDate{0x2103, 0x0700});
  EXPECT_EQ(w.result, ExchangeResult::Refused);
  EXPECT_EQ(w.writes, 1);
  EXPECT_STREQ(w.message(), "Login Timeout! Connect again.");
  EXPECT_EQ(Device().Record(171), 0x2103);
  EXPECT_EQ(Device().Record(172), 0xFFFF);

  // Faults are cleared before the next one is armed, so each check meets only its own.
  Device().ClearFaults();
  Device().FailNoReply(1);
  const ClockReadOutcome gt = ReadDeviceClock(*session_);
  EXPECT_EQ(gt.result, ExchangeResult::ReceiveFailed);
  EXPECT_STREQ(gt.message(), "Communication error: 2");

  Device().ClearFaults();
  Device().FailRefuse(1);
  EXPECT_EQ(ReadRecordValue(*session_, kUpsServiceInterval).result, ExchangeResult::Refused);

  // Without a connection the operations report a failed outcome to the caller, so callers need to
  // look at ok() and not at the connection first.
  session_->Disconnect();
  EXPECT_FALSE(WriteRecordValue(*session_, kUpsServiceInterval, 0).ok());
  EXPECT_FALSE(SetDeviceClock(*session_, std::tm{}).ok());
}

}  // namespace
}  // namespace marvolen
