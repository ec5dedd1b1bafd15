#include "dialogs/dialog_reboot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "device/service_commands.h"
#include "widgets/user_prompt.h"

namespace marvolen {

TFormReboot::TFormReboot(DeviceDialogHost* host, QWidget* parent) : QDialog(parent), form_(host) {
  setObjectName(QStringLiteral("FormReboot"));
  setWindowTitle(QStringLiteral("Synch power on"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  setModal(true);

  Label1 = new QLabel(QStringLiteral("Delay synch power on (min)"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  EditDelay = new QLineEdit(this);
  EditDelay->setObjectName(QStringLiteral("EditDelay"));
  Label1->setBuddy(EditDelay);

  BtnOk = new QPushButton(QStringLiteral("Ok"), this);
  BtnOk->setObjectName(QStringLiteral("BtnOk"));
  BtnOk->setDefault(true);
  BtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
  BtnCancel->setAutoDefault(false);

  auto* field = new QHBoxLayout;
  field->addWidget(Label1);
  field->addWidget(EditDelay);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BtnOk);
  buttons->addWidget(BtnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(field);
  layout->addSpacing(8);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  EditDelay->setMinimumWidth(90);

  connect(BtnOk, &QPushButton::clicked, this, &TFormReboot::BtnOkClick);
  connect(BtnCancel, &QPushButton::clicked, this, &TFormReboot::BtnCancelClick);
  if (form_) {
    form_->WatchConnection(this, [this](bool connected) { SetLinkAvailable(connected); });
    SetLinkAvailable(form_->Connected());
  }
}

void TFormReboot::SetLinkAvailable(bool available) { BtnOk->setEnabled(available); }

void TFormReboot::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  SetLinkAvailable(form_ && form_->Connected() && form_->Session());
  EditDelay->setFocus();
}

void TFormReboot::BtnOkClick() {
  if (!form_) return;
  UserPrompt& prompt = form_->Prompt();
  // The delay is whole minutes, 0 to 65535; anything else is refused before anything is sent.
  const std::optional<std::uint16_t> delay = ParseDelayMinutes(EditDelay->text().toStdString());
  if (!delay) {
    ShowError(prompt, QLatin1String(kMsgDelayIncorrect));
    EditDelay->setFocus();
    return;
  }
  // The link may have gone while the dialog was open: nothing is sent on a link that is gone.
  DeviceSession* session = form_->Session();
  if (!form_->Connected() || !session || form_->LinkBusy()) {
    SetLinkAvailable(false);
    return;
  }
  // The command goes out; on success the dialog closes. On a failure the window disconnects
  // first, then the message is shown; the dialog stays open with its device button disabled.
  const ExchangeResult result = RequestDelayedPowerOn(*session, *delay);
  if (result != ExchangeResult::Ok) {
    form_->ActionDisconnectExecute();
    SetLinkAvailable(false);
    ShowError(prompt, QLatin1String(ExchangeMessage(result)));
    return;
  }
  done(static_cast<int>(ModalResult::Ok));
}

void TFormReboot::BtnCancelClick() { done(static_cast<int>(ModalResult::Cancel)); }

void TFormReboot::reject() { done(static_cast<int>(ModalResult::Cancel)); }

}  // namespace marvolen
