// Ctrl+C, SIGTERM and SIGHUP while a command writes to the device.
//
// A writing command (upload, erasures, device password, clock, service dates, charge) that is
// killed between a request and its reply leaves the device half changed and the user without a
// word. While an InterruptGuard lives, these signals only mark the command as interrupted (and
// say so on standard error at once); the command finishes the exchange in flight, stops before
// the next request, says what was done (and where the backup is), logs out and ends with
// InterruptExitCode(): 128 + the signal's number, as a shell reports a killed command.
#pragma once

#include <csignal>
#include <string>

namespace marvolen::cli {

class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  struct sigaction old_[3];
};

// Whether one of SIGINT, SIGTERM, SIGHUP was caught since the guard was made.
bool Interrupted();
// 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP.
int InterruptExitCode();
// "interrupted (SIGINT)" for the signal caught.
std::string InterruptText();

// A signal came before any request that changes the device: says so ("... nothing was sent")
// and returns InterruptExitCode().
int InterruptedBeforeSending();
// The exit of a command after its change was made and reported: `code` when no signal came,
// else the line that says the command was interrupted after the change, and InterruptExitCode().
int InterruptedAfterWrite(int code);

}  // namespace marvolen::cli
