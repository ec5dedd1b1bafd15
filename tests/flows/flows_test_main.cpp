// Main of the configuration flow tests: the application object on the offscreen platform and a
// private tool settings file (the tests map a COM port to the simulator's pty in it).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include "app/marvolen_application.h"
#include "base/debug_log.h"
#include "tests/flows/flows_fixture.h"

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
  marvolen::flows::SettingsPath() = settings.toStdString();
  return RUN_ALL_TESTS();
}
