#pragma once

#include <QDialog>

#include "project/anim_def.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tweenix {

class TLinearBitmap;
class TTimingCurveEditor;

// Animation setup: type, number of frames, accelerating play and antialiasing of the
// project, and the render quality. OK is enabled only for a whole number of frames from 2 to 500.
class TSetupForm : public QDialog {
  Q_OBJECT
 public:
  explicit TSetupForm(QWidget* parent = nullptr);

  // Shows the project's settings; stores them back only on OK. True on OK.
  bool Execute(TAnimDef& AnimDef);
  // Fills the controls from the project (what Execute does before showing).
  void Load(const TAnimDef& AnimDef);
  // Stores the controls into the project (what OK does).
  void Store(TAnimDef& AnimDef) const;

  QButtonGroup* TypeGroup = nullptr;
  QCheckBox* AccelerateBox = nullptr;
  QCheckBox* AntialiasBox = nullptr;
  QLineEdit* FramesEdit = nullptr;
  QComboBox* QualityBox = nullptr;  // item index = TRenderQuality
  QPushButton* OkButton = nullptr;
  QPushButton* CancelButton = nullptr;
  // Timing: a preset list each (item index = TTimingPreset) and the curve it makes, which
  // the editor changes when the list says custom.
  QComboBox* ShapeBox = nullptr;
  QComboBox* ColourBox = nullptr;
  TTimingCurveEditor* ShapeEditor = nullptr;
  TTimingCurveEditor* ColourEditor = nullptr;
  // Frames at 0, 25, 50, 75 and 100 % of the run with the settings shown.
  static constexpr int StripCount = 5;
  QLabel* StripFrames[StripCount] = {};
  QLabel* StripMessage = nullptr;
  int StripRenders = 0;  // how often the strip was drawn

  // The pictures the strip draws from while the dialog is open (either may be null).
  void SetPictures(const TLinearBitmap* Image1, const TLinearBitmap* Image2);
  // Draws the strip again from the settings shown.
  void UpdateStrip();

 private:
  void FramesChanged();
  void CurvePresetChosen(QComboBox* Box, TTimingCurveEditor* Editor);
  void AccelerateToggled(bool On);

  TAnimDef project_;  // the points and settings the strip draws, from Load
  const TLinearBitmap* image1_ = nullptr;
  const TLinearBitmap* image2_ = nullptr;
  bool loading_ = false;
};

}  // namespace tweenix
