/*
 * Reads the event log of the connected device into a table and saves it as a CSV file. A download
 * runs synchronously through DownloadEventLog while the host's progress dialog advances; FillList
 * then turns the records into rows_, and both the table and the CSV file are made from rows_. When
 * the download fails, the host is disconnected, the message is shown and the dialog closes with
 * the table as it was. Text colours are not stored in the cells: the delegate asks the dialog for
 * them at each paint. The icons are drawn in code, so they need no image resources.
 */
#include "dialogs/dialog_event_download.h"

#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "base/atomic_file.h"
#include "base/debug_log.h"
#include "config/kdx_file.h"
#include "device/device_session.h"

namespace marvolen {

TFormEventDownload* FormEventDownload = nullptr;

namespace {

constexpr int kIconWidth = 45;
constexpr int kIconHeight = 16;
// The Type column keeps the list's default width; the others have their own.
constexpr int kDefaultColumnWidth = 50;
// Indexed by Column, like the alignments and captions below, so the three tables must keep the
// order of that enum. The widths add up to 500 pixels; the constructor may widen the date, time
// and description columns but never narrows one.
constexpr int kColumnWidths[] = {kDefaultColumnWidth, 38, 60, 60, 45, 45, 202};
const Qt::Alignment kColumnAlignments[] = {Qt::AlignLeft,   Qt::AlignLeft,   Qt::AlignHCenter,
                                           Qt::AlignHCenter, Qt::AlignHCenter, Qt::AlignHCenter,
                                           Qt::AlignLeft};
const char* const kColumnCaptions[] = {"Type", "Nr.", "Date", "Time", "Event", "Code",
                                       "Description"};
const QColor kPowerOnColour(0, 128, 0);

// Draws a row's text in the colour the dialog gives it at the moment it is painted.
class RowColourDelegate : public QStyledItemDelegate {
 public:
  RowColourDelegate(TFormEventDownload* form, QObject* parent)
      : QStyledItemDelegate(parent), form_(form) {}

 protected:
  // The base call has to come first, because it fills the option from the item and would overwrite
  // colours set earlier. The highlighted-text role is left alone, so a selected row keeps the
  // selection colour of the style.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    const QColor colour = form_->AlarmListCustomDrawItem(index.row());
    option->palette.setColor(QPalette::Text, colour);
    option->palette.setColor(QPalette::WindowText, colour);
  }

 private:
  TFormEventDownload* form_;
};

void DrawDot(QPainter& p, int x, const QColor& colour) {
  p.setPen(QPen(colour.darker(160), 1));
  p.setBrush(colour);
  p.drawEllipse(QRectF(x + 0.5, 3.5, 9, 9));
}

// The disc runs from 15.5 to 29.5, so its centre at 22.5 is the middle of the 45-pixel icon. The
// mark is sized in pixels rather than points to keep fitting the 14-pixel disc at any screen
// resolution.
void DrawDisc(QPainter& p, const QColor& fill, const QColor& mark, const char* text) {
  const QRectF disc(15.5, 0.5, 14, 14);
  p.setPen(QPen(fill.darker(150), 1));
  p.setBrush(fill);
  p.drawEllipse(disc);
  p.setPen(mark);
  QFont f = p.font();
  f.setBold(true);
  f.setPixelSize(11);
  p.setFont(f);
  p.drawText(disc, Qt::AlignCenter, QLatin1String(text));
}

}  // namespace

// The pixmap must be filled before drawing, since a new QPixmap has undefined content. An index
// without a case gives a fully transparent icon, not an error.
QPixmap TFormEventDownload::EventIconPixmap(int index) {
  QPixmap pixmap(kIconWidth, kIconHeight);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  switch (index) {
    case kEventIconInformation:
      DrawDisc(p, QColor(30, 90, 200), Qt::white, "i");
      break;
    case kEventIconWarning: {
      // A bell: dome, flared rim and clapper.
      QPainterPath bell;
      // The outline is symmetrical about x = 22.5 and ends on its starting point, so it needs no
      // closeSubpath. The clapper is drawn afterwards and overlaps the rim.
      bell.moveTo(22.5, 1.5);
      bell.cubicTo(17.5, 1.5, 17.5, 6.0, 17.0, 9.5);
      bell.lineTo(15.5, 12.5);
      bell.lineTo(29.5, 12.5);
      bell.lineTo(28.0, 9.5);
      bell.cubicTo(27.5, 6.0, 27.5, 1.5, 22.5, 1.5);
      p.setPen(QPen(QColor(140, 110, 0), 1));
      p.setBrush(QColor(250, 205, 30));
      p.drawPath(bell);
      p.drawEllipse(QRectF(20.5, 12.0, 4, 3));
      break;
    }
    case kEventIconAlarm: {
      QPainterPath triangle;
      triangle.moveTo(22.5, 0.5);
      triangle.lineTo(30.5, 15.0);
      triangle.lineTo(14.5, 15.0);
      triangle.closeSubpath();
      p.setPen(QPen(QColor(140, 110, 0), 1));
      p.setBrush(QColor(250, 205, 30));
      p.drawPath(triangle);
      p.setPen(QPen(Qt::black, 2));
      p.drawLine(QPointF(22.5, 5.0), QPointF(22.5, 10.0));
      p.drawPoint(QPointF(22.5, 12.8));
      break;
    }
    case kEventIconFault:
      DrawDisc(p, QColor(210, 30, 30), Qt::white, "!");
      break;
    case kEventIconLock: {
      p.setPen(QPen(QColor(130, 0, 0), 1));
      p.setBrush(QColor(210, 30, 30));
      p.drawRect(QRectF(15.5, 1.5, 13, 13));
      p.setPen(QPen(Qt::white, 2));
      p.drawLine(QPointF(18.5, 4.5), QPointF(25.5, 11.5));
      p.drawLine(QPointF(25.5, 4.5), QPointF(18.5, 11.5));
      break;
    }
    // The two state markers differ in place as well as colour. On spans 3.5 to 12.5; off starts at
    // 45 - 3 - 10 = 32 and spans 32.5 to 41.5, which leaves the same 3.5-pixel margin at the
    // opposite edge.
    case kEventIconStateOn:
      DrawDot(p, 3, QColor(220, 30, 30));
      break;
    case kEventIconStateOff:
      DrawDot(p, kIconWidth - 3 - 10, QColor(30, 170, 40));
      break;
    default:
      break;
  }
  return pixmap;
}

// Builds the widgets, then measures text to set the column widths, and fixes the window size last
// because that size depends on the widths.
TFormEventDownload::TFormEventDownload(DeviceDialogHost* host, QWidget* owner)
    : QDialog(owner), host_(host) {
  setObjectName(QStringLiteral("FormEventDownload"));
  setWindowTitle(QStringLiteral("Event List"));
  // Fixed dialog border; minimise is the only border icon.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowMinimizeButtonHint | Qt::MSWindowsFixedSizeDialogHint);

  AlarmList = new QTableWidget(0, ColumnCount, this);
  AlarmList->setObjectName(QStringLiteral("AlarmList"));
  AlarmList->setShowGrid(true);
  AlarmList->setSelectionBehavior(QAbstractItemView::SelectRows);
  AlarmList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  AlarmList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  AlarmList->setIconSize(QSize(kIconWidth, kIconHeight));
  AlarmList->setWordWrap(false);
  AlarmList->verticalHeader()->setVisible(false);
  // Two pixels more than the icon height leave room for the grid line.
  AlarmList->verticalHeader()->setDefaultSectionSize(kIconHeight + 2);
  AlarmList->horizontalHeader()->setSectionsClickable(false);
  AlarmList->horizontalHeader()->setHighlightSections(false);
  AlarmList->horizontalHeader()->setStretchLastSection(false);
  AlarmList->horizontalHeader()->setMinimumSectionSize(10);
  // The view does not take ownership of a delegate; the table is passed as its parent so that it
  // is deleted with the table.
  AlarmList->setItemDelegate(new RowColourDelegate(this, AlarmList));
  // Icons fill their cells: no padding of the style around them.
  AlarmList->setStyleSheet(QStringLiteral("QTableWidget::item { padding: 0px; }"));
  // The widths are those of the list's usual small font; with a larger system font the date,
  // time and description columns grow so that no text of theirs is cut.
  const QFontMetrics metrics(AlarmList->font());
  const int padding = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, AlarmList) + 8;
  int widest = 0;
  // The descriptions come from the same MakeEventRow that builds rows, so a changed text is
  // measured without any edit here. The counter is an int because a std::uint8_t would wrap from
  // 255 to 0 and the loop would never end.
  for (int code = 16; code <= 255; ++code)
    widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(
                                  MakeEventRow(EventRecord{static_cast<std::uint8_t>(code)}, 0)
                                      .description)));
  widest = std::max(widest, metrics.horizontalAdvance(QStringLiteral("Unknown event 15")));
  for (int c = 0; c < ColumnCount; ++c) {
    auto* header = new QTableWidgetItem(QLatin1String(kColumnCaptions[c]));
    header->setTextAlignment(kColumnAlignments[c] | Qt::AlignVCenter);
    AlarmList->setHorizontalHeaderItem(c, header);
    // The table width is a lower limit. With a padding of 14, a widest description of 240 pixels
    // gives 254 instead of 202, while one of 150 gives 164 and the column stays at 202.
    int width = kColumnWidths[c];
    if (c == ColDate || c == ColTime)
      width = std::max(width, metrics.horizontalAdvance(QStringLiteral("00/00/00")) + padding);
    if (c == ColDescription) width = std::max(width, widest + padding);
    AlarmList->setColumnWidth(c, width);
  }

  BtnDownload = new QPushButton(QStringLiteral("Download"), this);
  BtnDownload->setObjectName(QStringLiteral("BtnDownload"));
  BtnDownload->setAutoDefault(false);
  BtnSaveList = new QPushButton(QStringLiteral("Save list..."), this);
  BtnSaveList->setObjectName(QStringLiteral("BtnSaveList"));
  BtnSaveList->setAutoDefault(false);
  // Saving stays off until FillList has put at least one row in the list.
  BtnSaveList->setEnabled(false);
  BtnClose = new QPushButton(QStringLiteral("Close"), this);
  BtnClose->setObjectName(QStringLiteral("BtnClose"));
  // Enter presses Close by default. The other two buttons have autoDefault off, so having the
  // focus does not make them the default button.
  BtnClose->setDefault(true);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(BtnDownload);
  buttons->addWidget(BtnSaveList);
  buttons->addStretch(1);
  buttons->addWidget(BtnClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(AlarmList, 1);
  layout->addLayout(buttons);

  connect(BtnDownload, &QPushButton::clicked, this, &TFormEventDownload::BtnDownloadClick);
  connect(BtnSaveList, &QPushButton::clicked, this, &TFormEventDownload::BtnSaveListClick);
  connect(BtnClose, &QPushButton::clicked, this, &TFormEventDownload::BtnCloseClick);

  SaveDialog1.title = QStringLiteral("Save event list");
  SaveDialog1.filter = QStringLiteral("CSV file (*.csv)");
  SaveDialog1.defaultSuffix = QStringLiteral("csv");

  // The columns side by side with room for the vertical scroll bar; fixed size, centred.
  int listWidth = 0;
  // Summed from the table rather than from kColumnWidths, because the loop above may have widened
  // some columns.
  for (int c = 0; c < ColumnCount; ++c) listWidth += AlarmList->columnWidth(c);
  AlarmList->setMinimumWidth(listWidth + 2 * AlarmList->frameWidth() +
                             style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2);
  AlarmList->setMinimumHeight(320);
  // The size hint comes from the layout, so this must follow the minimum sizes set above and the
  // adding of the buttons.
  setFixedSize(sizeHint());
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

TFormEventDownload::~TFormEventDownload() = default;

// The row is recognised by the text in its description cell, not by its event code, so that text
// must stay identical to kPowerOnDescription. A cell that has no item yet, as while FillList is
// working, gets the normal colour.
QColor TFormEventDownload::AlarmListCustomDrawItem(int row) const {
  const QTableWidgetItem* description = AlarmList->item(row, ColDescription);
  if (description && description->text() == QLatin1String(kPowerOnDescription))
    return kPowerOnColour;
  return palette().color(QPalette::WindowText);
}

// The session is fetched anew at each click and not kept in a member, so a connection closed
// between two downloads is noticed here. A null host counts as not connected.
void TFormEventDownload::BtnDownloadClick() {
  DeviceSession* session = host_ && host_->Connected() ? host_->Session() : nullptr;
  if (!session || !session->Connected()) {
    // The connection went away while the list was open: nothing to read from any more.
    BtnDownload->setEnabled(false);
    return;
  }
  recordCount_ = 0;

  try {
    host_->BeginProgress(QLatin1String(kMsgEventProgress), 0, kMaxEventPages);
  } catch (const std::exception& e) {
    // The download goes on without a progress dialog.
    ShowError(host_->Prompt(), QString::fromLocal8Bit(e.what()));
  }
  // This call returns only when the download has ended. The callback limits the step to the range
  // given to BeginProgress: an answer count of kMaxEventPages + 1 is still reported as
  // kMaxEventPages.
  const EventDownloadOutcome outcome = DownloadEventLog(*session, [this](int answers) {
    host_->StepProgress(std::min(answers, kMaxEventPages));
  });

  if (!outcome.ok()) {
    // A link error or a refusal: as every other device command, the window disconnects first
    // (a link that failed is not used again, and no keep-alive error follows), then the
    // message.
    host_->EndProgress();
    host_->ActionDisconnectExecute();
    ErrorExit(outcome.message());
    return;
  }
  host_->EndProgress();
  FillList(outcome.records);
  // A Bounded outcome counts as a success that carries a message. The list is filled first, so the
  // operator sees the records behind the information box.
  if (outcome.status == EventDownloadStatus::Bounded)
    ShowInformation(host_->Prompt(), QLatin1String(outcome.message()));
}

// Ends a failed download with result 2, the same result as Close gives. It uses the host without a
// check, which holds because the caller has already obtained a session from it.
void TFormEventDownload::ErrorExit(const char* message) {
  // The pages read are dropped and the list keeps what it showed before.
  ShowError(host_->Prompt(), QLatin1String(message));
  host_->EndProgress();
  done(2);
}

// Replaces the whole list; nothing is appended to an earlier download. The table is sized from
// rows_ before the cells are set, because setItem ignores a row that does not exist.
void TFormEventDownload::FillList(const std::vector<EventRecord>& records) {
  recordCount_ = static_cast<int>(records.size());
  rows_ = EventRows(records);
  AlarmList->clearContents();
  AlarmList->setRowCount(0);
  shownCount_ = 0;
  AlarmList->setRowCount(static_cast<int>(rows_.size()));
  // The table owns each item after setItem. A negative icon means text only; the Type and Event
  // columns do the opposite and pass an icon with an empty text.
  auto cell = [this](int row, int column, const QString& text, int icon = -1) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(kColumnAlignments[column] | Qt::AlignVCenter);
    if (icon >= 0) item->setIcon(QIcon(EventIconPixmap(icon)));
    AlarmList->setItem(row, column, item);
  };
  for (const EventRow& r : rows_) {
    // shownCount_ serves as the index of the next row, so after the loop it equals the size of
    // rows_.
    const int row = shownCount_;
    cell(row, ColType, QString(), r.stateIcon);
    cell(row, ColNr, QString::number(r.nr));
    cell(row, ColDate, QString::fromStdString(r.date));
    cell(row, ColTime, QString::fromStdString(r.time));
    cell(row, ColEvent, QString(), r.categoryIcon);
    cell(row, ColCode, QString::fromStdString(r.label));
    cell(row, ColDescription, QString::fromStdString(r.description));
    ++shownCount_;
  }
  BtnSaveList->setEnabled(shownCount_ > 0);
}

// Saves all of rows_, whatever is selected in the table. A cancelled dialog ends silently, whereas
// an empty name is reported.
void TFormEventDownload::BtnSaveListClick() {
  if (rows_.empty()) return;
  const std::optional<QString> name = host_->Prompt().AskSaveFile(SaveDialog1);
  if (!name) return;
  if (name->isEmpty()) {
    ShowError(host_->Prompt(), QStringLiteral("Cannot save the event list: the file name is empty."));
    return;
  }
  // Remembered before the write, so the next save dialog opens in this folder even if the operator
  // declines to overwrite or the write fails.
  SaveDialog1.initialFolder = QFileInfo(*name).absolutePath();
  // File access uses the platform's file name encoding, while the question and the messages use
  // the name as entered.
  const std::string native = QFile::encodeName(*name).toStdString();
  if (PathExists(native) &&
      !AskYesNo(host_->Prompt(), QString::fromStdString(FileExistsQuestion(name->toStdString()))))
    return;
  const AtomicWriteOutcome written = WriteFileAtomically(native, FormatEventCsv(rows_));
  // A failure is logged and shown, but the dialog and rows_ stay, so the operator can try another
  // name.
  if (!written.ok()) {
    DebugLog("\n Cannot save " + native + ": " + written.detail);
    ShowError(host_->Prompt(), QStringLiteral("Cannot save the event list to %1: %2")
                                 .arg(*name, QString::fromStdString(written.detail)));
  }
}

void TFormEventDownload::BtnCloseClick() { done(2); }

// QDialog calls this for Escape and for closing the window; the override makes those return 2 like
// Close instead of the standard Rejected value, 0.
void TFormEventDownload::reject() { done(2); }

}  // namespace marvolen
