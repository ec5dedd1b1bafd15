// Pieces shared by the battery autonomy test and the manual charge dialogs: what they need from
// the main window, the counter on its black panel, and the three lamps.
#pragma once

#include <QLCDNumber>
#include <QLabel>
#include <QString>
#include <ctime>
#include <functional>

#include "widgets/user_prompt.h"
#include "device/device_session.h"
#include "device/discharge_test.h"
#include "widgets/grad_shape.h"

namespace marvolen {

// What a battery dialog takes from the main window.
struct BatteryDialogHost {
  UserPrompt* prompt = nullptr;
  // The session of the open connection, or null.
  std::function<DeviceSession*()> session;
  // The window's disconnect action (logout, close, actions and status line follow).
  std::function<void()> disconnect;
  // The window's ModelSeries (0: two-side layout).
  std::function<int()> modelSeries;
  // Calendar clock of the samples; null: the system clock.
  std::function<std::time_t()> clock;
  // The short waits of the start sequence; null: a real sleep.
  std::function<void(int ms)> sleep;
};

// An exchange through the host's session; a receive failure, without touching any link, when
// there is no open connection.
Exchanger HostExchanger(const BatteryDialogHost* host);
bool HostConnected(const BatteryDialogHost& host);

// The counter "00:00:00": seven-segment digits in lime. Keeps the text it shows. The hours may
// run to three digits (a manual charge counts up to "255:59:59"): the display takes as many
// digit places as the text has, so every digit is drawn, smaller rather than cut off.
class TCounterDisplay : public QLCDNumber {
  Q_OBJECT
 public:
  explicit TCounterDisplay(QWidget* parent = nullptr);
  void setText(const QString& text);
  QString text() const { return text_; }

 private:
  QString text_;
};

// The black panel GradShapeCount with LabelCount on it.
TGradShape* MakeCounterPanel(QWidget* parent, TCounterDisplay** label);

// A 16 by 16 lamp of one colour (ImageRed, ImageYellow, ImageGreen).
QLabel* MakeLamp(QWidget* parent, const char* objectName, const QColor& color);

}  // namespace marvolen
