/*
 * Runs a manual battery charge: it checks three settings, starts and stops the charge through a
 * ManualCharge object, and shows the counter, the measurements and a chart for each battery half.
 * charge_ holds the state; Sync copies it to the widgets and starts or stops TimerCount to match.
 * Once a second the timer calls Tick, whose result says whether to clear the charts, report a
 * failure, show new values or add a point. A failed start, stop or tick ends in LinkError, which
 * disconnects the host. Closing only hides the dialog, so the chart points are still there at the
 * next opening.
 */
#include "dialogs/dialog_manual_charge.h"

#include <QChart>
#include <QChartView>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include "widgets/updown.h"

namespace marvolen {

TFormManualCharge* FormManualCharge = nullptr;

namespace {

// The line is created without a parent; the chart takes ownership when the line is added to it.
QLineSeries* MakeLine(const char* name, const QColor& color) {
  auto* s = new QLineSeries;
  s->setName(QLatin1String(name));
  QPen pen(color);
  pen.setWidth(2);
  s->setPen(pen);
  s->setPointsVisible(true);  // a point every 30 s: the first one shows on its own
  return s;
}

QLineEdit* MakeField(QWidget* parent, const char* name, bool readOnly) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QLatin1String(name));
  e->setReadOnly(readOnly);
  e->setFixedWidth(64);
  return e;
}

}  // namespace

TFormManualCharge::TFormManualCharge(DeviceDialogHost* host, QWidget* parent)
    : QDialog(parent), host_(host) {
  setObjectName(QStringLiteral("FormManualCharge"));
  setWindowTitle(QStringLiteral("Battery manual charge"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowMinMaxButtonsHint);
  // Must exist before the Sync call at the end of the constructor, which reads its state.
  charge_ = std::make_unique<ManualCharge>(HostExchanger(host_));

  auto* main = new QVBoxLayout(this);
  auto* settings = new QGroupBox(QStringLiteral(" Charge settings and counter "), this);
  settings->setObjectName(QStringLiteral("GroupBoxSettings"));
  auto* grid = new QGridLayout(settings);
  // The last two fields point at members of the dialog, so the loop below can create each pair of
  // controls and store it where the handlers look for it.
  struct Setting {
    const char* caption;
    const char* edit;
    const char* updown;
    int min, max, start;
    QLineEdit** field;
    UpDown** control;
  };
  // The three numbers are the minimum, maximum and start of the up-down: the voltage runs from 260
  // to 300 and starts at 290. FormShow empties the edits at each opening, and Start reads the text
  // of the edits, not these positions.
  const Setting rows[] = {
      {"Voltage (V)", "EditVoltage", "UpDownVoltage", 260, 300, 290, &EditVoltage, &UpDownVoltage},
      {"Current (%)", "EditCurrent", "UpDownCurrent", 3, 50, 12, &EditCurrent, &UpDownCurrent},
      {"Time (h)", "EditTime", "UpDownTime", 1, 240, 48, &EditTime, &UpDownTime},
  };
  int row = 0;
  for (const Setting& s : rows) {
    auto* caption = new QLabel(QLatin1String(s.caption), settings);
    *s.field = MakeField(settings, s.edit, false);
    auto* updown = new UpDown(settings);
    updown->setObjectName(QLatin1String(s.updown));
    updown->SetAssociate(*s.field);
    updown->SetRange(s.min, s.max);
    updown->SetPosition(s.start);
    // The focus given to an up-down goes to its edit, where the operator types.
    updown->setFocusProxy(*s.field);
    *s.control = updown;
    grid->addWidget(caption, row, 0);
    grid->addWidget(*s.field, row, 1);
    grid->addWidget(updown, row, 2);
    ++row;
  }
  BtnStart = new QPushButton(QStringLiteral("Start"), settings);
  BtnStart->setObjectName(QStringLiteral("BtnStart"));
  BtnStop = new QPushButton(QStringLiteral("Stop"), settings);
  BtnStop->setObjectName(QStringLiteral("BtnStop"));
  // With autoDefault on, QDialog could take Enter typed in a settings field as a press of one of
  // these buttons and so start or stop a charge.
  BtnStart->setAutoDefault(false);
  BtnStop->setAutoDefault(false);
  grid->addWidget(BtnStart, 0, 3);
  grid->addWidget(BtnStop, 1, 3);
  // The call returns the panel and stores the counter label in LabelCount, which Sync needs.
  GradShapeCount = MakeCounterPanel(settings, &LabelCount);
  grid->addWidget(GradShapeCount, 0, 4, 2, 1);
  ImageRed = MakeLamp(settings, "ImageRed", QColor(230, 0, 0));
  ImageYellow = MakeLamp(settings, "ImageYellow", QColor(255, 210, 0));
  ImageGreen = MakeLamp(settings, "ImageGreen", QColor(0, 200, 0));
  LabelStatus = new QLabel(QStringLiteral("Stop"), settings);
  LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
  LabelStatus->setMinimumWidth(80);
  QFont statusFont = LabelStatus->font();
  statusFont.setBold(true);
  LabelStatus->setFont(statusFont);
  auto* lamps = new QHBoxLayout;
  lamps->addWidget(ImageRed);
  lamps->addWidget(ImageYellow);
  lamps->addWidget(ImageGreen);
  lamps->addWidget(LabelStatus);
  lamps->addStretch(1);
  grid->addLayout(lamps, 2, 4);
  grid->setColumnStretch(5, 1);
  main->addWidget(settings);

  auto* measures = new QHBoxLayout;
  measures->addWidget(MakeMeasureGroup(" Battery Voltage + measure ", "p", &EditVoltagep,
                                       &EditCurrentp, &Chartvbp, &VoltageP, &CurrentP));
  measures->addWidget(MakeMeasureGroup(" Battery Voltage - measure ", "m", &EditVoltagem,
                                       &EditCurrentm, &Chartvbm, &VoltageM, &CurrentM));
  main->addLayout(measures, 1);

  auto* bottom = new QHBoxLayout;
  BtnClose = new QPushButton(QStringLiteral("Close"), this);
  BtnClose->setObjectName(QStringLiteral("BtnClose"));
  BtnClose->setAutoDefault(false);
  bottom->addStretch(1);
  bottom->addWidget(BtnClose);
  main->addLayout(bottom);

  TimerCount = new QTimer(this);
  TimerCount->setObjectName(QStringLiteral("TimerCount"));
  // Only the interval is set here; Sync starts the timer when charge_ wants polling.
  TimerCount->setInterval(1000);
  connect(TimerCount, &QTimer::timeout, this, &TFormManualCharge::TimerCountTimer);
  connect(BtnStart, &QPushButton::clicked, this, &TFormManualCharge::BtnStartClick);
  connect(BtnStop, &QPushButton::clicked, this, &TFormManualCharge::BtnStopClick);
  connect(BtnClose, &QPushButton::clicked, this, &TFormManualCharge::BtnCloseClick);

  // Construction: polling stopped, red lamp, "Stop", Start on, Stop off.
  Sync();
}

TFormManualCharge::~TFormManualCharge() = default;

// Builds the box of one battery half and hands its fields, chart and lines back through the
// pointers. The suffix selects the object names: "p" gives the plus names, anything else the minus
// names.
QGroupBox* TFormManualCharge::MakeMeasureGroup(const char* title, const char* suffix,
                                               QLineEdit** voltage, QLineEdit** current,
                                               QChartView** chart, QLineSeries** vLine,
                                               QLineSeries** iLine) {
  auto* group = new QGroupBox(QLatin1String(title), this);
  group->setObjectName(QStringLiteral("GroupBoxMeasure") + QLatin1String(suffix));
  auto* layout = new QGridLayout(group);
  layout->addWidget(new QLabel(QStringLiteral("Voltage (V)"), group), 0, 0);
  *voltage = MakeField(group, suffix[0] == 'p' ? "EditVoltagep" : "EditVoltagem", true);
  layout->addWidget(*voltage, 0, 1);
  layout->addWidget(new QLabel(QStringLiteral("Current (A)"), group), 0, 2);
  *current = MakeField(group, suffix[0] == 'p' ? "EditCurrentp" : "EditCurrentm", true);
  layout->addWidget(*current, 0, 3);

  auto* c = new QChart;
  c->legend()->setVisible(false);
  c->setMargins(QMargins(2, 2, 2, 2));
  c->setBackgroundRoundness(0);
  auto* bottom = new QValueAxis;
  // All three axes have fixed ranges and do not rescale, so a point beyond them falls outside the
  // visible plot.
  bottom->setRange(0, 90);
  bottom->setVisible(false);
  auto* left = new QValueAxis;
  left->setRange(200, 300);
  // Dynamic ticks are counted from the anchor in steps of the interval, here 200, 220, 240 and so
  // on up to 300.
  left->setTickType(QValueAxis::TicksDynamic);
  left->setTickAnchor(200);
  left->setTickInterval(20);
  left->setLabelFormat(QStringLiteral("%d"));
  left->setLabelsColor(Qt::red);
  auto* right = new QValueAxis;
  // The current has its own axis on the right, starting below zero so that slightly negative
  // readings remain visible.
  right->setRange(-5, 30);
  right->setLabelFormat(QStringLiteral("%d"));
  right->setLabelsColor(QColor(200, 160, 0));
  c->addAxis(bottom, Qt::AlignBottom);
  c->addAxis(left, Qt::AlignLeft);
  c->addAxis(right, Qt::AlignRight);
  *vLine = MakeLine("voltage", Qt::red);
  *iLine = MakeLine("current", Qt::yellow);
  // The axes and lines must belong to the chart before attachAxis is called; otherwise the
  // attachment fails and the lines are not scaled to these axes.
  c->addSeries(*vLine);
  c->addSeries(*iLine);
  (*vLine)->attachAxis(bottom);
  (*vLine)->attachAxis(left);
  (*iLine)->attachAxis(bottom);
  (*iLine)->attachAxis(right);
  *chart = new QChartView(c, group);
  (*chart)->setObjectName(suffix[0] == 'p' ? QStringLiteral("Chartvbp") : QStringLiteral("Chartvbm"));
  (*chart)->setRenderHint(QPainter::Antialiasing);
  (*chart)->setMinimumSize(330, 200);
  layout->addWidget(*chart, 1, 0, 1, 4);
  return group;
}

// Spontaneous show events come from the window system, for example when a minimised window is
// restored. Running FormShow for them would wipe the settings in the middle of a charge.
void TFormManualCharge::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

// Escape and closing the window arrive here, and must stop the timer and close charge_ just as the
// button does.
void TFormManualCharge::reject() { BtnCloseClick(); }

void TFormManualCharge::FormShow() {
  // The operator types the settings or sets them with the up-down controls; the points already
  // in the charts stay.
  EditVoltage->clear();
  EditCurrent->clear();
  EditTime->clear();
  // Has to precede Sync, which displays the state that this call leaves.
  charge_->Show();
  Sync();
}

// The state and the connection are checked again because the slot is public and can be called
// while the button is disabled. Nothing is sent to the device until all three settings have
// passed.
void TFormManualCharge::BtnStartClick() {
  if (!charge_->StartEnabled() || !HostConnected(host_)) return;
  ChargeSettings settings;
  const ChargeSettingsCheck check =
      CheckChargeSettings(EditVoltage->text().toStdString(), EditCurrent->text().toStdString(),
                          EditTime->text().toStdString(), settings);
  if (check != ChargeSettingsCheck::Ok) {
    ShowError(host_->Prompt(), QString::fromLatin1(ChargeSettingsMessage(check)));
    // The focus goes to the setting that was refused; any result other than Voltage or Current is
    // taken as the time.
    UpDown* focus = check == ChargeSettingsCheck::Voltage   ? UpDownVoltage
                    : check == ChargeSettingsCheck::Current ? UpDownCurrent
                                                            : UpDownTime;
    focus->setFocus();
    return;
  }
  const ExchangeResult started = charge_->Start(settings);
  if (started != ExchangeResult::Ok) {
    LinkError(started);
    return;
  }
  Sync();
}

void TFormManualCharge::BtnStopClick() {
  if (!charge_->StopEnabled() || !HostConnected(host_)) return;
  // If the stop fails, the link is treated as lost and the normal refresh is replaced by the one
  // in LinkError.
  const ExchangeResult stopped = charge_->Stop();
  if (stopped != ExchangeResult::Ok) {
    LinkError(stopped);
    return;
  }
  Sync();
}

// Carries out what one Tick reports, in a fixed order: clearing, failure, measurements, refresh.
void TFormManualCharge::TimerCountTimer() {
  const ChargeTickResult r = charge_->Tick();
  // Clearing comes first, so a point delivered by the same tick is kept, and the old curves go
  // even if that tick also reports a failure.
  if (r.chartsCleared) {
    for (QLineSeries* s : {VoltageP, CurrentP, VoltageM, CurrentM}) s->clear();
  }
  if (r.failure != ExchangeResult::Ok) {
    LinkError(r.failure);
    return;
  }
  if (r.measured) {
    const BatteryMeasurements& b = r.battery;
    // One decimal is shown, so 271.46 appears as 271.5. The charts below receive the unrounded
    // values.
    EditVoltagep->setText(QString::asprintf("%.1f", static_cast<double>(b.vbatPlus)));
    EditCurrentp->setText(QString::asprintf("%.1f", static_cast<double>(b.ibatPlus)));
    EditVoltagem->setText(QString::asprintf("%.1f", static_cast<double>(b.vbatMinus)));
    EditCurrentm->setText(QString::asprintf("%.1f", static_cast<double>(b.ibatMinus)));
    // The fields follow each measurement, but the charts grow only when the tick asks for a point.
    // All four lines get the same x, which keeps the two charts aligned.
    if (r.pointAdded) {
      VoltageP->append(r.pointX, b.vbatPlus);
      CurrentP->append(r.pointX, b.ibatPlus);
      VoltageM->append(r.pointX, b.vbatMinus);
      CurrentM->append(r.pointX, b.ibatMinus);
    }
  }
  // Needed after each successful tick, since the counter moves and a tick may change the status or
  // end the polling.
  Sync();
}

// The timer is stopped first so that no tick follows the closing of charge_. The widgets are not
// refreshed here; FormShow does that at the next opening.
void TFormManualCharge::BtnCloseClick() {
  TimerCount->stop();
  charge_->Close();
  done(2);
}

// Stops the timer before anything else, so that no further tick uses the failed link while the
// message is waiting. The second Sync is needed because the disconnection changes what
// HostConnected returns, and with it the Start and Stop buttons.
void TFormManualCharge::LinkError(ExchangeResult result) {
  TimerCount->stop();
  Sync();
  host_->ActionDisconnectExecute();
  ShowError(host_->Prompt(), QString::fromLatin1(ExchangeMessage(result)));
  Sync();
}

// Derives every status widget from charge_ and the connection, so it can be called at any time and
// repeatedly. Green means running and red any other status; yellow is always hidden.
void TFormManualCharge::Sync() {
  const bool running = charge_->Status() == ChargeStatus::Running;
  LabelStatus->setText(QString::fromLatin1(ChargeStatusText(charge_->Status())));
  ImageRed->setVisible(!running);
  ImageYellow->setVisible(false);
  ImageGreen->setVisible(running);
  LabelCount->setText(QString::fromStdString(charge_->CounterText()));
  const bool connected = HostConnected(host_);
  BtnStart->setEnabled(charge_->StartEnabled() && connected);
  BtnStop->setEnabled(charge_->StopEnabled() && connected);
  if (charge_->Polling()) {
    // Calling start on an active timer would restart its second, so refreshing more often than
    // once a second would keep the tick from ever coming.
    if (!TimerCount->isActive()) TimerCount->start();
  } else {
    TimerCount->stop();
  }
}

}  // namespace marvolen
