// The command catalogue as data: one row per command, names that identify one row each, the
// access levels and captions the window and the command line rely on.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "device/command_catalogue.h"

namespace marvolen {
namespace {

// Sets catch duplicates: the second insert of an id, action name or command-line word reports
// false. The lookups are then checked by address, so they have to hand back the table's own row
// and not a copy or another row.
TEST(CommandCatalogue, EachCommandHasOneRowAndEachNameOneCommand) {
  std::set<int> ids;
  std::set<std::string> actions, lines;
  for (const DeviceCommand& row : CommandCatalogue()) {
    SCOPED_TRACE(row.upsCaption);
    EXPECT_TRUE(ids.insert(static_cast<int>(row.id)).second);
    EXPECT_TRUE(row.action || row.cli) << "a command that no front end offers";
    if (row.action) {
      EXPECT_TRUE(actions.insert(row.action).second) << row.action;
      EXPECT_EQ(CommandOfAction(row.action), &row);
    }
    if (row.cli) {
      EXPECT_TRUE(lines.insert(row.cli).second) << row.cli;
    }
    EXPECT_TRUE(row.summary && *row.summary);
    EXPECT_EQ(&CatalogueRow(row.id), &row);
    EXPECT_TRUE(AppliesTo(row, ProductUps) || AppliesTo(row, ProductCps));
  }
  // Every command id, up to the last, has its row.
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(CommandId::ServiceReport) + 1);
  // An action name without a row gives null, so a caller has to test the pointer before using the
  // row.
  EXPECT_EQ(CommandOfAction("ActionNew"), nullptr);
}

// The levels of the window's device commands: the connection alone, the service level for the
// delayed power-on, the advanced service level for the rest.
TEST(CommandCatalogue, WindowCommandsNeedTheirLevels) {
  const struct {
    const char* action;
    AccessLevel level;
  } cases[] = {
      {"ActionBattTest", AccessLevel::User},
      {"ActionTestPanel", AccessLevel::User},
      {"ActionSetClock", AccessLevel::User},
      {"ActionEventDownload", AccessLevel::User},
      {"ActionRestore", AccessLevel::Service},
      {"ActionBattEnd", AccessLevel::AdvancedService},
      {"ActionBattManualCharge", AccessLevel::AdvancedService},
      {"ActionResetEvent", AccessLevel::AdvancedService},
      {"ActionResetData", AccessLevel::AdvancedService},
      {"ActionResetCounters", AccessLevel::AdvancedService},
      {"ActionResetTimers", AccessLevel::AdvancedService},
      {"ActionTotalReset", AccessLevel::AdvancedService},
      {"ActionSetFirstInst", AccessLevel::AdvancedService},
      {"ActionSetLastBattery", AccessLevel::AdvancedService},
      {"ActionServiceAlarm", AccessLevel::AdvancedService},
      {"ActionBatteryAlarm", AccessLevel::AdvancedService},
      {"ActionSetPassword", AccessLevel::AdvancedService},
      {"ActionResetPassword", AccessLevel::AdvancedService},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    const DeviceCommand* row = CommandOfAction(c.action);
    // A fatal check, because the row is dereferenced below. It ends the whole test, so the cases
    // after a missing name are not tried.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->level, c.level);
    EXPECT_TRUE(row->needsLink);
    // Each row is tried with each level held. Without a connection even the highest level is
    // refused; with one, the held level must reach the row's. The comparison works on the enum
    // numbers, so AccessLevel has to stay ordered from the lowest rights to the highest.
    for (int held = 0; held <= 2; ++held) {
      const auto level = static_cast<AccessLevel>(held);
      EXPECT_FALSE(CommandAllowed(*row, false, level));
      EXPECT_EQ(CommandAllowed(*row, true, level), held >= static_cast<int>(c.level));
    }
  }
}

TEST(CommandCatalogue, CaptionsFollowTheProductKind) {
  const struct {
    CommandId id;
    const char* ups;
    const char* cps;
  } cases[] = {
      {CommandId::BatteryTest, "Battery Test", "System Test"},
      {CommandId::SetClock, "Set UPS time", "Set CPS time"},
      {CommandId::SetPassword, "Set UPS password", "Set CPS password"},
      {CommandId::ResetPassword, "Reset UPS password", "Reset CPS password"},
      {CommandId::PanelTest, "Test panel", "Test panel"},
  };
  // The last argument false asks for the caption without its '&' mark. A row such as the panel
  // test, whose text names no product, reads the same for both kinds.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ups);
    EXPECT_EQ(CommandCaption(CatalogueRow(c.id), ProductUps, false), c.ups);
    EXPECT_EQ(CommandCaption(CatalogueRow(c.id), ProductCps, false), c.cps);
  }
  // Without the third argument the caption keeps the '&' that marks the menu shortcut letter, so
  // this is the form for menus and not for plain text.
  EXPECT_EQ(CommandCaption(CatalogueRow(CommandId::PanelTest), ProductUps), "Test &panel");
  // The word for this row is the bare "reset", which does not say what is reset.
  EXPECT_EQ(CliCommandWord(CatalogueRow(CommandId::ResetEvents)), "reset");
  EXPECT_EQ(CliCommandWord(CatalogueRow(CommandId::PanelTest)), "panel-test");
  EXPECT_STREQ(AccessLevelText(AccessLevel::AdvancedService), "Advanced Service");
}

}  // namespace
}  // namespace marvolen
