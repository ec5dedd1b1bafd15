// The library's own trace: lines go to standard output and/or to its log file
// ("debugusbconfig.log" in the folder the main program chose). Every file write opens and
// closes the file. Called from both the caller's thread and the reader thread, so the settings
// and the writes are under one lock.
#pragma once

#include <mutex>
#include <string>

namespace marvolen::hidlink {

class UsbLog {
 public:
  void Configure(bool console, bool file, const std::string& path);
  bool Console() const;
  bool File() const;
  std::string Path() const;

  void Write(const std::string& text);
  void WriteF(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  mutable std::mutex mutex_;
  bool console_ = true;
  bool file_ = true;
  std::string path_;
};

}  // namespace marvolen::hidlink
