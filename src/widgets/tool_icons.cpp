#include "widgets/tool_icons.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>

namespace tweenix {

namespace {

QPixmap Canvas() {
  QPixmap pm(20, 20);
  pm.fill(Qt::transparent);
  return pm;
}

void DrawMagnifier(QPainter& p, QColor lens) {
  p.setPen(QPen(Qt::black, 1.5));
  p.setBrush(lens);
  p.drawEllipse(QRectF(2.5, 2.5, 10, 10));
  p.setPen(QPen(QColor(90, 60, 20), 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(11.5, 11.5), QPointF(17, 17));
}

void DrawCross(QPainter& p, QPointF c, QColor color) {
  p.setPen(QPen(color, 2));
  p.drawLine(c + QPointF(-3, -3), c + QPointF(3, 3));
  p.drawLine(c + QPointF(-3, 3), c + QPointF(3, -3));
}

}  // namespace

QIcon ToolIcon(const QString& name) {
  QStyle* style = QApplication::style();
  if (name == "ActionOpenAnimation") return style->standardIcon(QStyle::SP_DialogOpenButton);
  if (name == "ActionSaveAnimation") return style->standardIcon(QStyle::SP_DialogSaveButton);
  if (name == "RunAction") return style->standardIcon(QStyle::SP_MediaPlay);
  if (name == "TestAction") return style->standardIcon(QStyle::SP_MediaSeekForward);
  QPixmap pm = Canvas();
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  if (name == "ActionLoadImage") {
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(120, 180, 240));
    p.drawRect(2, 3, 16, 13);
    p.setBrush(QColor(60, 150, 60));
    p.drawPolygon(QPolygonF({QPointF(3, 15), QPointF(9, 8), QPointF(13, 12), QPointF(17, 9),
                             QPointF(17, 15)}));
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
    for (int i = 0; i < 3; ++i) {
      p.drawLine(5, 6 + 4 * i, 15, 6 + 4 * i);
      p.setBrush(QColor(70, 110, 200));
      p.drawRect(6 + 3 * i, 5 + 4 * i, 3, 3);
    }
  } else {
    p.setPen(QPen(Qt::gray, 1));
    p.drawRect(3, 3, 14, 14);
  }
  return QIcon(pm);
}

QCursor ZoomCursor() {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::white, 4));
  p.drawEllipse(QRectF(2, 2, 14, 14));
  p.drawLine(QPointF(14, 14), QPointF(22, 22));
  p.setPen(QPen(Qt::black, 2));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(2, 2, 14, 14));
  p.drawLine(QPointF(14, 14), QPointF(22, 22));
  p.end();
  return QCursor(pm, 9, 9);
}

}  // namespace tweenix
