// Turns the diagnostic log on for the life of a test, into a fresh temporary folder, with no
// console copy, and reads back what was written.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "base/debug_log.h"

namespace marvolen {

class LogCapture {
 public:
  LogCapture() {
    char pattern[] = "/tmp/marvolen-log-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    folder_ = made ? made : "/tmp";
    folder_ += "/Ardentel/";
    previousData_ = DataFolder();
    SetDataFolder(folder_);
    SetDebugConsole(nullptr);
    SetDebugMode(true);
  }
  ~LogCapture() {
    SetDebugMode(false);
    SetDebugConsole(stdout);
    std::remove(DebugLogPath().c_str());
    SetDataFolder(previousData_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string Path() const { return folder_ + "debugmarvolenconfig.log"; }
  std::string Text() const {
    std::ifstream in(Path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::string folder_;
  std::string previousData_;
};

}  // namespace marvolen
