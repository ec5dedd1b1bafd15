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
#include <vector>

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

// A private settings file (a copy of the provisioned one) the test can change; the provisioned
// one is back in $MARVOLEN_SETTINGS when it goes.
class PrivateSettings {
 public:
  PrivateSettings() {
    path_ = QDir(dir_.path()).filePath("marvolen.ini").toStdString();
    IniFile ini;
    ini.Load(SettingsPath());
    ini.Save(path_);
    setenv("MARVOLEN_SETTINGS", path_.c_str(), 1);
  }
  ~PrivateSettings() { setenv("MARVOLEN_SETTINGS", SettingsPath().c_str(), 1); }
  void Set(const std::string& section, const std::string& key, const std::string& value) {
    IniFile ini;
    ini.Load(path_);
    ini.Set(section, key, value);
    ini.Save(path_);
  }
  const std::string& Path() const { return path_; }

 private:
  QTemporaryDir dir_;
  std::string path_;
};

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
