// marvolen-cli events as a process against the simulated device on a real pty: the printed
// list, the CSV file, a link error, the bound of 960 records and the file checks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

#include "device/event_log.h"
#include "sim/pty_carrier.h"
#include "sim/sim_device.h"
#include "tests/events/csv_reader.h"
#include "tests/support/run_program.h"

namespace marvolen {
namespace {

// Each test runs marvolen-cli as a child process against a simulated device and judges it by exit
// code, printed output, files written and the requests the device recorded. The fixture gives
// every test a temporary folder for those files. StartSim has to come before Run if Run is to
// supply the port; without it a test passes its own. The simulator lives through all runs of a
// test, so recorded requests and armed faults carry over from one run to the next unless the test
// clears them.
class EventsCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/events_cli_test_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    sim_.reset();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  void StartSim(int events) {
    sim::SimConfig config = sim::SimConfig::Defaults();
    config.baud = 1200;  // accepts the speed change: no probing time-out
    config.eventCount = events;
    sim_ = std::make_unique<sim::PtySimulator>(std::move(config));
    ASSERT_TRUE(sim_->Started()) << sim_->Error();
  }
  RunResult Run(std::vector<std::string> args) {
    if (sim_) {
      // A run may leave the device at another speed, so each one starts with it back at 1200.
      sim_->Device().SetBaud(1200);
      // The port goes right after the command word, so args must hold at least that: {"events",
      // "--csv", x} becomes events --port <path> --csv x.
      args.insert(args.begin() + 1, {"--port", sim_->Path()});
    }
    RunOptions options;
    // The run must not depend on the environment or settings of whoever starts the tests, so the
    // password variable is removed and the settings path names a file the fixture never creates.
    options.unsetEnv = {"MARVOLEN_DEVICE_PASSWORD"};
    options.env = {"MARVOLEN_SETTINGS=" + dir_ + "/none.ini"};
    return RunProgram(std::string(MARVOLEN_BIN_DIR) + "/marvolen-cli", args, dir_, options);
  }
  // A final newline adds no empty line and a last line without one is kept, so "a\nb\n" and "a\nb"
  // both give two. The row counts in the tests rely on this.
  std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t end = text.find('\n', at);
      out.push_back(text.substr(at, end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return out;
  }

  std::string dir_;
  std::unique_ptr<sim::PtySimulator> sim_;
};

TEST_F(EventsCli, PrintsOneAlignedLinePerRowAndWritesTheSameRowsAsCsv) {
  StartSim(20);
  RunResult r = Run({"events"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  // Header and 19 rows: the generated log has one emptied slot in twenty.
  ASSERT_EQ(lines.size(), 20u) << r.out;
  EXPECT_EQ(lines[0], "Nr.  Date     Time     State Category    Code  Description");
  EXPECT_EQ(lines[1], "0    03/03/24 14:05:09 off   information [S00]  Power On");
  EXPECT_NE(r.out.find("Unknown event 12"), std::string::npos);
  EXPECT_NE(r.out.find(" lock "), std::string::npos);
  // The newline before and the space after tie the number to the start of a line, so a 14 within a
  // time or date can't match.
  EXPECT_EQ(r.out.find("\n14 "), std::string::npos);  // the emptied slot has no line
  EXPECT_NE(r.out.find("\n15 "), std::string::npos);

  const std::string csv = Path("list.csv");
  r = Run({"events", "--csv", csv});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto table = testing::ReadCsv(Slurp(csv));
  ASSERT_EQ(table.size(), 20u);
  // The description keeps its leading space in the CSV, which is also why the printed line has two
  // spaces after [S00]. State and category move to the end.
  EXPECT_EQ(table[1], (std::vector<std::string>{"0", "03/03/24", "14:05:09", "[S00]", " Power On",
                                                "off", "information"}));
  // An existing file is refused before connecting, replaced with --force.
  sim_->Device().ClearRequests();
  r = Run({"events", "--csv", csv});
  EXPECT_EQ(r.exitCode, 9);
  EXPECT_NE(r.err.find("File already exist!"), std::string::npos);
  EXPECT_TRUE(sim_->Device().Requests().empty());
  r = Run({"events", "--csv", csv, "--force"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // A folder or a FIFO is refused before connecting, also with --force, not after the download.
  const std::string fifo = Path("fifo");
  // Opening a FIFO for writing normally blocks until a reader comes, so the program has to check
  // the file type before it opens the target.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& target : {dir_, fifo}) {
    sim_->Device().ClearRequests();
    r = Run({"events", "--csv", target, "--force"});
    EXPECT_EQ(r.exitCode, 9) << target;
    EXPECT_NE(r.err.find("cannot write '" + target + "': not a regular file"), std::string::npos) << r.err;
    EXPECT_TRUE(sim_->Device().Requests().empty()) << target;
  }
}

TEST_F(EventsCli, AStrayByteAfterTheLastPageFailsNeitherTheListNorTheNextCommand) {
  StartSim(20);
  sim_->Device().FailStrayByteAfterEventLog(true);
  const RunResult first = Run({"events"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(Lines(first.out).size(), 20u) << first.out;
  // With the fault off, only a byte left over from the first run could disturb this one.
  sim_->Device().FailStrayByteAfterEventLog(false);
  const RunResult next = Run({"events"});
  ASSERT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(next.out, first.out);
}

TEST_F(EventsCli, LinkErrorBoundAndUsage) {
  // 100 records make seven pages of 16, so there is a third page to leave unanswered.
  StartSim(100);
  sim_->Device().FailNoReplyToEventPage(3);
  const std::string csv = Path("none.csv");
  RunResult r = Run({"events", "--csv", csv});
  EXPECT_EQ(r.exitCode, 6);
  EXPECT_NE(r.err.find("Error in ReadBuffer serial port"), std::string::npos) << r.err;
  // A download that breaks off must create no CSV file, not even one with the pages already read.
  EXPECT_NE(::access(csv.c_str(), F_OK), 0);
  EXPECT_TRUE(r.out.empty());

  // 70 pages are 1120 records, more than the 960 the program takes. Reaching the bound is a notice
  // on the error stream, not a failure, so the exit code stays 0.
  sim_->Device().SetEvents(sim::GeneratedEvents(70 * 16));
  // The search for the first page below needs a journal that starts with this run's connect.
  sim_->Device().ClearRequests();
  r = Run({"events"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find(kMsgEventListBounded), std::string::npos);
  // One header, plus 960 records less the 48 emptied slots (one in twenty), makes 913 lines.
  EXPECT_EQ(Lines(r.out).size(), 1u + 960u - 48u);

  // The same connect again, and a refusal of the second page request.
  const std::vector<Frame> requests = sim_->Device().Requests();
  int firstPage = 0;
  while (firstPage < static_cast<int>(requests.size()) &&
         std::string(requests[firstPage].begin() + 3, requests[firstPage].begin() + 5) != "HR")
    ++firstPage;
  ASSERT_LT(firstPage, static_cast<int>(requests.size()));
  // firstPage is an index from 0, so it equals the number of requests before the first page. With
  // 5 of them, the first page is request 6 and the second is request 7, which is firstPage + 2.
  sim_->Device().FailRefuse(firstPage + 2);
  r = Run({"events"});
  EXPECT_EQ(r.exitCode, 7);
  EXPECT_NE(r.err.find("Login Timeout! Connect again."), std::string::npos);

  EXPECT_EQ(Run({"events", "--force"}).exitCode, 2);
  EXPECT_EQ(Run({"events", "stray"}).exitCode, 2);
  r = Run({"events", "--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("Exit codes: 0"), std::string::npos);
}

// The simulator program: a long log and a page left without reply, from its command line.
TEST_F(EventsCli, UpssimLogLengthAndSilentPage) {
  // StartSim isn't called here, so Run adds no port and the test passes this link itself.
  const std::string link = Path("ups");
  const std::string program = std::string(MARVOLEN_BIN_DIR) + "/upssim";
  const pid_t pid = ::fork();
  // If execl fails, _exit ends the child at once, without running the test program's own exit
  // handlers a second time.
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, STDIN_FILENO);
    ::dup2(devnull, STDOUT_FILENO);
    ::execl(program.c_str(), program.c_str(), "--link", link.c_str(), "--baud", "1200",
            "--no-password", "--events", "1000", "--event-no-reply", "62",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  struct stat st {};
  // Waits up to 5 seconds for the link to appear. lstat looks at the link itself and not at what
  // it points to.
  for (int i = 0; i < 500 && ::lstat(link.c_str(), &st) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // 60 pages of the first download, then page 62 is the second page of the next one.
  const RunResult full = Run({"events", "--port", link});
  // The simulator counts pages across connections. The first run stops at its bound after page 60,
  // so this one gets page 61 and then no reply to 62.
  const RunResult failed = Run({"events", "--port", link});
  ::kill(pid, SIGTERM);
  // The simulator is ended and collected before the checks, so no failed check can leave it
  // running.
  int status = 0;
  ::waitpid(pid, &status, 0);

  EXPECT_EQ(full.exitCode, 0) << full.err;
  EXPECT_NE(full.err.find(kMsgEventListBounded), std::string::npos) << full.err;
  EXPECT_EQ(Lines(full.out).size(), 1u + 960u - 48u);
  EXPECT_EQ(failed.exitCode, 6);
  EXPECT_NE(failed.err.find("Error in ReadBuffer serial port"), std::string::npos) << failed.err;
}

}  // namespace
}  // namespace marvolen
