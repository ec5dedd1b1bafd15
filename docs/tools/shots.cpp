// marvolen-shots: takes the pictures of the user manual from the real window on Qt's offscreen
// platform, so they follow the code.
//
//   marvolen-shots IMAGE_FOLDER
//
// It runs the main window with a private settings file (hidden commands shown, made-up
// access-level passwords) against the device simulator on a pseudo-terminal: the window at
// start, the menus, the connected window at the advanced service level after a download, each
// editor page, and the password dialog. When the simulator cannot be reached the pages come
// from default data instead (New), and a note says so.
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/form_config.h"
#include "app/marvolen_application.h"
#include "app/user_prompt.h"
#include "base/access_passwords.h"
#include "base/tool_settings.h"
#include "dialogs/dialog_password.h"
#include "sim/pty_carrier.h"
#include "sim/sim_device.h"

namespace marvolen {
namespace {

constexpr const char* kAdvanced = "ricambio";

// Answers the window's prompts the way a technician would for the pictures: Yes to the
// download question, the advanced password when asked, Cancel to file dialogs.
class ShotPrompt : public UserPrompt {
 public:
  PromptAnswer ShowMessage(const QString& text, const QString&, PromptIcon icon,
                           PromptButtons buttons) override {
    if (buttons == PromptButtons::YesNo) return PromptAnswer::Yes;
    if (icon == PromptIcon::Error) std::fprintf(stderr, "marvolen-shots: %s\n", qPrintable(text));
    return PromptAnswer::Ok;
  }
  PasswordAnswer AskPassword(int mode, const QString&) override {
    if (mode == 0) return PasswordAnswer{1, QString::fromLatin1(kAdvanced)};
    return PasswordAnswer{2, QString()};
  }
  std::optional<QString> AskOpenFile(const FileDialogRequest&) override { return std::nullopt; }
  std::optional<QString> AskSaveFile(const FileDialogRequest&) override { return std::nullopt; }
  int AskProductChoice() override { return 2; }
};

bool Save(const QPixmap& picture, const QString& file) {
  if (picture.save(file)) return true;
  std::fprintf(stderr, "marvolen-shots: cannot write %s\n", qPrintable(file));
  return false;
}

QString Plain(QString caption) { return caption.remove(QLatin1Char('&')).remove(QLatin1Char(' ')); }

}  // namespace
}  // namespace marvolen

int main(int argc, char** argv) {
  // The offscreen platform's notes (no raise, no keyboard grab, no runtime folder) are no news
  // in a build log; real failures are reported by this program itself.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(text));
  });
  using namespace marvolen;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  MarvolenApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: marvolen-shots IMAGE_FOLDER\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "marvolen-shots: cannot create %s\n", argv[1]);
    return 1;
  }
  QTemporaryDir scratch;
  if (!scratch.isValid()) return 1;
  const std::string settings = QDir(scratch.path()).filePath("marvolen.ini").toStdString();
  setenv("MARVOLEN_SETTINGS", settings.c_str(), 1);
  setenv("MARVOLEN_NO_MODAL", "1", 1);
  std::string error;
  if (!StoreAccessPassword(settings, AccessPasswordKind::Advanced, kAdvanced, &error)) {
    std::fprintf(stderr, "marvolen-shots: %s\n", error.c_str());
    return 1;
  }
  bool ok = true;
  ShotPrompt prompt;
  FormConfigOptions options;
  options.prompt = &prompt;

  // The window as it starts, in its shipped layout.
  {
    TFormConfig form(options);
    form.show();
    QApplication::processEvents();
    ok &= Save(form.grab(), folder + "/window-start.png");
  }

  // Hidden commands shown, a device without password on a pty as COM1.
  sim::SimConfig config = sim::SimConfig::Defaults();
  config.password.reset();
  sim::PtySimulator device(config);
  IniFile ini;
  ini.Load(settings);
  ini.Set("ui", "ShowHiddenCommands", "true");
  if (device.Started()) ini.Set("ports", "COM1", device.Path());
  ini.Save(settings);

  TFormConfig form(options);
  form.show();
  QApplication::processEvents();
  // The menus, each popped up under its title, submenus beside them.
  for (QAction* top : form.menuBar()->actions()) {
    QMenu* menu = top->menu();
    menu->popup(form.mapToGlobal(form.menuBar()->actionGeometry(top).bottomLeft()));
    QApplication::processEvents();
    ok &= Save(menu->grab(), folder + "/menu-" + Plain(top->text()) + ".png");
    for (QAction* item : menu->actions()) {
      if (!item->menu() || !item->isVisible()) continue;
      item->menu()->popup(menu->mapToGlobal(menu->actionGeometry(item).topRight()));
      QApplication::processEvents();
      ok &= Save(item->menu()->grab(),
                 folder + "/menu-" + Plain(top->text()) + "-" + Plain(item->text()) + ".png");
      item->menu()->hide();
    }
    menu->hide();
  }

  form.ActionAdvancedPasswordExecute();
  bool fromDevice = false;
  if (device.Started()) {
    form.ActionComPort1Execute();
    form.ActionConnectExecute();
    if (form.Connected()) {
      form.ActionDownloadExecute();
      fromDevice = form.Context().DataSource == DataSourceDevice;
    }
  }
  if (!fromDevice) {
    std::fprintf(stderr, "marvolen-shots: the simulator was not reached; pages from default data\n");
    form.ActionNewExecute();
  }
  QApplication::processEvents();
  ok &= Save(form.grab(), folder + "/window-connected.png");
  for (int i = 0; i < form.PageControl1->count(); ++i) {
    if (!form.PageControl1->isTabVisible(i)) continue;
    form.PageControl1->setCurrentIndex(i);
    QApplication::processEvents();
    ok &= Save(form.grab(), folder + "/page-" + Plain(form.PageControl1->tabText(i)) + ".png");
  }
  form.PageControl1->setCurrentIndex(0);
  if (form.Connected()) form.ActionDisconnectExecute();

  // The password dialog as connect shows it.
  QString text;
  TFormPassword password(&form, 2, &text, &prompt);
  password.show();
  QApplication::processEvents();
  ok &= Save(password.grab(), folder + "/dialog-password.png");
  password.hide();
  return ok ? 0 : 1;
}
