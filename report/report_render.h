// The two forms of a service report document: a PDF file (A4, laid out with Qt's painter) and
// one self-contained HTML file (styles inside, the chart as an inline picture, nothing fetched
// from elsewhere). Both need a Qt GUI application object (EnsureGuiForReport).
#pragma once

#include <string>

#include "report/report_document.h"

namespace marvolen {

// The bytes of the PDF file.
std::string RenderReportPdf(const ReportDocument& doc);
// The text of the HTML file (UTF-8).
std::string RenderReportHtml(const ReportDocument& doc);

}  // namespace marvolen
