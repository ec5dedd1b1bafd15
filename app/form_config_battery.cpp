// The window's battery dialogs: the battery autonomy test and the manual charge. Both are
// created once with the window and shown modally by their actions.

#include "app/form_config.h"
#include "dialogs/dialog_complete_discharge.h"
#include "dialogs/dialog_manual_charge.h"

namespace marvolen {

void TFormConfig::InstallBatteryDialogs() {
  completeDischarge_ = new TFormCompleteDischarge(this, this);
  manualCharge_ = new TFormManualCharge(this, this);
  SetActionHandler(QStringLiteral("ActionBattEnd"), [this] { ActionBattEndExecute(); });
  SetActionHandler(QStringLiteral("ActionBattManualCharge"),
                   [this] { ActionBattManualChargeExecute(); });
}

void TFormConfig::ActionBattEndExecute() {
  if (RefusedWhileLinkBusy(QStringLiteral("ActionBattEnd"))) return;
  completeDischarge_->exec();
}

void TFormConfig::ActionBattManualChargeExecute() {
  if (RefusedWhileLinkBusy(QStringLiteral("ActionBattManualCharge"))) return;
  manualCharge_->exec();
}

}  // namespace marvolen
