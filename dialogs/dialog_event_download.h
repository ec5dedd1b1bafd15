// TFormEventDownload: the event list. "Download" reads the device's event log page by page and
// shows it in AlarmList (seven columns: state marker, record number, date, time, category icon,
// event label, description); "Save list..." writes the rows shown as a CSV file; "Close" closes
// the dialog. The download runs on the user-interface thread with the progress dialog shown.
//
// A link error or a refusal by the device (its login lapsed) disconnects the window first, as
// every other device command does, then shows its message and closes the dialog without
// showing the pages read. The dialog reaches the connection through its host at each use, so a
// connection closed meanwhile is never touched. The main window creates one for each use.
#pragma once

#include <QColor>
#include <QDialog>
#include <QPixmap>
#include <vector>

#include "device/event_log.h"
#include "dialogs/device_dialog_host.h"
#include "widgets/user_prompt.h"

class QPushButton;
class QTableWidget;

namespace marvolen {

class TFormEventDownload : public QDialog {
  Q_OBJECT
 public:
  enum Column { ColType, ColNr, ColDate, ColTime, ColEvent, ColCode, ColDescription, ColumnCount };

  // `host` is the window whose connection the dialog uses; `owner` owns the dialog (null: a
  // window of its own).
  TFormEventDownload(DeviceDialogHost* host, QWidget* owner);
  ~TFormEventDownload() override;

  QTableWidget* AlarmList = nullptr;
  QPushButton* BtnDownload = nullptr;
  QPushButton* BtnSaveList = nullptr;
  QPushButton* BtnClose = nullptr;
  // The save dialog of "Save list...": title, filter, default extension and initial folder.
  FileDialogRequest SaveDialog1;

  // Records stored by the last download and rows it put in the list.
  int RecordCount() const { return recordCount_; }
  int ShownCount() const { return shownCount_; }
  const std::vector<EventRow>& Rows() const { return rows_; }

  // Text colour of a row when it is drawn: green for the " Power On" row, the palette's window
  // text otherwise.
  QColor AlarmListCustomDrawItem(int row) const;

  // The seven 45 x 16 icons: the five categories, then the state markers (kEventIcon...).
  static QPixmap EventIconPixmap(int index);

 public slots:
  void BtnDownloadClick();
  void BtnSaveListClick();
  void BtnCloseClick();

 protected:
  void reject() override;

 private:
  void ErrorExit(const char* message);
  void FillList(const std::vector<EventRecord>& records);

  DeviceDialogHost* host_;
  std::vector<EventRow> rows_;
  int recordCount_ = 0;
  int shownCount_ = 0;
};

}  // namespace marvolen
