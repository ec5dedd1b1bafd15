#include "base/startup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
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
    out.startupFile.assign(argv[1], strnlen(argv[1], kStartupFileMax));
  }
  return out;
}

const std::string& StartupFile() { return g_startupFile; }
void SetStartupFile(const std::string& path) { g_startupFile = path.substr(0, kStartupFileMax); }

SingleInstanceLock::~SingleInstanceLock() { Release(); }

SingleInstanceLock::Result SingleInstanceLock::Acquire(const std::string& folder) {
  Release();
  path_ = folder;
  if (!path_.empty() && path_.back() != '/') path_ += '/';
  path_ += kSingleInstanceName;
  path_ += ".lock";
  fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    error_ = errno;
    return Result::Failed;
  }
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    error_ = errno;
    close(fd_);
    fd_ = -1;
    return error_ == EWOULDBLOCK ? Result::AlreadyRunning : Result::Failed;
  }
  // The holder's process id, for a person looking at the file.
  if (ftruncate(fd_, 0) == 0) {
    const std::string pid = std::to_string(getpid()) + "\n";
    if (write(fd_, pid.data(), pid.size()) < 0) { /* informational only */ }
  }
  return Result::Acquired;
}

void SingleInstanceLock::Release() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

}  // namespace marvolen
