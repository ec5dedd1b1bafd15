// Marvolen: start-up of the main program.
//
// Order: the single-instance guard, the program and data folders, the command line ("-debug"
// or a configuration file), the diagnostic console, the "ReadUsb" event, the main window (which
// makes and owns its dialogs), the user-interface loop, shutdown.
//
// Environment:
//   MARVOLEN_SETTINGS   the tool's settings file (access passwords, COM port mapping)
//   MARVOLEN_NO_MODAL   when set, messages go to standard error and questions are answered
//                       No/Cancel without waiting (scripted runs of the program)
//
// Exit codes: 0 normal end; 3 another copy is already running.
#include <QStandardPaths>
#include <sys/prctl.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "base/auto_reset_event.h"
#include "base/debug_log.h"
#include "app/form_config.h"
#include "app/marvolen_application.h"
#include "app/qt_user_prompt.h"
#include "base/startup.h"
#include "base/tool_settings.h"

using namespace marvolen;

int main(int argc, char** argv) {
  // The window takes the device password and the access passwords: no core dump and no other
  // process of the user may read its memory, as ssh-agent does.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  // --help and --version are answered before the application object needs a display.
  if (const int code = AnswerInformationOption(argc, argv, MARVOLEN_VERSION); code >= 0) return code;
  MarvolenApplication app(argc, argv);
  std::unique_ptr<UserPrompt> prompt;
  if (NoModalRequested())
    prompt = std::make_unique<ConsoleUserPrompt>();
  else
    prompt = std::make_unique<QtUserPrompt>();

  // One copy of the program runs per user.
  SingleInstanceLock instance;
  const QString runtimeFolder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  switch (instance.Acquire(runtimeFolder.toStdString())) {
    case SingleInstanceLock::Result::Acquired:
      break;
    case SingleInstanceLock::Result::AlreadyRunning:
      ShowError(*prompt, QLatin1String(kAlreadyRunningMessage), QStringLiteral("Marvolen"));
      return kAlreadyRunningExitCode;
    case SingleInstanceLock::Result::Failed:
      // Without a usable runtime folder the guard cannot work; the program still runs.
      std::fprintf(stderr, "Marvolen: cannot create the lock file %s: %s\n",
                   instance.Path().c_str(), std::strerror(instance.Error()));
      break;
  }

  // The program folder and the data folder.
  InitProcessFolders();

  // A settings file that cannot be read (a directory, a FIFO, too large, unreadable) is named,
  // not ignored: the window then runs on the default port mapping and without access levels.
  const std::string settings = ToolSettingsPath();
  if (const std::string why = SettingsFileProblem(settings); !why.empty())
    ShowWarning(*prompt, QStringLiteral("Cannot read the settings file %1: %2. Default settings are used.")
                             .arg(QString::fromStdString(settings), QString::fromStdString(why)));

  // The command line: "-debug" and the configuration file to open.
  const CommandLine line = ParseCommandLine(argc, argv);
  SetDebugMode(line.debug);
  SetStartupFile(line.startupFile);

  // The diagnostic console is the terminal the program was started from.
  DebugLog("\nAllocate console ...");
  if (DebugMode()) DebugLog("Debug screen\n\r");

  // The "ReadUsb" event starts auto-reset and not signalled.
  ReadUsbEvent().Reset();

  // The main window; it makes its dialogs itself.
  FormConfigOptions options;
  options.startupFile = StartupFile();
  if (NoModalRequested()) options.prompt = prompt.get();
  TFormConfig window(options);
  app.SetPrompt(&window.Prompt());

  window.show();
  const int loop = app.exec();
  (void)loop;

  // Shutdown: the application's prompt goes with the window.
  app.SetPrompt(nullptr);
  DebugLog("\nFree console ...");
  return 0;
}
