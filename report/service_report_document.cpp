// The service report gathered from the device, as a report document: sections in the order of
// a visit (identity, clock, dates, alarms, counters, event log, configuration, changes of the
// visit, battery test). The texts come decoded from the core; this only arranges them.
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cstdio>
#include <cstdlib>

#include "device/service_report.h"
#include "report/service_report_writer.h"

namespace marvolen {

namespace {

using Items = std::vector<std::pair<std::string, std::string>>;

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  // A text of blanks alone has no first character to start from; npos as a start would make substr
  // throw.
  if (first == std::string::npos) return std::string();
  // For "  AB " the first kept position is 2 and the last is 3, so 3 - 2 + 1 = 2 characters are
  // taken.
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

Items ItemsOf(const std::vector<ReportField>& fields) {
  Items items;
  for (const ReportField& f : fields) items.emplace_back(f.label, f.value);
  return items;
}

// "Name (7): text" as its head and its text; a line without ": " is all head.
std::pair<std::string, std::string> SplitLine(const std::string& line) {
  // Cuts at the first ": ", so "Name (7): a: b" gives "Name (7)" and "a: b". A colon without a
  // blank after it, as in "12:30", does not cut.
  const std::size_t colon = line.find(": ");
  if (colon == std::string::npos) return {line, std::string()};
  return {line.substr(0, colon), line.substr(colon + 2)};
}

// The sign is dropped, so the caller must word the direction. Hours are not carried into days:
// 90061 seconds give "25:01:01".
std::string Duration(long long seconds) {
  char text[48];
  const long long s = std::llabs(seconds);
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
  return text;
}

// The signed seconds come first, then the direction in words with the size as a time: -75 gives
// "-75 s (the device clock is behind by 00:01:15)".
std::string DriftText(long long drift) {
  if (drift == 0) return "0 s (the clocks agree)";
  char text[96];
  std::snprintf(text, sizeof text, "%+lld s (the device clock is %s %s)", drift,
                drift > 0 ? "ahead by" : "behind by", Duration(drift).c_str());
  return text;
}

std::string Volts(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f V", static_cast<double>(v));
  return text;
}

// Voltages of the two halves, or of the one half in single-side layout.
std::string HalfVolts(float plus, float minus, bool single) {
  // In single-side layout the minus value is ignored, whatever it holds.
  return single ? Volts(plus) : "+ " + Volts(plus) + "   - " + Volts(minus);
}

ReportSection Identity(const ServiceReport& r) {
  Items items = ItemsOf(r.identification);
  // Without gathered identification fields, the three texts kept directly in the report stand in,
  // so the section is not left without content.
  if (items.empty()) items = {{"Code", r.deviceCode}, {"Model", r.model}, {"Firmware", r.firmware}};
  return {"Identity and nominal data", {FieldsBlock(std::move(items))}};
}

ReportSection Clock(const ServiceReport& r) {
  ReportSection s{"Clock",
                  {FieldsBlock({{"Device clock", r.deviceClock},
                                {"PC clock", r.pcClock},
                                {"Drift", DriftText(r.driftSeconds)}})}};
  // The note is a second block under the clock fields, added only when the alarm was reported.
  if (r.clockAlarm)
    s.blocks.push_back(TextBlock({"The device reported its clock as lost when it was "
                                  "connected; the report left the clock as it was found."}));
  return s;
}

ReportSection Dates(const ServiceReport& r) {
  return {"Service dates",
          {FieldsBlock({{"First installation", r.firstInstallation},
                        {"Last battery change", r.lastBatteryChange}})}};
}

ReportSection Alarms(const ServiceReport& r) {
  ReportTable t;
  t.columns = {"Service alarm", "Hours left", "Months", "Days"};
  // Shares of the table width, not millimeters; the PDF layout scales them to the page.
  t.widths = {40, 20, 20, 20};
  // A disabled alarm shows "---" in place of its hours; the texts for months and days are shown as
  // they come.
  auto row = [&t](const char* name, const ReportServiceAlarm& a) {
    t.rows.push_back({name, a.enabled ? std::to_string(a.hours) : std::string("---"),
                      a.monthsText, a.daysText});
  };
  // Any word other than "CPS", an empty one included, gives the row name "UPS".
  row(r.productWord == "CPS" ? "CPS" : "UPS", r.upsAlarm);
  row("Battery", r.batteryAlarm);
  return {"Service alarms", {TableBlock(std::move(t))}};
}

ReportSection Counters(const ServiceReport& r) {
  return {"Counters and working times",
          {FieldsBlock(ItemsOf(r.counters), "Counters"),
           FieldsBlock(ItemsOf(r.workingTimes), "Working times")}};
}

ReportSection Events(const ServiceReport& r) {
  ReportSection s{"Event log", {}};
  // The count stands in its own text block, so an empty log reads "0 event records", followed by
  // the table's text for no rows.
  std::vector<std::string> lines{std::to_string(r.events.size()) + " event records"};
  if (!r.eventsNote.empty()) lines.push_back(r.eventsNote);
  s.blocks.push_back(TextBlock(std::move(lines)));
  ReportTable t;
  t.columns = {"Nr", "Date", "Time", "Code", "Description", "State", "Category"};
  // The shares add up to 98, which does no harm: each is divided by their sum.
  t.widths = {7, 11, 11, 9, 40, 7, 13};
  t.emptyText = "The event log is empty.";
  for (const EventRow& e : r.events)
    t.rows.push_back({std::to_string(e.nr), e.date, e.time, e.label, e.description,
                      e.StateOn() ? "on" : "off", EventCategoryName(e.categoryIcon)});
  s.blocks.push_back(TableBlock(std::move(t)));
  return s;
}

// Turns "head: value" lines into rows of two columns. It sets no text for an empty table, so a
// caller that may pass no lines has to set emptyText itself, as Configuration does for the
// settings.
ReportTable LinesTable(const std::vector<std::string>& lines, const char* head,
                       const char* value) {
  ReportTable t;
  t.columns = {head, value};
  t.widths = {45, 55};
  // Makes the PDF use its fixed-width font for the cells; the header row keeps the normal one.
  t.monospace = true;
  for (const std::string& line : lines) {
    auto [h, v] = SplitLine(line);
    t.rows.push_back({h, v});
  }
  return t;
}

ReportSection Configuration(const ServiceReport& r) {
  ReportSection s{"Configuration", {}};
  // The identity table and the table of other records are left out when they have no lines. The
  // settings table stays in either case and then says that no record is described.
  if (!r.identityLines.empty())
    s.blocks.push_back(TableBlock(LinesTable(r.identityLines, "Identity", "Value")));
  ReportTable records = LinesTable(r.configLines, "Setting", "Value");
  records.emptyText = "No record described.";
  s.blocks.push_back(TableBlock(std::move(records), "Settings"));
  if (!r.otherRecordLines.empty())
    s.blocks.push_back(TableBlock(LinesTable(r.otherRecordLines, "Record", "Value"),
                                  "Other records"));
  return s;
}

ReportSection Changes(const ServiceReport& r) {
  ReportSection s{"Changes of the visit", {}};
  // Without a configuration as found there is nothing to compare, so the section ends here with a
  // sentence and the note, if there is one. This keeps it apart from a comparison that found no
  // change, which gets the table's own text below.
  if (!r.hasAsFound) {
    std::vector<std::string> lines{"No configuration as found was compared."};
    if (!r.asFoundNote.empty()) lines.push_back(r.asFoundNote);
    s.blocks.push_back(TextBlock(std::move(lines)));
    return s;
  }
  s.blocks.push_back(FieldsBlock(
      {{"Configuration as found",
        r.asFoundPath + (r.asFoundIsBackup ? " (backup of the last upload)" : "")}}));
  ReportTable t;
  t.columns = {"Setting", "As found", "As left"};
  t.widths = {36, 32, 32};
  t.monospace = true;
  t.emptyText = "No change: the configuration is as it was found.";
  // "Name (7): 10 -> 20" becomes the cells "Name (7)", "10" and "20"; the 4 added to the arrow's
  // position skips " -> ". A line without an arrow puts its whole text under "As found" and leaves
  // "As left" empty.
  for (const std::string& line : r.changes) {
    auto [head, text] = SplitLine(line);
    const std::size_t arrow = text.find(" -> ");
    if (arrow == std::string::npos)
      t.rows.push_back({head, text, std::string()});
    else
      t.rows.push_back({head, text.substr(0, arrow), text.substr(arrow + 4)});
  }
  s.blocks.push_back(TableBlock(std::move(t)));
  return s;
}

// Seconds since the epoch of the first sample's recorded local date and time; a local
// midnight when they do not read as a date, so the axis shows the time from the start.
std::time_t ChartBase(const DischargeRecord& d) {
  if (!d.samples.empty()) {
    // Day comes before month, so 03/04 is 3 April. The text must match the pattern in full, or the
    // result is invalid and the fallback below is used. Without a time zone in the pattern it is
    // read as local time.
    const QDateTime t = QDateTime::fromString(
        QString::fromStdString(d.samples.front().date + " " + d.samples.front().time),
        QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    if (t.isValid()) return static_cast<std::time_t>(t.toSecsSinceEpoch());
  }
  return static_cast<std::time_t>(QDateTime(QDate(2000, 1, 1), QTime(0, 0)).toSecsSinceEpoch());
}

ReportSection Battery(const ServiceReport& r) {
  ReportSection s{"Battery test", {}};
  if (!r.hasDischarge) {
    s.blocks.push_back(TextBlock({"No battery test record was given."}));
    return s;
  }
  const DischargeRecord& d = r.discharge;
  Items items{{"Record file", d.path}, {"Samples", std::to_string(d.samples.size())}};
  // Voltages, times and the reason for the end are listed only when a running test was seen. The
  // duration is the record's own autonomy text when it has one, otherwise it is worked out from
  // the seconds.
  if (d.runSeen) {
    items.insert(items.end(),
                 {{"Start", d.start},
                  {"End", d.end},
                  {"Duration (autonomy reached)", d.autonomy.empty() ? Duration(d.durationSeconds) : d.autonomy},
                  {"Battery voltage at the start", HalfVolts(d.startVbatPlus, d.startVbatMinus, d.singleSide)},
                  {"Battery voltage at the end", HalfVolts(d.endVbatPlus, d.endVbatMinus, d.singleSide)},
                  {"Lowest battery voltage", HalfVolts(d.lowestVbatPlus, d.lowestVbatMinus, d.singleSide)},
                  {"Ended by", DischargeEndedByText(d.endedBy)}});
  } else {
    items.emplace_back("Test", "the record holds no sample of a running test");
  }
  s.blocks.push_back(FieldsBlock(std::move(items), "Summary"));
  // A record without samples gets the summary but no chart.
  if (!d.samples.empty()) {
    ReportChart chart;
    chart.singleSide = d.singleSide;
    // Only the first sample's date and time are read. Each point then lies at this base plus the
    // sample's own seconds, so with a base of 14:30:00 a sample at 90 seconds is drawn at
    // 14:31:30.
    const std::time_t base = ChartBase(d);
    for (const DischargeRecordSample& x : d.samples)
      chart.samples.push_back({base + static_cast<std::time_t>(x.seconds), x.vbatPlus,
                               x.vbatMinus, x.ibatPlus, x.ibatMinus, x.load});
    s.blocks.push_back(ChartBlock(std::move(chart), "Voltage, current and load"));
  }
  return s;
}

}  // namespace

ReportDocument ServiceReportDocument(const ServiceReport& r) {
  ReportDocument doc;
  doc.title = "Service report";
  // An empty product word counts as "UPS", here for the subtitle and the footer and in Alarms for
  // the row name.
  const std::string word = r.productWord.empty() ? "UPS" : r.productWord;
  // The device pads its texts with blanks; the title block shows them without.
  const std::string code = Trimmed(r.deviceCode), model = Trimmed(r.model);
  // The dash is written only when a model follows, so an empty model leaves just the word and the
  // code.
  doc.subtitle = word + " " + code + (model.empty() ? "" : " - " + model);
  doc.titleFields.items = {{"Device code", code},
                           {"Model", model},
                           {"Date of the report", r.reportDate},
                           {"Site", r.site.empty() ? "-" : r.site},
                           {"Technician", r.technician.empty() ? "-" : r.technician}};
  // Printed at the foot of each PDF page, to the left of the page number.
  doc.footer = "Service report - " + word + " " + code + " - " + r.reportDate;
  // The order here is the order in the report. Each function returns a section even when its data
  // is missing, so the headings are the same for every report.
  doc.sections = {Identity(r), Clock(r),        Dates(r),   Alarms(r),  Counters(r),
                  Events(r),   Configuration(r), Changes(r), Battery(r)};
  return doc;
}

// The application object must exist before fonts are used, so it is seen to before the rendering.
std::string RenderServiceReport(const ServiceReport& report, ReportFormat format) {
  EnsureGuiForReport();
  return RenderReport(ServiceReportDocument(report), format);
}

// The document is built first; WriteReportDocument then sees to the GUI object, the refusal of an
// existing file and the writing.
bool WriteServiceReport(const ServiceReport& report, const std::string& path, ReportFormat format,
                        std::string* error, AtomicWriteMode mode) {
  return WriteReportDocument(ServiceReportDocument(report), path, format, error, mode);
}

}  // namespace marvolen
