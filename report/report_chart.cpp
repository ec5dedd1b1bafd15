/*
 * Draws battery test samples as a two-axis line chart in one call that keeps nothing between
 * calls. A first pass over the samples fixes the value scales and the time span, since every later
 * position depends on them. Font metrics then set the margins, what remains becomes the plot
 * rectangle, and two small mapping functions turn time and value into points inside it. Grid,
 * labels, frame, lines and legend follow in that order, so the data lies over the grid. Each line
 * is known by its index, which the colour table, the value lookup and the visibility test share.
 */
#include "report/report_chart.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <algorithm>
#include <cmath>

namespace marvolen {

namespace {

// Scales of the autonomy test dialog: thirteen labels on each value axis.
constexpr int kValueTicks = 12;  // intervals
constexpr double kVoltMax = 300;
constexpr double kVoltMinTwoSide = 180;
constexpr double kVoltMinSingleSide = 120;
constexpr double kRightMaxTwoSide = 600;
constexpr double kRightMaxSingleSide = 120;
// A load of 80 % is drawn at 400 on the 0 to 600 axis, and 100 % at 500, so a full load still fits
// without widening.
constexpr double kLoadScaleTwoSide = 5;   // load x 5 on the two-side right axis
// The shortest time axis: a short record still spreads over the width (the dialog's own window
// of ten minutes would leave a record of a minute a thin line at its left edge).
constexpr int kMinimumSpanSeconds = 60;

// The position in the table below is the line's identity: ValueOf and Shown test the same numbers,
// and the loops run to 5, so adding or reordering a line means changing all of them together.
struct Line {
  const char* name;
  QColor color;
  bool left;  // on the voltage axis
};

// The dialog's colours: red, green (lime), aqua, blue, and the load's yellow-green.
const Line kLines[] = {
    {"vbat+", QColor(255, 0, 0), true},     {"vbat-", QColor(0, 170, 0), true},
    {"ibat+", QColor(0, 190, 230), false},  {"ibat-", QColor(0, 0, 255), false},
    {"load", QColor(110, 200, 0), false},
};

// Returns the value in axis units rather than as recorded: the load is already multiplied here, so
// scaling and drawing both see the same number.
double ValueOf(const ReportChartSample& s, int line, bool singleSide) {
  switch (line) {
    case 0: return s.vbatPlus;
    case 1: return s.vbatMinus;
    case 2: return s.ibatPlus;
    case 3: return s.ibatMinus;
    default: return singleSide ? s.load : s.load * kLoadScaleTwoSide;
  }
}

bool Shown(int line, bool singleSide) { return !singleSide || (line != 1 && line != 3); }

// Time step of the labels: the smallest of these that gives at most ten intervals.
int TimeStep(std::time_t span) {
  static const int steps[] = {5,     10,    15,    30,     60,     120,    300,    600,    900,    1800,   3600,
                              7200,  10800, 21600, 43200,  86400,  172800, 604800};
  // The division drops the remainder. A span of 3600 s fails at 300 (12 intervals) and settles on
  // 600 (6 intervals).
  for (int s : steps)
    if (span / s <= 10) return s;
  // Spans too long for weekly steps get a tenth of the span, rounded up: 100 days (8640000 s)
  // gives 864000 s, ten days a step.
  return static_cast<int>((span + 9) / 10);
}

}  // namespace

void PaintBatteryChart(QPainter& painter, const QRectF& area, const ReportChart& chart,
                       const QFont& font) {
  painter.save();
  const bool single = chart.singleSide;
  // Measuring against the painter's device gives text sizes in its own units, and all the spacing
  // below derives from them, so the layout scales with the resolution.
  const QFontMetricsF fm(font, painter.device());
  const double lineH = fm.height();
  const double pad = lineH * 0.5;

  // Scales: the dialog's, widened (keeping whole-number labels) when a value falls outside.
  double vMin = single ? kVoltMinSingleSide : kVoltMinTwoSide;
  double vMax = kVoltMax;
  double rMax = single ? kRightMaxSingleSide : kRightMaxTwoSide;
  std::time_t tMin = 0, tMax = 0;
  if (!chart.samples.empty()) {
    tMin = tMax = chart.samples.front().time;
    for (const ReportChartSample& s : chart.samples) {
      tMin = std::min(tMin, s.time);
      tMax = std::max(tMax, s.time);
      for (int l = 0; l < 5; ++l) {
        if (!Shown(l, single)) continue;
        const double v = ValueOf(s, l, single);
        // A NaN or infinite value would spoil the scale, so it is passed over here and again when
        // the lines are drawn.
        if (!std::isfinite(v)) continue;
        if (kLines[l].left) {
          // Both voltage limits stay on multiples of 60, so twelve intervals give whole labels.
          // With the two-side scale, 170 V moves the lower limit to 120, and 310 V moves the upper
          // one from 300 to 360.
          if (v < vMin) vMin = std::floor(v / 60.0) * 60.0;
          if (v > vMax) vMax = vMin + std::ceil((v - vMin) / 60.0) * 60.0;
        } else if (v > rMax) {
          // Multiples of 120 make each of the twelve steps a multiple of 10: a value of 650 gives
          // 720, with labels 60 apart.
          rMax = std::ceil(v / 120.0) * 120.0;
        }
      }
    }
  }
  // With no samples or just one, both ends are equal; the widening also keeps xOf from dividing by
  // zero.
  if (tMax - tMin < kMinimumSpanSeconds) tMax = tMin + kMinimumSpanSeconds;
  const int tStep = TimeStep(tMax - tMin);
  const QString timeFormat = (tMax - tMin > 86400) ? QStringLiteral("dd/MM hh:mm")
                             : tStep < 60            ? QStringLiteral("hh:mm:ss")
                                                     : QStringLiteral("hh:mm");

  // Room for the labels: value labels on both sides, axis titles turned on their side, time
  // labels and the legend below.
  const QString leftTitle = QStringLiteral("Voltage (V)");
  const QString rightTitle = single ? QStringLiteral("Current(A) - Load(%)")
                                    : QStringLiteral("Current(A) - Load(%*5)");
  const double leftLabelW = fm.horizontalAdvance(QStringLiteral("0000"));
  const double rightLabelW = fm.horizontalAdvance(QStringLiteral("0000"));
  const double timeLabelW = fm.horizontalAdvance(QStringLiteral("00/00 00:00"));
  // The side margins each hold a turned title, a value label and two pads; below the plot there is
  // room for the time labels and then the legend. Changing a label position further down means
  // changing these sums too.
  const QRectF plot(area.left() + lineH + pad + leftLabelW + pad, area.top() + lineH,
                    area.width() - 2 * (lineH + pad) - leftLabelW - rightLabelW - 2 * pad,
                    area.height() - lineH - (lineH + pad) - (lineH * 1.6 + pad * 2));
  // An area too small for the margins leaves the page untouched, and the restore balances the save
  // made at the start.
  if (plot.width() <= 0 || plot.height() <= 0) {
    painter.restore();
    return;
  }
  auto xOf = [&](double t) {
    return plot.left() + (t - static_cast<double>(tMin)) / static_cast<double>(tMax - tMin) *
                             plot.width();
  };
  auto yOf = [&](double v, bool left) {
    const double lo = left ? vMin : 0, hi = left ? vMax : rMax;
    return plot.bottom() - (v - lo) / (hi - lo) * plot.height();
  };

  painter.setFont(font);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const QColor gridColor(215, 215, 215);
  const QColor axisColor(60, 60, 60);
  const double thin = std::max(1.0, lineH / 14.0);

  // Grid and value labels.
  for (int i = 0; i <= kValueTicks; ++i) {
    const double y = plot.bottom() - plot.height() * i / kValueTicks;
    painter.setPen(QPen(gridColor, thin));
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    painter.setPen(axisColor);
    const double v = vMin + (vMax - vMin) * i / kValueTicks;
    const double r = rMax * i / kValueTicks;
    painter.drawText(QRectF(plot.left() - pad - leftLabelW, y - lineH / 2, leftLabelW, lineH),
                     Qt::AlignRight | Qt::AlignVCenter, QString::number(std::lround(v)));
    painter.drawText(QRectF(plot.right() + pad, y - lineH / 2, rightLabelW, lineH),
                     Qt::AlignLeft | Qt::AlignVCenter, QString::number(std::lround(r)));
  }
  // Time labels on whole steps of local time.
  {
    const QDateTime first = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(tMin));
    const qint64 offset = first.offsetFromUtc();
    // Rounds up to the first whole step in local time, then goes back to UTC. With a 600 s step, a
    // record starting at 10:02:10 gets its first label at 10:10. The offset is read once, at the
    // start of the record.
    qint64 t = ((static_cast<qint64>(tMin) + offset + tStep - 1) / tStep) * tStep - offset;
    double lastRight = -1e9;
    for (; t <= static_cast<qint64>(tMax); t += tStep) {
      const double x = xOf(static_cast<double>(t));
      painter.setPen(QPen(gridColor, thin));
      painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
      const QString label = QDateTime::fromSecsSinceEpoch(t).toString(timeFormat);
      const double w = fm.horizontalAdvance(label);
      // Only the text is skipped; its grid line has already been drawn. The very low starting
      // value of lastRight lets the first label through.
      if (x - w / 2 < lastRight + pad) continue;  // no overlapping labels
      painter.setPen(axisColor);
      painter.drawText(QRectF(x - timeLabelW / 2, plot.bottom() + pad, timeLabelW, lineH),
                       Qt::AlignHCenter | Qt::AlignTop, label);
      lastRight = x + w / 2;
    }
  }
  // Frame and axis titles.
  painter.setPen(QPen(axisColor, thin * 1.5));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(plot);
  {
    // The origin moves to the middle of the title and the axes turn, so the text rectangle is
    // centred on zero with the plot's height as its width. The inner restore undoes the turn
    // before the next title.
    painter.save();
    painter.translate(area.left() + lineH * 0.9, plot.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-plot.height() / 2, -lineH, plot.height(), lineH * 1.2),
                     Qt::AlignCenter, leftTitle);
    painter.restore();
    painter.save();
    painter.translate(area.right() - lineH * 0.9, plot.center().y());
    painter.rotate(90);
    painter.drawText(QRectF(-plot.height() / 2, -lineH, plot.height(), lineH * 1.2),
                     Qt::AlignCenter, rightTitle);
    painter.restore();
  }

  // The lines, clipped to the plot.
  painter.save();
  // The right axis starts at 0 whatever the data holds, so a negative current maps below the plot;
  // clipping keeps it off the time labels.
  painter.setClipRect(plot);
  for (int l = 0; l < 5; ++l) {
    if (!Shown(l, single)) continue;
    QPainterPath path;
    bool started = false;
    for (const ReportChartSample& s : chart.samples) {
      const double v = ValueOf(s, l, single);
      // The path isn't broken at a skipped value: the neighbouring samples are joined by a
      // straight line.
      if (!std::isfinite(v)) continue;
      const QPointF p(xOf(static_cast<double>(s.time)), yOf(v, kLines[l].left));
      if (started) {
        path.lineTo(p);
      } else {
        path.moveTo(p);
        started = true;
      }
    }
    QPen pen(kLines[l].color, thin * 2);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawPath(path);
    // A path of one position has no segment to stroke, so a lone sample is drawn as a point, which
    // the round cap turns into a dot.
    if (chart.samples.size() == 1) painter.drawPoint(path.currentPosition());
  }
  // Ends the clipping, without which the legend below the plot would not appear.
  painter.restore();

  // The legend, centred below the time labels.
  {
    const double swatch = lineH * 1.6;
    double total = 0;
    // The sum must use the same advances as the drawing loop below, or the legend drifts off
    // centre. It includes the gap after the last name.
    for (int l = 0; l < 5; ++l)
      if (Shown(l, single))
        total += swatch + pad + fm.horizontalAdvance(QLatin1String(kLines[l].name)) + lineH * 1.5;
    double x = plot.center().x() - total / 2;
    const double y = plot.bottom() + pad + lineH + pad * 1.5;
    for (int l = 0; l < 5; ++l) {
      if (!Shown(l, single)) continue;
      painter.setPen(QPen(kLines[l].color, thin * 3));
      painter.drawLine(QPointF(x, y + lineH / 2), QPointF(x + swatch, y + lineH / 2));
      x += swatch + pad;
      painter.setPen(axisColor);
      const QString name = QLatin1String(kLines[l].name);
      painter.drawText(QRectF(x, y, fm.horizontalAdvance(name) + 1, lineH),
                       Qt::AlignLeft | Qt::AlignVCenter, name);
      x += fm.horizontalAdvance(name) + lineH * 1.5;
    }
  }
  painter.restore();
}

}  // namespace marvolen
