// The battery test chart of the service report, painted with QPainter on any device (the PDF
// page, the picture of the HTML form): voltages against time on the left axis, currents and
// load on the right one, a legend below, the colours and scales of the battery autonomy test
// dialog.
#pragma once

#include <QFont>
#include <QRectF>

#include "report/report_document.h"

class QPainter;

namespace marvolen {

// Paints `chart` into `area` (device units of the painter). `font` is the font of the labels;
// its size is in points, so the labels keep their size on any device resolution.
void PaintBatteryChart(QPainter& painter, const QRectF& area, const ReportChart& chart,
                       const QFont& font);

}  // namespace marvolen
