// marvolen-cli's device commands as a process, against the simulated device on a real pty
// (in-process simulator, and the upssim program).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/kdx_file.h"
#include "config/record_set.h"
#include "device/transfer.h"
#include "link/frames.h"
#include "sim/pty_carrier.h"
#include "sim/sim_device.h"
#include "tests/support/run_program.h"

namespace marvolen {
namespace {


// Runs the device commands, identify, download, upload and diff, against a simulated device and
// checks the tool's output together with the device's records and request log. The usual path is
// to download a file, edit it through ConfigRecordSet or as text, upload it, and compare
// RecordDump from before and after. Several tests then take the backup path out of the tool's
// message and upload that file to prove that it restores the device. Faults are placed by request
// number, so those tests depend on the order of a session: five requests to connect, the backup
// reads, then the writes.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The search goes on one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class DeviceCli : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/cli_device_test_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  // The simulator goes first, so its port is closed before the directory is deleted.
  void TearDown() override {
    sim_.reset();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // A device at 1200 baud that accepts the speed change, so the probing needs no time-out.
  void StartSim(sim::SimConfig config = sim::SimConfig::Defaults()) {
    // config is a copy, so changing the speed and moving it away leave the caller's object as it
    // was. The download test still compares against its own config.records afterwards.
    config.baud = 1200;
    sim_ = std::make_unique<sim::PtySimulator>(std::move(config));
    ASSERT_TRUE(sim_->Started()) << sim_->Error();
  }
  // Needs a StartSim before it; sim_ is null until then.
  sim::SimDevice& Device() { return sim_->Device(); }

  // Runs the tool (no shell) with extra environment variables and the given standard input;
  // the device goes back to 1200 baud first, as a freshly powered one would be.
  RunResult Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                const std::string& input = {}) {
    if (sim_) Device().SetBaud(1200);
    RunOptions options;
    // A password set in the developer's own environment would change the result of the login
    // tests.
    options.unsetEnv = {"MARVOLEN_DEVICE_PASSWORD"};
    // The settings path names a file that the tests do not create, and the data directory is the
    // temporary one, so logs and backups land where TearDown removes them.
    options.env = {"MARVOLEN_SETTINGS=" + dir_ + "/none.ini", "XDG_DATA_HOME=" + dir_};
    // The test's entries come after the defaults, so that a test can name another settings file,
    // as the upload without a backup does.
    options.env.insert(options.env.end(), env.begin(), env.end());
    options.input = input;
    return RunProgram(std::string(MARVOLEN_BIN_DIR) + "/marvolen-cli", args, dir_, options);
  }

  // Logins the device received with a password other than the blank probe.
  std::size_t PasswordLogins() {
    std::size_t n = 0;
    for (const Frame& f : Device().Requests()) {
      const std::string t(f.begin(), f.end());
      // A login is 22 bytes long, with SL at offset 3 and the password in the six bytes from
      // offset 11. Six spaces there are the blank probe. The logout has the same length and code
      // but carries "0000" at offset 7, so the test for "3001" leaves it out.
      if (t.size() == 22 && t.substr(3, 2) == "SL" && t.substr(11, 6) != "      " &&
          t.substr(7, 4) == "3001")
        ++n;
    }
    return n;
  }

  std::string dir_;
  std::unique_ptr<sim::PtySimulator> sim_;
};

sim::SimConfig WithPassword(const std::string& text) {
  sim::SimConfig config = sim::SimConfig::Defaults();
  // The debug log test encodes its password with the same two numbers to know the bytes on the
  // line, so both places have to change together.
  config.password = sim::EncodeDevicePassword(text, 0x50, 0x07);
  return config;
}

TEST_F(DeviceCli, DownloadWritesTheDevicesConfigurationAndRefusesToOverwrite) {
  sim::SimConfig config = WithPassword("SECRET");
  // A value set just for this test shows that the file follows the device and not a table of
  // defaults.
  config.records[42] = 0x1234;
  StartSim(config);
  const std::string file = Path("device.kdx");
  RunResult r = Run({"download", "--port", sim_->Path(), file}, {"MARVOLEN_DEVICE_PASSWORD=SECRET"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;

  ConfigRecordSet back;
  ParseKdx(Slurp(file), back);
  for (int n = 0; n < kRecordCount; ++n) {
    // Records outside the downloaded set are not read from the device and stay at 0xFFFF in the
    // file.
    const std::uint16_t expected = IsDownloadedRecord(n) ? config.records[static_cast<std::size_t>(n)] : 0xFFFF;
    EXPECT_EQ(back[n], expected) << n;
  }
  EXPECT_EQ(back.identity.Model(), "Marvolen SIM 10K");
  // The session ended with the logout.
  const Frame last = Device().Requests().back();
  EXPECT_EQ(std::string(last.begin(), last.end()).substr(3, 14), "SL0:0000000000");

  // An existing file is refused before connecting, and stays as it was.
  const std::string before = Slurp(file);
  Device().ClearRequests();
  r = Run({"download", "--port", sim_->Path(), file}, {"MARVOLEN_DEVICE_PASSWORD=SECRET"});
  EXPECT_EQ(r.exitCode, 9);
  EXPECT_TRUE(Contains(r.err, "--force")) << r.err;
  // No request at all means that the existing file is noticed before the port is used.
  EXPECT_EQ(Device().RequestCount(), 0u);
  EXPECT_EQ(Slurp(file), before);
  r = Run({"download", "--force", "--port", sim_->Path(), file}, {"MARVOLEN_DEVICE_PASSWORD=SECRET"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(DeviceCli, PasswordProblemsAreReportedWithTheSystemsTexts) {
  StartSim(WithPassword("SECRET"));
  // passwordLogins tells a password refused by the tool itself (0) from one that the device was
  // asked about (1).
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string input;
    int exitCode;
    const char* message;
    std::size_t passwordLogins;
  };
  const std::string port = sim_->Path();
  // The five-character password is stopped before any login, while the wrong one of full length
  // costs one. The last case types "secret" in lower case and is accepted for SECRET.
  const Case cases[] = {
      {"five characters", {"identify", "--port", port, "--password-stdin"}, {}, "SECRE\n", 5,
       "UPS password must be 6 character long", 0},
      {"wrong", {"identify", "--port", port}, {"MARVOLEN_DEVICE_PASSWORD=SECRXT"}, "", 5,
       "UPS password is wrong", 1},
      {"none and no terminal", {"identify", "--port", port}, {}, "", 5, "--password-stdin", 0},
      {"as an argument", {"identify", "--port", port, "--password", "SECRET"}, {}, "", 2,
       "never taken as an argument", 0},
      {"right, from stdin", {"identify", "--port", port, "--password-stdin"}, {}, "secret\n", 0, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Device().ClearRequests();
    const RunResult r = Run(c.args, c.env, c.input);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    // The successful case has an empty message, which is found in any text, so this check passes
    // there without a condition.
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    EXPECT_EQ(PasswordLogins(), c.passwordLogins);
    if (c.exitCode == 0) {
      EXPECT_TRUE(Contains(r.out, "UPS Model: Marvolen SIM 10K")) << r.out;
      EXPECT_TRUE(Contains(r.out, "NominalBatteryVoltage: 240 V")) << r.out;
    }
  }
}

TEST_F(DeviceCli, DebugRunLogsTheLoginWithThePasswordMasked) {
  StartSim(WithPassword("QWERTY"));
  const RunResult r = Run({"identify", "--debug", "--port", sim_->Path(), "--password-stdin"},
                          {"XDG_DATA_HOME=" + dir_}, "QWERTY\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string log = Slurp(dir_ + "/Ardentel/debugmarvolenconfig.log");
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(Contains(log, "Local port: " + sim_->Path()));
  EXPECT_TRUE(Contains(log, "sent 22 bytes: "));
  // Six password bytes and four check characters each of the blank probe, the login and the
  // logout (every SL is masked: the check characters would give away the password's sum).
  EXPECT_EQ(Count(log, "->**"), 30u);
  EXPECT_FALSE(Contains(log, "QWERTY"));
  // The password could also leak in its encoded form, so the first three encoded bytes are written
  // the way the log prints bytes and searched for as well.
  const sim::PasswordBytes secret = sim::EncodeDevicePassword("QWERTY", 0x50, 0x07);
  char clear[32];
  std::snprintf(clear, sizeof clear, "->%2.2X->%2.2X->%2.2X", secret[0], secret[1], secret[2]);
  EXPECT_FALSE(Contains(log, clear));
  // The console copy goes to standard error; standard output keeps the result only.
  EXPECT_TRUE(Contains(r.err, "sent 22 bytes: "));
  EXPECT_FALSE(Contains(r.out, "sent "));
}

TEST_F(DeviceCli, UploadWritesTheFileAndReportsALapsedLogin) {
  StartSim();
  ConfigRecordSet set;
  ApplyDefaults(set, 1);
  set[ModelCode] = 0x2101;
  set[InternalCapacity] = 33;
  // Nominal power is left alone unless --with-power is given. The device must start with another
  // value here, or the first upload could not show the difference.
  set[NominalPower] = 0xA90A;
  set[ReducedPowerVaLow] = 9000;
  set[ReducedPowerWLow] = 8000;
  const std::string file = Path("up.kdx");
  ASSERT_TRUE(WriteKdxFile(file, set, KdxSaveTime{}).ok());

  RunResult r = Run({"upload", "--port", sim_->Path(), file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Device().Record(InternalCapacity), 33);
  EXPECT_NE(Device().Record(NominalPower), 0xA90A);

  r = Run({"upload", "--with-power", "--port", sim_->Path(), file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Device().Record(NominalPower), 0xA90A);
  EXPECT_EQ(Device().Record(ReducedPowerWLow), 8000);

  // The device refuses a write in the middle: login timeout, after the disconnect.
  // Connecting takes five requests (SB, GI, GN, blank probe, RA), then two date writes. Without
  // a backup (no reads before the writes) the second line says what the upload left behind.
  const std::string noBackup = Path("no-backup.ini");
  {
    std::ofstream ini(noBackup);
    ini << "[upload]\nBackup=false\n";
  }
  // Request 12 is the seventh write after the five connecting requests, so some records have
  // already changed when the refusal comes.
  Device().FailRefuse(12);
  r = Run({"upload", "--port", sim_->Path(), file}, {"MARVOLEN_SETTINGS=" + noBackup});
  EXPECT_EQ(r.exitCode, 7) << r.err;
  // Both lines are matched as one string, which also fixes their order: first the cause, then the
  // state of the device.
  EXPECT_TRUE(Contains(r.err, "Login Timeout! Connect again.\nmarvolen-cli: " +
                                  std::string(kMsgUploadPartial)))
      << r.err;
}

// The device's records, for comparing its state before and after.
std::vector<std::uint16_t> RecordDump(const sim::SimDevice& device) {
  // The index in the result is the record number, so two dumps can be compared entry by entry.
  std::vector<std::uint16_t> dump;
  for (int n = 0; n < kRecordCount; ++n) dump.push_back(device.Record(n));
  return dump;
}

// The device as downloaded by the tool, with a few records changed; the record sum stays the
// download's, as every save after an edit keeps it.
ConfigRecordSet EditedFile(const std::string& downloaded) {
  ConfigRecordSet set;
  ConfigContext ctx;
  // EXPECT is used because ASSERT cannot leave a function that returns a value.
  EXPECT_TRUE(ReadKdxFile(downloaded, set, ctx).ok());
  // The new value depends on the old one, so the record changes whatever the device held. Four
  // records are edited in all, and the dry-run test expects exactly that number.
  set[BatteryLowTime] = static_cast<std::uint16_t>(set[BatteryLowTime] == 5 ? 7 : 5);
  set[InternalCapacity] = static_cast<std::uint16_t>(set[InternalCapacity] + 11);
  set[TimerOn] = 0x0730;
  set[RepoInput] = static_cast<std::uint16_t>(set[RepoInput] ^ 1);
  return set;
}

// A downloaded file with one record row edited by hand keeps the download's record sum and
// uploads like any other file, with its backup; the same file cut at line 100 sends nothing.
TEST_F(DeviceCli, AFileEditedByHandAfterItsDownloadUploadsAndACutOneIsRefused) {
  StartSim();
  ASSERT_EQ(Run({"download", "--port", sim_->Path(), Path("dev.kdx")}).exitCode, 0);
  std::string text;
  {
    // Binary mode keeps the CR LF line ends, which the search for the row below needs.
    std::ifstream in(Path("dev.kdx"), std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ConfigRecordSet downloaded;
  ParseKdx(text, downloaded);
  ASSERT_EQ(downloaded.RecordSum, RowSumOf(downloaded));
  // Record 30's row "[030] hhh lll": the low byte in columns 10 to 12 becomes 17 minutes.
  const std::size_t at = text.find("\r\n[030] ");
  ASSERT_NE(at, std::string::npos);
  // at + 2 skips the CR LF, and column 10 is the start of the low byte. The new text is three
  // characters wide like the old one, so the rest of the file keeps its place.
  text.replace(at + 2 + 10, 3, " 17");
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // upload reads it.
  std::ofstream(Path("edited.kdx"), std::ios::binary) << text;
  ConfigRecordSet edited;
  ParseKdx(text, edited);
  ASSERT_EQ(edited[BatteryLowTime] & 0xFF, 17);
  ASSERT_EQ(edited.RecordSum, downloaded.RecordSum);  // the sum row left as it was
  // This makes sure that the stored sum really disagrees with the rows; otherwise the upload below
  // would prove nothing about edited files.
  ASSERT_NE(edited.RecordSum, RowSumOf(edited));

  const std::vector<std::uint16_t> before = RecordDump(Device());
  RunResult r = Run({"upload", "--port", sim_->Path(), Path("edited.kdx")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(Contains(r.err, "sum")) << r.err;
  // The expected values come from the library's own plan of the upload, so the test needs no list
  // of written records.
  for (const RecordWrite& w : PlannedUploadWrites(edited, UploadOptions::Today(false)))
    EXPECT_EQ(Device().Record(w.record), w.value) << "record " << w.record;
  EXPECT_EQ(Device().Record(BatteryLowTime) & 0xFF, 17);
  const std::string lead = "Previous values saved in ";
  const std::size_t named = r.out.find(lead);
  ASSERT_NE(named, std::string::npos) << r.out;
  // The path runs from the end of the lead text to the end of that line.
  const std::string backup = r.out.substr(named + lead.size(), r.out.find('\n', named) - named - lead.size());
  ConfigRecordSet previous;
  ConfigContext ctx;
  ASSERT_TRUE(ReadKdxFile(backup, previous, ctx).ok()) << backup;
  EXPECT_EQ(previous[BatteryLowTime], before[BatteryLowTime]);

  // The downloaded file cut at line 100: refused before connecting.
  std::size_t cut = 0;
  // Each pass moves cut to just after the next line feed, so 100 passes leave 100 whole lines. The
  // text must have at least that many, because a failed search would wrap cut back to 0.
  for (int line = 0; line < 100; ++line) cut = text.find('\n', cut) + 1;
  std::ofstream(Path("cut.kdx"), std::ios::binary) << text.substr(0, cut);
  const std::vector<std::uint16_t> afterUpload = RecordDump(Device());
  Device().ClearRequests();
  r = Run({"upload", "--port", sim_->Path(), Path("cut.kdx")});
  EXPECT_EQ(r.exitCode, 9) << r.err;
  EXPECT_TRUE(Contains(r.err, "is incomplete: lines 101 to 268 are missing and read as 0; nothing was sent"))
      << r.err;
  EXPECT_EQ(Device().RequestCount(), 0u);
  EXPECT_EQ(RecordDump(Device()), afterUpload);
}

TEST_F(DeviceCli, DiffOfTwoFilesAndOfTheDeviceAndAFile) {
  ConfigRecordSet a;
  ApplyDefaults(a, 1);
  a[ModelCode] = 0x2101;
  a[BatteryLowTime] = 3;
  // b starts as a copy of a, so the one record changed next is the whole difference.
  ConfigRecordSet b = a;
  b[BatteryLowTime] = 5;
  ASSERT_TRUE(WriteKdxFile(Path("a.kdx"), a, KdxSaveTime{}).ok());
  ASSERT_TRUE(WriteKdxFile(Path("b.kdx"), b, KdxSaveTime{}).ok());
  RunResult r = Run({"diff", Path("a.kdx"), Path("a.kdx")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  r = Run({"diff", Path("a.kdx"), Path("b.kdx")});
  // Exit code 1 means that the two sides differ, 0 that they are equal; real failures have codes
  // of their own. The first file is on the left of the arrow.
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out, "BatteryLowTime (30): 3 min -> 5 min\n");
  // A file cut short is refused, not compared with zeros.
  {
    std::ifstream in(Path("b.kdx"), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(Path("cut.kdx"), std::ios::binary) << text.substr(0, text.size() / 2);
  }
  r = Run({"diff", Path("a.kdx"), Path("cut.kdx")});
  EXPECT_EQ(r.exitCode, 9);
  EXPECT_TRUE(Contains(r.err, "incomplete")) << r.err;
  EXPECT_EQ(Run({"diff", Path("a.kdx")}).exitCode, 2);

  // The device against a file downloaded from it: equal, then one record changed on the device.
  StartSim();
  ASSERT_EQ(Run({"download", "--port", sim_->Path(), Path("dev.kdx")}).exitCode, 0);
  Device().ClearRequests();
  r = Run({"diff", "--device", "--port", sim_->Path(), Path("dev.kdx")});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // Comparing must not change the device, so no write request may show up in its log.
  for (const Frame& f : Device().Requests()) EXPECT_NE(std::string(f.begin(), f.end()).substr(3, 2), "SM");
  Device().SetRecord(BatteryLowTime, 9);
  r = Run({"diff", "--device", "--port", sim_->Path(), Path("dev.kdx")});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  // With --device the device's value is on the left and the file's on the right.
  EXPECT_TRUE(Contains(r.out, "BatteryLowTime (30): 9 min -> ")) << r.out;
}

TEST_F(DeviceCli, DryRunReadsOnlyAndShowsWhatTheUploadThenChanges) {
  StartSim();
  // Both halves of the first installation date get a real value, 11/03/2024, so the test can
  // expect the four edits to be the only changes.
  Device().SetRecord(FirstInstallDate, 0x2403);
  Device().SetRecord(FirstInstallDateDay, 0x1100);
  ASSERT_EQ(Run({"download", "--port", sim_->Path(), Path("dev.kdx")}).exitCode, 0);
  const ConfigRecordSet edited = EditedFile(Path("dev.kdx"));
  ASSERT_TRUE(WriteKdxFile(Path("edited.kdx"), edited, KdxSaveTime{}).ok());
  // The size of the plan serves twice: as the number of reads of the dry run and as the total in
  // its summary line.
  const std::size_t writes = PlannedUploadWrites(edited, UploadOptions::Today(false)).size();

  const std::vector<std::uint16_t> before = RecordDump(Device());
  Device().ClearRequests();
  RunResult r = Run({"upload", "--dry-run", "--port", sim_->Path(), Path("edited.kdx")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(RecordDump(Device()), before);
  std::size_t reads = 0;
  for (const Frame& f : Device().Requests()) {
    const std::string code = std::string(f.begin(), f.end()).substr(3, 2);
    EXPECT_NE(code, "SM");
    if (code == "GM") ++reads;
  }
  // The dry run reads one record for each write it plans, no more and no fewer.
  EXPECT_EQ(reads, writes);

  const RunResult real = Run({"upload", "--port", sim_->Path(), Path("edited.kdx")});
  ASSERT_EQ(real.exitCode, 0) << real.err;
  EXPECT_TRUE(Contains(real.out, "Previous values saved in " + dir_ + "/Ardentel/backups/MVS-0001-")) << real.out;
  const std::vector<std::uint16_t> after = RecordDump(Device());
  int changed = 0;
  for (int n = 0; n < kRecordCount; ++n) {
    if (before[static_cast<std::size_t>(n)] == after[static_cast<std::size_t>(n)]) continue;
    ++changed;
    // A record number appears as "(30)" when it stands alone, as "(1," when it is the first of a
    // pair and as " 57)" when it is the second.
    const std::string no = std::to_string(n);
    EXPECT_TRUE(Contains(r.out, "(" + no + ")") || Contains(r.out, "(" + no + ",") ||
                Contains(r.out, " " + no + ")")) << n << "\n" << r.out;
  }
  EXPECT_EQ(changed, 4);
  EXPECT_TRUE(Contains(r.out, "Dry run: 4 of " + std::to_string(writes) + " written records would change")) << r.out;
  // One arrow per change: the dry run names as many changes as the upload then made.
  EXPECT_EQ(Count(r.out, " -> "), 4u) << r.out;
}

TEST_F(DeviceCli, AFailedUploadNamesTheBackupThatRestoresTheDevice) {
  StartSim();
  Device().SetRecord(FirstInstallDate, 0x2403);
  Device().SetRecord(FirstInstallDateDay, 0x1100);
  ASSERT_EQ(Run({"download", "--port", sim_->Path(), Path("dev.kdx")}).exitCode, 0);
  const ConfigRecordSet edited = EditedFile(Path("dev.kdx"));
  ASSERT_TRUE(WriteKdxFile(Path("edited.kdx"), edited, KdxSaveTime{}).ok());
  const int writes = static_cast<int>(PlannedUploadWrites(edited, UploadOptions::Today(false)).size());
  const std::vector<std::uint16_t> before = RecordDump(Device());

  // Connecting takes five requests, then the reads, then the writes: no reply to write 25.
  Device().SetBaud(1200);
  // The count covers the connecting requests and one backup read per planned write, so the upload
  // breaks off with 24 writes answered.
  Device().FailNoReply(5 + writes + 25);
  RunResult r = Run({"upload", "--port", sim_->Path(), Path("edited.kdx")});
  EXPECT_EQ(r.exitCode, 6) << r.err;
  EXPECT_TRUE(Contains(r.err, "Communication error: 2")) << r.err;
  const std::string lead = "The previous values are saved in ";
  const std::size_t at = r.err.find(lead);
  ASSERT_NE(at, std::string::npos) << r.err;
  const std::size_t end = r.err.find("; open it and upload to restore.", at);
  ASSERT_NE(end, std::string::npos) << r.err;
  // The path lies between the two fixed pieces of the message, so a change of that wording has to
  // be made here too.
  const std::string backup = r.err.substr(at + lead.size(), end - at - lead.size());
  // If the device were unchanged, the restore below would succeed without restoring anything.
  EXPECT_NE(RecordDump(Device()), before);
  // The fault has to go before the restore, which talks to the same device.
  Device().ClearFaults();

  r = Run({"upload", "--port", sim_->Path(), backup});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(RecordDump(Device()), before);
}

TEST_F(DeviceCli, ASignalStopsTheUploadAfterTheWriteInFlightAndNamesTheBackup) {
  StartSim();
  Device().SetRecord(FirstInstallDate, 0x2403);
  Device().SetRecord(FirstInstallDateDay, 0x1100);
  ASSERT_EQ(Run({"download", "--port", sim_->Path(), Path("dev.kdx")}).exitCode, 0);
  // Every record the upload writes gets another value, so each write shows on the device.
  ConfigRecordSet edited;
  ConfigContext ctx;
  ASSERT_TRUE(ReadKdxFile(Path("dev.kdx"), edited, ctx).ok());
  const std::vector<RecordWrite> planned = PlannedUploadWrites(edited, UploadOptions::Today(false));
  // Flipping the lowest bit makes each planned value differ from the one downloaded, so the number
  // of changed records equals the number written.
  for (const RecordWrite& w : planned) edited[w.record] = static_cast<std::uint16_t>(w.value ^ 1);
  // The rows were changed in memory, so the sum is brought back into line with them before saving.
  edited.RecordSum = RowSumOf(edited);
  ASSERT_TRUE(WriteKdxFile(Path("edited.kdx"), edited, KdxSaveTime{}).ok());
  const int writes = static_cast<int>(planned.size());
  const std::vector<std::uint16_t> before = RecordDump(Device());

  struct Case {
    int signal;
    int exitCode;
    const char* name;
  };
  // The expected codes follow the shell's rule of 128 plus the signal number: 2 gives 130, 15
  // gives 143 and 1 gives 129.
  for (const Case& c : {Case{SIGINT, 130, "SIGINT"}, Case{SIGTERM, 143, "SIGTERM"},
                        Case{SIGHUP, 129, "SIGHUP"}}) {
    SCOPED_TRACE(c.name);
    // The signal comes while request 70 is answered: five to connect, the reads of the
    // backup, then the writes.
    Device().SetBaud(1200);
    // Both are atomic because the observer runs while this thread is still starting the program or
    // waiting for it.
    std::atomic<pid_t> child{0};
    std::atomic<int> requests{0};
    Device().SetObserver([&](const Frame&, const Frame&) {
      // The comparison is for equality, so the signal is sent once. child must be stored by then,
      // as kill with process 0 would signal the test's own group.
      if (++requests == 70) ::kill(child.load(), c.signal);
    });
    RunOptions options;
    options.unsetEnv = {"MARVOLEN_DEVICE_PASSWORD"};
    options.env = {"MARVOLEN_SETTINGS=" + dir_ + "/none.ini", "XDG_DATA_HOME=" + dir_};
    // Run returns after the program has ended, but the observer needs the process number while it
    // is running. So the start and the wait are separate calls here, with the same environment as
    // in Run.
    child = StartProgram(std::string(MARVOLEN_BIN_DIR) + "/marvolen-cli",
                         {"upload", "--port", sim_->Path(), Path("edited.kdx")}, dir_, options);
    RunResult r = FinishProgram(child, dir_);
    // The observer refers to variables of this loop pass, so it is removed before they go out of
    // scope and before the restore sends requests of its own.
    Device().SetObserver({});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    ASSERT_GE(requests.load(), 70);

    // The line says how many records were written, and that many changed on the device.
    const std::string lead = std::string("interrupted (") + c.name;
    const std::size_t at = r.err.find(lead);
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::size_t count = r.err.find("): ", at);
    ASSERT_NE(count, std::string::npos) << r.err;
    // Adding 3 skips "): " and lands on the number; atoi stops at the space after it.
    const int written = std::atoi(r.err.c_str() + count + 3);
    EXPECT_TRUE(Contains(r.err, " of " + std::to_string(writes) +
                                    " records written; the device now holds part of the new "
                                    "configuration")) << r.err;
    const std::vector<std::uint16_t> after = RecordDump(Device());
    int changed = 0;
    for (int n = 0; n < kRecordCount; ++n) changed += after[n] != before[n];
    EXPECT_GT(written, 0);
    // Together with the check above this proves a stop in the middle: some records were written,
    // but not all of them.
    EXPECT_LT(written, writes);
    EXPECT_EQ(changed, written);

    // The backup it names puts the device back as it was.
    const std::string restore = "The previous values are saved in ";
    const std::size_t b = r.err.find(restore);
    ASSERT_NE(b, std::string::npos) << r.err;
    const std::size_t end = r.err.find("; open it and upload to restore.", b);
    ASSERT_NE(end, std::string::npos) << r.err;
    const std::string backup = r.err.substr(b + restore.size(), end - b - restore.size());
    r = Run({"upload", "--port", sim_->Path(), backup});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The next signal starts from the same state, so the dump taken before the loop stays valid
    // for each pass.
    EXPECT_EQ(RecordDump(Device()), before);
    r = Run({"diff", "--device", "--port", sim_->Path(), Path("dev.kdx")});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  }
}

TEST_F(DeviceCli, IncompatibleDeviceWritesNoFile) {
  sim::SimConfig config = sim::SimConfig::Defaults();
  // Just the model code differs from the default device, so the refusal can come from nothing
  // else.
  config.records[ModelCode] = 0x2A00;
  StartSim(config);
  const std::string file = Path("none.kdx");
  const RunResult r = Run({"download", "--port", sim_->Path(), file});
  EXPECT_EQ(r.exitCode, 8);
  EXPECT_TRUE(Contains(r.err, "Connected UPS is incompatible type! Open new file...")) << r.err;
  // The tool must not leave an empty or partial file behind when it turns the device down.
  EXPECT_FALSE(KdxFileExists(file));
}

TEST_F(DeviceCli, PortsThatCannotBeUsed) {
  // The USB library is there but no adapter is attached.
  RunResult r = Run({"identify", "--port", "USB"}, {"HIDLINK_SIM_SOCKET=" + Path("no-adapter.sock")});
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_TRUE(Contains(r.err, "Connection failed!")) << r.err;

  r = Run({"identify", "--port", Path("missing")});
  // The three failures have different codes: 4 when no USB connection comes about, 3 when a serial
  // port cannot be opened and 2 when the port name itself is not accepted.
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_TRUE(Contains(r.err, "Cannot open serial port")) << r.err;

  r = Run({"identify", "--port", "COM9"});
  EXPECT_EQ(r.exitCode, 2);
}

TEST_F(DeviceCli, UpssimProgramDownloadThenShow) {
  const std::string link = Path("ups");
  const std::string sim = std::string(MARVOLEN_BIN_DIR) + "/upssim";
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Standard input and output go to /dev/null, so the simulator neither reads from the terminal
    // nor mixes its text with the test's output.
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, STDIN_FILENO);
    ::dup2(devnull, STDOUT_FILENO);
    ::execl(sim.c_str(), sim.c_str(), "--link", link.c_str(), "--baud", "1200", "--no-password",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  struct stat st {};
  // Waits up to about 5 seconds for the link. If it never appears, the loop just ends and the
  // failed download below reports the problem.
  for (int i = 0; i < 500 && ::lstat(link.c_str(), &st) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  const std::string file = Path("upssim.kdx");
  const RunResult download = Run({"download", "--port", link, file});
  const RunResult show = Run({"show", file});
  ::kill(pid, SIGTERM);
  // Reaping comes before the assertions, so a failed one leaves no simulator process behind.
  int status = 0;
  ::waitpid(pid, &status, 0);

  ASSERT_EQ(download.exitCode, 0) << download.err;
  ASSERT_EQ(show.exitCode, 0) << show.err;
  EXPECT_TRUE(Contains(show.out, "Marvolen SIM 10K")) << show.out;
  ConfigRecordSet back;
  ParseKdx(Slurp(file), back);
  // The simulator is a separate process whose records cannot be read directly, so the expected
  // values are taken from the default table for series 1.
  const auto records = sim::DefaultRecords(1);
  for (int n = 0; n < kRecordCount; ++n) {
    EXPECT_EQ(back[n], IsDownloadedRecord(n) ? records[static_cast<std::size_t>(n)] : 0xFFFF) << n;
  }
}

}  // namespace
}  // namespace marvolen
