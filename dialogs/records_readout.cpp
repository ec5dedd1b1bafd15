#include "dialogs/records_readout.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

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
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BtnClose);
  auto* layout = new QVBoxLayout(this);
  for (QWidget* w : content) layout->addWidget(w);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TRecordsReadout::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
  BtnClose->setFocus();
}

void TRecordsReadout::BtnCloseClick() { done(1); }

}  // namespace marvolen
