#include "base/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace marvolen {

namespace {

std::string ErrnoText(int err) { return std::strerror(err); }

// Writes all bytes, going on after short writes and interruptions.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::atomic<unsigned> g_tempCounter{0};

// "NAME.tmpPID-N" of a temporary file this writer makes (without the leading dot); the PID when
// the name has that form.
bool TempFileProcess(const std::string& name, pid_t& pid) {
  const std::size_t tmp = name.rfind(".tmp");
  if (tmp == std::string::npos || tmp == 0) return false;
  const std::size_t dash = name.find('-', tmp + 4);
  if (dash == std::string::npos || dash == tmp + 4 || dash + 1 >= name.size()) return false;
  for (std::size_t i = tmp + 4; i < name.size(); ++i)
    if (i != dash && (name[i] < '0' || name[i] > '9')) return false;
  if (dash - (tmp + 4) > 9) return false;
  pid = static_cast<pid_t>(std::stol(name.substr(tmp + 4, dash - tmp - 4)));
  return pid > 0;
}

// Removes the temporary files that a save interrupted by a crash or a kill left in a folder:
// regular files named ".NAME.tmpPID-N" whose process no longer exists.
void RemoveStaleTempFiles(const std::string& dir) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return;
  while (const struct dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    pid_t pid = 0;
    if (name.size() < 2 || name[0] != '.' || !TempFileProcess(name.substr(1), pid)) continue;
    if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;  // still running
    const std::string path = dir + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
  }
  ::closedir(d);
}

// The mode a new file gets: 0666 less the process's umask.
mode_t NewFileMode() {
  const mode_t mask = ::umask(077);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool PathExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

AtomicWriteOutcome WriteFileAtomically(const std::string& path, std::string_view content,
                                       AtomicWriteMode mode) {
  AtomicWriteOutcome out;
  auto fail = [&out](const std::string& detail) {
    out.result = AtomicWriteResult::Failed;
    out.detail = detail;
    return out;
  };
  if (path.empty()) return fail("empty file name");

  // Replacing a link replaces the file it points to, not the link.
  std::string target = path;
  struct stat lst;
  if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  struct stat st;
  const bool keep = mode == AtomicWriteMode::KeepExisting || mode == AtomicWriteMode::NewPrivate;
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (keep && (exists || ::lstat(path.c_str(), &lst) == 0)) {
    out.result = AtomicWriteResult::Exists;
    return out;
  }
  if (exists && !S_ISREG(st.st_mode)) return fail("not a regular file");

  const std::size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);

  RemoveStaleTempFiles(dir);

  // The temporary file lives in the target's folder so the final rename stays on one file
  // system and is atomic. It is readable by its owner only until it is complete; then it takes
  // the mode of the file it replaces, or the usual mode of a new file (0600 for a private one).
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = dir + "." + base + ".tmp" + std::to_string(::getpid()) + "-" +
           std::to_string(g_tempCounter.fetch_add(1));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return fail(ErrnoText(errno));
  }
  if (fd < 0) return fail("no free temporary file name");

  int err = 0;
  if (!WriteAll(fd, content.data(), content.size())) err = errno;
  const mode_t finalMode = mode == AtomicWriteMode::ReplacePrivate
                               ? (exists ? (st.st_mode & 0600) : 0600)
                           : exists                              ? (st.st_mode & 07777)
                           : mode == AtomicWriteMode::NewPrivate ? 0600
                                                                 : NewFileMode();
  if (!err && ::fchmod(fd, finalMode) != 0) err = errno;
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && keep) {
    // link() refuses an existing name, so a file that appeared meanwhile is never replaced.
    // File systems without hard links fall back to a last check and a rename.
    if (::link(temp.c_str(), target.c_str()) == 0) {
      ::unlink(temp.c_str());
    } else if (errno != EPERM && errno != EOPNOTSUPP) {
      err = errno;
    } else if (::lstat(target.c_str(), &lst) == 0) {
      err = EEXIST;
    } else if (::rename(temp.c_str(), target.c_str()) != 0) {
      err = errno;
    }
  } else if (!err && ::rename(temp.c_str(), target.c_str()) != 0) {
    err = errno;
  }
  if (err) {
    ::unlink(temp.c_str());
    if (keep && err == EEXIST) {
      out.result = AtomicWriteResult::Exists;
      return out;
    }
    return fail(ErrnoText(err));
  }
  // Make the rename itself durable; a failure here no longer risks the file's content.
  const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return out;
}

}  // namespace marvolen
