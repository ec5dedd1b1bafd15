// marvolen-shots: takes the pictures of the user manual from the real window on Qt's offscreen
// platform, so they follow the code.
//
//   marvolen-shots IMAGE_FOLDER
//
// It runs the main window with a private settings file (hidden commands shown, made-up
// access-level passwords) against the device simulator on a pseudo-terminal: the window at
// start, the menus, the connected window at the advanced service level after a download, each
// editor page, the service dialogs (autonomy test running and ended, manual charge, event list,
// clock, service alarm, service date, statistics, identification, synch power on) and the
// password dialog. The simulated battery runs ten times faster than a clock that the program
// moves one second a poll, so a whole discharge takes a few hundred quick polls. When the
// simulator cannot be reached the pages come from default data instead (New), the service
// dialogs are left out, and a note says so.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdio>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "app/form_config.h"
#include "app/marvolen_application.h"
#include "widgets/user_prompt.h"
#include "base/access_passwords.h"
#include "base/tool_settings.h"
#include "dialogs/dialog_complete_discharge.h"
#include "dialogs/dialog_event_download.h"
#include "dialogs/dialog_manual_charge.h"
#include "dialogs/dialog_password.h"
#include "dialogs/dialog_reboot.h"
#include "dialogs/dialog_settime.h"
#include "sim/pty_carrier.h"
#include "sim/sim_device.h"

namespace marvolen {
namespace {

constexpr const char* kAdvanced = "ricambio";

// Answers the window's prompts the way a technician would for the pictures: Yes to the
// download question, No to recording the autonomy test in a file and to a question whose
// default is No, the advanced password when asked, Cancel to file dialogs.
class ShotPrompt : public UserPrompt {
 public:
  PromptAnswer ShowMessage(const QString& text, const QString&, PromptIcon icon,
                           PromptButtons buttons) override {
    if (buttons == PromptButtons::YesNo)
      return text == QLatin1String(kMsgSaveDataQuestion) ? PromptAnswer::No : PromptAnswer::Yes;
    if (buttons == PromptButtons::YesNoDefaultNo) return PromptAnswer::No;
    if (icon == PromptIcon::Error) std::fprintf(stderr, "marvolen-shots: %s\n", qPrintable(text));
    return PromptAnswer::Ok;
  }
  PasswordAnswer AskPassword(PasswordMode mode, const QString&) override {
    if (mode == PasswordMode::AdvancedService) return PasswordAnswer{ModalResult::Ok, QString::fromLatin1(kAdvanced)};
    return PasswordAnswer{ModalResult::Cancel, QString()};
  }
  std::optional<QString> AskOpenFile(const FileDialogRequest&) override { return std::nullopt; }
  std::optional<QString> AskSaveFile(const FileDialogRequest&) override { return std::nullopt; }
  ProductChoice AskProductChoice() override { return ProductChoice::Ups; }
};

bool Save(const QPixmap& picture, const QString& file) {
  if (picture.save(file)) return true;
  std::fprintf(stderr, "marvolen-shots: cannot write %s\n", qPrintable(file));
  return false;
}

QString Plain(QString caption) { return caption.remove(QLatin1Char('&')).remove(QLatin1Char(' ')); }

// A picture of a dialog once its charts have laid themselves out on the event loop.
bool Picture(QWidget* dialog, const QString& file) {
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
    QThread::msleep(10);
  }
  return Save(dialog->grab(), file);
}

// Triggers a window action and runs `inside` with the modal dialog it opens; a dialog still open
// afterwards is closed as Escape would. False when no dialog opened.
bool WithModal(TFormConfig& form, const char* action, const std::function<void(QDialog*)>& inside) {
  bool opened = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    opened = true;
    inside(dialog);
    if (dialog->isVisible()) dialog->reject();
  });
  form.Action(QLatin1String(action))->trigger();
  if (!opened) std::fprintf(stderr, "marvolen-shots: %s opened no dialog\n", action);
  return opened;
}

// The clocks of a run: the simulated device's (battery and charge) and the window's calendar
// clock (chart times), both moved by the program.
struct ShotClocks {
  std::atomic<double> device{1000.0};  // read by the simulator's thread
  std::time_t wall = std::time(nullptr);
  void Tick(double deviceSeconds = 1.0) {
    device = device.load() + deviceSeconds;
    ++wall;
  }
};

// The service dialogs on the connected window at the advanced level.
bool ServiceDialogs(TFormConfig& form, sim::SimDevice& device, ShotClocks& clocks, const QString& folder) {
  bool ok = true;
  ok &= WithModal(form, "ActionBattEnd", [&](QDialog* d) {
    auto* test = qobject_cast<TFormCompleteDischarge*>(d);
    test->EditDischargeTime->clear();  // until the device ends it
    test->BtnStart->click();
    bool running = false;
    for (int poll = 0; poll < 400 && test->TimerCount->isActive(); ++poll) {
      clocks.Tick();
      test->TimerCountTimer();
      if (!running && test->Test().RunSeconds() == 90) {
        running = true;
        ok &= Picture(test, folder + "/dialog-autonomy-running.png");
      }
      if (running && test->LabelStatus->text() == QLatin1String("Stop")) break;
    }
    if (!running || test->LabelStatus->text() != QLatin1String("Stop")) {
      std::fprintf(stderr, "marvolen-shots: the autonomy test did not run to its end\n");
      ok = false;
    }
    ok &= Picture(test, folder + "/dialog-autonomy-stopped.png");
    test->BtnCloseClick();
  });
  ok &= WithModal(form, "ActionBattManualCharge", [&](QDialog* d) {
    auto* charge = qobject_cast<TFormManualCharge*>(d);
    charge->EditVoltage->setText(QStringLiteral("290"));
    charge->EditCurrent->setText(QStringLiteral("12"));
    charge->EditTime->setText(QStringLiteral("48"));
    charge->BtnStart->click();
    // Half a minute of charge a poll: a point on the small charts every 30 polls.
    for (int poll = 0; poll < 91 && charge->TimerCount->isActive(); ++poll) {
      clocks.Tick(3.0);
      charge->TimerCountTimer();
    }
    ok &= Picture(charge, folder + "/dialog-manual-charge.png");
    charge->BtnStop->click();
    charge->BtnCloseClick();
  });
  ok &= WithModal(form, "ActionEventDownload", [&](QDialog* d) {
    auto* list = qobject_cast<TFormEventDownload*>(d);
    list->BtnDownloadClick();
    ok &= Picture(list, folder + "/dialog-events.png");
  });
  ok &= WithModal(form, "ActionSetClock", [&](QDialog* d) {
    form.SetTimeDialog()->TimerClockTimer();
    ok &= Picture(d, folder + "/dialog-clock.png");
  });
  ok &= WithModal(form, "ActionServiceAlarm",
                  [&](QDialog* d) { ok &= Picture(d, folder + "/dialog-service-alarm.png"); });
  ok &= WithModal(form, "ActionDate", [&](QDialog* d) { ok &= Picture(d, folder + "/dialog-service-date.png"); });
  ok &= WithModal(form, "ActionStatistics",
                  [&](QDialog* d) { ok &= Picture(d, folder + "/dialog-statistics.png"); });
  ok &= WithModal(form, "ActionSettings", [&](QDialog* d) { ok &= Picture(d, folder + "/dialog-settings.png"); });
  device.SetOutputOn(false);  // synch power on opens its dialog only with the output off
  ok &= WithModal(form, "ActionRestore", [&](QDialog* d) {
    auto* restart = qobject_cast<TFormReboot*>(d);
    if (restart) restart->EditDelay->setText(QStringLiteral("30"));
    ok &= Picture(d, folder + "/dialog-restart.png");
  });
  return ok;
}

// The device tree the port submenu lists in the pictures, so that they show the same ports on
// every machine that builds the manual: one USB-serial cable with its by-id link. Returns its root.
std::string SampleDeviceTree(const std::string& root) {
  namespace fs = std::filesystem;
  const fs::path top(root);
  const std::string usb = "sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";
  const std::string tty = usb + "/1-2:1.0/ttyUSB0/tty/ttyUSB0";
  auto file = [&](const std::string& path, const std::string& text) {
    fs::create_directories((top / path).parent_path());
    std::ofstream(top / path) << text << '\n';
  };
  auto link = [&](const std::string& path, const std::string& target) {
    fs::create_directories((top / path).parent_path());
    std::error_code ec;
    fs::create_symlink(fs::relative(top / target, (top / path).parent_path()), top / path, ec);
  };
  file(usb + "/idVendor", "0403");
  file(usb + "/idProduct", "6001");
  file(usb + "/manufacturer", "FTDI");
  file(usb + "/product", "FT232R USB UART");
  file(usb + "/serial", "A12345");
  file(tty + "/dev", "188:0");
  link(tty + "/device", usb + "/1-2:1.0/ttyUSB0");
  link("sys/class/tty/ttyUSB0", tty);
  fs::create_directories(top / "sys/bus/drivers/ftdi_sio");
  link(usb + "/1-2:1.0/ttyUSB0/driver", "sys/bus/drivers/ftdi_sio");
  link("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0", "dev/ttyUSB0");
  return root;
}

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
  ShotClocks clocks;
  FormConfigOptions options;
  options.prompt = &prompt;
  options.deviceTreeRoot = SampleDeviceTree(QDir(scratch.path()).filePath("tree").toStdString());

  // The window as it starts, in its shipped layout.
  {
    TFormConfig form(options);
    form.show();
    QApplication::processEvents();
    ok &= Save(form.grab(), folder + "/window-start.png");
  }

  // Hidden commands shown, a device without password on a pty as COM1; its battery and charge
  // run on the program's clock; it keeps its service dates.
  sim::SimConfig config = sim::SimConfig::Defaults();
  config.password.reset();
  config.clock = [&clocks] { return clocks.device.load(); };
  config.timeScale = 10.0;
  config.testStartDelaySeconds = 20.0;
  config.dischargeSeconds = 1800.0;
  config.records[169] = 0x2103;  // first installation 07/03/2021
  config.records[170] = 0x0700;
  config.records[171] = 0x2405;  // last battery change 15/05/2024
  config.records[172] = 0x1500;
  config.records[180] = 25920;   // UPS service alarm: 36 months
  config.records[181] = 17280;   // battery service alarm: 24 months
  sim::PtySimulator device(config);
  IniFile ini;
  ini.Load(settings);
  ini.Set("ui", "ShowHiddenCommands", "true");
  if (device.Started()) ini.Set("ports", "COM1", device.Path());
  ini.Save(settings);

  options.clock = [&clocks] { return clocks.wall; };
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
  if (fromDevice && form.Connected()) ok &= ServiceDialogs(form, device.Device(), clocks, folder);
  if (form.Connected()) form.ActionDisconnectExecute();

  // The password dialog as connect shows it.
  QString text;
  TFormPassword password(&form, PasswordMode::DeviceLogin, &text, &prompt);
  password.show();
  QApplication::processEvents();
  ok &= Save(password.grab(), folder + "/dialog-password.png");
  password.hide();
  return ok ? 0 : 1;
}
