/*
 * Reads a regular file into memory up to a byte limit, and tells beforehand whether a path can be
 * written. The reader checks the kind by name, opens, checks again on the descriptor, then counts
 * the bytes as they arrive; unless it returns Ok, text is left empty. The two target checks return
 * a reason or an empty string, and their answer holds only for the moment of the call, so the
 * write itself can still fail.
 */
#include "base/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace marvolen {

std::string FileKindText(unsigned mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISREG(mode)) return "a regular file";
  return "not a regular file";
}

BoundedReadStatus ReadBoundedFile(const std::string& path, std::size_t maxBytes, std::string& text,
                                  std::string* reason, bool prefixOnly) {
  text.clear();
  auto fail = [reason](const std::string& why) {
    if (reason) *reason = why;
    return BoundedReadStatus::Failed;
  };
  if (path.empty()) return fail("empty file name");
  // The kind is named before opening: a socket cannot be opened at all, and a device or FIFO
  // need not be.
  struct stat before {};
  // A failing stat is passed over here: the open below reports the error and tells Missing from
  // Failed.
  if (::stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode))
    return fail("not a regular file (" + FileKindText(before.st_mode) + ")");
  // O_NONBLOCK: opening a FIFO without a writer, or a device, returns at once.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      if (reason) *reason = std::strerror(ENOENT);
      return BoundedReadStatus::Missing;
    }
    return fail(std::strerror(errno));
  }
  struct stat st {};
  // The name may have come to mean another file since the stat; fstat describes the one really
  // opened.
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close may change errno.
    const int err = errno;
    ::close(fd);
    return fail(std::strerror(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail("not a regular file (" + FileKindText(st.st_mode) + ")");
  }
  const auto tooLarge = [&] {
    return fail("file too large (more than " + std::to_string(maxBytes) + " bytes)");
  };
  if (!prefixOnly && static_cast<unsigned long long>(st.st_size) > maxBytes) {
    ::close(fd);
    return tooLarge();
  }
  // The size may change while reading: the bound holds for what is read, not for fstat.
  char buf[8192];
  for (;;) {
    // With prefixOnly and maxBytes 10000, full reads ask for 8192, then 1808, then want is 0 and
    // the loop ends. Otherwise whole buffers are asked for, so that a byte past the limit is
    // noticed.
    const std::size_t want =
        prefixOnly ? std::min(sizeof buf, maxBytes - text.size()) : sizeof buf;
    if (want == 0) break;
    const ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      text.clear();
      return fail(std::strerror(err));
    }
    if (n == 0) break;
    // Tested before appending, so text never grows past maxBytes; a file of exactly that size
    // passes.
    if (text.size() + static_cast<std::size_t>(n) > maxBytes) {
      ::close(fd);
      text.clear();
      return tooLarge();
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return BoundedReadStatus::Ok;
}

std::string WriteTargetProblem(const std::string& path) {
  if (path.empty()) return "empty file name";
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return "not a regular file (" + FileKindText(st.st_mode) + ")";
  } else if (errno != ENOENT) {
    return std::strerror(errno);
  }
  // The file is written beside the target and renamed over it: its folder must take new files.
  std::string target = path;
  struct stat lst {};
  if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    // The rename takes place in the folder of the file the link points to, so that folder is
    // checked. A dangling link does not resolve, and its own folder is used instead.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  const std::size_t slash = target.rfind('/');
  // "a.ini" gives ".", "/a.ini" gives "/" and "/etc/a.ini" gives "/etc".
  const std::string folder =
      slash == std::string::npos ? std::string(".") : (slash == 0 ? "/" : target.substr(0, slash));
  struct stat fst {};
  if (::stat(folder.c_str(), &fst) != 0)
    return "folder " + folder + ": " + std::strerror(errno);
  if (!S_ISDIR(fst.st_mode)) return "folder " + folder + ": not a directory";
  // Replacing by rename needs write and search rights on the folder; the old file's own write
  // permission does not matter.
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return "folder " + folder + ": " + std::strerror(errno);
  return std::string();
}

std::string StreamTargetProblem(const std::string& path) {
  if (path.empty()) return "empty file name";
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return "not a regular file (" + FileKindText(st.st_mode) + ")";
    // Writing in place needs permission on the file itself, so its folder is not examined.
    if (::access(path.c_str(), W_OK) != 0) return std::strerror(errno);
    return std::string();
  }
  if (errno != ENOENT) return std::strerror(errno);
  const std::size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string(".") : (slash == 0 ? "/" : path.substr(0, slash));
  struct stat fst {};
  if (::stat(folder.c_str(), &fst) != 0) return "folder " + folder + ": " + std::strerror(errno);
  if (!S_ISDIR(fst.st_mode)) return "folder " + folder + ": not a directory";
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return "folder " + folder + ": " + std::strerror(errno);
  return std::string();
}

}  // namespace marvolen
