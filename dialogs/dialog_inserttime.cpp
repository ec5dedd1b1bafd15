/*
 * Asks for one date and writes it into the device as the first installation or the last battery
 * change, depending on kind_. Ok first checks the text, then looks for a session, writes with the
 * progress dialog shown and passes the outcome to the host. Only a complete write closes the
 * dialog with 1; Cancel closes it with 2, and a bad date or a failed write leaves it open.
 */
#include "dialogs/dialog_inserttime.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/debug_log.h"
#include "device/device_session.h"
#include "dialogs/service_dialog_support.h"

namespace marvolen {

TFormInsertTime::TFormInsertTime(DeviceDialogHost* host, QWidget* parent, ServiceDateKind kind)
    : QDialog(parent), owner_(host), kind_(kind), calendar_(SystemCalendar()) {
  setObjectName(QStringLiteral("FormInsertTime"));
  setWindowTitle(kind == ServiceDateKind::FirstInstallation
                     ? QStringLiteral("Set UPS first installation")
                     : QStringLiteral("Set UPS last battery change"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  setModal(true);

  GroupBox1 = MakeGroup(this, "GroupBox1", QStringLiteral(" Insert time (dd/mm/yyyy) "));
  EditInsertTime = MakeEdit(GroupBox1, "EditInsertTime", false, 160);
  (new QVBoxLayout(GroupBox1))->addWidget(EditInsertTime);
  // The proposed date is the host's PC time; without a host it comes from the system calendar set
  // in the initialiser list.
  const std::tm today = owner_ ? owner_->PcLocalTime() : calendar_.toLocal(std::time(nullptr));
  EditInsertTime->setText(QString::fromStdString(FormatDate(today)));

  BtnOk = new QPushButton(QStringLiteral("Ok"), this);
  BtnOk->setObjectName(QStringLiteral("BtnOk"));
  BtnOk->setDefault(true);
  BtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
  BtnCancel->setAutoDefault(false);
  LayOutFixedDialog(this, {GroupBox1}, {BtnOk, BtnCancel});

  connect(BtnOk, &QPushButton::clicked, this, &TFormInsertTime::BtnOkClick);
  connect(BtnCancel, &QPushButton::clicked, this, &TFormInsertTime::BtnCancelClick);
  // The reported state is ignored because UpdateDeviceControls asks for the session itself.
  if (owner_) owner_->WatchConnection(this, [this](bool) { UpdateDeviceControls(); });
  UpdateDeviceControls();
}

void TFormInsertTime::UpdateDeviceControls() { BtnOk->setEnabled(ConnectedSession(owner_) != nullptr); }

void TFormInsertTime::BtnOkClick() {
  // The parser expects a date with a time, so midnight is added to what the operator typed.
  const std::string text = EditInsertTime->text().toStdString() + " 00:00:00";
  const std::time_t value = ParseLocalDateTime(text, calendar_);
  // An overflowing day arrives normalised (31/02/2021 is 3 March); the record pair holds years
  // 2000 to 2099 only.
  const std::optional<InstallationDate> date =
      value > 0 ? ServiceDateValue(calendar_.toLocal(value)) : std::nullopt;
  if (!date) {
    ShowDialogError(owner_, QLatin1String(kMsgBadDateFormat));
    EditInsertTime->setFocus();
    return;
  }
  // Looked up only now, at the moment of use: the connection may have gone since Ok was enabled.
  // In that case nothing is written and Ok is switched off.
  DeviceSession* session = ConnectedSession(owner_);
  if (!session) {
    UpdateDeviceControls();
    return;
  }
  owner_->BeginProgress(kind_ == ServiceDateKind::FirstInstallation
                            ? QStringLiteral("First installation upgrade")
                            : QStringLiteral("Last battery change upgrade"),
                        0, 2);
  const ServiceOutcome written = WriteServiceDate(*session, kind_, *date, [this](int done) {
    owner_->StepProgress(done, QStringLiteral("Please wait ...  timers erasing"));
  });
  // Called before the result is checked, with the number of writes made, so the host also hears of
  // a write that stopped partway.
  NoteDateWritten(owner_, kind_, *date, written.writes);
  if (!written.ok()) {
    DisconnectAndReport(owner_, written.result);
    owner_->EndProgress();
    UpdateDeviceControls();
    return;
  }
  owner_->EndProgress();
  done(1);
}

void TFormInsertTime::BtnCancelClick() { done(2); }

}  // namespace marvolen
