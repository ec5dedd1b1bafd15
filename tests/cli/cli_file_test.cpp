// Runs marvolen-cli as a process and checks its exit code, standard output and standard error.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/kdx_file.h"
#include "tests/support/run_program.h"
#include "config/record_set.h"

namespace {

using marvolen::RunProgram;
using marvolen::RunResult;
using marvolen::Slurp;

// Runs the tool's file commands, new and show, as child processes and checks what a user would
// see: the exit code, both output streams and the file left on disk. SetUp gives each test a fresh
// temporary directory, kept in dir_, and Run captures the output there too, so TearDown clears it
// all in one go. Files are either made by the tool and read back with ParseKdx, or written by the
// test and then given to the tool. Exit code 9 means a file error and 2 means wrong usage.
class CliFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/cli_test_XXXXXX";
    // mkdtemp writes the final name over the six X characters, so tmpl has to be a writable array
    // and not a pointer to a literal.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Runs the tool with the arguments (no shell), stdout and stderr captured in files.
  RunResult Run(const std::vector<std::string>& args) {
    return RunProgram(std::string(MARVOLEN_BIN_DIR) + "/marvolen-cli", args, dir_);
  }

  std::string dir_;
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(CliFiles, NewThenShow) {
  const std::string file = Path("new.kdx");
  RunResult r = Run({"new", "--series", "2", file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;

  // The file is a default set of series 2, read back by the core.
  marvolen::ConfigRecordSet expected, back;
  // The series here must match the --series 2 given to the tool above, because the two sets are
  // compared as a whole.
  marvolen::ApplyDefaults(expected, 2);
  marvolen::ParseKdx(Slurp(file), back);
  EXPECT_TRUE(back == expected);

  // The file holds series 2 defaults, but --series 1 decides how show reads them, hence
  // "ModelSeries: 1". Raw records come in decimal and hexadecimal: 0x030A is 3 * 256 + 10 = 778.
  r = Run({"show", "--series", "1", file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  for (const char* line : {
           "UPS Code: \\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\n",
           "UPS Type: 255 (UPS)\n",
           "ModelSeries: 1\n",
           "InternalCapacity (4): 0 Ah\n",
           "NominalVoltage (7): 230 V\n",
           "BatteryTestSchedule (49): every 40 h\n",
           "AutorestartVoltage (39): 236 V",
           "TimerOn (190): off\n",
           "RelayOutput1 (182): \"Battery low\", Normal OFF, delay 0 s\n",
           "Record 0: 65535 (0xFFFF)\n",
           "Record 117: 778 (0x030A)\n",
       })
    EXPECT_TRUE(Contains(r.out, line)) << line;
  // The colon keeps this from matching a longer number such as record 70.
  EXPECT_FALSE(Contains(r.out, "Record 7:"));  // interpreted records are not repeated

  // Without --series the unset model code is reported on stderr, and the output still comes.
  r = Run({"show", file});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(Contains(r.err, "model code 0xFF")) << r.err;
  // With neither an option nor a set model code, show falls back to series 0.
  EXPECT_TRUE(Contains(r.out, "ModelSeries: 0\n"));
}

// Results that never reach their file (standard output on a full disk) are an error with the
// reason, not a success.
TEST_F(CliFiles, StandardOutputThatCannotBeWrittenIsAnError) {
  const std::string file = Path("full.kdx");
  const std::string errPath = Path("full.err");
  // Run captures standard output in an ordinary file, so this test forks by hand to point it at
  // another target.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // /dev/full can be opened, but writes to it fail with ENOSPC, which gives the expected reason
    // text. Status 127 marks a failed setup or exec and cannot be mistaken for the expected 9.
    if (!std::freopen("/dev/full", "w", stdout) || !std::freopen(errPath.c_str(), "w", stderr))
      ::_exit(127);
    const std::string program = std::string(MARVOLEN_BIN_DIR) + "/marvolen-cli";
    ::execl(program.c_str(), program.c_str(), "new", file.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  // The child must have ended before errPath is read, or its message could still be missing.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 9);
  EXPECT_TRUE(Contains(Slurp(errPath), "marvolen-cli: standard output: No space left on device"))
      << Slurp(errPath);
}

TEST_F(CliFiles, ShowDecodesDeviceValues) {
  marvolen::ConfigRecordSet s;
  marvolen::ApplyDefaults(s, 1);
  s[marvolen::ModelCode] = 0x2300;  // series 2
  // A block counts as 12 V, so 180 V gives 15 blocks. The next value is in hundredths of a volt
  // per block: 1180 is 11.8 V, and 11.8 * 15 = 177 V.
  s[marvolen::BatteryVoltage] = 180;  // 15 blocks
  s[marvolen::AutorestartVoltage] = 1180;
  s[marvolen::BatteryTestSchedule] = 0x5085;
  // The hexadecimal digits are read as a clock time, so 0x0730 is 07:30 and not a count of
  // minutes.
  s[marvolen::TimerOn] = 0x0730;
  // The two records form one 32-bit value with this one as the high word: 1 * 65536 + 0x86A0
  // (34464) = 100000 VA.
  s[marvolen::ReducedPowerVaHigh] = 1;
  s[marvolen::ReducedPowerVaLow] = 0x86A0;
  // The date is spread over two records, digit by digit: 0x2406 is year 24 and month 06, and the
  // high byte of the next record is day 05.
  s[marvolen::FirstInstallDate] = 0x2406;
  s[marvolen::FirstInstallDate + 1] = 0x0500;
  s.identity.SetCode("CODE\x1b[31m");
  const std::string file = Path("dev.kdx");
  ASSERT_TRUE(marvolen::WriteKdxFile(file, s, marvolen::LocalSaveTime()).ok());

  // No --series here: the series comes from the model code in the file, so standard error has to
  // stay empty.
  const RunResult r = Run({"show", file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  for (const char* line : {
           "ModelCode (27): 0x23, series 2\n",
           "AutorestartVoltage (39): 177 V (11.8 V per block, 15 blocks)\n",
           "BatteryTestSchedule (49): every 10 days at 05:30\n",
           "TimerOn (190): 07:30\n",
           "ReducedPowerVa (1, 57): 100000 VA\n",
           "FirstInstallDate (169, 170): 05/06/2024\n",
           "UPS Code: CODE\\x1B[31m\n",  // control bytes never reach the terminal
       })
    EXPECT_TRUE(Contains(r.out, line)) << line;
}

TEST_F(CliFiles, NewRefusesToReplaceWithoutForce) {
  const std::string file = Path("exists.kdx");
  { std::ofstream(file) << "precious"; }
  RunResult r = Run({"new", file});
  EXPECT_EQ(r.exitCode, 9);
  EXPECT_TRUE(Contains(r.err, "File already exist!")) << r.err;
  EXPECT_EQ(Slurp(file), "precious");

  // The default InternalCapacity of series 0 is 7, so reading it back below shows that the old
  // text was really replaced.
  r = Run({"new", "--force", "--series", "0", file});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  marvolen::ConfigRecordSet back;
  marvolen::ParseKdx(Slurp(file), back);
  EXPECT_EQ(back[marvolen::InternalCapacity], 7);
}

TEST_F(CliFiles, BadFilesGiveFileErrorAndAMessage) {
  const std::string garbage = Path("garbage.kdx");
  {
    std::ofstream f(garbage, std::ios::binary);
    // A fixed formula keeps the bytes the same in each run (7, 138, 13, ...). As 131 is odd, any
    // 256 bytes in a row hold every byte value once, control characters and zero included.
    for (int i = 0; i < 100000; ++i) f.put(static_cast<char>((i * 131 + 7) & 0xFF));
  }
  const std::string text = Path("text.kdx");
  { std::ofstream(text) << "hello\nworld\n"; }

  // Each args list needs at least two entries, because the failure messages below print args[1].
  const struct { std::vector<std::string> args; const char* err; } cases[] = {
      {{"show", garbage}, "not a configuration file"},
      {{"show", text}, "not a configuration file"},
      {{"show", Path("missing.kdx")}, "cannot read"},
      {{"show", dir_}, "cannot read"},
      {{"new", Path("no/folder/x.kdx")}, "Cannot save configuraton file: filename cannot be open!"},
      {{"new", ""}, "Cannot save configuraton file: filename cannot be empty!"},
  };
  for (const auto& c : cases) {
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, 9) << c.args[1];
    EXPECT_TRUE(Contains(r.err, c.err)) << c.args[1] << ": " << r.err;
    // A failed command leaves standard output empty, so a script cannot take partial text for a
    // result.
    EXPECT_TRUE(r.out.empty()) << c.args[1];
  }
}

TEST_F(CliFiles, UsageAndHelp) {
  RunResult r = Run({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  for (const char* part : {"new [--series 0|1|2] [--force] FILE.kdx", "show", "Exit codes:",
                           "  8  incompatible device or file", "  9  file error"})
    EXPECT_TRUE(Contains(r.out, part)) << part;

  r = Run({"show", "--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(Contains(r.out, "Usage: marvolen-cli show"));

  const std::vector<std::vector<std::string>> bad = {
      {}, {"frobnicate"}, {"new"}, {"new", "--series", "3", Path("x.kdx")},
      {"new", "--series"}, {"show", "--bogus", Path("x.kdx")}, {"show", "a", "b"}};
  for (const auto& args : bad) {
    r = Run(args);
    // args[0] does not exist for the run without arguments, so that case gets a label of its own.
    EXPECT_EQ(r.exitCode, 2) << (args.empty() ? "(none)" : args[0]);
    // An error text is required for each bad call except the one without arguments, where just the
    // exit code is checked.
    EXPECT_FALSE(r.err.empty() && !args.empty());
  }
}

}  // namespace
