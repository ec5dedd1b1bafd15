/*
 * Draws a gradient-filled shape as a widget. The setters store state and request a repaint, and
 * paintEvent rebuilds the whole picture from that state, taking band and ring colours from Blend.
 * No picture is kept between paints.
 */
#include "widgets/grad_shape.h"

#include <QImage>
#include <QPainter>
#include <algorithm>

namespace marvolen {

TGradShape::TGradShape(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
}

void TGradShape::SetFaceColor(const QColor& color) {
  if (color == face_) return;
  face_ = color;
  update();
}
void TGradShape::SetGradColor(const QColor& color) {
  if (color == grad_) return;
  grad_ = color;
  update();
}
void TGradShape::SetVisible(bool visible) {
  // Separate from QWidget's own visibility: when false, paintEvent still runs and copies a fully
  // transparent image.
  if (visible == visible_) return;
  visible_ = visible;
  update();
}
void TGradShape::SetShape(Shape shape) {
  if (shape == shape_) return;
  shape_ = shape;
  update();
}
void TGradShape::SetPen(const QPen& pen) {
  if (pen == pen_) return;
  pen_ = pen;
  update();
}

QColor TGradShape::Blend(const QColor& face, const QColor& grad, int step, int steps) {
  if (steps <= 0) return face;
  // The division truncates toward zero: from 255 to 0, step 1 of 2 gives 255 - 127 = 128.
  auto channel = [step, steps](int f, int g) { return f + step * (g - f) / steps; };
  return QColor(channel(face.red(), grad.red()), channel(face.green(), grad.green()),
                channel(face.blue(), grad.blue()));
}

void TGradShape::paintEvent(QPaintEvent*) {
  // Painted off-screen first, then copied at (0, 0).
  QImage image(size(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage has uninitialised pixels, which would show wherever the shape does not paint.
  image.fill(Qt::transparent);
  if (visible_ && width() > 0 && height() > 0) {
    QRect r(0, 0, width(), height());
    Shape kind = shape_;
    if (kind == Shape::Square || kind == Shape::RoundSquare || kind == Shape::Circle) {
      const int side = std::min(r.width(), r.height());
      r = QRect(0, 0, side, side);
      kind = kind == Shape::Square ? Shape::Rectangle
             : kind == Shape::RoundSquare ? Shape::RoundRect
                                          : Shape::Ellipse;
    }
    QPainter p(&image);
    const int w = r.width();
    const int h = r.height();
    if (kind == Shape::Rectangle) {
      // Bands of H/150 from the face colour towards the gradient colour; the bands past the
      // bottom edge fall outside the control.
      for (int k = 255; k >= 1; --k) {
        const int top = k * h / 150;
        const int bottom = (k + 1) * h / 150;
        // With h = 300, k = 149 fills rows 298 and 299, so the blend ends at 149/255. With h = 75,
        // k = 2 gives top = bottom = 1, an empty band.
        if (top >= h || bottom <= top) continue;
        p.fillRect(QRect(r.left(), r.top() + top, w, bottom - top), Blend(face_, grad_, k, 255));
      }
    } else {
      p.setRenderHint(QPainter::Antialiasing, false);
      p.setPen(Qt::NoPen);
      // Each ring covers the middle of the one before, so they must run inwards. A 40 by 20 shape
      // gets 10 rings, the last 22 by 2.
      const int n = std::min(w, h) / 2;
      for (int i = 0; i < n; ++i) {
        p.setBrush(Blend(face_, grad_, i, n));
        const QRect ring(r.left() + i, r.top() + i, w - 2 * i, h - 2 * i);
        if (kind == Shape::RoundRect)
          p.drawRoundedRect(ring, roundFactor_ / 2.0, roundFactor_ / 2.0);
        else
          p.drawEllipse(ring);
      }
    }
    // The outline with the control's pen and no brush.
    if (pen_.style() != Qt::NoPen) {
      p.setPen(pen_);
      p.setBrush(Qt::NoBrush);
      // A one-pixel pen draws one pixel past the right and bottom edges, which would be clipped at
      // full size.
      const QRect outline = r.adjusted(0, 0, -1, -1);
      if (kind == Shape::Rectangle)
        p.drawRect(outline);
      else if (kind == Shape::RoundRect)
        p.drawRoundedRect(outline, roundFactor_ / 2.0, roundFactor_ / 2.0);
      else
        p.drawEllipse(outline);
    }
  }
  QPainter out(this);
  out.drawImage(0, 0, image);
}

}  // namespace marvolen
