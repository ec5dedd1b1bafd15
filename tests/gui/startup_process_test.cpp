// The real program started as a process (offscreen, MARVOLEN_NO_MODAL: messages on standard
// error): the single-instance guard and the diagnostic log switch.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const QString kProgram = QStringLiteral(MARVOLEN_BIN_DIR "/Marvolen");

// Each test has its own runtime and home folders, so the lock, settings and log of the program
// under test stay apart from other tests and from the user's files. Processes started within one
// test share these folders, and the single-instance test depends on that.
class ProgramRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime.isValid());
    ASSERT_TRUE(home.isValid());
    // Qt expects a runtime folder that only its owner can use, and complains about other
    // permissions.
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner);
  }

  QProcessEnvironment Environment() const {
    // The rest of the system environment is kept, since the program may need such things as
    // library paths; insert() replaces a value already there.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("MARVOLEN_NO_MODAL", "1");
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("MARVOLEN_SETTINGS", home.filePath("marvolen.ini"));
    return env;
  }

  void Start(QProcess& p, const QStringList& args) {
    p.setProcessEnvironment(Environment());
    p.start(kProgram, args);
    // This only tells that the process was launched. Tests that need the program to have got
    // further must wait for a sign of it.
    ASSERT_TRUE(p.waitForStarted(10000)) << p.errorString().toStdString();
  }

  // Waits until the output of a channel holds the text.
  static bool WaitFor(QProcess& p, QByteArray& seen, const QByteArray& text, bool stdErr) {
    QElapsedTimer timer;
    timer.start();
    // `seen` grows over the turns because the text may arrive split over several reads.
    while (!seen.contains(text) && timer.elapsed() < 20000) {
      // waitForReadyRead watches standard output unless told otherwise, so for standard error the
      // short time-out is what sets the pace of the reads.
      p.waitForReadyRead(200);
      seen += stdErr ? p.readAllStandardError() : p.readAllStandardOutput();
      if (p.state() == QProcess::NotRunning) {
        // Output can arrive between the read above and the end of the process, so the channel is
        // read once more before giving up.
        seen += stdErr ? p.readAllStandardError() : p.readAllStandardOutput();
        break;
      }
    }
    return seen.contains(text);
  }

  static void Stop(QProcess& p) {
    if (p.state() == QProcess::NotRunning) return;
    p.terminate();
    if (!p.waitForFinished(5000)) {
      p.kill();
      // The second wait lets QProcess see the end of the killed process before the object is
      // destroyed.
      p.waitForFinished(5000);
    }
  }

  QTemporaryDir runtime;
  QTemporaryDir home;
};

TEST_F(ProgramRun, SecondCopyExitsWithCode3AndTheFirstRunsOn) {
  QProcess first;
  Start(first, {});
  // The first copy holds the lock once its window is up; wait for the lock file.
  const QString lock = QDir(runtime.path()).filePath("CORVELCONFIGBASIC.lock");
  QElapsedTimer timer;
  timer.start();
  while (!QFileInfo::exists(lock) && timer.elapsed() < 20000) first.waitForFinished(100);
  // Without the lock in place the second copy could become the first, and the exit code below
  // would mean nothing.
  ASSERT_TRUE(QFileInfo::exists(lock));

  QProcess second;
  Start(second, {});
  ASSERT_TRUE(second.waitForFinished(20000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 3);
  EXPECT_TRUE(second.readAllStandardError().contains("Marvolen: Marvolen configurator already run"));

  // This wait is expected to time out: it gives the first copy half a second in which to end, and
  // updates the state read next.
  first.waitForFinished(500);
  EXPECT_EQ(first.state(), QProcess::Running);
  Stop(first);
}

TEST_F(ProgramRun, CapitalDebugIsAFileNameAndWritesNoLog) {
  QProcess p;
  Start(p, {"-DEBUG"});
  QByteArray err;
  EXPECT_TRUE(WaitFor(p, err, "Cannot open file -DEBUG", true)) << err.toStdString();
  Stop(p);
  // Checked after the program has stopped, so a log written late would be found too.
  EXPECT_FALSE(QFileInfo::exists(home.filePath("data/Ardentel/debugmarvolenconfig.log")));
  EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
}

TEST_F(ProgramRun, DebugOptionWritesTheLogAndItsConsoleCopy) {
  QProcess p;
  Start(p, {"-debug"});
  QByteArray out;
  EXPECT_TRUE(WaitFor(p, out, "Debug screen\n\r", false))
      << out.toStdString() << " / " << p.readAllStandardError().toStdString();
  // The file copy follows the console copy.
  const QString path = home.filePath("data/Ardentel/debugmarvolenconfig.log");
  QByteArray text;
  QElapsedTimer timer;
  timer.start();
  while (!text.contains("Debug screen") && timer.elapsed() < 20000) {
    p.waitForFinished(100);
    // The file is opened afresh and read whole on each turn; while it does not exist yet, `text`
    // stays empty and the loop goes on.
    QFile log(path);
    if (log.open(QIODevice::ReadOnly)) text = log.readAll();
  }
  Stop(p);
  EXPECT_TRUE(text.startsWith("\nAllocate console ...Debug screen\n\r")) << text.toStdString();
}

TEST_F(ProgramRun, BadSettingsFileAndFifoAsFileAreNamedAndNothingHangs) {
  // A settings file that is a FIFO (opening it to read would wait for a writer) and a
  // configuration file that is one too: both are named with the reason, and the window runs.
  const QString settings = home.filePath("settings.fifo");
  const QString kdx = home.filePath("config.kdx");
  ASSERT_EQ(::mkfifo(QFile::encodeName(settings).constData(), 0600), 0);
  ASSERT_EQ(::mkfifo(QFile::encodeName(kdx).constData(), 0600), 0);
  QProcess p;
  // Start() would set the usual settings path, so this test builds the environment itself and
  // points it at the FIFO.
  QProcessEnvironment env = Environment();
  env.insert("MARVOLEN_SETTINGS", settings);
  p.setProcessEnvironment(env);
  p.start(kProgram, {kdx});
  ASSERT_TRUE(p.waitForStarted(10000));
  QByteArray err;
  EXPECT_TRUE(WaitFor(p, err, "Cannot open file " + QFile::encodeName(kdx) +
                                  ": not a regular file (a FIFO)", true))
      << err.toStdString();
  // Nothing is read after WaitFor returns, so this also requires the settings message to come no
  // later than the one about the configuration file.
  EXPECT_TRUE(err.contains("Cannot read the settings file " + QFile::encodeName(settings) +
                           ": not a regular file (a FIFO). Default settings are used."))
      << err.toStdString();
  EXPECT_EQ(p.state(), QProcess::Running);
  Stop(p);
}

}  // namespace
