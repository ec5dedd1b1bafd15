#include "editor/page_validation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QWheelEvent>
#include <cmath>
#include <optional>

#include "config/record_codecs.h"
#include "config/record_fields.h"
#include "editor/editor_pages.h"
#include "editor/editor_text.h"
#include "widgets/updown.h"

namespace marvolen {

namespace {

const QString kSelectOption = QStringLiteral("You must select one option!");

// Controls a rule reads besides its edit: the check box or list that makes it apply, the other
// edit of a comparison.
using Reads = std::initializer_list<const QWidget*>;

// One run of the rules of a page. Every check returns true when it passes; a failing check has
// already shown its message and moved the focus.
//
// A rule whose controls all still hold what the show step put there passes: a value the device
// (or the file) gave and the user did not touch never keeps the user on a page, as it never
// stops a save (the gather keeps such a record as it is). A drop-down list without a selection
// is the exception: the user must choose an item.
class Checker {
 public:
  Checker(const EditorPages& pages, UserPrompt& prompt, QChar decimalSeparator)
      : pages_(pages), prompt_(prompt), separator_(decimalSeparator) {}

  // Every one of the controls is as the last show left it.
  bool AsShown(Reads controls) const {
    for (const QWidget* control : controls)
      if (!pages_.AsShown(control)) return false;
    return true;
  }

  bool Fail(QWidget* control, const QString& message,
            const QString& caption = QStringLiteral("Marvolen")) {
    ShowError(prompt_, message, caption);
    if (control) control->setFocus(Qt::OtherFocusReason);
    return false;
  }

  void Notice(const QString& message) { ShowInformation(prompt_, message); }

  // A drop-down list with an entry chosen.
  bool Selected(QComboBox* box, const QString& message = kSelectOption) {
    return box->currentIndex() >= 0 || Fail(box, message);
  }

  // The edit's text as a whole number; a text that is not one is reported (focus in the edit).
  std::optional<long long> Whole(QLineEdit* edit) {
    const auto value = ReadWhole(edit->text());
    if (!value) Fail(edit, NotNumberMessage(edit->text(), false));
    return value;
  }

  // The edit's text as a number with the user's decimal separator.
  std::optional<double> Decimal(QLineEdit* edit) {
    QString t = edit->text().trimmed();
    bool ok = false;
    double v = 0;
    if (separator_ == QChar(u'.') || !t.contains(QChar(u'.'))) {
      if (separator_ != QChar(u'.')) t.replace(separator_, QChar(u'.'));
      v = t.toDouble(&ok);
    }
    if (!ok || !std::isfinite(v)) {
      Fail(edit, NotNumberMessage(edit->text(), true));
      return std::nullopt;
    }
    return v;
  }

  // Fails when the edit is empty or its whole number lies outside [minimum, maximum] (no lower
  // limit when minimum is empty), unless the edit and the controls in `also` are as shown.
  bool WholeIn(QLineEdit* edit, std::optional<long long> minimum, long long maximum,
               const QString& message, Reads also = {},
               const QString& caption = QStringLiteral("Marvolen")) {
    if (pages_.AsShown(edit) && AsShown(also)) return true;
    if (edit->text().isEmpty()) return Fail(edit, message, caption);
    const auto v = Whole(edit);
    if (!v) return false;
    if ((minimum && *v < *minimum) || *v > maximum) return Fail(edit, message, caption);
    return true;
  }
  bool WholeAtMost(QLineEdit* edit, long long maximum, const QString& message, Reads also = {},
                   const QString& caption = QStringLiteral("Marvolen")) {
    return WholeIn(edit, std::nullopt, maximum, message, also, caption);
  }

  // The edit of a field of the record table within the field's limits, refused with the
  // table's message.
  bool InLimits(QLineEdit* edit, Reads also = {}, const QString& caption = QStringLiteral("Marvolen")) {
    const RecordField& f = *pages_.FieldOf(edit);
    return WholeIn(edit, f.limits.minChecked ? std::optional<long long>(f.limits.min) : std::nullopt,
                   f.limits.max, QString::fromStdString(LimitMessage(f)), also, caption);
  }

 private:
  const EditorPages& pages_;
  UserPrompt& prompt_;
  QChar separator_;
};

// The hour or minute part of a daily time: leading blanks skipped, then the digits up to the
// first character that is not one; no digits read as 0.
long long LeadingDigits(const QString& part) {
  int i = 0;
  while (i < part.size() && part.at(i) == QChar(u' ')) ++i;
  long long value = 0;
  for (; i < part.size() && part.at(i).isDigit() && part.at(i).unicode() < 128; ++i) {
    value = value * 10 + (part.at(i).unicode() - u'0');
    if (value > 1000000) break;  // already far beyond any limit
  }
  return value;
}

bool CheckTimer(Checker& c, QCheckBox* box, QLineEdit* edit, const QString& name) {
  if (!box->isChecked() || c.AsShown({box, edit})) return true;
  const QString text = edit->text();
  if (text.isEmpty()) return c.Fail(edit, QStringLiteral("%1 is empty!").arg(name));
  if (text.size() != 5 || text.at(2) != QChar(u':'))
    return c.Fail(edit, QStringLiteral("%1 format is not valid!").arg(name));
  const int colon = text.indexOf(QChar(u':'));
  if (LeadingDigits(text.left(colon)) > 23)
    return c.Fail(edit, QStringLiteral("%1 hour is not valid!").arg(name));
  if (LeadingDigits(text.mid(colon + 1)) > 59)
    return c.Fail(edit, QStringLiteral("%1 minute is not valid!").arg(name));
  return true;
}

bool ValidateBasic(EditorPages& p, const ConfigContext& ctx, Checker& c) {
  if (!c.Selected(p.ComboBoxMode) || !c.Selected(p.ComboBoxFreq) ||
      !c.Selected(p.ComboBoxPowerShare))
    return false;
  // The delay power off counts in "Stand by off" (on a CPS "Emergency only") and on every CPS.
  if ((p.ComboBoxMode->currentIndex() == 3 || ctx.ProductKind == ProductCps) &&
      !c.InLimits(p.EditDelay, {p.ComboBoxMode}))
    return false;
  if (!c.InLimits(p.EditVoltage)) return false;
  if (p.CheckBoxAutorestart->isChecked() && !c.InLimits(p.EditAutorestart, {p.CheckBoxAutorestart}))
    return false;
  // The delay's unit and limit follow the chosen condition.
  if (!c.InLimits(p.EditPowerShare, {p.ComboBoxPowerShare})) return false;
  return CheckTimer(c, p.CheckBoxTimerOn, p.EditTimerOn, QStringLiteral("Timer on")) &&
         CheckTimer(c, p.CheckBoxTimerOff, p.EditTimerOff, QStringLiteral("Timer off"));
}

bool ValidateAdvanced(EditorPages& p, Checker& c) {
  if (!c.Selected(p.ComboBoxSynch) || !c.Selected(p.ComboBoxSlot1)) return false;
  // The second slot exists only on the earlier series (the variant layout hides it otherwise).
  if (p.ComboBoxSlot2->isVisibleTo(p.AdvancedTab) && !c.Selected(p.ComboBoxSlot2)) return false;
  if (p.CheckBoxAutonomy->isChecked() && !c.InLimits(p.EditAutonomy, {p.CheckBoxAutonomy})) return false;
  if (p.CheckBoxLoad->isChecked() && !c.InLimits(p.EditLoad, {p.CheckBoxLoad})) return false;
  if (p.CheckBoxPowerWalkinDelay->isChecked() &&
      !c.InLimits(p.EditPowerDelay, {p.CheckBoxPowerWalkinDelay}))
    return false;
  if (p.CheckBoxPower->isChecked() && !c.InLimits(p.EditPower, {p.CheckBoxPower})) return false;
  return true;
}

bool ValidateBypass(EditorPages& p, Checker& c) {
  return c.Selected(p.ComboBoxBypassMode) && c.Selected(p.ComboBoxFreqTolerance) &&
         c.Selected(p.ComboBoxSensibility) && c.InLimits(p.EditMinimum) && c.InLimits(p.EditMaximum) &&
         c.InLimits(p.EditMinSensibility) && c.InLimits(p.EditMaxSensibility);
}

bool ValidateBattery(EditorPages& p, const ConfigRecordSet& r, const ConfigContext& ctx,
                     Checker& c) {
  // The battery low time's limits follow the product, the autorestart voltage's the battery.
  if (!c.InLimits(p.EditBattLow, {}, QLatin1String(kValidationCaptionBatteryLow)) ||
      !c.InLimits(p.EditAutorestartVoltage) || !c.InLimits(p.EditInternal))
    return false;

  // The capacity limits of the VX1/VX2 series hold with the small internal charger (record 54
  // as the last show or gather stored it, up to 3 A).
  const QString externalRange = QStringLiteral("External battery capacity must be between 7 Ah and 30 Ah!");
  if (ctx.ModelSeries == 0 || r[InternalChargerCurrent] > 300) {
    if (!c.InLimits(p.EditExternal)) return false;
  } else {
    // Rule of the required capacity: reads both edits, and the external one only without
    // internal batteries.
    if (!c.AsShown({p.EditInternal, p.EditExternal})) {
      const auto internal = c.Whole(p.EditInternal);
      if (!internal) return false;
      if (*internal == 0) {
        if (p.EditExternal->text().isEmpty()) return c.Fail(p.EditExternal, externalRange);
        const auto external = c.Whole(p.EditExternal);
        if (!external) return false;
        // Without internal batteries the external ones are required.
        if (*external == 0) return c.Fail(p.EditExternal, externalRange);
      }
    }
    // Rule of the range of external batteries that are there: reads the external edit alone.
    if (!c.AsShown({p.EditExternal})) {
      const auto external = c.Whole(p.EditExternal);
      if (!external) return false;
      if (*external != 0 && (*external < 7 || *external > 30)) return c.Fail(p.EditExternal, externalRange);
    }
  }

  if (!c.InLimits(p.EditAdditionalCharger)) return false;

  if (!p.RadioButtonCustom->isChecked()) return true;
  QWidget* custom = p.RadioButtonCustom;
  if (!c.InLimits(p.EditRecharging1, {custom}) || !c.InLimits(p.EditFloating1, {custom}) ||
      !c.InLimits(p.EditBattlow1, {custom}) || !c.InLimits(p.EditCharge1, {custom}))
    return false;
  if (!c.AsShown({custom, p.EditRecharging1, p.EditFloating1})) {
    const auto recharging = c.Whole(p.EditRecharging1);
    const auto floating = c.Whole(p.EditFloating1);
    if (!recharging || !floating) return false;
    if (*floating > *recharging)
      return c.Fail(p.EditFloating1,
                    QStringLiteral("Floating voltage must be low than Recharging voltage!"));
  }
  if (!c.InLimits(p.EditRechargingCurrent1, {custom})) return false;
  // The notices are shown for a current in the range; an untouched value outside it has none.
  const auto current = ReadWhole(p.EditRechargingCurrent1->text());
  if (!current || !WithinLimits(fields::kRechargingCurrent, *current)) return true;
  if (*current < 9) c.Notice(QStringLiteral("Recharging current could be low!"));
  if (*current > 15) c.Notice(QStringLiteral("Recharging current could be high!"));
  return true;
}

bool ValidateBattTest(EditorPages& p, Checker& c) {
  if (!p.CheckBoxAutomaticBattery->isChecked()) return true;
  const QString hourRange = QStringLiteral("Hour must be between 0 and 23!");
  const QString minute = QStringLiteral("Minute must be selected!");
  QWidget* automatic = p.CheckBoxAutomaticBattery;
  if (p.RadioButtonHour->isChecked() &&
      !c.WholeIn(p.EditHour, 1, kMaxScheduleHours,
                 QStringLiteral("Time must be between 1 and %1 hours!").arg(kMaxScheduleHours),
                 {automatic, p.RadioButtonHour}))
    return false;
  if (p.RadioButtonDay->isChecked() &&
      (!c.WholeIn(p.EditDay, 1, kMaxScheduleDays,
                  QStringLiteral("Time must be between 1 and %1 days!").arg(kMaxScheduleDays),
                  {automatic, p.RadioButtonDay}) ||
       !c.WholeAtMost(p.EditDayHour, 23, hourRange, {automatic, p.RadioButtonDay}) ||
       !c.Selected(p.ComboBoxDayMinute, minute)))
    return false;
  if (p.RadioButtonMonth->isChecked() &&
      (!c.WholeIn(p.EditMonth, 1, kMaxScheduleMonthDay,
                  QStringLiteral("Month day must be between 1 and %1!").arg(kMaxScheduleMonthDay),
                  {automatic, p.RadioButtonMonth}) ||
       !c.WholeAtMost(p.EditMonthHour, 23, hourRange, {automatic, p.RadioButtonMonth}) ||
       !c.Selected(p.ComboBoxMonthMinute, minute)))
    return false;
  return true;
}

bool ValidateExt(EditorPages& p, const ConfigContext& ctx, Checker& c) {
  if (!c.Selected(p.ComboBoxInput1) || !c.InLimits(p.EditInputDelay)) return false;
  if (ctx.ModelSeries != 0 && (!c.Selected(p.ComboBoxREPO) || !c.InLimits(p.EditDelayREPO))) return false;

  if (p.RadioButtonZ4A->isChecked()) {
    // The 4-output card: its mode lists, the fourth one where it is shown; nothing else counts.
    if (!c.Selected(p.ComboBoxOutputMode1) || !c.Selected(p.ComboBoxOutputMode3) ||
        !c.Selected(p.ComboBoxOutputMode2))
      return false;
    if (p.ComboBoxOutputMode4->isVisibleTo(p.ExtTab) && !c.Selected(p.ComboBoxOutputMode4))
      return false;
    return true;
  }

  for (int n = 1; n <= 8; ++n)
    if (!c.Selected(p.ComboBoxOut[n])) return false;
  for (int n = 1; n <= 8; ++n)
    if (!c.Selected(p.ComboBoxLogic[n])) return false;
  for (int n = 1; n <= 8; ++n) {
    QLineEdit* edit = p.EditDelayOut[n];
    // The delay's unit and maximum follow the card and the output's function.
    if (c.AsShown({p.RadioButtonZ4A, p.ComboBoxOut[n], edit})) continue;
    const int maximum = p.UpDownDelay[n]->Maximum();
    const QString message = QStringLiteral("Delay must be <= %1 s!").arg(maximum);
    if (edit->text().isEmpty()) return c.Fail(edit, message);
    // Outputs 1 to 4 of a CPS with the emergency-only switch count in hundredths of a second
    // (maximum 5.00 s); their text is then only required, not compared.
    if (n <= 4 && maximum != static_cast<int>(kRelayDelayMaxSeconds)) continue;
    double value = 0;
    if (n >= 2 && n <= 4) {
      const auto v = c.Decimal(edit);
      if (!v) return false;
      value = *v;
    } else {
      const auto v = c.Whole(edit);
      if (!v) return false;
      value = static_cast<double>(*v);
    }
    if (value > maximum) return c.Fail(edit, message);
  }
  return true;
}

bool ValidateService(EditorPages& p, Checker& c) {
  QLineEdit* kvaReducedEdit = p.EditPowerKVAReduced;
  QLineEdit* kvaNominalEdit = p.EditPowerKVANominal;
  QLineEdit* kwReducedEdit = p.EditPowerKWReduced;
  QLineEdit* kwNominalEdit = p.EditPowerKWNominal;
  // Each rule compares two boxes and applies unless both are as shown; a box is read only for
  // the rules that apply.
  const bool kvaRules = !c.AsShown({kvaReducedEdit, kvaNominalEdit});  // rules 1 and 4
  const bool kwRule = !c.AsShown({kwReducedEdit, kwNominalEdit});      // rule 2
  const bool mixedRule = !c.AsShown({kwReducedEdit, kvaReducedEdit});  // rule 3
  std::optional<long long> kvaReduced, kvaNominal;
  std::optional<double> kwReduced, kwNominal;
  if (kvaRules || mixedRule) {
    kvaReduced = c.Whole(kvaReducedEdit);
    if (!kvaReduced) return false;
  }
  if (kvaRules) {
    kvaNominal = c.Whole(kvaNominalEdit);
    if (!kvaNominal) return false;
    if (*kvaReduced > *kvaNominal)
      return c.Fail(kvaReducedEdit, QStringLiteral("Reduced kVA must be <= Nominal kVA!"));
  }
  if (kwRule || mixedRule) {
    kwReduced = c.Decimal(kwReducedEdit);
    if (!kwReduced) return false;
  }
  if (kwRule) {
    kwNominal = c.Decimal(kwNominalEdit);
    if (!kwNominal) return false;
    if (*kwReduced > *kwNominal)
      return c.Fail(kwReducedEdit, QStringLiteral("Reduced kW must be <= Nominal kW!"));
  }
  if (mixedRule && *kwReduced > static_cast<double>(*kvaReduced))
    return c.Fail(kwReducedEdit, QStringLiteral("Reduced kW must be <= Reduced kVA!"));
  if (kvaRules && *kvaReduced < *kvaNominal / 2)
    return c.Fail(kvaReducedEdit, QStringLiteral("Reduced kVA must be >= 50% of Nominal kVA"));
  return true;
}

}  // namespace

bool ValidateShowingPage(EditorPages& pages, const ConfigRecordSet& records,
                         const ConfigContext& context, UserPrompt& prompt) {
  QWidget* page = pages.PageControl()->currentWidget();
  Checker c(pages, prompt, pages.DecimalSeparator().isNull() ? QChar(u'.') : pages.DecimalSeparator());
  if (page == pages.BasicTab) return ValidateBasic(pages, context, c);
  if (page == pages.AdvancedTab) return ValidateAdvanced(pages, c);
  if (page == pages.BypassTab) return ValidateBypass(pages, c);
  if (page == pages.BatteryTab) return ValidateBattery(pages, records, context, c);
  if (page == pages.BattTestTab) return ValidateBattTest(pages, c);
  if (page == pages.ExtTab) return ValidateExt(pages, context, c);
  if (page == pages.ServiceTab) return ValidateService(pages, c);
  return true;
}

// ---- PageChangeGuard ----

PageChangeGuard::PageChangeGuard(QTabWidget* pageControl, std::function<bool()> allowChange)
    : QObject(pageControl), pageControl_(pageControl), allowChange_(std::move(allowChange)) {
  pageControl_->installEventFilter(this);
  pageControl_->tabBar()->installEventFilter(this);
}

int PageChangeGuard::NextIndex(int from, int step) const {
  const QTabBar* bar = pageControl_->tabBar();
  for (int i = from + step; i >= 0 && i < bar->count(); i += step)
    if (bar->isTabEnabled(i) && bar->isTabVisible(i)) return i;
  return -1;
}

bool PageChangeGuard::Allow() {
  // A message box of the check may deliver further events to the tab bar; they are not new
  // page changes.
  if (asking_) return false;
  asking_ = true;
  const bool allowed = !allowChange_ || allowChange_();
  asking_ = false;
  return allowed;
}

bool PageChangeGuard::eventFilter(QObject* watched, QEvent* event) {
  // Only user input can start a page change. Every other event passes untouched, without a
  // call into the page control: while the window is torn down the page control and its tab bar
  // still send events (hide, child removed) from their base class destructors, when they are no
  // longer a QTabWidget.
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::Wheel:
      break;
    default:
      return QObject::eventFilter(watched, event);
  }
  QTabBar* bar = pageControl_->tabBar();
  const int current = pageControl_->currentIndex();
  int target = -1;
  if (watched == bar) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) target = bar->tabAt(e->position().toPoint());
        break;
      }
      case QEvent::KeyPress: {
        auto* e = static_cast<QKeyEvent*>(event);
        const bool rtl = bar->layoutDirection() == Qt::RightToLeft;
        if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Up)
          target = NextIndex(current, rtl && e->key() == Qt::Key_Left ? 1 : -1);
        else if (e->key() == Qt::Key_Right || e->key() == Qt::Key_Down)
          target = NextIndex(current, rtl && e->key() == Qt::Key_Right ? -1 : 1);
        break;
      }
      case QEvent::Wheel: {
        auto* e = static_cast<QWheelEvent*>(event);
        const int delta = e->angleDelta().y() != 0 ? e->angleDelta().y() : e->angleDelta().x();
        if (delta != 0) target = NextIndex(current, delta > 0 ? -1 : 1);
        break;
      }
      default:
        break;
    }
  } else if (watched == pageControl_ && event->type() == QEvent::KeyPress) {
    auto* e = static_cast<QKeyEvent*>(event);
    if (e->modifiers() & Qt::ControlModifier) {
      const int count = pageControl_->count();
      if (count > 1) {
        if (e->key() == Qt::Key_Tab || e->key() == Qt::Key_PageDown)
          target = NextIndex(current, 1) >= 0 ? NextIndex(current, 1) : NextIndex(-1, 1);
        else if (e->key() == Qt::Key_Backtab || e->key() == Qt::Key_PageUp)
          target = NextIndex(current, -1) >= 0 ? NextIndex(current, -1) : NextIndex(count, -1);
      }
    }
  }
  if (target >= 0 && target != current && bar->isTabEnabled(target) && !Allow()) {
    event->accept();
    return true;  // refused: the page stays
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace marvolen
