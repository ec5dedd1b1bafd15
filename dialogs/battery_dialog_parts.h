// Pieces shared by the battery autonomy test and the manual charge dialogs: the exchanges
// through their host, the counter on its black panel, and the three lamps.
#pragma once

#include <QLCDNumber>
#include <QLabel>
#include <QString>

#include "device/device_session.h"
#include "device/discharge_test.h"
#include "dialogs/device_dialog_host.h"
#include "widgets/grad_shape.h"

namespace marvolen {

// An exchange through the host's session; a receive failure, without touching any link, when
// there is no open connection.
Exchanger HostExchanger(DeviceDialogHost* host);
bool HostConnected(DeviceDialogHost* host);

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
