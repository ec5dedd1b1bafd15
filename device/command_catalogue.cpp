/*
 * Holds the fixed table of device commands and answers questions about its rows: which command
 * belongs to an id or a window action, how it is captioned, which word starts it on the command
 * line, and whether it may run. Window and command line draw on the same rows, so a caption,
 * access level or product restriction is changed in one place. Lookups hand out references or
 * pointers into the table, which is never modified and lives until the program ends. AppliesTo and
 * CommandAllowed are separate tests, and neither calls the other.
 */
#include "device/command_catalogue.h"

#include <cstdlib>

namespace marvolen {

namespace {

using L = AccessLevel;
// Shorthand that keeps the rows below short. Download and Upload are the two that use
// WindowEnabling::Transfer instead. A row whose action is nullptr cannot be found through
// CommandOfAction, only by its id or by walking the table.
constexpr WindowEnabling kByLevel = WindowEnabling::LinkAndLevel;

// Captions are the window's, accelerator marks included; the commands whose wording follows
// the product kind carry both.
const std::vector<DeviceCommand> kCatalogue = {
    {CommandId::Identify, nullptr, "identify", "Identify", "Identify", L::User, true, ForUpsAndCps,
     "connect and print the device's identity", kByLevel},
    {CommandId::IdentityFromDevice, nullptr, "identity --device", "&Settings", "&Settings", L::User, true,
     ForUpsAndCps, "print the identification and nominal data read from the device", kByLevel},
    {CommandId::StatisticsFromDevice, nullptr, "statistics --device", "S&tatistics", "S&tatistics",
     L::User, true, ForUpsAndCps, "print the event counters and working times read from the device",
     kByLevel},
    {CommandId::Download, "ActionDownload", "download", "&Download", "&Download", L::User, true,
     ForUpsAndCps, "read the device's configuration into a file", WindowEnabling::Transfer},
    {CommandId::Upload, "ActionUpload", "upload", "&Upload", "&Upload", L::User, true, ForUpsAndCps,
     "write a configuration file's records to the device", WindowEnabling::Transfer},
    {CommandId::CompareWithDevice, nullptr, "diff --device", "Compare with the device",
     "Compare with the device", L::User, true, ForUpsAndCps,
     "show how a configuration file differs from the device's", kByLevel},
    {CommandId::BatteryTest, "ActionBattTest", "battery-test", "Battery Test", "System Test", L::User,
     true, ForUpsAndCps, "start the device's short battery test", kByLevel},
    {CommandId::PanelTest, "ActionTestPanel", "panel-test", "Test &panel", "Test &panel", L::User, true,
     ForUpsAndCps, "start the device's front panel test", kByLevel},
    {CommandId::SetClock, "ActionSetClock", "clock", "Set UPS time", "Set CPS time", L::User, true,
     ForUpsAndCps, "print, set or synchronise the device clock", kByLevel},
    {CommandId::EventDownload, "ActionEventDownload", "events", "&Donwload event", "&Donwload event",
     L::User, true, ForUpsAndCps, "read the device's event log and print it (or write it as CSV)",
     kByLevel},
    {CommandId::ServiceReport, "ActionServiceReport", "report", "Service &report...", "Service &report...", L::User,
     true, ForUpsAndCps,
     "read the device (reads only) and write the service report as PDF or HTML", kByLevel},
    {CommandId::DelayedPowerOn, "ActionRestore", "power-on", "S&ynch power on", "S&ynch power on",
     L::Service, true, ForUpsAndCps, "power the device's output on after a delay", kByLevel},
    {CommandId::Monitor, nullptr, "monitor", "Monitor", "Monitor", L::AdvancedService, true,
     ForUpsAndCps, "print the battery measurements once per interval", kByLevel},
    {CommandId::DischargeTest, "ActionBattEnd", "discharge-test", "B&attery autonomy test",
     "B&attery autonomy test", L::AdvancedService, true, ForUpsAndCps,
     "run the battery autonomy test unattended", kByLevel},
    {CommandId::ManualCharge, "ActionBattManualCharge", "charge", "Ba&ttery manual charge",
     "Ba&ttery manual charge", L::AdvancedService, true, ForUpsAndCps,
     "start, stop or read the manual battery charge", kByLevel},
    {CommandId::ResetEvents, "ActionResetEvent", "reset events", "&History event reset",
     "&History event reset", L::AdvancedService, true, ForUpsAndCps,
     "erase the device's history event records", kByLevel},
    {CommandId::ResetData, "ActionResetData", "reset data", "H&istory data reset", "H&istory data reset",
     L::AdvancedService, true, ForUpsAndCps, "erase the device's history data records", kByLevel},
    {CommandId::ResetCounters, "ActionResetCounters", "reset counters", "&Counters reset",
     "&Counters reset", L::AdvancedService, true, ForUpsAndCps, "erase the device's six counters",
     kByLevel},
    {CommandId::ResetTimers, "ActionResetTimers", "reset timers", "&Timers reset", "&Timers reset",
     L::AdvancedService, true, ForUpsAndCps, "erase the device's three timer totals", kByLevel},
    {CommandId::ResetAll, "ActionTotalReset", "reset all", "T&otal history reset", "T&otal history reset",
     L::AdvancedService, true, ForUpsAndCps, "erase all of the above, in that order", kByLevel},
    {CommandId::FirstInstallation, "ActionSetFirstInst", "install-date first", "&First installation",
     "&First installation", L::AdvancedService, true, ForUpsAndCps,
     "write the first-installation date", kByLevel},
    {CommandId::LastBatteryChange, "ActionSetLastBattery", "install-date battery",
     "&Last battery change", "&Last battery change", L::AdvancedService, true, ForUpsAndCps,
     "write the last-battery-change date", kByLevel},
    {CommandId::ServiceAlarmUps, "ActionServiceAlarm", "service-alarm ups", "&Service UPS alarm",
     "&Service UPS alarm", L::AdvancedService, true, ForUpsAndCps,
     "print or set the UPS service alarm interval", kByLevel},
    {CommandId::ServiceAlarmBattery, "ActionBatteryAlarm", "service-alarm battery",
     "S&ervice battery alarm", "S&ervice battery alarm", L::AdvancedService, true, ForUpsAndCps,
     "print or set the battery service alarm interval", kByLevel},
    {CommandId::SetPassword, "ActionSetPassword", "device-password set", "Set UPS password",
     "Set CPS password", L::AdvancedService, true, ForUpsAndCps, "set the device's own password",
     kByLevel},
    {CommandId::ResetPassword, "ActionResetPassword", "device-password reset", "Reset UPS password",
     "Reset CPS password", L::AdvancedService, true, ForUpsAndCps, "remove the device's own password",
     kByLevel},
};

}  // namespace

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new level without a text. The return after it serves values outside the enumeration, which read
// as "User".
const char* AccessLevelText(AccessLevel level) {
  switch (level) {
    case AccessLevel::User: return "User";
    case AccessLevel::Service: return "Service";
    case AccessLevel::AdvancedService: return "Advanced Service";
  }
  return "User";
}

// The table is built during static initialisation, so initialisers of globals in other source
// files must not rely on it being ready. Callers get the table itself, not a copy, in the order of
// the rows above.
const std::vector<DeviceCommand>& CommandCatalogue() { return kCatalogue; }

// Searches from the top and returns the first match. The reference return leaves no way to say
// "not found", so a new CommandId needs its row before anything looks it up.
const DeviceCommand& CatalogueRow(CommandId id) {
  for (const DeviceCommand& row : kCatalogue)
    if (row.id == id) return row;
  std::abort();  // every CommandId has its row (the catalogue test checks it)
}

// The match is exact and case-sensitive: "ActionUpload" finds the Upload row, "actionupload" gives
// nullptr. The test of row.action comes first because comparing a string_view with a null pointer
// is undefined behaviour, and several rows have no action.
const DeviceCommand* CommandOfAction(std::string_view action) {
  for (const DeviceCommand& row : kCatalogue)
    if (row.action && action == row.action) return &row;
  return nullptr;
}

// Only ProductCps selects the CPS wording; any other kind gets the UPS one. With `withMark` the
// caption is returned exactly as stored, doubled ampersands included. Without it "S&ynch power on"
// becomes "Synch power on".
std::string CommandCaption(const DeviceCommand& command, ProductKindValue productKind,
                           bool withMark) {
  std::string caption = productKind == ProductCps ? command.cpsCaption : command.upsCaption;
  if (!withMark) {
    std::string plain;
    for (std::size_t i = 0; i < caption.size(); ++i) {
      // Drops an ampersand only when an ordinary character follows. In "A&&B" the first one is
      // kept and the second skipped below, giving "A&B"; one at the very end of the caption is
      // kept as well.
      if (caption[i] == '&' && i + 1 < caption.size() && caption[i + 1] != '&') continue;
      plain += caption[i];
      if (caption[i] == '&') ++i;  // "&&" is a literal ampersand
    }
    caption = plain;
  }
  return caption;
}

// Several commands can share a first word: "reset events" and "reset data" both give "reset", so
// the word alone does not identify a row. Without a space, find returns npos and substr yields the
// whole text, as for "download". The view points into the command's own text and is not a copy.
std::string_view CliCommandWord(const DeviceCommand& command) {
  if (!command.cli) return {};
  const std::string_view words = command.cli;
  return words.substr(0, words.find(' '));
}

// `products` is a bit mask indexed by the numeric value of the kind: a kind of value 1 tests bit
// 0x2. The value must stay below the bit width of unsigned, since a larger shift is undefined.
bool AppliesTo(const DeviceCommand& command, ProductKindValue productKind) {
  return (command.products & (1u << productKind)) != 0;
}

// A missing link refuses a command that needs one, whatever the access level. The product kind is
// not looked at, so a caller that cares about it must ask AppliesTo as well.
bool CommandAllowed(const DeviceCommand& command, bool connected, AccessLevel level) {
  if (command.needsLink && !connected) return false;
  // The order of the arguments matters: first the level the operator holds, then the one the
  // command asks for.
  return LevelGrants(level, command.level);
}

}  // namespace marvolen
