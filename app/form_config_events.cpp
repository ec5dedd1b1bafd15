// The main window's event list command: opens the event list on the open connection.
#include <QString>
#include <exception>
#include <memory>

#include "app/form_config.h"
#include "dialogs/dialog_event_download.h"

namespace marvolen {

void TFormConfig::ActionEventDownloadExecute() {
  if (!connected_ || !session_ || linkBusy_) return;
  try {
    EventDownloadHost host;
    host.prompt = prompt_;
    // Looked up at each use: a keep-alive failure may close the connection while the list is
    // open.
    host.session = [this]() -> DeviceSession* { return connected_ ? session_.get() : nullptr; };
    host.disconnect = [this] { ActionDisconnectExecute(); };
    // A list of its own, centred on the screen; released when it closes.
    auto dialog = std::make_unique<TFormEventDownload>(nullptr, host);
    FormEventDownload = dialog.get();
    dialog->exec();
    FormEventDownload = nullptr;
  } catch (const std::exception& e) {
    FormEventDownload = nullptr;
    ShowError(*prompt_, QString::fromLocal8Bit(e.what()));
  }
}

}  // namespace marvolen
