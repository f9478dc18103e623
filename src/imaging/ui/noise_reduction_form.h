#pragma once

#include <QDialog>
#include <QPointer>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QFrame;
class QPushButton;

namespace tweenix {

class TIntegerEdit;
class TLinearBitmap;

// The noise reduction dialog. A preview filters the picture itself (and repaints the
// preview window), always starting again from the unfiltered pixels kept aside; Cancel
// puts those back. Created for each use.
class TAdaptiveSmoothFilterForm : public QDialog {
  Q_OBJECT
 public:
  TAdaptiveSmoothFilterForm(TLinearBitmap& Picture, QWidget* PreviewWindow,
                            QWidget* parent = nullptr);
  ~TAdaptiveSmoothFilterForm() override;

  // The dialog's settings: strength, size 3, 5 or 7, filtering on the doubled picture.
  int Strength() const;
  int FilterSize() const;
  bool DoubleSize() const;
  bool NeedsPreview() const { return needs_preview_; }
  bool HasSavedPixels() const { return saved_ != nullptr; }

  // Raise "Invalid filter strength" when the strength box holds no valid value; the
  // buttons show that through the program's error display.
  void PreviewButtonClick();
  void OKBtnClick();

  void done(int r) override;

  TIntegerEdit* FilterStrengthEdit = nullptr;
  QButtonGroup* FilterSizeRadioGroup = nullptr;  // 0 "3 x 3", 1 "5 x 5", 2 "7 x 7"
  QCheckBox* DoubleSizeCheckBox = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* PreviewButton = nullptr;
  QPushButton* CancelBtn = nullptr;
  QFrame* Bevel1 = nullptr;

 private:
  void FilterModified();
  void RestoreSavedPixels();

  TLinearBitmap& picture_;
  QPointer<QWidget> preview_window_;
  // The unfiltered picture once a preview was made, with its size and palette, so that
  // a preview that failed half-way is undone as well.
  std::unique_ptr<TLinearBitmap> saved_;
  bool needs_preview_ = true;
};

// The noise reduction command: true when closed with OK (the picture is then filtered);
// otherwise the picture is as it was.
bool RunNoiseReduction(TLinearBitmap& Picture, QWidget* PreviewWindow, QWidget* Parent = nullptr);

}  // namespace tweenix
