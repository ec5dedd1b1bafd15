// The command catalogue: one row per device operation, the one place that says what each
// operation is called in the window and on the command line, its caption, the access level it
// needs, whether it needs a link and which products it applies to.
//
// Every front end reads it: the window's enabling rule (UpdateActionStates), marvolen-cli's
// access gate and its --help listing; manual pages and shell completion can walk the same rows.
// Adding a device command means: its row here, its core function (device/), its window handler
// and its CLI mapping.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/record_set.h"

namespace marvolen {

// The access levels of the window, lowest first. A command names the lowest level that may run
// it; the advanced service level includes everything of the service level.
enum class AccessLevel : int { User = 0, Service = 1, AdvancedService = 2 };

// The status line's text of a level: "User", "Service", "Advanced Service".
const char* AccessLevelText(AccessLevel level);
// True when a user at `held` may run a command that needs `required`.
constexpr bool LevelGrants(AccessLevel held, AccessLevel required) {
  return static_cast<int>(held) >= static_cast<int>(required);
}

enum class CommandId {
  Identify,
  Download,
  Upload,
  CompareWithDevice,
  StatisticsFromDevice,
  IdentityFromDevice,
  BatteryTest,
  PanelTest,
  DelayedPowerOn,
  EventDownload,
  SetClock,
  DischargeTest,
  ManualCharge,
  Monitor,
  ResetEvents,
  ResetData,
  ResetCounters,
  ResetTimers,
  ResetAll,
  FirstInstallation,
  LastBatteryChange,
  ServiceAlarmUps,
  ServiceAlarmBattery,
  SetPassword,
  ResetPassword,
  ServiceReport,
};

// The products a command applies to, as bits of the product kinds (1 UPS, 2 CPS).
enum ProductKindMask : unsigned {
  ForUps = 1u << ProductUps,
  ForCps = 1u << ProductCps,
  ForUpsAndCps = ForUps | ForCps,
};

// How the window enables a command's action.
enum class WindowEnabling {
  LinkAndLevel,  // while connected at the command's level or above (UpdateActionStates)
  Transfer,      // by the connection and the record set (Download, Upload: their own rule)
};

struct DeviceCommand {
  CommandId id;
  // The window's action ("ActionTestPanel"); nullptr when only marvolen-cli offers it.
  const char* action;
  // The marvolen-cli words that run it: the command, then any fixed argument or option
  // ("panel-test", "reset events", "statistics --device"); nullptr when only the window does.
  const char* cli;
  // Caption for a UPS and for a CPS, with the window's accelerator mark.
  const char* upsCaption;
  const char* cpsCaption;
  AccessLevel level;
  bool needsLink;
  unsigned products;  // ProductKindMask bits
  // One line saying what it does (marvolen-cli --help, manual pages).
  const char* summary;
  WindowEnabling enabling;
};

// Every row, in the order the command line's help lists them.
const std::vector<DeviceCommand>& CommandCatalogue();
// The row of a command; every CommandId has one.
const DeviceCommand& CatalogueRow(CommandId id);
// The row of a window action, or null when the action is not a device command.
const DeviceCommand* CommandOfAction(std::string_view action);

// The caption for a product kind, with or without the accelerator mark.
std::string CommandCaption(const DeviceCommand& command, ProductKindValue productKind,
                           bool withMark = true);
// The marvolen-cli command word of a row ("reset" of "reset events"); empty when it has none.
std::string_view CliCommandWord(const DeviceCommand& command);
// True when the command applies to a product kind.
bool AppliesTo(const DeviceCommand& command, ProductKindValue productKind);
// The window's enabling of a LinkAndLevel command: connected (when it needs a link) and at its
// level or above.
bool CommandAllowed(const DeviceCommand& command, bool connected, AccessLevel level);

}  // namespace marvolen
