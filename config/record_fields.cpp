/*
 * Converts between the bits stored in a configuration record and the numbers people see, driven by
 * the field rows. FieldBits and PutFieldBits handle mask and shift; ShownValue and StoreShown add
 * the scale on top. The selectors pick the row that fits a condition, product kind or block count,
 * and the remaining functions derive limits, messages and voltage choices.
 */
#include "config/record_fields.h"

namespace marvolen {

namespace {

// Counts the zero bits below the mask: 0xFF00 gives 8, 0xC000 gives 14. The bound of 16 ends the
// loop for an empty mask.
unsigned ShiftOf(uint16_t mask) {
  unsigned shift = 0;
  while (shift < 16 && !(mask >> shift & 1u)) ++shift;
  return shift;
}

// The largest number the mask can hold, 3 for 0xC000; this needs the mask to be one unbroken run.
unsigned WidestBits(const RecordField& field) { return unsigned{field.mask} >> ShiftOf(field.mask); }

}  // namespace

// Both rows read the same record: a stored 50 means 50 s in one and 1000 ms in the other.
const RecordField& SplitwattDelayField(unsigned condition) {
  return condition == kSplitwattConditionMs ? fields::kSplitwattDelaySteps : fields::kSplitwattDelaySeconds;
}

// Depends on the condition already in the set, so store a new condition before using this to store
// its delay.
const RecordField& SplitwattDelayField(const ConfigRecordSet& set) {
  return SplitwattDelayField(FieldBits(set, fields::kSplitwattCondition));
}

const RecordField& BatteryLowTimeField(uint8_t productKind) {
  return productKind == ProductCps ? fields::kBatteryLowTimeCps : fields::kBatteryLowTime;
}

// Any count other than 15, zero included, gets the 20-block row.
const RecordField& AutorestartVoltageField(int blocks) {
  return blocks == static_cast<int>(fields::kAutorestartVoltage15.factor) ? fields::kAutorestartVoltage15 : fields::kAutorestartVoltage;
}

unsigned FieldBits(const ConfigRecordSet& set, const RecordField& field) {
  return (unsigned{set[field.record]} & field.mask) >> ShiftOf(field.mask);
}

void PutFieldBits(ConfigRecordSet& set, const RecordField& field, unsigned bits) {
  // Masking after the shift protects the neighbouring bits: 0x156 into mask 0xFF00 of 0x1234
  // leaves 0x5634.
  const unsigned shifted = (bits << ShiftOf(field.mask)) & field.mask;
  set[field.record] = static_cast<uint16_t>((set[field.record] & ~unsigned{field.mask}) | shifted);
}

unsigned ShownValue(const ConfigRecordSet& set, const RecordField& field) {
  const unsigned bits = FieldBits(set, field);
  switch (field.scale) {
    case FieldScale::Plain: return bits;
    case FieldScale::Steps: return bits * field.factor;
    // Whole units only: a stored 1250 shows as 12.
    case FieldScale::Hundredths: return bits / 100u;
    case FieldScale::PerBlock: return ShownPerBlockVoltage(static_cast<uint16_t>(bits), static_cast<int>(field.factor));
  }
  return bits;
}

// Does not check limits, so test the number with WithinLimits or MaxShown first. In an 8-bit field
// of 20 ms steps, 1010 stores 50 and reads back as 1000, while 5120 becomes 256 steps and is cut
// to 0.
void StoreShown(ConfigRecordSet& set, const RecordField& field, unsigned shown) {
  switch (field.scale) {
    case FieldScale::Plain: PutFieldBits(set, field, shown); return;
    case FieldScale::Steps: PutFieldBits(set, field, shown / field.factor); return;
    case FieldScale::Hundredths: PutFieldBits(set, field, shown * 100u); return;
    case FieldScale::PerBlock: PutFieldBits(set, field, StoredPerBlockVoltage(shown, static_cast<int>(field.factor))); return;
  }
}

unsigned MaxShown(const RecordField& field) {
  const unsigned widest = WidestBits(field);
  switch (field.scale) {
    case FieldScale::Plain: return widest;
    // 8 bits of 20 ms steps give 255 × 20 + 19 = 5119, which still divides down to 255.
    case FieldScale::Steps: return widest * field.factor + field.factor - 1;
    case FieldScale::Hundredths: return widest / 100u;
    // The largest number whose shown × 100 ÷ factor stays within the field: 16 bits and 20 blocks
    // give 1310719 ÷ 100 = 13107.
    case FieldScale::PerBlock: return ((widest + 1) * field.factor - 1) / 100u;
  }
  return widest;
}

std::string ShownText(const ConfigRecordSet& set, const RecordField& field) {
  std::string text = std::to_string(ShownValue(set, field));
  if (*field.unit) text += std::string(" ") + field.unit;
  return text;
}

bool WithinLimits(const RecordField& field, long long shown) {
  const FieldLimits& l = field.limits;
  // A row that states no limits has max -1 and so accepts no number.
  return l.max >= 0 && shown <= l.max && (!l.minChecked || shown >= l.min);
}

// Meant for rows that state limits; without them the text would quote the default max of -1.
std::string LimitMessage(const RecordField& field) {
  const FieldLimits& l = field.limits;
  std::string text = std::string(field.caption) + " must be ";
  text += l.minChecked ? "between " + std::to_string(l.min) + " and " + std::to_string(l.max)
                       : "<= " + std::to_string(l.max);
  if (*l.word) text += std::string(" ") + l.word;
  return text + "!";
}

unsigned ShownPowerOffDelay(const ConfigRecordSet& set) {
  // The unset mark is tested first because the plain field would show it as 65535 seconds.
  return set[PowerOffDelay] == kPowerOffDelayUnset ? 0u : ShownValue(set, fields::kPowerOffDelay);
}

unsigned ShownPowerWalkInDelay(const ConfigRecordSet& set) {
  const unsigned delay = ShownValue(set, fields::kPowerWalkInDelay);
  // A stored 121 shows as 3, but 0 to 2 show as they are.
  return delay <= kPowerWalkInDelayMax ? delay : kPowerWalkInDelayDefault;
}

namespace {
constexpr unsigned kVolts208 = 208;
constexpr unsigned kVolts200 = 200;
}  // namespace

NominalVoltageChoice NominalVoltageChoiceOf(unsigned volts) {
  // No upper bound is tested, so 250 also counts as Range.
  if (volts >= fields::kNominalVoltage.limits.min) return NominalVoltageChoice::Range;
  return volts == kVolts208 ? NominalVoltageChoice::V208 : NominalVoltageChoice::V200;
}

// Not a full inverse of NominalVoltageChoiceOf: 230 maps to Range, which comes back as 220.
unsigned VoltsOfChoice(NominalVoltageChoice choice) {
  switch (choice) {
    case NominalVoltageChoice::Range: return static_cast<unsigned>(fields::kNominalVoltage.limits.min);
    case NominalVoltageChoice::V208: return kVolts208;
    case NominalVoltageChoice::V200: return kVolts200;
  }
  return kVolts200;
}

std::optional<unsigned> PowerReductionPercent(bool converting, NominalVoltageChoice choice,
                                              std::optional<long long> volts, bool subtype) {
  // Converting overrides voltage and subtype alike.
  if (converting) return 70;
  switch (choice) {
    case NominalVoltageChoice::Range:
      // `volts` matters only in this case, and is tested for presence before it is read.
      if (subtype && volts && *volts <= 224) return 96;
      return std::nullopt;
    case NominalVoltageChoice::V208: return subtype ? 90u : 95u;
    case NominalVoltageChoice::V200: return subtype ? 87u : 90u;
  }
  return std::nullopt;
}

}  // namespace marvolen
