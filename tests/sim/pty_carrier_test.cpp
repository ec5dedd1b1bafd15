// The simulator over a real pseudo-terminal, talked to by a minimal raw termios client: speed
// rule, speed change, slow line, host reopen, unplug and replug, the stable link.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "link/frames.h"
#include "sim/pty_carrier.h"

namespace marvolen::sim {
namespace {

// Any speed other than 1200 and 19200 becomes B9600, so a test that uses a further speed needs a
// case of its own here.
speed_t SpeedCode(int baud) {
  switch (baud) {
    case 1200: return B1200;
    case 19200: return B19200;
    default: return B9600;
  }
}

// The host end: opens the slave path raw at a given speed.
class RawClient {
 public:
  explicit RawClient(const std::string& path, int baud = 9600) {
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal. O_NONBLOCK makes a
    // read without data return EAGAIN, so that waiting happens only in poll, where it has a limit.
    // If the open fails, fd_ stays -1 and ok() reports it.
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ >= 0) SetSpeed(baud);
  }
  ~RawClient() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  void SetSpeed(int baud) {
    termios tio{};
    ASSERT_EQ(tcgetattr(fd_, &tio), 0);
    // Raw mode matters for these frames: in the usual terminal mode the end byte 0x03 is the
    // interrupt character, and echo and line editing would disturb the rest.
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&tio, SpeedCode(baud));
    cfsetospeed(&tio, SpeedCode(baud));
    ASSERT_EQ(tcsetattr(fd_, TCSANOW, &tio), 0);
  }
  void Write(const Frame& frame) {
    ASSERT_EQ(write(fd_, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  }
  // Reads until `want` bytes arrived, the line is quiet for `quietMs` after the first byte, or
  // `totalMs` passed. Sets hangup when the other end went away.
  Frame Read(std::size_t want, int totalMs = 2000, int quietMs = 300) {
    Frame got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(totalMs);
    while (got.size() < want) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            end - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      // Until the first byte arrives the wait may use all the time left. After that a pause of
      // quietMs ends the read, so a short reply comes back soon instead of after totalMs.
      const int wait = got.empty() ? static_cast<int>(left) : std::min<int>(quietMs, static_cast<int>(left));
      if (poll(&p, 1, wait) <= 0) break;
      // A hangup is only noted here. The read still follows, because bytes sent before the other
      // end closed may be waiting.
      if (p.revents & (POLLHUP | POLLERR)) hangup = true;
      std::uint8_t buf[512];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) {
        // End of file or an error other than EAGAIN means the other end is gone. EAGAIN only means
        // nothing is there yet, so the loop polls again within the same deadline.
        if (n == 0 || errno != EAGAIN) {
          hangup = true;
          break;
        }
        continue;
      }
      got.insert(got.end(), buf, buf + n);
    }
    return got;
  }
  Frame Exchange(const Frame& request, std::size_t want, int totalMs = 2000) {
    Write(request);
    return Read(want, totalMs);
  }
  // Set by Read and not reset, so it describes the whole life of the client and not just the last
  // read.
  bool hangup = false;

 private:
  int fd_ = -1;
};

SimConfig Config(int baud = 9600) {
  SimConfig c = SimConfig::Defaults();
  c.baud = baud;
  return c;
}

TEST(PtyCarrier, AnswersIdentificationAtItsSpeedOnly) {
  PtySimulator sim(Config(9600));
  ASSERT_TRUE(sim.Started()) << sim.Error();
  RawClient host(sim.Path(), 9600);
  ASSERT_TRUE(host.ok());
  const Frame gi = host.Exchange(RequestGI(), kIdentityReplyBytes);
  ASSERT_EQ(gi.size(), kIdentityReplyBytes);
  EXPECT_EQ(ValidateReply(gi.data(), gi.size(), kIdentityReplyBytes), ReplyCheck::Accepted);
  // The reference reply comes from asking the device object directly, without the pty, so a
  // difference would lie in the carrier.
  EXPECT_EQ(gi, sim.Device().Exchange(RequestGI()));

  host.SetSpeed(1200);
  // Silence is the expected result, so the read runs to its limit. 400 ms keeps that short.
  EXPECT_TRUE(host.Exchange(RequestGI(), kIdentityReplyBytes, 400).empty());
  EXPECT_EQ(sim.Device().GarbledRequests(), 1u);
  host.SetSpeed(19200);
  EXPECT_TRUE(host.Exchange(RequestGI(), kIdentityReplyBytes, 400).empty());
  // Back at the device's speed the same client is answered again: the requests sent at wrong
  // speeds left nothing behind that spoils the next one.
  host.SetSpeed(9600);
  EXPECT_EQ(host.Exchange(RequestGI(), kIdentityReplyBytes).size(), kIdentityReplyBytes);
}

TEST(PtyCarrier, SpeedChangeAcknowledgedAtTheOldSpeed) {
  PtySimulator sim(Config(1200));
  ASSERT_TRUE(sim.Started()) << sim.Error();
  RawClient host(sim.Path(), 1200);
  // The client stays at 1200 while it reads this reply. The device reports 9600 afterwards, so the
  // next request at 1200 goes unanswered until the client follows.
  const Frame ack = host.Exchange(RequestSB(), kAckReplyBytes);
  ASSERT_EQ(ack.size(), kAckReplyBytes);
  EXPECT_FALSE(IsRefusal(ack.data(), ack.size()));
  EXPECT_EQ(sim.Device().Baud(), 9600);
  EXPECT_TRUE(host.Exchange(RequestGI(), kIdentityReplyBytes, 400).empty());
  host.SetSpeed(9600);
  EXPECT_EQ(host.Exchange(RequestGI(), kIdentityReplyBytes).size(), kIdentityReplyBytes);
}

TEST(PtyCarrier, SlowLineDeliversTheSameBytes) {
  PtySimulator sim(Config(19200));
  ASSERT_TRUE(sim.Started()) << sim.Error();
  sim.Device().SetSlowLine(true);
  RawClient host(sim.Path(), 19200);
  const Frame slow = host.Exchange(RequestGI(), kIdentityReplyBytes);
  sim.Device().SetSlowLine(false);
  EXPECT_EQ(slow, sim.Device().Exchange(RequestGI()));
}

// On the slow line the host's bytes reach the device one at a time, after their line time:
// two requests written in one go are both answered, whole and in order, and the journal holds
// each once.
TEST(PtyCarrier, SlowLineTakesBackToBackRequestsWhole) {
  PtySimulator sim(Config(19200));
  ASSERT_TRUE(sim.Started()) << sim.Error();
  sim.Device().SetSlowLine(true);
  RawClient host(sim.Path(), 19200);
  Frame both = RequestGN();
  const Frame gi = RequestGI();
  both.insert(both.end(), gi.begin(), gi.end());
  host.Write(both);
  // Asks for both replies together, otherwise the read could stop after the first. The pause
  // between them must stay below the 300 ms quiet limit.
  const Frame replies = host.Read(kNominalReplyBytes + kIdentityReplyBytes);
  sim.Device().SetSlowLine(false);
  Frame expected = sim.Device().Exchange(RequestGN());
  const Frame giReply = sim.Device().Exchange(gi);
  expected.insert(expected.end(), giReply.begin(), giReply.end());
  EXPECT_EQ(replies, expected);
  const std::vector<Frame> journal = sim.Device().Requests();
  // Two requests came from the host and two from the direct Exchange calls above that build the
  // expected bytes, which is why only the first two entries are compared.
  ASSERT_EQ(journal.size(), 4u);
  EXPECT_EQ(journal[0], RequestGN());
  EXPECT_EQ(journal[1], gi);
}

TEST(PtyCarrier, SurvivesTheHostReopeningAndFollowsReplugThroughTheLink) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/simptyXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string link = std::string(dir) + "/ups";
  {
    PtySimulator sim(Config(), link);
    ASSERT_TRUE(sim.Started()) << sim.Error();
    EXPECT_EQ(sim.Path(), link);
    {
      // The inner block closes this client before the next one opens, so for a moment no host has
      // the slave end open. The simulator has to get through that and serve the second client.
      RawClient first(link);
      ASSERT_TRUE(first.ok());
      EXPECT_EQ(first.Exchange(RequestGN(), kNominalReplyBytes).size(), kNominalReplyBytes);
    }
    RawClient second(link);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.Exchange(RequestGN(), kNominalReplyBytes).size(), kNominalReplyBytes);

    sim.Carrier().Unplug();
    EXPECT_FALSE(sim.Carrier().Plugged());
    // The client that was open during the unplug reads nothing and sees the hangup. It is not used
    // again: after Replug a new client opens the link.
    EXPECT_TRUE(second.Read(1, 500).empty());
    EXPECT_TRUE(second.hangup);

    std::string error;
    ASSERT_TRUE(sim.Carrier().Replug(&error)) << error;
    EXPECT_TRUE(sim.Carrier().Plugged());
    RawClient third(link);
    ASSERT_TRUE(third.ok());
    EXPECT_EQ(third.Exchange(RequestGN(), kNominalReplyBytes).size(), kNominalReplyBytes);
    // readlink adds no terminator. The zeroed buffer and the size less one guarantee a closing
    // zero for the string built from it.
    char target[256] = {};
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), sim.Carrier().SlavePath());
  }
  // The link goes with the simulator.
  EXPECT_NE(access(link.c_str(), F_OK), 0);
  rmdir(dir);
}

TEST(PtyCarrier, RefusesToReplaceAFileWithItsLink) {
  char dir[] = "/tmp/simptyXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/file";
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  // An ordinary file is where the link should go. The constructor still returns, and the failure
  // shows through Started() and Error().
  PtySimulator sim(Config(), path);
  EXPECT_FALSE(sim.Started());
  EXPECT_NE(sim.Error().find("not a symbolic link"), std::string::npos);
  unlink(path.c_str());
  rmdir(dir);
}

// The upssim program: started with a password from the environment, it prints its pty path,
// serves the device there and ends on "quit".
class Program {
 public:
  Program(std::vector<std::string> args, const char* password,
          std::vector<std::string> extraEnv = {}) {
    // Everything the child needs is prepared before fork: the test process has threads.
    const std::string program = std::string(MARVOLEN_BIN_DIR) + "/upssim";
    // argv holds pointers into program and args, so both must stay alive and unchanged until
    // execve. args is taken by value, which gives writable strings.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    // The environment is inherited except for UPSSIM_PASSWORD, so a value set in the caller's
    // shell cannot reach the child. A null password then means that the variable is absent.
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("UPSSIM_PASSWORD=", 0) != 0) env.emplace_back(*e);
    if (password) env.push_back(std::string("UPSSIM_PASSWORD=") + password);
    for (auto& e : extraEnv) env.push_back(e);
    std::vector<char*> envp;
    // The pointers are collected only once env is complete: a later push_back could move the
    // strings and leave them dangling.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      // If the child kept its copy of the write end, it would never see end of file on its own
      // input after the parent closes the pipe.
      close(in[1]);
      close(out[0]);
      execve(program.c_str(), argv.data(), envp.data());
      // Reached only if execve failed. _exit skips the exit handlers and stream buffers copied
      // from the test process, and Wait then returns 127.
      _exit(127);
    }
    close(in[0]);
    // With the parent's copy of the write end closed, a read in Line ends when the child exits
    // instead of waiting for the time-out.
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~Program() {
    if (stdin_ >= 0) close(stdin_);
    if (stdout_ >= 0) close(stdout_);
    if (pid_ > 0 && !waited_) {
      // Covers a test that left early through an ASSERT: the child is killed and then reaped, so
      // that no zombie remains.
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string Line(int timeoutMs = 5000) {
    std::string line;
    char c;
    while (true) {
      pollfd p{stdout_, POLLIN, 0};
      // One byte per read, so nothing after the newline is taken from the pipe. The time limit
      // applies to each byte. On time-out or end of file the text so far is returned, possibly
      // empty.
      if (poll(&p, 1, timeoutMs) <= 0 || read(stdout_, &c, 1) != 1) break;
      if (c == '\n') break;
      line += c;
    }
    return line;
  }
  void Say(const std::string& text) {
    ASSERT_EQ(write(stdin_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    // Once reaped, the process id may be given to another process, so the destructor must no
    // longer send a signal to it.
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1;
  bool waited_ = false;
};

TEST(Upssim, ServesTheConfiguredDeviceUntilQuit) {
  Program program({"--baud", "19200", "--type", "cps", "--events", "3", "--password-base", "0x40",
                   "--password-step", "7"},
                  "abcdef");
  const std::string path = program.Line();
  ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
  RawClient host(path, 19200);
  ASSERT_TRUE(host.ok());
  const Frame gi = host.Exchange(RequestGI(), kIdentityReplyBytes);
  ASSERT_EQ(gi.size(), kIdentityReplyBytes);
  // Seven characters come before the data: start byte, address, code and length. This is therefore
  // data character 45, counted from zero.
  EXPECT_EQ(gi[7 + 45], '5');
  const PasswordBytes wrong = EncodeDevicePassword("abcdef", 0x50, 0x07);
  const Frame refused = host.Exchange(RequestSL(wrong.data()), kAckReplyBytes);
  EXPECT_TRUE(IsRefusal(refused.data(), refused.size()));
  // The program was given lower case and accepts the upper-case encoding with its own base: the
  // first byte is 'A', 0x41 + 0x40 = 0x81. The bytes refused above were made with base 0x50.
  const PasswordBytes right = EncodeDevicePassword("ABCDEF", 0x40, 0x07);
  const Frame ack = host.Exchange(RequestSL(right.data()), kAckReplyBytes);
  ASSERT_EQ(ack.size(), kAckReplyBytes);
  EXPECT_FALSE(IsRefusal(ack.data(), ack.size()));
  EXPECT_EQ(host.Exchange(RequestHR(true), kEventBlockReplyBytes).size(), kEventBlockReplyBytes);
  program.Say("quit\n");
  EXPECT_EQ(program.Wait(), 0);
}

TEST(Upssim, PasswordEncodingFollowsTheToolSettings) {
  char dir[] = "/tmp/simsetXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string ini = std::string(dir) + "/marvolen.ini";
  {
    const std::string text = "[device]\nPasswordEncodingBase=0x33\nPasswordEncodingStep=2\n";
    const int fd = open(ini.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
  }
  Program program({}, "QWERTY", {"MARVOLEN_SETTINGS=" + ini});
  RawClient host(program.Line(), 9600);
  ASSERT_TRUE(host.ok());
  // The same base and step as in the settings file: 'Q' gives 0x51 + 0x33 = 0x84 and 'W' gives
  // 0x57 + 0x33 - 2 = 0x88. Being accepted shows that the program read them from there, as no
  // option passes them.
  const PasswordBytes bytes = EncodeDevicePassword("QWERTY", 0x33, 2);
  const Frame ack = host.Exchange(RequestSL(bytes.data()), kAckReplyBytes);
  ASSERT_EQ(ack.size(), kAckReplyBytes);
  EXPECT_FALSE(IsRefusal(ack.data(), ack.size()));
  program.Say("quit\n");
  EXPECT_EQ(program.Wait(), 0);
  unlink(ini.c_str());
  rmdir(dir);
}

TEST(Upssim, RejectsBadOptions) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"--baud", "4800"}, {"--series", "3"}, {"--type", "x"}, {"--password"},
           {"--password", "short"}, {"--adapter", "A"}, {"--unknown"}}) {
    Program program(args, nullptr);
    // Wait has no time limit, so this relies on the program ending by itself. Status 2 also
    // differs from the 127 of a program that could not be started.
    EXPECT_EQ(program.Wait(), 2) << args[0];
  }
}

}  // namespace
}  // namespace marvolen::sim
