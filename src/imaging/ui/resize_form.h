#pragma once

#include <QDialog>
#include <memory>
#include <vector>

#include "imaging/resize_settings.h"

class QCheckBox;
class QComboBox;
class QPushButton;

namespace tweenix {

class TFloatEdit;
class TIntegerEdit;
class TLinearBitmap;
class TTemporaryBinding;

// The resize dialog: new size in pixels or percent, optionally keeping the aspect ratio,
// and the resampling method. Created for each use.
class TResizeForm : public QDialog {
  Q_OBJECT
 public:
  explicit TResizeForm(QWidget* parent = nullptr);
  ~TResizeForm() override;

  // True when confirmed with OK and the size changed; the picture is then resized.
  bool Execute(TLinearBitmap& Image);

  // The steps of Execute around the modal loop, so that tests can drive the dialog.
  // Prepare fills the fields from the picture and lets the boxes use w, h and r;
  // Finish applies the result (Accepted) and takes w, h and r away again.
  void Prepare(const TLinearBitmap& Image);
  bool Finish(TLinearBitmap& Image, bool Accepted);

  // The method list index chosen, and the operation it runs.
  int SelectedMethod() const;

  double XScale = 1.0;
  double YScale = 1.0;

  TIntegerEdit* XEdit = nullptr;
  TFloatEdit* XProc = nullptr;
  TIntegerEdit* YEdit = nullptr;
  TFloatEdit* YProc = nullptr;
  QCheckBox* CheckBoxAspect = nullptr;
  QComboBox* MethodComboBox = nullptr;
  QPushButton* OkBtn = nullptr;
  QPushButton* CancelBtn = nullptr;

  // Closes with OK unless a Wiener method would reduce the picture (message instead).
  void OkBtnClick();

 private:
  void XEditChange();
  void YEditChange();
  void XProcChange();
  void YProcChange();
  void CheckBoxAspectClick();
  void UpdateOk();
  // Puts a computed value into a box, which then checks it like typed text.
  void ShowPixels(TIntegerEdit* Edit, double Value);
  void ShowPercent(TFloatEdit* Edit, double Value);

  std::unique_ptr<TResizeSettings> settings_;
  std::vector<TResizeMethodEntry> methods_;
  std::vector<std::unique_ptr<TTemporaryBinding>> bindings_;
  bool syncing_ = false;
};

// The image window's resize command: runs the dialog on Image. True when the picture was
// resized; XScale and YScale are the factors for the marker points (1.0 when cancelled).
bool RunResizeDialog(TLinearBitmap& Image, double& XScale, double& YScale,
                     QWidget* Parent = nullptr);

}  // namespace tweenix
