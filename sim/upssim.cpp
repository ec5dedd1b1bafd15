// upssim: a simulated UPS/CPS on a pseudo-terminal (and, when asked, behind a simulated USB HID
// adapter), so a person can try the tool without hardware.
//
//   upssim [options]
//     --link PATH            keep a symbolic link PATH pointing at the pty (stable across replug)
//     --kdx FILE             identity and records from a configuration file
//     --type ups|cps         product type (default ups)
//     --series 0|1|2         model series (default 1)
//     --password TEXT        device password (six characters); also UPSSIM_PASSWORD
//     --no-password          device without password (the blank login is accepted)
//     --password-base N      password encoding constants of the firmware (defaults: the values
//     --password-step N      in the tool's settings file, as the tool itself reads them)
//     --baud 1200|9600|19200 the device's serial speed (default 9600)
//     --no-sb                the device refuses the speed change
//     --events N             number of events in the event log (default 40; more than 960
//                            gives more pages than the tool's list holds)
//     --event-no-reply K     no reply to the K-th event page request (page 1 is the first)
//     --login-timeout S      seconds of silence after which the login lapses (default 120)
//     --clock-alarm          the device asks for its clock to be set
//     --output-off           the output is off (so "Synch power on" can be tried)
//     --time-scale F         the battery and the manual charge counter run F times faster
//                            (default 1; 60 runs the ten-minute discharge in ten seconds)
//     --no-dsp               the device has no DSP (GE is refused)
//     --slow                 real byte timing at the line speed
//     --no-reply N, --bad-crc N, --short-reply N, --refuse N   faults on the Nth request/reply
//     --hid-socket PATH --adapter A|B   also serve a USB HID adapter of that type on PATH (a
//                            type B adapter runs its line at 1200 baud: the default speed then)
//     --verbose              every request and reply on standard error (passwords masked)
//
// Prints the pty path (and the link) on standard output, runs until SIGINT or SIGTERM. Commands
// on standard input, one a line: "unplug", "replug", "slow on", "slow off", "status", "quit".
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/option_table.h"
#include "link/link_settings.h"
#include "sim/hid_endpoint.h"
#include "sim/pty_carrier.h"
#include "sim/sim_device.h"

using namespace marvolen;
using namespace marvolen::sim;

namespace {

int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const int saved = errno;
  const char c = 1;
  [[maybe_unused]] const ssize_t n = write(g_signalPipe[1], &c, 1);
  errno = saved;
}

// The usage text: a usage line, what the program does, the options and the rest, in the shape
// help2man turns into the manual page.
void Usage(std::FILE* out) {
  std::fputs(
      "Usage: upssim [OPTIONS]\n"
      "A simulated UPS or CPS device on a pseudo-terminal (and, when asked, behind a simulated\n"
      "USB HID adapter), so that Marvolen and marvolen-cli can be tried without hardware.\n"
      "\n"
      "Options:\n"
      "  --link PATH            keep a symbolic link PATH pointing at the pty (stable across\n"
      "                         replug)\n"
      "  --kdx FILE             identity and records from a configuration file\n"
      "  --type ups|cps         product type (default ups)\n"
      "  --series 0|1|2         model series (default 1)\n"
      "  --password TEXT        device password (six characters); also UPSSIM_PASSWORD\n"
      "  --no-password          device without password (the blank login is accepted)\n"
      "  --password-base N      password encoding constant of the firmware (default: the value\n"
      "                         in the tool's settings file)\n"
      "  --password-step N      the other password encoding constant (same default)\n"
      "  --baud 1200|9600|19200 the device's serial speed (default 9600)\n"
      "  --no-sb                the device refuses the speed change\n"
      "  --events N             number of events in the event log (default 40)\n"
      "  --event-no-reply K     no reply to the K-th event page request (page 1 is the first)\n"
      "  --login-timeout S      seconds of silence after which the login lapses (default 120)\n"
      "  --clock-alarm          the device asks for its clock to be set\n"
      "  --output-off           the output is off\n"
      "  --time-scale F         the battery and the manual charge counter run F times faster\n"
      "                         (default 1)\n"
      "  --no-dsp               the device has no DSP (GE is refused)\n"
      "  --slow                 real byte timing at the line speed\n"
      "  --no-reply N           no reply to the N-th request\n"
      "  --bad-crc N            a wrong check value in the N-th reply\n"
      "  --short-reply N        the N-th reply cut short\n"
      "  --refuse N             the N-th request refused\n"
      "  --hid-socket PATH      also serve a USB HID adapter on the socket PATH\n"
      "  --adapter A|B          the adapter type served on --hid-socket (default A; a type B\n"
      "                         adapter runs its line at 1200 baud, the default speed then)\n"
      "  -v, --verbose          every request and reply on standard error (passwords masked)\n"
      "  -h, --help             show this text and exit\n"
      "  --version              print the program's version and exit\n"
      "\n"
      "Prints the pty path (and the link) on standard output and runs until SIGINT or SIGTERM.\n"
      "\n"
      "Commands on standard input, one a line: unplug, replug, slow on, slow off, status, quit.\n"
      "\n"
      "Environment:\n"
      "  UPSSIM_PASSWORD        the device password when --password is not given\n",
      out);
}

bool ParseInt(const char* text, long min, long max, long& value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 0);
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  value = v;
  return true;
}

bool ParseSeconds(const char* text, double& value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  if (errno != 0 || *end != '\0' || !(v > 0) || v > 1e7) return false;
  value = v;
  return true;
}

// A demo password for this run only, so no fixed password is built into the program.
std::string RandomDemoPassword() {
  static const char kChars[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::random_device rd;
  std::string text;
  for (int i = 0; i < 6; ++i) text += kChars[rd() % (sizeof kChars - 1)];
  return text;
}

struct Options {
  std::string link, kdx, hidSocket;
  char adapter = 0;
  bool cps = false;
  int series = 1;
  std::string password;
  bool passwordGiven = false, noPassword = false;
  long base = -1, step = -1;  // -1: from the tool's settings
  long baud = 9600;
  bool baudGiven = false;
  bool noSb = false, clockAlarm = false, outputOff = false, noDsp = false, slow = false;
  bool verbose = false;
  long events = 40;
  long eventNoReply = 0;
  double loginTimeout = 120.0;
  double timeScale = 1.0;
  std::vector<long> noReply, badCrc, shortReply, refuse;
};

const std::vector<OptionSpec> kOptionTable = {
    {"--help"},           {"-h"},           {"--version"},
    {"--link", true},     {"--kdx", true},
    {"--type", true},     {"--series", true},
    {"--password", true}, {"--no-password"},
    {"--password-base", true}, {"--password-step", true},
    {"--baud", true},     {"--no-sb"},
    {"--events", true},   {"--event-no-reply", true},
    {"--login-timeout", true}, {"--time-scale", true},
    {"--clock-alarm"},    {"--output-off"},
    {"--no-dsp"},         {"--slow"},
    {"--no-reply", true}, {"--bad-crc", true},
    {"--short-reply", true}, {"--refuse", true},
    {"--hid-socket", true}, {"--adapter", true},
    {"--verbose"},        {"-v"},
};

// Returns 0 to go on, or the exit code. The words are taken in their order: the first one that
// is wrong is the one reported.
int ParseOptions(int argc, char** argv, Options& o) {
  // Every word is an option, "--name VALUE" only.
  const OptionWords words = ParseOptionTable(std::vector<std::string>(argv + 1, argv + argc),
                                             kOptionTable, {/*inlineValues=*/false,
                                                            /*arguments=*/false});
  for (const auto& word : words.options) {
    // Named references, not a structured binding: the lambda below uses the name.
    const std::string& a = word.first;
    const std::string& value = word.second;
    const char* v = value.c_str();
    long n = 0;
    auto bad = [&](const char* what) {
      std::fprintf(stderr, "upssim: %s: %s\n", a.c_str(), what);
      return 2;
    };
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return -1;
    } else if (a == "--version") {
      std::printf("upssim %s\n", MARVOLEN_VERSION);
      return -1;
    } else if (a == "--link") {
      o.link = value;
    } else if (a == "--kdx") {
      o.kdx = value;
    } else if (a == "--type") {
      if (value != "ups" && value != "cps") return bad("expected ups or cps");
      o.cps = value == "cps";
    } else if (a == "--series") {
      if (!ParseInt(v, 0, 2, n)) return bad("expected 0, 1 or 2");
      o.series = static_cast<int>(n);
    } else if (a == "--password") {
      o.password = value;
      o.passwordGiven = true;
    } else if (a == "--no-password") {
      o.noPassword = true;
    } else if (a == "--password-base") {
      if (!ParseInt(v, 0, 255, o.base)) return bad("expected 0..255");
    } else if (a == "--password-step") {
      if (!ParseInt(v, 0, 255, o.step)) return bad("expected 0..255");
    } else if (a == "--baud") {
      if (!ParseInt(v, 1, 1000000, n) || (n != 1200 && n != 9600 && n != 19200))
        return bad("expected 1200, 9600 or 19200");
      o.baud = n;
      o.baudGiven = true;
    } else if (a == "--no-sb") {
      o.noSb = true;
    } else if (a == "--events") {
      if (!ParseInt(v, 0, 100000, o.events)) return bad("expected 0..100000");
    } else if (a == "--event-no-reply") {
      if (!ParseInt(v, 1, 1000000000, o.eventNoReply)) return bad("expected a page number from 1");
    } else if (a == "--login-timeout") {
      if (!ParseSeconds(v, o.loginTimeout)) return bad("expected seconds");
    } else if (a == "--time-scale") {
      if (!ParseSeconds(v, o.timeScale) || o.timeScale <= 0 || o.timeScale > 100000)
        return bad("expected a factor above 0, at most 100000");
    } else if (a == "--clock-alarm") {
      o.clockAlarm = true;
    } else if (a == "--output-off") {
      o.outputOff = true;
    } else if (a == "--no-dsp") {
      o.noDsp = true;
    } else if (a == "--slow") {
      o.slow = true;
    } else if (a == "--no-reply" || a == "--bad-crc" || a == "--short-reply" || a == "--refuse") {
      if (!ParseInt(v, 1, 1000000000, n)) return bad("expected a count from 1");
      (a == "--no-reply"  ? o.noReply
       : a == "--bad-crc" ? o.badCrc
       : a == "--short-reply" ? o.shortReply
                              : o.refuse)
          .push_back(n);
    } else if (a == "--hid-socket") {
      o.hidSocket = value;
    } else if (a == "--adapter") {
      if (value != "A" && value != "B" && value != "a" && value != "b") return bad("expected A or B");
      o.adapter = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
    } else if (a == "--verbose" || a == "-v") {
      o.verbose = true;
    }
  }
  if (words.problem == OptionProblem::ValueMissing) {
    std::fprintf(stderr, "upssim: %s needs a value\n", words.problemName.c_str());
    return 2;
  }
  if (words.problem != OptionProblem::None) {
    std::fprintf(stderr, "upssim: unknown option %s\n", words.problemName.c_str());
    Usage(stderr);
    return 2;
  }
  if (!o.hidSocket.empty() && !o.adapter) o.adapter = 'A';
  // A type B adapter sets its serial line to 1200 baud when the host opens it, so by default
  // the device runs at that speed too; another --baud simulates a device the adapter cannot
  // reach.
  if (o.adapter == 'B' && !o.baudGiven) o.baud = 1200;
  if (o.adapter == 'B' && o.baud != 1200)
    std::fprintf(stderr, "upssim: note: a type B adapter runs its line at 1200 baud; the device "
                         "at %ld baud will not answer over USB\n", o.baud);
  if (o.hidSocket.empty() && o.adapter) {
    std::fprintf(stderr, "upssim: --adapter needs --hid-socket\n");
    return 2;
  }
  if (o.passwordGiven && o.noPassword) {
    std::fprintf(stderr, "upssim: --password and --no-password exclude each other\n");
    return 2;
  }
  return 0;
}

void PrintStatus(SimDevice& device, PtyCarrier& carrier) {
  const TestState test = device.BatteryTest();
  std::printf("pty %s, %d baud, %s, %s, battery test %s, manual charge %s\n",
              carrier.Plugged() ? carrier.SlavePath().c_str() : "(unplugged)", device.Baud(),
              device.LoggedIn() ? "logged in" : "not logged in",
              device.SlowLine() ? "slow line" : "fast line",
              test == TestState::Running ? "running" : test == TestState::Starting ? "starting" : "idle",
              device.ChargeRunning() ? "on" : "off");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  const int parsed = ParseOptions(argc, argv, o);
  if (parsed != 0) return parsed < 0 ? 0 : parsed;

  SimConfig config = SimConfig::Defaults(o.series);
  if (!o.kdx.empty()) {
    std::string error;
    if (!config.LoadKdx(o.kdx, &error)) {
      std::fprintf(stderr, "upssim: %s\n", error.c_str());
      return 1;
    }
  }
  if (o.cps) config.SetCps(true);
  config.baud = static_cast<int>(o.baud);
  config.sbSupported = !o.noSb;
  config.eventCount = static_cast<int>(o.events);
  config.loginIdleSeconds = o.loginTimeout;
  config.clockAlarm = o.clockAlarm;
  config.outputOn = !o.outputOff;
  config.timeScale = o.timeScale;
  if (o.noDsp) config.geAvailable = false;

  std::string password;
  bool demoPassword = false;
  if (!o.noPassword) {
    if (o.passwordGiven) {
      password = o.password;
    } else if (const char* env = std::getenv("UPSSIM_PASSWORD"); env && *env) {
      password = env;
    } else {
      password = RandomDemoPassword();
      demoPassword = true;
    }
    if (password.size() < 6) {
      std::fprintf(stderr, "upssim: the device password must be 6 characters long\n");
      return 2;
    }
    // The device must accept what the tool sends, so by default it uses the tool's constants.
    const LinkSettings settings = LinkSettings::Load();
    const long base = o.base >= 0 ? o.base : settings.PasswordEncodingBase;
    const long step = o.step >= 0 ? o.step : settings.PasswordEncodingStep;
    config.password = EncodeDevicePassword(password, static_cast<std::uint8_t>(base),
                                           static_cast<std::uint8_t>(step));
  }

  SimDevice device(config);
  device.SetSlowLine(o.slow);
  for (long n : o.noReply) device.FailNoReply(static_cast<int>(n));
  if (o.eventNoReply) device.FailNoReplyToEventPage(static_cast<int>(o.eventNoReply));
  for (long n : o.badCrc) device.FailBadCheck(static_cast<int>(n));
  for (long n : o.shortReply) device.FailShortReply(static_cast<int>(n));
  for (long n : o.refuse) device.FailRefuse(static_cast<int>(n), '6');
  if (o.verbose) {
    device.SetObserver([](const Frame& request, const Frame& reply) {
      const bool passwordRead = IsPasswordRead(request.data(), request.size());
      std::fprintf(stderr, "upssim: <- %s\n", DescribeFrame(request).c_str());
      if (reply.empty())
        std::fprintf(stderr, "upssim: -> (no reply)\n");
      else
        std::fprintf(stderr, "upssim: -> %s\n", DescribeFrame(reply, passwordRead).c_str());
    });
  }

  if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("upssim: pipe");
    return 1;
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  PtyCarrier carrier(device, o.link);
  std::string error;
  if (!carrier.Start(&error)) {
    std::fprintf(stderr, "upssim: %s\n", error.c_str());
    return 1;
  }

  // Second carrier: the USB HID adapter endpoint feeds the same device through its own port.
  // Its line check follows the speed a type B host wrote in the adapter's feature report.
  std::unique_ptr<HidAdapterEndpoint> hid;
  SimDevice::Port hidPort;
  if (!o.hidSocket.empty()) {
    hid = std::make_unique<HidAdapterEndpoint>(
        o.hidSocket, o.adapter == 'B' ? HidAdapterKind::B : HidAdapterKind::A);
    HidAdapterEndpoint* endpoint = hid.get();
    hid->SetSerialSink([&device, &hidPort, endpoint](const std::uint8_t* bytes, std::size_t n) {
      const HidSerialParameters line = endpoint->SerialParameters();
      const SimDevice::LineCheck check = [line](int deviceBaud) {
        return !line.set || static_cast<int>(line.baud) == deviceBaud;
      };
      const Frame reply = device.Process(hidPort, bytes, n, check);
      if (!reply.empty()) endpoint->SendToHost(reply.data(), reply.size());
    });
    if (!hid->Start(&error)) {
      std::fprintf(stderr, "upssim: %s\n", error.c_str());
      return 1;
    }
  }

  std::printf("%s\n", carrier.SlavePath().c_str());
  if (!o.link.empty()) std::printf("link %s\n", o.link.c_str());
  if (hid) std::printf("hid-socket %s (adapter %c)\n", o.hidSocket.c_str(), o.adapter);
  std::printf("%s at %ld baud, series %d\n", o.cps ? "CPS" : "UPS", o.baud, o.series);
  if (demoPassword)
    std::printf("demo password for this run: %s\n", password.c_str());
  else if (o.noPassword)
    std::printf("no device password\n");
  std::fflush(stdout);

  // Standard input is optional: a terminal or a pipe gives commands; end of input only stops
  // reading them.
  bool readStdin = isatty(STDIN_FILENO) || lseek(STDIN_FILENO, 0, SEEK_CUR) < 0;
  std::string line;
  int exitCode = 0;
  for (;;) {
    pollfd fds[2] = {{g_signalPipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    const int count = poll(fds, readStdin ? 2 : 1, -1);
    if (count < 0) {
      if (errno == EINTR) continue;
      std::perror("upssim: poll");
      exitCode = 1;
      break;
    }
    if (fds[0].revents & POLLIN) break;
    if (!readStdin || !(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buf[256];
    const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
      readStdin = false;
      continue;
    }
    line.append(buf, static_cast<std::size_t>(n));
    bool quit = false;
    for (std::size_t nl; (nl = line.find('\n')) != std::string::npos;) {
      std::string cmd = line.substr(0, nl);
      line.erase(0, nl + 1);
      while (!cmd.empty() && (cmd.back() == '\r' || cmd.back() == ' ')) cmd.pop_back();
      if (cmd == "quit" || cmd == "exit") {
        quit = true;
        break;
      } else if (cmd == "unplug") {
        carrier.Unplug();
        if (hid) hid->Unplug();
        std::printf("unplugged\n");
      } else if (cmd == "replug") {
        if (!carrier.Replug(&error)) std::printf("replug failed: %s\n", error.c_str());
        else std::printf("%s\n", carrier.SlavePath().c_str());
        if (hid && !hid->Replug(&error)) std::printf("USB replug failed: %s\n", error.c_str());
      } else if (cmd == "slow on" || cmd == "slow off") {
        device.SetSlowLine(cmd == "slow on");
      } else if (cmd == "status") {
        PrintStatus(device, carrier);
      } else if (!cmd.empty()) {
        std::printf("commands: unplug, replug, slow on, slow off, status, quit\n");
      }
      std::fflush(stdout);
    }
    if (quit) break;
  }
  if (hid) hid->Stop();
  carrier.Stop();
  return exitCode;
}
