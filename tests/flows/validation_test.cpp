// Validation of the showing page, driven the way a user meets it: values in the controls, then
// a click on another tab. A refused change keeps the page, shows the rule's message and puts the
// focus in the rule's control; a passing page lets the change through.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QToolBar>
#include <QRadioButton>
#include <cctype>

#include "tests/flows/flows_fixture.h"
#include "widgets/updown.h"

namespace marvolen::flows {
namespace {

using Setup = std::function<void(EditorPages&)>;

// One row of kCases. The fields are filled by position, so a row that needs a late one must write
// out those before it: "autorestart voltage of 15 blocks" spells "Marvolen", {}, {} only to reach
// its 180. The test hands series, kind, tweak and batteryVolts to Load, and runs setup afterwards
// on the loaded page.
struct Case {
  // Becomes part of the test's name through CaseName, so it must stay unique once its punctuation
  // has turned into underscores.
  const char* name;
  int series;
  std::uint8_t kind;
  // A pointer to member, because the table is built before any form exists; the test applies it to
  // Pages() once the form is made.
  QWidget* EditorPages::*page;
  Setup setup;
  // Expected refusal: message, caption and focused control; nullptr message = the page passes.
  const char* message = nullptr;
  // The control's object name, as findChild looks it up, which can differ from the member:
  // EditDelayOut[5] is "EditDelay5" here. It may be null only together with message, since a
  // passing row returns before it is read.
  const char* focus = nullptr;
  // Compared with the error's caption only; notices are held to a fixed "Marvolen" in the test.
  const char* caption = "Marvolen";
  // Notices shown on the way (information icon), in order.
  std::vector<const char*> notices = {};
  std::function<void(ConfigRecordSet&)> tweak = {};
  // Changes the limits some rules quote: with 180 the refusal for the autorestart voltage names
  // 150 to 195 volt.
  std::uint16_t batteryVolts = 240;
};

// Runs the change handler by name after setting the index, so its work is done when this returns.
// Rows that also set the delay do so after this call, so the row's text is the last one written.
void Mode(EditorPages& p, int index) {
  p.ComboBoxMode->setCurrentIndex(index);
  p.ComboBoxModeChange();
}

// Ticks the box before writing the time, and passes the text on as it is, so malformed times reach
// the rule. The "timer off 25:00" row first gives timer on a good 07:30, so that the refusal is
// about timer off.
void Timer(EditorPages& p, bool on, const char* text) {
  QCheckBox* box = on ? p.CheckBoxTimerOn : p.CheckBoxTimerOff;
  box->setChecked(true);
  (on ? p.EditTimerOn : p.EditTimerOff)->setText(QLatin1String(text));
}

// The 8-output card with every row filled in.
void EightOutputs(EditorPages& p) {
  p.RadioButtonZ8A->setChecked(true);
  // The arrays count from 1, like the object names ComboBoxLogic3 and EditDelay5. Each row gets a
  // choice in both lists and a delay of 10, well under the limit of 255, so that a case can spoil
  // one control and expect the refusal from that one.
  for (int n = 1; n <= 8; ++n) {
    p.ComboBoxOut[n]->setCurrentIndex(0);
    p.ComboBoxLogic[n]->setCurrentIndex(0);
    p.EditDelayOut[n]->setText(QStringLiteral("10"));
  }
}

// Varies the three values the rows are about and keeps the other two at 220 and 200. Floating may
// equal recharging: 270 with 270 passes and raises only the notice about the current of 16, while
// 265 against 260 is refused.
void Custom(EditorPages& p, const char* recharging, const char* floating, const char* current) {
  p.RadioButtonCustom->setChecked(true);
  p.EditRecharging1->setText(QLatin1String(recharging));
  p.EditFloating1->setText(QLatin1String(floating));
  p.EditBattlow1->setText(QStringLiteral("220"));
  p.EditCharge1->setText(QStringLiteral("200"));
  p.EditRechargingCurrent1->setText(QLatin1String(current));
}

// Sets both capacities because the external rule depends on the internal one: with the small
// charger on series 1, external 0 is refused beside internal 0 but passes beside internal 7.
void Capacity(EditorPages& p, const char* internal, const char* external) {
  p.EditInternal->setText(QLatin1String(internal));
  p.EditExternal->setText(QLatin1String(external));
}

// Given as a row's tweak, so it alters the records that Load uses rather than a control. The VX
// rows with it expect an external range of 7 to 30 Ah.
const auto kSmallCharger = [](ConfigRecordSet& r) { r[InternalChargerCurrent] = 110; };  // 1.1 A

// Limits are mostly probed one step outside, such as 219 for a range of 220 to 240. The power off
// delay has both sides: 65534 passes and 65535 is refused. When adding a row, leave every other
// control valid, because the test accepts exactly one error.
const Case kCases[] = {
    // ---- Basic ----
    {"defaults pass", 1, ProductUps, &EditorPages::BasicTab, [](EditorPages&) {}},
    {"stand by off with empty delay", 1, ProductUps, &EditorPages::BasicTab,
     [](EditorPages& p) { Mode(p, 3); p.EditDelay->setText(""); },
     "Delay power off must be <= 65534 seconds!", "EditDelay"},
    {"on line with empty delay", 1, ProductUps, &EditorPages::BasicTab,
     [](EditorPages& p) { Mode(p, 0); p.EditDelay->setText(""); }},
    {"CPS checks the delay in every mode", 0, ProductCps, &EditorPages::BasicTab,
     [](EditorPages& p) { Mode(p, 0); p.EditDelay->setText("65535"); },
     "Delay power off must be <= 65534 seconds!", "EditDelay"},
    {"delay 65534 passes", 1, ProductUps, &EditorPages::BasicTab,
     [](EditorPages& p) { Mode(p, 3); p.EditDelay->setText("65534"); }},
    {"no frequency chosen", 1, ProductUps, &EditorPages::BasicTab,
     [](EditorPages& p) { p.ComboBoxFreq->setCurrentIndex(-1); },
     "You must select one option!", "ComboBoxFreq"},
    {"nominal voltage 219", 1, ProductUps, &EditorPages::BasicTab,
     [](EditorPages& p) { p.EditVoltage->setText("219"); },
     "Nominal voltage must be between 220 and 240 volt!", "EditVoltage"},
    {"nominal voltage not a number", 1, ProductUps, &EditorPages::BasicTab,
     [](EditorPages& p) { p.EditVoltage->setText("22O"); },
     "'22O' is not a valid whole number.", "EditVoltage"},
    {"autorestart 256", 0, ProductUps, &EditorPages::BasicTab,
     [](EditorPages& p) { p.CheckBoxAutorestart->setChecked(true); p.EditAutorestart->setText("256"); },
     "Delay autorestart must be <= 255 seconds!", "EditAutorestart"},
    {"power share in milliseconds", 1, ProductUps, &EditorPages::BasicTab,
     [](EditorPages& p) { p.ComboBoxPowerShare->setCurrentIndex(14); p.EditPowerShare->setText("5001"); },
     "Delay power share must be <= 5000 milliseconds!", "EditPowerShare"},
    {"power share in seconds", 1, ProductUps, &EditorPages::BasicTab,
     [](EditorPages& p) { p.ComboBoxPowerShare->setCurrentIndex(1); p.EditPowerShare->setText("65536"); },
     "Delay power share must be <= 65535 seconds!", "EditPowerShare"},
    {"timer on empty", 1, ProductUps, &EditorPages::BasicTab,
     [](EditorPages& p) { Timer(p, true, ""); }, "Timer on is empty!", "EditTimerOn"},
    {"timer on 12:5", 1, ProductUps, &EditorPages::BasicTab,
     [](EditorPages& p) { Timer(p, true, "12:5"); }, "Timer on format is not valid!", "EditTimerOn"},
    {"timer on 24:00", 1, ProductUps, &EditorPages::BasicTab,
     [](EditorPages& p) { Timer(p, true, "24:00"); }, "Timer on hour is not valid!", "EditTimerOn"},
    {"timer on 23:60", 1, ProductUps, &EditorPages::BasicTab,
     [](EditorPages& p) { Timer(p, true, "23:60"); }, "Timer on minute is not valid!", "EditTimerOn"},
    {"timer on ab:cd", 1, ProductUps, &EditorPages::BasicTab,
     [](EditorPages& p) { Timer(p, true, "ab:cd"); }},
    {"timer off 25:00", 1, ProductUps, &EditorPages::BasicTab,
     [](EditorPages& p) { Timer(p, true, "07:30"); Timer(p, false, "25:00"); },
     "Timer off hour is not valid!", "EditTimerOff"},

    // ---- Advanced ----
    {"advanced defaults pass", 0, ProductUps, &EditorPages::AdvancedTab, [](EditorPages&) {}},
    {"second slot not chosen on the earlier series", 0, ProductUps, &EditorPages::AdvancedTab,
     [](EditorPages& p) { p.ComboBoxSlot2->setCurrentIndex(-1); },
     "You must select one option!", "ComboBoxSlot2"},
    {"hidden second slot is not checked", 1, ProductUps, &EditorPages::AdvancedTab,
     [](EditorPages& p) { p.ComboBoxSlot2->setCurrentIndex(-1); }},
    {"maximum load 104", 1, ProductUps, &EditorPages::AdvancedTab,
     [](EditorPages& p) { p.CheckBoxLoad->setChecked(true); p.EditLoad->setText("104"); },
     "Maximum load must be <= 103 %!", "EditLoad"},
    {"walk in start delay 2", 1, ProductUps, &EditorPages::AdvancedTab,
     [](EditorPages& p) { p.EditPowerDelay->setText("2"); },
     "Power walk in start delay must be between 3 and 120 seconds!", "EditPowerDelay"},

    // ---- Bypass ----
    {"bypass minimum 179", 1, ProductUps, &EditorPages::BypassTab,
     [](EditorPages& p) { p.EditMinimum->setText("179"); },
     "Bypass OK minimum threshold must be between 180 and 220 volt!", "EditMinimum"},
    {"eco maximum 265", 1, ProductUps, &EditorPages::BypassTab,
     [](EditorPages& p) { p.EditMaxSensibility->setText("265"); },
     "Bypass ECO maximum threshold must be between 240 and 264 volt!", "EditMaxSensibility"},

    // ---- Battery ----
    {"battery defaults pass", 1, ProductUps, &EditorPages::BatteryTab, [](EditorPages&) {}},
    {"UPS battery low time 256", 1, ProductUps, &EditorPages::BatteryTab,
     [](EditorPages& p) { p.EditBattLow->setText("256"); },
     "Battery low time must be <= 255 minutes!", "EditBattLow", "Corvel configurator"},
    {"CPS battery low time 9", 0, ProductCps, &EditorPages::BatteryTab,
     [](EditorPages& p) { p.EditBattLow->setText("9"); },
     "Battery low time must be between 10 and 255 minutes!", "EditBattLow", "Corvel configurator"},
    {"autorestart voltage of 15 blocks", 1, ProductUps, &EditorPages::BatteryTab,
     [](EditorPages& p) { p.EditAutorestartVoltage->setText("196"); },
     "Autorestart voltage must be between 150 and 195 volt!", "EditAutorestartVoltage", "Marvolen",
     {}, {}, 180},
    {"VX internal 0 and external 0", 1, ProductUps, &EditorPages::BatteryTab,
     [](EditorPages& p) { Capacity(p, "0", "0"); },
     "External battery capacity must be between 7 Ah and 30 Ah!", "EditExternal", "Marvolen", {},
     kSmallCharger},
    {"VX internal 7 and external 0", 1, ProductUps, &EditorPages::BatteryTab,
     [](EditorPages& p) { Capacity(p, "7", "0"); }, nullptr, nullptr, "Marvolen", {}, kSmallCharger},
    {"VX external 31", 1, ProductUps, &EditorPages::BatteryTab,
     [](EditorPages& p) { Capacity(p, "7", "31"); },
     "External battery capacity must be between 7 Ah and 30 Ah!", "EditExternal", "Marvolen", {},
     kSmallCharger},
    {"earlier series external 121", 0, ProductUps, &EditorPages::BatteryTab,
     [](EditorPages& p) { Capacity(p, "7", "121"); },
     "External battery capacity must be <= 120 Ah!", "EditExternal"},
    {"recharging current 5", 0, ProductUps, &EditorPages::BatteryTab,
     [](EditorPages& p) { Custom(p, "270", "265", "5"); }, nullptr, nullptr, "Marvolen",
     {"Recharging current could be low!"}},
    {"recharging current 16", 0, ProductUps, &EditorPages::BatteryTab,
     [](EditorPages& p) { Custom(p, "270", "270", "16"); }, nullptr, nullptr, "Marvolen",
     {"Recharging current could be high!"}},
    {"floating above recharging", 0, ProductUps, &EditorPages::BatteryTab,
     [](EditorPages& p) { Custom(p, "260", "265", "10"); },
     "Floating voltage must be low than Recharging voltage!", "EditFloating1"},

    // ---- Battery Test ----
    {"every 0 hours", 1, ProductUps, &EditorPages::BattTestTab,
     [](EditorPages& p) {
       p.CheckBoxAutomaticBattery->setChecked(true);
       // The hour rule needs both the automatic test ticked and this button chosen. The last row
       // of this group leaves the same 0 in the hours with the automatic test off, and passes.
       p.RadioButtonHour->setChecked(true);
       p.EditHour->setText("0");
     },
     "Time must be between 1 and 273 hours!", "EditHour"},
    {"daily without a minute", 1, ProductUps, &EditorPages::BattTestTab,
     [](EditorPages& p) {
       p.CheckBoxAutomaticBattery->setChecked(true);
       p.RadioButtonDay->setChecked(true);
       p.EditDay->setText("3");
       p.EditDayHour->setText("23");
       // Index -1 leaves the list with nothing chosen. Day 3 and hour 23 are filled in first, so
       // the minute is the missing part.
       p.ComboBoxDayMinute->setCurrentIndex(-1);
     },
     "Minute must be selected!", "ComboBoxDayMinute"},
    {"month day 29", 1, ProductUps, &EditorPages::BattTestTab,
     [](EditorPages& p) {
       p.CheckBoxAutomaticBattery->setChecked(true);
       p.RadioButtonMonth->setChecked(true);
       // One past the limit; 28 is the last day that every month has.
       p.EditMonth->setText("29");
     },
     "Month day must be between 1 and 28!", "EditMonth"},
    {"no automatic test, nothing checked", 1, ProductUps, &EditorPages::BattTestTab,
     [](EditorPages& p) {
       p.CheckBoxAutomaticBattery->setChecked(false);
       p.EditHour->setText("0");
     }},

    // ---- External I-O ----
    {"external defaults pass", 1, ProductUps, &EditorPages::ExtTab, [](EditorPages&) {}},
    {"REPO delay 5001", 1, ProductUps, &EditorPages::ExtTab,
     [](EditorPages& p) { p.EditDelayREPO->setText("5001"); },
     "Input delay REPO must be <= 5000 ms!", "EditDelayREPO"},
    {"output delay 256", 0, ProductUps, &EditorPages::ExtTab,
     [](EditorPages& p) { EightOutputs(p); p.EditDelayOut[5]->setText("256"); },
     "Delay must be <= 255 s!", "EditDelay5"},
    {"output logic not chosen", 0, ProductUps, &EditorPages::ExtTab,
     [](EditorPages& p) { EightOutputs(p); p.ComboBoxLogic[3]->setCurrentIndex(-1); },
     "You must select one option!", "ComboBoxLogic3"},
    {"CPS emergency switch delay empty", 0, ProductCps, &EditorPages::ExtTab,
     [](EditorPages& p) {
       // Must come first: it sets row 1 back to index 0 and delay 10, and would undo the choice of
       // 30 made below.
       EightOutputs(p);
       p.ComboBoxOut[1]->setCurrentIndex(30);
       // Called by hand after the index is set and before the delay is written, so nothing the
       // handler does to the row can replace the text under test.
       p.ComboBoxOutChange(1);
       p.EditDelayOut[1]->setText("");
     },
     "Delay must be <= 500 s!", "EditDelay1"},
    {"CPS emergency switch delay is not compared", 0, ProductCps, &EditorPages::ExtTab,
     [](EditorPages& p) {
       EightOutputs(p);
       p.ComboBoxOut[1]->setCurrentIndex(30);
       p.ComboBoxOutChange(1);
       // Not a whole number, yet this row expects the page to pass, while the row above expects an
       // empty text in the same control to be refused.
       p.EditDelayOut[1]->setText("4.50");
     }},
};

// Adds GetParam to the shared fixture, so the table rows and the plain TEST_F cases below use the
// same form, Pages() and prompt.
class ValidationTest : public FlowsTest, public ::testing::WithParamInterface<Case> {};

// Loads a device, opens the row's page, edits it through setup and clicks another tab. The prompts
// recorded by that click are then sorted into notices and errors, and the current tab shows
// whether the change was refused.
TEST_P(ValidationTest, LeavingThePage) {
  const Case& c = GetParam();
  MakeForm();
  Load(c.series, c.kind, c.tweak, c.batteryVolts);
  QWidget* page = Pages().*(c.page);
  QTabWidget* tabs = form->PageControl1;
  tabs->setCurrentWidget(page);
  c.setup(Pages());
  // Has to stand between setup and the click: prompts raised while loading or by handlers that
  // setup calls are dropped, and only those of leaving the page are judged.
  prompt.Clear();

  // The target must differ from the page under test, or the click would change nothing: Basic
  // leaves for Advanced, the other pages leave for Basic.
  const int other = page == Pages().BasicTab ? tabs->indexOf(Pages().AdvancedTab)
                                              : tabs->indexOf(Pages().BasicTab);
  ClickTab(other);

  std::vector<QString> notices;
  std::vector<ScriptedPrompt::Record> errors;
  for (const auto& r : prompt.records) {
    ASSERT_EQ(r.kind, ScriptedPrompt::Kind::Message);
    // Any icon other than Information counts as an error, so an unexpected warning is not lost: it
    // fails the empty check of a passing row or the icon check of a refused one.
    if (r.icon == PromptIcon::Information) {
      notices.push_back(r.text);
      EXPECT_EQ(r.caption, "Marvolen");
    } else {
      errors.push_back(r);
    }
  }
  // Stops the test on a mismatch, because the loop below indexes c.notices by the number of
  // notices seen.
  ASSERT_EQ(notices.size(), c.notices.size());
  for (std::size_t i = 0; i < notices.size(); ++i) EXPECT_EQ(notices[i], c.notices[i]);

  if (!c.message) {
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(errors.empty()) << errors.front().text.toStdString();
    EXPECT_EQ(tabs->currentIndex(), other) << "the page change goes through";
    return;
  }
  // Exactly one: a page with a broken rule reports once and stops. ASSERT also protects the
  // errors[0] reads below.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text, c.message);
  EXPECT_EQ(errors[0].caption, c.caption);
  EXPECT_EQ(errors[0].icon, PromptIcon::Error);
  EXPECT_EQ(errors[0].buttons, PromptButtons::Ok);
  EXPECT_EQ(tabs->currentWidget(), page) << "a refused change keeps the page";
  // The focus goes to the rule's control; one that no access level enables (the walk-in start
  // delay) cannot take it.
  QWidget* target = form->findChild<QWidget*>(QLatin1String(c.focus));
  // A misspelt object name in the table ends the test here, before target is dereferenced.
  ASSERT_NE(target, nullptr) << c.focus;
  if (target->isEnabled()) {
    EXPECT_EQ(FocusName(), c.focus);
  }
}

// GoogleTest accepts only letters, digits and underscores in these names, so "timer on 12:5"
// becomes "timer_on_12_5". The cast is needed because isalnum is undefined for negative char
// values.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string out;
  for (const char* s = info.param.name; *s; ++s) out += std::isalnum(static_cast<unsigned char>(*s)) ? *s : '_';
  return out;
}

// Gives full names such as Pages/ValidationTest.LeavingThePage/defaults_pass, which is what a test
// filter has to match.
INSTANTIATE_TEST_SUITE_P(Pages, ValidationTest, ::testing::ValuesIn(kCases), CaseName);

// A value the show step put in a control and the user did not touch (the device's or the file's
// own) never keeps the user on the page, as it never stops a save; once the user changes it, or
// a control that makes its rule apply, the rule holds again.
TEST_F(FlowsTest, UntouchedValuesFromTheDeviceNeverKeepTheUserOnThePage) {
  struct Row {
    const char* name;
    int series;
    QWidget* EditorPages::*page;
    std::function<void(ConfigRecordSet&)> tweak;
    // What the user then does, and the refusal that follows.
    std::function<void(EditorPages&)> touch;
    const char* message;
  };
  // The first four rows touch the control with another value that also breaks the rule, such as
  // 65535 then 65534. The refusal therefore comes from the edit, not from a value that was
  // acceptable before.
  const Row rows[] = {
      {"external capacity 65535", 0, &EditorPages::BatteryTab,
       [](ConfigRecordSet& r) { r[ExternalCapacity] = 65535; },
       [](EditorPages& p) { p.EditExternal->setText("65534"); },
       "External battery capacity must be <= 120 Ah!"},
      {"VX external capacity 40 with the small charger", 1, &EditorPages::BatteryTab,
       [](ConfigRecordSet& r) {
         // Puts the 7 to 30 Ah range in force, so that both the loaded 40 and the typed 41 lie
         // outside it.
         r[InternalChargerCurrent] = 110;
         r[ExternalCapacity] = 40;
       },
       [](EditorPages& p) { p.EditExternal->setText("41"); },
       "External battery capacity must be between 7 Ah and 30 Ah!"},
      {"bypass minimum 50", 0, &EditorPages::BypassTab,
       [](ConfigRecordSet& r) { r[BypassMinVoltage] = 50; },
       [](EditorPages& p) { p.EditMinimum->setText("51"); },
       "Bypass OK minimum threshold must be between 180 and 220 volt!"},
      {"reduced power above the nominal power", 1, &EditorPages::ServiceTab,
       [](ConfigRecordSet& r) {
         r[NominalPower] = 0xA90A;     // 10 kVA
         // The record holds VA while the control holds kVA: 20000 is loaded as 20 and touch types
         // 21, both above the nominal 10.
         r[ReducedPowerVaLow] = 20000;  // 20 kVA
         r[ReducedPowerWLow] = 9000;
       },
       [](EditorPages& p) { p.EditPowerKVAReduced->setText("21"); },
       "Reduced kVA must be <= Nominal kVA!"},
      // The rule applies only once the automatic test is switched on: the untouched hours then
      // count.
      {"battery test every 0 hours", 1, &EditorPages::BattTestTab,
       [](ConfigRecordSet& r) {
         // Clears one flag and keeps the others, so the automatic test starts switched off and
         // touch has something to switch on. The cast brings the int result of the bit operations
         // back to 16 bits.
         r[GeneralFlags] = static_cast<std::uint16_t>(r[GeneralFlags] & ~0x0100);
         r[BatteryTestSchedule] = 0;
       },
       [](EditorPages& p) { p.CheckBoxAutomaticBattery->setChecked(true); },
       "Time must be between 1 and 273 hours!"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new form for each row, so that controls touched in one row do not count as touched in the
    // next.
    MakeForm();
    Load(row.series, ProductUps, row.tweak);
    form->ApplyAccessLevel(2);  // every control the page has is open to the user
    QWidget* page = Pages().*(row.page);
    QTabWidget* tabs = form->PageControl1;
    tabs->setCurrentWidget(page);
    prompt.Clear();
    // Starts as false so that a handler that leaves it alone fails the first check. The second
    // call then starts from the true of the first, so a refusal has to be written as well.
    bool allow = false;
    // Asks the handler directly and reads its answer from allow. The test does not go on to switch
    // tabs, so the second call checks the same page.
    form->PageControl1Changing(tabs, allow);
    EXPECT_TRUE(allow);
    EXPECT_TRUE(prompt.records.empty()) << prompt.Messages().front().toStdString();

    row.touch(Pages());
    prompt.Clear();
    form->PageControl1Changing(tabs, allow);
    EXPECT_FALSE(allow);
    // Comparing the whole list also rules out a second message.
    EXPECT_EQ(prompt.Messages(), std::vector<QString>{QLatin1String(row.message)});
  }
}

// The Service page has no tab of its own; its rules run when the upload starts on it (the
// transfer tests) and through the editor's validation.
TEST_F(FlowsTest, ServicePageRules) {
  MakeForm();
  Load(1, ProductUps);
  form->PageControl1->setCurrentWidget(Pages().ServiceTab);
  // If the page could not be made current, the calls below would validate some other page, so the
  // test ends here.
  ASSERT_EQ(form->PageControl1->currentWidget(), Pages().ServiceTab);
  struct Row {
    const char* kvaNominal;
    const char* kwNominal;
    const char* kvaReduced;
    const char* kwReduced;
    const char* message;
    const char* focus;
  };
  // Each refused row breaks one rule and keeps to the others: 9.5 kW is within the reduced 10 kVA
  // but above the nominal 9 kW, and 6.5 kW is within the nominal 10 kW but above the reduced 6
  // kVA. kW takes decimals, kVA whole numbers only.
  const Row rows[] = {
      {"11", "11", "5", "5", nullptr, nullptr},  // 11 / 2 truncates to 5
      {"10", "10", "4", "4", "Reduced kVA must be >= 50% of Nominal kVA", "EditPowerKVAReduced"},
      {"10", "10", "11", "9", "Reduced kVA must be <= Nominal kVA!", "EditPowerKVAReduced"},
      {"10", "9", "10", "9.5", "Reduced kW must be <= Nominal kW!", "EditPowerKWReduced"},
      {"10", "10", "6", "6.5", "Reduced kW must be <= Reduced kVA!", "EditPowerKWReduced"},
      {"10", "10", "", "5", "An empty field is not a valid whole number.", "EditPowerKVAReduced"},
      {"10", "10", "6", "x", "'x' is not a valid number.", "EditPowerKWReduced"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.kvaReduced) + " / " + row.kwReduced);
    // All rows share one form, so each writes all four fields; one left out would keep the
    // previous row's value.
    Pages().EditPowerKVANominal->setText(QLatin1String(row.kvaNominal));
    Pages().EditPowerKWNominal->setText(QLatin1String(row.kwNominal));
    Pages().EditPowerKVAReduced->setText(QLatin1String(row.kvaReduced));
    Pages().EditPowerKWReduced->setText(QLatin1String(row.kwReduced));
    // Takes the focus away from the fields. Neighbouring rows expect the same control, so focus
    // left over from the row before could otherwise satisfy the check.
    form->ToolBar1->setFocus();
    prompt.Clear();
    bool allow = false;
    form->PageControl1Changing(form->PageControl1, allow);
    if (!row.message) {
      EXPECT_TRUE(allow);
      EXPECT_TRUE(prompt.records.empty());
      // A passing row has no focus name, so it must not reach the comparisons below.
      continue;
    }
    EXPECT_FALSE(allow);
    ASSERT_EQ(prompt.Messages().size(), 1u);
    EXPECT_EQ(prompt.Messages()[0], row.message);
    EXPECT_EQ(FocusName(), row.focus);
  }
}

// The keyboard ways to another page meet the same check.
TEST_F(FlowsTest, KeyboardPageChangesAreCheckedToo) {
  MakeForm();
  Load(1, ProductUps);
  QTabWidget* tabs = form->PageControl1;
  tabs->setCurrentWidget(Pages().BasicTab);
  // Above the limit of 240, so Basic refuses to be left.
  Pages().EditVoltage->setText("250");
  prompt.Clear();
  // Two separate ways out: the arrow key on the tab bar, and Ctrl+Tab pressed inside a field,
  // which the tab widget handles itself.
  QTest::keyClick(tabs->tabBar(), Qt::Key_Right);
  QTest::keyClick(Pages().EditVoltage, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(tabs->currentWidget(), Pages().BasicTab);
  // One message for each key press, which shows that both attempts were checked and neither was
  // silently ignored.
  EXPECT_EQ(prompt.Messages().size(), 2u);

  Pages().EditVoltage->setText("230");
  prompt.Clear();
  // With 230 back in range, the same key now moves to the next tab, which proves that the refusal
  // above came from the rule and not from a dead key.
  QTest::keyClick(Pages().EditVoltage, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(tabs->currentWidget(), Pages().AdvancedTab);
  EXPECT_TRUE(prompt.records.empty());
}

}  // namespace
}  // namespace marvolen::flows
