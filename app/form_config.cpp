#include "app/form_config.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QShowEvent>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "base/access_passwords.h"
#include "base/debug_log.h"
#include "base/install_layout.h"
#include "app/qt_user_prompt.h"
#include "base/tool_settings.h"
#include "config/kdx_file.h"
#include "device/command_catalogue.h"
#include "dialogs/dialog_event_download.h"
#include "dialogs/dialog_reboot.h"
#include "dialogs/dialog_settime.h"
#include "link/connection.h"
#include "link/port_name.h"
#include "link/port_scan.h"
#include "link/serial_link.h"

#include "editor/config_editor.h"

// The icons live in a resource file compiled into the static Qt library; a static library's
// resources are registered explicitly.
static void InitMarvolenResources() { Q_INIT_RESOURCE(marvolen); }

namespace marvolen {

QString MainWindowTitle() {
  return QStringLiteral("%1 - %2").arg(QStringLiteral("Marvolen"),
                                       QStringLiteral("Version 1.1.8"));
}

namespace {

constexpr int kClientWidth = 694;
constexpr int kClientHeight = 502;
constexpr int kKeepAliveIntervalMs = 5000;

// One row of the action list. A row without a name is a menu separator. `caption` is null for a
// device command: its caption is the command catalogue's, for the product kind shown. `menu` is
// the menu title, or "title/submenu title" for the items of a submenu. `toolbar` is the toolbar
// group (0: not on the toolbar); a separator goes between groups.
struct ActionRow {
  const char* name;
  const char* caption;
  const char* category;
  const char* hint;
  const char* menu;
  bool hidden;
  int toolbar;
  const char* themeIcon;
  const char* fallbackIcon;
  void (TFormConfig::*handler)();
  bool checkable;
};

using F = TFormConfig;

// Every action of the window, in menu order.
const ActionRow kActions[] = {
    {"ActionNew", "&New", "File", "New configuration file", "&File", false, 1, "document-new", "new", &F::ActionNewExecute, false},
    {"ActionOpen", "&Open", "File", "Open configuration file", "&File", false, 1, "document-open", "open", &F::ActionOpenExecute, false},
    {"ActionSave", "&Save", "File", "Save configuration file", "&File", false, 1, "document-save", "save", &F::ActionSaveExecute, false},
    {"ActionSaveAs", "S&ave as...", "File", "Save as...", "&File", false, 0, "document-save-as", "save", &F::ActionSaveAsExecute, false},
    {nullptr, nullptr, nullptr, nullptr, "&File", false, 0, nullptr, nullptr, nullptr, false},
    {"ActionDownload", nullptr, "File", "Download configuration file from UPS", "&File", false, 2, "go-down", "download", &F::ActionDownloadExecute, false},
    {"ActionUpload", nullptr, "File", "Upload configuration file to UPS", "&File", false, 2, "go-up", "upload", &F::ActionUploadExecute, false},
    {"ActionServiceReport", nullptr, "File", "Service report of the connected device", "&File", false, 0, "x-office-document", "print", &F::ActionServiceReportExecute, false},
    {nullptr, nullptr, nullptr, nullptr, "&File", true, 0, nullptr, nullptr, nullptr, false},
    {"ActionPrint", "&Print", "File", "Print configuration file", "&File", true, 0, "document-print", "print", nullptr, false},
    {nullptr, nullptr, nullptr, nullptr, "&File", false, 0, nullptr, nullptr, nullptr, false},
    {"ActionExit", "&Exit", "File", "", "&File", false, 0, "application-exit", "exit", &F::ActionExitExecute, false},

    {"ActionConnect", "&Connect", "Connection", "Connect to UPS", "&Connection", false, 3, "network-wired", "connect", &F::ActionConnectExecute, false},
    {"ActionDisconnect", "&Disconnect", "Connection", "Disconnect from UPS", "&Connection", false, 3, "network-offline", "disconnect", &F::ActionDisconnectExecute, false},
    {nullptr, nullptr, nullptr, nullptr, "&Connection", false, 0, nullptr, nullptr, nullptr, false},
    {"ActionComPort1", "&COM1", "Connection", "", "&Connection/C&om Port", true, 0, "network-wired", "connect", &F::ActionComPort1Execute, true},
    {"ActionComPort2", "C&OM2", "Connection", "", "&Connection/C&om Port", true, 0, "network-wired", "connect", &F::ActionComPort2Execute, true},
    {"ActionComPort3", "CO&M3", "Connection", "", "&Connection/C&om Port", true, 0, "network-wired", "connect", &F::ActionComPort3Execute, true},
    {"ActionComPort4", "COM&4", "Connection", "", "&Connection/C&om Port", true, 0, "network-wired", "connect", &F::ActionComPort4Execute, true},
    {"ActionComPort5", "COM&5", "Connection", "", "&Connection/C&om Port", true, 0, "network-wired", "connect", &F::ActionComPort5Execute, true},
    {"ActionComPort6", "COM&6", "Connection", "", "&Connection/C&om Port", true, 0, "network-wired", "connect", &F::ActionComPort6Execute, true},
    {"ActionComPort7", "COM&7", "Connection", "", "&Connection/C&om Port", true, 0, "network-wired", "connect", &F::ActionComPort7Execute, true},
    {"ActionComPort8", "COM&8", "Connection", "", "&Connection/C&om Port", true, 0, "network-wired", "connect", &F::ActionComPort8Execute, true},
    {"ActionUsb", "&USB", "Connection", "", "&Connection/C&om Port", true, 0, "drive-removable-media", "connect", &F::ActionUsbExecute, true},

    {"ActionSettings", "&Settings", "View", "", "&View", false, 0, "dialog-information", "settings", &F::ActionSettingsExecute, false},
    {"ActionStatistics", "S&tatistics", "View", "", "&View", false, 0, "x-office-spreadsheet", "statistics", &F::ActionStatisticsExecute, false},
    {"ActionDate", "S&ervice date", "View", "", "&View", false, 0, "x-office-calendar", "date", &F::ActionDateExecute, false},

    {"ActionBattTest", nullptr, "Commands", "Battery test", "C&ommands", false, 0, "battery", "batttest", &F::ActionBattTestExecute, false},
    {"ActionBattEnd", nullptr, "Commands", "Complete Discharge Battery Test", "C&ommands", true, 0, "battery-caution", "battend", nullptr, false},
    {"ActionBattManualCharge", nullptr, "Commands", "", "C&ommands", true, 0, "battery-good-charging", "charge", nullptr, false},
    {nullptr, nullptr, nullptr, nullptr, "C&ommands", false, 0, nullptr, nullptr, nullptr, false},
    {"ActionTestPanel", nullptr, "Commands", "", "C&ommands", false, 0, "video-display", "testpanel", &F::ActionTestPanelExecute, false},
    {"ActionRestore", nullptr, "Commands", "", "C&ommands", false, 0, "system-shutdown", "restore", &F::ActionRestoreExecute, false},
    {"ActionEventDownload", nullptr, "Commands", "", "C&ommands", true, 0, "document-properties", "event", &F::ActionEventDownloadExecute, false},
    {nullptr, nullptr, nullptr, nullptr, "C&ommands", true, 0, nullptr, nullptr, nullptr, false},
    {"ActionResetEvent", nullptr, "Commands", "", "C&ommands/&History Reset", true, 0, "edit-clear", "reset", &F::ActionResetEventExecute, false},
    {"ActionResetData", nullptr, "Commands", "", "C&ommands/&History Reset", true, 0, "edit-clear", "reset", &F::ActionResetDataExecute, false},
    {"ActionResetCounters", nullptr, "Commands", "", "C&ommands/&History Reset", true, 0, "edit-clear", "reset", &F::ActionResetCountersExecute, false},
    {"ActionResetTimers", nullptr, "Commands", "", "C&ommands/&History Reset", true, 0, "edit-clear", "reset", &F::ActionResetTimersExecute, false},
    {nullptr, nullptr, nullptr, nullptr, "C&ommands/&History Reset", false, 0, nullptr, nullptr, nullptr, false},
    {"ActionTotalReset", nullptr, "Commands", "", "C&ommands/&History Reset", true, 0, "edit-clear-all", "reset", &F::ActionTotalResetExecute, false},
    {nullptr, nullptr, nullptr, nullptr, "C&ommands", true, 0, nullptr, nullptr, nullptr, false},
    {"ActionSetFirstInst", nullptr, "Commands", "", "C&ommands/S&et Service Date", true, 0, "x-office-calendar", "date", &F::ActionSetFirstInstExecute, false},
    {"ActionSetLastBattery", nullptr, "Commands", "", "C&ommands/S&et Service Date", true, 0, "x-office-calendar", "date", &F::ActionSetLastBatteryExecute, false},
    {nullptr, nullptr, nullptr, nullptr, "C&ommands/S&et Service Date", false, 0, nullptr, nullptr, nullptr, false},
    {"ActionServiceAlarm", nullptr, "Commands", "", "C&ommands/S&et Service Date", true, 0, "appointment-new", "date", &F::ActionServiceAlarmExecute, false},
    {"ActionBatteryAlarm", nullptr, "Commands", "", "C&ommands/S&et Service Date", true, 0, "appointment-new", "date", &F::ActionBatteryAlarmExecute, false},
    {nullptr, nullptr, nullptr, nullptr, "C&ommands", false, 0, nullptr, nullptr, nullptr, false},
    {"ActionSetClock", nullptr, "Commands", "", "C&ommands", false, 0, "preferences-system-time", "clock", &F::ActionSetClockExecute, false},
    {nullptr, nullptr, nullptr, nullptr, "C&ommands", true, 0, nullptr, nullptr, nullptr, false},
    {"ActionSetPassword", nullptr, "Commands", "", "C&ommands/&UPS Password", true, 0, "dialog-password", "password", &F::ActionSetPasswordExecute, false},
    {"ActionResetPassword", nullptr, "Commands", "", "C&ommands/&UPS Password", true, 0, "dialog-password", "password", &F::ActionResetPasswordExecute, false},

    {"ActionServicePassword", "&Service password", "Password", "Insert password for service level", "&Password", false, 4, "dialog-password", "password", &F::ActionServicePasswordExecute, false},
    {"ActionAdvancedPassword", "&Advanced service password", "Password", "Insert password for advanced service level", "&Password", true, 4, "dialog-password", "password", &F::ActionAdvancedPasswordExecute, false},

    {"ActionHelp", "&Help", "About", "", "&About", false, 0, "help-contents", "help", &F::ActionHelpExecute, false},
};

// The four submenus; none is shown in this layout unless [ui] ShowHiddenCommands asks for it.
struct SubmenuRow {
  const char* path;
  const char* objectName;
};
const SubmenuRow kSubmenus[] = {
    {"&Connection/C&om Port", "MenuComPort"},
    {"C&ommands/&History Reset", "MenuHistoryReset"},
    {"C&ommands/S&et Service Date", "MenuSetServiceDate"},
    {"C&ommands/&UPS Password", "MenuUpsPassword"},
};

QLabel* MakeImage(QWidget* parent, const char* name, const char* icon) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setPixmap(QIcon(QStringLiteral(":/icons/%1.png").arg(QLatin1String(icon))).pixmap(16, 16));
  label->setFixedSize(18, 18);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

// Whether the desktop has a program that opens PDF files through xdg-open: the default
// application xdg-mime names for them, or a web browser, which xdg-open falls back to.
bool PdfProgramInstalled() {
  if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) return false;
  QProcess query;
  query.start(QStringLiteral("xdg-mime"),
              {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("application/pdf")});
  if (query.waitForFinished(3000)) {
    if (query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 &&
        !query.readAllStandardOutput().trimmed().isEmpty())
      return true;
  } else if (query.state() != QProcess::NotRunning) {
    query.kill();
    query.waitForFinished(1000);
  }
  if (!qEnvironmentVariableIsEmpty("BROWSER")) return true;
  for (const char* browser : {"x-www-browser", "firefox", "firefox-esr", "chromium", "google-chrome"})
    if (!QStandardPaths::findExecutable(QLatin1String(browser)).isEmpty()) return true;
  return false;
}

QFrame* MakeBevel(QWidget* parent, const char* name) {
  auto* bevel = new QFrame(parent);
  bevel->setObjectName(QString::fromLatin1(name));
  bevel->setFrameShape(QFrame::VLine);
  bevel->setFrameShadow(QFrame::Sunken);
  return bevel;
}

// The serial ports found in the device tree, after COM1..COM8 and USB in the port submenu
// (the USB adapters are reached through USB). Choosing one maps a COM number to it in the
// settings file, as editing the file by hand does, and selects that number; its entry is
// checked while the selected COM number maps to it.
constexpr const char* kFoundPortPrefix = "ActionFoundPort";

// `foundPaths` are the names of every port the open menu lists.
void SelectFoundPort(TFormConfig& form, UserPrompt& prompt, const std::vector<std::string>& names,
                     const std::vector<std::string>& foundPaths) {
  const LinkSettings settings = LinkSettings::Load();
  const int com = ComNumberForPort(settings, names, foundPaths);
  if (settings.comPorts[static_cast<std::size_t>(com - 1)] != names.front()) {
    std::string error;
    if (!StoreComMapping(ToolSettingsPath(), com, names.front(), &error)) {
      ShowError(prompt, QString::fromStdString("Cannot store the port in " + ToolSettingsPath() + ": " + error));
      return;
    }
  }
  form.Action(QStringLiteral("ActionComPort%1").arg(com))->trigger();
}

void ListFoundPorts(TFormConfig& form, QMenu& menu, UserPrompt& prompt, const std::string& treeRoot) {
  for (QAction* action : menu.actions())
    if (action->objectName().startsWith(QLatin1String(kFoundPortPrefix))) delete action;
  std::vector<FoundPort> found = ScanPorts(treeRoot);
  found.erase(std::remove_if(found.begin(), found.end(),
                             [](const FoundPort& p) { return p.kind == FoundPort::HidAdapter; }),
              found.end());
  if (found.empty()) return;
  std::vector<std::string> foundPaths;
  for (const FoundPort& entry : found) {
    foundPaths.push_back(entry.device);
    foundPaths.insert(foundPaths.end(), entry.byId.begin(), entry.byId.end());
  }
  const LinkSettings settings = LinkSettings::Load();
  const std::optional<PortName> port = ParsePortName(form.SelectedPort().toStdString());
  const std::string selected =
      port && port->kind == PortName::Com ? DevicePathOf(*port, settings) : std::string();
  QAction* separator = menu.addSeparator();
  separator->setObjectName(QLatin1String(kFoundPortPrefix) + QStringLiteral("Separator"));
  int n = 0;
  for (const FoundPort& entry : found) {
    // The name stored comes first: the by-id name when there is one.
    std::vector<std::string> names = entry.byId;
    names.insert(names.begin(), PortArgument(entry));
    names.push_back(entry.device);
    // A "&" of a vendor's name is shown, not taken for the accelerator mark.
    QString caption = QString::fromStdString(entry.device + "  " + PortDescription(entry));
    caption.replace(QLatin1Char('&'), QLatin1String("&&"));
    // The COM name that already stands for the port, in the menu's right-hand column.
    for (std::size_t i = 0; i < settings.comPorts.size(); ++i)
      if (std::find(names.begin(), names.end(), settings.comPorts[i]) != names.end()) {
        caption += QStringLiteral("\tCOM%1").arg(i + 1);
        break;
      }
    auto* action = new QAction(caption, &menu);
    action->setObjectName(QLatin1String(kFoundPortPrefix) + QString::number(++n));
    action->setToolTip(QString::fromStdString(names.front()));
    action->setCheckable(true);
    action->setChecked(!selected.empty() && std::find(names.begin(), names.end(), selected) != names.end());
    QObject::connect(action, &QAction::triggered, &form,
                     [&form, &prompt, names, foundPaths] { SelectFoundPort(form, prompt, names, foundPaths); });
    menu.addAction(action);
  }
}

}  // namespace

TFormConfig::TFormConfig(const FormConfigOptions& options, QWidget* parent)
    : QMainWindow(parent), options_(options) {
  setObjectName(QStringLiteral("FormConfig"));
  InitMarvolenResources();
  if (options_.prompt) {
    prompt_ = options_.prompt;
  } else {
    ownPrompt_ = std::make_unique<QtUserPrompt>(this);
    prompt_ = ownPrompt_.get();
  }
  setWindowIcon(QIcon(QStringLiteral(":/icons/marvolen.png")));

  setWindowTitle(MainWindowTitle());

  BuildActions();

  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("ClientArea"));
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  PageControl1 = new QTabWidget(central);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  layout->addWidget(PageControl1, 1);
  layout->addStretch(0);
  BuildStatusLine(central);
  layout->addWidget(Panel2, 0);
  setCentralWidget(central);
  // The page control stays hidden until a record set is present.
  PageControl1->setVisible(false);

  TimerDisconnect = new QTimer(this);
  TimerDisconnect->setObjectName(QStringLiteral("TimerDisconnect"));
  TimerDisconnect->setInterval(kKeepAliveIntervalMs);
  connect(TimerDisconnect, &QTimer::timeout, this, &TFormConfig::TimerDisconnectTimer);

  // Fixed client area (toolbar, pages and status line) under the menu bar, centred.
  setFixedSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  // The editor builds its pages into PageControl1; the actions take the captions of the product
  // kind its lists are filled for.
  editor_ = std::make_unique<ConfigEditor>(PageControl1, EditorHost{&records_, &context_, prompt_});
  connect(editor_.get(), &ConfigEditor::ProductKindChanged, this, &TFormConfig::ApplyProductCaptions);
  PageControl1->setVisible(false);
  // File dialogs, page change check, the transfers' guard.
  InstallConfigurationFlows();
  // The battery autonomy test and manual charge dialogs live as long as the window.
  InstallBatteryDialogs();

  // The port starts as USB; the check marks follow the selected port (the USB entry, not COM1).
  ActionUsbExecute();
  // Actions that need a record set or a connection start disabled.
  for (const char* name : {"ActionBattEnd", "ActionDownload", "ActionUpload", "ActionSave",
                           "ActionSaveAs", "ActionSettings", "ActionStatistics", "ActionDate"})
    SetActionEnabled(QString::fromLatin1(name), false);
  SetActionEnabled(QStringLiteral("ActionPrint"), false);
  // The status line: disconnected, user level, no data.
  connected_ = false;
  SetConnectionField(false);
  accessLevel_ = 0;
  ImageKeyUser->setVisible(true);
  ImageKeyService->setVisible(false);
  ImageKeyAdvanced->setVisible(false);
  LabelAccess->setText(QStringLiteral("User"));
  context_.DataSource = DataSourceNone;
  ImageUPS->setVisible(false);
  ImageFile->setVisible(false);
  LabelFile->clear();
  // No device is known yet: the context values of a UPS without series.
  context_.ModelSubtype = 0;
  context_.ModelSeries = 0;
  context_.DownloadedFlag = 0;
  context_.ProductKind = ProductUps;
  // The editor's lists and the captions take the UPS wording.
  editor_->FillUpsVariantLists();
  // The password actions are always available.
  SetActionEnabled(QStringLiteral("ActionServicePassword"), true);
  SetActionEnabled(QStringLiteral("ActionAdvancedPassword"), true);
  // Devices commands start disabled until the first display applies the level.
  UpdateActionStates(accessLevel_);
}

TFormConfig::~TFormConfig() {
  TimerDisconnect->stop();
  // The window going away without its close (a test, an exception): the link is released
  // without a logout.
  if (session_) {
    session_->Abandon();
    session_.reset();
  }
}

void TFormConfig::BuildActions() {
  std::map<QString, QMenu*> menus;
  auto menuFor = [&](const QString& path) -> QMenu* {
    auto it = menus.find(path);
    if (it != menus.end()) return it->second;
    const int slash = path.indexOf(QLatin1Char('/'));
    QMenu* menu = nullptr;
    if (slash < 0) {
      menu = menuBar()->addMenu(path);
      menu->setObjectName(QStringLiteral("Menu") + QString(path).remove(QLatin1Char('&')));
    } else {
      QMenu* parentMenu = menus.at(path.left(slash));
      menu = parentMenu->addMenu(path.mid(slash + 1));
      for (const SubmenuRow& s : kSubmenus)
        if (path == QLatin1String(s.path)) {
          menu->setObjectName(QLatin1String(s.objectName));
          menu->menuAction()->setObjectName(QLatin1String(s.objectName));
        }
      if (menu->objectName() == QLatin1String("MenuUpsPassword")) passwordMenu_ = menu;
      // Present in the layout but not shown, unless the hidden commands are asked for.
      menu->menuAction()->setVisible(showHiddenCommands_);
    }
    menus[path] = menu;
    return menu;
  };

  // [ui] ShowHiddenCommands places the hidden actions, separators and submenus where the
  // layout has them; their enabling rules stay the same.
  showHiddenCommands_ = ShowHiddenCommandsSetting(ToolSettingsPath());

  ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setMovable(false);
  ToolBar1->setFloatable(false);
  ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
  ToolBar1->setIconSize(QSize(24, 24));
  ToolBar1->setContextMenuPolicy(Qt::PreventContextMenu);
  int lastGroup = 0;

  for (const ActionRow& row : kActions) {
    QMenu* menu = menuFor(QLatin1String(row.menu));
    if (!row.name) {
      QAction* sep = menu->addSeparator();
      sep->setVisible(!row.hidden || showHiddenCommands_);
      continue;
    }
    const QString name = QLatin1String(row.name);
    const DeviceCommand* command = CommandOfAction(row.name);
    const QString caption = command ? QString::fromStdString(CommandCaption(*command, ProductUps))
                                    : QString::fromLatin1(row.caption);
    QIcon fallback(QStringLiteral(":/icons/%1.png").arg(QLatin1String(row.fallbackIcon)));
    auto* action = new QAction(QIcon::fromTheme(QLatin1String(row.themeIcon), fallback), caption, this);
    action->setObjectName(name);
    action->setProperty("category", QLatin1String(row.category));
    action->setToolTip(*row.hint ? QString::fromLatin1(row.hint)
                                 : QString(caption).remove(QLatin1Char('&')));
    action->setStatusTip(QLatin1String(row.hint));
    action->setProperty("hint", QLatin1String(row.hint));
    action->setCheckable(row.checkable);
    // A hidden action keeps its handler and its enabling rule but is placed nowhere: not in a
    // shown menu, not on the toolbar. (QAction::setVisible(false) would also disable it.) The
    // items of the submenus stay in their submenus, which are themselves not shown. With the
    // hidden commands asked for, every action stands where the layout has it.
    action->setProperty("hiddenPlace", row.hidden);
    const bool placed = !row.hidden || showHiddenCommands_;
    const bool inSubmenu = QLatin1String(row.menu).contains(QLatin1Char('/'));
    if (placed || inSubmenu) menu->addAction(action);
    if (row.toolbar && placed) {
      if (lastGroup && row.toolbar != lastGroup) ToolBar1->addSeparator();
      ToolBar1->addAction(action);
      lastGroup = row.toolbar;
    }
    if (row.handler) {
      auto handler = row.handler;
      handlers_[name] = [this, handler] { (this->*handler)(); };
    }
    connect(action, &QAction::triggered, this, [this, name] {
      if (RefusedWhileLinkBusy(name)) return;
      auto it = handlers_.find(name);
      if (it != handlers_.end() && it->second) it->second();
    });
    actions_[name] = action;
    SetActionEnabled(name, true);
  }
  // The serial ports found, listed anew each time the port submenu opens.
  QMenu* ports = menus.at(QStringLiteral("&Connection/C&om Port"));
  connect(ports, &QMenu::aboutToShow, this,
          [this, ports] { ListFoundPorts(*this, *ports, *prompt_, options_.deviceTreeRoot); });
}

void TFormConfig::BuildStatusLine(QWidget* central) {
  Panel2 = new QFrame(central);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setFrameShape(QFrame::StyledPanel);
  Panel2->setFrameShadow(QFrame::Raised);
  Panel2->setFixedHeight(26);
  auto* row = new QHBoxLayout(Panel2);
  row->setContentsMargins(4, 2, 4, 2);
  row->setSpacing(4);

  ImageGreen = MakeImage(Panel2, "ImageGreen", "led_green");
  ImageRed = MakeImage(Panel2, "ImageRed", "led_red");
  LabelStatus = new QLabel(Panel2);
  LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
  LabelStatus->setFixedWidth(80);
  ImageKeyUser = MakeImage(Panel2, "ImageKeyUser", "key_user");
  ImageKeyService = MakeImage(Panel2, "ImageKeyService", "key_service");
  ImageKeyAdvanced = MakeImage(Panel2, "ImageKeyAdvanced", "key_advanced");
  LabelAccess = new QLabel(Panel2);
  LabelAccess->setObjectName(QStringLiteral("LabelAccess"));
  LabelAccess->setFixedWidth(110);
  ImageUPS = MakeImage(Panel2, "ImageUPS", "ups");
  ImageFile = MakeImage(Panel2, "ImageFile", "file");
  LabelFile = new QLabel(Panel2);
  LabelFile->setObjectName(QStringLiteral("LabelFile"));
  LabelFile->setTextFormat(Qt::PlainText);
  LabelFile->setMinimumWidth(10);
  LabelFile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

  row->addWidget(ImageGreen);
  row->addWidget(ImageRed);
  row->addWidget(LabelStatus);
  row->addWidget(MakeBevel(Panel2, "Bevel1"));
  row->addWidget(ImageKeyUser);
  row->addWidget(ImageKeyService);
  row->addWidget(ImageKeyAdvanced);
  row->addWidget(LabelAccess);
  row->addWidget(MakeBevel(Panel2, "Bevel2"));
  row->addWidget(ImageUPS);
  row->addWidget(ImageFile);
  row->addWidget(LabelFile, 1);
}

void TFormConfig::ApplyProductCaptions(ProductKindValue productKind) {
  for (const DeviceCommand& command : CommandCatalogue())
    if (command.action)
      if (QAction* action = Action(QLatin1String(command.action)))
        action->setText(QString::fromStdString(CommandCaption(command, productKind)));
  // The submenu of the device password commands.
  if (passwordMenu_)
    passwordMenu_->setTitle(productKind == ProductCps ? QStringLiteral("CPS password")
                                                      : QStringLiteral("UPS password"));
}

QAction* TFormConfig::Action(const QString& name) const {
  auto it = actions_.find(name);
  return it == actions_.end() ? nullptr : it->second;
}

void TFormConfig::SetActionHandler(const QString& name, std::function<void()> handler) {
  handlers_[name] = std::move(handler);
  if (actions_.count(name)) SetActionEnabled(name, ActionRuleEnabled(name));
}

bool TFormConfig::HasActionHandler(const QString& name) const {
  auto it = handlers_.find(name);
  return it != handlers_.end() && it->second;
}

void TFormConfig::SetActionEnabled(const QString& name, bool on) {
  ruleEnabled_[name] = on;
  if (QAction* action = Action(name)) action->setEnabled(on && HasActionHandler(name));
}

bool TFormConfig::ActionRuleEnabled(const QString& name) const {
  auto it = ruleEnabled_.find(name);
  return it != ruleEnabled_.end() && it->second;
}

// ---- Enabling and access levels ----

void TFormConfig::UpdateActionStates(int level) {
  // The device commands follow their catalogue rows: connected, at their level or above, and
  // for the product shown. Download and Upload follow the connection and the record set.
  const auto held = static_cast<marvolen::AccessLevel>(level);
  for (const DeviceCommand& command : CommandCatalogue()) {
    if (!command.action || command.enabling != WindowEnabling::LinkAndLevel) continue;
    SetActionEnabled(QLatin1String(command.action),
                     CommandAllowed(command, connected_, held) &&
                         AppliesTo(command, context_.ProductKind));
  }
}

void TFormConfig::ApplyAccessLevel(int level) {
  editor_->ApplyAccessLevel(level);
}

void TFormConfig::RefreshAccessState() {
  ApplyAccessLevel(accessLevel_);
  UpdateActionStates(accessLevel_);
}

void TFormConfig::SetAccessLevel(marvolen::AccessLevel level) {
  accessLevel_ = static_cast<int>(level);
  ImageKeyUser->setVisible(level == marvolen::AccessLevel::User);
  ImageKeyService->setVisible(level == marvolen::AccessLevel::Service);
  ImageKeyAdvanced->setVisible(level == marvolen::AccessLevel::AdvancedService);
  LabelAccess->setText(QLatin1String(AccessLevelText(level)));
  RefreshAccessState();
}

void TFormConfig::ActionServicePasswordExecute() {
  const PasswordAnswer answer = prompt_->AskPassword(PasswordMode::Service);
  if (answer.modalResult != ModalResult::Ok) return;
  if (!CheckAccessPassword(ToolSettingsPath(), AccessPasswordKind::Service,
                           answer.text.toStdString())) {
    ShowError(*prompt_, QStringLiteral("You need the service password to access service level!"));
    return;
  }
  SetAccessLevel(marvolen::AccessLevel::Service);
}

void TFormConfig::ActionAdvancedPasswordExecute() {
  const PasswordAnswer answer = prompt_->AskPassword(PasswordMode::AdvancedService);
  if (answer.modalResult != ModalResult::Ok) return;
  if (!CheckAccessPassword(ToolSettingsPath(), AccessPasswordKind::Advanced,
                           answer.text.toStdString())) {
    ShowError(*prompt_, QStringLiteral(
                            "You need the service advanced password to access service advanced level!"));
    return;
  }
  SetAccessLevel(marvolen::AccessLevel::AdvancedService);
}

// ---- Status line ----

void TFormConfig::SetConnectionField(bool connected) {
  LabelStatus->setText(connected ? QStringLiteral("Connect") : QStringLiteral("Disconnect"));
  ImageGreen->setVisible(connected);
  ImageRed->setVisible(!connected);
}

void TFormConfig::SetDataSource(DataSourceValue source, const QString& filePath) {
  context_.DataSource = source;
  if (source != DataSourceFile) damagedFile_.clear();
  ImageUPS->setVisible(source == DataSourceDevice);
  ImageFile->setVisible(source == DataSourceFile);
  switch (source) {
    case DataSourceDevice:
      LabelFile->setText(context_.ProductKind == ProductCps ? QStringLiteral("Data from CPS")
                                                            : QStringLiteral("Data from UPS"));
      break;
    case DataSourceFile:
      LabelFile->setText(filePath);
      break;
    case DataSourceDefaults:
      LabelFile->setText(QStringLiteral("Default data"));
      break;
    default:
      LabelFile->clear();
      break;
  }
}

void TFormConfig::ShowPageControl() { PageControl1->setVisible(true); }

// ---- Progress dialog ----

void TFormConfig::BeginProgress(const QString& text, int minimum, int maximum, bool barVisible) {
  progress_.Open(nullptr, text, false, minimum, maximum, minimum, barVisible);
}

void TFormConfig::StepProgress(int position, const QString& text) {
  TFormProgress* progress = progress_.Current();
  if (!progress) return;
  if (!text.isEmpty()) progress->SetText(text);
  progress->SetPosition(position);
  progress->Repaint();
}

void TFormConfig::EndProgress() { progress_.Release(); }

// ---- The window's dialogs ----

void TFormConfig::WatchConnection(QObject* receiver, std::function<void(bool)> changed) {
  connect(this, &TFormConfig::ConnectionChanged, receiver, std::move(changed));
}

TFormSetTime* TFormConfig::SetTimeDialog() {
  if (!setTime_) setTime_ = new TFormSetTime(this, this);
  return setTime_;
}

TFormReboot* TFormConfig::RebootDialog() {
  if (!reboot_) reboot_ = new TFormReboot(this, this);
  return reboot_;
}

// ---- Ports and connection ----

void TFormConfig::SelectComPort(int number) {
  selectedPort_ = PortName{PortName::Com, number, {}};
  for (int i = 1; i <= 8; ++i)
    Action(QStringLiteral("ActionComPort%1").arg(i))->setChecked(i == number);
  Action(QStringLiteral("ActionUsb"))->setChecked(false);
}

void TFormConfig::ActionUsbExecute() {
  selectedPort_ = PortName{};
  for (int i = 1; i <= 8; ++i) Action(QStringLiteral("ActionComPort%1").arg(i))->setChecked(false);
  Action(QStringLiteral("ActionUsb"))->setChecked(true);
}

void TFormConfig::ActionConnectExecute() {
  if (connected_ || linkBusy_) return;
  // Progress dialog, bar hidden, while the session connects.
  BeginProgress(QLatin1String(kMsgConnectProgress), 0, 2, false);
  session_ = std::make_unique<DeviceSession>(SessionOptions());

  // The password dialog answers the session's password requests; a problem of the previous
  // attempt is shown first. Cancel stops the connect without a message.
  const PasswordSource password = [this](const char* problem) -> std::optional<std::string> {
    if (problem) ShowError(*prompt_, QLatin1String(problem));
    PasswordAnswer answer = prompt_->AskPassword(PasswordMode::DeviceLogin);
    if (answer.modalResult != ModalResult::Ok) return std::nullopt;
    std::string text = answer.text.toStdString();
    answer.text.fill(QChar(u'\0'));
    return text;
  };
  const ConnectOutcome outcome = session_->Connect(selectedPort_, password);
  if (outcome.identified) {
    context_.ModelSeries = outcome.modelSeries;
    context_.NominalBatteryVoltage = outcome.nominalBatteryVoltage;
  }
  if (!outcome.ok()) {
    session_.reset();
    EndProgress();
    QString text = QLatin1String(outcome.message());
    // Say why when the system refused the port (permission, busy, absent).
    if (outcome.status == ConnectStatus::SerialOpenFailed && outcome.openError != 0)
      text += QStringLiteral("\n\n%1").arg(QString::fromStdString(PortOpenErrorText(outcome.openError)));
    if (!text.isEmpty()) ShowError(*prompt_, text);
    return;
  }

  // Connected.
  EndProgress();
  connected_ = true;
  SetActionEnabled(QStringLiteral("ActionConnect"), false);
  SetActionEnabled(QStringLiteral("ActionDownload"), true);
  SetActionEnabled(QStringLiteral("ActionUpload"), context_.DataSource != DataSourceNone);
  TimerDisconnect->start();
  SetConnectionField(true);
  RefreshAccessState();
  emit ConnectionChanged(true);
}

DeviceSessionOptions TFormConfig::SessionOptions() const {
  DeviceSessionOptions options;
  options.timings = options_.linkTimings;
  options.clock = options_.clock;
  options.localTime = options_.localTime;
  return options;
}

void TFormConfig::ActionDisconnectExecute() {
  if (linkBusy_) return;  // a transfer holds the link; it disconnects itself on failure
  TimerDisconnect->stop();
  if (session_) {
    session_->Disconnect();
    session_.reset();
  }
  connected_ = false;
  SetActionEnabled(QStringLiteral("ActionConnect"), true);
  SetActionEnabled(QStringLiteral("ActionDownload"), false);
  SetActionEnabled(QStringLiteral("ActionUpload"), false);
  SetConnectionField(false);
  RefreshAccessState();
  emit ConnectionChanged(false);
}

void TFormConfig::TimerDisconnectTimer() {
  // A long operation (its progress dialog open) holds the link; it handles window events while
  // it runs, so this timer can fire in the middle of it.
  if (!session_ || !connected_ || linkBusy_ || progress_.Current()) return;
  const KeepAliveOutcome outcome = session_->KeepAlive();
  if (!outcome.failed()) return;
  ActionDisconnectExecute();
  ShowError(*prompt_, QLatin1String(outcome.message()));
}

// ---- Display, closing, help ----

void TFormConfig::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!event->spontaneous() && !shownOnce_) {
    shownOnce_ = true;
    FormShow();
  }
}

void TFormConfig::FormShow() {
  context_.ServicePowerEdited = 0;
  RefreshAccessState();
  if (!options_.startupFile.empty()) {
    OpenStartupFile();
  } else {
    ApplyDefaults(records_, context_.ModelSeries);
  }
  ApplyDecimalSeparator();
}

void TFormConfig::OpenStartupFile() {
  const std::string path = options_.startupFile;
  const KdxReadOutcome read = ReadKdxFile(path, records_, context_);
  if (!read.ok()) {
    // Nothing was read: the window starts as without a file.
    ShowError(*prompt_, QStringLiteral("Cannot open file %1: %2")
                            .arg(QString::fromStdString(path), QString::fromStdString(read.detail)));
    ApplyDefaults(records_, context_.ModelSeries);
    return;
  }
  FillFileVariantLists();
  // The series by the file's model code; a set never read from a device asks for the product
  // as New does. An unknown model code keeps the series the window has.
  if (const std::optional<int> series = SeriesOfFileSet(records_)) context_.ModelSeries = *series;
  SetDataSource(DataSourceFile, QString::fromStdString(path));
  NoteFileCompleteness(QString::fromStdString(path), read.completeness);
  for (const char* name : {"ActionSave", "ActionSaveAs", "ActionSettings", "ActionStatistics",
                           "ActionDate"})
    SetActionEnabled(QLatin1String(name), true);
  ShowPageControl();
  editor_->ShowRecords();
  if (connected_) SetActionEnabled(QStringLiteral("ActionUpload"), true);
}

void TFormConfig::ApplyDecimalSeparator() {
  const QString point = QLocale().decimalPoint();
  if (point.isEmpty()) return;
  editor_->ApplyDecimalSeparator(point.at(0));
}

void TFormConfig::closeEvent(QCloseEvent* event) {
  if (linkBusy_) {
    // The transfer on the link ends first; the window closes right after it.
    closePending_ = true;
    event->ignore();
    return;
  }
  FormClose();
  QMainWindow::closeEvent(event);
}

void TFormConfig::FormClose() {
  if (connected_) ActionDisconnectExecute();
}

void TFormConfig::ActionExitExecute() {
  ActionDisconnectExecute();
  close();
}

// The user manual Help opens: Marvolen.pdf beside the program (the build tree), else in the
// documentation folder of an installed copy (/usr/share/doc/marvolen beside /usr/bin). When
// neither holds it, the message names the file of the layout the program runs in.
static QString ManualPath() {
  const QString programFolder = QString::fromStdString(ProgramFolder());
  const QString beside = programFolder + QStringLiteral("Marvolen.pdf");
  const QString docFolder = QDir::cleanPath(programFolder + QLatin1String(kDocFolderFromPrograms));
  const QString installed = docFolder + QStringLiteral("/Marvolen.pdf");
  if (QFileInfo::exists(beside)) return beside;
  if (QFileInfo::exists(installed) || QFileInfo::exists(docFolder)) return installed;
  return beside;
}

void TFormConfig::ActionHelpExecute() {
  const QString path = ManualPath();
  DebugLogF("Help: %s\n", QFile::encodeName(path).constData());
  unsigned code = 0;
  const QByteArray native = QFile::encodeName(path);
  if (access(native.constData(), R_OK) != 0) {
    code = static_cast<unsigned>(errno);  // ENOENT (2) for a missing file
  } else if (!PdfProgramInstalled() || !QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
    code = 31;  // no application is associated with the document
  }
  if (code == 0) return;
  QString text = QStringLiteral("Can't open file %1: error %2").arg(path).arg(code);
  if (code == 31)
    text += QStringLiteral(
                "\n\nNo program to open PDF files is installed: install a PDF viewer (for "
                "example with \"sudo apt-get install evince\") and choose Help again, or open "
                "%1 with a program of your choice.")
                .arg(path);
  ShowError(*prompt_, text);
}

}  // namespace marvolen
