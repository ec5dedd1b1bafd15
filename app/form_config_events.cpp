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
    // A list of its own, centred on the screen; released when it closes. It looks the
    // connection up at each use: a keep-alive failure may close it while the list is open.
    eventList_ = std::make_unique<TFormEventDownload>(this, nullptr);
    eventList_->exec();
    eventList_.reset();
  } catch (const std::exception& e) {
    eventList_.reset();
    ShowError(*prompt_, QString::fromLocal8Bit(e.what()));
  }
}

}  // namespace marvolen
