/*
 * Turns the core's item tables into Qt string lists: each public function fetches its table from
 * lists:: and passes it through L, which converts the entries from UTF-8 and keeps their order,
 * because the device's values select an item by its position.
 */
#include "editor/editor_lists.h"

#include "config/record_lists.h"

namespace marvolen {

namespace {
QStringList L(const lists::ItemList& items) {
  QStringList out;
  for (const char* s : items) out << QString::fromUtf8(s);
  return out;
}
}  // namespace

QStringList UpsModeItems() { return L(lists::UpsMode()); }
QStringList CpsModeItems() { return L(lists::CpsMode()); }
QStringList SplitwattConditions() { return L(lists::SplitwattConditions()); }
QStringList PanelConfigItems(bool onlyOperatingMode) {
  QStringList items = L(lists::PanelConfig());
  // mid(0, 1) keeps the first item alone and gives an empty list when the table is empty, so no
  // length check is needed here.
  return onlyOperatingMode ? items.mid(0, 1) : items;
}
QStringList PanelCommandItems() { return L(lists::PanelCommands()); }
QStringList SynchSpeedItems() { return L(lists::SynchSpeed()); }
QStringList BypassModeItems() { return L(lists::BypassMode()); }
QStringList SensitivityItems() { return L(lists::Sensitivity()); }
QStringList FrequencyToleranceItems() { return L(lists::FrequencyTolerance()); }
QStringList InternalChargerItems() { return L(lists::InternalCharger()); }
QStringList MinuteItems() { return L(lists::Minutes()); }
QStringList InputFunctionItems() { return L(lists::InputFunction()); }
QStringList RepoFunctionItems() { return L(lists::RepoFunction()); }
QStringList FourOutputItems(bool firstTwoSwapped) {
  return L(firstTwoSwapped ? lists::FourOutputsSecond() : lists::FourOutputs());
}
QStringList FourthOutputItems() { return L(lists::FourthOutput()); }
QStringList EightOutputItems() { return L(lists::EightOutputs()); }

}  // namespace marvolen
