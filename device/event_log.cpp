/*
 * Turns event records from the device into numbered, described rows, and pulls those records page
 * by page over an exchange callback. A download decodes the reply bytes into records and hands
 * them back only when it ends at the end of the log or at the size limit. The records then go
 * separately through the row builder, which drops empty slots and looks up a text cell, a category
 * and a state for each event. The rows can finally be written out as CSV. Nothing here keeps state
 * between calls: the only shared data is the constant text table, and the link belongs to the
 * caller.
 */
#include "device/event_log.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "base/debug_log.h"
#include "device/device_session.h"
#include "link/frames.h"

namespace marvolen {

namespace {

// The event text table: one cell per code from 16 to 255, as the device's documentation names
// the events. The first five characters are the label of the Code column; in the cells up to
// 191 they are a bracketed class letter and number and the description starts with a blank.
const char* const kEventTextTable[240] = {
    /*  16 */ "[C01] Remote Off command",
    /*  17 */ "[C02] Remote Bypass command",
    /*  18 */ "[C03] Remote On command",
    /*  19 */ "[C04] Battery test active",
    /*  20 */ "[C05] Manual Bypass command",
    /*  21 */ "[C06] Emergency Off command",
    /*  22 */ "[C07] Remote battery charger Off",
    /*  23 */ "[C08] Bypass command active",
    /*  24 */ "[W01] Battery low warning",
    /*  25 */ "[W02] Shutdown active",
    /*  26 */ "[W03] Shutdown imminent",
    /*  27 */ "[W04] Bypass disabled",
    /*  28 */ "[W05] Synchronization disabled",
    /*  29 */ "[W06] ",
    /*  30 */ "[W07] Service UPS",
    /*  31 */ "[W08] Service Battery",
    /*  32 */ "[A01] Configuration data corrupted",
    /*  33 */ "[A02] Display error",
    /*  34 */ "[A03] Inverter asynchronous",
    /*  35 */ "[A04] External synchronism fail",
    /*  36 */ "[A05] Mains overvoltage L1",
    /*  37 */ "[A06] Mains overvoltage L2",
    /*  38 */ "[A07] Mains overvoltage L3",
    /*  39 */ "[A08] Mains undervoltage L1",
    /*  40 */ "[A09] Mains undervoltage L2",
    /*  41 */ "[A10] Mains undervoltage L3",
    /*  42 */ "[A11] Mains frequency abnormal",
    /*  43 */ "[A12] Input switch open",
    /*  44 */ "[A13] Bypass voltage abnormal L1",
    /*  45 */ "[A14] Bypass voltage abnormal L2",
    /*  46 */ "[A15] Bypass voltage abnormal L3",
    /*  47 */ "[A16] Bypass frequency abnormal",
    /*  48 */ "[A17] Bypass switch open",
    /*  49 */ "[A18] Bypass voltage fail",
    /*  50 */ "[A19] Output peak overcurrent L1",
    /*  51 */ "[A20] Output peak overcurrent L2",
    /*  52 */ "[A21] Output peak overcurrent L3",
    /*  53 */ "[A22] Load > User threshold L1",
    /*  54 */ "[A23] Load > User threshold L2",
    /*  55 */ "[A24] Load > User threshold L3",
    /*  56 */ "[A25] Output switch open",
    /*  57 */ "[A26] (+) Battery not present",
    /*  58 */ "[A27] (-) Battery not present",
    /*  59 */ "[A28] Replace battery",
    /*  60 */ "[A29] Temperature sensor fault S0",
    /*  61 */ "[A30] System undertemperature",
    /*  62 */ "[A31] System overtemperature",
    /*  63 */ "[A32] Power module1 undertemperature",
    /*  64 */ "[A33] Power module2 undertemperature",
    /*  65 */ "[A34] Power module3 undertemperature",
    /*  66 */ "[A35] Temperature sensor fault S5",
    /*  67 */ "[A36] Battery overtemperature",
    /*  68 */ "[A37] Temperature sensor fault S6",
    /*  69 */ "[A38] External battery overtemperature",
    /*  70 */ "[A39] Replace (+) battery",
    /*  71 */ "[A40] Replace (-) battery",
    /*  72 */ "[A41] QN switch open",
    /*  73 */ "[A42] ",
    /*  74 */ "[A43] ",
    /*  75 */ "[A44] ",
    /*  76 */ "[A45] ",
    /*  77 */ "[A46] ",
    /*  78 */ "[A47] Different firmware version",
    /*  79 */ "[A48] Anomaly on remote unit",
    /*  80 */ "[F01] Internal communication error",
    /*  81 */ "[F02] Mains phase reversed",
    /*  82 */ "[F03] Input fuse/contact fail L1",
    /*  83 */ "[F04] Input fuse/contact fail L2",
    /*  84 */ "[F05] Input fuse/contact fail L3",
    /*  85 */ "[F06] Input contact locked L1",
    /*  86 */ "[F07] Input contact locked L2",
    /*  87 */ "[F08] Input contact locked L3",
    /*  88 */ "[F09] Dc (+) bus precharge fail",
    /*  89 */ "[F10] Dc (-) bus precharge fail",
    /*  90 */ "[F11] Booster fault",
    /*  91 */ "[F12] Bypass phase reversed",
    /*  92 */ "[F13] ",
    /*  93 */ "[F14] Inverter sinewave abnormal L1",
    /*  94 */ "[F15] Inverter sinewave abnormal L2",
    /*  95 */ "[F16] Inverter sinewave abnormal L3",
    /*  96 */ "[F17] Inverter fault",
    /*  97 */ "[F18] ",
    /*  98 */ "[F19] (+) Battery overvoltage",
    /*  99 */ "[F20] (-) Battery overvoltage",
    /* 100 */ "[F21] (+) Battery undervoltage",
    /* 101 */ "[F22] (-) Battery undervoltage",
    /* 102 */ "[F23] Output overload",
    /* 103 */ "[F24] Output overload L2",
    /* 104 */ "[F25] Output overload L3",
    /* 105 */ "[F26] Output contact locked L1",
    /* 106 */ "[F27] Output contact locked L2",
    /* 107 */ "[F28] Output contact locked L3",
    /* 108 */ "[F29] Output fuse/contact fail L1",
    /* 109 */ "[F30] Output fuse/contact fail L2",
    /* 110 */ "[F31] Output fuse/contact fail L3",
    /* 111 */ "[F32] Battery charger fault",
    /* 112 */ "[F33] Battery measures error",
    /* 113 */ "[F34] Power module overtemperature",
    /* 114 */ "[F35] Transformer overtemperature",
    /* 115 */ "[F36] Power module3 overtemperature",
    /* 116 */ "[F37] Battery charger overtemperature",
    /* 117 */ "[F38] Auxiliary battery charger fault",
    /* 118 */ "[F39] Vdc bus measures error",
    /* 119 */ "[F40] ",
    /* 120 */ "[F41] ",
    /* 121 */ "[F42] Battery fuse1 broken",
    /* 122 */ "[F43] Battery fuse2 broken",
    /* 123 */ "[F44] Battery fuse3 broken",
    /* 124 */ "[F45] Parallel link open",
    /* 125 */ "[F46] Parall. request bypass line fault",
    /* 126 */ "[F47] Parall. synchronization line fault",
    /* 127 */ "[F48] Fault on remote unit",
    /* 128 */ "[L01] Auxiliary power fail",
    /* 129 */ "[L02] Boards link fail",
    /* 130 */ "[L03] Input fuse/contact fail L1",
    /* 131 */ "[L04] Input fuse/contact fail L2",
    /* 132 */ "[L05] Input fuse/contact fail L3",
    /* 133 */ "[L06] (+) Booster overvoltage",
    /* 134 */ "[L07] (-) Booster overvoltage",
    /* 135 */ "[L08] (+) Booster undervoltage",
    /* 136 */ "[L09] (-) Booster undervoltage",
    /* 137 */ "[L10] Bypass SCR fail",
    /* 138 */ "[L11] Bypass output locked L1",
    /* 139 */ "[L12] Bypass output locked L2",
    /* 140 */ "[L13] Bypass output locked L3",
    /* 141 */ "[L14] Inverter overvoltage L1",
    /* 142 */ "[L15] Inverter overvoltage L2",
    /* 143 */ "[L16] Inverter overvoltage L3",
    /* 144 */ "[L17] Inverter undervoltage L1",
    /* 145 */ "[L18] Inverter undervoltage L2",
    /* 146 */ "[L19] Inverter undervoltage L3",
    /* 147 */ "[L20] Inverter sinewave abnormal L1",
    /* 148 */ "[L21] Inverter sinewave abnormal L2",
    /* 149 */ "[L22] Inverter sinewave abnormal L3",
    /* 150 */ "[L23] Output overload L1",
    /* 151 */ "[L24] Output overload L2",
    /* 152 */ "[L25] Output overload L3",
    /* 153 */ "[L26] Output short-circuit L1",
    /* 154 */ "[L27] Output short-circuit L2",
    /* 155 */ "[L28] Output short-circuit L3",
    /* 156 */ "[L29] Output fuse/contact fail L1",
    /* 157 */ "[L30] Output fuse/contact fail L2",
    /* 158 */ "[L31] Output fuse/contact fail L3",
    /* 159 */ "[L32] Parallel synchronization error",
    /* 160 */ "[L33] Parall. synchronization line fault",
    /* 161 */ "[L34] Power module1 overtemperature",
    /* 162 */ "[L35] Power module2 overtemperature",
    /* 163 */ "[L36] Power module3 overtemperature",
    /* 164 */ "[L37] Battery charger overtemperature",
    /* 165 */ "[L38] Temperature sensor fault S1",
    /* 166 */ "[L39] Temperature sensor fault S2",
    /* 167 */ "[L40] Temperature sensor fault S3",
    /* 168 */ "[L41] Temperature sensor fault S4",
    /* 169 */ "[L42] Battery fuse1 broken",
    /* 170 */ "[L43] Battery fuse2 broken",
    /* 171 */ "[L44] Battery fuse3 broken",
    /* 172 */ "[L45] Parallel bus division",
    /* 173 */ "[L46] Parallel communication fault",
    /* 174 */ "[L47] Parallel board fault",
    /* 175 */ "[L48] Lock on remote unit",
    /* 176 */ "[S06] Battery working",
    /* 177 */ "[S04] Load on bypass",
    /* 178 */ "[S00] Power On",
    /* 179 */ "[C13] ",
    /* 180 */ "[S16] Battery charged",
    /* 181 */ "[C09] Shutdown deleted",
    /* 182 */ "[C10] Configuration changed",
    /* 183 */ "[C11] On for system On",
    /* 184 */ "[E01] On for auto-restart",
    /* 185 */ "[E02] On for restore command",
    /* 186 */ "[C12] Off for system Off",
    /* 187 */ "[E03] Off for auto-Off",
    /* 188 */ "[E04] Off for shutdown command",
    /* 189 */ "[E05] Off for battery ended",
    /* 190 */ "[E06] Off for autonomy limitation",
    /* 191 */ "[E07] Off for lock",
    /* 192 */ "UPS master",
    /* 193 */ "UPS slave",
    /* 194 */ "UPS single",
    /* 195 */ "Inverter synchron.",
    /* 196 */ "Inverter not synch.",
    /* 197 */ "Op. mode: on line",
    /* 198 */ "Op. mode: eco",
    /* 199 */ "Op. mode: quelt active",
    /* 200 */ "Op. mode: stand-by off",
    /* 201 */ "Out. nominal freq: 50 Hz",
    /* 202 */ "Out. nominal freq: 60 Hz",
    /* 203 */ "Bypass: enabled",
    /* 204 */ "Bypass: disabled",
    /* 205 */ "Synch. mode: normal",
    /* 206 */ "Synch. mode: free run",
    /* 207 */ "Autorestart: yes",
    /* 208 */ "Autorestart: no",
    /* 209 */ "Auto power off: yes",
    /* 210 */ "Auto power off: no",
    /* 211 */ "Master present",
    /* 212 */ "UPS enabled",
    /* 213 */ "System on inverter",
    /* 214 */ "System on bypass",
    /* 215 */ "Other UPS active",
    /* 216 */ "",
    /* 217 */ "Bypass ON",
    /* 218 */ "Bypass ON (SYSTEM STARTING)",
    /* 219 */ "Bypass ON (INVERTER LOCK)",
    /* 220 */ "Bypass ON (OVERLOAD ALARM)",
    /* 221 */ "Bypass ON (INVERTER ANOMALY)",
    /* 222 */ "Bypass ON (SHORT CIRCUIT ANOMALY)",
    /* 223 */ "Bypass ON (INVERTER OFF: RESTART)",
    /* 224 */ "Bypass ON (REMOTE BYPASS ACTIVE)",
    /* 225 */ "Bypass ON (USER'S BYPASS ACTIVE)",
    /* 226 */ "Bypass ON (VBUS (-) > 480V)",
    /* 227 */ "Bypass ON (VBUS (+) > 480V)",
    /* 228 */ "Bypass ON (INVERTER OVERVOLTAGE)",
    /* 229 */ "Bypass ON (INVERTER SINEWAVE ERROR)",
    /* 230 */ "Bypass ON (INV. SINEWAVE ABNORMAL)",
    /* 231 */ "Bypass ON (SYSTEM ON - NO MAINS)",
    /* 232 */ "Bypass ON (FAULT BYPASS TEST)",
    /* 233 */ "Bypass ON (ECO MODE ACTIVE)",
    /* 234 */ "Bypass ON (STAND-BY BYPASS)",
    /* 235 */ "Bypass ON (PARALLEL BYPASS REQUEST)",
    /* 236 */ "Bypass ON (DSP REQUEST)",
    /* 237 */ "Transfer on Bypass Line",
    /* 238 */ "",
    /* 239 */ "",
    /* 240 */ "Battery Low Warning",
    /* 241 */ "Inverter Connection",
    /* 242 */ "Bypass OFF",
    /* 243 */ "Bypass OFF (BYPASS NOT USABLE)",
    /* 244 */ "Bypass OFF (STAND-BY)",
    /* 245 */ "Bypass OFF (BYP. NO MORE REQUIRED)",
    /* 246 */ "",
    /* 247 */ "",
    /* 248 */ "",
    /* 249 */ "",
    /* 250 */ "Inverter Connection (BYP NOT USABLE)",
    /* 251 */ "Inverter ON (SYSTEM STARTING)",
    /* 252 */ "Alarm (MAINS OVERVOLTAGE L1)",
    /* 253 */ "Alarm (MAINS OVERVOLTAGE L2)",
    /* 254 */ "Alarm (MAINS OVERVOLTAGE L3)",
    /* 255 */ "",
};

// Code of the table's first cell, subtracted from a code to get its index. It has to move together
// with the table: 16 to 255 is 240 cells, which is the array's size, so a cell added or removed in
// the middle shifts the text of every later code.
constexpr int kFirstCellCode = 16;
// Where a cell is cut into label and description. Five is the length of "[C01]", so the blank
// after the bracket stays with the description.
constexpr std::size_t kLabelLength = 5;

}  // namespace

// The date and time bytes don't come in reading order: each pair is swapped, giving month then
// year, hour then day, second then minute. The values are copied raw with no range check, and the
// caller must supply eight readable bytes.
EventRecord EventRecord::FromBytes(const std::uint8_t bytes[8]) {
  EventRecord r;
  r.code = bytes[0];
  r.state = bytes[1];
  r.month = bytes[2];
  r.year = bytes[3];
  r.hour = bytes[4];
  r.day = bytes[5];
  r.second = bytes[6];
  r.minute = bytes[7];
  return r;
}

// Null means the code lies outside 16 to 255. A code inside that range can still give an empty
// string (216) or a label with no description (29, "[W06] "), so a caller must handle both cases.
// Example: code 24 reads index 8, "[W01] Battery low warning".
const char* EventTextCell(int code) {
  if (code < kFirstCellCode || code > 255) return nullptr;
  return kEventTextTable[code - kFirstCellCode];
}

// The limits follow the class letters in the text table and must be kept in step with it: W cells
// are 24 to 31, A 32 to 79, F 80 to 127, L 128 to 175. The tests run upwards, so each one relies
// on the lower codes having returned already. Codes under 24, including those with no cell, and
// codes from 176 up count as information.
int EventCategoryIcon(int code) {
  if (code < 24) return kEventIconInformation;
  if (code < 32) return kEventIconWarning;
  if (code < 80) return kEventIconAlarm;
  if (code < 128) return kEventIconFault;
  if (code < 176) return kEventIconLock;
  return kEventIconInformation;
}

// Any non-zero state byte counts as on, not just 1.
int EventStateIcon(const EventRecord& record) {
  return record.state != 0 ? kEventIconStateOn : kEventIconStateOff;
}

// The words fill the Category column of the CSV, so changing one changes the exported data. The
// default covers the information icon and also any value that is not a category icon.
const char* EventCategoryName(int icon) {
  switch (icon) {
    case kEventIconWarning: return "warning";
    case kEventIconAlarm: return "alarm";
    case kEventIconFault: return "fault";
    case kEventIconLock: return "lock";
    default: return "information";
  }
}

// The bytes are printed as hexadecimal digits with no conversion, so a byte 0x23 shows as "23" and
// not as its decimal value 35. One byte gives two digits at most, so the text takes eight
// characters plus the terminator and fits the buffer.
std::string EventDateText(const EventRecord& record) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X/%02X/%02X", record.day, record.month, record.year);
  return text;
}

// Same digit-by-digit printing as the date: a minute byte of 0x45 shows as "45".
std::string EventTimeText(const EventRecord& record) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X", record.hour, record.minute, record.second);
  return text;
}

// Builds the whole row from the record alone; nr is passed through as the caller's numbering.
// Label and description together always give back the full table cell, for example "[C04]" and "
// Battery test active".
EventRow MakeEventRow(const EventRecord& record, int nr) {
  EventRow row;
  row.nr = nr;
  row.code = record.code;
  row.date = EventDateText(record);
  row.time = EventTimeText(record);
  if (const char* cell = EventTextCell(record.code)) {
    const std::string_view text(cell);
    row.label = std::string(text.substr(0, kLabelLength));
    // The length test is needed because substr() throws when its start lies past the end of the
    // text. An empty cell, such as the one for 216, therefore leaves both label and description
    // blank.
    if (text.size() > kLabelLength) row.description = std::string(text.substr(kLabelLength));
  } else {
    // The table has no cell for the lowest codes: say what the row is rather than leave it blank.
    row.description = "Unknown event " + std::to_string(record.code);
  }
  row.categoryIcon = EventCategoryIcon(record.code);
  row.stateIcon = EventStateIcon(record);
  return row;
}

// Keeps the order of the store.
std::vector<EventRow> EventRows(const std::vector<EventRecord>& store) {
  std::vector<EventRow> rows;
  // An upper bound, since empty slots produce no row.
  rows.reserve(store.size());
  for (std::size_t i = 0; i < store.size(); ++i) {
    if (store[i].code == kEmptyEventSlot) continue;
    // The number is the record's position in the store, counted from 0, and not the count of rows
    // so far. With an empty slot at position 1, the rows are numbered 0 and 2, so a row can be
    // traced back to its record.
    rows.push_back(MakeEventRow(store[i], static_cast<int>(i)));
  }
  return rows;
}

// ---- Download ----

const char* EventDownloadOutcome::message() const {
  // There is no default, so a new status needs its own case here or it would give the empty text
  // used for success.
  switch (status) {
    case EventDownloadStatus::Complete: return "";
    case EventDownloadStatus::Bounded: return kMsgEventListBounded;
    case EventDownloadStatus::PurgeFailed: return kMsgEventPurgeFailed;
    case EventDownloadStatus::SendFailed: return kMsgEventSendFailed;
    case EventDownloadStatus::ReceiveFailed: return kMsgEventReceiveFailed;
    case EventDownloadStatus::PageCutOverUsb: return kMsgEventPageCutOverUsb;
    // A refusal has no text of its own for the event list and shares the one used for any refused
    // exchange.
    case EventDownloadStatus::Refused: return ExchangeMessage(ExchangeResult::Refused);
  }
  return "";
}

namespace {

// The bytes that did arrive begin a full event page: STX, "10", "HR" and the length "80".
bool BeginsFullEventPage(const Frame& bytes) {
  // These seven bytes are also what the download skips before the first record, and the last two
  // are the length field it reads to find the end of the log.
  static constexpr std::uint8_t kHeader[] = {kStx, '1', '0', 'H', 'R', '8', '0'};
  // The lower size limit must be tested before std::equal, which would otherwise read past the end
  // of a shorter reply. The upper limit leaves out a reply of full length, which was not cut. A
  // reply of 5 bytes is therefore rejected even if they match the header.
  return bytes.size() >= sizeof kHeader && bytes.size() < kEventBlockReplyBytes &&
         std::equal(std::begin(kHeader), std::end(kHeader), bytes.begin());
}

}  // namespace

// Asks for pages until one carries the length "00", the size limit is reached or an exchange
// fails. On failure it returns at once with the status and counters set but no records, so pages
// already received are dropped and a partial list can't pass for the log.
EventDownloadOutcome DownloadEventLog(const EventExchange& exchange,
                                      const EventPageProgress& progress, bool overUsb) {
  EventDownloadOutcome out;
  std::vector<EventRecord> store;
  store.reserve(kMaxEventRecords);
  // True is passed for the opening request only; the ones that follow pass false.
  Frame request = RequestHR(true);
  for (;;) {
    // Counted before the exchange, so a request that fails is included. After a failure, requests
    // is one more than pagesAnswered.
    ++out.requests;
    const ExchangeOutcome answer = exchange(request, kEventBlockReplyBytes);
    switch (answer.result) {
      // This break leaves the switch, not the loop, and goes on to read the reply.
      case ExchangeResult::Ok: break;
      case ExchangeResult::PurgeFailed: out.status = EventDownloadStatus::PurgeFailed; return out;
      case ExchangeResult::SendFailed: out.status = EventDownloadStatus::SendFailed; return out;
      case ExchangeResult::ReceiveFailed:
        out.status = EventDownloadStatus::ReceiveFailed;
        // The plain receive failure is already set and is replaced only when both conditions hold.
        // The test needs the partial bytes that the failed exchange left in its reply.
        if (overUsb && BeginsFullEventPage(answer.reply)) {
          DebugLogF("\nEvent download: a full page stopped after %u of 140 bytes over USB",
                    static_cast<unsigned>(answer.reply.size()));
          out.status = EventDownloadStatus::PageCutOverUsb;
          out.cutPageBytes = answer.reply.size();
        }
        return out;
      // A refusal carries no records and an empty length field: taken as the end of the log it
      // would show a cut list as if it were complete.
      case ExchangeResult::Refused: out.status = EventDownloadStatus::Refused; return out;
    }
    ++out.pagesAnswered;
    const Frame& reply = answer.reply;
    // Records are read only from a reply of exactly the full length, which keeps the reads below
    // within the buffer. The closing reply with no records is shorter and adds nothing.
    if (reply.size() == kEventBlockReplyBytes) {
      for (int i = 0; i < kEventsPerPage; ++i)
        store.push_back(EventRecord::FromBytes(reply.data() + 7 + kEventRecordBytes * i));
    }
    // The callback may be empty. It runs for each answered page, including the closing one that
    // ends the log, and not for a failed exchange.
    if (progress) progress(out.pagesAnswered);
    request = RequestHR(false);
    // The size is tested first because bytes 5 and 6 may not exist in a short reply. Standing
    // outside the switch, this break ends the loop and leaves the status as it was initialised.
    if (reply.size() >= 7 && reply[5] == '0' && reply[6] == '0') break;
    // Tested after the end of the log, so a page that closes the log is never reported as bounded.
    // Bounded means that no more was asked for, not that more records are known to exist: a log
    // that fills the list exactly ends this way too, because its closing page is not requested.
    if (store.size() >= static_cast<std::size_t>(kMaxEventRecords)) {
      DebugLog("\nEvent download: the list holds 960 records, no further page requested");
      out.status = EventDownloadStatus::Bounded;
      break;
    }
  }
  // Reached from the two breaks of the loop only, so both a complete and a bounded list are handed
  // over.
  out.records = std::move(store);
  return out;
}

// Runs the same download over an open session. The lambda holds the session by reference, which is
// enough because the exchange is used only during this call.
EventDownloadOutcome DownloadEventLog(DeviceSession& session, const EventPageProgress& progress) {
  return DownloadEventLog(
      [&session](const Frame& request, std::size_t expected) {
        return session.Exchange(request, expected);
      },
      progress, session.Link() != nullptr && session.Link()->UsbMode());
}

// ---- Export ----

std::string CsvField(std::string_view text) {
  // A blank at either end forces quotes so that readers which trim plain fields keep it.
  // Descriptions taken from bracketed cells start with one, so they are quoted. The empty() test
  // protects front() and back(), and an empty field stays empty without quotes.
  bool quote = !text.empty() && (text.front() == ' ' || text.back() == ' ');
  for (char c : text)
    if (c == ',' || c == '"' || c == '\r' || c == '\n') quote = true;
  if (!quote) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    // A quote mark inside the text is written twice, so a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// The order of the fields below must match this heading. An empty list gives the heading line
// alone.
std::string FormatEventCsv(const std::vector<EventRow>& rows) {
  std::string out = "Nr,Date,Time,Code,Description,State,Category\r\n";
  for (const EventRow& r : rows) {
    out += std::to_string(r.nr);
    // The list needs elements of one type, which is why the state and category texts are wrapped
    // in std::string. The row number is written before it without CsvField(), as digits never need
    // quotes. An active event with code 24 ends in: ,[W01]," Battery low warning",on,warning
    for (const std::string& field :
         {r.date, r.time, r.label, r.description, std::string(r.StateOn() ? "on" : "off"),
          std::string(EventCategoryName(r.categoryIcon))}) {
      out += ',';
      out += CsvField(field);
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace marvolen
