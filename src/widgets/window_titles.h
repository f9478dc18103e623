#pragma once

class QWidget;

namespace tweenix {

// Makes a dialog at least wide enough for its whole title beside the title bar's buttons.
void KeepTitleWhole(QWidget* dialog);

}  // namespace tweenix
