#pragma once

#include <QWidget>

#include "project/anim_def.h"

namespace tweenix {

// Draws a timing curve (progress across, value up) and edits a custom one: drag a point,
// click beside the curve to add one, right-click or Delete to remove one. The end points
// stay at the start and the end and move only up and down.
class TTimingCurveEditor : public QWidget {
  Q_OBJECT
 public:
  explicit TTimingCurveEditor(QWidget* parent = nullptr);

  const TTimingCurve& Curve() const { return curve_; }
  void SetCurve(const TTimingCurve& Curve);
  // Index of the point being dragged or last touched, -1 if none.
  int Selected() const { return selected_; }

  // Point I's place in the widget, and the curve's value at a widget place.
  QPointF PlaceOf(const TTimingPoint& Point) const;
  TTimingPoint PointAt(QPointF Place) const;

  QSize sizeHint() const override { return {180, 110}; }

 signals:
  void CurveEdited();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QRectF Area() const;
  int PointNear(QPointF Place) const;
  void MoveSelected(QPointF Place);
  void DeletePoint(int Index);

  TTimingCurve curve_;
  int selected_ = -1;
  bool dragging_ = false;
};

}  // namespace tweenix
