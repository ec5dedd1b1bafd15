// What the device dialogs take from the window that opens them: its prompt, its connection and
// the rule for a failed exchange, its record set, its clocks and its progress dialog. The main
// window implements it; a dialog never reaches the window in any other way, so the dialogs sit
// below the window and know nothing of its class.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <ctime>
#include <functional>

#include "config/record_set.h"
#include "widgets/user_prompt.h"

namespace marvolen {

class DeviceSession;

class DeviceDialogHost {
 public:
  virtual UserPrompt& Prompt() = 0;
  // True while the window holds a connection.
  virtual bool Connected() const = 0;
  // The session of the open connection, or null.
  virtual DeviceSession* Session() = 0;
  // True while a download or an upload holds the link.
  virtual bool LinkBusy() const = 0;
  // The window's disconnect action (logout, close; actions and status line follow).
  virtual void ActionDisconnectExecute() = 0;
  // Runs `changed` in `receiver`'s context whenever the window connects or disconnects, for as
  // long as `receiver` lives.
  virtual void WatchConnection(QObject* receiver, std::function<void(bool connected)> changed) = 0;

  // The record set shown and its context values (series, product kind, data source).
  virtual ConfigRecordSet& Records() = 0;
  virtual ConfigContext& Context() = 0;
  // A record a dialog wrote to the device; the window's set follows it when it is the device's.
  virtual void DeviceRecordWritten(int record, std::uint16_t value) = 0;

  // Local time of the PC, and the calendar clock of samples (test clocks when the window has
  // them).
  virtual std::tm PcLocalTime() const = 0;
  virtual std::time_t CalendarNow() const = 0;

  // The window's progress dialog of a long exchange.
  virtual void BeginProgress(const QString& text, int minimum, int maximum, bool barVisible = true) = 0;
  virtual void StepProgress(int position, const QString& text = QString()) = 0;
  virtual void EndProgress() = 0;

 protected:
  virtual ~DeviceDialogHost() = default;
};

}  // namespace marvolen
