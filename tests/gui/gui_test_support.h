// Shared pieces of the GUI tests.
#pragma once

#include <QAction>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <QWidget>
#include <map>
#include <ostream>
#include <string>

#include "app/form_config.h"
#include "base/tool_settings.h"
#include "link/frames.h"
#include "sim/sim_device.h"
#include "tests/support/test_settings.h"
#include <vector>

// Readable QString values in test failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace marvolen::testing {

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

// Two-letter command code of a request frame.
inline std::string Code(const Frame& frame) {
  return frame.size() >= 5 ? std::string(frame.begin() + 3, frame.begin() + 5) : std::string();
}

// Command codes of every request the simulated device has received, in order.
inline std::vector<std::string> RequestCodes(const sim::SimDevice& device) {
  std::vector<std::string> out;
  for (const Frame& f : device.Requests()) out.push_back(Code(f));
  return out;
}

// A device password as the simulator stores it, with the tool's default encoding constants.
inline sim::PasswordBytes DevicePassword(const std::string& text) {
  return sim::EncodeDevicePassword(text, 0x50, 0x07);
}

}  // namespace marvolen::testing
