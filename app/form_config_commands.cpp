// The main window's service commands (Commands menu): battery test, panel test, synchronised
// power-on, the erasures of the device's histories, counters and timers, and the device
// password. Each maps the window's state to one core call and its outcome to the system's
// messages; on a failure the window disconnects first, then shows the message.
//
// The erasures and the password commands block the window for the length of their exchanges
// (a few frames); the progress dialog of an erasure is painted explicitly after each frame.
#include <QString>
#include <string>
#include <utility>

#include "app/form_config.h"
#include "base/secret.h"
#include "device/service_commands.h"
#include "dialogs/dialog_reboot.h"

namespace marvolen {

namespace {

// The error convention: disconnect first, then the message.
void Fail(TFormConfig& form, const QString& message) {
  form.ActionDisconnectExecute();
  ShowError(form.Prompt(), message);
}

}  // namespace

// ---- Battery test, panel test ----

void TFormConfig::ActionBattTestExecute() {
  if (linkBusy_ || !connected_ || !session_) return;
  const ExchangeResult result = StartBatteryTest(*session_);
  if (result != ExchangeResult::Ok) Fail(*this, QLatin1String(ExchangeMessage(result)));
}

void TFormConfig::ActionTestPanelExecute() {
  if (linkBusy_ || !connected_ || !session_) return;
  const ExchangeResult result = StartPanelTest(*session_);
  if (result != ExchangeResult::Ok) Fail(*this, QLatin1String(ExchangeMessage(result)));
}

// ---- Synch power on ----

void TFormConfig::ActionRestoreExecute() {
  if (linkBusy_ || !connected_ || !session_) return;
  // The status read first; its first data character says whether the output is on.
  const PowerStateOutcome state = ReadPowerState(*session_);
  if (!state.ok()) {
    Fail(*this, QLatin1String(ExchangeMessage(state.result)));
    return;
  }
  // An output already on gets the same text for both product kinds.
  if (state.poweredOn) {
    ShowError(*prompt_, QLatin1String(kMsgAlreadyPoweredOn));
    return;
  }
  // The output is off: the restart dialog asks for the delay and sends the command.
  RebootDialog()->exec();
}

// ---- Erasures ----

bool TFormConfig::EraseDeviceHistory(HistoryKind kind) {
  if (linkBusy_ || !connected_ || !session_) return false;
  const int frames = static_cast<int>(HistoryResetFrames(kind).size());
  EraseOutcome outcome;
  {
    // The link is held while the progress dialog handles window events (nothing else may
    // start an exchange meanwhile).
    linkBusy_ = true;
    // The progress dialog, "Timers erasing" for every kind, without Cancel. When it cannot be
    // shown the erasure goes on without it.
    BeginProgress(QLatin1String(kMsgErasingTitle), 0, frames);
    // The frames go out; the bar and the text move after each accepted reply.
    outcome = ::marvolen::EraseDeviceHistory(
        *session_, kind, [this](int done, int) { StepProgress(done, QLatin1String(kMsgErasingStep)); });
    linkBusy_ = false;
  }
  // The records the device accepted, also those before a failure, as the device now holds them.
  const std::vector<std::optional<RecordWrite>> written = HistoryResetRecordWrites(kind);
  for (int i = 0; i < outcome.framesDone && i < static_cast<int>(written.size()); ++i)
    if (written[static_cast<std::size_t>(i)])
      DeviceRecordWritten(written[static_cast<std::size_t>(i)]->record,
                          written[static_cast<std::size_t>(i)]->value);
  // The progress dialog goes before the disconnect and the message (a close asked for meanwhile
  // follows it).
  FinishTransfer();
  if (!outcome.ok()) {
    Fail(*this, QLatin1String(outcome.message()));
    return false;
  }
  return true;
}

namespace {
// Asks the reset question, No being the default (an erasure cannot be undone); only Yes goes on.
bool ConfirmReset(TFormConfig& form, const char* question) {
  return AskYesNoDefaultNo(form.Prompt(), QLatin1String(question));
}
}  // namespace

void TFormConfig::ActionResetEventExecute() {
  if (linkBusy_ || !connected_ || !session_) return;
  if (ConfirmReset(*this, HistoryResetQuestion(HistoryKind::Events)))
    EraseDeviceHistory(HistoryKind::Events);
}

void TFormConfig::ActionResetDataExecute() {
  if (linkBusy_ || !connected_ || !session_) return;
  if (ConfirmReset(*this, HistoryResetQuestion(HistoryKind::Data)))
    EraseDeviceHistory(HistoryKind::Data);
}

void TFormConfig::ActionResetCountersExecute() {
  if (linkBusy_ || !connected_ || !session_) return;
  if (ConfirmReset(*this, HistoryResetQuestion(HistoryKind::Counters)))
    EraseDeviceHistory(HistoryKind::Counters);
}

void TFormConfig::ActionResetTimersExecute() {
  if (linkBusy_ || !connected_ || !session_) return;
  if (ConfirmReset(*this, HistoryResetQuestion(HistoryKind::Timers)))
    EraseDeviceHistory(HistoryKind::Timers);
}

void TFormConfig::ActionTotalResetExecute() {
  if (linkBusy_ || !connected_ || !session_) return;
  if (!ConfirmReset(*this, TotalResetQuestion())) return;
  // A failed erasure closes the connection, so the later ones would have no link: stop there.
  for (HistoryKind kind : kTotalResetOrder)
    if (!EraseDeviceHistory(kind)) return;
}

// ---- Device password ----

void TFormConfig::ActionSetPasswordExecute() {
  if (linkBusy_ || !connected_ || !session_) return;
  const ProductKindValue kind = context_.ProductKind;
  // Repeated until the password is changed or the user gives up.
  for (;;) {
    // The new-password dialog: entry and retype, which the dialog checks are equal.
    PasswordAnswer answer = prompt_->AskPassword(PasswordMode::NewDevicePassword, QString::fromStdString(NewPasswordPrompt(kind)));
    if (answer.modalResult != ModalResult::Ok) return;
    std::string text = answer.text.toStdString();
    answer.text.fill(QChar(u'\0'));
    if (!session_ || !connected_) {
      Wipe(text);
      return;
    }
    // The session takes the text: a short one, or one whose encoded form would hold a byte the
    // device cannot receive, is refused before anything is sent; otherwise it writes, waits,
    // reads back and compares.
    const PasswordOutcome outcome = SetDevicePassword(*session_, std::move(text));
    if (outcome.check == PasswordCheck::WrongLength) {
      ShowError(*prompt_, QString::fromStdString(PasswordLengthMessage(kind)));
      continue;
    }
    if (outcome.check == PasswordCheck::Unsendable) {
      ShowError(*prompt_, QString::fromStdString(PasswordUnsendableMessage(kind)));
      continue;
    }
    if (!outcome.ok()) {
      // The write may have reached the device all the same: the user is told to try the new
      // password first.
      Fail(*this, outcome.mayHaveChanged
                      ? QLatin1String(kMsgSerialPortError) + QLatin1Char('\n') +
                            QString::fromStdString(PasswordMayHaveChangedMessage(kind))
                      : QLatin1String(kMsgSerialPortError));
      return;
    }
    if (outcome.changed) {
      ShowInformation(*prompt_, QString::fromStdString(PasswordChangedMessage(kind)));
      return;
    }
    ShowError(*prompt_, QString::fromStdString(PasswordNotChangedMessage(kind)));
  }
}

void TFormConfig::ActionResetPasswordExecute() {
  if (linkBusy_ || !connected_ || !session_) return;
  const ProductKindValue kind = context_.ProductKind;
  if (!AskYesNoDefaultNo(*prompt_, QString::fromStdString(PasswordResetQuestion(kind)))) return;
  // The keep-alive may have closed the connection while the question was open.
  if (!connected_ || !session_) return;
  const ExchangeResult result = ResetDevicePassword(*session_);
  if (result != ExchangeResult::Ok) {
    Fail(*this, PasswordWriteMayHaveHappened(result)
                    ? QLatin1String(kMsgSerialPortError) + QLatin1Char('\n') +
                          QString::fromStdString(PasswordMayHaveResetMessage(kind))
                    : QLatin1String(kMsgSerialPortError));
    return;
  }
  ShowInformation(*prompt_, QString::fromStdString(PasswordResettedMessage(kind)));
}

}  // namespace marvolen
