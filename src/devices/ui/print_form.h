#pragma once

#include <QDialog>
#include <QPoint>
#include <functional>
#include <memory>

#include "devices/print_layout.h"

class QCheckBox;
class QFrame;
class QLabel;
class QPrinter;
class QSpinBox;
class QToolButton;
class QPushButton;

namespace tweenix {

class TLinearBitmap;
class TPrintImageShape;

// The print window: a preview of the printer's page with the picture's place and size,
// set by percent, centring, fitting or dragging. Created for each use.
class TPrintForm : public QDialog {
  Q_OBJECT
 public:
  explicit TPrintForm(QWidget* parent = nullptr);
  ~TPrintForm() override;

  // True when the picture was printed.
  bool Execute(const TLinearBitmap& Picture);
  // The steps of Execute before the modal loop, for tests: takes the picture at 100 %,
  // centred, and reads the printer.
  void Prepare(const TLinearBitmap& Picture);

  void FormShow();
  void FormResize();
  void SizeEditChange();
  void CenterCheckBoxClick();
  void FitButtonClick();
  void PrinterSetupButtonClick();
  void PrintButtonClick();

  QPrinter& Printer() { return *Printer_; }

  // Runs the platform's print dialog on the printer; false when cancelled. Tests replace it.
  std::function<bool(QPrinter&)> RunPrintDialog;

  const TLinearBitmap* Bitmap = nullptr;
  TPrintLayout Layout;
  int DownX = 0;
  int DownY = 0;
  int DownSize = 0;

  QToolButton* PrintButton = nullptr;
  QToolButton* PrinterSetupButton = nullptr;
  QToolButton* CloseButton = nullptr;
  QSpinBox* SizeEdit = nullptr;
  QPushButton* FitButton = nullptr;
  QCheckBox* CenterCheckBox = nullptr;
  QCheckBox* HighQualityResizeCheckBox = nullptr;
  QCheckBox* CheckBoxColorMatching = nullptr;
  QWidget* PreviewPanel = nullptr;
  QFrame* PagePanel = nullptr;
  QFrame* ImageShape = nullptr;
  QLabel* SizeLabel = nullptr;

  // The margin around the page inside the preview.
  static constexpr int PreviewMargin = 16;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  // Moves the picture by the mouse's offset from where the drag began.
  void ImageDrag(QPoint At);
  std::unique_ptr<QPrinter> Printer_;
  TPrintImageShape* Shape_ = nullptr;  // ImageShape, which draws the picture
};

// Prints the picture through the print window; false when there is no picture or nothing
// was printed.
bool PrintImage(const TLinearBitmap& Bitmap, QWidget* Parent = nullptr);

}  // namespace tweenix
