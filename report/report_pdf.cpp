// The PDF form of the service report. The document is laid out twice on the same PDF writer:
// first only measured, to count the pages, then painted with "Page n of m" in each foot line.
// Every unit that must not be split (a table row, a field line, a paragraph line, the chart)
// is measured before it is placed and goes to the next page when it does not fit; a table that
// goes on on a new page repeats its header row there.
#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>

#include "report/report_chart.h"
#include "report/report_render.h"

namespace marvolen {

namespace {

// Pixels per inch. The layout counts in these pixels from the top left of the printable area, so
// SetUp, paintRectPixels and Mm must share this value: Mm(2) is 2 * 300 / 25.4, about 23.6 pixels.
constexpr int kDpi = 300;
double Mm(double mm) { return mm * kDpi / 25.4; }

QString Q(const std::string& s) { return QString::fromStdString(s); }

QFont MakeFont(const char* family, double points, QFont::Weight weight = QFont::Normal,
               bool italic = false) {
  QFont f(QString::fromLatin1(family));
  // In points: the height in pixels follows from the device, which is why the font metrics below
  // are given the writer.
  f.setPointSizeF(points);
  f.setWeight(weight);
  f.setItalic(italic);
  // No ligatures: the PDF's text reads and searches as written ("off", not a ligature glyph).
  f.setStyleStrategy(QFont::PreferNoShaping);
  return f;
}

// A text broken into lines that fit a width: at word boundaries, or anywhere in a word longer
// than the width.
struct Wrapped {
  QStringList lines;
  double lineHeight = 0;
  // From the top of a line down to its baseline. Drawing text at a point places the baseline
  // there, so this is added to the top.
  double ascent = 0;
  double Height() const { return lines.size() * lineHeight; }
};

// Each '\n' starts a paragraph that is broken on its own, so "a\n\nb" gives three lines: "a", an
// empty one and "b". `device` sets the resolution of the metrics and must match the writer painted
// on.
Wrapped Wrap(const QString& text, const QFont& font, double width, QPaintDevice* device) {
  Wrapped w;
  const QFontMetricsF fm(font, device);
  w.lineHeight = fm.lineSpacing();
  w.ascent = fm.ascent();
  const QStringList paragraphs = text.split(QLatin1Char('\n'));
  for (const QString& paragraph : paragraphs) {
    if (paragraph.isEmpty()) {
      w.lines << QString();
      continue;
    }
    QTextLayout layout(paragraph, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      // The width must be set before the line is read; until then it is not known how much text
      // the line takes.
      line.setLineWidth(width);
      // Trimming drops the blank at which the line was broken, so the next line starts flush left.
      w.lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
  }
  if (w.lines.isEmpty()) w.lines << QString();
  return w;
}

// Places the document from top to bottom, moving y_ down each page. With a null painter it only
// measures. y_ and page_ change outside the tests of p_, so both passes break pages at the same
// places and the count of the first holds for the second. Keep it so when adding a part.
class Layout {
 public:
  // The writer must have been through SetUp, since the page size is read here once. The body can
  // use footFont_, although it is declared far below, because all members are initialized before
  // the body runs.
  Layout(QPdfWriter& writer, QPainter* painter, int totalPages, const ReportDocument& doc)
      : writer_(writer), p_(painter), total_(totalPages), doc_(doc) {
    // The page without its margins: 210 - 30 = 180 mm by 297 - 27 = 270 mm, about 2126 by 3189
    // pixels.
    const QRect paint = writer.pageLayout().paintRectPixels(kDpi);
    width_ = paint.width();
    const QFontMetricsF fm(footFont_, &writer_);
    // The body ends 3 mm above the foot text; Foot draws its line in the middle of that gap.
    bottom_ = paint.height() - fm.lineSpacing() - Mm(3);
    height_ = paint.height();
  }

  // The number of the last page is the page count. NewPage paints the foot of each page it leaves,
  // so the foot of the last one is left to this method.
  int Run() {
    page_ = 1;
    y_ = 0;
    TitleBlock();
    for (const ReportSection& section : doc_.sections) Section(section);
    Foot();
    return page_;
  }

 private:
  // ---- Pages ----
  double Room() const { return bottom_ - y_; }
  // The foot comes first: it shows page_ before it is raised, and the painter cannot return to a
  // page once left.
  void NewPage() {
    Foot();
    if (p_) writer_.newPage();
    ++page_;
    y_ = 0;
  }
  // A unit exactly as high as the room still fits. At the top of a page nothing happens, since
  // another page would offer no more room and leave an empty one behind. y_ may be 0 afterwards,
  // so callers must place their unit by the y_ they read after this call.
  void Need(double h) {
    if (h > Room() && y_ > 0) NewPage();
  }
  void Foot() {
    if (!p_) return;
    const QFontMetricsF fm(footFont_, &writer_);
    const double y = height_ - fm.lineSpacing();
    p_->setPen(QPen(QColor(150, 150, 150), Mm(0.15)));
    p_->drawLine(QPointF(0, y - Mm(1.5)), QPointF(width_, y - Mm(1.5)));
    p_->setFont(footFont_);
    p_->setPen(QColor(90, 90, 90));
    p_->drawText(QRectF(0, y, width_ * 0.75, fm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                 Q(doc_.footer));
    p_->drawText(QRectF(width_ * 0.75, y, width_ * 0.25, fm.lineSpacing()),
                 Qt::AlignRight | Qt::AlignVCenter,
                 QStringLiteral("Page %1 of %2").arg(page_).arg(total_));
  }

  // x and y are the top left corner of the text. y_ is not moved here; the caller adds the height
  // itself, so that it counts in the measuring pass too.
  void DrawLines(const Wrapped& w, double x, double y, const QFont& font, const QColor& color) {
    if (!p_) return;
    p_->setFont(font);
    p_->setPen(color);
    for (int i = 0; i < w.lines.size(); ++i)
      p_->drawText(QPointF(x, y + i * w.lineHeight + w.ascent), w.lines[i]);
  }

  // ---- Parts ----
  void TitleBlock() {
    // Title and subtitle are placed without Need because they start at the top of the first page.
    const Wrapped title = Wrap(Q(doc_.title), titleFont_, width_, &writer_);
    DrawLines(title, 0, y_, titleFont_, QColor(20, 40, 90));
    y_ += title.Height();
    if (!doc_.subtitle.empty()) {
      const Wrapped sub = Wrap(Q(doc_.subtitle), subtitleFont_, width_, &writer_);
      DrawLines(sub, 0, y_, subtitleFont_, Qt::black);
      y_ += sub.Height();
    }
    y_ += Mm(2);
    Fields(doc_.titleFields, 0.28);
    y_ += Mm(1);
    if (p_) {
      p_->setPen(QPen(QColor(20, 40, 90), Mm(0.5)));
      p_->drawLine(QPointF(0, y_), QPointF(width_, y_));
    }
    y_ += Mm(4);
  }

  // The height a section's title needs together with the first unit of its first block, so a
  // title never stands alone at the foot of a page.
  double FirstUnitHeight(const ReportBlock& b) {
    // The section title is not in this sum: Section adds its own, and Block uses the sum to keep a
    // caption with what follows it.
    double h = 0;
    if (!b.caption.empty()) h += Wrap(Q(b.caption), captionFont_, width_, &writer_).Height();
    switch (b.kind) {
      case ReportBlock::Kind::Chart: return h + ChartHeight();
      case ReportBlock::Kind::Table: {
        if (b.table.rows.empty()) return h + Wrap(Q(b.table.emptyText), textFont_, width_, &writer_).Height();
        // The same sum that Table asks for before its header: header row plus first row, in the
        // fonts they are painted with.
        const auto widths = ColumnWidths(b.table);
        return h + RowHeight(b.table.columns, widths, headFont_) +
               RowHeight(b.table.rows.front(), widths, CellFont(b.table));
      }
      // Fields and text are not measured here; two lines of text stand for their first unit.
      default: return h + QFontMetricsF(textFont_, &writer_).lineSpacing() * 2;
    }
  }

  void Section(const ReportSection& s) {
    const Wrapped title = Wrap(Q(s.title), headingFont_, width_, &writer_);
    const double space = y_ > 0 ? Mm(5) : 0;
    double need = space + title.Height() + Mm(1.5);
    if (!s.blocks.empty()) need += FirstUnitHeight(s.blocks.front());
    Need(need);
    // y_ is tested again because Need may have started a page, and at the top of a page the
    // heading gets no gap above it.
    if (y_ > 0) y_ += space;
    DrawLines(title, 0, y_, headingFont_, QColor(20, 40, 90));
    y_ += title.Height();
    if (p_) {
      p_->setPen(QPen(QColor(120, 140, 190), Mm(0.25)));
      p_->drawLine(QPointF(0, y_ + Mm(0.5)), QPointF(width_, y_ + Mm(0.5)));
    }
    y_ += Mm(1.5);
    // Set before the blocks are placed: Table prints it above rows that go on on a new page.
    currentSection_ = Q(s.title);
    for (const ReportBlock& b : s.blocks) Block(b);
  }

  void Block(const ReportBlock& b) {
    if (!b.caption.empty()) {
      const Wrapped cap = Wrap(Q(b.caption), captionFont_, width_, &writer_);
      // The 2.3 mm are the 1.5 mm above the caption and the 0.8 mm below it; the caption's own
      // height is already in FirstUnitHeight.
      Need(Mm(2.3) + FirstUnitHeight(b));
      y_ += Mm(1.5);
      DrawLines(cap, 0, y_, captionFont_, QColor(40, 40, 40));
      y_ += cap.Height() + Mm(0.8);
    }
    switch (b.kind) {
      case ReportBlock::Kind::Fields: Fields(b.fields, 0.32); break;
      case ReportBlock::Kind::Table: Table(b.table); break;
      case ReportBlock::Kind::Text: Text(b.lines); break;
      case ReportBlock::Kind::Chart: Chart(b.chart); break;
    }
    y_ += Mm(2);
  }

  void Fields(const ReportFields& f, double labelShare) {
    // With a share of 0.32 the label column is 57.6 of the 180 mm. Labels wrap at 55.6 mm, so they
    // keep 2 mm from the value, which gets the other 122.4 mm.
    const double labelW = width_ * labelShare;
    const double gap = Mm(2);
    for (const auto& [label, value] : f.items) {
      const Wrapped l = Wrap(Q(label), labelFont_, labelW - gap, &writer_);
      const Wrapped v = Wrap(Q(value), textFont_, width_ - labelW, &writer_);
      // The taller of label and value sets the height, so the next field starts below both.
      const double h = std::max(l.Height(), v.Height()) + Mm(0.6);
      Need(h);
      DrawLines(l, 0, y_, labelFont_, QColor(60, 60, 60));
      DrawLines(v, labelW, y_, textFont_, Qt::black);
      y_ += h;
    }
  }

  void Text(const std::vector<std::string>& paragraphs) {
    for (const std::string& para : paragraphs) {
      const Wrapped w = Wrap(Q(para), textFont_, width_, &writer_);
      // Lines are placed one by one, not through DrawLines, so that a long paragraph can go on on
      // the next page.
      for (const QString& line : w.lines) {
        Need(w.lineHeight);
        if (p_) {
          p_->setFont(textFont_);
          p_->setPen(Qt::black);
          p_->drawText(QPointF(0, y_ + w.ascent), line);
        }
        y_ += w.lineHeight;
      }
      y_ += Mm(1);
    }
  }

  const QFont& CellFont(const ReportTable& t) const { return t.monospace ? monoFont_ : cellFont_; }

  // Turns the table's shares into pixels that fill the page width, whatever the shares add up to.
  // Shares of 7, 11, 11, 9, 40, 7 and 13 make 98, so the column of 40 gets 180 * 40 / 98, about
  // 73.5 mm.
  std::vector<double> ColumnWidths(const ReportTable& t) const {
    std::vector<double> shares = t.widths;
    // Columns without a share get 1.0, and shares beyond the last column are dropped.
    shares.resize(t.columns.size(), 1.0);
    double sum = 0;
    for (double& s : shares) {
      // Written as a negation so that NaN is caught along with zero and negative shares; the sum
      // then stays positive for the division.
      if (!(s > 0)) s = 1.0;
      sum += s;
    }
    std::vector<double> widths;
    for (double s : shares) widths.push_back(width_ * s / sum);
    return widths;
  }

  std::vector<Wrapped> Cells(const std::vector<std::string>& cells,
                             const std::vector<double>& widths, const QFont& font) {
    std::vector<Wrapped> out;
    // One cell for each column: missing texts become empty cells, texts beyond the last column are
    // left out.
    for (std::size_t c = 0; c < widths.size(); ++c)
      out.push_back(Wrap(c < cells.size() ? Q(cells[c]) : QString(), font,
                         widths[c] - 2 * kCellPad, &writer_));
    return out;
  }

  // Must come to the same height as Row: Table decides on the page break with this value, and Row
  // then moves y_ by its own.
  double RowHeight(const std::vector<std::string>& cells, const std::vector<double>& widths,
                   const QFont& font) {
    double h = 0;
    for (const Wrapped& w : Cells(cells, widths, font)) h = std::max(h, w.Height());
    return h + 2 * kCellPadV;
  }

  // Does not look for room; the caller has to make sure of it first.
  void Row(const std::vector<std::string>& cells, const std::vector<double>& widths,
           const QFont& font, const QColor& fill, const QColor& textColor) {
    const std::vector<Wrapped> wrapped = Cells(cells, widths, font);
    double h = 0;
    for (const Wrapped& w : wrapped) h = std::max(h, w.Height());
    h += 2 * kCellPadV;
    if (p_) {
      // An invalid color, as QColor() makes it, means no fill.
      if (fill.isValid()) p_->fillRect(QRectF(0, y_, width_, h), fill);
      double x = 0;
      for (std::size_t c = 0; c < wrapped.size(); ++c) {
        DrawLines(wrapped[c], x + kCellPad, y_ + kCellPadV, font, textColor);
        x += widths[c];
      }
      p_->setPen(QPen(QColor(190, 190, 190), Mm(0.15)));
      p_->drawLine(QPointF(0, y_ + h), QPointF(width_, y_ + h));
    }
    y_ += h;
  }

  void TableHeader(const ReportTable& t, const std::vector<double>& widths) {
    // Row moves y_ to the lower edge, so the upper edge is kept for the line above the header.
    const double top = y_;
    Row(t.columns, widths, headFont_, QColor(222, 228, 242), QColor(20, 40, 90));
    if (p_) {
      p_->setPen(QPen(QColor(120, 140, 190), Mm(0.25)));
      p_->drawLine(QPointF(0, top), QPointF(width_, top));
      p_->drawLine(QPointF(0, y_), QPointF(width_, y_));
    }
  }

  void Table(const ReportTable& t) {
    if (t.rows.empty()) {
      Text({t.emptyText});
      return;
    }
    const std::vector<double> widths = ColumnWidths(t);
    const QFont& font = CellFont(t);
    const double headH = RowHeight(t.columns, widths, headFont_);
    // Keeps the header from standing at the foot of a page without a row under it.
    Need(headH + RowHeight(t.rows.front(), widths, font));
    TableHeader(t, widths);
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
      const double h = RowHeight(t.rows[r], widths, font);
      // Not left to Need, because a new page must first get the title and the header, and these
      // move y_ before the row is placed.
      if (h > Room()) {
        NewPage();
        // The section goes on: its title in small type, then the header row again.
        const Wrapped cont = Wrap(currentSection_ + QStringLiteral(" (continued)"), captionFont_,
                                  width_, &writer_);
        DrawLines(cont, 0, y_, captionFont_, QColor(90, 90, 90));
        y_ += cont.Height() + Mm(0.8);
        TableHeader(t, widths);
      }
      // Shading follows the row's index in the table, so the second, fourth and further even rows
      // stay shaded wherever a page breaks.
      Row(t.rows[r], widths, font, r % 2 ? QColor(245, 246, 250) : QColor(), Qt::black);
    }
  }

  double ChartHeight() const { return Mm(105); }

  void Chart(const ReportChart& c) {
    Need(ChartHeight());
    if (p_) PaintBatteryChart(*p_, QRectF(0, y_, width_, ChartHeight()), c, chartFont_);
    y_ += ChartHeight();
  }

  QPdfWriter& writer_;
  // Null in the measuring pass.
  QPainter* p_;
  int total_;
  const ReportDocument& doc_;
  // In pixels: height_ is the whole printable height, bottom_ where the body must end above the
  // foot, y_ the top of the next unit.
  double width_ = 0, height_ = 0, bottom_ = 0, y_ = 0;
  int page_ = 1;
  QString currentSection_;
  const double kCellPad = Mm(1.2);
  const double kCellPadV = Mm(0.6);
  const QFont titleFont_ = MakeFont("DejaVu Sans", 18, QFont::Bold);
  const QFont subtitleFont_ = MakeFont("DejaVu Sans", 12, QFont::DemiBold);
  const QFont headingFont_ = MakeFont("DejaVu Sans", 13, QFont::Bold);
  const QFont captionFont_ = MakeFont("DejaVu Sans", 9, QFont::Bold, true);
  const QFont labelFont_ = MakeFont("DejaVu Sans", 9, QFont::DemiBold);
  const QFont textFont_ = MakeFont("DejaVu Sans", 9);
  const QFont headFont_ = MakeFont("DejaVu Sans", 8, QFont::Bold);
  const QFont cellFont_ = MakeFont("DejaVu Sans", 8);
  const QFont monoFont_ = MakeFont("DejaVu Sans Mono", 7.5);
  const QFont footFont_ = MakeFont("DejaVu Sans", 7.5);
  const QFont chartFont_ = MakeFont("DejaVu Sans", 7.5);
};

// Both passes go through here so that they measure alike. Call it before a painter is opened on
// the writer and before a Layout reads the page size.
void SetUp(QPdfWriter& writer, const ReportDocument& doc) {
  writer.setResolution(kDpi);
  writer.setTitle(Q(doc.title + (doc.subtitle.empty() ? "" : " - " + doc.subtitle)));
  writer.setCreator(QStringLiteral("Marvolen"));
  // Margins are left, top, right, bottom in millimeters.
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                   QMarginsF(15, 15, 15, 12), QPageLayout::Millimeter));
}

}  // namespace

std::string RenderReportPdf(const ReportDocument& doc) {
  // Counting pass: measured on a writer of the same layout, nothing painted.
  int pages = 1;
  {
    QBuffer scratch;
    scratch.open(QIODevice::WriteOnly);
    QPdfWriter writer(&scratch);
    SetUp(writer, doc);
    // The total of 0 is not shown anywhere, since Foot returns at once without a painter.
    pages = Layout(writer, nullptr, 0, doc).Run();
  }
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    SetUp(writer, doc);
    // Opening the painter starts the first page, so Run begins at page 1 without a call of
    // newPage.
    QPainter painter(&writer);
    Layout(writer, &painter, pages, doc).Run();
    // Ending the painter completes the PDF in the buffer, so this must come before the bytes are
    // read.
    painter.end();
  }
  const QByteArray& bytes = buffer.data();
  // Copied with an explicit size, since a PDF may hold zero bytes.
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace marvolen
