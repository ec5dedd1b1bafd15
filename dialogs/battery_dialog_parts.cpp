/*
 * Gives device dialogs an exchange function bound to their host, and builds small display widgets
 * for them. The session is fetched from the host at each exchange, so the function follows a
 * disconnect or a reconnect and answers with a receive failure while no link is open. The widgets
 * belong to the Qt parent passed in; callers keep plain pointers to them.
 */
#include "dialogs/battery_dialog_parts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QRadialGradient>
#include <algorithm>

namespace marvolen {

// The returned function keeps the bare host pointer, so the host must outlive it. A null host
// counts as no connection.
Exchanger HostExchanger(DeviceDialogHost* host) {
  return [host](const Frame& request, std::size_t expected) {
    DeviceSession* session = host ? host->Session() : nullptr;
    if (!session || !session->Connected()) {
      ExchangeOutcome none;
      none.result = ExchangeResult::ReceiveFailed;
      return none;
    }
    return session->Exchange(request, expected);
  };
}

bool HostConnected(DeviceDialogHost* host) {
  DeviceSession* session = host ? host->Session() : nullptr;
  return session && session->Connected();
}

namespace {
constexpr int kCounterPlaces = 8;  // "00:00:00"
}

TCounterDisplay::TCounterDisplay(QWidget* parent) : QLCDNumber(kCounterPlaces, parent) {
  setSegmentStyle(QLCDNumber::Flat);
  setFrameShape(QFrame::NoFrame);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, QColor(0x00, 0xFF, 0x00));  // lime
  pal.setColor(QPalette::Light, QColor(0x00, 0xFF, 0x00));
  pal.setColor(QPalette::Dark, QColor(0x00, 0x80, 0x00));
  setPalette(pal);
  setAutoFillBackground(false);
  setText(QStringLiteral("00:00:00"));
}

void TCounterDisplay::setText(const QString& text) {
  text_ = text;
  // A text longer than the digit places would lose its leading digits ("120:00:00" drawn as
  // "20:00:00"); eight places are kept for the usual counter so it keeps its size.
  const int places = std::max<int>(kCounterPlaces, static_cast<int>(text.size()));
  // The places are set before display(), which cuts a string to the places there are: "120:00:00"
  // needs 9, and a later "00:01:00" goes back to 8.
  if (digitCount() != places) setDigitCount(places);
  display(text);
}

TGradShape* MakeCounterPanel(QWidget* parent, TCounterDisplay** label) {
  auto* panel = new TGradShape(parent);
  panel->setObjectName(QStringLiteral("GradShapeCount"));
  panel->SetFaceColor(Qt::black);
  panel->SetGradColor(Qt::black);
  panel->SetPen(QPen(Qt::NoPen));
  panel->SetShape(TGradShape::Shape::Rectangle);
  panel->SetVisible(true);
  panel->setFixedSize(184, 49);
  auto* layout = new QHBoxLayout(panel);
  layout->setContentsMargins(8, 5, 8, 5);
  auto* count = new TCounterDisplay(panel);
  count->setObjectName(QStringLiteral("LabelCount"));
  layout->addWidget(count);
  *label = count;
  return panel;
}

QLabel* MakeLamp(QWidget* parent, const char* objectName, const QColor& color) {
  QPixmap pixmap(16, 16);
  // A new pixmap holds undefined pixels, so the corners outside the disc have to be cleared.
  pixmap.fill(Qt::transparent);
  {
    // The inner block ends the painter before the label takes the pixmap. The disc of 13 pixels
    // from 1.5, with its 1-pixel pen, covers 1 to 15 and so fits into 16.
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(QPointF(6, 6), 9);
    g.setColorAt(0, color.lighter(170));
    g.setColorAt(1, color.darker(130));
    p.setBrush(g);
    p.setPen(QPen(color.darker(200), 1));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  }
  auto* lamp = new QLabel(parent);
  lamp->setObjectName(QLatin1String(objectName));
  lamp->setPixmap(pixmap);
  lamp->setFixedSize(16, 16);
  return lamp;
}

}  // namespace marvolen
