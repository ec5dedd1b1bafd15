#include "config/kdx_file.h"

#include "base/bounded_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace marvolen {

std::string FileExistsQuestion(const std::string& fileName) {
  std::string text = kMsgFileExists;
  const std::size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, fileName);
  return text;
}

const char* KdxWriteMessage(KdxWriteResult result) {
  switch (result) {
    case KdxWriteResult::EmptyName: return kMsgSaveEmptyName;
    case KdxWriteResult::CannotOpen: return kMsgSaveCannotOpen;
    case KdxWriteResult::Ok:
    case KdxWriteResult::Exists: break;
  }
  return "";
}

KdxSaveTime LocalSaveTime() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  KdxSaveTime t;
  t.day = static_cast<unsigned>(tm.tm_mday);
  t.month = static_cast<unsigned>(tm.tm_mon + 1);
  t.year = static_cast<unsigned>(tm.tm_year + 1900);
  t.hour = static_cast<unsigned>(tm.tm_hour);
  t.minute = static_cast<unsigned>(tm.tm_min);
  t.second = static_cast<unsigned>(tm.tm_sec);
  return t;
}

// ---- Writer ----

namespace {

// An identity text as the header prints it: up to its NUL or its full width. A line break
// inside a text (the device sends raw bytes) would push every following line, and with it
// every record, one line down on reading; it is written as a blank instead.
std::string HeaderText(const char* field, std::size_t width) {
  std::string text = FixedText(field, width);
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

void AppendLine(std::string& out, const char* line) {
  out += line;
  out += "\r\n";
}

}  // namespace

std::string FormatKdx(const ConfigRecordSet& set, const KdxSaveTime& time) {
  const DeviceIdentity& id = set.identity;
  std::string out;
  out.reserve(4096);
  char line[96];

  std::snprintf(line, sizeof line, "Date: %02u-%02u-%04u %02u:%02u:%02u", time.day, time.month,
                time.year, time.hour, time.minute, time.second);
  AppendLine(out, line);
  AppendLine(out, "");
  out += "UPS Code: " + HeaderText(id.code, kCodeWidth) + "\r\n";
  out += "UPS Model: " + HeaderText(id.model, kModelWidth) + "\r\n";
  out += "Firmware version: " + HeaderText(id.firmware, kFirmwareWidth) + "\r\n";
  std::snprintf(line, sizeof line, "Input/Output configuration: %u", id.ioConfiguration);
  AppendLine(out, line);
  std::snprintf(line, sizeof line, "UPS Type: %u", id.upsType);
  AppendLine(out, line);
  std::snprintf(line, sizeof line, "Battery Benches: %u", id.batteryBenches);
  AppendLine(out, line);
  std::snprintf(line, sizeof line, "Battery Number for Bench: %u", id.batteriesPerBench);
  AppendLine(out, line);
  out += "Firmware DSP: " + HeaderText(id.dspFirmware, kDspFirmwareWidth) + "\r\n";
  AppendLine(out, "");

  for (unsigned i = 0; i < kRecordCount; ++i) {
    const uint16_t v = set.records[i];
    std::snprintf(line, sizeof line, "[%03u] %3u %3u", i, static_cast<unsigned>(v >> 8),
                  static_cast<unsigned>(v & 0xFFu));
    AppendLine(out, line);
  }
  std::snprintf(line, sizeof line, "[256] %3u %3u", static_cast<unsigned>(set.RecordSum >> 8),
                static_cast<unsigned>(set.RecordSum & 0xFFu));
  AppendLine(out, line);
  return out;
}

// ---- Reader ----

namespace {

// Splits a text the way a line read of at most 999 characters does: a read ends after a line
// break or after 999 characters, so an over-long line counts as several lines. CR LF counts as
// one line break, so LF files and CR LF files give the same lines.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  // The next line without its line break; false at the end of the text.
  bool Next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    const std::size_t rest = text_.size() - pos_;
    const std::size_t window = rest < kKdxReadChunk ? rest : kKdxReadChunk;
    const std::size_t nl = text_.substr(pos_, window).find('\n');
    std::size_t take;
    bool hadBreak = false;
    if (nl != std::string_view::npos) {
      take = nl + 1;
      hadBreak = true;
    } else {
      take = window;
      // A CR at the very end of a full read belongs to the CR LF that follows.
      if (take == kKdxReadChunk && pos_ + take < text_.size() && text_[pos_ + take - 1] == '\r' &&
          text_[pos_ + take] == '\n') {
        ++take;
        hadBreak = true;
      }
    }
    line = text_.substr(pos_, take);
    pos_ += take;
    if (hadBreak) {
      line.remove_suffix(1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// A line is a C string to the format: a NUL ends it.
std::string_view UpToNul(std::string_view s) {
  const std::size_t nul = s.find('\0');
  return nul == std::string_view::npos ? s : s.substr(0, nul);
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The decimal number at the start of s (leading blanks skipped, optional sign, digits up to the
// first non-digit), modulo 256. No digits give 0. Any length of digits is safe.
uint8_t NumberMod256(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  unsigned v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
    v = (v * 10u + static_cast<unsigned>(s[i] - '0')) & 0xFFu;
  if (negative) v = (0x100u - v) & 0xFFu;
  return static_cast<uint8_t>(v);
}

// Bytes of a record row: the high byte is the number starting at column 5 and ending before
// column 9, the low byte the number starting at column 9. Columns past the end count as absent.
void RowBytes(std::string_view row, uint8_t& high, uint8_t& low) {
  high = row.size() > 5 ? NumberMod256(row.substr(5, 4)) : 0;
  low = row.size() > 9 ? NumberMod256(row.substr(9)) : 0;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

void ParseKdx(std::string_view text, ConfigRecordSet& set) {
  set.Clear();
  DeviceIdentity& id = set.identity;
  LineReader reader(text);
  std::string_view raw;
  for (int lineNo = 1; lineNo <= kKdxLineCount && reader.Next(raw); ++lineNo) {
    if (lineNo == 1) continue;  // the save time is never read back
    const std::string_view line = UpToNul(raw);
    if (!line.empty() && line[0] == '[') {
      uint8_t high, low;
      RowBytes(line, high, low);
      const uint16_t value = static_cast<uint16_t>(high << 8 | low);
      if (lineNo >= kKdxFirstRecordLine && lineNo < kKdxSumLine)
        set.records[static_cast<std::size_t>(lineNo - kKdxFirstRecordLine)] = value;
      else if (lineNo == kKdxSumLine)
        set.RecordSum = value;
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view value =
        colon + 2 <= line.size() ? line.substr(colon + 2) : std::string_view();
    switch (lineNo) {
      case 3: id.SetCode(value); break;
      case 4: id.SetModel(value); break;
      case 5: id.SetFirmware(value); break;
      case 6: id.ioConfiguration = NumberMod256(value); break;
      case 7: id.upsType = NumberMod256(value); break;
      case 8: id.batteryBenches = NumberMod256(value); break;
      case 9: id.batteriesPerBench = NumberMod256(value); break;
      case 10: id.SetDspFirmware(value); break;
      default: break;
    }
  }
}

namespace {

bool HasDigit(std::string_view s) {
  for (char c : s)
    if (c >= '0' && c <= '9') return true;
  return false;
}

// A row with both its numbers: "[nnn]" then a number in the high byte's columns 5 to 8 and one
// from column 9 on.
bool IsCompleteRow(std::string_view line) {
  return !line.empty() && line[0] == '[' && line.size() > 9 && HasDigit(line.substr(5, 4)) &&
         HasDigit(line.substr(9));
}

}  // namespace

KdxCompleteness CheckKdxCompleteness(std::string_view text) {
  KdxCompleteness report;
  LineReader reader(text);
  std::string_view raw;
  for (int lineNo = 1; lineNo <= kKdxLineCount && reader.Next(raw); ++lineNo) {
    report.lines = lineNo;
    if (lineNo < kKdxFirstRecordLine) continue;
    const std::string_view line = UpToNul(raw);
    const bool complete = IsCompleteRow(line);
    uint8_t high = 0, low = 0;
    if (!line.empty() && line[0] == '[') RowBytes(line, high, low);
    if (lineNo == kKdxSumLine) {
      report.sumRow = complete;
      report.storedSum = static_cast<uint16_t>(high << 8 | low);
      continue;
    }
    if (complete)
      ++report.rows;
    else if (report.firstBadRowLine == 0)
      report.firstBadRowLine = lineNo;
    report.rowSum = static_cast<uint16_t>(report.rowSum + high + low);
  }
  // A file cut inside a row: that row counts with the missing lines.
  if (report.lines < kKdxLineCount && report.firstBadRowLine == report.lines) {
    --report.lines;
    report.firstBadRowLine = 0;
  }
  return report;
}

std::string KdxCompletenessProblem(const KdxCompleteness& r, const std::string& name) {
  const std::string file = "File " + name;
  if (r.lines < kKdxLineCount)
    return file + " is incomplete: lines " + std::to_string(r.lines + 1) + " to " +
           std::to_string(kKdxLineCount) + " are missing and read as 0";
  if (r.firstBadRowLine != 0)
    return file + " is damaged: line " + std::to_string(r.firstBadRowLine) +
           " is not a complete record row \"[nnn] hhh lll\" (" +
           std::to_string(kRecordCount - r.rows) + " such lines; a missing number reads as 0)";
  if (!r.sumRow)
    return file + " is damaged: the record sum row (line 268) is not a complete row";
  if (!r.sumMatches())
    return file + " is damaged: its record sum (" + std::to_string(r.storedSum) +
           ") does not match its records (" + std::to_string(r.rowSum) + ")";
  return std::string();
}

uint16_t RowSumOf(const ConfigRecordSet& set) {
  uint16_t sum = 0;
  for (const uint16_t v : set.records) sum = static_cast<uint16_t>(sum + (v >> 8) + (v & 0xFFu));
  return sum;
}

bool LooksLikeKdx(std::string_view text) {
  LineReader reader(text);
  std::string_view line;
  bool firstOk = false;
  bool anyRow = false;
  for (int lineNo = 1; lineNo <= kKdxLineCount && reader.Next(line); ++lineNo) {
    if (line.find('\0') != std::string_view::npos) return false;
    if (lineNo == 1) {
      firstOk = StartsWith(line, "Date:");
      if (!firstOk) return false;
    } else if (lineNo >= kKdxFirstRecordLine && !line.empty() && line[0] == '[') {
      anyRow = true;
    }
  }
  return firstOk && anyRow;
}

// ---- Files ----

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

bool KdxFileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

KdxWriteOutcome WriteKdxFile(const std::string& path, const ConfigRecordSet& set,
                             const KdxSaveTime& time, KdxWriteMode mode) {
  KdxWriteOutcome out;
  if (path.empty()) {
    out.result = KdxWriteResult::EmptyName;
    return out;
  }
  auto fail = [&out](const std::string& detail) {
    out.result = KdxWriteResult::CannotOpen;
    out.detail = detail;
    return out;
  };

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
  const bool keep = mode == KdxWriteMode::KeepExisting;
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (keep && (exists || ::lstat(path.c_str(), &lst) == 0)) {
    out.result = KdxWriteResult::Exists;
    return out;
  }
  if (exists && !S_ISREG(st.st_mode)) return fail("not a regular file");

  const std::size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);

  RemoveStaleTempFiles(dir);

  // The temporary file lives in the target's folder so the final rename stays on one file
  // system and is atomic. It is readable by its owner only until it is complete; then it takes
  // the mode of the file it replaces, or the usual mode of a new file.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = dir + "." + base + ".tmp" + std::to_string(::getpid()) + "-" +
           std::to_string(g_tempCounter.fetch_add(1));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return fail(ErrnoText(errno));
  }
  if (fd < 0) return fail("no free temporary file name");

  const std::string text = FormatKdx(set, time);
  int err = 0;
  if (!WriteAll(fd, text.data(), text.size())) err = errno;
  if (!err && ::fchmod(fd, exists ? (st.st_mode & 07777) : NewFileMode()) != 0) err = errno;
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
      out.result = KdxWriteResult::Exists;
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

bool LoadKdxText(const std::string& path, std::string& text, std::string* error) {
  // The reader never looks past line 268, and a line read takes at most 999 characters (one
  // more when a CR LF straddles the limit), so this much of the file holds all it can use.
  // Opened without blocking and only as a regular file: a FIFO or a device is refused at once.
  const std::size_t limit = static_cast<std::size_t>(kKdxLineCount) * (kKdxReadChunk + 1);
  std::string why;
  if (ReadBoundedFile(path, limit, text, &why, true) != BoundedReadStatus::Ok) {
    if (error) *error = why;
    text.clear();
    return false;
  }
  return true;
}

KdxReadOutcome ReadKdxFile(const std::string& path, ConfigRecordSet& set, ConfigContext& context) {
  KdxReadOutcome out;
  std::string text;
  if (!LoadKdxText(path, text, &out.detail)) {
    out.result = KdxReadResult::CannotOpen;
    return out;
  }
  ParseKdx(text, set);
  out.completeness = CheckKdxCompleteness(text);
  context.NominalBatteryVoltage = set[BatteryVoltage];
  return out;
}

}  // namespace marvolen
