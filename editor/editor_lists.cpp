#include "editor/editor_lists.h"

namespace marvolen {

namespace {
QStringList L(std::initializer_list<const char*> items) {
  QStringList out;
  for (const char* s : items) out << QString::fromUtf8(s);
  return out;
}
}  // namespace

QStringList UpsModeItems() {
  return L({"On line", "Eco mode", "Quelt active", "Stand by off", "Frequency converter"});
}

QStringList CpsModeItems() { return L({"On line", "Eco mode", "---", "Emergency only", "---"}); }

QStringList SplitwattConditions() {
  return L({"Never", "Battery working", "Line present", "Battery low", "User overload", "Overload",
            "Temperature ok", "External input on", "No lock", "No fault/alarm", "Normal status",
            "Battery % low", "Stand-by", "---", "Emergency only switch", "Always"});
}

QStringList PanelConfigItems(bool onlyOperatingMode) {
  if (onlyOperatingMode) return L({"Operating mode"});
  return L({"Operating mode", "Battery low time", "Date & Time", "Output nominal voltage",
            "External battery"});
}

QStringList PanelCommandItems() {
  return L({"System on", "System stand-by", "Load on bypass", "Battery test"});
}

QStringList SynchSpeedItems() { return L({"0.5", "1.0", "1.5", "2.0"}); }

QStringList BypassModeItems() {
  return L({"Enabled high sensibility", "Enabled low sensibility", "Disabled /Inverter sync.",
            "Disabled /Free running", "Active in stand-by"});
}

QStringList FrequencyToleranceItems() {
  return L({"0.1", "0.25", "0.5", "0.75", "1", "1.5", "2", "2.5", "3", "4", "5", "6", "7", "8",
            "9", "10"});
}

QStringList InternalChargerItems() { return L({"6", "10", "20", "25", "50"}); }

QStringList MinuteItems() { return L({"00", "15", "30", "45"}); }

QStringList InputFunctionItems() {
  return L({"No operation", "System on", "System stand-by", "System on/stand-by", "GE mode",
            "Battery test", "No operation", "Load on bypass", "ECO mode", "Stand-by off mode",
            "SWBAT status"});
}

QStringList RepoFunctionItems() {
  return L({"No operation", "System on", "System stand-by", "System on/stand-by"});
}

QStringList FourOutputItems(bool firstTwoSwapped) {
  QStringList items =
      L({"Battery low", "Battery working", "Load on bypass", "Inverter locked", "Lock or fault",
         "Any alarm", "Overload", "Overtemperature", "Replace battery", "External input",
         "Load on inverter", "Output powered", "Bypass bad", "ECO mode", "Manual bypass",
         "UPS ok"});
  if (firstTwoSwapped) items.swapItemsAt(0, 1);
  return items;
}

QStringList FourthOutputItems() {
  return L({"Load on bypass", "Backfeed protection", "Inverter asynch.", "Mains line bad",
            "Battery fail", "Output switch open", "---", "---", "---", "---", "---", "---", "---",
            "Lock or fault", "SWBAT open cmd x EPO", "SWBAT open cmd x ROFF"});
}

QStringList EightOutputItems() {
  return L({"Battery low", "Battery working", "Load on bypass", "Inverter locked",
            "Lock or fault", "Any alarm", "Overload", "Overtemperature", "Replace battery",
            "External input", "Load on inverter", "Output powered", "Bypass bad", "ECO mode",
            "Manual bypass", "UPS OK", "Backfeed protection", "Inverter asynchronous",
            "Mains line bad", "Battery fail", "Output switch open", "On external synch.",
            "Service call", "Undertemperature", "External temp. high", "---",
            "Parallel line fault", "Battery test active", "REPO command active",
            "Wait Vbat ready"});
}

}  // namespace marvolen
