// Product selection dialog: asks which product range a new configuration is for. One instance
// lives for the whole run of the program (FormChoice) and is shown modally when needed.
#pragma once

#include <QDialog>

class QPushButton;

namespace marvolen {

class TFormChoice : public QDialog {
  Q_OBJECT
 public:
  explicit TFormChoice(QWidget* owner = nullptr);

  // Modal results: 2 for the lower power range, 1 for the upper one.
  static constexpr int kResultUps = 2;
  static constexpr int kResultCps = 1;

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

// ModelSeries chosen by a product selection result: 2 for result 1, otherwise 1.
int ModelSeriesForChoice(int modalResult);

// The dialog that lives for the whole run; created at start-up, null before.
extern TFormChoice* FormChoice;

}  // namespace marvolen
