// marvolen-cli against damaged configuration files, paths that are not regular files, a bad
// settings file and an upload that fails midway: the simulator on a real pty shows what
// reached the device.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "config/kdx_file.h"
#include "config/record_set.h"
#include "device/transfer.h"
#include "sim/pty_carrier.h"
#include "sim/sim_device.h"
#include "tests/support/run_program.h"

namespace marvolen {
namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Lines of a text, without line breaks.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count && i < lines.size(); ++i) out += lines[i] + "\r\n";
  return out;
}

class FileSafetyCli : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/cli_safety_test_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    sim_.reset();
    for (int fd : fds_) ::close(fd);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  void StartSim() {
    sim::SimConfig config = sim::SimConfig::Defaults();
    config.baud = 1200;
    sim_ = std::make_unique<sim::PtySimulator>(std::move(config));
    ASSERT_TRUE(sim_->Started()) << sim_->Error();
  }
  sim::SimDevice& Device() { return sim_->Device(); }

  RunResult Run(const std::vector<std::string>& args, const std::string& settings = {}) {
    if (sim_) Device().SetBaud(1200);
    RunOptions options;
    options.unsetEnv = {"MARVOLEN_DEVICE_PASSWORD"};
    options.env = {"MARVOLEN_SETTINGS=" + (settings.empty() ? dir_ + "/none.ini" : settings),
                   "XDG_DATA_HOME=" + dir_ + "/data"};  // backups and logs stay in the test
    const auto start = std::chrono::steady_clock::now();
    RunResult r = RunProgram(std::string(MARVOLEN_BIN_DIR) + "/marvolen-cli", args, dir_, options);
    seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
  }

  // A whole file as the program writes it after a download (the sum row is the rows' sum).
  std::string WholeFile() {
    ConfigRecordSet set;
    ApplyDefaults(set, 1);
    set[ModelCode] = 0x2101;
    set.RecordSum = RowSumOf(set);
    return FormatKdx(set, KdxSaveTime{});
  }
  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(Path(name), std::ios::binary) << text;
    return Path(name);
  }

  // Paths that are not a regular file the tools may read: FIFO (no writer: opening it would
  // block), character device, directory, socket, a 100 MB file.
  std::vector<std::string> BadPaths() {
    std::vector<std::string> paths;
    const std::string fifo = Path("fifo");
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    paths.push_back(fifo);
    paths.push_back("/dev/zero");
    paths.push_back(dir_);
    const std::string sock = Path("sock");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    fds_.push_back(fd);
    paths.push_back(sock);
    const std::string big = Path("big");
    const int b = ::open(big.c_str(), O_WRONLY | O_CREAT, 0600);
    EXPECT_EQ(::ftruncate(b, 100 * 1024 * 1024), 0);
    ::close(b);
    paths.push_back(big);
    return paths;
  }

  std::string dir_;
  double seconds_ = 0;
  std::vector<int> fds_;
  std::unique_ptr<sim::PtySimulator> sim_;
};

// Every command that reads a configuration file judges it by one rule, by its structure: the
// commands that print a file read a cut or damaged one after a warning, diff and upload refuse
// it (upload before connecting). The record sum row is never compared with the records.
TEST_F(FileSafetyCli, OneCompletenessRuleForEveryCommandThatReadsAFile) {
  StartSim();
  const std::vector<std::string> whole = Lines(WholeFile());
  ASSERT_EQ(whole.size(), 268u);
  const std::string reference = Write("reference.kdx", WholeFile());
  std::vector<std::string> noColumn = whole;
  noColumn[11 + 19] = noColumn[11 + 19].substr(0, 9);  // record 19: "[019]   0", no low byte
  struct Case {
    const char* name;
    std::string text;
    const char* problem;
  } cases[] = {
      {"cut at line 12", JoinLines(whole, 12), "lines 13 to 268 are missing and read as 0"},
      {"cut at line 100", JoinLines(whole, 100), "lines 101 to 268 are missing and read as 0"},
      {"cut at line 267", JoinLines(whole, 267), "lines 268 to 268 are missing and read as 0"},
      {"sum row missing", JoinLines(whole, 267) + "\r\n", "record sum row (line 268)"},
      {"row without a column", JoinLines(noColumn, 268), "line 31 is not a complete record row"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Write("damaged.kdx", c.text);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"show", "--series", "1", file}, {"statistics", file}, {"identity", file}}) {
      SCOPED_TRACE(args[0]);
      const RunResult r = Run(args);
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_TRUE(Contains(r.err, "warning: File " + file)) << r.err;
      EXPECT_TRUE(Contains(r.err, c.problem)) << r.err;
    }
    RunResult r = Run({"diff", reference, file});
    EXPECT_EQ(r.exitCode, 9) << r.err;
    EXPECT_TRUE(Contains(r.err, c.problem)) << r.err;
    EXPECT_TRUE(Contains(r.err, "refused")) << r.err;
    EXPECT_EQ(r.out, "");

    Device().ClearRequests();
    r = Run({"upload", "--port", sim_->Path(), file});
    EXPECT_EQ(r.exitCode, 9) << r.err;
    EXPECT_TRUE(Contains(r.err, c.problem)) << r.err;
    EXPECT_TRUE(Contains(r.err, "nothing was sent")) << r.err;
    EXPECT_EQ(Device().RequestCount(), 0u);  // not even connected
  }

  // Whole files pass: as written after a download, from the defaults (sum 65535), with LF line
  // ends, and edited after the download (the sum row still holds the download's sum), also
  // with the --ignore-sum of older scripts, which changes nothing.
  ConfigRecordSet defaults;
  ApplyDefaults(defaults, 1);
  defaults[ModelCode] = 0x2101;
  std::string lf = WholeFile();
  for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
  std::vector<std::string> edited = whole;
  edited[11 + 30] = "[030]   0   9";  // battery low time, was 3: the rows now sum to 6 more
  struct WholeCase {
    const char* name;
    std::string text;
    bool editedSinceSum;
  } wholeCases[] = {
      {"as downloaded", WholeFile(), false},
      {"from the defaults", FormatKdx(defaults, KdxSaveTime{}), false},
      {"LF line ends", lf, false},
      {"edited after the download", JoinLines(edited, 268), true},
  };
  for (const WholeCase& c : wholeCases) {
    SCOPED_TRACE(c.name);
    const std::string file = Write("whole.kdx", c.text);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"show", "--series", "1", file}, {"statistics", file}, {"identity", file}}) {
      SCOPED_TRACE(args[0]);
      const RunResult r = Run(args);
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.err, "");
    }
    // The sum that differs from the rows is a neutral line of show, nothing more.
    RunResult r = Run({"show", "--series", "1", file});
    EXPECT_EQ(Contains(r.out, "Record rows sum: "), c.editedSinceSum) << r.out;
    r = Run({"diff", reference, file});
    EXPECT_EQ(r.exitCode, c.editedSinceSum ? 1 : 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const bool ignoreSum : {false, true}) {
      Device().ClearRequests();
      r = Run(ignoreSum ? std::vector<std::string>{"upload", "--ignore-sum", "--port", sim_->Path(), file}
                        : std::vector<std::string>{"upload", "--port", sim_->Path(), file});
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_GT(Device().RequestCount(), 5u);
      EXPECT_EQ(Device().Record(BatteryLowTime), c.editedSinceSum ? 9 : 3);
    }
  }
}

TEST_F(FileSafetyCli, BadPathsAreRefusedAtOnceWithTheirReason) {
  StartSim();
  for (const std::string& path : BadPaths()) {
    SCOPED_TRACE(path);
    // As the configuration file of show and upload.
    for (const char* command : {"show", "upload"}) {
      Device().ClearRequests();
      const RunResult r = command == std::string("show")
                              ? Run({"show", path})
                              : Run({"upload", "--port", sim_->Path(), path});
      EXPECT_EQ(r.exitCode, 9) << r.err;
      EXPECT_TRUE(Contains(r.err, path)) << r.err;
      EXPECT_TRUE(Contains(r.err, "not a regular file") || Contains(r.err, "not a configuration file"))
          << r.err;
      EXPECT_LT(seconds_, 1.0);
      EXPECT_EQ(Device().RequestCount(), 0u);
    }
    // As the settings file: named with the reason, nothing sent.
    Device().ClearRequests();
    RunResult r = Run({"identify", "--port", sim_->Path()}, path);
    EXPECT_EQ(r.exitCode, 9) << r.err;
    EXPECT_TRUE(Contains(r.err, "cannot read the settings file '" + path + "'")) << r.err;
    EXPECT_TRUE(Contains(r.err, path == Path("big") ? "file too large" : "not a regular file")) << r.err;
    EXPECT_LT(seconds_, 1.0);
    EXPECT_EQ(Device().RequestCount(), 0u);
  }
}

TEST_F(FileSafetyCli, DownloadChecksItsTargetBeforeConnecting) {
  StartSim();
  const std::string fifo = Path("fifo.kdx");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string readOnly = Path("ro");
  ASSERT_EQ(::mkdir(readOnly.c_str(), 0500), 0);
  struct Case {
    std::string path;
    const char* reason;
  } cases[] = {
      {dir_, "not a regular file (a directory)"},
      {fifo, "not a regular file (a FIFO)"},
      {"/dev/null", "not a regular file (a character device)"},
      {Path("no/such/folder/x.kdx"), "No such file or directory"},
      {readOnly + "/x.kdx", "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.path == readOnly + "/x.kdx" && ::geteuid() == 0) continue;  // root writes anywhere
    Device().ClearRequests();
    const RunResult r = Run({"download", "--force", "--port", sim_->Path(), c.path});
    EXPECT_EQ(r.exitCode, 9) << r.err;
    EXPECT_TRUE(Contains(r.err, "cannot write '" + c.path + "'")) << r.err;
    EXPECT_TRUE(Contains(r.err, c.reason)) << r.err;
    EXPECT_EQ(Device().RequestCount(), 0u);
  }
  struct stat st;
  ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));  // left as it was
}

TEST_F(FileSafetyCli, UploadFailingMidwaySaysWhatItLeftBehind) {
  StartSim();
  const std::string file = Write("up.kdx", WholeFile());
  // Connecting takes five requests, then two date writes and the records: a reply with a bad
  // check value at request 25 is a communication error after some records were written.
  // Without a backup (no reads before the writes) the second line says what the upload left.
  const std::string noBackup = Write("no-backup.ini", "[upload]\nBackup=false\n");
  Device().FailBadCheck(25);
  const RunResult r = Run({"upload", "--port", sim_->Path(), file}, noBackup);
  EXPECT_EQ(r.exitCode, 6) << r.err;
  const std::vector<std::string> lines = Lines(r.err);
  ASSERT_GE(lines.size(), 2u) << r.err;
  // The system's message stays the first line; the exit code is that of the failure.
  EXPECT_EQ(lines[lines.size() - 2].rfind("marvolen-cli: Communication error: ", 0), 0u) << r.err;
  EXPECT_EQ(lines.back(), "marvolen-cli: " + std::string(kMsgUploadPartial));
}

TEST_F(FileSafetyCli, AnOptionValueIsNeverEchoed) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--password=TOPSECRET"},
        std::vector<std::string>{"identify", "--password=TOPSECRET"},
        std::vector<std::string>{"upload", "--pasword=TOPSECRET", "x.kdx"}}) {
    const RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_FALSE(Contains(r.err + r.out, "TOPSECRET")) << r.err;
  }
}

}  // namespace
}  // namespace marvolen
