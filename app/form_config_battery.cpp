// The window's battery dialogs: the battery autonomy test and the manual charge. Both are
// created once with the window and shown modally by their actions.
#include <QAction>

#include "app/form_config.h"
#include "dialogs/dialog_complete_discharge.h"
#include "dialogs/dialog_manual_charge.h"

namespace marvolen {

void TFormConfig::InstallBatteryDialogs() {
  BatteryDialogHost host;
  host.prompt = prompt_;
  host.session = [this] { return session_.get(); };
  host.disconnect = [this] { ActionDisconnectExecute(); };
  host.modelSeries = [this] { return context_.ModelSeries; };
  host.clock = options_.clock;
  if (!FormCompleteDischarge) FormCompleteDischarge = new TFormCompleteDischarge(host, this);
  if (!FormManualCharge) FormManualCharge = new TFormManualCharge(host, this);
  SetActionHandler(QStringLiteral("ActionBattEnd"), [this] { ActionBattEndExecute(); });
  SetActionHandler(QStringLiteral("ActionBattManualCharge"),
                   [this] { ActionBattManualChargeExecute(); });
}

void TFormConfig::ActionBattEndExecute() {
  if (RefusedWhileLinkBusy(QStringLiteral("ActionBattEnd")) || !FormCompleteDischarge) return;
  FormCompleteDischarge->exec();
}

void TFormConfig::ActionBattManualChargeExecute() {
  if (RefusedWhileLinkBusy(QStringLiteral("ActionBattManualCharge")) || !FormManualCharge) return;
  FormManualCharge->exec();
}

}  // namespace marvolen
