#pragma once

#include <QCursor>
#include <QIcon>
#include <QString>

namespace tweenix {

// Tool bar icon of an action, drawn in code so that the program needs no image files.
QIcon ToolIcon(const QString& action_name);

// The magnifier cursor of zoom and triangle mode.
QCursor ZoomCursor();

}  // namespace tweenix
