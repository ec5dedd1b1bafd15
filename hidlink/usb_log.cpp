/*
 * Formats trace text and delivers it to standard output and the log file as the current settings
 * say. WriteF formats without the lock and passes the result to Write, which holds the lock
 * through both outputs, so texts from two threads do not mix.
 */
#include "hidlink/usb_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace marvolen::hidlink {

void UsbLog::Configure(bool console, bool file, const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  console_ = console;
  file_ = file;
  path_ = path;
}

bool UsbLog::Console() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return console_;
}

bool UsbLog::File() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return file_;
}

std::string UsbLog::Path() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return path_;
}

void UsbLog::Write(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // F_GETFD fails on a closed descriptor, and the console output is then skipped.
  if (console_ && fcntl(STDOUT_FILENO, F_GETFD) != -1) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
  }
  if (file_ && !path_.empty()) {
    // Created readable by its owner only, like the program's own log.
    std::FILE* f = nullptr;
    const int fd = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    // After a successful fdopen the stream owns fd and fclose closes it; only a failed fdopen
    // leaves it to be closed here.
    if (fd >= 0 && (f = ::fdopen(fd, "a+")) == nullptr) ::close(fd);
    if (f != nullptr) {
      std::fprintf(f, "%s", text.c_str());
      std::fclose(f);
    }
  }
}

void UsbLog::WriteF(const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up args, so a second pass needs its own copy.
  va_copy(again, args);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    return;
  }
  // n leaves out the terminating zero: 511 characters fit in small, 512 need a vector of 513.
  if (static_cast<size_t>(n) < sizeof small) {
    va_end(again);
    Write(small);
    return;
  }
  std::vector<char> big(static_cast<size_t>(n) + 1);
  std::vsnprintf(big.data(), big.size(), format, again);
  va_end(again);
  Write(big.data());
}

}  // namespace marvolen::hidlink
