// The user manual the build writes beside the program: it exists, poppler opens it, and its text
// names every menu command of the window (hidden ones included), every menu and submenu, and the
// messages a technician meets most.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "app/form_config.h"
#include "dialogs/dialog_choice.h"
#include "dialogs/dialog_event_download.h"
#include "dialogs/dialog_inserttime.h"
#include "dialogs/dialog_password.h"
#include "dialogs/dialog_reboot.h"
#include "dialogs/dialog_servicealarm.h"
#include "dialogs/dialog_servicedate.h"
#include "dialogs/dialog_settime.h"
#include "dialogs/dialog_settings.h"
#include "dialogs/dialog_statistics.h"
#include "base/debug_log.h"
#include "base/install_layout.h"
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
  ASSERT_EQ(captions.size(), 44 + 6 + 4);  // actions, menus, submenus
  for (const QString& caption : captions)
    EXPECT_TRUE(manual.contains(caption)) << caption.toStdString();

  for (const char* message :
       {"Communication error: 2", "Login Timeout! Connect again.", "Cannot open USB port",
        "Connection failed!", "UPS password is wrong", "Marvolen configurator already run",
        "You need the service password to access service level!",
        "No program to open PDF files is installed"})
    EXPECT_TRUE(manual.contains(QLatin1String(message))) << message;
}

// What the manual names in quotes as a menu path ("Commands > Set UPS time") or as the caption of
// a button ("Print" button) that the window and its dialogs do not have.
QStringList UnknownNames(const QString& manual, const QSet<QString>& paths, const QSet<QString>& buttons,
                         QStringList* pathsSeen = nullptr, QStringList* buttonsSeen = nullptr) {
  QStringList unknown;
  // Paragraph by paragraph, so that one stray quote cannot pair the quotes of the next ones.
  for (QString paragraph : manual.split(QRegularExpression(QStringLiteral("\\n\\s*\\n")))) {
    paragraph.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
    if (paragraph.count(QLatin1Char('"')) % 2 != 0) {
      unknown << QStringLiteral("unbalanced quotes: ") + paragraph.left(60);
      continue;
    }
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\"( button)?"));
    for (auto it = quoted.globalMatch(paragraph); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      const QString name = m.captured(1);
      if (!m.captured(2).isEmpty()) {
        if (buttonsSeen) *buttonsSeen << name;
        if (!buttons.contains(name)) unknown << QStringLiteral("button ") + name;
      } else if (name.contains(QLatin1String(" > "))) {
        if (pathsSeen) *pathsSeen << name;
        if (!paths.contains(name)) unknown << QStringLiteral("menu ") + name;
      }
    }
  }
  return unknown;
}

// Every menu path and button caption the manual quotes is one the window has: its menus with the
// hidden commands shown (submenus too), and the buttons of every dialog it opens.
TEST(Manual, QuotedMenuPathsAndButtonsExist) {
  testing::PrivateSettings settings;
  settings.Set("ui", "ShowHiddenCommands", "true");
  testing::ScriptedPrompt prompt;
  FormConfigOptions options;
  options.prompt = &prompt;
  TFormConfig form(options);
  QSet<QString> paths;
  std::function<void(const QString&, const QList<QAction*>&)> walk = [&](const QString& prefix,
                                                                          const QList<QAction*>& actions) {
    for (QAction* a : actions) {
      if (a->isSeparator()) continue;
      const QString path = prefix + QString(a->text()).remove(QLatin1Char('&'));
      paths.insert(path);
      if (a->menu()) walk(path + QStringLiteral(" > "), a->menu()->actions());
    }
  };
  walk(QString(), form.menuBar()->actions());

  // The dialogs, made as the window makes them (the battery dialogs already are).
  ConfigRecordSet records;
  QString password;
  form.SetTimeDialog();
  new TFormInsertTime(&form, &form, ServiceDateKind::FirstInstallation);
  new TFormServiceAlarm(&form, &form, false);
  new TFormServiceDate(&form, records);
  new TFormStatistics(&form, records);
  new TFormSettings(&form, records);
  form.RebootDialog();
  new TFormEventDownload(&form, &form);
  new TFormPassword(&form, PasswordMode::NewDevicePassword, &password, &prompt);
  new TFormChoice(&form);
  QSet<QString> buttons;
  for (QAbstractButton* b : form.findChildren<QAbstractButton*>())
    if (!b->text().isEmpty()) buttons.insert(QString(b->text()).remove(QLatin1Char('&')));
  ASSERT_TRUE(buttons.contains(QStringLiteral("Print")));
  ASSERT_TRUE(buttons.contains(QStringLiteral("Save list...")));

  QFile file(QStringLiteral(MARVOLEN_SOURCE_DIR "/docs/manual.md"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString manual = QString::fromUtf8(file.readAll());
  QStringList pathsSeen, buttonsSeen;
  EXPECT_EQ(UnknownNames(manual, paths, buttons, &pathsSeen, &buttonsSeen), QStringList());
  // The check reads what it should: menu paths of every menu, the buttons of the service half.
  for (const char* path : {"File > Download", "Connection > Connect", "View > Service date",
                           "Commands > Battery autonomy test", "Commands > Set Service Date > Service battery alarm",
                           "Commands > History Reset", "Password > Advanced service password", "About > Help"})
    EXPECT_TRUE(pathsSeen.contains(QLatin1String(path))) << path;
  for (const char* button : {"Print", "Save list...", "Sync Time", "Start", "Stop", "Download"})
    EXPECT_TRUE(buttonsSeen.contains(QLatin1String(button))) << button;

  // And it catches what it is for: a caption the dialogs do not have, a path not in the menus, a
  // stray quote.
  struct Case {
    const char* text;
    const char* problem;
  };
  const Case wrong[] = {
      {"The \"Save chart\" button writes the chart.", "button Save chart"},
      {"Choose \"Commands > Set time\".", "menu Commands > Set time"},
      {"Choose \"View > Statistics\" and \"File > Print\".\n\nA \"stray quote.", "unbalanced quotes: A \"stray quote."},
  };
  for (const Case& c : wrong)
    EXPECT_EQ(UnknownNames(QLatin1String(c.text), paths, buttons), QStringList{QLatin1String(c.problem)}) << c.text;
}

// Help with the manual present but no program that opens PDF files: the code, and why in words.
// The manual is found beside the program (the build tree) and in the documentation folder of an
// installed copy (share/doc/marvolen beside bin/).
TEST(Manual, HelpWithoutAPdfProgramSaysSoBesideTheCode) {
  struct Layout {
    const char* name;
    QString programFolder;  // relative to the temporary folder
    QString manual;
  };
  const QString docFolder = QDir::cleanPath(QStringLiteral("bin/") + QLatin1String(kDocFolderFromPrograms));
  const Layout layouts[] = {
      {"build tree", QStringLiteral("bin"), QStringLiteral("bin/Marvolen.pdf")},
      {"installed", QStringLiteral("bin"), docFolder + QStringLiteral("/Marvolen.pdf")},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    QTemporaryDir folder, emptyPath;
    const QString path = folder.filePath(layout.manual);
    ASSERT_TRUE(QDir().mkpath(folder.filePath(layout.programFolder)));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile pdf(path);
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.write("%PDF-1.4\n");
    pdf.close();
    const std::string savedFolder = ProgramFolder();
    const QByteArray savedPath = qgetenv("PATH");
    SetProgramFolder(folder.filePath(layout.programFolder).toStdString() + "/");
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
    EXPECT_TRUE(prompt.records[0].text.startsWith(
        QStringLiteral("Can't open file %1: error 31\n\nNo program to open PDF files is installed: ")
            .arg(path)))
        << prompt.records[0].text.toStdString();
    EXPECT_EQ(prompt.records[0].caption, "Marvolen");
    EXPECT_EQ(prompt.records[0].icon, PromptIcon::Error);
  }
}

}  // namespace
}  // namespace marvolen
