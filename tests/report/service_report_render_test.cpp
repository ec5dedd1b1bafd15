// A hand-filled service report (a long event log, a configuration, the changes of a visit and a
// discharge test with its samples) in its two forms: everything the report gathers is there, in
// the order of a visit, and no row of a table is split between pages.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <string>

#include "device/service_report.h"
#include "report/service_report_writer.h"
#include "tests/support/run_program.h"

namespace marvolen {
namespace {

// Builds one filled service report by hand and checks how it comes out as PDF and as HTML. The
// three tests start from the same fixture: the first writes a PDF into a temporary folder and
// reads its text back page by page through an external program, the other two search the HTML
// string in memory, the last after emptying some parts. The expected texts are literals worked out
// from the fixture's values, so a change there, this count included (420 records, last row 419),
// has to be carried into the tests.
constexpr int kEvents = 420;

// Fills the report without a device or files, so its figures have to agree with one another by
// hand. The clock is an example: 09:58:47 on the device against 10:00:00 on the PC is -73 s, which
// the PDF test expects as "behind by 00:01:13".
ServiceReport Fixture() {
  ServiceReport r;
  // The expected title is "UPS K4711-0815 - KX 10 kVA", so these blanks must be gone once the
  // report is rendered.
  r.deviceCode = "K4711-0815    ";  // padded with blanks, as the device sends it
  r.model = "KX 10 kVA";
  r.productWord = "UPS";
  r.firmware = "2.31";
  r.identification = {{"UPS Model", "KX 10 kVA"}, {"UPS Code", "K4711-0815"},
                      {"Firmware version", "2.31"}, {"DSP firmware", "not availab."},
                      {"Nominal power (VA)", "10000"}, {"Nominal battery voltage (V)", "240"}};
  r.deviceClock = "18/12/2026 09:58:47";
  r.pcClock = "18/12/2026 10:00:00";
  r.driftSeconds = -73;
  r.firstInstallation = "03/05/2021";
  r.lastBatteryChange = "Not initialized";
  r.upsAlarm = {true, 1500, 2, 2, "2", "2"};
  // The counterpart of the alarm above: with the first member false, the PDF test expects "Battery
  // --- --- ---", so neither 0xFFFF nor the zeros may appear as values.
  r.batteryAlarm = {false, 0xFFFF, 0, 0, "---", "---"};
  r.counters = {{"Battery work", "17"}, {"Bypass work", "4"}, {"Lock short circuit", "0"}};
  r.workingTimes = {{"Work time", "20581h 12m"}, {"Time on battery", "3h 41m"}};
  // Enough rows to carry the log over several pages, which the checks for whole rows and repeated
  // headers depend on.
  for (int i = 0; i < kEvents; ++i) {
    EventRecord e;
    // Stays within 16 to 215, so the cast to eight bits loses nothing.
    e.code = static_cast<std::uint8_t>(16 + i % 200);
    e.state = static_cast<std::uint8_t>(i % 2);
    // Date and time bytes hold one decimal digit in each half: 0x12, 0x11 and 0x26 are expected in
    // print as 12/11/26.
    e.day = 0x12;
    e.month = 0x11;
    e.year = 0x26;
    // Both halves stay between 0 and 9, so the hour prints as two decimal digits and fits the \d\d
    // of the row pattern. For i = 75 the halves are 75 / 60 = 1 and 75 % 10 = 5, giving 0x15.
    e.hour = static_cast<std::uint8_t>(((i / 60) % 10) << 4 | (i % 10));
    e.minute = 0x30;
    e.second = 0x15;
    r.events.push_back(MakeEventRow(e, i));
    // Replaces the description made from the code, since codes repeat after 200 rows; with the
    // index in it, a row can be told from all others.
    r.events.back().description = "Event text " + std::to_string(i);
  }
  // The last line is "Setting89 (91): 445 V", from 89 + 2 and 89 * 5. The tests look for the name
  // and the value without the colon, as the table shows them in separate cells.
  for (int i = 0; i < 90; ++i)
    r.configLines.push_back("Setting" + std::to_string(i) + " (" + std::to_string(i + 2) +
                            "): " + std::to_string(i * 5) + " V");
  r.identityLines = {"UPS Code: K4711-0815", "UPS Model: KX 10 kVA"};
  r.otherRecordLines = {"Record 250: 65535 (0xFFFF)"};
  r.hasAsFound = true;
  r.asFoundPath = "/data/backups/K4711-0815-20261218-095000.kdx";
  r.asFoundIsBackup = true;
  r.changes = {"BatteryLowTime (30): 3 min -> 5 min", "NominalVoltage (7): 220 V -> 230 V"};
  r.hasDischarge = true;
  DischargeRecord& d = r.discharge;
  d.path = "/data/test-18-12.txt";
  // 181 samples, ten seconds apart, from 09:10:00 to 09:40:00, with some rest before and after the
  // discharge.
  for (int s = 0; s <= 1800; s += 10) {
    DischargeRecordSample x;
    char time[16];
    // The minutes start at 10 and carry into the hour: s = 1700 gives 10 + 28 = 38 minutes and 20
    // seconds, so 09:38:20, the end time set below.
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", 9 + (10 + s / 60) / 60, (10 + s / 60) % 60, s % 60);
    x.date = "18/12/2026";
    x.time = time;
    x.seconds = s;
    // Both ends count as running, so the run lasts 1700 - 30 = 1670 s, or 00:27:50.
    x.running = s >= 30 && s <= 1700;
    // Falls by 1 V every 20 s. At s = 30 it is 268 - 1.5 = 266.5 V and at s = 1700 it is 268 - 85
    // = 183 V.
    x.vbatPlus = x.running ? 268.0f - s / 20.0f : 270.0f;
    x.vbatMinus = x.vbatPlus - 1.5f;
    x.ibatPlus = x.running ? 21.5f : 0;
    x.ibatMinus = x.running ? 20.5f : 0;
    x.load = 48;
    d.samples.push_back(x);
  }
  // The summary from here on is typed in, not computed from the samples. If the times or the
  // voltage formula above change, the start, end, duration and voltages must be changed with them.
  d.runSeen = true;
  d.start = "18/12/2026 09:10:30";
  d.end = "18/12/2026 09:38:20";
  d.durationSeconds = 1670;
  d.autonomy = "00:27:50";
  d.startVbatPlus = 266.5f;
  d.startVbatMinus = 265.0f;
  d.endVbatPlus = 183.0f;
  d.endVbatMinus = 181.5f;
  d.lowestVbatPlus = 183.0f;
  d.lowestVbatMinus = 181.5f;
  d.endedBy = DischargeEndedBy::Technician;
  r.site = "Hospital wing C";
  r.technician = "A. Rossi";
  r.reportDate = "18/12/2026 10:00:00";
  return r;
}

// Returns the text of the PDF, one entry a page. The -layout option keeps the columns of a table
// row side by side, without which the row patterns could not match.
QStringList PdfPages(const std::string& pdf, const std::string& scratch) {
  const std::string pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext")).toStdString();
  // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be used in
  // a function that returns one.
  EXPECT_FALSE(pdftotext.empty()) << "pdftotext missing (poppler-utils, scripts/bootstrap.sh)";
  const RunResult r = RunProgram(pdftotext, {"-layout", pdf, "-"}, scratch);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // pdftotext ends a page with a form feed, so the split leaves an empty entry after the last one;
  // the loop below drops it, along with any blank pages at the end.
  QStringList pages = QString::fromStdString(r.out).split(QLatin1Char('\f'));
  while (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
  return pages;
}

TEST(ServiceReportRender, PdfHoldsEverySectionInOrderWithWholeRows) {
  QTemporaryDir dir;
  const std::string pdf = dir.filePath(QStringLiteral("report.pdf")).toStdString();
  std::string error;
  ASSERT_TRUE(WriteServiceReport(Fixture(), pdf, ReportFormat::Pdf, &error)) << error;
  const QStringList pages = PdfPages(pdf, dir.path().toStdString());
  // Has to stop the test here, since first() on an empty list is not allowed.
  ASSERT_GE(pages.size(), 8);
  const QString all = pages.join(QLatin1Char('\n'));
  const QString first = pages.first();

  // Title block on the first page.
  for (const char* text : {"Service report", "UPS K4711-0815 - KX 10 kVA", "Date of the report",
                           "18/12/2026 10:00:00", "Hospital wing C", "A. Rossi"})
    EXPECT_TRUE(first.contains(QLatin1String(text))) << text;
  // The sections in the order of a visit.
  int at = 0;
  // The order is proved by starting each search where the last title was found.
  for (const char* title : {"Identity and nominal data", "Clock", "Service dates", "Service alarms",
                            "Counters and working times", "Event log", "Configuration",
                            "Changes of the visit", "Battery test"}) {
    // The pattern wants the title alone on its line, so a mention inside other text, such as
    // "Clock" within a sentence, does not count as the heading.
    const int found = all.indexOf(QRegularExpression(QStringLiteral("^%1\\s*$").arg(QLatin1String(title)),
                                                     QRegularExpression::MultilineOption), at);
    // A missing title gives -1, which fails even while the position is still 0, because -1 is not
    // greater than 0 - 1. The position then stays put, so the remaining titles are still checked.
    EXPECT_GT(found, at - 1) << title;
    if (found >= 0) at = found;
  }
  // What each section shows.
  const QString flat = QString(all).replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
  // Matched against text whose runs of blanks and line ends are single spaces, so neighbouring
  // cells read as one phrase. A change such as "3 min -> 5 min" is expected as two cells, without
  // its arrow.
  for (const char* text : {"Firmware version 2.31", "Nominal battery voltage (V) 240",
                           "Drift -73 s (the device clock is behind by 00:01:13)",
                           "First installation 03/05/2021", "Last battery change Not initialized",
                           "UPS 1500 2 2", "Battery --- --- ---", "Work time 20581h 12m",
                           "420 event records", "Setting0 (2) 0 V", "Setting89 (91) 445 V",
                           "Record 250 65535 (0xFFFF)",
                           "/data/backups/K4711-0815-20261218-095000.kdx (backup of the last upload)",
                           "BatteryLowTime (30) 3 min 5 min", "NominalVoltage (7) 220 V 230 V",
                           "Start 18/12/2026 09:10:30", "End 18/12/2026 09:38:20",
                           "Duration (autonomy reached) 00:27:50",
                           "Battery voltage at the start + 266.5 V - 265.0 V",
                           "Lowest battery voltage + 183.0 V - 181.5 V",
                           "Ended by the technician", "Voltage (V)", "Current(A) - Load(%*5)",
                           "vbat+", "vbat-", "ibat+", "ibat-", "load"})
    EXPECT_TRUE(flat.contains(QLatin1String(text))) << text;

  // Every event row whole on one line of one page, the first and the last among them, and the
  // header row at the top of the log on every page the log reaches.
  int whole = 0;
  for (int i = 0; i < kEvents; ++i) {
    // The index is filled in at both places, at the start of the line and after "Event text", and
    // white space must follow it, so row 7 matches neither 17 nor 70.
    const QRegularExpression row(
        QStringLiteral("^\\s*%1\\s+12/11/26\\s+\\d\\d:30:15\\s+.*Event text %1\\s+(on|off)\\s+[a-z]+\\s*$").arg(i),
        QRegularExpression::MultilineOption);
    // Pages are searched one at a time: a row cut by a page break matches on neither side. The
    // break counts a row once at most, so the total reaches kEvents only if every index was found.
    for (const QString& page : pages)
      if (page.contains(row)) {
        ++whole;
        break;
      }
  }
  EXPECT_EQ(whole, kEvents);
  for (const QString& page : pages) {
    // The fixture uses this text in event descriptions alone, so it tells which pages the log
    // reaches.
    const int row = page.indexOf(QStringLiteral("Event text "));
    if (row < 0) continue;
    const int header = page.indexOf(QRegularExpression(QStringLiteral("Nr\\s+Date\\s+Time\\s+Code\\s+Description\\s+State\\s+Category")));
    EXPECT_TRUE(header >= 0 && header < row) << page.toStdString();
  }

  // The pages as pictures, to look at.
  const std::string pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).toStdString();
  ASSERT_FALSE(pdftoppm.empty());
  // Lies outside the temporary folder, which is deleted when the test ends, so the pictures
  // remain.
  const std::string shots = std::string(MARVOLEN_BIN_DIR) + "/../test-shots/service-report";
  QDir().mkpath(QString::fromStdString(shots));
  const RunResult ppm = RunProgram(pdftoppm, {"-png", "-r", "70", pdf, shots + "/page"}, dir.path().toStdString());
  EXPECT_EQ(ppm.exitCode, 0) << ppm.err;
  // QFile::copy does not overwrite, so a copy from an earlier run would otherwise stay in place.
  QFile::remove(QString::fromStdString(shots + "/report.pdf"));
  QFile::copy(QString::fromStdString(pdf), QString::fromStdString(shots + "/report.pdf"));
}

TEST(ServiceReportRender, HtmlHoldsTheSameReport) {
  const std::string html = RenderServiceReport(Fixture(), ReportFormat::Html);
  for (const char* text : {"UPS K4711-0815 - KX 10 kVA", "Hospital wing C", "<td>Event text 0</td>",
                           "<td>Event text 419</td>", "420 event records", "Setting89 (91)",
                           "<td>220 V</td><td>230 V</td>", "Ended by", "the technician",
                           "data:image/png;base64,"})
    EXPECT_NE(html.find(text), std::string::npos) << text;
  // With pictures embedded as data, the page needs nothing from the network; even a plain mention
  // of a web address would fail here.
  EXPECT_EQ(html.find("http"), std::string::npos);
}

// Only the two flags are cleared, while the backup path, the changes and the samples stay filled.
// The notices must therefore follow from the flags and not from empty data.
TEST(ServiceReportRender, OptionalPartsSayWhatWasNotGiven) {
  ServiceReport r = Fixture();
  r.hasAsFound = false;
  r.hasDischarge = false;
  r.events.clear();
  r.site.clear();
  const std::string html = RenderServiceReport(r, ReportFormat::Html);
  for (const char* text : {"No configuration as found was compared.", "No battery test record was given.",
                           "The event log is empty.", "0 event records", "<th>Site</th><td>-</td>"})
    EXPECT_NE(html.find(text), std::string::npos) << text;
  // The HTML test finds an embedded picture in the full report; with no battery test there must be
  // none.
  EXPECT_EQ(html.find("data:image/png"), std::string::npos);
}

}  // namespace
}  // namespace marvolen
