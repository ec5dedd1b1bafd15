/*
 * Holds the fixed texts that a numeric record field selects by position. Each accessor builds its
 * list as a local static on the first call and returns a reference to that shared object, so the
 * reference stays usable while the program runs. Because position is meaning, an entry can be
 * reworded but not sorted, removed or inserted midway. QuotedItem turns a list and an index into
 * display text.
 */
#include "config/record_lists.h"

namespace marvolen::lists {

const ItemList& UpsMode() {
  static const ItemList l = {"On line", "Eco mode", "Quelt active", "Stand by off",
                             "Frequency converter"};
  return l;
}
const ItemList& CpsMode() {
  // The "---" at index 2 keeps "Emergency only" at index 3, so it has to stay.
  static const ItemList l = {"On line", "Eco mode", "---", "Emergency only", "---"};
  return l;
}
const ItemList& SplitwattConditions() {
  // Sixteen entries cover the whole range of a four-bit field. The default 0x4340 of record 28 has
  // low bits 0, hence "Never".
  static const ItemList l = {"Never",          "Battery working", "Line present",
                             "Battery low",    "User overload",   "Overload",
                             "Temperature ok", "External input on", "No lock",
                             "No fault/alarm", "Normal status",   "Battery % low",
                             "Stand-by",       "---",             "Emergency only switch",
                             "Always"};
  return l;
}
const ItemList& PanelConfig() {
  static const ItemList l = {"Operating mode", "Battery low time", "Date & Time",
                             "Output nominal voltage", "External battery"};
  return l;
}
const ItemList& PanelCommands() {
  // Here the position is a bit offset: item i belongs to bit 11 + i, so "Battery test" is bit 14.
  static const ItemList l = {"System on", "System stand-by", "Load on bypass", "Battery test"};
  return l;
}
const ItemList& SynchSpeed() {
  static const ItemList l = {"0.5", "1.0", "1.5", "2.0"};
  return l;
}
const ItemList& BypassMode() {
  static const ItemList l = {"Enabled high sensibility", "Enabled low sensibility",
                             "Disabled /Inverter sync.", "Disabled /Free running",
                             "Active in stand-by"};
  return l;
}
const ItemList& FrequencyTolerance() {
  // The steps are uneven, so a percentage has to be looked up, not computed: index 3 is 0.75,
  // index 4 is 1 and index 10 is 5.
  static const ItemList l = {"0.1", "0.25", "0.5", "0.75", "1", "1.5", "2", "2.5",
                             "3",   "4",    "5",   "6",    "7", "8",   "9", "10"};
  return l;
}
const ItemList& Sensitivity() {
  // Two bits can hold 3, which has no item here; QuotedItem then gives "index 3 (no item)".
  static const ItemList l = {"Low", "Normal", "High"};
  return l;
}
const ItemList& ChargingAlgorithm() {
  static const ItemList l = {"One level", "Two level", "Cyclic", "Custom"};
  return l;
}
const ItemList& InternalCharger() {
  static const ItemList l = {"6", "10", "20", "25", "50"};
  return l;
}
const ItemList& Minutes() {
  static const ItemList l = {"00", "15", "30", "45"};
  return l;
}
const ItemList& InputFunction() {
  // "No operation" stands at both 0 and 6, so a text does not lead back to a single index.
  static const ItemList l = {"No operation",  "System on",      "System stand-by",
                             "System on/stand-by", "GE mode",   "Battery test",
                             "No operation",  "Load on bypass", "ECO mode",
                             "Stand-by off mode", "SWBAT status"};
  return l;
}
const ItemList& RepoFunction() {
  static const ItemList l = {"No operation", "System on", "System stand-by", "System on/stand-by"};
  return l;
}
const ItemList& FourOutputs() {
  static const ItemList l = {"Battery low",      "Battery working", "Load on bypass",
                             "Inverter locked",  "Lock or fault",   "Any alarm",
                             "Overload",         "Overtemperature", "Replace battery",
                             "External input",   "Load on inverter", "Output powered",
                             "Bypass bad",       "ECO mode",        "Manual bypass",
                             "UPS ok"};
  return l;
}
const ItemList& FourOutputsSecond() {
  static const ItemList l = [] {
    // The swap works on a copy, because FourOutputs() returns the list that outputs 1 and 3 share.
    // Later entries follow any change made there.
    ItemList swapped = FourOutputs();
    std::swap(swapped[0], swapped[1]);
    return swapped;
  }();
  return l;
}
const ItemList& FourthOutput() {
  // Seven placeholders at 6 to 12 keep "Lock or fault" at 13; in FourOutputs it is 4.
  static const ItemList l = {"Load on bypass", "Backfeed protection", "Inverter asynch.",
                             "Mains line bad", "Battery fail",        "Output switch open",
                             "---",            "---",                 "---",
                             "---",            "---",                 "---",
                             "---",            "Lock or fault",       "SWBAT open cmd x EPO",
                             "SWBAT open cmd x ROFF"};
  return l;
}
const ItemList& EightOutputs() {
  static const ItemList l = {
      "Battery low",          "Battery working",    "Load on bypass",     "Inverter locked",
      "Lock or fault",        "Any alarm",          "Overload",           "Overtemperature",
      "Replace battery",      "External input",     "Load on inverter",   "Output powered",
      "Bypass bad",           "ECO mode",           "Manual bypass",      "UPS OK",
      "Backfeed protection",  "Inverter asynchronous", "Mains line bad",  "Battery fail",
      "Output switch open",   "On external synch.", "Service call",       "Undertemperature",
      "External temp. high",  "---",                "Parallel line fault", "Battery test active",
      "REPO command active",  "Wait Vbat ready"};
  return l;
}

std::string QuotedItem(const ItemList& list, unsigned index) {
  // The range test must come first, as operator[] does not check. The null test matters because
  // appending a null pointer to a std::string is undefined.
  if (index < list.size() && list[index]) return std::string("\"") + list[index] + "\"";
  return "index " + std::to_string(index) + " (no item)";
}

}  // namespace marvolen::lists
