// marvolen-md2pdf: turns the user manual (Markdown) into the PDF file beside the program.
//
//   marvolen-md2pdf MANUAL.md IMAGE_FOLDER OUTPUT.pdf
//
// Pictures named in the manual are looked up in IMAGE_FOLDER (the window pictures the build
// takes) and scaled down to the text width when wider. The PDF is written to a temporary file
// and renamed, so a failed run never leaves a half-written manual. Runs on Qt's offscreen
// platform when no display is set.
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>
#include <cstdio>
#include <cstdlib>

namespace {

// Widest picture in layout units (points: the text of an A4 page with 20 mm margins is about
// 480 wide).
constexpr double kMaxImageWidth = 470.0;

// Gives every picture a size that fits the text width, keeping its proportions.
void FitImages(QTextDocument& doc, const QString& imageFolder) {
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.isValid() || !fragment.charFormat().isImageFormat()) continue;
      QTextImageFormat format = fragment.charFormat().toImageFormat();
      const QImage image(imageFolder + QLatin1Char('/') + format.name());
      if (image.isNull()) {
        std::fprintf(stderr, "marvolen-md2pdf: picture not found: %s\n",
                     qPrintable(format.name()));
        std::exit(1);
      }
      // Held in the document itself: printing lays out a copy, which keeps the resources but
      // not the base URL.
      doc.addResource(QTextDocument::ImageResource, QUrl(format.name()), image);
      double width = image.width();
      double height = image.height();
      if (width > kMaxImageWidth) {
        height *= kMaxImageWidth / width;
        width = kMaxImageWidth;
      }
      format.setWidth(width);
      format.setHeight(height);
      QTextCursor cursor(&doc);
      cursor.setPosition(fragment.position());
      cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
      cursor.setCharFormat(format);
    }
  }
}

// Each chapter (a first-level heading) but the first starts on a new page.
void BreakPagesBeforeChapters(QTextDocument& doc) {
  bool first = true;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    if (block.blockFormat().headingLevel() != 1) continue;
    if (first) {
      first = false;
      continue;
    }
    QTextCursor cursor(block);
    QTextBlockFormat format = block.blockFormat();
    format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    cursor.setBlockFormat(format);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform's notes (no raise, no keyboard grab, no runtime folder) are no news
  // in a build log; real failures are reported by this program itself.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(text));
  });
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: marvolen-md2pdf MANUAL.md IMAGE_FOLDER OUTPUT.pdf\n");
    return 2;
  }
  const QString input = QString::fromLocal8Bit(argv[1]);
  const QString imageFolder = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
  const QString output = QString::fromLocal8Bit(argv[3]);

  QFile file(input);
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "marvolen-md2pdf: cannot read %s: %s\n", argv[1],
                 qPrintable(file.errorString()));
    return 1;
  }
  QTextDocument doc;
  doc.setBaseUrl(QUrl::fromLocalFile(imageFolder + QLatin1Char('/')));
  doc.setMetaInformation(QTextDocument::DocumentUrl,
                         QUrl::fromLocalFile(imageFolder + QLatin1Char('/')).toString());
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPointSizeF(10);
  doc.setDefaultFont(font);
  doc.setDefaultStyleSheet(QStringLiteral("code { font-family: 'DejaVu Sans Mono'; }"));
  doc.setMarkdown(QString::fromUtf8(file.readAll()), QTextDocument::MarkdownDialectGitHub);
  FitImages(doc, imageFolder);
  BreakPagesBeforeChapters(doc);
  if (doc.isEmpty()) {
    std::fprintf(stderr, "marvolen-md2pdf: %s is empty\n", argv[1]);
    return 1;
  }

  QSaveFile pdf(output);
  if (!pdf.open(QIODevice::WriteOnly)) {
    std::fprintf(stderr, "marvolen-md2pdf: cannot write %s: %s\n", argv[3],
                 qPrintable(pdf.errorString()));
    return 1;
  }
  {
    QPdfWriter writer(&pdf);
    writer.setTitle(QStringLiteral("Marvolen - User manual"));
    writer.setCreator(QStringLiteral("Marvolen"));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter));
    doc.print(&writer);
  }
  if (!pdf.commit()) {
    std::fprintf(stderr, "marvolen-md2pdf: cannot write %s: %s\n", argv[3],
                 qPrintable(pdf.errorString()));
    return 1;
  }
  return 0;
}
