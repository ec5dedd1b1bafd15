// The user manual the build writes beside the program: it exists, poppler opens it, and its text
// names every menu command of the window (hidden ones included), every menu and submenu, and the
// messages a technician meets most.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "app/form_config.h"
#include "base/debug_log.h"
#include "tests/gui/gui_test_support.h"
#include "tests/support/run_program.h"
#include "tests/support/scripted_prompt.h"

namespace marvolen {
namespace {

QString Tool(const char* name) {
  return QStandardPaths::findExecutable(QLatin1String(name));
}

TEST(Manual, IsBuiltBesideTheProgramOpensAndNamesEveryMenuCommand) {
  const QString pdf = QStringLiteral(MARVOLEN_BIN_DIR "/Marvolen.pdf");
  ASSERT_TRUE(QFileInfo::exists(pdf)) << pdf.toStdString();
  const QString pdfinfo = Tool("pdfinfo"), pdftotext = Tool("pdftotext");
  ASSERT_FALSE(pdfinfo.isEmpty()) << "pdfinfo missing (poppler-utils, scripts/bootstrap.sh)";
  ASSERT_FALSE(pdftotext.isEmpty()) << "pdftotext missing (poppler-utils)";
  QTemporaryDir scratch;

  const RunResult info = RunProgram(pdfinfo.toStdString(), {pdf.toStdString()},
                                    scratch.path().toStdString());
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_TRUE(QString::fromStdString(info.out).contains(
      QRegularExpression(QStringLiteral("Title: +Marvolen - User manual"))))
      << info.out;
  const QRegularExpressionMatch pages =
      QRegularExpression(QStringLiteral("Pages: +(\\d+)")).match(QString::fromStdString(info.out));
  ASSERT_TRUE(pages.hasMatch()) << info.out;
  EXPECT_GE(pages.captured(1).toInt(), 10);

  // The text in the order it is drawn, so the cells of a table row stay together.
  const RunResult text = RunProgram(pdftotext.toStdString(), {"-raw", pdf.toStdString(), "-"},
                                    scratch.path().toStdString());
  ASSERT_EQ(text.exitCode, 0) << text.err;
  // Words as a reader sees them: line ends and runs of blanks are one blank, ligatures are
  // their letters.
  const QString manual = QString::fromStdString(text.out)
                             .replace(QChar(0xFB01), QStringLiteral("fi"))
                             .replace(QChar(0xFB02), QStringLiteral("fl"))
                             .replace(QRegularExpression(QStringLiteral("\\s+")), " ");

  testing::PrivateSettings settings;
  settings.Set("ui", "ShowHiddenCommands", "true");
  testing::ScriptedPrompt prompt;
  FormConfigOptions options;
  options.prompt = &prompt;
  TFormConfig form(options);
  QStringList captions;
  std::function<void(const QList<QAction*>&)> walk = [&](const QList<QAction*>& actions) {
    for (QAction* a : actions) {
      if (a->isSeparator()) continue;
      captions << QString(a->text()).remove(QLatin1Char('&'));
      if (a->menu()) walk(a->menu()->actions());
    }
  };
  walk(form.menuBar()->actions());
  ASSERT_EQ(captions.size(), 43 + 6 + 4);  // actions, menus, submenus
  for (const QString& caption : captions)
    EXPECT_TRUE(manual.contains(caption)) << caption.toStdString();

  for (const char* message :
       {"Communication error: 2", "Login Timeout! Connect again.", "Cannot open USB port",
        "Connection failed!", "UPS password is wrong", "Marvolen configurator already run",
        "You need the service password to access service level!",
        "No program to open PDF files is installed"})
    EXPECT_TRUE(manual.contains(QLatin1String(message))) << message;
}

// Help with the manual present but no program that opens PDF files: the code, and why in words.
TEST(Manual, HelpWithoutAPdfProgramSaysSoBesideTheCode) {
  QTemporaryDir folder, emptyPath;
  QFile pdf(folder.filePath("Marvolen.pdf"));
  ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
  pdf.write("%PDF-1.4\n");
  pdf.close();
  const std::string savedFolder = ProgramFolder();
  const QByteArray savedPath = qgetenv("PATH");
  SetProgramFolder(folder.path().toStdString() + "/");
  qputenv("PATH", emptyPath.path().toLocal8Bit());  // no xdg-open, no viewer, no browser
  const QByteArray savedBrowser = qgetenv("BROWSER");
  qunsetenv("BROWSER");

  testing::ScriptedPrompt prompt;
  FormConfigOptions options;
  options.prompt = &prompt;
  TFormConfig form(options);
  form.Action(QStringLiteral("ActionHelp"))->trigger();

  qputenv("PATH", savedPath);
  if (!savedBrowser.isEmpty()) qputenv("BROWSER", savedBrowser);
  SetProgramFolder(savedFolder);
  ASSERT_EQ(prompt.records.size(), 1u);
  const QString path = folder.filePath("Marvolen.pdf");
  EXPECT_TRUE(prompt.records[0].text.startsWith(
      QStringLiteral("Can't open file %1: error 31\n\nNo program to open PDF files is installed: ")
          .arg(path)))
      << prompt.records[0].text.toStdString();
  EXPECT_EQ(prompt.records[0].caption, "Marvolen");
  EXPECT_EQ(prompt.records[0].icon, PromptIcon::Error);
}

}  // namespace
}  // namespace marvolen
