#include "base/debug_log.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/local_time.h"

namespace marvolen {
namespace {

struct LogState {
  std::mutex mutex;
  std::atomic<bool> debugMode{false};
  std::FILE* console = stdout;
  std::string programFolder;
  std::string dataFolder;
  // The log file stays open between lines; it is opened (and its folders made) again only when
  // the folder changes or debug mode is switched.
  int logFd = -1;
  std::string logPath;
};

LogState& State() {
  static LogState state;
  return state;
}

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// Opens the log file for appending, creating it when missing. The one place the log file is
// opened.
int OpenLogFile(const std::string& path) {
  int fd;
  do {
    // The log holds the trace of every exchange: readable by its owner only.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  // A file made earlier, by hand or by an older version, is made private as well.
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) ::fchmod(fd, st.st_mode & 0700);
  return fd;
}

// Closes the open log file, if any; the caller holds the state's lock.
void CloseLogFile(LogState& s) {
  if (s.logFd >= 0) ::close(s.logFd);
  s.logFd = -1;
  s.logPath.clear();
}

// Creates every missing folder of the path (like mkdir -p); failures are left to the open.
void MakeFolders(const std::string& folder) {
  std::string partial;
  for (size_t i = 0; i < folder.size(); ++i) {
    partial += folder[i];
    if ((folder[i] == '/' && i > 0) || i + 1 == folder.size()) ::mkdir(partial.c_str(), 0755);
  }
}

// Pending trace entries: up to 17 bytes with their direction and mask.
struct TraceEntry {
  std::uint8_t value;
  bool sent;
  bool masked;
};
constexpr int kTraceLineEntries = 17;
TraceEntry g_trace[kTraceLineEntries];
int g_traceCount = 0;

void FlushTrace(const char* tail) {
  std::string line;
  line.reserve(kTraceLineEntries * 4 + 8);
  char entry[8];
  for (int i = 0; i < g_traceCount; ++i) {
    const TraceEntry& e = g_trace[i];
    if (e.masked)
      std::snprintf(entry, sizeof entry, "%s**", e.sent ? "->" : "<-");
    else
      std::snprintf(entry, sizeof entry, "%s%2.2X", e.sent ? "->" : "<-", e.value);
    line += entry;
  }
  line += tail;
  line += "\n\r";
  g_traceCount = 0;
  DebugLog(line);
}

}  // namespace

void InitProcessFolders() {
  char exe[4096];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string program;
  if (n > 0) {
    exe[n] = '\0';
    program = exe;
    program.erase(program.rfind('/') + 1);
  }
  std::string data;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    data = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    data = std::string(home) + "/.local/share";
  } else {
    data = "/tmp";
  }
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.programFolder = program;
  s.dataFolder = WithSlash(data) + "Ardentel/";
}

const std::string& ProgramFolder() { return State().programFolder; }
const std::string& DataFolder() { return State().dataFolder; }

void SetProgramFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().programFolder = WithSlash(folder);
  CloseLogFile(State());
}

void SetDataFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().dataFolder = WithSlash(folder);
  CloseLogFile(State());
}

void SetDebugMode(bool on) {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.debugMode = on;
  CloseLogFile(s);
}
bool DebugMode() { return State().debugMode; }
void SetDebugConsole(std::FILE* stream) { State().console = stream; }

std::string DebugLogPath() {
  return DataFolder() + "debugmarvolenconfig.log";
}

void DebugLog(const std::string& text) {
  LogState& s = State();
  if (!s.debugMode) return;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.console) {
    std::fwrite(text.data(), 1, text.size(), s.console);
    std::fflush(s.console);
  }
  if (s.logFd < 0) {
    const std::string& folder = s.dataFolder;
    if (folder.empty()) return;
    MakeFolders(folder);
    s.logPath = folder + "debugmarvolenconfig.log";
    s.logFd = OpenLogFile(s.logPath);
    if (s.logFd < 0) {
      // Not writable now: dropped, and tried again with the next line.
      s.logPath.clear();
      return;
    }
  }
  // One write of the whole text; the file is opened for appending, so lines never interleave.
  ssize_t n;
  do {
    n = ::write(s.logFd, text.data(), text.size());
  } while (n < 0 && errno == EINTR);
}

void DebugLogF(const char* format, ...) {
  if (!DebugMode()) return;
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  DebugLog(buffer);
}

void TraceHeader(const std::string& text) {
  TraceByte(0, TraceFlush);
  const std::tm local = LocalTimeNow();
  char date[16];
  char clock[16];
  std::snprintf(date, sizeof date, "%02d\\%02d", local.tm_mon + 1, local.tm_mday);
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  DebugLog(" " + std::string(date) + " " + clock + "  " + text + "  \n");
}

void TraceByte(std::uint8_t value, int kind, bool masked) {
  switch (kind) {
    case TraceReceived:
    case TraceSent:
      g_trace[g_traceCount++] = TraceEntry{value, kind == TraceSent, masked};
      if (g_traceCount == kTraceLineEntries) FlushTrace("");
      break;
    case TraceFlush:
      FlushTrace("");
      break;
    case TraceEndOfReply:
      FlushTrace(" ...");
      break;
    default:
      break;
  }
}

}  // namespace marvolen
