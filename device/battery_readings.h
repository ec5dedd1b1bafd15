// Battery measurements of the device and the requests of the battery autonomy test and of the
// manual charge: reply decoders (DS, RS, CF read), request builders, the record file of the
// autonomy test and the checks of the operator's numbers. Pure functions, no I/O except the
// record file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "device/device_session.h"
#include "link/frames.h"

namespace marvolen {

// ---- Replies ----

// Value of `digits` nibble characters at `offset` of a reply; 0 when the reply is too short to
// hold them or a character is not a nibble character.
unsigned ReplyNibbles(const std::uint8_t* reply, std::size_t size, std::size_t offset, int digits);

// The DS answer (70 bytes): test status and the two battery halves.
struct BatteryMeasurements {
  float vbatPlus = 0;   // V
  float vbatMinus = 0;  // V
  float ibatPlus = 0;   // A
  float ibatMinus = 0;  // A
  std::uint8_t testStatus = 0;  // status character (byte 11)
  // Bit 3 of the status character: the battery test runs on the device.
  bool testRunning() const { return (testStatus & 0x08) != 0; }
};
BatteryMeasurements DecodeMeasurements(const std::uint8_t* reply, std::size_t size);

// The RS answer: output load (the mean of the three phases in a 70-byte answer, the first
// phase's value in a shorter one), battery capacity and battery time.
struct OutputStatus {
  float load = 0;        // %
  int capacity = 0;      // as the device sends it
  int batteryTime = 0;   // as the device sends it
};
OutputStatus DecodeOutputStatus(const std::uint8_t* reply, std::size_t size);

// One sample of the battery monitor: the measurements (DS) and the output status (RS) of the
// connected device.
struct MonitorSample {
  ExchangeResult result = ExchangeResult::Ok;  // the exchange that failed, if any
  BatteryMeasurements battery;
  OutputStatus status;
  bool ok() const { return result == ExchangeResult::Ok; }
};
MonitorSample ReadMonitorSample(DeviceSession& session);

// The CF read answer (18 bytes): the charge time counter.
struct ChargeCounter {
  unsigned hours = 0;
  unsigned minutes = 0;
  unsigned seconds = 0;
  bool zero() const { return hours == 0 && minutes == 0 && seconds == 0; }
};
ChargeCounter DecodeChargeCounter(const std::uint8_t* reply, std::size_t size);

// "%02u:%02u:%02u".
std::string CounterText(unsigned hours, unsigned minutes, unsigned seconds);
inline std::string CounterText(const ChargeCounter& c) { return CounterText(c.hours, c.minutes, c.seconds); }
// Seconds as hours, minutes and seconds.
std::string SecondsCounterText(int seconds);

// ---- Requests ----

// GM of record 5, the complete discharge parameter.
Frame RequestDischargeParameterRead();
// SM of record 5 with its high byte set to 0x0A and the low byte of the GM answer (bytes 9 and
// 10) unchanged.
Frame RequestDischargeParameterWrite(const std::uint8_t* gmReply, std::size_t size);
// TB "???": the battery test that runs to the end.
Frame RequestDischargeTestStart();
// TC: stop the battery test.
Frame RequestDischargeTestStop();
// CF start: "1", time (2), voltage (4), current (2) nibble characters.
Frame RequestChargeStart(unsigned hours, unsigned volts, unsigned percent);
Frame RequestChargeStop();
Frame RequestChargeRead();

// ---- Operator numbers ----

// A whole decimal number (optional sign, digits, nothing else, surrounding blanks ignored)
// within [min, max]; nullopt otherwise.
std::optional<int> ParseWholeNumber(std::string_view text, int min, int max);

// "Discharge time (min)": empty or 0 mean no automatic stop (0 returned); nullopt for a text
// that is not a whole number from 0 to kMaxMinutes.
constexpr int kMaxMinutes = 9999;
std::optional<int> DischargeMinutesOf(std::string_view text);
// "Additional rec. (min)" as the extra recording time: empty 60000 ms, "0" 1 ms, n n x 60000 ms;
// nullopt for a text that is not a whole number from 0 to kMaxMinutes.
std::optional<int> ExtraRecordingMsOf(std::string_view text);

constexpr const char* kMsgDischargeTimeInvalid =
    "Discharge time (min) must be a whole number of minutes from 0 to 9999!";
constexpr const char* kMsgRecTimeInvalid =
    "Additional rec. (min) must be a whole number of minutes from 0 to 9999!";

// Manual charge settings.
struct ChargeSettings {
  int volts = 0;
  int percent = 0;
  int hours = 0;
};
enum class ChargeSettingsCheck { Ok, Voltage, Current, Time };
constexpr const char* kMsgVoltageNotAdmissible = "Voltage value not ammissible!";
constexpr const char* kMsgCurrentNotAdmissible = "Current value not ammissible!";
constexpr const char* kMsgTimeNotAdmissible = "Time value not ammissible!";
// Checks voltage (260..300), current (3..50) and time (1..240) in that order; a field that is
// empty or not a whole decimal number fails its check.
ChargeSettingsCheck CheckChargeSettings(std::string_view voltage, std::string_view current,
                                        std::string_view time, ChargeSettings& out);
const char* ChargeSettingsMessage(ChargeSettingsCheck check);

// ---- Record file of the autonomy test ----

// One sample of the autonomy test as recorded.
struct DischargeSample {
  std::tm time{};        // local date and time of the sample
  BatteryMeasurements battery;
  OutputStatus output;
};

// Header line: seven columns in single-side layout, nine in two-side layout; CR LF.
std::string RecordHeader(bool singleSide);
// One record line: date, time, Vbat+, [Vbat-], Ibat+, [Ibat-], load (unscaled), capacity,
// battery time, each followed by a TAB, then CR LF. `ibatPlus`/`ibatMinus` are the currents as
// recorded (0 outside the Run state).
std::string RecordLine(const DischargeSample& sample, float ibatPlus, float ibatMinus,
                       bool singleSide);

// The record file of the autonomy test and the CSV file of the battery monitor: replaced when
// opened, every line handed to the system as it is written, so a crash or a power cut loses at
// most the line being written. A line is written whole or not at all: when the disk is full or
// the file may not grow, the part of the line that went out is cut off again, so the file always
// ends with the last complete line, and Error() says why the write failed.
class RecordFile {
 public:
  RecordFile() = default;
  ~RecordFile() { Close(); }
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Creates `path` or empties the file of that name. Only a regular file is taken: a FIFO, a
  // device or a folder is refused without blocking. False when it cannot be opened (Error()
  // says why).
  bool Open(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }
  // Writes one line; false when it could not be written whole (Error() says why). The file
  // stays open: the caller decides to close it.
  bool Write(const std::string& line);
  // Closes the file; false when the system reports a write error at the close.
  bool Close();
  const std::string& Path() const { return path_; }
  // The system's reason of the last failure ("No space left on device"); empty when none.
  const std::string& Error() const { return error_; }

 private:
  bool Fail(int error);

  int fd_ = -1;
  std::string path_;
  std::string error_;
  unsigned long long size_ = 0;  // bytes of the complete lines written
};

}  // namespace marvolen
