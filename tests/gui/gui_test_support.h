// Shared pieces of the GUI tests.
#pragma once

#include <QAction>
#include <QWidget>
#include <map>
#include <ostream>
#include <string>

#include "app/form_config.h"

// Readable QString values in test failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace marvolen::testing {

constexpr const char* kServicePassword = "tecnico";
constexpr const char* kAdvancedPassword = "avanzato";

// The settings file the test main provisioned (MARVOLEN_SETTINGS).
inline std::string& SettingsPath() {
  static std::string path;
  return path;
}

// Enabled state of every action of a window, by name.
inline std::map<QString, bool> ActionStates(const TFormConfig& form) {
  std::map<QString, bool> out;
  for (QAction* a : form.findChildren<QAction*>())
    if (a->objectName().startsWith(QLatin1String("Action"))) out[a->objectName()] = a->isEnabled();
  return out;
}

// Enabled state of every named widget under a parent.
inline std::map<QString, bool> WidgetStates(const QWidget* parent) {
  std::map<QString, bool> out;
  for (QWidget* w : parent->findChildren<QWidget*>())
    if (!w->objectName().isEmpty()) out[w->objectName()] = w->isEnabled();
  return out;
}

}  // namespace marvolen::testing
