#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "foundation/linear_bitmap.h"
#include "imaging/auto_warp.h"

class QCheckBox;
class QGroupBox;
class QPushButton;

namespace tweenix {

class TAnimDef;

// "Auto accommodate": fits the moving picture onto the fixed one from the marker pairs.
// While it is open, (X1, Y1) of every pair belongs to the moving picture.
class TAutoWarpForm : public QDialog {
  Q_OBJECT
 public:
  explicit TAutoWarpForm(QWidget* Parent = nullptr);

  // Set before each showing.
  TAnimDef* Project = nullptr;
  TLinearBitmap* MovingBitmap = nullptr;
  TLinearBitmap* FixedBitmap = nullptr;

  QGroupBox* GroupBox1 = nullptr;  // titled with the moving picture's file name
  QCheckBox* ResizeBox = nullptr;
  QCheckBox* RotateBox = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QCheckBox* CropBox = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;

  TAutoWarpOptions Options() const;
  // The whole fit; accepts the dialog when it completes. An error is reported and the
  // dialog stays open.
  void OKBtnClick();
  // What the last completed fit found.
  const TAutoWarpResult& LastResult() const { return result_; }

 private:
  TAutoWarpResult result_;
};

// What the main window lends the command for its undo history.
struct TAutoWarpUndoHooks {
  // Records the active picture's state under the command's caption.
  std::function<void(const QString& Caption, TLinearBitmap& Picture)> Record;
  // Takes the recorded entry back (the dialog was cancelled).
  std::function<void()> RemoveLast;
};

// The "Auto accommodate..." command with both image windows open. Active (image
// ActiveNumber, shown from ActiveFileName) is transformed onto Other. Raises
// "At least %d marker points must be set" with fewer than 4 pairs before anything changes.
// True when both pictures and the points were changed: the caller then sets both
// windows' zoom again, counts the change and updates type, caption and menus.
bool RunAutoAccommodate(TLinearBitmap& Active, int ActiveNumber, const QString& ActiveFileName,
                        TLinearBitmap& Other, TAnimDef& Project,
                        const TAutoWarpUndoHooks& Undo, QWidget* Parent = nullptr);

}  // namespace tweenix
