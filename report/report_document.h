// The service report as a document: a title block and sections of plain blocks (field lists,
// tables, text lines, the battery test chart). The PDF and the HTML writers lay out this one
// model, so both forms show the same texts in the same order; BuildReportDocument maps the data
// the core gathered over the connection onto it. No Qt in this header.
#pragma once

#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace marvolen {

// A list of "label: value" lines, laid out as two columns.
struct ReportFields {
  std::vector<std::pair<std::string, std::string>> items;
};

// A table with a header row; on paper the header row is repeated on every page the table
// reaches, and no row is split between two pages.
struct ReportTable {
  std::vector<std::string> columns;
  // Share of the text width of each column (any positive numbers; scaled to the width).
  std::vector<double> widths;
  std::vector<std::vector<std::string>> rows;
  bool monospace = false;  // fixed-width font (configuration and difference lines)
  // Shown instead of the table when it has no rows.
  std::string emptyText;
};

// One sample of the battery test chart, as the record file holds it.
struct ReportChartSample {
  std::time_t time = 0;  // local time of the sample, as seconds since the epoch
  double vbatPlus = 0;
  double vbatMinus = 0;
  double ibatPlus = 0;
  double ibatMinus = 0;
  double load = 0;  // % as recorded (unscaled)
};

// The battery test chart: voltages on the left axis, currents and load on the right one, as the
// battery autonomy test dialog draws them.
struct ReportChart {
  bool singleSide = false;  // one battery half: no minus lines, load unscaled
  std::vector<ReportChartSample> samples;
};

struct ReportBlock {
  enum class Kind { Fields, Table, Text, Chart };
  Kind kind = Kind::Text;
  std::string caption;      // a small heading above the block; may be empty
  ReportFields fields;      // Fields
  ReportTable table;        // Table
  std::vector<std::string> lines;  // Text: paragraphs
  ReportChart chart;        // Chart
};

struct ReportSection {
  std::string title;
  std::vector<ReportBlock> blocks;
};

struct ReportDocument {
  std::string title;                          // "Service report"
  std::string subtitle;                       // device code and model
  ReportFields titleFields;                   // date, site, technician, ...
  std::vector<ReportSection> sections;
  std::string footer;                         // left part of each page's foot line
};

// Block helpers.
ReportBlock FieldsBlock(std::vector<std::pair<std::string, std::string>> items,
                        std::string caption = {});
ReportBlock TableBlock(ReportTable table, std::string caption = {});
ReportBlock TextBlock(std::vector<std::string> lines, std::string caption = {});
ReportBlock ChartBlock(ReportChart chart, std::string caption = {});

}  // namespace marvolen
