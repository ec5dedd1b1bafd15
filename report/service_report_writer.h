// Writing the service report to a file: the Qt application object the rendering needs, the two
// forms (PDF, one HTML file), and the file written whole or not at all. No Qt in this header,
// so marvolen-cli includes it plainly.
#pragma once

#include <string>

#include "base/atomic_file.h"
#include "device/service_report.h"
#include "report/report_document.h"

namespace marvolen {

enum class ReportFormat { Pdf, Html };

// Makes sure a Qt GUI application object exists: fonts, the PDF writer and the chart picture
// need one. Does nothing when one already runs (the window). Otherwise, when QT_QPA_PLATFORM is
// not set, selects the offscreen platform (a report never shows a window, so it needs no
// display and works without one), and creates the application object once for the rest of the
// process. Call it from the main thread before rendering; calling it again is cheap.
// False when only a non-GUI Qt application object runs (the report cannot be rendered then).
bool EnsureGuiForReport();

// The bytes of the file in the given form.
std::string RenderReport(const ReportDocument& doc, ReportFormat format);

// Renders `doc` and writes it to `path` whole or not at all (a temporary file in the same folder,
// renamed over the target): after a failure no new file is left and an existing one is as it
// was. Replace: an existing file is replaced (the front end asked first); KeepExisting: it is
// refused. False with *error ("PATH: reason") when the file could not be written.
bool WriteReportDocument(const ReportDocument& doc, const std::string& path, ReportFormat format,
                         std::string* error, AtomicWriteMode mode = AtomicWriteMode::Replace);

// ---- The service report ----

// The report as a document: title block (product, device code and model, date of the report,
// site, technician) and its sections in the order of a visit.
ReportDocument ServiceReportDocument(const ServiceReport& report);
// The bytes of the file (for tests and benchmarks).
std::string RenderServiceReport(const ServiceReport& report, ReportFormat format);
// As WriteReportDocument, for the gathered report.
bool WriteServiceReport(const ServiceReport& report, const std::string& path, ReportFormat format,
                        std::string* error, AtomicWriteMode mode = AtomicWriteMode::Replace);

// "File already exist!": the reason given for a KeepExisting write over an existing file.
constexpr const char* kMsgReportFileExists = "File already exist!";

}  // namespace marvolen
