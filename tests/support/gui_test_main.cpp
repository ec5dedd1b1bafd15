// One main for every test of the window and its dialogs: the application object on the
// offscreen platform, a private settings file with the access-level passwords provisioned and a
// private data folder (upload backups) for the run, then every test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>

#include "app/marvolen_application.h"
#include "base/access_passwords.h"
#include "base/debug_log.h"
#include "tests/support/test_settings.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  marvolen::MarvolenApplication app(argc, argv);

  QTemporaryDir settingsDir;
  if (!settingsDir.isValid()) return 1;
  const QByteArray settings = QDir(settingsDir.path()).filePath("marvolen.ini").toLocal8Bit();
  setenv("MARVOLEN_SETTINGS", settings.constData(), 1);
  marvolen::SetDataFolder(QDir(settingsDir.path()).filePath("data").toStdString());
  marvolen::testing::SettingsPath() = settings.toStdString();
  std::string error;
  if (!marvolen::StoreAccessPassword(settings.toStdString(), marvolen::AccessPasswordKind::Service,
                                     marvolen::testing::kServicePassword, &error) ||
      !marvolen::StoreAccessPassword(settings.toStdString(), marvolen::AccessPasswordKind::Advanced,
                                     marvolen::testing::kAdvancedPassword, &error)) {
    std::fprintf(stderr, "cannot provision the test settings: %s\n", error.c_str());
    return 1;
  }
  return RUN_ALL_TESTS();
}
