// The record field table: where each field lies, how its stored number scales to the shown one,
// what stores back, and the power reduction table.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/record_describe.h"
#include "config/record_fields.h"
#include "config/record_set.h"

namespace marvolen {
namespace {

ConfigRecordSet Filled(uint16_t value) {
  ConfigRecordSet set;
  set.Clear();
  for (int n = 0; n < kRecordCount; ++n) set[n] = value;
  return set;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines)
    if (l == line) return true;
  return false;
}

TEST(RecordFields, ShownAndStoredNumbersByScale) {
  struct Case {
    const RecordField& field;
    uint16_t record;      // the record before
    unsigned shown;       // what it shows
    unsigned store;       // a shown number stored back
    uint16_t after;       // the record after storing it
    unsigned maxShown;
  };
  const Case cases[] = {
      // Whole record, plain.
      {fields::kBypassMinVoltage, 0x00B4, 180, 65535, 0xFFFF, 0xFFFF},
      // Low byte: the high byte is kept.
      {fields::kNominalVoltage, 0x12E6, 230, 208, 0x12D0, 255},
      {fields::kAutorestartDelay, 0x6705, 5, 300, 0x672C, 255},  // 300 cut to its byte (44)
      // High byte: the low byte is kept.
      {fields::kMaximumLoad, 0x6705, 103, 80, 0x5005, 255},
      // Four bits and two bits of a flag record: the other bits are kept.
      {fields::kSplitwattCondition, 0xA3F2, 2, 14, 0xA3FE, 15},
      {fields::kEcoSensitivity, 0x7FFF, 1, 2, 0xBFFF, 3},
      // 20 ms steps: shown × 20, stored ÷ 20 truncated; the largest shown number keeps the
      // remainder the division drops.
      {fields::kSplitwattDelaySteps, 50, 1000, 1019, 50, 0xFFFF * 20 + 19},
      {fields::kRepoDelay, 0x9601, 3000, 5119, 0xFF01, 255 * 20 + 19},
      // Hundredths: the whole number shown, × 100 stored.
      {fields::kAdditionalChargerCurrent, 1050, 10, 6, 600, 655},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field.name);
    ConfigRecordSet set = Filled(0x5555);
    set[c.field.record] = c.record;
    EXPECT_EQ(ShownValue(set, c.field), c.shown);
    StoreShown(set, c.field, c.store);
    EXPECT_EQ(set[c.field.record], c.after);
    EXPECT_EQ(MaxShown(c.field), c.maxShown);
    // No other record is touched.
    for (int n = 0; n < kRecordCount; ++n)
      if (n != c.field.record) {
        ASSERT_EQ(set[n], 0x5555) << n;
      }
  }
}

TEST(RecordFields, SplitwattDelayCountsMillisecondsOnlyUnderTheEmergencyCondition) {
  for (unsigned condition = 0; condition < 16; ++condition) {
    ConfigRecordSet set = Filled(0);
    PutFieldBits(set, fields::kSplitwattCondition, condition);
    set[SplitwattDelay] = 50;
    const RecordField& f = SplitwattDelayField(set);
    EXPECT_EQ(&f, &SplitwattDelayField(condition));
    const bool ms = condition == kSplitwattConditionMs;
    EXPECT_EQ(ShownText(set, f), ms ? "1000 ms" : "50 s") << condition;
    // The decoded text of the configuration says the same.
    ConfigContext ctx;
    EXPECT_TRUE(HasLine(DescribeRecords(set, ctx), ms ? "SplitwattDelay (51): 1000 ms" : "SplitwattDelay (51): 50 s"))
        << condition;
  }
}

TEST(RecordFields, PowerReductionTable) {
  using C = NominalVoltageChoice;
  struct Case {
    bool converting;
    C choice;
    std::optional<long long> volts;
    bool subtype;
    std::optional<unsigned> percent;
  };
  const Case cases[] = {
      {true, C::Range, 230, false, 70},  {true, C::V208, 208, true, 70},
      {false, C::Range, 220, true, 96},  {false, C::Range, 224, true, 96},
      {false, C::Range, 225, true, std::nullopt}, {false, C::Range, 220, false, std::nullopt},
      {false, C::Range, std::nullopt, true, std::nullopt},
      {false, C::V208, 208, true, 90},   {false, C::V208, 208, false, 95},
      {false, C::V200, 200, true, 87},   {false, C::V200, 200, false, 90},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PowerReductionPercent(c.converting, c.choice, c.volts, c.subtype), c.percent)
        << static_cast<int>(c.choice) << " " << c.volts.value_or(-1) << " " << c.subtype;
  // Stored voltages: 220 and above are the range, 208 is its own choice, anything else 200.
  EXPECT_EQ(NominalVoltageChoiceOf(220), C::Range);
  EXPECT_EQ(NominalVoltageChoiceOf(255), C::Range);
  EXPECT_EQ(NominalVoltageChoiceOf(208), C::V208);
  EXPECT_EQ(NominalVoltageChoiceOf(210), C::V200);
  EXPECT_EQ(NominalVoltageChoiceOf(0), C::V200);
}

TEST(RecordFields, PowerWalkInDelayAboveItsRangeShowsTheDefault) {
  ConfigRecordSet set = Filled(0);
  for (const auto& [stored, shown] : std::vector<std::pair<uint16_t, unsigned>>{
           {0x0000, 0}, {0x1278, 120}, {0x0079, 3}, {0x00FF, 3}}) {
    set[PowerWalkInDelay] = stored;
    EXPECT_EQ(ShownPowerWalkInDelay(set), shown) << stored;
  }
}

TEST(RecordFields, PairsHoldHighTimes65536PlusLow) {
  ConfigRecordSet set = Filled(0x5555);
  PutPairValue(set, fields::kReducedPowerVa, 100000);
  EXPECT_EQ(set[ReducedPowerVaHigh], 1);
  EXPECT_EQ(set[ReducedPowerVaLow], 0x86A0);
  EXPECT_EQ(PairValue(set, fields::kReducedPowerVa), 100000u);
  set[72] = 0x0002;
  set[73] = 0x0001;
  EXPECT_EQ(PairValue(set, fields::kTotalWorkTime), 0x10002u);
  EXPECT_EQ(set[ReducedPowerWHigh], 0x5555);  // the other pair is untouched
}

}  // namespace
}  // namespace marvolen
