/*
 * Reads the first command-line word, keeps the start-up file name and guards against a second
 * running copy. AnswerInformationOption has to run before ParseCommandLine, which would take
 * "--help" for a file name. The name lives in one global string that SetStartupFile fills and
 * StartupFile returns by reference. SingleInstanceLock ties its lock to an open descriptor, so the
 * object must outlive the work it guards.
 */
#include "base/startup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace marvolen {
namespace {
std::string g_startupFile;
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine out;
  if (argc < 2 || !argv[1]) return out;
  if (std::strcmp(argv[1], "-debug") == 0) {
    out.debug = true;
  } else {
    // strnlen stops at the limit, so a longer argument is cut to its first 255 bytes.
    out.startupFile.assign(argv[1], strnlen(argv[1], kStartupFileMax));
  }
  return out;
}

int AnswerInformationOption(int argc, const char* const* argv, const char* version) {
  if (argc < 2 || !argv[1]) return -1;
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("Marvolen %s\n", version);
    return 0;
  }
  if (std::strcmp(argv[1], "--help") != 0 && std::strcmp(argv[1], "-h") != 0) return -1;
  // A usage line, what the program does, its options and the rest: the shape help2man turns
  // into the manual page.
  std::fputs(
      "Usage: Marvolen [-debug | FILE.kdx]\n"
      "Configuration and service tool for UPS and CPS devices: connects over a serial port or\n"
      "the USB adapter, downloads, edits and uploads the device configuration (.kdx files),\n"
      "and runs the service operations, the event log and the battery tests.\n"
      "\n"
      "Options:\n"
      "  -debug             write the diagnostic log and byte trace to the terminal and to\n"
      "                     $XDG_DATA_HOME/Ardentel/debugmarvolenconfig.log\n"
      "  FILE.kdx           open this configuration file at start\n"
      "  -h, --help         show this text and exit\n"
      "  --version          print the program's version and exit\n"
      "\n"
      "Only the first argument is read. One copy of the program runs per user.\n"
      "\n"
      "Environment:\n"
      "  MARVOLEN_SETTINGS  the tool's settings file (access passwords, COM port mapping)\n"
      "  MARVOLEN_NO_MODAL  messages go to standard error and questions are answered No or\n"
      "                     Cancel without waiting (scripted runs)\n"
      "\n"
      "Exit status:\n"
      "  0                  normal end\n"
      "  3                  another copy is already running\n",
      stdout);
  return 0;
}

const std::string& StartupFile() { return g_startupFile; }
void SetStartupFile(const std::string& path) { g_startupFile = path.substr(0, kStartupFileMax); }

SingleInstanceLock::~SingleInstanceLock() { Release(); }

SingleInstanceLock::Result SingleInstanceLock::Acquire(const std::string& folder) {
  // flock treats a second open of the same file as a rival, so without this a repeated Acquire
  // would be refused by its own lock.
  Release();
  path_ = folder;
  if (!path_.empty() && path_.back() != '/') path_ += '/';
  path_ += kSingleInstanceName;
  path_ += ".lock";
  // O_CLOEXEC keeps a program started by exec from inheriting the descriptor, and the lock with
  // it; O_NOFOLLOW makes the open fail when the lock file is a symbolic link.
  fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    error_ = errno;
    return Result::Failed;
  }
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    // Saved before close, which may change errno; the result below is chosen from it.
    error_ = errno;
    close(fd_);
    fd_ = -1;
    return error_ == EWOULDBLOCK ? Result::AlreadyRunning : Result::Failed;
  }
  // The holder's process id, for a person looking at the file.
  if (ftruncate(fd_, 0) == 0) {
    // The file is cut first, and only by the lock's holder: "99\n" written over "12345\n" would
    // otherwise leave "99\n45\n".
    const std::string pid = std::to_string(getpid()) + "\n";
    if (write(fd_, pid.data(), pid.size()) < 0) { /* informational only */ }
  }
  return Result::Acquired;
}

void SingleInstanceLock::Release() {
  if (fd_ >= 0) {
    // Closing the descriptor drops the lock; the -1 makes a later Release, such as the
    // destructor's, do nothing.
    close(fd_);
    fd_ = -1;
  }
}

}  // namespace marvolen
