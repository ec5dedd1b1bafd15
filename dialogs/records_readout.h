// The read-only dialogs over the configuration (statistics, service date, identification): each
// holds a copy of the set the window had when the dialog was created, fills its fields from it
// whenever it is shown, and ends with Close (the default button, result 1).
#pragma once

#include <QDialog>
#include <initializer_list>

#include "config/record_set.h"

class QPushButton;

namespace marvolen {

class TRecordsReadout : public QDialog {
  Q_OBJECT
 public:
  const ConfigRecordSet& Records() const { return records_; }

  QPushButton* BtnClose = nullptr;

 public slots:
  // Fills the fields from the held set.
  virtual void FormShow() = 0;
  void BtnCloseClick();

 protected:
  TRecordsReadout(QWidget* owner, const ConfigRecordSet& records, const char* objectName,
                  const QString& title);
  // Called once by the constructor of each dialog: its content from top to bottom, then the
  // row with Close on the right; the dialog takes the size of its content.
  void LayOut(std::initializer_list<QWidget*> content);
  void showEvent(QShowEvent* event) override;

  const ConfigRecordSet records_;
};

}  // namespace marvolen
