#pragma once

#include <QDialog>

#include "project/anim_def.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace tweenix {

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

 private:
  void FramesChanged();
};

}  // namespace tweenix
