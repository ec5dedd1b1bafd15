/*
 * Turns a device's configuration into readable text, one item for each setting or group of
 * settings. An item carries a name, the numbers of the records it came from and a text. The
 * functions ending in Items build these, and ItemLine joins the parts as "name (records): text"
 * for the callers that only want lines. Raw words are unpacked by the codec and field helpers,
 * then worded here, with indexes looked up in the editor's item lists. The same bits can read
 * differently by product kind, series or battery block count, so those come in through a
 * ConfigContext. The record set is only read, and nothing is kept between calls.
 */
#include "config/record_describe.h"

#include <cstdarg>
#include <cstdio>

#include "config/record_bits.h"
#include "config/record_codecs.h"
#include "config/record_fields.h"
#include "config/record_lists.h"

namespace marvolen {

namespace {

// Item lists of the editor, by index.
using lists::QuotedItem;

// The attribute sits on a separate declaration because GCC does not accept it in this position on
// a definition. It makes the compiler check the arguments against the format string, so
// std::string values have to be passed through c_str().
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
  // vsnprintf cuts longer output to 511 characters plus the terminator, so a very long line is
  // shortened and never overruns the buffer. Keep this in mind when adding parts to the long
  // formats below.
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

const char* OnOff(bool on) { return on ? "on" : "off"; }

// Hundredths as the shortest decimal text: 600 → "6", 110 → "1.1", 5 → "0.05".
std::string Hundredths(unsigned v) {
  // Whole part first, then at most two decimals with a trailing zero dropped. 1180 gives "11" and
  // a rest of 80, so "11.8"; 105 gives a rest of 5, whose tens digit 0 must be written to get
  // "1.05" and not "1.5".
  std::string s = std::to_string(v / 100u);
  const unsigned frac = v % 100u;
  if (frac) {
    s += '.';
    s += static_cast<char>('0' + frac / 10u);
    if (frac % 10u) s += static_cast<char>('0' + frac % 10u);
  }
  return s;
}

// The name and records of an item; `+ text` makes the item.
struct ItemHead {
  std::string name;
  // One number for most settings, two for a value or date held in a pair of records; ItemHeadText
  // prints them in this order.
  std::vector<int> records;
};
ItemHead Head(const char* name, int no) { return {name, {no}}; }
ItemHead Head(const char* name, int first, int second) { return {name, {first, second}}; }
// Since + groups from the left, the first text turns the head into a DescribedItem and later
// pieces go to the overload below. That is why plain string literals can be chained after
// Head(...) without first building a std::string.
DescribedItem operator+(ItemHead head, const std::string& text) {
  return {std::move(head.name), std::move(head.records), text};
}
DescribedItem operator+(DescribedItem item, const std::string& more) {
  item.text += more;
  return item;
}
// Identity values do not live in numbered records, so the list stays empty and ItemHeadText prints
// the name alone.
DescribedItem IdentityItem(const char* name, const std::string& text) { return {name, {}, text}; }

// "AutorestartVoltage (39): 236 V (11.8 V per block, 20 blocks)": a voltage kept per battery
// block, read for `blocks` blocks.
DescribedItem PerBlockLine(const ConfigRecordSet& s, const RecordField& f, int blocks) {
  // The unset mark is tested on the raw word, before any scaling by the block count would hide it.
  // A stored 1180 is 11.8 V per block, which over 20 blocks is shown as 236 V.
  const uint16_t stored = s[f.record];
  if (stored == 0xFFFF) return Head(f.name, f.record) + "not set (65535)";
  return Head(f.name, f.record) + Format("%u %s (%s V per block, %d blocks)", ShownPerBlockVoltage(stored, blocks),
                                         f.unit, Hundredths(stored).c_str(), blocks);
}

// "InternalChargerCurrent (54): 1.5 A": a field kept in hundredths, with its decimals.
DescribedItem HundredthsLine(const ConfigRecordSet& s, const RecordField& f) {
  // Starts from the field's raw bits, not its shown number, so the decimals survive: 150 becomes
  // "1.5".
  return Head(f.name, f.record) + Hundredths(FieldBits(s, f)) + " " + f.unit;
}

// "Name (no): 230 V": a field's line with its shown number and unit.
DescribedItem FieldLine(const ConfigRecordSet& s, const RecordField& f) { return Head(f.name, f.record) + ShownText(s, f); }

// The item a field's value indexes, quoted.
std::string FieldItem(const ConfigRecordSet& s, const RecordField& f) { return QuotedItem(f.items(), FieldBits(s, f)); }

// Functions below 30 come from the list shared by all outputs. From 30 up the name can depend on
// the product, and 30 also on the output number, counted from 1: it exists only on outputs 1 to 4
// of a CPS, the same condition under which RelayDelayIn20ms changes the delay unit. The function
// has six bits, so 35 to 63 can still arrive and fall to the default.
std::string RelayFunctionName(unsigned fn, int output, uint8_t productKind) {
  if (fn < 30) return QuotedItem(lists::EightOutputs(), fn);
  switch (fn) {
    case 30:
      return productKind == ProductCps && output <= 4 ? "\"Emergency only switch\"" : "\"---\"";
    case 31: return productKind == ProductCps ? "\"Battery circuit fault\"" : "\"---\"";
    case 32: return productKind == ProductCps ? "\"Deep discharge protection\"" : "\"---\"";
    case 33: return "\"SWBAT open cmd x EPO\"";
    case 34: return "\"SWBAT open cmd x ROFF\"";
    default: return "index " + std::to_string(fn) + " (no item)";
  }
}

// Takes the year and month record first and the day record second, and prints day first. Only a
// pair with both records at 0xFFFF gives "not set".
std::string DateText(uint16_t a, uint16_t b) {
  const auto d = DecodeInstallationDate(a, b);
  if (!d) return "not set";
  return Format("%02u/%02u/%04u", d->day, d->month, d->year);
}

}  // namespace

// Keeps printable ASCII and writes every other byte as \xHH, so a control byte cannot break up a
// line. The backslash is escaped too, as \x5C; otherwise text that happens to contain "\x0A" would
// look the same as an escaped newline.
std::string PrintableText(std::string_view text) {
  std::string out;
  // Reading as unsigned char matters where plain char is signed: a byte such as 0xE9 would become
  // negative and print as FFFFFFE9 instead of E9.
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

// Gives one of three heads: the bare name for identity items, name and number without brackets for
// uninterpreted records, and "name (n, m)" otherwise. The empty case must come first because
// front() on an empty vector is undefined.
std::string ItemHeadText(const DescribedItem& item) {
  if (item.records.empty()) return item.name;
  if (item.name == kOpaqueRecordName) return item.name + " " + std::to_string(item.records.front());
  std::string head = item.name + " (";
  for (std::size_t i = 0; i < item.records.size(); ++i)
    head += (i ? ", " : "") + std::to_string(item.records[i]);
  return head + ")";
}

std::string ItemLine(const DescribedItem& item) { return ItemHeadText(item) + ": " + item.text; }

// Texts read from the device go through PrintableText, as they may hold any byte. The product kind
// shown beside the type number is derived from the identity itself, with no ConfigContext
// involved.
std::vector<DescribedItem> DescribeIdentityItems(const ConfigRecordSet& set) {
  const DeviceIdentity& id = set.identity;
  return {
      IdentityItem("UPS Code", PrintableText(id.Code())),
      IdentityItem("UPS Model", PrintableText(id.Model())),
      IdentityItem("Firmware version", PrintableText(id.Firmware())),
      IdentityItem("Input/Output configuration", std::to_string(id.ioConfiguration)),
      IdentityItem("UPS Type",
                   Format("%u (%s)", id.upsType, ProductKindOfIdentity(id) == ProductCps ? "CPS" : "UPS")),
      IdentityItem("Battery Benches", std::to_string(id.batteryBenches)),
      IdentityItem("Battery Number for Bench", std::to_string(id.batteriesPerBench)),
      IdentityItem("Firmware DSP", PrintableText(id.DspFirmware())),
      IdentityItem("RecordSum", std::to_string(set.RecordSum)),
  };
}

// Every setting handled here yields an item even when its record is unset, so the number and order
// of items do not depend on the stored values. Kind and series are taken from the context, not
// worked out from the set, so the caller must pass a context that matches it.
std::vector<DescribedItem> DescribeRecordItems(const ConfigRecordSet& s, const ConfigContext& ctx) {
  const uint8_t kind = ctx.ProductKind;
  const bool cps = kind == ProductCps;
  const int series = ctx.ModelSeries;
  // Computed once so that all the per-block voltages below are scaled by the same count.
  const int blocks = VoltageBlocks(ctx);
  std::vector<DescribedItem> l;

  // The value is high × 65536 + low, while the head lists the low record first. With low = 10 and
  // high = 1 the value is 65546.
  l.push_back(Head(fields::kReducedPowerVa.name, fields::kReducedPowerVa.low, fields::kReducedPowerVa.high) +
              Format("%u %s", ReducedPowerVa(s), fields::kReducedPowerVa.unit));
  l.push_back(Head(fields::kReducedPowerW.name, fields::kReducedPowerW.low, fields::kReducedPowerW.high) +
              Format("%u %s", ReducedPowerW(s), fields::kReducedPowerW.unit));
  l.push_back(FieldLine(s, fields::kBatteryVoltage));
  l.push_back(FieldLine(s, fields::kInternalCapacity));
  l.push_back(FieldLine(s, fields::kNominalVoltage));
  {
    const uint8_t code = ModelCodeOf(s);
    // A code that belongs to no known series still prints its hex value, marked incompatible; the
    // optional must be tested before it is read.
    const auto sr = SeriesOfModelCode(code);
    l.push_back(Head("ModelCode", 27) +
                (sr ? Format("0x%02X, series %d", code, *sr)
                    : Format("0x%02X, incompatible", code)));
  }
  {
    // The temporary strings behind the c_str() calls live until the end of the full expression, so
    // the pointers stay valid while Format runs. Storing such a pointer in a variable first would
    // leave it dangling.
    l.push_back(Head("GeneralFlags", 28) +
                Format("Splitwatt %s, %s Hz, autorestart %s, auto power off %s, "
                       "automatic battery test %s, buzzer reduced %s, "
                       "external synchronisation automatic %s, eco sensibility %s",
                       FieldItem(s, fields::kSplitwattCondition).c_str(),
                       IsSet(s, bits::kFrequency60Hz) ? "60" : "50", OnOff(IsSet(s, bits::kAutorestart)),
                       OnOff(IsSet(s, bits::kAutoPowerOff)), OnOff(IsSet(s, bits::kAutomaticBatteryTest)),
                       OnOff(IsSet(s, bits::kBuzzerReduced)),
                       OnOff(IsSet(s, bits::kSynchronisationAutomatic)),
                       FieldItem(s, fields::kEcoSensitivity).c_str()));
  }
  {
    const uint16_t v = s[ModeFlags];
    // Record 52 is needed as well, because bits 8-9 equal to 1 stand for two modes: 0x0100 gives
    // index 0, or index 4 when bit 8 of record 52 is set.
    const int mode = OperatingModeIndex(v, s[PowerWalkIn]);
    // Empty when bits 10-13 hold 4 or 5, which match no list entry; the text then says "none"
    // without quotes.
    const auto bypass = BypassModeIndex(v);
    l.push_back(Head("ModeFlags", 29) +
                Format("operating mode %s, bypass mode %s, external temperature %s, "
                       "external synchronisation fixed %s, slot 1 %s bps, slot 2 %s bps, "
                       "parallel common battery %s",
                       cps ? QuotedItem(lists::CpsMode(), static_cast<unsigned>(mode)).c_str()
                           : QuotedItem(lists::UpsMode(), static_cast<unsigned>(mode)).c_str(),
                       bypass ? QuotedItem(lists::BypassMode(), static_cast<unsigned>(*bypass)).c_str()
                              : "none",
                       OnOff(IsSet(s, bits::kExternalTemperature)),
                       OnOff(IsSet(s, bits::kSynchronisationFixed)),
                       IsSet(s, bits::kSlot1Fast) ? "9600" : "1200",
                       IsSet(s, bits::kSlot2Fast) ? "9600" : "1200",
                       OnOff(IsSet(s, bits::kParallelCommonBattery))));
  }
  l.push_back(FieldLine(s, fields::kBatteryLowTime));
  l.push_back(PerBlockLine(s, AutorestartVoltageField(blocks), blocks));
  // Both arms must be a DescribedItem for the conditional to compile, hence the text added to Head
  // in the first one.
  l.push_back(ShownValue(s, fields::kAutonomyLimit) == kAutonomyLimitOff
                  ? Head("AutonomyLimit", AutonomyLimit) + "off"
                  : FieldLine(s, fields::kAutonomyLimit));
  l.push_back(FieldLine(s, fields::kBypassMinVoltage));
  l.push_back(FieldLine(s, fields::kBypassMaxVoltage));
  // An unset power-off delay counts as none, as the editor shows it.
  l.push_back(Head(fields::kPowerOffDelay.name, fields::kPowerOffDelay.record) +
              std::to_string(ShownPowerOffDelay(s)) + " " + fields::kPowerOffDelay.unit);
  l.push_back(FieldLine(s, fields::kEcoMinVoltage));
  l.push_back(FieldLine(s, fields::kEcoMaxVoltage));
  l.push_back(Head("SyncSettings", SyncSettings) +
              Format("frequency tolerance %s %s, synchronisation speed %s %s",
                     FieldItem(s, fields::kFrequencyTolerance).c_str(), fields::kFrequencyTolerance.unit,
                     FieldItem(s, fields::kSynchSpeed).c_str(), fields::kSynchSpeed.unit));
  {
    // Any shown load at or above the limit reads as "off", not just the exact limit value.
    const unsigned load = ShownValue(s, fields::kMaximumLoad);
    l.push_back(Head("RestartLoad", RestartLoad) + "autorestart delay " +
                ShownText(s, fields::kAutorestartDelay) + ", maximum load " +
                (load >= kMaximumLoadOff ? std::string("off") : ShownText(s, fields::kMaximumLoad)));
  }
  l.push_back(Head("BatteryTestSchedule", 49) + DescribeSchedule(s[BatteryTestSchedule]));
  {
    // The nibbles are not in output order: 0x4321 means output 3 = 1, output 1 = 2, output 2 = 3
    // and output 4 = 4. On a CPS with a non-zero series output 4 is fixed, so its stored nibble is
    // ignored, whatever it holds.
    const OutputModeFields f = DecodeOutputModes(s[OutputModes]);
    const bool fixed4 = cps && series != 0;
    l.push_back(Head("OutputModes", 50) +
                Format("output 1 %s, output 2 %s, output 3 %s, output 4 %s",
                       QuotedItem(lists::FourOutputs(), f.output1).c_str(), QuotedItem(lists::FourOutputsSecond(), f.output2).c_str(),
                       QuotedItem(lists::FourOutputs(), f.output3).c_str(),
                       fixed4 ? "\"UPS ok\" (fixed)" : QuotedItem(lists::FourthOutput(), f.output4).c_str()));
  }
  l.push_back(FieldLine(s, SplitwattDelayField(s)));
  {
    // A walk-in time of zero means the function is off, so no duration is printed for it.
    const bool walkIn = ShownValue(s, fields::kPowerWalkInTime) != 0;
    l.push_back(Head("PowerWalkIn", 52) +
                Format("walk-in duration %s, frequency converter %s, separated bypass line %s, "
                       "without battery %s",
                       walkIn ? ShownText(s, fields::kPowerWalkInTime).c_str() : "off",
                       OnOff(IsSet(s, bits::kFrequencyConverter)),
                       OnOff(IsSet(s, bits::kSeparatedBypassLine)), OnOff(IsSet(s, bits::kWithoutBattery))));
  }
  {
    const uint16_t v = s[OptionFlags];
    // The charge profile record is passed along because its custom mark overrides the algorithm
    // bits of the option flags.
    const auto alg = ChargingAlgorithmOf(s[ChargeProfile], v);
    // The card bit differs by product: with bits 8 and 10 both clear, a UPS reads as having the
    // 8-output card but an earlier-series CPS as having the 4-output one.
    const IoCard card = IoCardOf(v, kind, series);
    // Three of these bits have inverted sense: a set bit disables auto system on, the
    // synchronisation filter or the input filter. The negations and swapped words turn them back,
    // so the text reports the function and not the bit.
    l.push_back(Head("OptionFlags", 53) +
                Format("enable config change %s, enable command %s, auto system on %s, "
                       "synchronisation filter %s, input filter %s, charging algorithm %s, "
                       "I/O card %s",
                       OnOff(IsSet(s, bits::kEnableConfigChange)), OnOff(IsSet(s, bits::kEnableCommand)),
                       IsSet(s, bits::kAutoSystemOnDisabled) ? "disabled" : "enabled",
                       OnOff(!IsSet(s, bits::kSynchronisationFilterOff)),
                       OnOff(!IsSet(s, bits::kInputFilterOff)),
                       QuotedItem(lists::ChargingAlgorithm(), static_cast<unsigned>(alg)).c_str(),
                       card == IoCard::FourOutput ? "4 outputs (Relvio Z4A / Z4B)"
                                                  : "8 outputs (Relvio Z8A)"));
  }
  l.push_back(HundredthsLine(s, fields::kInternalChargerCurrent));
  l.push_back(HundredthsLine(s, fields::kAdditionalChargerCurrent));
  l.push_back(FieldLine(s, fields::kExternalCapacity));
  l.push_back(Head("ChargeProfile", 160) +
              (s[ChargeProfile] == kCustomChargeProfile
                   ? std::string("custom charging values")
                   : Format("standard charging (%u)", s[ChargeProfile])));
  for (const RecordField* f : {&fields::kRechargingVoltage, &fields::kFloatingVoltage,
                               &fields::kEndDischargeVoltage, &fields::kBatteryLowVoltage})
    l.push_back(PerBlockLine(s, *f, blocks));
  l.push_back(s[RechargingCurrent] == 0xFFFF ? Head("RechargingCurrent", RechargingCurrent) + "not set (65535)"
                                             : FieldLine(s, fields::kRechargingCurrent));
  {
    // 0xA90A reads as 10 kVA. An invalid entry is printed in hex so that its high byte, which
    // decides validity, can be seen.
    const auto kva = NominalPowerKva(s[NominalPower]);
    l.push_back(Head("NominalPower", 166) +
                (kva ? Format("%u kVA", *kva) : Format("none (0x%04X)", s[NominalPower])));
  }
  {
    const InputContactFields f = DecodeInputContact(s[InputContact]);
    // Function 5 is named by product kind, so it is picked out before the list lookup.
    std::string fn = f.function == 5 ? (cps ? "\"System test\"" : "\"Battery test\"")
                                      : QuotedItem(lists::InputFunction(), f.function);
    std::string text = "input 3 " + fn;
    // The two flags have a meaning only with this function; for others they are left out, not
    // shown as off.
    if (f.function == kInputFunctionGeMode)
      text += Format(", battery charger off %s, disable bypass %s", OnOff(f.batteryChargerOff),
                     OnOff(f.disableBypass));
    text += Format(", delay %u %s", f.delayMs, fields::kInputDelay.unit);
    l.push_back(Head("InputContact", 167) + text);
  }
  l.push_back(Head("FirstInstallDate", FirstInstallDate, FirstInstallDateDay) +
              DateText(s[FirstInstallDate], s[FirstInstallDateDay]));
  l.push_back(Head("LastBatteryChangeDate", LastBatteryChangeDate, LastBatteryChangeDateDay) +
              DateText(s[LastBatteryChangeDate], s[LastBatteryChangeDateDay]));
  l.push_back(Head("PowerWalkInDelay", PowerWalkInDelay) + std::to_string(ShownPowerWalkInDelay(s)) + " " +
              fields::kPowerWalkInDelay.unit);
  {
    // The word holds two runs of bits, configuration items and commands, each with its own first
    // bit. Bit i of a run names entry i of its list, so bit counts and lists must change together.
    // The separator is added only once the text is non-empty.
    const uint16_t v = s[PanelLock];
    std::string items, cmds;
    for (unsigned i = 0; i < bits::kPanelConfigItems; ++i)
      if (BitOf(v, bits::kPanelConfigFirstBit + i))
        items += (items.empty() ? "" : ", ") + std::string(lists::PanelConfig()[i]);
    for (unsigned i = 0; i < bits::kPanelCommands; ++i)
      if (BitOf(v, bits::kPanelCommandFirstBit + i))
        cmds += (cmds.empty() ? "" : ", ") + std::string(lists::PanelCommands()[i]);
    l.push_back(Head("PanelLock", 175) + "configuration items: " +
                (items.empty() ? "none" : items) + "; commands: " + (cmds.empty() ? "none" : cmds));
  }
  for (int n = 1; n <= 8; ++n) {
    // n counts from 1, so outputs 1 to 8 map to records 182 to 189.
    const int no = RelayOutput1 + n - 1;
    const RelayOutputFields f = DecodeRelayOutput(s[no]);
    std::string text;
    // This has to come before the other fields are used: a high byte of 0xFF would otherwise read
    // as function 63 with "Normal ON".
    if (!f.set) {
      text = "not set";
    } else {
      text = RelayFunctionName(f.function, n, kind) + ", " +
             (f.normalOn ? "Normal ON" : "Normal OFF") + ", delay ";
      text += RelayDelayIn20ms(n, f.function, kind)
                  ? Format("%u.%02u s", f.delay * kDelayStepMs / 100u, f.delay * kDelayStepMs % 100u)
                  : Format("%u s", f.delay);
    }
    l.push_back(Head(RecordName(no), no) + text);
  }
  l.push_back(Head("TimerOn", 190) + DescribeTimer(s[TimerOn]));
  l.push_back(Head("TimerOff", 191) + DescribeTimer(s[TimerOff]));
  {
    const uint16_t v = s[RepoInput];
    // Tested on the whole word before decoding, since 0xFFFF would otherwise pass for function 255
    // with a long delay. A value of 0x0503 is function 3 with a delay of 5 × 20 = 100 ms.
    if (v == 0xFFFF) {
      l.push_back(Head("RepoInput", 208) + "not set");
    } else {
      const RepoInputFields f = DecodeRepoInput(v);
      l.push_back(Head("RepoInput", 208) +
                  Format("%s, delay %u %s", FieldItem(s, fields::kRepoFunction).c_str(), f.delayMs,
                         fields::kRepoDelay.unit));
    }
  }
  return l;
}

// Complements DescribeRecordItems by dumping the remaining records raw, in decimal and hex. The
// split rests on IsInterpretedRecord: when a record gains an item above, that predicate must cover
// it too or the record appears in both lists, and one it covers without an item appears in
// neither.
std::vector<DescribedItem> DescribeOtherRecordItems(const ConfigRecordSet& set) {
  std::vector<DescribedItem> items;
  for (int no = 0; no < kRecordCount; ++no) {
    if (IsInterpretedRecord(no)) continue;
    items.push_back({kOpaqueRecordName, {no}, Format("%u (0x%04X)", set[no], set[no])});
  }
  return items;
}

namespace {
std::vector<std::string> Lines(const std::vector<DescribedItem>& items) {
  std::vector<std::string> lines;
  for (const DescribedItem& item : items) lines.push_back(ItemLine(item));
  return lines;
}
}  // namespace

// The line forms are built from the item forms, so both give the same content in the same order;
// change the wording in the item functions.
std::vector<std::string> DescribeIdentity(const ConfigRecordSet& set) { return Lines(DescribeIdentityItems(set)); }
std::vector<std::string> DescribeRecords(const ConfigRecordSet& set, const ConfigContext& ctx) {
  return Lines(DescribeRecordItems(set, ctx));
}
std::vector<std::string> DescribeOtherRecords(const ConfigRecordSet& set) { return Lines(DescribeOtherRecordItems(set)); }

}  // namespace marvolen
