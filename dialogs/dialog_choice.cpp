/*
 * Asks for one of two product ranges and hands the answer back as the dialog's result code. A
 * click ends the dialog through done() with a ProductChoice value, and ModelSeriesForChoice turns
 * such a value into the series number. Since reject() does nothing, Escape yields no result code.
 */
#include "dialogs/dialog_choice.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace marvolen {

TFormChoice::TFormChoice(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("FormChoice"));
  setWindowTitle(QStringLiteral("Product selection"));
  // Fixed border without border icons: the two buttons are the only way out.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setModal(true);

  ButtonUPS = new QPushButton(QStringLiteral("Kestra 5k - 6k"), this);
  ButtonUPS->setObjectName(QStringLiteral("ButtonUPS"));
  ButtonUPS->setDefault(true);
  ButtonCPS = new QPushButton(QStringLiteral("Kestra 8k - 10k"), this);
  ButtonCPS->setObjectName(QStringLiteral("ButtonCPS"));
  ButtonCPS->setAutoDefault(false);

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(ButtonUPS);
  layout->addWidget(ButtonCPS);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(ButtonUPS, &QPushButton::clicked, this, &TFormChoice::ButtonUPSClick);
  connect(ButtonCPS, &QPushButton::clicked, this, &TFormChoice::ButtonCPSClick);
}

void TFormChoice::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

// The same dialog can be shown again, so each show puts the focus back on ButtonUPS instead of
// leaving it on the button last used.
void TFormChoice::FormShow() { ButtonUPS->setFocus(); }

void TFormChoice::ButtonUPSClick() { done(static_cast<int>(ProductChoice::Ups)); }

void TFormChoice::ButtonCPSClick() { done(static_cast<int>(ProductChoice::Cps)); }

// Escape does not close the dialog: a range must be chosen.
void TFormChoice::reject() {}

// Neither answer gives 0, the series for which the battery autonomy test shows both battery
// halves.
int ModelSeriesForChoice(ProductChoice choice) { return choice == ProductChoice::Cps ? 2 : 1; }

}  // namespace marvolen
