// One main for the GUI tests: the application object on the offscreen platform, a private
// settings file with provisioned access passwords, then every test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include "base/access_passwords.h"
#include "app/marvolen_application.h"
#include "base/debug_log.h"
#include "tests/gui/gui_test_support.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  marvolen::MarvolenApplication app(argc, argv);

  QTemporaryDir settingsDir;
  if (!settingsDir.isValid()) return 1;
  const QByteArray settings = QDir(settingsDir.path()).filePath("marvolen.ini").toLocal8Bit();
  setenv("MARVOLEN_SETTINGS", settings.constData(), 1);
  // Uploads leave their backups in the data folder: a private one for the run.
  marvolen::SetDataFolder(QDir(settingsDir.path()).filePath("data").toStdString());
  marvolen::testing::SettingsPath() = settings.toStdString();
  std::string error;
  if (!marvolen::StoreAccessPassword(settings.toStdString(), marvolen::AccessPasswordKind::Service,
                                     marvolen::testing::kServicePassword, &error) ||
      !marvolen::StoreAccessPassword(settings.toStdString(), marvolen::AccessPasswordKind::Advanced,
                                     marvolen::testing::kAdvancedPassword, &error)) {
    fprintf(stderr, "cannot provision the test settings: %s\n", error.c_str());
    return 1;
  }
  return RUN_ALL_TESTS();
}
