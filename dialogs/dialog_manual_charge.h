// TFormManualCharge: the battery manual charge dialog. It maps the ManualCharge state machine
// (device/manual_charge.h) to its widgets: the three settings with their up-down controls, Start
// and Stop, the device's charge counter on its black panel, the lamps and the status, the four
// measurement fields and the two small charts of the battery halves, and Close. TimerCount polls
// once a second while the counter runs.
//
// The main window keeps one instance for its whole life.
#pragma once

#include <QDialog>
#include <memory>

#include "device/manual_charge.h"
#include "dialogs/battery_dialog_parts.h"

class QChartView;
class QGroupBox;
class QLineEdit;
class QLineSeries;
class QPushButton;
class QTimer;

namespace marvolen {

class UpDown;

class TFormManualCharge : public QDialog {
  Q_OBJECT
 public:
  // `host` is the window whose connection the dialog uses; `parent` owns the dialog.
  TFormManualCharge(DeviceDialogHost* host, QWidget* parent);
  ~TFormManualCharge() override;

  ManualCharge& Charge() { return *charge_; }

  // ---- Handlers ----
  void FormShow();
  void BtnStartClick();
  void BtnStopClick();
  void TimerCountTimer();
  void BtnCloseClick();

  // ---- Controls ----
  QLineEdit* EditVoltage = nullptr;
  QLineEdit* EditCurrent = nullptr;
  QLineEdit* EditTime = nullptr;
  UpDown* UpDownVoltage = nullptr;
  UpDown* UpDownCurrent = nullptr;
  UpDown* UpDownTime = nullptr;
  QPushButton* BtnStart = nullptr;
  QPushButton* BtnStop = nullptr;
  TGradShape* GradShapeCount = nullptr;
  TCounterDisplay* LabelCount = nullptr;
  QLabel* ImageRed = nullptr;
  QLabel* ImageYellow = nullptr;
  QLabel* ImageGreen = nullptr;
  QLabel* LabelStatus = nullptr;
  QLineEdit* EditVoltagep = nullptr;
  QLineEdit* EditCurrentp = nullptr;
  QLineEdit* EditVoltagem = nullptr;
  QLineEdit* EditCurrentm = nullptr;
  QChartView* Chartvbp = nullptr;
  QChartView* Chartvbm = nullptr;
  QPushButton* BtnClose = nullptr;
  QTimer* TimerCount = nullptr;
  // The voltage (red) and current (yellow) lines of each chart.
  QLineSeries* VoltageP = nullptr;
  QLineSeries* CurrentP = nullptr;
  QLineSeries* VoltageM = nullptr;
  QLineSeries* CurrentM = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  QGroupBox* MakeMeasureGroup(const char* title, const char* suffix, QLineEdit** voltage,
                              QLineEdit** current, QChartView** chart, QLineSeries** vLine,
                              QLineSeries** iLine);
  void Sync();
  void LinkError(ExchangeResult result);

  DeviceDialogHost* host_;
  std::unique_ptr<ManualCharge> charge_;
};

}  // namespace marvolen
