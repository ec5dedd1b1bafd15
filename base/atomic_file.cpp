#include "base/atomic_file.h"

#include <fcntl.h>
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
  const bool keep = mode != AtomicWriteMode::Replace;
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (keep && (exists || ::lstat(path.c_str(), &lst) == 0)) {
    out.result = AtomicWriteResult::Exists;
    return out;
  }
  if (exists && !S_ISREG(st.st_mode)) return fail("not a regular file");

  const std::size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);

  // The temporary file lives in the target's folder so the final rename stays on one file
  // system and is atomic. Created with 0666 so the umask gives a new file its usual mode (0600
  // for a private file).
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = dir + "." + base + ".tmp" + std::to_string(::getpid()) + "-" +
           std::to_string(g_tempCounter.fetch_add(1));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                mode == AtomicWriteMode::NewPrivate ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) return fail(ErrnoText(errno));
  }
  if (fd < 0) return fail("no free temporary file name");

  int err = 0;
  if (!WriteAll(fd, content.data(), content.size())) err = errno;
  if (!err && exists && ::fchmod(fd, st.st_mode & 07777) != 0) err = errno;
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
