/*
 * Turns raw device replies into battery and output values, builds the requests for the discharge
 * test and the manual charge, checks the numbers typed by the operator and stores test samples in
 * a text file. Decoding rests on ReplyNibbles, which yields 0 for a field it cannot read, so the
 * decoders have no error path of their own. ReadMonitorSample performs the two exchanges and
 * decodes only when both succeed. RecordHeader and RecordLine produce the text that RecordFile
 * writes, and RecordFile must be opened before its first Write.
 */
#include "device/battery_readings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/bounded_file.h"

namespace marvolen {

unsigned ReplyNibbles(const std::uint8_t* reply, std::size_t size, std::size_t offset, int digits) {
  // A non-positive digit count is rejected before the cast, where a negative one would become a
  // huge size. The 0 returned here looks the same as a field that really holds 0.
  if (!reply || digits <= 0 || offset + static_cast<std::size_t>(digits) > size) return 0;
  const auto value =
      ParseNibbles(std::string_view(reinterpret_cast<const char*>(reply) + offset, digits));
  return value ? static_cast<unsigned>(*value) : 0;
}

namespace {
// Volts of a battery half: value x 20 x 0.01, kept in single precision as the device's tool does.
float VoltsOf(unsigned value) { return static_cast<float>(value * 20 * 0.01); }
// A raw value of 125 gives 12.5 A; in VoltsOf a raw 1200 gives 1200 x 20 x 0.01 = 240 V.
float AmperesOf(unsigned value) { return static_cast<float>(value * 0.1); }
}  // namespace

BatteryMeasurements DecodeMeasurements(const std::uint8_t* reply, std::size_t size) {
  BatteryMeasurements m;
  // The status is a plain byte, not nibble characters, so it needs its own length check; it stays
  // 0 in a shorter reply.
  if (reply && size > 11) m.testStatus = reply[11];
  m.vbatPlus = VoltsOf(ReplyNibbles(reply, size, 20, 3));
  m.vbatMinus = VoltsOf(ReplyNibbles(reply, size, 23, 3));
  m.ibatPlus = AmperesOf(ReplyNibbles(reply, size, 59, 3));
  m.ibatMinus = AmperesOf(ReplyNibbles(reply, size, 62, 3));
  return m;
}

// Sends DS first and RS only if DS succeeded. On a failure the sample carries the result of the
// failed exchange and zeroed readings, even when the DS reply was good, so callers must test ok()
// before using the values.
MonitorSample ReadMonitorSample(DeviceSession& session) {
  MonitorSample out;
  const ExchangeOutcome ds = session.Exchange(RequestDS(), kMeasurementReplyBytes);
  out.result = ds.result;
  if (!ds.ok()) return out;
  const ExchangeOutcome rs = session.Exchange(RequestRS(), kStatusReplyBytes);
  out.result = rs.result;
  if (!rs.ok()) return out;
  out.battery = DecodeMeasurements(ds.reply.data(), ds.reply.size());
  out.status = DecodeOutputStatus(rs.reply.data(), rs.reply.size());
  return out;
}

OutputStatus DecodeOutputStatus(const std::uint8_t* reply, std::size_t size) {
  OutputStatus s;
  // Only the full-length answer is averaged over the three fields. Loads of 50, 52 and 60 sum to
  // 162 and give 54.0; the float division keeps thirds that an integer one would drop.
  if (size == kStatusReplyBytes) {
    const unsigned sum = ReplyNibbles(reply, size, 24, 2) + ReplyNibbles(reply, size, 52, 2) +
                         ReplyNibbles(reply, size, 60, 2);
    s.load = static_cast<float>(sum) / 3.0f;
  } else {
    s.load = static_cast<float>(ReplyNibbles(reply, size, 24, 2));
  }
  s.capacity = static_cast<int>(ReplyNibbles(reply, size, 36, 2));
  s.batteryTime = static_cast<int>(ReplyNibbles(reply, size, 38, 3));
  return s;
}

ChargeCounter DecodeChargeCounter(const std::uint8_t* reply, std::size_t size) {
  ChargeCounter c;
  c.hours = ReplyNibbles(reply, size, 7, 2);
  c.minutes = ReplyNibbles(reply, size, 9, 2);
  c.seconds = ReplyNibbles(reply, size, 11, 2);
  return c;
}

std::string CounterText(unsigned hours, unsigned minutes, unsigned seconds) {
  // Three 10-digit numbers, two colons and the terminator take 33 characters, so 40 hold any
  // input. Two digits are a minimum width: 240 hours print as "240:00:00".
  char text[40];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", hours, minutes, seconds);
  return text;
}

std::string SecondsCounterText(int seconds) {
  // Negative input counts as 0. For 3725 seconds the parts are 1, 62 % 60 = 2 and 5, which gives
  // "01:02:05".
  const unsigned s = seconds < 0 ? 0u : static_cast<unsigned>(seconds);
  return CounterText(s / 3600, s / 60 % 60, s % 60);
}

Frame RequestDischargeParameterRead() { return FixedRequestFrame(FixedDischargeParameter); }

// Needs the complete GM answer of the same record: its two low characters are copied as they came,
// without decoding, and one that the reply does not reach is sent as '0'.
Frame RequestDischargeParameterWrite(const std::uint8_t* gmReply, std::size_t size) {
  std::string data = "1005";
  data += '0';
  // ':' follows '9' in ASCII and stands for the nibble 10, so "0:" is the high byte 0x0A.
  data += ':';
  data += size > 9 ? static_cast<char>(gmReply[9]) : '0';
  data += size > 10 ? static_cast<char>(gmReply[10]) : '0';
  return BuildRequest("SM", data);
}

Frame RequestDischargeTestStart() { return FixedRequestFrame(FixedBatteryTestToEnd); }
Frame RequestDischargeTestStop() { return RequestTC(); }
Frame RequestChargeStart(unsigned hours, unsigned volts, unsigned percent) {
  return RequestCFStart(hours, volts, percent);
}
Frame RequestChargeStop() { return RequestCFStop(); }
Frame RequestChargeRead() { return RequestCFStatus(); }

std::optional<int> ParseWholeNumber(std::string_view text, int min, int max) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  // At most 12 characters, sign included, keep the value well inside long long, so strtoll cannot
  // overflow and the range test below sees the true number.
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::size_t i = 0;
  if (text[0] == '+' || text[0] == '-') i = 1;
  if (i == text.size()) return std::nullopt;
  for (std::size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return std::nullopt;
  // The copy supplies the terminating NUL that strtoll needs and a string_view does not promise.
  const long long value = std::strtoll(std::string(text).c_str(), nullptr, 10);
  if (value < min || value > max) return std::nullopt;
  return static_cast<int>(value);
}

namespace {
bool IsBlank(std::string_view text) {
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}
}  // namespace

std::optional<int> DischargeMinutesOf(std::string_view text) {
  if (IsBlank(text)) return 0;
  return ParseWholeNumber(text, 0, kMaxMinutes);
}

std::optional<int> ExtraRecordingMsOf(std::string_view text) {
  if (IsBlank(text)) return 60000;
  const std::optional<int> minutes = ParseWholeNumber(text, 0, kMaxMinutes);
  if (!minutes) return std::nullopt;
  // 0 becomes 1 ms, so the result is never 0. The largest entry, 9999 minutes, gives 599,940,000
  // ms, which still fits an int.
  return *minutes == 0 ? 1 : *minutes * 60000;
}

// Stops at the first field that fails, and `out` is written only when all three pass, so the
// caller's earlier settings survive a rejected entry.
ChargeSettingsCheck CheckChargeSettings(std::string_view voltage, std::string_view current,
                                        std::string_view time, ChargeSettings& out) {
  const auto v = ParseWholeNumber(voltage, 260, 300);
  if (!v) return ChargeSettingsCheck::Voltage;
  const auto c = ParseWholeNumber(current, 3, 50);
  if (!c) return ChargeSettingsCheck::Current;
  const auto t = ParseWholeNumber(time, 1, 240);
  if (!t) return ChargeSettingsCheck::Time;
  out = ChargeSettings{*v, *c, *t};
  return ChargeSettingsCheck::Ok;
}

const char* ChargeSettingsMessage(ChargeSettingsCheck check) {
  switch (check) {
    case ChargeSettingsCheck::Ok: return "";
    case ChargeSettingsCheck::Voltage: return kMsgVoltageNotAdmissible;
    case ChargeSettingsCheck::Current: return kMsgCurrentNotAdmissible;
    case ChargeSettingsCheck::Time: return kMsgTimeNotAdmissible;
  }
  return "";
}

// The columns must keep the order and the single-side omissions of RecordLine, or the headings no
// longer match the values below them.
std::string RecordHeader(bool singleSide) {
  return singleSide ? "Date\tTime\tVbat+\tIbat+\tOutLoad\tBatCap\tBatTime\r\n"
                    : "Date\tTime\tVbat+\tVbat-\tIbat+\tIbat-\tOutLoad\tBatCap\tBatTime\r\n";
}

// The currents come from the parameters, not from sample.battery, so the caller decides what is
// recorded. The other values are taken from the sample.
std::string RecordLine(const DischargeSample& sample, float ibatPlus, float ibatMinus,
                       bool singleSide) {
  std::string line;
  char field[64];
  // Appends whatever `field` holds at the moment of the call, so each snprintf must be followed by
  // its add() before the buffer is reused.
  auto add = [&line, &field]() {
    line += field;
    line += '\t';
  };
  const std::tm& t = sample.time;
  std::snprintf(field, sizeof field, "%02u/%02u/%04u", static_cast<unsigned>(t.tm_mday),
                static_cast<unsigned>(t.tm_mon + 1), static_cast<unsigned>(t.tm_year + 1900));
  add();
  std::snprintf(field, sizeof field, "%02u:%02u:%02u", static_cast<unsigned>(t.tm_hour),
                static_cast<unsigned>(t.tm_min), static_cast<unsigned>(t.tm_sec));
  add();
  std::snprintf(field, sizeof field, "%.1f", static_cast<double>(sample.battery.vbatPlus));
  add();
  if (!singleSide) {
    std::snprintf(field, sizeof field, "%.1f", static_cast<double>(sample.battery.vbatMinus));
    add();
  }
  std::snprintf(field, sizeof field, "%.1f", static_cast<double>(ibatPlus));
  add();
  if (!singleSide) {
    std::snprintf(field, sizeof field, "%.1f", static_cast<double>(ibatMinus));
    add();
  }
  std::snprintf(field, sizeof field, "%.1f", static_cast<double>(sample.output.load));
  add();
  std::snprintf(field, sizeof field, "%d", sample.output.capacity);
  add();
  std::snprintf(field, sizeof field, "%d", sample.output.batteryTime);
  add();
  line += "\r\n";
  return line;
}

// Takes the error number as an argument because a cleanup call between the failure and this one
// may change errno. Returning false lets callers end with `return Fail(...)`.
bool RecordFile::Fail(int error) {
  error_ = std::strerror(error);
  return false;
}

bool RecordFile::Open(const std::string& path) {
  Close();
  error_.clear();
  if (path.empty()) {
    error_ = "empty file name";
    return false;
  }
  // Not a regular file: refused before opening, so a FIFO without a reader never blocks and a
  // device is never written to.
  struct stat st {};
  // A failing stat is not an error here: the file may simply not exist yet, and open() then
  // creates it or reports the reason.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    error_ = "not a regular file (" + FileKindText(st.st_mode) + ")";
    return false;
  }
  // O_NONBLOCK covers a FIFO put in place after the stat above: opening it for writing without a
  // reader then fails instead of waiting.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                        0666);
  if (fd < 0) return Fail(errno);
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return Fail(err);
  }
  if (!S_ISREG(st.st_mode)) {  // replaced between the check and the opening
    ::close(fd);
    error_ = "not a regular file (" + FileKindText(st.st_mode) + ")";
    return false;
  }
  // Set only after all checks have passed, so a failed Open leaves IsOpen() false.
  fd_ = fd;
  path_ = path;
  size_ = 0;
  return true;
}

bool RecordFile::Write(const std::string& line) {
  if (fd_ < 0) {
    if (error_.empty()) error_ = "the file is not open";
    return false;
  }
  std::size_t done = 0;
  // write() may take only part of the line, so the loop continues from `done`. An interrupted call
  // is repeated, and a return of 0 is reported as EIO rather than retried forever.
  while (done < line.size()) {
    const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved before the truncation, which may change errno. If 30 bytes of a line went out after
      // 120 complete ones, the file is cut back to 120. The seek is needed because ftruncate
      // leaves the file position at 150, and the next write would leave a gap.
      const int err = n < 0 ? errno : EIO;
      // The file ends with the last complete line, not with a part of this one.
      if (done > 0 && ::ftruncate(fd_, static_cast<off_t>(size_)) == 0)
        ::lseek(fd_, static_cast<off_t>(size_), SEEK_SET);
      return Fail(err);
    }
    done += static_cast<std::size_t>(n);
  }
  size_ += line.size();
  return true;
}

bool RecordFile::Close() {
  if (fd_ < 0) return true;
  const int result = ::close(fd_);
  // Cleared whatever close() returned, so the destructor or a second Close() does not close a
  // number that may by then belong to another file.
  fd_ = -1;
  if (result != 0 && errno != EINTR) return Fail(errno);
  return true;
}

}  // namespace marvolen
