#include "cli/interrupt.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

#include "cli/cli_common.h"

namespace marvolen::cli {
namespace {

constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> g_signal{0};

void OnSignal(int signal) {
  int none = 0;
  if (!g_signal.compare_exchange_strong(none, signal)) return;  // said once is enough
  // Only async-signal-safe calls here: one write of a fixed text.
  static const char kText[] =
      "marvolen-cli: interrupted: stopping after the request in flight\n";
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kText, sizeof kText - 1);
}

}  // namespace

InterruptGuard::InterruptGuard() {
  g_signal = 0;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a wait for the terminal returns, while the link's waits go on after an
  // interruption by themselves until their reply or time-out.
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &sa, &old_[i]);
}

InterruptGuard::~InterruptGuard() {
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &old_[i], nullptr);
}

bool Interrupted() { return g_signal.load() != 0; }
int InterruptExitCode() { return 128 + g_signal.load(); }

std::string InterruptText() {
  switch (g_signal.load()) {
    case SIGINT: return "interrupted (SIGINT)";
    case SIGTERM: return "interrupted (SIGTERM)";
    case SIGHUP: return "interrupted (SIGHUP: the terminal hung up)";
    default: return "interrupted";
  }
}

int InterruptedBeforeSending() {
  PrintError(InterruptText() + ": nothing was sent");
  return InterruptExitCode();
}

int InterruptedAfterWrite(int code) {
  if (!Interrupted()) return code;
  PrintError(InterruptText() + " after the change was made (see above)");
  return InterruptExitCode();
}

}  // namespace marvolen::cli
