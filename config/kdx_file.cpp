#include "config/kdx_file.h"

#include "base/atomic_file.h"
#include "base/bounded_file.h"
#include "base/local_time.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace marvolen {

std::string FileExistsQuestion(const std::string& fileName) {
  std::string text = kMsgKdxFileExists;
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

KdxSaveTime SaveTimeOf(const std::tm& local) {
  KdxSaveTime t;
  t.day = static_cast<unsigned>(local.tm_mday);
  t.month = static_cast<unsigned>(local.tm_mon + 1);
  t.year = static_cast<unsigned>(local.tm_year + 1900);
  t.hour = static_cast<unsigned>(local.tm_hour);
  t.minute = static_cast<unsigned>(local.tm_min);
  t.second = static_cast<unsigned>(local.tm_sec);
  return t;
}

KdxSaveTime LocalSaveTime() { return SaveTimeOf(LocalTimeNow()); }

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


bool KdxFileExists(const std::string& path) { return PathExists(path); }

KdxWriteOutcome WriteKdxFile(const std::string& path, const ConfigRecordSet& set,
                             const KdxSaveTime& time, KdxWriteMode mode) {
  KdxWriteOutcome out;
  if (path.empty()) {
    out.result = KdxWriteResult::EmptyName;
    return out;
  }
  const AtomicWriteOutcome written = WriteFileAtomically(
      path, FormatKdx(set, time),
      mode == KdxWriteMode::KeepExisting ? AtomicWriteMode::KeepExisting
      : mode == KdxWriteMode::NewPrivate ? AtomicWriteMode::NewPrivate
                                         : AtomicWriteMode::Replace);
  switch (written.result) {
    case AtomicWriteResult::Ok: break;
    case AtomicWriteResult::Exists: out.result = KdxWriteResult::Exists; break;
    case AtomicWriteResult::Failed:
      out.result = KdxWriteResult::CannotOpen;
      out.detail = written.detail;
      break;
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
