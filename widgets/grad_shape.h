// TGradShape: a shape control that fills its outline with a colour gradient. The battery
// dialogs use it as the black panel behind their counters (face and gradient colour black, no
// pen, rectangle), where it draws a plain black rectangle.
//
// Rectangle kinds get horizontal bands running from the face colour at the top towards the
// gradient colour; rounded rectangles and ellipses get rings running from the face colour at the
// edge towards the gradient colour in the middle. The square, rounded-square and circle kinds are
// drawn in the top-left square whose side is the smaller of width and height.
#pragma once

#include <QColor>
#include <QPen>
#include <QWidget>

namespace marvolen {

class TGradShape : public QWidget {
  Q_OBJECT
 public:
  enum class Shape { Rectangle, Square, RoundRect, RoundSquare, Ellipse, Circle };

  explicit TGradShape(QWidget* parent = nullptr);

  QColor FaceColor() const { return face_; }
  QColor GradColor() const { return grad_; }
  int RoundFactor() const { return roundFactor_; }
  // False: the control paints nothing (it stays in the layout).
  bool Visible() const { return visible_; }
  Shape ShapeKind() const { return shape_; }
  const QPen& Pen() const { return pen_; }

  // Each setter stores a changed value and repaints; an unchanged value does nothing.
  void SetFaceColor(const QColor& color);
  void SetGradColor(const QColor& color);
  void SetVisible(bool visible);
  void SetShape(Shape shape);
  void SetPen(const QPen& pen);

  // Colour of step `step` of `steps` from face towards grad, per channel in integer arithmetic.
  static QColor Blend(const QColor& face, const QColor& grad, int step, int steps);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor face_{0xFF, 0xFF, 0xFF};
  QColor grad_{0, 0, 0};
  int roundFactor_ = 15;
  bool visible_ = true;
  Shape shape_ = Shape::Rectangle;
  QPen pen_{Qt::black};
};

}  // namespace marvolen
