// Product selection dialog: asks which product range a new configuration is for. The window's
// prompt keeps one instance and shows it modally when needed.
#pragma once

#include <QDialog>

#include "widgets/user_prompt.h"

class QPushButton;

namespace marvolen {

class TFormChoice : public QDialog {
  Q_OBJECT
 public:
  explicit TFormChoice(QWidget* owner = nullptr);

  // The dialog closes with a ProductChoice as its modal result: Ups for the lower power range,
  // Cps for the upper one.
  QPushButton* ButtonUPS = nullptr;
  QPushButton* ButtonCPS = nullptr;

 public slots:
  void FormShow();
  void ButtonUPSClick();
  void ButtonCPSClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;
};

// ModelSeries chosen by a product selection: 2 for the upper range, otherwise 1.
int ModelSeriesForChoice(ProductChoice choice);

}  // namespace marvolen
