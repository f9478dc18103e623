#pragma once

#include <QDialog>

#include "foundation/linear_bitmap.h"

class QButtonGroup;
class QPushButton;
class QRadioButton;

namespace tweenix {

class TFloatEdit;

// The rotate dialog: direction, a quarter, half or three-quarter turn or a free angle in
// degrees, and the colour of the uncovered corners. Created for each use.
class TRotateDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TRotateDialog(QWidget* parent = nullptr);

  // True when confirmed and the picture was rotated.
  bool Execute(TLinearBitmap& Image);

  // The steps of Execute around the modal loop, so that tests can drive the dialog.
  void Prepare(const TLinearBitmap& Image);  // background := the dominant colour
  bool Finish(TLinearBitmap& Image, bool Accepted);

  double Angle() const { return angle_; }  // degrees, without the direction's sign
  bool Right() const;
  // The angle the picture is turned by, in radians (positive: counter-clockwise).
  double RadiansAngle() const;
  TColor Background() const { return background_; }
  void SetBackground(TColor Colour);

  QButtonGroup* DirectionBox = nullptr;  // 0 "Left", 1 "Right"
  QButtonGroup* AngleBox = nullptr;      // 0 "90°", 1 "180°", 2 "270°", 3 "Free:"
  TFloatEdit* AngleEdit = nullptr;
  QPushButton* ColorPanel = nullptr;
  QPushButton* OkButton = nullptr;
  QPushButton* CancelButton = nullptr;

  void AngleBoxClick(int Index);

 private:
  void FormCreate();
  void AngleEditChange();
  void ColorPanelClick();

  double angle_ = 90;
  TColor background_ = 0xffffff;
};

// The image window's rotate command: runs the dialog when the picture holds an image and
// remembers a confirmed angle for the next time. True when the picture was rotated.
bool RunRotateDialog(TLinearBitmap& Image, QWidget* Parent = nullptr);

}  // namespace tweenix
