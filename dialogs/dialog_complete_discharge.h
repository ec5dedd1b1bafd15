// TFormCompleteDischarge: the battery autonomy test dialog. It maps the DischargeTest state
// machine (device/discharge_test.h) to its widgets: the settings, Start and Stop, the counter on
// its black panel, the lamps and the status, the two bar gauges of the battery halves, the
// warning line, the time chart ChartValue with Print, and Close. Its two timers drive the
// machine: TimerCount polls once a second, TimerRec ends the extra recording.
//
// The main window keeps one instance for its whole life; its state, the
// record file name and the chart carry over from one opening to the next.
#pragma once

#include <QDialog>
#include <memory>

#include "dialogs/battery_dialog_parts.h"
#include "device/discharge_test.h"

class QChart;
class QChartView;
class QDateTimeAxis;
class QGroupBox;
class QLineEdit;
class QLineSeries;
class QPushButton;
class QTimer;
class QValueAxis;
class QBarSet;

namespace marvolen {

class TFormCompleteDischarge : public QDialog {
  Q_OBJECT
 public:
  // `host` is the window whose connection the dialog uses; `parent` owns the dialog.
  TFormCompleteDischarge(DeviceDialogHost* host, QWidget* parent);
  ~TFormCompleteDischarge() override;

  DischargeTest& Test() { return *test_; }

  // ---- Handlers ----
  void FormShow();
  void BtnStartClick();
  void BtnStopClick();
  void TimerCountTimer();
  void TimerRecTimer();
  void BtnPrintClick();
  void BtnCloseClick();
  void EditDischargeTimeChange();
  void EditRecTimeChange();

  // ---- Controls ----
  QGroupBox* GroupBoxCounter = nullptr;
  QLineEdit* EditDischargeTime = nullptr;
  QLineEdit* EditRecTime = nullptr;
  QPushButton* BtnStart = nullptr;
  QPushButton* BtnStop = nullptr;
  TGradShape* GradShapeCount = nullptr;
  TCounterDisplay* LabelCount = nullptr;
  QLabel* ImageRed = nullptr;
  QLabel* ImageYellow = nullptr;
  QLabel* ImageGreen = nullptr;
  QLabel* LabelStatus = nullptr;
  QGroupBox* GroupBoxVbp = nullptr;
  QGroupBox* GroupBoxVbm = nullptr;
  QChartView* Chartvbp = nullptr;
  QChartView* Chartvbm = nullptr;
  QLabel* LabelWarning = nullptr;
  QChartView* ChartValue = nullptr;
  QPushButton* BtnPrint = nullptr;
  QPushButton* BtnClose = nullptr;
  QTimer* TimerCount = nullptr;
  QTimer* TimerRec = nullptr;
  // The chart's axes and lines.
  QDateTimeAxis* AxisBottom = nullptr;
  QValueAxis* AxisLeft = nullptr;
  QValueAxis* AxisRight = nullptr;
  QLineSeries* SeriesVbatPlus = nullptr;
  QLineSeries* SeriesVbatMinus = nullptr;
  QLineSeries* SeriesIbatPlus = nullptr;
  QLineSeries* SeriesIbatMinus = nullptr;
  QLineSeries* SeriesLoad = nullptr;
  // The save dialogs: the record file and the chart picture.
  FileDialogRequest SaveDialogValue;
  FileDialogRequest SaveDialogChart;

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  void BuildLayout();
  QChartView* MakeGauge(const char* name, QBarSet** set);
  void ShowGauge(QBarSet* set, QChartView* view, float volts);
  void ChartReset();
  void Sync();
  void LinkError(ExchangeResult result);
  // The two settings read as the machine needs them; false after the message.
  bool TakeDischargeTime();
  bool TakeRecTime();

  DeviceDialogHost* host_;
  std::unique_ptr<DischargeTest> test_;
  QBarSet* barVbp_ = nullptr;
  QBarSet* barVbm_ = nullptr;
  int chartEpoch_ = -1;
};

}  // namespace marvolen
