// The PDF and HTML forms of a report document, checked as a reader gets them: the PDF's text
// through pdftotext (page by page), its pages as pictures through pdftoppm (saved for a look),
// the HTML file for its texts and for nothing fetched from elsewhere.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "report/report_document.h"
#include "report/service_report_writer.h"
#include "tests/support/run_program.h"

namespace marvolen {
namespace {

std::string Tool(const char* name) {
  return QStandardPaths::findExecutable(QLatin1String(name)).toStdString();
}

// The text of each page of a PDF, in layout order (a table row stays on one line).
QStringList PdfPages(const std::string& pdf, const std::string& scratch) {
  const std::string pdftotext = Tool("pdftotext");
  EXPECT_FALSE(pdftotext.empty()) << "pdftotext missing (poppler-utils, scripts/bootstrap.sh)";
  const RunResult r = RunProgram(pdftotext, {"-layout", pdf, "-"}, scratch);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  QStringList pages = QString::fromStdString(r.out).split(QLatin1Char('\f'));
  while (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
  return pages;
}

// A document with every kind of block: a long table that runs over pages, cells that wrap,
// a monospaced table and a chart of a discharge.
ReportDocument Fixture(int events) {
  ReportDocument doc;
  doc.title = "Service report";
  doc.subtitle = "UPS 0123456789 - MODEL 10KVA";
  doc.titleFields.items = {{"Date of the report", "18/12/2026 10:00"},
                           {"Site", "Plant <B> & \"north\" hall"},
                           {"Technician", "J. Doe"}};
  doc.footer = "Service report - 0123456789 - 18/12/2026";
  ReportSection identity{"Identity and nominal data",
                         {FieldsBlock({{"Model", "MODEL 10KVA"}, {"Code", "0123456789"}})}};
  ReportTable table;
  table.columns = {"Nr", "Date", "Time", "Code", "Description", "State", "Category"};
  table.widths = {6, 10, 10, 8, 40, 7, 12};
  for (int i = 0; i < events; ++i) {
    char date[16], time[16];
    std::snprintf(date, sizeof date, "%02d/%02d/26", 1 + i % 28, 1 + (i / 28) % 12);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", i % 24, i % 60, (i * 7) % 60);
    std::string description = "Event number " + std::to_string(i);
    if (i % 37 == 5)
      description += " with a description long enough to wrap over two or three lines of its "
                     "cell in the table of the event log";
    table.rows.push_back({std::to_string(i), date, time, "E" + std::to_string(100 + i % 50),
                          description, i % 2 ? "on" : "off", "warning"});
  }
  ReportSection log{"Event log", {TableBlock(table)}};
  ReportTable config;
  config.columns = {"Field", "Value"};
  config.widths = {40, 60};
  config.monospace = true;
  for (int i = 0; i < 30; ++i)
    config.rows.push_back({"Config field " + std::to_string(i), "value " + std::to_string(i * 3)});
  ReportSection configuration{"Configuration", {TableBlock(config)}};
  ReportTable empty;
  empty.columns = {"Record", "As found", "As left"};
  empty.emptyText = "No record changed.";
  ReportSection changes{"Changes of the visit", {TableBlock(empty)}};
  ReportChart chart;
  for (int s = 0; s <= 40 * 60; s += 30) {
    ReportChartSample sample;
    sample.time = 1797580800 + s;
    sample.vbatPlus = 270 - s / 60.0;
    sample.vbatMinus = 268 - s / 62.0;
    sample.ibatPlus = s > 60 ? 20 : 0;
    sample.ibatMinus = s > 60 ? 19 : 0;
    sample.load = 45;
    chart.samples.push_back(sample);
  }
  ReportSection battery{"Battery test",
                        {FieldsBlock({{"Duration", "00:40:00"}, {"Lowest voltage", "230.0 V"}}),
                         ChartBlock(chart, "Voltage, current and load")}};
  doc.sections = {identity, log, configuration, changes, battery};
  return doc;
}

class ReportRender : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(EnsureGuiForReport());
    if (std::getenv("MARVOLEN_REPORT_CHILD")) {
      EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArray("offscreen"));
    }
  }
  std::string Path(const char* name) const { return dir_.filePath(QLatin1String(name)).toStdString(); }
  QTemporaryDir dir_;
};

TEST_F(ReportRender, PdfTablesBreakBetweenRowsAndRepeatTheirHeader) {
  const int events = 300;
  const std::string pdf = Path("report.pdf");
  std::string error;
  ASSERT_TRUE(WriteReportDocument(Fixture(events), pdf, ReportFormat::Pdf, &error)) << error;
  const QStringList pages = PdfPages(pdf, dir_.path().toStdString());
  ASSERT_GE(pages.size(), 5);
  const QString all = pages.join(QLatin1Char('\n'));
  for (const char* text : {"Service report", "UPS 0123456789 - MODEL 10KVA", "Plant <B> & \"north\" hall",
                           "Identity and nominal data", "Event log", "Configuration",
                           "Changes of the visit", "No record changed.", "Battery test",
                           "Lowest voltage", "Config field 29", "Voltage (V)", "vbat+", "load"})
    EXPECT_TRUE(all.contains(QString::fromUtf8(text))) << text;
  EXPECT_TRUE(pages.last().contains(QStringLiteral("Page %1 of %1").arg(pages.size())));

  // Every event row whole on one page line: its number, date, time and the start of its
  // description; a page that holds rows of the log starts them under the header row.
  int found = 0;
  for (int i = 0; i < events; ++i) {
    const QRegularExpression row(QStringLiteral("^\\s*%1\\s+\\d\\d/\\d\\d/26\\s+\\d\\d:\\d\\d:\\d\\d\\s+E\\d+\\s+Event number %1\\b")
                                     .arg(i), QRegularExpression::MultilineOption);
    for (const QString& page : pages)
      if (page.contains(row)) {
        ++found;
        break;
      }
  }
  EXPECT_EQ(found, events);
  int logPages = 0;
  for (const QString& page : pages) {
    if (!page.contains(QRegularExpression(QStringLiteral("Event number \\d+")))) continue;
    ++logPages;
    const int header = page.indexOf(QRegularExpression(QStringLiteral("Nr\\s+Date\\s+Time\\s+Code\\s+Description\\s+State\\s+Category")));
    ASSERT_GE(header, 0) << page.toStdString();
    EXPECT_LT(header, page.indexOf(QStringLiteral("Event number")));
  }
  EXPECT_GE(logPages, 3);
  // A wrapped description keeps its lines together: both halves on the page of its row.
  for (const QString& page : pages)
    if (page.contains(QStringLiteral("Event number 5 with"))) {
      EXPECT_TRUE(page.contains(QStringLiteral("event log"))) << page.toStdString();
    }

  // The pages as pictures, for a look (once: not again in the headless run below).
  if (std::getenv("MARVOLEN_REPORT_CHILD")) return;
  const std::string pdftoppm = Tool("pdftoppm");
  ASSERT_FALSE(pdftoppm.empty());
  const std::string shots = std::string(MARVOLEN_BIN_DIR) + "/../test-shots/report";
  QDir().mkpath(QString::fromStdString(shots));
  const RunResult ppm = RunProgram(pdftoppm, {"-png", "-r", "60", pdf, shots + "/page"},
                                   dir_.path().toStdString());
  QFile::remove(QString::fromStdString(shots + "/report.pdf"));
  QFile::copy(QString::fromStdString(pdf), QString::fromStdString(shots + "/report.pdf"));
  ASSERT_EQ(ppm.exitCode, 0) << ppm.err;
}

TEST_F(ReportRender, HtmlIsOneSelfContainedFileWithEscapedTexts) {
  const std::string html = Path("report.html");
  std::string error;
  ASSERT_TRUE(WriteReportDocument(Fixture(40), html, ReportFormat::Html, &error)) << error;
  const QString text = QString::fromStdString(Slurp(html));
  for (const char* part : {"<h1>Service report</h1>", "Identity and nominal data", "Event number 0<",
                           "Event number 39<", "Config field 29", "No record changed.",
                           "Lowest voltage", "Plant &lt;B&gt; &amp; &quot;north&quot; hall"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part;
  EXPECT_FALSE(text.contains(QStringLiteral("<B>")));
  // Nothing fetched from elsewhere: no scripts, no linked style sheets, no addresses; every
  // picture is inside the file.
  for (const char* outside : {"<script", "<link", "http:", "https:", "url(", "@import", "<iframe"})
    EXPECT_FALSE(text.contains(QLatin1String(outside), Qt::CaseInsensitive)) << outside;
  const QRegularExpression src(QStringLiteral("src=\"([^\"]*)\""));
  int pictures = 0;
  for (auto it = src.globalMatch(text); it.hasNext();) {
    const QString value = it.next().captured(1);
    ASSERT_TRUE(value.startsWith(QStringLiteral("data:image/png;base64,"))) << value.left(60).toStdString();
    const QImage chart = QImage::fromData(
        QByteArray::fromBase64(value.mid(value.indexOf(QLatin1Char(',')) + 1).toLatin1()), "PNG");
    ASSERT_FALSE(chart.isNull());
    EXPECT_GT(chart.width(), 1000);
    ++pictures;
  }
  EXPECT_EQ(pictures, 1);
}

TEST_F(ReportRender, AFileThatCannotBeWrittenLeavesNothingAndSaysWhy) {
  const ReportDocument doc = Fixture(5);
  // A folder that does not exist, a "folder" that is a file, a target that is a folder.
  ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("folder")));
  { QFile f(dir_.filePath(QStringLiteral("plain"))); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); }
  const QStringList before = QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  for (const std::string& path : {Path("missing/report.pdf"), Path("plain/report.pdf"), Path("folder")}) {
    for (ReportFormat format : {ReportFormat::Pdf, ReportFormat::Html}) {
      std::string error;
      EXPECT_FALSE(WriteReportDocument(doc, path, format, &error)) << path;
      EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
      EXPECT_GT(error.size(), path.size() + 2) << "no reason given";
    }
  }
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
  EXPECT_TRUE(QDir(dir_.filePath(QStringLiteral("folder"))).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

  // An existing file: kept as it was when replacing is not allowed, replaced whole otherwise.
  const std::string existing = Path("kept.pdf");
  { QFile f(QString::fromStdString(existing)); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); f.write("old"); }
  std::string error;
  EXPECT_FALSE(WriteReportDocument(doc, existing, ReportFormat::Pdf, &error, AtomicWriteMode::KeepExisting));
  EXPECT_EQ(error, existing + ": " + kMsgReportFileExists);
  EXPECT_EQ(Slurp(existing), "old");
  ASSERT_TRUE(WriteReportDocument(doc, existing, ReportFormat::Pdf, &error)) << error;
  EXPECT_EQ(Slurp(existing).rfind("%PDF-", 0), 0u);
}

// The headless case of marvolen-cli: no display and no platform chosen. The report selects the
// offscreen platform itself (this test program run again with a bare environment).
TEST(ReportHeadless, RendersWithoutADisplay) {
  QTemporaryDir dir;
  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  RunOptions options;
  options.unsetEnv = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"};
  options.env = {"MARVOLEN_REPORT_CHILD=1"};
  const RunResult r = RunProgram(self, {"--gtest_filter=ReportRender.HtmlIs*:ReportRender.PdfTables*"},
                                 dir.path().toStdString(), options);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[  PASSED  ] 2 tests"), std::string::npos) << r.out;
  // Nothing on the error output about the runtime folder a headless machine does not have.
  EXPECT_EQ(r.err.find("XDG_RUNTIME_DIR"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace marvolen
