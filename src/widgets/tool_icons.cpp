/*
 * Paints the tool pictures and the zoom cursor with QPainter. ToolIcon turns a name into an icon:
 * two names take a standard icon of the current style, the others get an engine that stores
 * nothing but the name. When a pixmap is wanted, the engine makes a transparent image of the right
 * size, scales its painter to a 20 x 20 grid and lets PaintTool pick the drawing by name. The
 * engine keeps no finished pictures, so size, ratio and mode are worked out afresh on each
 * request. ZoomCursor shares none of this and paints a fixed 32 x 32 pixmap.
 */
#include "widgets/tool_icons.h"

#include <QApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <cmath>

namespace tweenix {

namespace {

// Leaves its own pen and brush on the painter. The lens has its centre at (7.5, 7.5) and radius 5,
// so its rim crosses the diagonal near 11.0; the handle starts at 11.5 and its thick round cap
// closes the gap.
void DrawMagnifier(QPainter& p, QColor lens) {
  p.setPen(QPen(Qt::black, 1.5));
  p.setBrush(lens);
  p.drawEllipse(QRectF(2.5, 2.5, 10, 10));
  p.setPen(QPen(QColor(90, 60, 20), 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(11.5, 11.5), QPointF(17, 17));
}

// The arms reach 3 units from c in both directions, so c needs a little more than that to the edge
// of the grid. The brush is left as it was.
void DrawCross(QPainter& p, QPointF c, QColor color) {
  p.setPen(QPen(color, 2));
  p.drawLine(c + QPointF(-3, -3), c + QPointF(3, 3));
  p.drawLine(c + QPointF(-3, 3), c + QPointF(3, -3));
}

// Draws a tool's picture on a 20 x 20 grid; the engine below scales it to any size.
void PaintTool(QPainter& p, const QString& name) {
  // Names are compared exactly, case included. Pen and brush carry over from one shape to the
  // next, so the order of calls within a branch matters. The painter arrives without a brush, and
  // the branches that set none rely on that for hollow frames.
  if (name == "ActionLoadImage") {
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(120, 180, 240));
    p.drawRect(2, 3, 16, 13);
    p.setBrush(QColor(60, 150, 60));
    p.drawPolygon(QPolygonF(
        {QPointF(3, 15), QPointF(9, 8), QPointF(13, 12), QPointF(17, 9), QPointF(17, 15)}));
    p.setBrush(QColor(250, 220, 60));
    p.drawEllipse(QPointF(6, 7), 2, 2);
  } else if (name == "ActionScan") {
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(2, 9, 16, 7);
    p.setPen(QPen(QColor(0, 160, 0), 2));
    p.drawLine(3, 12, 17, 12);
  } else if (name == "AccommodateImagesAction") {
    p.setPen(QPen(Qt::black, 1));
    // The alpha of 200 lets the first square show through where the second covers it, from 7 to 13
    // on both axes.
    p.setBrush(QColor(240, 150, 150, 200));
    p.drawRect(2, 2, 11, 11);
    p.setBrush(QColor(150, 150, 240, 200));
    p.drawRect(7, 7, 11, 11);
  } else if (name == "PointSetModeAction") {
    DrawCross(p, QPointF(6, 6), QColor(128, 0, 128));
    DrawCross(p, QPointF(14, 9), QColor(0, 0, 255));
    DrawCross(p, QPointF(8, 15), QColor(128, 128, 0));
  } else if (name == "ZoomModeAction") {
    DrawMagnifier(p, QColor(220, 240, 255));
  } else if (name == "TriangleModeAction") {
    p.setPen(QPen(QColor(0, 0, 255), 1.5));
    p.setBrush(QBrush(QColor(0, 128, 127), Qt::DiagCrossPattern));
    p.drawPolygon(QPolygonF({QPointF(2, 17), QPointF(10, 3), QPointF(18, 17)}));
    p.drawLine(QPointF(10, 3), QPointF(10, 17));
  } else if (name == "SetupAction") {
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(230, 230, 230));
    p.drawRect(2, 2, 16, 16);
    // The rows lie at y = 6, 10 and 14 and the knobs start at x = 6, 9 and 12. Each knob is drawn
    // after its line so that it covers it.
    for (int i = 0; i < 3; ++i) {
      p.drawLine(5, 6 + 4 * i, 15, 6 + 4 * i);
      p.setBrush(QColor(70, 110, 200));
      p.drawRect(6 + 3 * i, 5 + 4 * i, 3, 3);
    }
  } else if (name == "RunAction") {
    // Play: a green triangle that reads on light and dark bars alike.
    p.setPen(QPen(QColor(20, 90, 30), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(60, 170, 70));
    p.drawPolygon(QPolygonF({QPointF(5, 3), QPointF(17, 10), QPointF(5, 17)}));
  } else if (name == "TestAction") {
    // Single frames: a step triangle before a bar.
    p.setPen(QPen(QColor(20, 60, 120), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(70, 130, 210));
    p.drawPolygon(QPolygonF({QPointF(3, 4), QPointF(12, 10), QPointF(3, 16)}));
    p.drawRect(QRectF(13.5, 4, 3.5, 12));
  } else if (name == "AccommodateMove") {
    // Four arrows: drag the second picture.
    p.setPen(QPen(Qt::black, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The shafts stop one unit short of the arrow tips at 1.5 and 18.5, so their round caps don't
    // blunt the points.
    p.drawLine(QPointF(10, 2.5), QPointF(10, 17.5));
    p.drawLine(QPointF(2.5, 10), QPointF(17.5, 10));
    p.setBrush(Qt::black);
    p.drawPolygon(QPolygonF({QPointF(10, 1.5), QPointF(7, 5), QPointF(13, 5)}));
    p.drawPolygon(QPolygonF({QPointF(10, 18.5), QPointF(7, 15), QPointF(13, 15)}));
    p.drawPolygon(QPolygonF({QPointF(1.5, 10), QPointF(5, 7), QPointF(5, 13)}));
    p.drawPolygon(QPolygonF({QPointF(18.5, 10), QPointF(15, 7), QPointF(15, 13)}));
  } else if (name == "AccommodateSelect") {
    // A dashed frame with a crop corner.
    p.setPen(QPen(Qt::black, 1.2, Qt::DashLine));
    p.drawRect(QRectF(3.5, 3.5, 13, 13));
    p.setPen(QPen(QColor(0, 150, 150), 2.2, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(QPointF(2, 2), QPointF(7, 2));
    p.drawLine(QPointF(2, 2), QPointF(2, 7));
    p.drawLine(QPointF(18, 18), QPointF(13, 18));
    p.drawLine(QPointF(18, 18), QPointF(18, 13));
  } else if (name == "PrintButton" || name == "PrinterSetupButton") {
    // A printer with a sheet coming out; setup adds a gear wheel.
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(6.5, 2.5, 7, 6));
    p.setBrush(QColor(170, 170, 180));
    p.drawRoundedRect(QRectF(2.5, 7.5, 15, 7), 1.5, 1.5);
    // Painted after the body, so this sheet covers the body's lower edge from y = 12.5 on. The
    // upper sheet came before the body and is hidden from y = 7.5 down, which makes it look
    // inserted.
    p.setBrush(Qt::white);
    p.drawRect(QRectF(5.5, 12.5, 9, 5));
    p.setBrush(QColor(0, 170, 0));
    p.drawEllipse(QPointF(15, 9.8), 0.9, 0.9);
    if (name == "PrinterSetupButton") {
      p.setPen(QPen(QColor(40, 40, 40), 2.2, Qt::SolidLine, Qt::RoundCap));
      for (int i = 0; i < 6; ++i) {
        const QPointF c(15, 15);
        // Steps of 60 degrees give six teeth, each from radius 2.2 to 4.2. For i = 1 the tooth
        // runs from about (16.1, 16.9) to (17.1, 18.6).
        const qreal a = i * 3.14159265 / 3;
        p.drawLine(c + QPointF(2.2 * std::cos(a), 2.2 * std::sin(a)),
                   c + QPointF(4.2 * std::cos(a), 4.2 * std::sin(a)));
      }
      // The hub has radius 2.6 and comes last, so it hides the inner ends of the teeth at 2.2.
      p.setPen(QPen(QColor(40, 40, 40), 1.2));
      p.setBrush(QColor(230, 180, 40));
      p.drawEllipse(QPointF(15, 15), 2.6, 2.6);
    }
  } else {
    // An unknown name still gives a visible grey frame instead of an empty icon.
    p.setPen(QPen(Qt::gray, 1));
    p.drawRect(3, 3, 14, 14);
  }
}

// Paints the tool at whatever size and pixel ratio is asked, so it stays crisp at 2x.
class TToolIconEngine : public QIconEngine {
 public:
  explicit TToolIconEngine(QString name) : name_(std::move(name)) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    // The ratio comes from the target device, so a window at 2x gets twice the pixels for the same
    // rect. Without a device it falls back to 1.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, ratio));
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
    // The size is multiplied by the scale to get real pixels: 24 x 24 at 1.5 gives 36 x 36. The
    // lower bound of one pixel matters because an empty size would make a null image, which can't
    // be painted on.
    const QSize device = (QSizeF(size) * scale).toSize().expandedTo(QSize(1, 1));
    QImage image(device, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be cleared before the shapes go on.
    image.fill(Qt::transparent);
    {
      // The inner block ends the painter before the image is converted below.
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      // Each axis has its own factor, so a size that isn't square stretches the picture: 40 x 20
      // pixels give factors 2 and 1.
      p.scale(device.width() / 20.0, device.height() / 20.0);
      PaintTool(p, name_);
    }
    QPixmap result = QPixmap::fromImage(image);
    // Only the disabled look differs, and the style makes it from the finished picture. The other
    // modes, and both states, show the normal one.
    if (mode == QIcon::Disabled) {
      QStyleOption option;
      result = QApplication::style()->generatedIconPixmap(QIcon::Disabled, result, &option);
    }
    // Set last, so that it also holds for a pixmap the style returned. A 48 pixel picture at scale
    // 2 then counts as 24 wide.
    result.setDevicePixelRatio(scale);
    return result;
  }
  // The caller owns the copy. The name is the whole state, so the copy paints the same picture.
  QIconEngine* clone() const override { return new TToolIconEngine(name_); }

 private:
  QString name_;
};

}  // namespace

QIcon ToolIcon(const QString& name) {
  QStyle* style = QApplication::style();
  if (name == "ActionOpenAnimation") return style->standardIcon(QStyle::SP_DialogOpenButton);
  if (name == "ActionSaveAnimation") return style->standardIcon(QStyle::SP_DialogSaveButton);
  // QIcon takes ownership of the engine.
  return QIcon(new TToolIconEngine(name));
}

QCursor ZoomCursor() {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // The shape is drawn twice. This white pass is 4 wide and the black one 2, which leaves a white
  // edge of one pixel on both sides and keeps the cursor visible on dark pictures.
  p.setPen(QPen(Qt::white, 4));
  p.drawEllipse(QRectF(2, 2, 14, 14));
  p.drawLine(QPointF(14, 14), QPointF(22, 22));
  p.setPen(QPen(Qt::black, 2));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(2, 2, 14, 14));
  p.drawLine(QPointF(14, 14), QPointF(22, 22));
  p.end();
  // The hot spot is the centre of the lens: 2 + 14 / 2 = 9 on both axes.
  return QCursor(pm, 9, 9);
}

}  // namespace tweenix
