// The configuration file (.kdx): a text of 268 lines, written with CR LF line ends.
//
//   line 1        "Date: dd-mm-yyyy hh:mm:ss" (save time, local; never read back)
//   line 2        empty
//   lines 3-10    identity: "UPS Code: ", "UPS Model: ", "Firmware version: ",
//                 "Input/Output configuration: ", "UPS Type: ", "Battery Benches: ",
//                 "Battery Number for Bench: ", "Firmware DSP: "
//   line 11       empty
//   lines 12-267  "[nnn] hhh lll": record number, high byte, low byte (decimal, width 3)
//   line 268      "[256] hhh lll": RecordSum
//
// The reader places every value by its line number, not by its label or bracket number, so
// hand-edited files with rows in another order still read by position. It accepts LF and CR LF
// alike, reads at most 999 characters at a time (a longer line counts as several), leaves
// fields of missing lines at zero and never writes outside the set, whatever the input.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "config/record_set.h"

namespace marvolen {

// Messages of the file actions, in the system's own words.
constexpr const char* kMsgSaveEmptyName =
    "Cannot save configuraton file: filename cannot be empty!";
constexpr const char* kMsgSaveCannotOpen =
    "Cannot save configuraton file: filename cannot be open!";
constexpr const char* kMsgKdxFileExists = "%s: File already exist! Do you want replace it?";
constexpr const char* kMsgIncompatibleFile =
    "File .kdx derived from uncompatible UPS! Open new file...";
constexpr const char* kMsgSaveActualData = "Do you want to save actual data?";

// The "file already exists" question with the file name put in place of %s (the name is never
// used as a format).
std::string FileExistsQuestion(const std::string& fileName);

constexpr int kKdxLineCount = 268;
constexpr int kKdxFirstRecordLine = 12;
constexpr int kKdxSumLine = 268;
constexpr std::size_t kKdxReadChunk = 999;  // characters taken by one line read

struct KdxSaveTime {
  unsigned day = 1;
  unsigned month = 1;
  unsigned year = 2000;
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
};
// The save time of a local calendar time.
KdxSaveTime SaveTimeOf(const std::tm& local);
// The local clock now.
KdxSaveTime LocalSaveTime();

// The whole file text for a set, CR LF line ends.
std::string FormatKdx(const ConfigRecordSet& set, const KdxSaveTime& time);

// Zeroes the set and fills it from a file text. Total: any input is accepted.
void ParseKdx(std::string_view text, ConfigRecordSet& set);

// A plausibility test for front ends that want to refuse a file that is clearly not a
// configuration file: line 1 begins with "Date:", the text holds no NUL byte, and at least one
// of lines 12 to 268 begins with "[". The reader itself does not require it.
bool LooksLikeKdx(std::string_view text);

// How complete a file text is, for front ends that must not send a cut or damaged file to a
// device. The reader itself reads any text (missing lines leave zeros); this tells what it had.
// Completeness is a matter of structure only: 268 lines, a complete row "[nnn] hhh lll" on each
// of lines 12 to 267 and a complete record sum row on line 268. The sum row's value plays no
// part: it holds the sum of the records as they stood after the last download (65535 for a file
// made from the defaults), so every file saved after an edit holds a sum that differs from its
// rows, as it should.
struct KdxCompleteness {
  int lines = 0;             // lines present, at most 268
  int rows = 0;              // complete record rows on lines 12 to 267 (256 in a whole file)
  bool sumRow = false;       // line 268 is a complete row
  uint16_t storedSum = 0;    // the sum row's value (0 when missing)
  uint16_t rowSum = 0;       // sum of the high and low bytes of the rows present, modulo 65536
  int firstBadRowLine = 0;   // first of lines 12 to 267 present but not a complete row, else 0
  bool complete() const { return lines == kKdxLineCount && rows == kRecordCount && sumRow; }
  // The records differ from the download the stored sum comes from: they were edited since.
  // Information only, never a fault.
  bool editedSinceSum() const { return sumRow && storedSum != 0xFFFFu && storedSum != rowSum; }
};

KdxCompleteness CheckKdxCompleteness(std::string_view text);

// One line telling what is wrong with a file that is not complete(), naming it as `name` (empty
// for a complete file). A cut file gives "File NAME is incomplete: lines N to 268 are missing and read
// as 0".
std::string KdxCompletenessProblem(const KdxCompleteness& report, const std::string& name);

// The record sum a set's rows give (what a download stores in RecordSum). A save never puts it
// in place of the set's RecordSum.
uint16_t RowSumOf(const ConfigRecordSet& set);

enum class KdxWriteResult {
  Ok,
  EmptyName,   // kMsgSaveEmptyName
  CannotOpen,  // kMsgSaveCannotOpen: the file could not be created, written or put in place
  Exists,      // KdxWriteMode::KeepExisting and the file exists: nothing written
};

enum class KdxWriteMode {
  Replace,       // an existing file is replaced (after the user agreed to it)
  KeepExisting,  // an existing file is never replaced, not even one created meanwhile
  NewPrivate,    // as KeepExisting, and the new file is readable and writable by its owner only
};

struct KdxWriteOutcome {
  KdxWriteResult result = KdxWriteResult::Ok;
  std::string detail;  // system error text for CannotOpen, else empty
  bool ok() const { return result == KdxWriteResult::Ok; }
};

// The message box text of a write result (empty for Ok and Exists).
const char* KdxWriteMessage(KdxWriteResult result);

// Writes the set to a file. The text goes into a temporary file in the same folder, is flushed
// to disk and then renamed over the target, so a failed save leaves any existing file as it
// was. An existing file keeps its permission bits. Asking whether to replace an existing file is
// the caller's business (FileExistsQuestion); KeepExisting puts the file in place only when no
// file of that name exists at that moment.
KdxWriteOutcome WriteKdxFile(const std::string& path, const ConfigRecordSet& set,
                             const KdxSaveTime& time, KdxWriteMode mode = KdxWriteMode::Replace);

bool KdxFileExists(const std::string& path);

enum class KdxReadResult { Ok, CannotOpen };

struct KdxReadOutcome {
  KdxReadResult result = KdxReadResult::Ok;
  std::string detail;  // system error text for CannotOpen
  KdxCompleteness completeness;  // of the text read (Ok only)
  bool ok() const { return result == KdxReadResult::Ok; }
};

// Reads a file into the set and sets context.NominalBatteryVoltage to record 3, and reports how
// complete it was. A file that cannot be opened (missing, unreadable, not a regular file: it is
// opened without blocking) leaves the set and the context unchanged.
KdxReadOutcome ReadKdxFile(const std::string& path, ConfigRecordSet& set, ConfigContext& context);

// The leading part of a file the reader can ever use (268 reads of at most 999 characters);
// empty with an error when the file cannot be opened. For front ends that check LooksLikeKdx
// before parsing.
bool LoadKdxText(const std::string& path, std::string& text, std::string* error = nullptr);

}  // namespace marvolen
