#pragma once

#include <QDialog>
#include <QWidget>
#include <memory>

#include "foundation/linear_bitmap.h"
#include "imaging/accommodate.h"

class QLabel;
class QLineEdit;
class QScrollBar;
class QToolButton;

namespace tweenix {

class TAnimDef;
class TTilpasForm;

// The picture area below the tool panel: draws the blend and takes the mouse.
class TTilpasArea : public QWidget {
  Q_OBJECT
 public:
  explicit TTilpasArea(TTilpasForm& Form);

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

 private:
  TTilpasForm& form_;
};

// "Accommodate images": the other picture is shown blended over the active one, dragged
// into place, scaled by a percentage, and both are cut to a crop rectangle of the active
// picture on OK, with the points following their pictures.
class TTilpasForm : public QDialog {
  Q_OBJECT
 public:
  enum TMode { ZoomMode = 1, SelectMode = 3, MoveMode = 4 };

  explicit TTilpasForm(QWidget* Parent = nullptr);
  ~TTilpasForm() override;

  // Set before showing: the active window's picture is the reference.
  void SetPictures(TLinearBitmap& Active, int ActiveNumber, TLinearBitmap& Other,
                   int OtherNumber, TAnimDef& Project);

  // Starts a showing again from offset 0, scale 100 and the whole picture (also called
  // when the window is shown).
  void FormShow();
  void SetZoom(int Value);
  void ZoomStep(int Direction);
  void SetMode(TMode NewMode);
  void ResizeButtonClick();
  // Validates the typed scale: black text and OK enabled, or red text and OK disabled.
  void ResizeEditChange();
  // Enter in the scale box: applies a valid scale.
  void ApplyScale();
  void CancelScaleEdit();
  void OkBtnClick();
  void CancelBtnClick();

  // The picture position under an area position.
  int MouseToPictureX(int X) const;
  int MouseToPictureY(int Y) const;
  void AreaMouseDown(Qt::MouseButton Button, int X, int Y);
  void AreaMouseMove(Qt::MouseButtons Buttons, int X, int Y);
  void AreaMouseUp(Qt::MouseButton Button, int X, int Y);
  void PaintArea(QWidget& Area);
  void LayoutArea();

  // Controls.
  QLabel* Instruction = nullptr;
  QWidget* Panel1 = nullptr;
  QToolButton* mmMoveBtn = nullptr;
  QToolButton* mmSqrSelectBtn = nullptr;
  QToolButton* mmZoomBtn = nullptr;
  QLabel* Label2 = nullptr;
  QToolButton* ResizeButton = nullptr;
  QLineEdit* ResizeEdit = nullptr;
  QLabel* Label1 = nullptr;
  QToolButton* OkBtn = nullptr;
  QToolButton* CancelBtn = nullptr;
  QScrollBar* HScrollBar = nullptr;
  QScrollBar* VScrollBar = nullptr;
  QWidget* Panel2 = nullptr;
  TTilpasArea* Area = nullptr;

  // State (picture coordinates unless said otherwise).
  TLinearBitmap* Bitmap1 = nullptr;
  int Number1 = 0;
  TLinearBitmap* Bitmap2 = nullptr;   // Unscaled2 or the scaled copy
  TLinearBitmap* Unscaled2 = nullptr;
  int Number2 = 0;
  TAnimDef* Project = nullptr;
  int Zoom = 1;
  int DisplayRight = 0;
  int DisplayBottom = 0;
  int MouseX = 0;
  int MouseY = 0;
  int OffsetX = 0;
  int OffsetY = 0;
  TCropRect Crop;
  int DragX = 0, DragY = 0, DragOffsetX = 0, DragOffsetY = 0;
  int SelectX = 0, SelectY = 0;
  double Scale = 100;
  TMode Mode = ZoomMode;

 protected:
  void showEvent(QShowEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  void UpdateCropLabel();
  void UpdateCaption();

  std::unique_ptr<TLinearBitmap> scaled_;  // the scaled copy, when a scale is applied
  TLinearBitmap backBuffer_;
  bool selecting_ = false;
  int selectEndX_ = 0, selectEndY_ = 0;
};

// The "Accommodate images..." command. Both pictures first become 24-bit unless they
// already share the grey or the 24-bit type. True on OK: both pictures and the points
// changed, and the caller empties the undo history, sets both windows' zoom again and
// counts the change (the command cannot be undone). On Cancel nothing changes.
bool RunAccommodate(TLinearBitmap& Active, int ActiveNumber, TLinearBitmap& Other,
                    int OtherNumber, TAnimDef& Project, QWidget* Parent = nullptr);

}  // namespace tweenix
