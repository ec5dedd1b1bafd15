// The event log in the core: the text table and what a row shows, the page loop against the
// simulated device on a real pseudo-terminal (and against scripted answers for the odd cases),
// and the CSV form of a list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/event_log.h"
#include "tests/events/csv_reader.h"
#include "tests/support/sim_link_fixture.h"

namespace marvolen {
namespace {

using testing::ReadCsv;

// Follows an event from its raw record to a readable row, and a whole log from page requests to a
// stored list. The text tests build records by hand and pass them through MakeEventRow and
// EventRows. The download tests give DownloadEventLog an exchange callback, which either talks to
// the simulator over a live link or replays prepared answers and failures. The CSV tests format
// rows and parse them back with ReadCsv. A row's number is its slot in the store, so empty slots
// are dropped from the rows but stay in the records.
EventRecord Record(int code, int state, std::uint8_t day = 0x01, std::uint8_t month = 0x02,
                   std::uint8_t year = 0x24) {
  EventRecord r;
  r.code = static_cast<std::uint8_t>(code);
  r.state = static_cast<std::uint8_t>(state);
  r.day = day;
  r.month = month;
  r.year = year;
  r.hour = 0x13;
  r.minute = 0x07;
  r.second = 0x45;
  return r;
}

// The bytes stand in wire order because the simulator sends them as they are. n only varies the
// hour, and n % 9 keeps it within 0x10 to 0x18, so both digits stay valid BCD.
sim::EventRecord SimRecord(int code, int state = 0, int n = 0) {
  // code, state, month, year, hour, day, seconds, minutes
  return {static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(state), 0x11, 0x23,
          static_cast<std::uint8_t>(0x10 + n % 9), 0x28, 0x30, 0x15};
}

// ---- Texts ----

TEST(EventTexts, RowsOfTheDocumentedCodes) {
  struct Case {
    int code;
    const char* label;
    const char* description;
    bool green;
  };
  // A cell is cut after its fifth character, whatever it holds. "[S00] Power On" gives "[S00]" and
  // " Power On", so the blank stays with the description. Cells without brackets are cut at the
  // same place, which is why "Op. mode: on line" splits inside a word.
  const Case cases[] = {
      {178, "[S00]", " Power On", true},
      {29, "[W06]", " ", false},
      {197, "Op. m", "ode: on line", false},
      {216, "", "", false},                 // empty cell
      {192, "UPS m", "aster", false},
      {193, "UPS s", "lave", false},        // shorter than six characters after the label
      {16, "[C01]", " Remote Off command", false},
      {254, "Alarm", " (MAINS OVERVOLTAGE L3)", false},
      {12, "", "Unknown event 12", false},  // no cell for 0..15
      {0, "", "Unknown event 0", false},
  };
  for (const Case& c : cases) {
    // The row number is handed in by the caller and must come back unchanged. It does not depend
    // on the code.
    const EventRow row = MakeEventRow(Record(c.code, 0), 7);
    EXPECT_EQ(row.label, c.label) << c.code;
    EXPECT_EQ(row.description, c.description) << c.code;
    EXPECT_EQ(row.Green(), c.green) << c.code;
    EXPECT_EQ(row.nr, 7);
    EXPECT_EQ(row.code, c.code);
  }
}

TEST(EventTexts, TableHasOneCellPerCodeAndBracketedLabelsUpTo191) {
  // No cell (null) and an empty cell ("") are different things. Null leads to the "Unknown event"
  // text, an empty cell to empty strings. Codes outside 0 to 255 also give null instead of reading
  // past the table.
  for (int code = 0; code < 16; ++code) EXPECT_EQ(EventTextCell(code), nullptr) << code;
  EXPECT_EQ(EventTextCell(256), nullptr);
  EXPECT_EQ(EventTextCell(-1), nullptr);
  for (int code = 16; code <= 255; ++code) {
    const char* cell = EventTextCell(code);
    ASSERT_NE(cell, nullptr) << code;
    EXPECT_LT(std::strlen(cell), 64u) << code;
    if (code <= 191) {
      // The length is asserted first so that reading cell[5] below stays inside the string. With
      // the bracket at 4 and the blank at 5, the cut after five characters yields a whole "[xxx]"
      // label.
      ASSERT_GE(std::strlen(cell), 6u) << code;
      EXPECT_EQ(cell[0], '[') << code;
      EXPECT_EQ(cell[4], ']') << code;
      EXPECT_EQ(cell[5], ' ') << code;
    }
  }
  EXPECT_STREQ(EventTextCell(225), "Bypass ON (USER'S BYPASS ACTIVE)");
  EXPECT_STREQ(EventTextCell(199), "Op. mode: quelt active");
  EXPECT_STREQ(EventTextCell(255), "");
}

TEST(EventTexts, CategoryIconsAtTheBoundaries) {
  // Both sides of each limit are tried: 24 to 31 is a warning, 32 to 79 an alarm, 80 to 127 a
  // fault, 128 to 175 a lock. From 176 on the icon falls back to 0, the same as for codes below
  // 24.
  const std::pair<int, int> cases[] = {{0, 0},   {23, 0},  {24, 1},  {31, 1},  {32, 2},
                                       {79, 2},  {80, 3},  {127, 3}, {128, 4}, {175, 4},
                                       {176, 0}, {178, 0}, {255, 0}};
  for (const auto& [code, icon] : cases) EXPECT_EQ(EventCategoryIcon(code), icon) << code;
  EXPECT_STREQ(EventCategoryName(0), "information");
  EXPECT_STREQ(EventCategoryName(1), "warning");
  EXPECT_STREQ(EventCategoryName(2), "alarm");
  EXPECT_STREQ(EventCategoryName(3), "fault");
  EXPECT_STREQ(EventCategoryName(4), "lock");
}

TEST(EventTexts, StateMarkerAndBcdDateTime) {
  EXPECT_EQ(EventStateIcon(Record(30, 0)), kEventIconStateOff);
  EXPECT_EQ(EventStateIcon(Record(30, 1)), kEventIconStateOn);
  // Any nonzero state counts as on. A test of the lowest bit alone would show 0x80 as off.
  EXPECT_EQ(EventStateIcon(Record(30, 0x80)), kEventIconStateOn);

  EXPECT_EQ(EventDateText(Record(30, 0, 0x25, 0x12, 0x20)), "25/12/20");
  EXPECT_EQ(EventTimeText(Record(30, 0)), "13:07:45");
  // No conversion and no range check: a byte that is not BCD shows its hexadecimal digits.
  EXPECT_EQ(EventDateText(Record(30, 0, 0x3A, 0x00, 0xFF)), "3A/00/FF");

  // The wire order: code, state, month, year, hours, day, seconds, minutes.
  const std::uint8_t bytes[8] = {178, 1, 0x12, 0x20, 0x23, 0x25, 0x59, 0x58};
  // Minutes (0x58) and seconds (0x59) differ, as do day and month, so swapping two neighbouring
  // fields in FromBytes would show in the texts below.
  const EventRow row = MakeEventRow(EventRecord::FromBytes(bytes), 0);
  EXPECT_EQ(row.date, "25/12/20");
  EXPECT_EQ(row.time, "23:58:59");
  EXPECT_TRUE(row.StateOn());
}

TEST(EventTexts, EmptySlotsGiveNoRowButKeepTheirIndex) {
  const std::vector<EventRecord> store = {Record(178, 0), Record(29, 1), Record(255, 0),
                                          Record(197, 0), Record(255, 1), Record(12, 1)};
  // Code 255 marks an empty slot whatever its state, so slots 2 and 4 give no row. Code 12 has no
  // text but is a real record and keeps its row. The four rows therefore carry the numbers 0, 1, 3
  // and 5.
  const std::vector<EventRow> rows = EventRows(store);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].nr, 0);
  EXPECT_EQ(rows[1].nr, 1);
  EXPECT_EQ(rows[2].nr, 3);
  EXPECT_EQ(rows[3].nr, 5);
  EXPECT_EQ(rows[3].description, "Unknown event 12");
}

// ---- The page loop against the simulator ----

class EventDownload : public SimLink {
 protected:
  void StartWith(std::vector<sim::EventRecord> events) {
    sim::SimConfig c = sim::SimConfig::Defaults();
    c.events = std::move(events);
    c.eventCount = 0;
    Start(c);
    Connect();
    // Connecting sends requests of its own. Clearing them here leaves only what the download under
    // test sends.
    Device().ClearRequests();
  }
  EventDownloadOutcome Run() {
    // Run may be called twice in one test, so the progress of an earlier download must not be
    // mixed into the next one.
    progress.clear();
    return DownloadEventLog(
        [this](const Frame& request, std::size_t expected) {
          return Exchange(Link(), request, expected);
        },
        [this](int answers) { progress.push_back(answers); });
  }
  // Page selectors of the HR requests the device received.
  std::vector<std::string> Selectors() const {
    // The selector is not a page number: the first request carries "1" and the ones after it "2",
    // however many follow. The device keeps the position in the log.
    std::vector<std::string> out;
    for (const Frame& f : sim_->Device().Requests())
      if (Code(f) == "HR") out.push_back(std::string(FrameData(f.data(), f.size())));
    return out;
  }
  // The running count of answers, as passed to each progress call. A request that fails adds no
  // entry.
  std::vector<int> progress;
};

TEST_F(EventDownload, EmptyLogIsOneRequestAndNoRows) {
  StartWith({});
  const EventDownloadOutcome out = Run();
  EXPECT_EQ(out.status, EventDownloadStatus::Complete);
  EXPECT_STREQ(out.message(), "");
  EXPECT_TRUE(out.records.empty());
  EXPECT_EQ(Selectors(), (std::vector<std::string>{"1"}));
  // The end answer counts as an answer too, so even an empty log reports progress once.
  EXPECT_EQ(progress, (std::vector<int>{1}));
}

TEST_F(EventDownload, OneFullPageThenTheEnd) {
  std::vector<sim::EventRecord> events;
  for (int i = 0; i < 16; ++i) events.push_back(SimRecord(16 + i, i % 2, i));
  StartWith(events);
  const EventDownloadOutcome out = Run();
  EXPECT_EQ(out.status, EventDownloadStatus::Complete);
  // A full page does not say whether more follows. Sixteen records fill the first page exactly,
  // and the end is learned only from a second request.
  EXPECT_EQ(Selectors(), (std::vector<std::string>{"1", "2"}));
  ASSERT_EQ(out.records.size(), 16u);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(out.records[i].code, 16 + i);
    EXPECT_EQ(out.records[i].state, i % 2);
    EXPECT_EQ(out.records[i].hour, 0x10 + i % 9);
  }
  // Record 3 was made with n = 3, so its hour is 0x10 + 3 = 0x13. No code here is 255, so row and
  // record indexes agree.
  EXPECT_EQ(EventRows(out.records)[3].date, "28/11/23");
  EXPECT_EQ(EventRows(out.records)[3].time, "13:15:30");
  EXPECT_EQ(progress, (std::vector<int>{1, 2}));
}

TEST_F(EventDownload, EmptySlotsInTheMiddleOfAPageAndThePartialLastPage) {
  std::vector<sim::EventRecord> events = {SimRecord(178), SimRecord(29, 1), SimRecord(197),
                                          SimRecord(30, 1), SimRecord(255), SimRecord(12, 1),
                                          SimRecord(150), SimRecord(255), SimRecord(102)};
  for (int i = 0; i < 10; ++i) events.push_back(SimRecord(40 + i));  // 19: a second page
  StartWith(events);
  const EventDownloadOutcome out = Run();
  ASSERT_EQ(out.status, EventDownloadStatus::Complete);
  // Two full pages stored: the device pads the second with empty slots.
  ASSERT_EQ(out.records.size(), 32u);
  const std::vector<EventRow> rows = EventRows(out.records);
  // Of the 32 slots, 13 are padding and slots 4 and 7 were sent empty, which leaves 32 - 13 - 2 =
  // 17 rows. The last real event sits in slot 18.
  ASSERT_EQ(rows.size(), 17u);
  std::vector<int> nrs;
  for (const EventRow& r : rows) nrs.push_back(r.nr);
  EXPECT_EQ(std::vector<int>(nrs.begin(), nrs.begin() + 7), (std::vector<int>{0, 1, 2, 3, 5, 6, 8}));
  EXPECT_EQ(rows.back().nr, 18);
  EXPECT_EQ(rows[4].description, "Unknown event 12");
  // Row 5 is slot 6, code 150, which lies in the lock range 128 to 175.
  EXPECT_EQ(rows[5].categoryIcon, kEventIconLock);
}

TEST_F(EventDownload, ReadFailureOnTheThirdPageDiscardsThePagesAndKeepsTheLink) {
  StartWith(sim::GeneratedEvents(100));
  Device().FailNoReplyToEventPage(3);
  const EventDownloadOutcome out = Run();
  EXPECT_EQ(out.status, EventDownloadStatus::ReceiveFailed);
  EXPECT_STREQ(out.message(), "Error in ReadBuffer serial port");
  // Two good pages had arrived by then. They are dropped, so a caller cannot mistake part of a log
  // for the whole.
  EXPECT_TRUE(out.records.empty());
  // The count includes the request that failed, while progress stops at the two that were
  // answered.
  EXPECT_EQ(out.requests, 3);
  EXPECT_EQ(progress, (std::vector<int>{1, 2}));
  // The link is still open and the device still logged in: the next download goes through.
  EXPECT_TRUE(Device().LoggedIn());
  // The injected failure does not repeat on this run. The download starts again from the first
  // page: 100 events need 7 pages, and 7 * 16 = 112.
  const EventDownloadOutcome again = Run();
  EXPECT_EQ(again.status, EventDownloadStatus::Complete);
  EXPECT_EQ(again.records.size(), 112u);  // 7 pages, the last padded
}

TEST_F(EventDownload, AStrayByteAfterTheEndAnswerIsDroppedAndTheNextExchangeGoesThrough) {
  // The byte comes in the same write as the end answer: the answer is whole by its own length
  // field, the byte after it is line noise, as it is for any reply shorter than the read.
  for (const int events : {0, 20}) {
    SCOPED_TRACE(events);
    StartWith(sim::GeneratedEvents(events));
    Device().FailStrayByteAfterEventLog(true);
    const EventDownloadOutcome out = Run();
    EXPECT_EQ(out.status, EventDownloadStatus::Complete) << out.message();
    EXPECT_EQ(out.records.size(), events == 0 ? 0u : 32u);
    // A stray byte left in the input would come ahead of this reply and shift it. A good result of
    // the exact size shows that nothing was left over.
    const ExchangeOutcome next =
        Exchange(Link(), FixedRequestFrame(FixedMeasurements), kMeasurementReplyBytes);
    EXPECT_EQ(next.result, ExchangeResult::Ok);
    EXPECT_EQ(next.reply.size(), kMeasurementReplyBytes);
  }
}

TEST_F(EventDownload, SeventyFullPagesStopAtTheBound) {
  // 70 pages are 1120 events, ten pages more than the download accepts. The loop must stop by its
  // own count because the device would keep answering.
  const std::vector<sim::EventRecord> events = sim::GeneratedEvents(70 * 16);
  StartWith(events);
  const EventDownloadOutcome out = Run();
  EXPECT_EQ(out.status, EventDownloadStatus::Bounded);
  EXPECT_STREQ(out.message(), kMsgEventListBounded);
  // Reaching the bound is not treated like a failure: the 60 * 16 = 960 records already read are
  // kept, and the message says that the list was limited.
  ASSERT_EQ(out.records.size(), 960u);
  EXPECT_EQ(out.requests, 60);
  EXPECT_EQ(Selectors().size(), 60u);
  EXPECT_EQ(progress.back(), 60);
  // ASSERT stops at the first wrong record instead of reporting hundreds. Byte 0 of a simulator
  // record is its code.
  for (std::size_t i = 0; i < 960; ++i) ASSERT_EQ(out.records[i].code, events[i][0]) << i;
}

TEST_F(EventDownload, ExactlySixtyPagesEndWithoutAFurtherRequest) {
  StartWith(sim::GeneratedEvents(960));
  const EventDownloadOutcome out = Run();
  // The store is full after page 60; the bound is reported, never overrun.
  EXPECT_EQ(out.status, EventDownloadStatus::Bounded);
  EXPECT_EQ(out.records.size(), 960u);
  EXPECT_EQ(out.requests, 60);
}

TEST_F(EventDownload, RefusalIsAFailureNotTheEndOfTheLog) {
  StartWith(sim::GeneratedEvents(40));
  Device().FailRefuse(2);
  const EventDownloadOutcome out = Run();
  // A refusal also ends the loop early, so it needs a status of its own. Taken for the end of the
  // log, it would pass off a partial list as complete.
  EXPECT_EQ(out.status, EventDownloadStatus::Refused);
  EXPECT_STREQ(out.message(), "Login Timeout! Connect again.");
  EXPECT_TRUE(out.records.empty());
}

// ---- Scripted answers: the odd cases the device should not send ----

Frame Answer(const std::string& lengthField, std::size_t size) {
  // Builds only what the loop reads: STX, the two length digits at 5 and 6, and ETX at the end.
  // The length is hexadecimal and counts the data alone, with 12 bytes of framing around it: "80"
  // is 128 bytes, so the frame has 140, and "04" gives 16. The size must match the field, as
  // nothing here checks it.
  Frame f(size, '0');
  f[0] = kStx;
  f[5] = static_cast<std::uint8_t>(lengthField[0]);
  f[6] = static_cast<std::uint8_t>(lengthField[1]);
  f.back() = kEtx;
  return f;
}

TEST(EventDownloadScripted, OtherAcceptedLengthsAreSkippedAndFailuresNamed) {
  std::vector<ExchangeOutcome> script;
  Frame page = Answer("80", 140);
  // Data starts at byte 7 and each record takes 8 bytes with its code first. Record 15 has its
  // code at 7 + 8 * 15 = 127, with the value 115.
  for (int i = 0; i < 16; ++i) page[7 + 8 * i] = static_cast<std::uint8_t>(100 + i);
  script.push_back({ExchangeResult::Ok, Answer("04", 16)});  // skipped, next page asked
  script.push_back({ExchangeResult::Ok, page});
  script.push_back({ExchangeResult::Ok, Answer("00", 12)});
  std::size_t next = 0;
  std::vector<Frame> requests;
  const EventDownloadOutcome out = DownloadEventLog([&](const Frame& request, std::size_t expected) {
    // The loop asks for a full page's length each time, even when the answer turns out shorter.
    EXPECT_EQ(expected, 140u);
    requests.push_back(request);
    // at() throws when the loop asks more often than scripted, so running past the end answer
    // fails the test instead of reading beyond the vector.
    return script.at(next++);
  });
  EXPECT_EQ(out.status, EventDownloadStatus::Complete);
  ASSERT_EQ(out.records.size(), 16u);
  EXPECT_EQ(out.records[15].code, 115);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0], RequestHR(true));
  // The skipped answer used up the first request. Asking with RequestHR(true) again would start
  // the log over.
  EXPECT_EQ(requests[1], RequestHR(false));
  EXPECT_EQ(requests[2], RequestHR(false));

  const std::pair<ExchangeResult, const char*> failures[] = {
      {ExchangeResult::PurgeFailed, "Error in FreeBuffer serial port"},
      {ExchangeResult::SendFailed, "Error in WriteBuffer serial port"},
      {ExchangeResult::ReceiveFailed, "Error in ReadBuffer serial port"}};
  for (const auto& [result, message] : failures) {
    int calls = 0;
    const EventDownloadOutcome failed = DownloadEventLog([&](const Frame&, std::size_t) {
      // The first call succeeds so that there is a page to discard. With a failure on the first
      // call, the empty list below would prove nothing.
      return ++calls == 1 ? ExchangeOutcome{ExchangeResult::Ok, page} : ExchangeOutcome{result, {}};
    });
    EXPECT_FALSE(failed.ok());
    EXPECT_STREQ(failed.message(), message);
    EXPECT_TRUE(failed.records.empty());
  }
}

// A receive that fails after part of a full page: over USB the bytes that came say the page was
// cut (a type A adapter drops its zero bytes); anything else keeps the list's own message.
TEST(EventDownloadScripted, APageCutShortOverUsbIsNamed) {
  Frame page = Answer("80", 140);
  const std::string head = "10HR";
  // Fills the four bytes between STX and the length field, which Answer leaves as '0', so that the
  // first seven bytes form a proper page header.
  std::copy(head.begin(), head.end(), page.begin() + 1);
  const Frame cut(page.begin(), page.begin() + 105);
  // Seven bytes end just after the length field. That is the shortest piece in these cases that
  // still shows a full page was on its way; five bytes do not reach the field.
  const Frame header(page.begin(), page.begin() + 7);
  // Its length field says there is no data, so a failed receive with these bytes is not a cut
  // page.
  const Frame empty = Answer("00", 12);
  struct Case {
    const char* name;
    Frame partial;
    bool overUsb;
    EventDownloadStatus status;
  } const cases[] = {
      {"105 bytes of a page over USB", cut, true, EventDownloadStatus::PageCutOverUsb},
      {"only the header over USB", header, true, EventDownloadStatus::PageCutOverUsb},
      {"105 bytes of a page over the serial port", cut, false, EventDownloadStatus::ReceiveFailed},
      {"nothing over USB", {}, true, EventDownloadStatus::ReceiveFailed},
      {"a few bytes, no header, over USB", Frame(page.begin(), page.begin() + 5), true,
       EventDownloadStatus::ReceiveFailed},
      {"an end answer over USB", empty, true, EventDownloadStatus::ReceiveFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    const EventDownloadOutcome out = DownloadEventLog(
        [&](const Frame&, std::size_t) {
          return ++calls == 1 ? ExchangeOutcome{ExchangeResult::Ok, page}
                              : ExchangeOutcome{ExchangeResult::ReceiveFailed, c.partial};
        },
        {}, c.overUsb);
    EXPECT_EQ(out.status, c.status);
    EXPECT_STREQ(out.message(), c.status == EventDownloadStatus::PageCutOverUsb
                                    ? kMsgEventPageCutOverUsb
                                    : kMsgEventReceiveFailed);
    // The number of bytes that arrived, 105 or 7 here, is given only for a cut page. It stays 0
    // for the ordinary receive failure, even when some bytes came.
    EXPECT_EQ(out.cutPageBytes, c.status == EventDownloadStatus::PageCutOverUsb ? c.partial.size() : 0u);
    EXPECT_TRUE(out.records.empty());
  }
}

// ---- CSV ----

TEST(EventCsv, RoundTripGivesTheRows) {
  // None of these codes is 255, so nine records give nine rows. Code 216 has empty texts but still
  // keeps its row and its line in the CSV.
  const std::vector<EventRecord> store = {Record(178, 0), Record(29, 1), Record(197, 0),
                                          Record(216, 1), Record(12, 0), Record(150, 1),
                                          Record(24, 1),  Record(50, 0), Record(102, 1)};
  const std::vector<EventRow> rows = EventRows(store);
  const std::string csv = FormatEventCsv(rows);
  const auto table = ReadCsv(csv);
  ASSERT_EQ(table.size(), rows.size() + 1);
  EXPECT_EQ(table[0], (std::vector<std::string>{"Nr", "Date", "Time", "Code", "Description",
                                                "State", "Category"}));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const EventRow& r = rows[i];
    EXPECT_EQ(table[i + 1],
              (std::vector<std::string>{std::to_string(r.nr), r.date, r.time, r.label,
                                        r.description, r.StateOn() ? "on" : "off",
                                        EventCategoryName(r.categoryIcon)}))
        << i;
  }
  EXPECT_EQ(table[1][4], " Power On");  // the leading blank survives
  // Code 29 has a description of a single blank, which a reader or writer that trims fields would
  // lose.
  EXPECT_EQ(table[2][4], " ");
  EXPECT_EQ(table[6][6], "lock");
  EXPECT_EQ(table[7][6], "warning");
  EXPECT_EQ(table[9][6], "fault");
  // Every line ends with CR LF.
  EXPECT_EQ(csv.substr(0, 46), "Nr,Date,Time,Code,Description,State,Category\r\n");
}

TEST(EventCsv, CommasQuotesAndLineBreaksAreQuoted) {
  EXPECT_EQ(CsvField("plain"), "plain");
  EXPECT_EQ(CsvField(""), "");
  EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
  // Each inner quote is doubled and the whole field is then wrapped: say "on" becomes "say
  // ""on""".
  EXPECT_EQ(CsvField("say \"on\""), "\"say \"\"on\"\"\"");
  EXPECT_EQ(CsvField("two\r\nlines"), "\"two\r\nlines\"");
  // A leading blank also forces quotes, though no separator is involved, so that spreadsheet or
  // parser trimming is less likely to eat it.
  EXPECT_EQ(CsvField(" Power On"), "\" Power On\"");

  EventRow row = MakeEventRow(Record(178, 1), 3);
  row.description = "Load \"high\", L1";
  const std::string csv = FormatEventCsv({row});
  // The commas on both sides of the search text show that the quotes enclose the whole field, not
  // just the part with the comma.
  EXPECT_NE(csv.find(",\"Load \"\"high\"\", L1\","), std::string::npos) << csv;
  const auto table = ReadCsv(csv);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[1][4], "Load \"high\", L1");
  EXPECT_EQ(table[1][5], "on");
}

}  // namespace
}  // namespace marvolen
