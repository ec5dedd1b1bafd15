// The HTML form of the service report: one file with its styles inside and the chart as a PNG
// picture in a data: address, so it opens anywhere without fetching anything. Every text from
// the device, the files or the operator is escaped.
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <cstdio>

#include "report/report_chart.h"
#include "report/report_render.h"

namespace marvolen {

namespace {

// Works byte by byte, which leaves UTF-8 intact because no byte of a multi-byte character equals
// one of these ASCII characters. Both quote marks are replaced, so the result also fits inside an
// attribute. Carriage returns are dropped, so a CR LF pair gives one line break.
std::string Escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '\n': out += "<br>"; break;
      case '\r': break;
      default: out += c;
    }
  }
  return out;
}

// The chart as a PNG picture, 180 x 105 mm at 200 dots per inch.
std::string ChartPng(const ReportChart& chart) {
  constexpr double kDotsPerInch = 200;
  constexpr double kDotsPerMm = kDotsPerInch / 25.4;
  // The size is cut to whole dots: 1417 x 826.
  QImage image(static_cast<int>(180 * kDotsPerMm), static_cast<int>(105 * kDotsPerMm),
               QImage::Format_RGB32);
  // The resolution must be set before painting, because the font size is in points: 7.5 points at
  // 200 dots per inch come to about 21 dots, and the chart derives its margins from that height.
  image.setDotsPerMeterX(static_cast<int>(kDotsPerMm * 1000));
  image.setDotsPerMeterY(static_cast<int>(kDotsPerMm * 1000));
  // A new QImage holds undefined pixels, and the chart paints no background of its own.
  image.fill(Qt::white);
  {
    // The inner scope ends the painter before the image is saved.
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(7.5);
    font.setStyleStrategy(QFont::PreferNoShaping);
    PaintBatteryChart(painter, QRectF(image.rect()).adjusted(4, 4, -4, -4), chart, font);
  }
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return buffer.data().toBase64().toStdString();
}

// The class name goes in unescaped, so pass only literals, as the callers here do; labels and
// values are escaped.
void Fields(std::string& out, const ReportFields& fields, const char* cls) {
  out += "<table class=\"";
  out += cls;
  out += "\">\n";
  for (const auto& [label, value] : fields.items)
    out += "<tr><th>" + Escape(label) + "</th><td>" + Escape(value) + "</td></tr>\n";
  out += "</table>\n";
}

void Table(std::string& out, const ReportTable& t) {
  // With no rows the column headings are left out too, and only the replacement text appears.
  if (t.rows.empty()) {
    out += "<p class=\"empty\">" + Escape(t.emptyText) + "</p>\n";
    return;
  }
  double sum = 0;
  std::vector<double> shares = t.widths;
  // Brings the shares to one per column: missing ones become 1 and surplus ones are dropped.
  // Widths 2 and 1 for three columns become 2, 1, 1, written as 50.0%, 25.0% and 25.0%.
  shares.resize(t.columns.size(), 1.0);
  for (double& s : shares) {
    // Written as a negated test so that NaN is caught along with zero and negative shares; the sum
    // therefore stays above zero for the division below.
    if (!(s > 0)) s = 1.0;
    sum += s;
  }
  out += t.monospace ? "<table class=\"grid mono\">\n" : "<table class=\"grid\">\n";
  out += "<colgroup>";
  for (double s : shares) {
    char width[32];
    std::snprintf(width, sizeof width, "%.1f%%", 100.0 * s / sum);
    out += std::string("<col style=\"width:") + width + "\">";
  }
  out += "</colgroup>\n<thead><tr>";
  for (const std::string& c : t.columns) out += "<th>" + Escape(c) + "</th>";
  out += "</tr></thead>\n<tbody>\n";
  for (const auto& row : t.rows) {
    out += "<tr>";
    // Runs over the columns, not the row's cells: a short row is filled up with empty cells and
    // surplus cells are ignored, so the grid stays rectangular.
    for (std::size_t c = 0; c < t.columns.size(); ++c)
      out += "<td>" + (c < row.size() ? Escape(row[c]) : std::string()) + "</td>";
    out += "</tr>\n";
  }
  out += "</tbody></table>\n";
}

// The class names must match those written by Fields, Table and RenderReportHtml. The fixed table
// layout makes the computed column widths hold, with long words broken to fit, and the mono cells
// keep their runs of spaces.
constexpr const char* kStyle = R"(
body { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 10pt; color: #000;
       max-width: 190mm; margin: 12mm auto; }
h1 { font-size: 18pt; color: #14285a; margin: 0; }
h2.device { font-size: 12pt; margin: 2pt 0 6pt 0; }
h2 { font-size: 13pt; color: #14285a; border-bottom: 1px solid #788cbe; margin: 16pt 0 4pt 0;
     page-break-after: avoid; }
h3 { font-size: 9pt; font-style: italic; margin: 6pt 0 2pt 0; page-break-after: avoid; }
table { border-collapse: collapse; width: 100%; }
table.fields th { text-align: left; font-weight: 600; color: #3c3c3c; width: 32%;
                  vertical-align: top; padding: 1pt 4pt 1pt 0; }
table.fields td { padding: 1pt 0; }
table.title { border-bottom: 2px solid #14285a; margin-bottom: 8pt; }
table.title th { width: 28%; }
table.grid { font-size: 8pt; table-layout: fixed; }
table.grid th { background: #dee4f2; color: #14285a; text-align: left;
                border-top: 1px solid #788cbe; border-bottom: 1px solid #788cbe; padding: 2pt 3pt; }
table.grid td { border-bottom: 1px solid #bebebe; padding: 2pt 3pt; vertical-align: top;
                overflow-wrap: anywhere; }
table.grid tbody tr:nth-child(even) { background: #f5f6fa; }
table.grid tr { page-break-inside: avoid; }
table.mono td { font-family: "DejaVu Sans Mono", monospace; white-space: pre-wrap; }
p.empty { font-style: italic; }
img.chart { width: 100%; max-width: 180mm; }
footer { margin-top: 16pt; font-size: 7.5pt; color: #5a5a5a; border-top: 1px solid #969696; }
)";

}  // namespace

// Appends to a single string in document order. Text from the model passes through Escape; the
// style sheet and the base64 picture go in as they are, since escaping would damage the style's
// quotes and base64 has no character that needs it.
std::string RenderReportHtml(const ReportDocument& doc) {
  std::string out;
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  out += Escape(doc.title + (doc.subtitle.empty() ? "" : " - " + doc.subtitle));
  out += "</title>\n<style>";
  out += kStyle;
  out += "</style>\n</head>\n<body>\n";
  out += "<h1>" + Escape(doc.title) + "</h1>\n";
  if (!doc.subtitle.empty()) out += "<h2 class=\"device\">" + Escape(doc.subtitle) + "</h2>\n";
  Fields(out, doc.titleFields, "fields title");
  for (const ReportSection& s : doc.sections) {
    out += "<section>\n<h2>" + Escape(s.title) + "</h2>\n";
    for (const ReportBlock& b : s.blocks) {
      if (!b.caption.empty()) out += "<h3>" + Escape(b.caption) + "</h3>\n";
      // Only the member that matches the kind is read, so data placed in another member of the
      // block doesn't appear.
      switch (b.kind) {
        case ReportBlock::Kind::Fields: Fields(out, b.fields, "fields"); break;
        case ReportBlock::Kind::Table: Table(out, b.table); break;
        case ReportBlock::Kind::Text:
          for (const std::string& line : b.lines) out += "<p>" + Escape(line) + "</p>\n";
          break;
        case ReportBlock::Kind::Chart:
          out += "<img class=\"chart\" alt=\"Battery test chart\" src=\"data:image/png;base64,";
          out += ChartPng(b.chart);
          out += "\">\n";
          break;
      }
    }
    out += "</section>\n";
  }
  // An empty footer leaves out the whole element, and with it the rule line its style draws above
  // the text.
  if (!doc.footer.empty()) out += "<footer>" + Escape(doc.footer) + "</footer>\n";
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace marvolen
