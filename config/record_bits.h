// The single-bit flags of the configuration records, named once: the editor's check boxes and
// two-item drop-downs show and gather them, and the decoded text of a configuration reads them.
#pragma once

#include <cstdint>

#include "config/record_set.h"

namespace marvolen {

// One bit of one record.
struct RecordBit {
  int record;
  unsigned bit;
};

inline bool IsSet(const ConfigRecordSet& set, RecordBit flag) { return BitOf(set[flag.record], flag.bit); }
inline void Put(ConfigRecordSet& set, RecordBit flag, bool on) { SetBit(set[flag.record], flag.bit, on); }

namespace bits {

// GeneralFlags (28): bits 0-3 the Splitwatt condition, bits 14-15 the eco sensitivity.
constexpr RecordBit kFrequency60Hz{GeneralFlags, 4};
constexpr RecordBit kAutorestart{GeneralFlags, 6};
constexpr RecordBit kAutoPowerOff{GeneralFlags, 7};
constexpr RecordBit kAutomaticBatteryTest{GeneralFlags, 8};
constexpr RecordBit kBuzzerReduced{GeneralFlags, 9};
constexpr RecordBit kSynchronisationAutomatic{GeneralFlags, 13};
constexpr RecordBit kSensitivityMedium{GeneralFlags, 14};
constexpr RecordBit kSensitivityLow{GeneralFlags, 15};
constexpr unsigned kSensitivityShift = 14;

// ModeFlags (29): bits 8-13 the operating and bypass modes.
constexpr RecordBit kExternalTemperature{ModeFlags, 4};
constexpr RecordBit kSynchronisationFixed{ModeFlags, 5};
constexpr RecordBit kSlot1Fast{ModeFlags, 6};  // 9600 bps, else 1200
constexpr RecordBit kSlot2Fast{ModeFlags, 7};
constexpr RecordBit kParallelCommonBattery{ModeFlags, 15};

// PowerWalkIn (52): the low byte is the walk-in duration.
constexpr RecordBit kFrequencyConverter{PowerWalkIn, 8};
constexpr RecordBit kSeparatedBypassLine{PowerWalkIn, 9};
constexpr RecordBit kWithoutBattery{PowerWalkIn, 12};

// OptionFlags (53): bits 6-7 the charging algorithm, bits 8 and 10 the I/O card.
constexpr RecordBit kEnableConfigChange{OptionFlags, 0};
constexpr RecordBit kEnableCommand{OptionFlags, 1};
constexpr RecordBit kAutoSystemOnDisabled{OptionFlags, 2};
constexpr RecordBit kSynchronisationFilterOff{OptionFlags, 4};
constexpr RecordBit kInputFilterOff{OptionFlags, 5};
constexpr RecordBit kChargeTwoStage{OptionFlags, 6};
constexpr RecordBit kChargeCyclic{OptionFlags, 7};

// PanelLock (175): five configuration items from bit 0, four commands from bit 11; bits 5-10
// and 15 are kept clear.
constexpr unsigned kPanelConfigFirstBit = 0;
constexpr unsigned kPanelConfigItems = 5;
constexpr unsigned kPanelCommandFirstBit = 11;
constexpr unsigned kPanelCommands = 4;

// TimerOn (190), TimerOff (191): set means the timer is off.
constexpr RecordBit kTimerOnOff{TimerOn, 15};
constexpr RecordBit kTimerOffOff{TimerOff, 15};

}  // namespace bits
}  // namespace marvolen
