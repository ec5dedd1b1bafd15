// The settings file of a GUI test run: the one the test main provisions, and a private copy a
// single test may change.
#pragma once

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <string>

#include "base/tool_settings.h"
#include "tests/support/cli_fixture.h"  // kServicePassword, kAdvancedPassword

namespace marvolen::testing {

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
  PrivateSettings(const PrivateSettings&) = delete;
  PrivateSettings& operator=(const PrivateSettings&) = delete;

  void Set(const std::string& section, const std::string& key, const std::string& value) {
    IniFile ini;
    ini.Load(path_);
    ini.Set(section, key, value);
    ini.Save(path_);
  }
  const std::string& Path() const { return path_; }
  // The folder the file lies in, for other files of the test.
  QString Folder() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
  std::string path_;
};

}  // namespace marvolen::testing
