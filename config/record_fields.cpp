#include "config/record_fields.h"

namespace marvolen {

namespace {

unsigned ShiftOf(uint16_t mask) {
  unsigned shift = 0;
  while (shift < 16 && !(mask >> shift & 1u)) ++shift;
  return shift;
}

unsigned WidestBits(const RecordField& field) { return unsigned{field.mask} >> ShiftOf(field.mask); }

}  // namespace

const RecordField& SplitwattDelayField(unsigned condition) {
  return condition == kSplitwattConditionMs ? fields::kSplitwattDelaySteps : fields::kSplitwattDelaySeconds;
}

const RecordField& SplitwattDelayField(const ConfigRecordSet& set) {
  return SplitwattDelayField(FieldBits(set, fields::kSplitwattCondition));
}

unsigned FieldBits(const ConfigRecordSet& set, const RecordField& field) {
  return (unsigned{set[field.record]} & field.mask) >> ShiftOf(field.mask);
}

void PutFieldBits(ConfigRecordSet& set, const RecordField& field, unsigned bits) {
  const unsigned shifted = (bits << ShiftOf(field.mask)) & field.mask;
  set[field.record] = static_cast<uint16_t>((set[field.record] & ~unsigned{field.mask}) | shifted);
}

unsigned ShownValue(const ConfigRecordSet& set, const RecordField& field) {
  const unsigned bits = FieldBits(set, field);
  switch (field.scale) {
    case FieldScale::Plain: return bits;
    case FieldScale::Steps: return bits * field.factor;
    case FieldScale::Hundredths: return bits / 100u;
  }
  return bits;
}

void StoreShown(ConfigRecordSet& set, const RecordField& field, unsigned shown) {
  switch (field.scale) {
    case FieldScale::Plain: PutFieldBits(set, field, shown); return;
    case FieldScale::Steps: PutFieldBits(set, field, shown / field.factor); return;
    case FieldScale::Hundredths: PutFieldBits(set, field, shown * 100u); return;
  }
}

unsigned MaxShown(const RecordField& field) {
  const unsigned widest = WidestBits(field);
  switch (field.scale) {
    case FieldScale::Plain: return widest;
    case FieldScale::Steps: return widest * field.factor + field.factor - 1;
    case FieldScale::Hundredths: return widest / 100u;
  }
  return widest;
}

std::string ShownText(const ConfigRecordSet& set, const RecordField& field) {
  std::string text = std::to_string(ShownValue(set, field));
  if (*field.unit) text += std::string(" ") + field.unit;
  return text;
}

unsigned ShownPowerWalkInDelay(const ConfigRecordSet& set) {
  const unsigned delay = ShownValue(set, fields::kPowerWalkInDelay);
  return delay <= kPowerWalkInDelayMax ? delay : kPowerWalkInDelayDefault;
}

NominalVoltageChoice NominalVoltageChoiceOf(unsigned volts) {
  if (volts >= 220) return NominalVoltageChoice::Range;
  return volts == 208 ? NominalVoltageChoice::V208 : NominalVoltageChoice::V200;
}

std::optional<unsigned> PowerReductionPercent(bool converting, NominalVoltageChoice choice,
                                              std::optional<long long> volts, bool subtype) {
  if (converting) return 70;
  switch (choice) {
    case NominalVoltageChoice::Range:
      if (subtype && volts && *volts <= 224) return 96;
      return std::nullopt;
    case NominalVoltageChoice::V208: return subtype ? 90u : 95u;
    case NominalVoltageChoice::V200: return subtype ? 87u : 90u;
  }
  return std::nullopt;
}

}  // namespace marvolen
