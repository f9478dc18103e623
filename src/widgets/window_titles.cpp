#include "widgets/window_titles.h"

#include <QFontMetrics>
#include <QWidget>
#include <algorithm>

namespace tweenix {

void KeepTitleWhole(QWidget* dialog) {
  // Title bars often use a bold, slightly larger font, and keep room for three buttons.
  QFont font = dialog->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.1);
  const int title = QFontMetrics(font).horizontalAdvance(dialog->windowTitle());
  const int buttons = 3 * QFontMetrics(font).height() * 2;
  dialog->setMinimumWidth(std::max(dialog->minimumWidth(), title + buttons + 24));
}

}  // namespace tweenix
