/*
 * Sets up the shared frame of the read-only dialogs; a derived constructor must call LayOut before
 * the first show, because showEvent uses the button that LayOut creates.
 */
#include "dialogs/records_readout.h"

#include <QPushButton>

#include "dialogs/service_dialog_support.h"

namespace marvolen {

TRecordsReadout::TRecordsReadout(QWidget* owner, const ConfigRecordSet& records, const char* objectName,
                                 const QString& title)
    : QDialog(owner), records_(records) {
  setObjectName(QLatin1String(objectName));
  setWindowTitle(title);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  setModal(true);
}

void TRecordsReadout::LayOut(std::initializer_list<QWidget*> content) {
  // Made after the content, so that it comes last in the tab order.
  BtnClose = new QPushButton(QStringLiteral("Close"), this);
  BtnClose->setObjectName(QStringLiteral("BtnClose"));
  BtnClose->setDefault(true);
  connect(BtnClose, &QPushButton::clicked, this, &TRecordsReadout::BtnCloseClick);
  LayOutFixedDialog(this, content, {BtnClose});
}

// FormShow is pure virtual here, so the fields cannot be filled from this constructor; filling on
// show also refreshes them when a closed dialog is shown again.
void TRecordsReadout::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
  BtnClose->setFocus();
}

void TRecordsReadout::BtnCloseClick() { done(1); }

}  // namespace marvolen
