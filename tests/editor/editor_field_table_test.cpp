// The editor's edits of the record field table: every row shows its field's number, gathers a
// typed number back into the field's bits, steps within the field's limits, and the page check
// refuses a number one past a limit with the table's message.
#include <QTabWidget>
#include <string>

#include "config/record_bits.h"
#include "config/record_fields.h"
#include "editor/page_validation.h"
#include "tests/editor/editor_fixture.h"

namespace marvolen::test {
namespace {

// A context in which the row's edit applies (its check box checked, its series, its product).
struct FieldCase {
  const char* edit;
  const RecordField* field;  // the field the context selects for the edit
  uint8_t kind = ProductUps;
  int series = 0;
  uint16_t batteryVolts = 240;
  std::function<void(ConfigRecordSet&)> tweak = {};
};

const std::vector<FieldCase>& FieldCases() {
  static const std::vector<FieldCase> cases = {
      {"EditDelay", &fields::kPowerOffDelay, ProductCps},
      {"EditVoltage", &fields::kNominalVoltage},
      {"EditAutorestart", &fields::kAutorestartDelay, ProductUps, 0, 240,
       [](ConfigRecordSet& r) { Put(r, bits::kAutorestart, true); }},
      {"EditPowerShare", &fields::kSplitwattDelaySeconds, ProductUps, 0, 240,
       [](ConfigRecordSet& r) { PutFieldBits(r, fields::kSplitwattCondition, 0); }},
      {"EditPowerShare", &fields::kSplitwattDelaySteps, ProductUps, 0, 240,
       [](ConfigRecordSet& r) { PutFieldBits(r, fields::kSplitwattCondition, kSplitwattConditionMs); }},
      {"EditAutonomy", &fields::kAutonomyLimit},
      {"EditLoad", &fields::kMaximumLoad},
      {"EditPowerDelay", &fields::kPowerWalkInDelay},
      {"EditPower", &fields::kPowerWalkInTime},
      {"EditMinimum", &fields::kBypassMinVoltage},
      {"EditMaximum", &fields::kBypassMaxVoltage},
      {"EditMinSensibility", &fields::kEcoMinVoltage},
      {"EditMaxSensibility", &fields::kEcoMaxVoltage},
      {"EditBattLow", &fields::kBatteryLowTime},
      {"EditBattLow", &fields::kBatteryLowTimeCps, ProductCps},
      {"EditAutorestartVoltage", &fields::kAutorestartVoltage},
      // A VX battery of 15 blocks (180 V).
      {"EditAutorestartVoltage", &fields::kAutorestartVoltage15, ProductUps, 1, 180},
      {"EditInternal", &fields::kInternalCapacity},
      {"EditExternal", &fields::kExternalCapacity},
      {"EditAdditionalCharger", &fields::kAdditionalChargerCurrent},
      {"EditRecharging1", &fields::kRechargingVoltage, ProductUps, 0, 240,
       [](ConfigRecordSet& r) { r[ChargeProfile] = kCustomChargeProfile; }},
      {"EditFloating1", &fields::kFloatingVoltage, ProductUps, 0, 240,
       [](ConfigRecordSet& r) { r[ChargeProfile] = kCustomChargeProfile; }},
      {"EditBattlow1", &fields::kBatteryLowVoltage, ProductUps, 0, 240,
       [](ConfigRecordSet& r) { r[ChargeProfile] = kCustomChargeProfile; }},
      {"EditCharge1", &fields::kEndDischargeVoltage, ProductUps, 0, 240,
       [](ConfigRecordSet& r) { r[ChargeProfile] = kCustomChargeProfile; }},
      {"EditRechargingCurrent1", &fields::kRechargingCurrent, ProductUps, 0, 240,
       [](ConfigRecordSet& r) { r[ChargeProfile] = kCustomChargeProfile; }},
      {"EditInputDelay", &fields::kInputDelay},
      {"EditDelayREPO", &fields::kRepoDelay, ProductUps, 1},
  };
  return cases;
}

// A shown number that stores back as itself.
bool RoundTrips(const RecordField& f, long long shown) {
  ConfigRecordSet set;
  set.Clear();
  StoreShown(set, f, static_cast<unsigned>(shown));
  return ShownValue(set, f) == static_cast<unsigned>(shown);
}

class FieldTableTest : public EditorTest {
 protected:
  // Shows the page that holds the control, as the user would have it in front of them.
  void ShowPageOf(const QWidget* control) {
    QTabWidget* pages = P().PageControl();
    for (int i = 0; i < pages->count(); ++i)
      if (pages->widget(i)->isAncestorOf(control)) pages->setCurrentIndex(i);
  }
  // Types the number and runs the check of the showing page; the first message it shows.
  QString CheckWith(const char* edit, long long number) {
    Type(edit, QString::number(number));
    prompt.messages.clear();
    const bool passed = ValidateShowingPage(P(), records, context, prompt);
    if (prompt.messages.empty()) return passed ? QString() : QStringLiteral("(refused without a message)");
    return prompt.messages.front().text;
  }
};

TEST_F(FieldTableTest, EveryRowHasACaseAndEveryCaseIsARow) {
  for (const FieldControl& row : EditorPages::FieldControls()) {
    bool found = false;
    for (const FieldCase& s : FieldCases()) found = found || qstrcmp(s.edit, row.edit) == 0;
    EXPECT_TRUE(found) << row.edit;
    EXPECT_NE(*row.field->caption, '\0') << row.edit;
    EXPECT_GE(row.field->limits.max, 0) << row.edit;
  }
  for (const FieldCase& s : FieldCases()) EXPECT_NE(EditorPages::FieldRowOf(W(s.edit)), nullptr) << s.edit;
}

TEST_F(FieldTableTest, EveryFieldShowsGathersAndIsLimitedByItsRow) {
  for (const FieldCase& s : FieldCases()) {
    const RecordField& f = *s.field;
    SCOPED_TRACE(std::string(s.edit) + " / " + f.caption + " / " + LimitMessage(f));
    const FieldLimits& l = f.limits;
    // The largest number below the maximum that stores as itself, and the smallest other one.
    long long shown = l.max - 1;
    while (shown > l.min && !RoundTrips(f, shown)) --shown;
    long long typed = l.min;
    while ((typed == shown || !RoundTrips(f, typed)) && typed < l.max) ++typed;
    ASSERT_TRUE(RoundTrips(f, shown));
    ASSERT_TRUE(RoundTrips(f, typed));

    Load(s.kind, s.series, [&](ConfigRecordSet& r) {
      if (s.tweak) s.tweak(r);
      StoreShown(r, f, static_cast<unsigned>(shown));
    }, s.batteryVolts);
    ASSERT_EQ(P().FieldOf(W(s.edit)), &f);

    // Show: the field's number; the up-down steps within the field's limits.
    EXPECT_EQ(Text(s.edit), QString::number(shown));
    if (const char* spin = EditorPages::FieldRowOf(W(s.edit))->spin) {
      EXPECT_EQ(W<UpDown>(spin)->Minimum(), l.min);
      EXPECT_EQ(W<UpDown>(spin)->Maximum(), l.max);
    }

    // Gather: a typed number goes into the field's bits.
    Type(s.edit, QString::number(typed));
    ASSERT_TRUE(Gather()) << (prompt.messages.empty() ? "" : prompt.messages.back().text.toStdString());
    EXPECT_EQ(ShownValue(records, f), static_cast<unsigned>(typed));

    // Check: one past a limit is refused with the table's message; the limit itself is not.
    ShowPageOf(W(s.edit));
    const QString message = QString::fromStdString(LimitMessage(f));
    EXPECT_EQ(CheckWith(s.edit, l.max + 1), message);
    EXPECT_NE(CheckWith(s.edit, l.max), message);
    if (l.minChecked) {
      EXPECT_EQ(CheckWith(s.edit, l.min - 1), message);
      EXPECT_NE(CheckWith(s.edit, l.min), message);
    }
  }
}

TEST_F(FieldTableTest, LimitMessagesAreTheSystemsTexts) {
  EXPECT_EQ(LimitMessage(fields::kSplitwattDelaySteps), "Delay power share must be <= 5000 milliseconds!");
  EXPECT_EQ(LimitMessage(fields::kSplitwattDelaySeconds), "Delay power share must be <= 65535 seconds!");
  EXPECT_EQ(LimitMessage(fields::kMaximumLoad), "Maximum load must be <= 103 %!");
  EXPECT_EQ(LimitMessage(fields::kBatteryLowTimeCps), "Battery low time must be between 10 and 255 minutes!");
  EXPECT_EQ(LimitMessage(fields::kAutorestartVoltage15), "Autorestart voltage must be between 150 and 195 volt!");
  EXPECT_EQ(LimitMessage(fields::kAdditionalChargerCurrent), "Additional charger must be <= 655 Ampere!");
}

}  // namespace
}  // namespace marvolen::test
