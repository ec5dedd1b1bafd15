// The backup an upload leaves of the values it replaces: where the values come from (the
// download of the connection, or GM reads before any write), what the file holds, and that
// uploading it puts the device back as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "link/port_name.h"
#include "config/kdx_file.h"
#include "device/transfer.h"
#include "device/device_session.h"
#include "link/frames.h"
#include "tests/support/sim_link_fixture.h"

namespace marvolen {
namespace {

using Dump = std::array<std::uint16_t, kRecordCount>;

class UploadBackup : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/upload_backup_test_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    sim::SimConfig config = sim::SimConfig::Defaults();
    config.baud = 1200;
    sim_ = std::make_unique<sim::PtySimulator>(std::move(config));
    ASSERT_TRUE(sim_->Started()) << sim_->Error();
    // A device that has its first-installation date, so a restore can give it back exactly.
    Device().SetRecord(FirstInstallDate, 0x2403);
    Device().SetRecord(FirstInstallDateDay, 0x1100);
  }
  void TearDown() override {
    session_.reset();
    sim_.reset();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  sim::SimDevice& Device() { return sim_->Device(); }

  DeviceSession& Connect(std::optional<bool> backup = true) {
    DeviceSessionOptions options;
    options.timings = ShortTimings();
    options.settings = LinkSettings{};
    options.uploadBackup = backup;
    options.backupFolder = dir_ + "/backups";
    session_ = std::make_unique<DeviceSession>(options);
    Device().SetBaud(1200);
    const ConnectOutcome c = session_->Connect(*ParsePortName(sim_->Path()), [](const char*) {
      return std::optional<std::string>("QWERTY");
    });
    EXPECT_TRUE(c.ok()) << c.message();
    return *session_;
  }

  Dump DumpRecords() {
    Dump d{};
    for (int n = 0; n < kRecordCount; ++n) d[static_cast<std::size_t>(n)] = Device().Record(n);
    return d;
  }

  std::vector<std::string> Codes() {
    std::vector<std::string> codes;
    for (const Frame& f : Device().Requests()) codes.push_back(Code(f));
    return codes;
  }

  // The set a technician uploads: the device's configuration with a few changes. (A set without
  // a first-installation date would make the upload write today's, which no upload can take
  // back: uploads write those records only when the set has none.)
  static ConfigRecordSet Edited(ConfigRecordSet set) {
    set[BatteryLowTime] = static_cast<std::uint16_t>(set[BatteryLowTime] == 5 ? 7 : 5);
    set[InternalCapacity] = static_cast<std::uint16_t>(set[InternalCapacity] + 11);
    set[TimerOn] = 0x0730;
    set[RepoInput] = static_cast<std::uint16_t>(set[RepoInput] ^ 1);
    return set;
  }

  // Uploads a backup file in a fresh connection; the device's records must then be `expected`.
  void RestoreAndCompare(const std::string& path, const Dump& expected) {
    ConfigRecordSet backup;
    ConfigContext ctx;
    ASSERT_TRUE(ReadKdxFile(path, backup, ctx).ok());
    DeviceSession& s = Connect();
    const TransferOutcome up = s.Upload(backup, UploadOptions::Today(false));
    ASSERT_TRUE(up.ok()) << up.message();
    s.Disconnect();
    const Dump now = DumpRecords();
    for (int n = 0; n < kRecordCount; ++n)
      EXPECT_EQ(now[static_cast<std::size_t>(n)], expected[static_cast<std::size_t>(n)]) << "record " << n;
  }

  std::string dir_;
  std::unique_ptr<sim::PtySimulator> sim_;
  std::unique_ptr<DeviceSession> session_;
};

TEST_F(UploadBackup, AfterADownloadInTheSameConnectionNoRecordIsReadAgain) {
  const Dump before = DumpRecords();
  DeviceSession& s = Connect();
  ConfigRecordSet set;
  ConfigContext ctx;
  ASSERT_TRUE(s.Download(set, ctx).ok());
  Device().ClearRequests();
  const TransferOutcome up = s.Upload(Edited(set), UploadOptions::Today(false));
  ASSERT_TRUE(up.ok()) << up.message();
  EXPECT_FALSE(s.LastUploadReadPrevious());
  for (const std::string& code : Codes()) EXPECT_EQ(code, "SM");
  const std::string path = s.LastBackupPath();
  ASSERT_FALSE(path.empty());
  s.Disconnect();
  EXPECT_NE(DumpRecords(), before);

  // Named by device code and date-time, owner-only, in the backup folder.
  EXPECT_EQ(path.rfind(dir_ + "/backups/", 0), 0u) << path;
  EXPECT_NE(path.find("/MVS-0001-"), std::string::npos) << path;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The file is the uploaded set except for the written records, which hold the old values.
  ConfigRecordSet backup;
  ASSERT_TRUE(ReadKdxFile(path, backup, ctx).ok());
  const ConfigRecordSet edited = Edited(set);
  const std::vector<RecordWrite> writes = PlannedUploadWrites(edited, UploadOptions::Today(false));
  std::vector<bool> written(kRecordCount, false);
  for (const RecordWrite& w : writes) written[static_cast<std::size_t>(w.record)] = true;
  for (int n = 0; n < kRecordCount; ++n) {
    EXPECT_EQ(backup[n], written[static_cast<std::size_t>(n)] ? before[static_cast<std::size_t>(n)] : edited[n]) << n;
  }

  RestoreAndCompare(path, before);
}

TEST_F(UploadBackup, AfterOpeningAFileTheRecordsAreReadBeforeAnyWrite) {
  const Dump before = DumpRecords();
  ConfigRecordSet file;
  file.identity.SetCode(Device().Config().code);
  for (int n = 0; n < kRecordCount; ++n) file[n] = before[static_cast<std::size_t>(n)];
  const ConfigRecordSet edited = Edited(file);
  const std::size_t writes = PlannedUploadWrites(edited, UploadOptions::Today(false)).size();

  DeviceSession& s = Connect();
  Device().ClearRequests();
  const TransferOutcome up = s.Upload(edited, UploadOptions::Today(false));
  ASSERT_TRUE(up.ok()) << up.message();
  EXPECT_TRUE(s.LastUploadReadPrevious());
  const std::vector<std::string> codes = Codes();
  ASSERT_EQ(codes.size(), 2 * writes);
  for (std::size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(codes[i], i < writes ? "GM" : "SM") << i;
  const std::string path = s.LastBackupPath();
  s.Disconnect();
  RestoreAndCompare(path, before);
}

TEST_F(UploadBackup, AFaultAtWrite25NamesTheBackupThatRestoresTheDevice) {
  const Dump before = DumpRecords();
  DeviceSession& s = Connect();
  ConfigRecordSet set;
  ConfigContext ctx;
  ASSERT_TRUE(s.Download(set, ctx).ok());
  Device().FailNoReply(25);
  const TransferOutcome up = s.Upload(Edited(set), UploadOptions::Today(false));
  ASSERT_EQ(up.status, TransferStatus::ExchangeFailed);
  const std::string path = s.LastBackupPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(BackupRestoreLine(path),
            "The previous values are saved in " + path + "; open it and upload to restore.");
  s.Disconnect();
  Device().ClearFaults();
  EXPECT_NE(DumpRecords(), before);  // the device holds part of the new values
  RestoreAndCompare(path, before);
}

TEST_F(UploadBackup, AFailureWhileReadingLeavesTheDeviceUntouched) {
  const Dump before = DumpRecords();
  ConfigRecordSet file;
  file.identity.SetCode(Device().Config().code);
  for (int n = 0; n < kRecordCount; ++n) file[n] = before[static_cast<std::size_t>(n)];
  DeviceSession& s = Connect();
  Device().ClearRequests();
  Device().FailNoReply(3);
  const TransferOutcome up = s.Upload(Edited(file), UploadOptions::Today(false));
  EXPECT_EQ(up.status, TransferStatus::ExchangeFailed);
  EXPECT_TRUE(s.LastBackupPath().empty());
  for (const std::string& code : Codes()) EXPECT_EQ(code, "GM");
  s.Disconnect();
  EXPECT_EQ(DumpRecords(), before);
}

TEST_F(UploadBackup, AnUploadAfterAnUploadReadsAgainAndBackupsCanBeTurnedOff) {
  DeviceSession& s = Connect();
  ConfigRecordSet set;
  ConfigContext ctx;
  ASSERT_TRUE(s.Download(set, ctx).ok());
  ASSERT_TRUE(s.Upload(Edited(set), UploadOptions::Today(false)).ok());
  // The downloaded values no longer describe the device.
  ASSERT_TRUE(s.Upload(set, UploadOptions::Today(false)).ok());
  EXPECT_TRUE(s.LastUploadReadPrevious());
  s.Disconnect();

  // A write of another feature also makes the next upload read first.
  DeviceSession& again = Connect();
  ASSERT_TRUE(again.Download(set, ctx).ok());
  ASSERT_TRUE(again.Exchange(RequestRecordWrite(BatteryLowTime, 9), kAckReplyBytes).ok());
  ASSERT_TRUE(again.Upload(set, UploadOptions::Today(false)).ok());
  EXPECT_TRUE(again.LastUploadReadPrevious());
  again.Disconnect();

  DeviceSession& off = Connect(false);
  Device().ClearRequests();
  ASSERT_TRUE(off.Upload(set, UploadOptions::Today(false)).ok());
  EXPECT_TRUE(off.LastBackupPath().empty());
  for (const std::string& code : Codes()) EXPECT_EQ(code, "SM");
}

TEST_F(UploadBackup, ABackupThatCannotBeWrittenStopsTheUploadBeforeAnyWrite) {
  const Dump before = DumpRecords();
  // The backup folder's place is taken by a file.
  ASSERT_EQ(std::system(("touch '" + dir_ + "/backups'").c_str()), 0);
  DeviceSession& s = Connect();
  ConfigRecordSet set;
  ConfigContext ctx;
  ASSERT_TRUE(s.Download(set, ctx).ok());
  Device().ClearRequests();
  const TransferOutcome up = s.Upload(Edited(set), UploadOptions::Today(false));
  EXPECT_EQ(up.status, TransferStatus::BackupFailed);
  EXPECT_STREQ(up.message(), kMsgBackupFailed);
  // The path it tried and the system's reason.
  const std::string& why = s.LastBackupError();
  EXPECT_EQ(why.rfind(dir_ + "/backups/", 0), 0u) << why;
  EXPECT_NE(why.find(".kdx: Not a directory"), std::string::npos) << why;
  EXPECT_TRUE(Device().Requests().empty());
  EXPECT_TRUE(s.Connected());
  s.Disconnect();
  EXPECT_EQ(DumpRecords(), before);
}

}  // namespace
}  // namespace marvolen
