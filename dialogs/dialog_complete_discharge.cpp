/*
 * Runs the battery autonomy test from a dialog, with the test's state held in a DischargeTest and
 * the widgets only reflecting it. Button clicks and the two timers call into the test, and Sync
 * then copies its state to lamps, texts, buttons and timers. Each poll brings a sample that moves
 * the gauges and extends the chart lines. A failed exchange goes to LinkError, which stops the
 * timers and disconnects before it reports. FormShow fits axes and lines to the model series and
 * must run before points are drawn.
 */
#include "dialogs/dialog_complete_discharge.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHorizontalBarSeries>
#include <QImage>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

namespace marvolen {

TFormCompleteDischarge* FormCompleteDischarge = nullptr;

namespace {

const QColor kGaugeColor(147, 147, 255);

// The dialog owns each line while it is off the chart (before the first show, and a minus-side
// line on a single-sided model); the chart owns the lines it shows.
QLineSeries* MakeLine(const char* name, const QColor& color, QObject* owner) {
  auto* s = new QLineSeries(owner);
  s->setName(QLatin1String(name));
  s->setObjectName(QLatin1String(name));
  QPen pen(color);
  pen.setWidth(2);
  s->setPen(pen);
  return s;
}

// The result is in local time, so the axis labels show the PC's wall clock.
QDateTime TimeOf(std::time_t t) { return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(t)); }

// A record file problem: the message, then the file and the system's reason.
QString FileProblem(const char* message, const std::string& path, const std::string& reason) {
  // Gives two lines: the message, then "path: reason".
  return QString::fromLatin1(message) + QLatin1Char('\n') + QString::fromStdString(path) +
         QStringLiteral(": ") + QString::fromStdString(reason);
}

constexpr const char* kMsgCannotWriteRecord = "Cannot write the record file! Recording stopped.";
constexpr const char* kMsgHowToStopAfterLinkError =
    "Connect again and open the battery autonomy test: it shows the running test, and Stop ends "
    "it.";

}  // namespace

// The order matters: the test exists before the fields that feed it are connected, and widgets and
// timers exist before Sync touches them. The host must not be null here, because BuildLayout reads
// its clock, and it must outlive the dialog.
TFormCompleteDischarge::TFormCompleteDischarge(DeviceDialogHost* host, QWidget* parent)
    : QDialog(parent), host_(host) {
  setObjectName(QStringLiteral("FormCompleteDischarge"));
  setWindowTitle(QStringLiteral("Battery autonomy test"));
  // Minimise and maximise only: no system close box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowMinMaxButtonsHint);
  // The test reaches the link through whatever session the host has at the time of an exchange, so
  // the dialog need not rebuild it after a reconnect.
  test_ = std::make_unique<DischargeTest>(HostExchanger(host_),
                                          [host] { return host->CalendarNow(); });

  SaveDialogValue.title = QStringLiteral("Save value");
  SaveDialogValue.filter = QStringLiteral("text file (*.txt)");
  SaveDialogValue.defaultSuffix = QStringLiteral("txt");
  SaveDialogChart.title = QStringLiteral("Save chart");
  SaveDialogChart.filter = QStringLiteral("bitmap file (*.bmp);;PNG image (*.png)");
  SaveDialogChart.defaultSuffix = QStringLiteral("bmp");

  BuildLayout();

  TimerCount = new QTimer(this);
  TimerCount->setObjectName(QStringLiteral("TimerCount"));
  TimerCount->setInterval(1000);
  connect(TimerCount, &QTimer::timeout, this, &TFormCompleteDischarge::TimerCountTimer);
  // No interval is set here: Sync gives the timer the length of the extra recording just before
  // starting it.
  TimerRec = new QTimer(this);
  TimerRec->setObjectName(QStringLiteral("TimerRec"));
  connect(TimerRec, &QTimer::timeout, this, &TFormCompleteDischarge::TimerRecTimer);

  // Construction: gauges at 180, red lamp, "Stop", Start on, Stop and Print off.
  ShowGauge(barVbp_, Chartvbp, 180.0f);
  ShowGauge(barVbm_, Chartvbm, 180.0f);
  Sync();
}

TFormCompleteDischarge::~TFormCompleteDischarge() = default;

// Builds a one-bar gauge and returns its view, with the bar set passed out through `set` for
// ShowGauge to update. The view takes the chart, and the chart takes the series and axes, so the
// bar set must not be used after the view is gone.
QChartView* TFormCompleteDischarge::MakeGauge(const char* name, QBarSet** set) {
  auto* chart = new QChart;
  chart->setMargins(QMargins(2, 2, 2, 2));
  chart->setBackgroundRoundness(0);
  auto* bar = new QBarSet(QStringLiteral("180.0 V"));
  bar->setColor(kGaugeColor);
  bar->append(180.0);
  auto* series = new QHorizontalBarSeries;
  series->append(bar);
  series->setBarWidth(0.6);
  chart->addSeries(series);
  auto* values = new QValueAxis;
  values->setRange(180, 290);
  values->setLabelFormat(QStringLiteral("%d"));
  // Dynamic ticks count from the anchor: 180, 200, up to 280. The end of the range, 290, gets no
  // label of its own.
  values->setTickType(QValueAxis::TicksDynamic);
  values->setTickAnchor(180);
  values->setTickInterval(20);
  auto* categories = new QBarCategoryAxis;
  categories->append(QStringLiteral(" "));
  // The bars need a category axis, but with one bar its label would say nothing.
  categories->setVisible(false);
  // Axes and series must both be in the chart before they can be attached to each other.
  chart->addAxis(values, Qt::AlignBottom);
  chart->addAxis(categories, Qt::AlignLeft);
  series->attachAxis(values);
  series->attachAxis(categories);
  chart->legend()->setAlignment(Qt::AlignRight);
  QFont legendFont = chart->legend()->font();
  legendFont.setBold(true);
  chart->legend()->setFont(legendFont);
  auto* view = new QChartView(chart);
  view->setObjectName(QLatin1String(name));
  view->setRenderHint(QPainter::Antialiasing);
  view->setMinimumSize(330, 90);
  *set = bar;
  return view;
}

// The axis stays at 180 to 290 whatever the value, so for a voltage outside it the legend is the
// place to read the number.
void TFormCompleteDischarge::ShowGauge(QBarSet* set, QChartView* view, float volts) {
  // The gauge holds one bar: cleared, then the new value; the legend shows it as "##0.0 V".
  set->remove(0, set->count());
  set->append(static_cast<qreal>(volts));
  // Rounded to one decimal: 243.26 is shown as "243.3 V".
  const QString label = QString::asprintf("%.1f V", static_cast<double>(volts));
  set->setLabel(label);
  for (QLegendMarker* marker : view->chart()->legend()->markers()) marker->setLabel(label);
}

// Creates the widgets and connects them at the end. What depends on the model series is left to
// FormShow: the lower end of the left axis, the upper end of the right axis, and which lines are
// on the chart.
void TFormCompleteDischarge::BuildLayout() {
  auto* main = new QVBoxLayout(this);

  // The counter group.
  GroupBoxCounter = new QGroupBox(QStringLiteral(" Discharge Counter "), this);
  GroupBoxCounter->setObjectName(QStringLiteral("GroupBoxCounter"));
  auto* counter = new QGridLayout(GroupBoxCounter);
  auto* labelTime = new QLabel(QStringLiteral("Discharge time (min)"), GroupBoxCounter);
  labelTime->setObjectName(QStringLiteral("LabelDischargeTime"));
  EditDischargeTime = new QLineEdit(GroupBoxCounter);
  EditDischargeTime->setObjectName(QStringLiteral("EditDischargeTime"));
  EditDischargeTime->setFixedWidth(60);
  auto* labelRec = new QLabel(QStringLiteral("Additional rec. (min)"), GroupBoxCounter);
  labelRec->setObjectName(QStringLiteral("LabelRecTime"));
  // The "1" is set before textChanged is connected, so it does not reach the test by itself;
  // TakeRecTime passes it on at Start or Stop.
  EditRecTime = new QLineEdit(QStringLiteral("1"), GroupBoxCounter);
  EditRecTime->setObjectName(QStringLiteral("EditRecTime"));
  EditRecTime->setFixedWidth(60);
  BtnStart = new QPushButton(QStringLiteral("Start"), GroupBoxCounter);
  BtnStart->setObjectName(QStringLiteral("BtnStart"));
  BtnStop = new QPushButton(QStringLiteral("Stop"), GroupBoxCounter);
  BtnStop->setObjectName(QStringLiteral("BtnStop"));
  GradShapeCount = MakeCounterPanel(GroupBoxCounter, &LabelCount);
  ImageRed = MakeLamp(GroupBoxCounter, "ImageRed", QColor(230, 0, 0));
  ImageYellow = MakeLamp(GroupBoxCounter, "ImageYellow", QColor(255, 210, 0));
  ImageGreen = MakeLamp(GroupBoxCounter, "ImageGreen", QColor(0, 200, 0));
  LabelStatus = new QLabel(QStringLiteral("Stop"), GroupBoxCounter);
  LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
  // Room is kept for the status text so that the row moves less when the text changes.
  LabelStatus->setMinimumWidth(80);
  QFont statusFont = LabelStatus->font();
  statusFont.setBold(true);
  LabelStatus->setFont(statusFont);
  counter->addWidget(labelTime, 0, 0);
  counter->addWidget(EditDischargeTime, 0, 1);
  counter->addWidget(labelRec, 1, 0);
  counter->addWidget(EditRecTime, 1, 1);
  counter->addWidget(BtnStart, 0, 2);
  counter->addWidget(BtnStop, 1, 2);
  counter->addWidget(GradShapeCount, 0, 3, 2, 1);
  auto* lamps = new QHBoxLayout;
  lamps->addWidget(ImageRed);
  lamps->addWidget(ImageYellow);
  lamps->addWidget(ImageGreen);
  lamps->addWidget(LabelStatus);
  lamps->addStretch(1);
  counter->addLayout(lamps, 0, 4, 2, 1);
  // The empty column 5 takes the spare width and keeps the controls together on the left.
  counter->setColumnStretch(5, 1);
  main->addWidget(GroupBoxCounter);

  // The gauges of the two battery halves.
  auto* gauges = new QHBoxLayout;
  GroupBoxVbp = new QGroupBox(QStringLiteral(" Battery Voltage + "), this);
  GroupBoxVbp->setObjectName(QStringLiteral("GroupBoxVbp"));
  (new QVBoxLayout(GroupBoxVbp))->addWidget(Chartvbp = MakeGauge("Chartvbp", &barVbp_));
  GroupBoxVbm = new QGroupBox(QStringLiteral(" Battery Voltage - "), this);
  GroupBoxVbm->setObjectName(QStringLiteral("GroupBoxVbm"));
  (new QVBoxLayout(GroupBoxVbm))->addWidget(Chartvbm = MakeGauge("Chartvbm", &barVbm_));
  gauges->addWidget(GroupBoxVbp);
  gauges->addWidget(GroupBoxVbm);
  main->addLayout(gauges);

  LabelWarning = new QLabel(this);
  LabelWarning->setObjectName(QStringLiteral("LabelWarning"));
  QFont warningFont = LabelWarning->font();
  warningFont.setBold(true);
  LabelWarning->setFont(warningFont);
  LabelWarning->setStyleSheet(QStringLiteral("color: #c00000;"));
  // The label stays in the layout while it is empty; its reserved height keeps the chart from
  // jumping when a warning appears.
  LabelWarning->setMinimumHeight(LabelWarning->fontMetrics().height() + 4);
  main->addWidget(LabelWarning);

  // The time chart: voltages on the left axis, currents and load on the right one.
  auto* chart = new QChart;
  chart->legend()->setVisible(true);
  chart->legend()->setAlignment(Qt::AlignBottom);
  chart->setBackgroundRoundness(0);
  AxisBottom = new QDateTimeAxis;
  AxisBottom->setFormat(QStringLiteral("hh:mm"));
  AxisBottom->setTickCount(11);
  {
    // A first range, so that the axis is valid before the dialog is shown; ChartReset replaces it
    // with the test's own window.
    const std::time_t now = host_->CalendarNow();
    AxisBottom->setRange(TimeOf(now), TimeOf(now + kDischargeChartSeconds));
  }
  AxisLeft = new QValueAxis;
  AxisLeft->setTitleText(QStringLiteral("Voltage (V)"));
  AxisLeft->setLabelFormat(QStringLiteral("%d"));
  AxisLeft->setMax(300);
  // Thirteen labels: 180 to 300 by 10, or 120 to 300 by 15.
  AxisLeft->setTickCount(13);
  AxisRight = new QValueAxis;
  AxisRight->setLabelFormat(QStringLiteral("%d"));
  AxisRight->setMin(0);
  // The same label count as on the left axis lets the grid lines of both coincide: steps of 10 up
  // to 120, or of 50 up to 600.
  AxisRight->setTickCount(13);
  chart->addAxis(AxisBottom, Qt::AlignBottom);
  chart->addAxis(AxisLeft, Qt::AlignLeft);
  chart->addAxis(AxisRight, Qt::AlignRight);
  SeriesVbatPlus = MakeLine("vbat+", Qt::red, this);
  SeriesVbatMinus = MakeLine("vbat-", Qt::green, this);
  SeriesIbatPlus = MakeLine("ibat+", Qt::cyan, this);  // aqua
  SeriesIbatMinus = MakeLine("ibat-", Qt::blue, this);
  SeriesLoad = MakeLine("load", QColor(128, 255, 0), this);
  ChartValue = new QChartView(chart, this);
  ChartValue->setObjectName(QStringLiteral("ChartValue"));
  ChartValue->setRenderHint(QPainter::Antialiasing);
  ChartValue->setMinimumSize(720, 420);
  main->addWidget(ChartValue, 1);

  auto* bottom = new QHBoxLayout;
  BtnPrint = new QPushButton(QStringLiteral("Print"), this);
  BtnPrint->setObjectName(QStringLiteral("BtnPrint"));
  BtnClose = new QPushButton(QStringLiteral("Close"), this);
  BtnClose->setObjectName(QStringLiteral("BtnClose"));
  // Buttons in a dialog are auto-default unless told otherwise. With it off for all four, Enter in
  // a time field cannot start or stop a discharge.
  BtnClose->setAutoDefault(false);
  BtnStart->setAutoDefault(false);
  BtnStop->setAutoDefault(false);
  BtnPrint->setAutoDefault(false);
  bottom->addWidget(BtnPrint);
  bottom->addStretch(1);
  bottom->addWidget(BtnClose);
  main->addLayout(bottom);

  connect(BtnStart, &QPushButton::clicked, this, &TFormCompleteDischarge::BtnStartClick);
  connect(BtnStop, &QPushButton::clicked, this, &TFormCompleteDischarge::BtnStopClick);
  connect(BtnPrint, &QPushButton::clicked, this, &TFormCompleteDischarge::BtnPrintClick);
  connect(BtnClose, &QPushButton::clicked, this, &TFormCompleteDischarge::BtnCloseClick);
  connect(EditDischargeTime, &QLineEdit::textChanged, this,
          &TFormCompleteDischarge::EditDischargeTimeChange);
  connect(EditRecTime, &QLineEdit::textChanged, this, &TFormCompleteDischarge::EditRecTimeChange);
}

void TFormCompleteDischarge::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show event comes from the window system, for example on restoring a minimised
  // window. Running FormShow then would wipe the lines of a running test.
  if (!event->spontaneous()) FormShow();
}

// BtnCloseClick ends through done() and not through reject(), so this does not call itself.
void TFormCompleteDischarge::reject() {
  // Escape closes only what "Close" may close.
  if (BtnClose->isEnabled()) BtnCloseClick();
}

// Runs at each show made by the program, so a model series changed since the last one takes
// effect. Series 0 has two battery halves; any other value is treated as single-sided and loses
// the minus gauge and both minus lines.
void TFormCompleteDischarge::FormShow() {
  const bool single = host_->Context().ModelSeries != 0;
  test_->SetSingleSide(single);
  QChart* chart = ChartValue->chart();
  // Adding a line passes its ownership to the chart. The axes are attached after that, since a
  // line outside a chart cannot take one.
  auto attach = [chart, this](QLineSeries* s, QValueAxis* axis) {
    if (!chart->series().contains(s)) chart->addSeries(s);
    s->attachAxis(AxisBottom);
    s->attachAxis(axis);
  };
  auto detach = [chart, this](QLineSeries* s) {
    // On the first show no line is on the chart yet, and there is nothing to give back.
    if (!chart->series().contains(s)) return;
    chart->removeSeries(s);  // the chart gives it back: the dialog owns it again
    s->setParent(this);
  };
  // The lines in their legend order.
  for (QLineSeries* s : {SeriesVbatPlus, SeriesVbatMinus, SeriesIbatPlus, SeriesIbatMinus, SeriesLoad})
    detach(s);
  attach(SeriesVbatPlus, AxisLeft);
  if (single) {
    AxisLeft->setMin(120);
    AxisRight->setMax(120);
    GroupBoxVbm->setVisible(false);
    AxisRight->setTitleText(QStringLiteral("Current(A) - Load(%)"));
  } else {
    AxisLeft->setMin(180);
    // The higher limit leaves room for load drawn as percent times five, as the title says: 100 %
    // stands at 500. TimerCountTimer appends the load value as it comes, without scaling it here.
    AxisRight->setMax(600);
    GroupBoxVbm->setVisible(true);
    attach(SeriesVbatMinus, AxisLeft);
    AxisRight->setTitleText(QStringLiteral("Current(A) - Load(%*5)"));
  }
  attach(SeriesIbatPlus, AxisRight);
  if (!single) attach(SeriesIbatMinus, AxisRight);
  attach(SeriesLoad, AxisRight);
  test_->Show();
  // Comes after Show(), because it reads the axis limits and the epoch from the test.
  ChartReset();
  Sync();
}

// Empties the lines and takes over the test's time window. The stored epoch records which window
// the chart shows; TimerCountTimer resets again when the test's epoch differs from it. Lines that
// are off the chart are cleared too.
void TFormCompleteDischarge::ChartReset() {
  for (QLineSeries* s : {SeriesVbatPlus, SeriesVbatMinus, SeriesIbatPlus, SeriesIbatMinus, SeriesLoad})
    s->clear();
  AxisBottom->setRange(TimeOf(test_->AxisMinimum()), TimeOf(test_->AxisMaximum()));
  chartEpoch_ = test_->ChartEpoch();
}

// Hands the field's value to the test and returns true. For a text that is not accepted it shows
// the message, puts the focus on the field and returns false, and the test keeps its earlier
// value.
bool TFormCompleteDischarge::TakeDischargeTime() {
  const std::optional<int> minutes = DischargeMinutesOf(EditDischargeTime->text().toStdString());
  if (!minutes) {
    ShowError(host_->Prompt(), QString::fromLatin1(kMsgDischargeTimeInvalid));
    EditDischargeTime->setFocus();
    return false;
  }
  test_->SetDischargeMinutes(*minutes);
  return true;
}

// Works like TakeDischargeTime for the extra recording, whose length the test takes in
// milliseconds. Both Start and Stop call it.
bool TFormCompleteDischarge::TakeRecTime() {
  const std::optional<int> ms = ExtraRecordingMsOf(EditRecTime->text().toStdString());
  if (!ms) {
    ShowError(host_->Prompt(), QString::fromLatin1(kMsgRecTimeInvalid));
    EditRecTime->setFocus();
    return false;
  }
  test_->SetExtraRecordingMs(*ms);
  return true;
}

void TFormCompleteDischarge::EditDischargeTimeChange() {
  // A new discharge time counts from the next poll when it is a whole number; a text that is
  // not keeps the last one (Start refuses it with its message).
  if (const std::optional<int> minutes = DischargeMinutesOf(EditDischargeTime->text().toStdString()))
    test_->SetDischargeMinutes(*minutes);
}

void TFormCompleteDischarge::EditRecTimeChange() {
  // The extra recording of the automatic stop lasts what the field says when the stop comes, as
  // it does for the Stop button; a text that is not a whole number keeps the last one.
  if (const std::optional<int> ms = ExtraRecordingMsOf(EditRecTime->text().toStdString()))
    test_->SetExtraRecordingMs(*ms);
}

void TFormCompleteDischarge::BtnStartClick() {
  // The button's state dates from the last Sync, and the link may have gone since, so both
  // conditions are checked again.
  if (!test_->StartEnabled() || !HostConnected(host_)) return;
  // Both settings are checked before anything is asked or sent.
  if (!TakeDischargeTime() || !TakeRecTime()) return;
  UserPrompt& prompt = host_->Prompt();
  if (AskYesNo(prompt, QString::fromLatin1(kMsgSaveDataQuestion))) {
    // A cancelled file dialog gives an empty name, just as a refused overwrite does below.
    // OpenRecord is called with it all the same, and if that fails the test still starts, without
    // a record.
    QString name = prompt.AskSaveFile(SaveDialogValue).value_or(QString());
    if (!name.isEmpty() && QFileInfo::exists(name) &&
        !AskYesNo(prompt, QString::fromLatin1(kMsgFileExists)))
      name.clear();
    if (!test_->OpenRecord(name.toStdString())) {
      // The reason after the message, unless no file was named at all.
      ShowError(prompt, name.isEmpty() ? QString::fromLatin1(kMsgCannotOpenFile)
                                       : FileProblem(kMsgCannotOpenFile, name.toStdString(),
                                                     test_->RecordError()));
      // Called after the message has been built, which needs the reason from RecordError. The
      // failure does not stop the start.
      test_->NoRecord();
    }
  } else {
    test_->NoRecord();
  }
  // Sent after all questions are answered, so the discharge does not run while the operator is
  // still choosing a file.
  const ExchangeResult started = test_->Start();
  if (started != ExchangeResult::Ok) {
    LinkError(started);
    return;
  }
  // The previous chart is cleared once the start has succeeded; after a failed start its lines
  // stay visible.
  ChartReset();
  Sync();
}

void TFormCompleteDischarge::BtnStopClick() {
  if (!test_->StopEnabled() || !HostConnected(host_)) return;
  // Read before stopping, so that the extra recording that follows uses the field's present value.
  // A text that is not accepted ends the click here with its message, and nothing is sent.
  if (!TakeRecTime()) return;
  const ExchangeResult stopped = test_->Stop();
  if (stopped != ExchangeResult::Ok) {
    LinkError(stopped);
    return;
  }
  Sync();
}

// One poll a second. A measurement is drawn first, even when the same tick also reports a failure;
// a failure then goes to LinkError and skips the rest.
void TFormCompleteDischarge::TimerCountTimer() {
  const DischargeTickResult r = test_->Tick();
  if (r.measured) {
    ShowGauge(barVbp_, Chartvbp, r.sample.battery.vbatPlus);
    ShowGauge(barVbm_, Chartvbm, r.sample.battery.vbatMinus);
    // The reset has to come before the new point is appended, or it would clear that point as
    // well.
    if (r.windowMoved || chartEpoch_ != test_->ChartEpoch()) ChartReset();
    // The date axis counts in milliseconds while the sample time is in seconds: 1000 s becomes
    // 1000000.
    const qreal x = static_cast<qreal>(r.point.time) * 1000.0;  // ms since the epoch
    SeriesVbatPlus->append(x, r.point.vbatPlus);
    // On a single-sided model the minus lines are off the chart and get no points.
    if (!test_->SingleSide()) {
      SeriesVbatMinus->append(x, r.point.vbatMinus);
      SeriesIbatMinus->append(x, r.point.ibatMinus);
    }
    SeriesIbatPlus->append(x, r.point.ibatPlus);
    SeriesLoad->append(x, r.point.load);
  }
  if (r.failure != ExchangeResult::Ok) {
    LinkError(r.failure);
    return;
  }
  // Done before the messages below, so that buttons, lamps and timers already match the test while
  // a message is open.
  Sync();
  // The test goes on without its file: the operator decides whether to stop it.
  if (r.recordFailed)
    ShowError(host_->Prompt(),
              FileProblem(kMsgCannotWriteRecord, test_->RecordPath(), test_->RecordError()));
  if (r.timedOut) ShowError(host_->Prompt(), QString::fromLatin1(kMsgTestNotPossible));
}

void TFormCompleteDischarge::TimerRecTimer() {
  // The result is kept until after Sync: the timer repeats, and Sync stops it once the test no
  // longer wants it, before a message can hold things up.
  const bool closed = test_->RecordingTimerElapsed();
  Sync();
  if (!closed)
    ShowError(host_->Prompt(),
              FileProblem(kMsgCannotWriteRecord, test_->RecordPath(), test_->RecordError()));
}

// Saves the chart as an image file and sends nothing to a printer. A cancelled dialog or a refused
// overwrite leaves everything as it was.
void TFormCompleteDischarge::BtnPrintClick() {
  UserPrompt& prompt = host_->Prompt();
  const std::optional<QString> chosen = prompt.AskSaveFile(SaveDialogChart);
  if (!chosen || chosen->isEmpty()) return;
  if (QFileInfo::exists(*chosen) && !AskYesNo(prompt, QString::fromLatin1(kMsgFileExists))) return;
  // The chart at its current size on white; a ".png" name gives the same picture as PNG.
  QImage image(ChartValue->size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    // The block ends the painter before the image is saved. The chart's own background is put back
    // as soon as the white one has been rendered.
    QPainter painter(&image);
    const QBrush background = ChartValue->chart()->backgroundBrush();
    ChartValue->chart()->setBackgroundBrush(Qt::white);
    ChartValue->render(&painter);
    ChartValue->chart()->setBackgroundBrush(background);
  }
  // The format follows this test and not the suffix as such: "run.PNG" is written as PNG, any
  // other name as BMP.
  const bool png = chosen->endsWith(QLatin1String(".png"), Qt::CaseInsensitive);
  if (!image.save(*chosen, png ? "PNG" : "BMP"))
    ShowError(prompt, QString::fromLatin1(kMsgCannotOpenFile));
}

// Polling stops first, so no tick reaches a test that has been closed. The result 2 differs from
// both Accepted (1) and Rejected (0).
void TFormCompleteDischarge::BtnCloseClick() {
  TimerCount->stop();
  test_->Close();
  done(2);
}

void TFormCompleteDischarge::LinkError(ExchangeResult result) {
  // Polling stops and the test is back in Stop (the machine saw to it), so the dialog can be
  // closed; the window disconnects first, then the message.
  TimerCount->stop();
  // Both timers are stopped before the disconnect and the message, so that no tick tries the link
  // while either is in progress.
  TimerRec->stop();
  Sync();
  host_->ActionDisconnectExecute();
  // The text of the failed exchange comes first. If the device may still be discharging, a second
  // line says so and tells how to end the test.
  QString message = QString::fromLatin1(ExchangeMessage(result));
  if (test_->TestMayStillRun())
    message += QLatin1Char('\n') + QString::fromLatin1(kMsgTestMayStillRun) + QLatin1Char(' ') +
               QString::fromLatin1(kMsgHowToStopAfterLinkError);
  ShowError(host_->Prompt(), message);
}

// Brings the whole dialog in line with the test and has to be called after anything that may
// change the test's state. It can be repeated freely, because timers that already run are left
// alone.
void TFormCompleteDischarge::Sync() {
  const DischargeStatus status = test_->Status();
  LabelStatus->setText(QString::fromLatin1(DischargeStatusText(status)));
  // Red stands for both Stop and Recording; the status text beside it tells them apart.
  ImageRed->setVisible(status == DischargeStatus::Stop || status == DischargeStatus::Recording);
  ImageYellow->setVisible(status == DischargeStatus::Waiting);
  ImageGreen->setVisible(status == DischargeStatus::Run);
  LabelCount->setText(QString::fromStdString(test_->CounterText()));
  LabelWarning->setText(QString::fromStdString(test_->Warning()));
  // Start and Stop need the link. Close and Print depend on the test alone, so they can stay
  // usable after a disconnect.
  const bool connected = HostConnected(host_);
  BtnStart->setEnabled(test_->StartEnabled() && connected);
  BtnStop->setEnabled(test_->StopEnabled() && connected);
  BtnClose->setEnabled(test_->CloseEnabled());
  BtnPrint->setEnabled(test_->PrintEnabled());
  if (test_->Polling()) {
    // Calling start() on a running timer would begin its second anew and delay the next poll.
    if (!TimerCount->isActive()) TimerCount->start();
  } else {
    TimerCount->stop();
  }
  if (test_->RecordingTimerRunning()) {
    // Sync also runs at each poll, so restarting here could push the end of a long recording away
    // again and again. The interval is read at the start alone: a later change of the field does
    // not alter a recording in progress.
    if (!TimerRec->isActive()) {
      TimerRec->setInterval(test_->RecordingIntervalMs());
      TimerRec->start();
    }
  } else {
    TimerRec->stop();
  }
}

}  // namespace marvolen
