// The record diff: one line per differing identity field and record, decoded as "show" decodes
// them, identity first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/record_codecs.h"
#include "config/record_describe.h"
#include "config/record_diff.h"
#include "config/record_set.h"
#include "config/upload_plan.h"

namespace marvolen {
namespace {

// The base set of these tests. The code and model get short texts, because the defaults fill the
// identity with 0xFF bytes.
ConfigRecordSet Defaults() {
  ConfigRecordSet set;
  ApplyDefaults(set, 1);
  set[ModelCode] = 0x2101;
  set.identity.SetCode("AB1234");
  set.identity.SetModel("VX1 3000");
  return set;
}

TEST(RecordDiff, EqualSetsGiveNoLines) {
  const ConfigRecordSet a = Defaults();
  EXPECT_TRUE(DiffConfigurations(a, a, ContextOfSet(a), DiffScope::All()).empty());
}

// One changed record of each field kind gives exactly one line, under its own head, with the
// decoded texts on both sides.
TEST(RecordDiff, OneLinePerChangedRecordOfEachFieldKind) {
  struct Case {
    const char* kind;
    int record;
    std::uint16_t value;
    const char* head;
  };
  const ConfigRecordSet base = Defaults();
  // Five values are derived from the base, so they differ from it whatever the defaults are. The
  // timer and the low-time value are fixed and count on other defaults. The pair changes its low
  // half alone and must still give one line that names both records.
  const std::vector<Case> cases = {
      {"bit", GeneralFlags, static_cast<std::uint16_t>(base[GeneralFlags] ^ 0x0004), "GeneralFlags (28): "},
      {"byte", BatteryLowTime, 5, "BatteryLowTime (30): "},
      {"word", BypassMinVoltage, static_cast<std::uint16_t>(base[BypassMinVoltage] + 7), "BypassMinVoltage (42): "},
      {"list index", ChargeProfile, static_cast<std::uint16_t>(base[ChargeProfile] == 1 ? 2 : 1), "ChargeProfile (160): "},
      {"BCD timer", TimerOn, 0x0730, "TimerOn (190): "},
      {"32-bit pair", ReducedPowerVaLow, static_cast<std::uint16_t>(base[ReducedPowerVaLow] + 100), "ReducedPowerVa (1, 57): "},
      {"opaque", 12, static_cast<std::uint16_t>(base[12] ^ 1), "Record 12: "},
  };
  for (const Case& c : cases) {
    ConfigRecordSet after = base;
    after[c.record] = c.value;
    const std::vector<std::string> lines = DiffConfigurations(base, after, ContextOfSet(after), DiffScope::All());
    // The line is indexed next, so a missing one must end the test here.
    ASSERT_EQ(lines.size(), 1u) << c.kind;
    EXPECT_EQ(lines[0].rfind(c.head, 0), 0u) << c.kind << ": " << lines[0];
    const std::string body = lines[0].substr(std::string(c.head).size());
    const std::size_t arrow = body.find(" -> ");
    ASSERT_NE(arrow, std::string::npos) << lines[0];
    // The 4 skips " -> ". Equal texts on both sides would hide the change from the reader.
    EXPECT_NE(body.substr(0, arrow), body.substr(arrow + 4)) << c.kind << ": " << lines[0];
  }
  ConfigRecordSet after = base;
  after[BatteryLowTime] = 5;
  // Both sides are fixed here, so the complete line can be compared, units included.
  ConfigRecordSet before = base;
  before[BatteryLowTime] = 3;
  EXPECT_EQ(DiffConfigurations(before, after, ContextOfSet(after), DiffScope::All()),
            std::vector<std::string>{"BatteryLowTime (30): 3 min -> 5 min"});
}

TEST(RecordDiff, IdentityFirstAndRawValuesWhereTheTextHidesTheChange) {
  ConfigRecordSet before = Defaults();
  before[BatteryLowTime] = 3;
  ConfigRecordSet after = before;
  after.identity.SetCode("ZZ9");
  after.identity.batteryBenches = 4;
  after[BatteryLowTime] = 0x0103;  // the high byte is not part of the shown minutes
  after.RecordSum = 1;             // the sum follows the records and is not a difference
  const std::vector<std::string> lines = DiffConfigurations(before, after, ContextOfSet(after), DiffScope::All());
  // The code, the benches and one record. The unchanged identity fields give no line.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "UPS Code: AB1234 -> ZZ9");
  EXPECT_EQ(lines[1].rfind("Battery Benches: ", 0), 0u) << lines[1];
  // Both values show as 3 min because the low byte alone is shown. In that case the raw values are
  // added, as otherwise the line would seem to report no change.
  EXPECT_EQ(lines[2], "BatteryLowTime (30): 3 min (0x0003) -> 3 min (0x0103)");
}

TEST(RecordDiff, ScopeLimitsTheComparedRecords) {
  const ConfigRecordSet before = Defaults();
  ConfigRecordSet after = before;
  after.identity.SetCode("OTHER");
  after[BatteryLowTime] = 9;
  after[12] = static_cast<std::uint16_t>(before[12] ^ 1);
  // The scope holds the records of an upload. The changed code and record 12 lie outside it and
  // must not appear, although both differ.
  const std::vector<std::string> lines =
      DiffConfigurations(before, after, ContextOfSet(after), DiffScope::Records(UploadRecords(false)));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("BatteryLowTime (30): ", 0), 0u);
}

// The decoded items behind "show" and the diff: every record of the set belongs to exactly one
// item, and an item written as a line is the line "show" prints.
TEST(RecordItems, EveryRecordInOneItemAndItemsAreTheShowLines) {
  const ConfigRecordSet set = Defaults();
  const ConfigContext ctx = ContextOfSet(set);
  std::vector<DescribedItem> items = DescribeRecordItems(set, ctx);
  const std::vector<std::string> lines = DescribeRecords(set, ctx);
  ASSERT_EQ(items.size(), lines.size());
  for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(ItemLine(items[i]), lines[i]);
  // Adds the records that have no decoded item of their own, so that together the items should
  // cover the set.
  for (const DescribedItem& item : DescribeOtherRecordItems(set)) {
    EXPECT_EQ(item.name, kOpaqueRecordName);
    items.push_back(item);
  }
  // Counts the items that name a record: 0 would be a record nobody shows, 2 one that is shown
  // twice. The range is checked before the count, because the number is used as an index.
  std::vector<int> owners(kRecordCount, 0);
  for (const DescribedItem& item : items)
    for (int n : item.records) {
      ASSERT_GE(n, 0);
      ASSERT_LT(n, kRecordCount);
      ++owners[static_cast<std::size_t>(n)];
    }
  for (int n = 0; n < kRecordCount; ++n) EXPECT_EQ(owners[static_cast<std::size_t>(n)], 1) << "record " << n;

  // A pair names both records; an opaque record its number; identity items none.
  EXPECT_EQ(ItemHeadText(items.front()), "ReducedPowerVa (1, 57)");
  EXPECT_EQ(ItemHeadText({kOpaqueRecordName, {12}, "0 (0x0000)"}), "Record 12");
  for (const DescribedItem& item : DescribeIdentityItems(set)) EXPECT_TRUE(item.records.empty()) << item.name;
  EXPECT_EQ(ItemLine(DescribeIdentityItems(set).front()), "UPS Code: AB1234");
}

TEST(UploadPlan, DateWritesFirstWhenTheSetHasNone) {
  ConfigRecordSet set = Defaults();
  // Both date records are unset, which makes the plan write the date from the options ahead of the
  // usual records.
  set[FirstInstallDate] = 0xFFFF;
  set[FirstInstallDateDay] = 0xFFFF;
  UploadOptions options;
  options.year = 2026;
  options.month = 12;
  options.day = 16;
  const std::vector<RecordWrite> writes = PlannedUploadWrites(set, options);
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes[0].record, FirstInstallDate);
  // Year and month as BCD digits: 26 and 12 give 0x2612. Day 16 goes to the high byte of the
  // second record, 0x1600.
  EXPECT_EQ(writes[0].value, 0x2612);
  EXPECT_EQ(writes[1].record, FirstInstallDateDay);
  EXPECT_EQ(writes[1].value, 0x1600);
  EXPECT_EQ(writes.size(), UploadRecords(false).size() + 2);
  // Applies the planned writes to the set and returns the result, which must now carry the date.
  const ConfigRecordSet after = AfterWrites(set, writes);
  EXPECT_EQ(after[FirstInstallDate], 0x2612);

  // A date in the first record is enough to leave both date writes out, even with the day still at
  // 0xFFFF. An existing installation date is thus not overwritten by an upload.
  set[FirstInstallDate] = 0x2401;
  EXPECT_EQ(RecordsOfWrites(PlannedUploadWrites(set, options)), UploadRecords(false));
  EXPECT_EQ(RecordsOfWrites(PlannedUploadWrites(set, UploadOptions::Today(true))), UploadRecords(true));
}

}  // namespace
}  // namespace marvolen
