#include "animation/ui/timing_curve_editor.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "animation/timing_curves.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {
// Closest two points may come in x, so that x keeps rising.
constexpr double kMinGap = 0.01;
constexpr double kGrab = 6;  // pixels
}  // namespace

TTimingCurveEditor::TTimingCurveEditor(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::ClickFocus);
  setMinimumSize(120, 80);
  setToolTip(QString::fromStdString(LoadStr(sCurveEditorHint)));
}

void TTimingCurveEditor::SetCurve(const TTimingCurve& Curve) {
  curve_ = Curve;
  if (selected_ >= static_cast<int>(curve_.Points.size())) selected_ = -1;
  if (curve_.Preset != tcCustom) selected_ = -1;
  update();
}

QRectF TTimingCurveEditor::Area() const {
  return QRectF(rect()).adjusted(kGrab, kGrab, -kGrab - 1, -kGrab - 1);
}

QPointF TTimingCurveEditor::PlaceOf(const TTimingPoint& Point) const {
  const QRectF a = Area();
  return {a.left() + Point.X * a.width(), a.bottom() - Point.Y * a.height()};
}

TTimingPoint TTimingCurveEditor::PointAt(QPointF Place) const {
  const QRectF a = Area();
  return {std::clamp((Place.x() - a.left()) / a.width(), 0.0, 1.0),
          std::clamp((a.bottom() - Place.y()) / a.height(), 0.0, 1.0)};
}

int TTimingCurveEditor::PointNear(QPointF Place) const {
  for (size_t i = 0; i < curve_.Points.size(); ++i) {
    const QPointF d = PlaceOf(curve_.Points[i]) - Place;
    if (std::abs(d.x()) <= kGrab && std::abs(d.y()) <= kGrab) return static_cast<int>(i);
  }
  return -1;
}

void TTimingCurveEditor::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF a = Area();
  p.fillRect(rect(), palette().base());
  p.setPen(QPen(palette().mid().color(), 1, Qt::DotLine));
  p.drawLine(a.bottomLeft(), a.topRight());
  p.setPen(palette().mid().color());
  p.drawRect(a);
  QPainterPath path;
  constexpr int kSteps = 96;
  for (int k = 0; k <= kSteps; ++k) {
    const double x = static_cast<double>(k) / kSteps;
    const QPointF at = PlaceOf({x, CurveValue(curve_, x)});
    if (k == 0)
      path.moveTo(at);
    else
      path.lineTo(at);
  }
  p.setPen(QPen(isEnabled() ? palette().text().color() : palette().mid().color(), 2));
  p.drawPath(path);
  if (curve_.Preset != tcCustom) return;
  for (size_t i = 0; i < curve_.Points.size(); ++i) {
    const QPointF c = PlaceOf(curve_.Points[i]);
    const bool chosen = static_cast<int>(i) == selected_;
    p.setPen(palette().text().color());
    p.setBrush(chosen ? palette().highlight() : palette().base());
    p.drawRect(QRectF(c.x() - 3.5, c.y() - 3.5, 7, 7));
  }
}

void TTimingCurveEditor::mousePressEvent(QMouseEvent* event) {
  if (curve_.Preset != tcCustom) return;
  const QPointF at = event->position();
  int hit = PointNear(at);
  if (event->button() == Qt::RightButton) {
    if (hit >= 0) DeletePoint(hit);
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  if (hit < 0) {
    // A new point between the two around it, where there is room for one.
    const TTimingPoint p = PointAt(at);
    auto& pts = curve_.Points;
    if (pts.size() >= static_cast<size_t>(MaxCurvePoints)) return;
    const auto after = std::upper_bound(pts.begin(), pts.end(), p.X,
                                        [](double x, const TTimingPoint& q) { return x < q.X; });
    if (after == pts.begin() || after == pts.end()) return;
    if (p.X - (after - 1)->X < kMinGap || after->X - p.X < kMinGap) return;
    hit = static_cast<int>(pts.insert(after, p) - pts.begin());
    emit CurveEdited();
  }
  selected_ = hit;
  dragging_ = true;
  update();
}

void TTimingCurveEditor::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) MoveSelected(event->position());
}

void TTimingCurveEditor::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

void TTimingCurveEditor::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && selected_ >= 0) {
    DeletePoint(selected_);
    return;
  }
  QWidget::keyPressEvent(event);
}

void TTimingCurveEditor::MoveSelected(QPointF Place) {
  auto& pts = curve_.Points;
  if (selected_ < 0 || selected_ >= static_cast<int>(pts.size())) return;
  const size_t i = static_cast<size_t>(selected_);
  TTimingPoint p = PointAt(Place);
  // The ends keep their x; the others stay between their neighbours.
  if (i == 0 || i + 1 == pts.size())
    p.X = pts[i].X;
  else
    p.X = std::clamp(p.X, pts[i - 1].X + kMinGap, pts[i + 1].X - kMinGap);
  if (p == pts[i]) return;
  pts[i] = p;
  update();
  emit CurveEdited();
}

void TTimingCurveEditor::DeletePoint(int Index) {
  auto& pts = curve_.Points;
  if (Index <= 0 || Index + 1 >= static_cast<int>(pts.size())) return;  // the ends stay
  pts.erase(pts.begin() + Index);
  selected_ = -1;
  dragging_ = false;
  update();
  emit CurveEdited();
}

}  // namespace tweenix
