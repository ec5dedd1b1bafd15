#include "report/service_report_writer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdio>

#include "report/report_render.h"

namespace marvolen {

namespace {

QtMessageHandler previousHandler = nullptr;

// Qt's note that XDG_RUNTIME_DIR is not set (usual on a headless machine, where the offscreen
// platform needs no runtime folder) is no news on a command line's error output; every other
// message goes where it went before.
void QuietRuntimeDirNote(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtWarningMsg && text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
    return;
  if (previousHandler) {
    previousHandler(type, context, text);
  } else {
    const QByteArray line = qFormatLogMessage(type, context, text).toLocal8Bit();
    std::fprintf(stderr, "%s\n", line.constData());
  }
}

}  // namespace

bool EnsureGuiForReport() {
  if (QCoreApplication* app = QCoreApplication::instance())
    return qobject_cast<QGuiApplication*>(app) != nullptr;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
    previousHandler = qInstallMessageHandler(QuietRuntimeDirNote);
  // Kept for the life of the process: a program that renders a report may render another, and
  // tearing Qt down from an exit handler races the library's own clean-up.
  static int argc = 1;
  static char name[] = "marvolen";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  return app != nullptr;
}

std::string RenderReport(const ReportDocument& doc, ReportFormat format) {
  return format == ReportFormat::Html ? RenderReportHtml(doc) : RenderReportPdf(doc);
}

bool WriteReportDocument(const ReportDocument& doc, const std::string& path, ReportFormat format,
                         std::string* error, AtomicWriteMode mode) {
  auto fail = [&](const std::string& reason) {
    if (error) *error = path + ": " + reason;
    return false;
  };
  if (path.empty()) return fail("no file name");
  if (!EnsureGuiForReport()) return fail("the report needs a Qt GUI application object");
  // Refused before the rendering when it would be refused anyway.
  if (mode == AtomicWriteMode::KeepExisting && PathExists(path)) return fail(kMsgReportFileExists);
  const std::string bytes = RenderReport(doc, format);
  const AtomicWriteOutcome outcome = WriteFileAtomically(path, bytes, mode);
  switch (outcome.result) {
    case AtomicWriteResult::Ok: return true;
    case AtomicWriteResult::Exists: return fail(kMsgReportFileExists);
    case AtomicWriteResult::Failed: break;
  }
  return fail(outcome.detail);
}

}  // namespace marvolen
