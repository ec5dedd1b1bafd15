// The device's event log: its eight-byte records, the table of event texts, what the list shows
// for each record, the page-by-page download over the HR request, and the CSV form of the list.
//
// Download: the first request asks for page "1", every later one for page "2". A 140-byte answer
// is a full page of 16 records and is stored; any other accepted answer stores nothing; an
// answer whose length field reads "00" ends the log. The store holds at most 60 pages (960
// records): once it is full no further page is requested and the outcome says so.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "link/connection.h"

namespace marvolen {

class DeviceSession;

// One record as the device sends it inside a page.
struct EventRecord {
  std::uint8_t code = 0;    // 0..255; 255 marks an empty slot
  std::uint8_t state = 0;   // non-zero: the event came on; zero: it went off
  std::uint8_t month = 0;   // two BCD digits each
  std::uint8_t year = 0;
  std::uint8_t hour = 0;
  std::uint8_t day = 0;
  std::uint8_t second = 0;
  std::uint8_t minute = 0;

  static EventRecord FromBytes(const std::uint8_t bytes[8]);
};

constexpr std::size_t kEventRecordBytes = 8;
constexpr int kEventsPerPage = 16;
constexpr int kMaxEventPages = 60;
constexpr int kMaxEventRecords = kMaxEventPages * kEventsPerPage;  // 960
constexpr std::uint8_t kEmptyEventSlot = 0xFF;

// Messages of the event list.
constexpr const char* kMsgEventProgress = "Please wait... event records downloading";
constexpr const char* kMsgEventPurgeFailed = "Error in FreeBuffer serial port";
constexpr const char* kMsgEventSendFailed = "Error in WriteBuffer serial port";
constexpr const char* kMsgEventReceiveFailed = "Error in ReadBuffer serial port";
// A full event page that stopped short over USB: a USB adapter without a count in its input
// reports (type A) cannot tell a zero byte of the data from the zeros that pad its reports, so
// it drops the zero bytes of the binary event records and the page never completes.
constexpr const char* kMsgEventPageCutOverUsb =
    "An event page arrived incomplete over USB: event records hold zero bytes, which a USB "
    "adapter of type A (0A6D:0005) does not pass on. The serial port carries the event log: "
    "connect through a COM port and download the events again.";
constexpr const char* kMsgEventListBounded =
    "The event list holds at most 960 records: the download stopped after the first 960 "
    "records of the device's event log.";

// ---- Texts ----

// The cell of the event text table for a code: 16..255 have one (possibly empty); 0..15 have
// none (nullptr).
const char* EventTextCell(int code);

// Category icon of a code (0 information, 1 warning, 2 alarm, 3 fault, 4 lock) and the state
// marker icons.
enum EventIcon : int {
  kEventIconInformation = 0,  // blue information sign
  kEventIconWarning = 1,      // yellow bell
  kEventIconAlarm = 2,        // yellow warning triangle
  kEventIconFault = 3,        // red exclamation disc
  kEventIconLock = 4,         // red square with a white cross
  kEventIconStateOn = 5,      // red dot at the left
  kEventIconStateOff = 6,     // green dot at the right
};
int EventCategoryIcon(int code);
int EventStateIcon(const EventRecord& record);
// "information", "warning", "alarm", "fault", "lock".
const char* EventCategoryName(int icon);

// The date and the time of a record: "%02X/%02X/%02X" of day, month, year and "%02X:%02X:%02X"
// of hours, minutes, seconds (a BCD byte prints as its two digits; no conversion, no check).
std::string EventDateText(const EventRecord& record);
std::string EventTimeText(const EventRecord& record);

// The description that marks a row drawn in green (code 178).
constexpr const char* kPowerOnDescription = " Power On";

// One row of the list.
struct EventRow {
  int nr = 0;                // index of the record in the store
  int code = 0;
  std::string date;
  std::string time;
  std::string label;         // the first five characters of the cell (Code column)
  std::string description;   // the cell from its sixth character on
  int categoryIcon = 0;
  int stateIcon = kEventIconStateOff;

  bool StateOn() const { return stateIcon == kEventIconStateOn; }
  bool Green() const { return description == kPowerOnDescription; }
};

// The row of a record at store index nr. Codes 0..15 have no cell: their label is empty and the
// description says "Unknown event N".
EventRow MakeEventRow(const EventRecord& record, int nr);
// Rows of a store in store order; empty slots (code 255) give no row but keep their index.
std::vector<EventRow> EventRows(const std::vector<EventRecord>& store);

// ---- Download ----

enum class EventDownloadStatus {
  Complete,       // the device ended its log
  Bounded,        // the store is full (960 records); no further page was requested
  PurgeFailed,    // kMsgEventPurgeFailed
  SendFailed,     // kMsgEventSendFailed
  ReceiveFailed,  // kMsgEventReceiveFailed
  PageCutOverUsb, // a full page began over USB and never completed: kMsgEventPageCutOverUsb
  Refused,        // the device refused the request: kMsgLoginTimeout
};

struct EventDownloadOutcome {
  EventDownloadStatus status = EventDownloadStatus::Complete;
  std::vector<EventRecord> records;  // complete pages of this download; empty after a failure
  int requests = 0;                  // HR requests sent
  int pagesAnswered = 0;             // answers received (full pages and others)
  std::size_t cutPageBytes = 0;      // PageCutOverUsb: the bytes of the page that did arrive

  bool ok() const {
    return status == EventDownloadStatus::Complete || status == EventDownloadStatus::Bounded;
  }
  // The message of a failure, or kMsgEventListBounded; empty for Complete.
  const char* message() const;
};

// Called after every answer with the number of answers so far.
using EventPageProgress = std::function<void(int answers)>;
// One exchange on the link: request and expected reply length.
using EventExchange = std::function<ExchangeOutcome(const Frame& request, std::size_t expected)>;

// overUsb: the link runs over the USB adapter; a receive that fails after the start of a full
// page then ends as PageCutOverUsb instead of ReceiveFailed. The session form takes it from the
// session's port.
EventDownloadOutcome DownloadEventLog(const EventExchange& exchange,
                                      const EventPageProgress& progress = {}, bool overUsb = false);
EventDownloadOutcome DownloadEventLog(DeviceSession& session,
                                      const EventPageProgress& progress = {});

// ---- Export ----

// The rows as CSV (RFC 4180: CR LF line ends; a field holding a comma, a quote, a line break or
// a leading or trailing blank is quoted, quotes doubled). Header: Nr, Date, Time, Code,
// Description, State (on/off), Category.
std::string FormatEventCsv(const std::vector<EventRow>& rows);
// One CSV field, quoted when needed.
std::string CsvField(std::string_view text);

}  // namespace marvolen
