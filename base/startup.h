// Start-up values of the main program and the single-instance guard, free of any user
// interface.
#pragma once

#include <string>

namespace marvolen {

// The first command-line argument: exactly "-debug" (byte for byte) turns debug mode on;
// anything else is the configuration file to open at the first display (at most 255 bytes
// kept). Later arguments are ignored.
struct CommandLine {
  bool debug = false;
  std::string startupFile;
};
constexpr std::size_t kStartupFileMax = 255;
CommandLine ParseCommandLine(int argc, const char* const* argv);

// The information options of the main program, answered before anything else starts (no
// window, no display needed): a first argument of exactly "--help" or "-h" prints the usage,
// "--version" prints "Marvolen VERSION", both on standard output. Returns the exit code (0)
// when one was answered, -1 otherwise; any other first argument is left to ParseCommandLine.
int AnswerInformationOption(int argc, const char* const* argv, const char* version);

// The file named on the command line, as start-up recorded it (empty when none).
const std::string& StartupFile();
void SetStartupFile(const std::string& path);

// One running copy per user: an exclusive advisory lock (flock) on a file in the user's runtime
// folder, held until the object is destroyed or the process ends. The lock file is left in
// place; a crashed copy releases its lock with its descriptor.
class SingleInstanceLock {
 public:
  SingleInstanceLock() = default;
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  enum class Result { Acquired, AlreadyRunning, Failed };
  // `folder` is the runtime folder; the lock file is "CORVELCONFIGBASIC.lock" inside it.
  Result Acquire(const std::string& folder);
  void Release();
  const std::string& Path() const { return path_; }
  // System error of a Failed result.
  int Error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
  std::string path_;
};

constexpr const char* kSingleInstanceName = "CORVELCONFIGBASIC";
constexpr const char* kAlreadyRunningMessage = "Marvolen configurator already run";
constexpr int kAlreadyRunningExitCode = 3;

}  // namespace marvolen
