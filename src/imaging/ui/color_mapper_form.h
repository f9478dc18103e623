#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QSlider>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/linear_bitmap.h"
#include "imaging/color_mapper.h"

class QCheckBox;
class QComboBox;
class QFileDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;

namespace tweenix {

class TFloatEdit;
class TMapPreviewWorker;

// A vertical track bar whose ticks sit at chosen positions, on both sides.
class TTrackBar : public QSlider {
  Q_OBJECT
 public:
  explicit TTrackBar(QWidget* parent = nullptr);
  void ClearTicks();
  void SetTick(int position);
  const std::vector<int>& Ticks() const { return ticks_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<int> ticks_;
};

// A panel that shows an off-screen picture and hands its mouse events to the form.
class TMapperPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TMapperPanel(QWidget* parent = nullptr);
  QImage Buffer;
  std::function<void(QMouseEvent*)> OnMouseDown, OnMouseMove, OnMouseUp;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// The colour mapper. One form serves the whole run so that the preset, the parameters,
// the maps and the options stay from one use to the next. A preview maps the committed
// pixels into a second block on a worker thread; only the newest request is shown, and
// the committed block is never written until Apply or OK.
class TColorMapperForm : public QDialog {
  Q_OBJECT
 public:
  explicit TColorMapperForm(QWidget* parent = nullptr);
  ~TColorMapperForm() override;

  // Reading and writing "SimpleColorMapper"; the workspace plugs in the settings file.
  static std::function<bool()> ReadSimpleMode;
  static std::function<void(bool)> WriteSimpleMode;

  // Hands the form the picture and the window that shows it (may be null), as showing
  // the form does.
  void FormShow(TLinearBitmap& Picture, QWidget* PreviewWindow);

  // Handlers, named after their controls.
  void PresetBoxChange();
  void PlaneSelectorChange();
  void FloatEdit1ChangeValue();
  void FloatEdit2ChangeValue();
  void TrackBar1Change();
  void TrackBar2Change();
  void PreviewButtonClick();
  void ApplyButtonClick();
  void OkButtonClick();
  void CancelButtonClick();
  void SmoothButtonClick();
  void AutoButtonClick();
  void LoadButtonClick();
  void SaveButtonClick();
  void WindowModeButtonClick();
  void LogHistogramCheckBoxClick();
  void AutoPreviewCheckClick();
  void MapImageMouseDown(int X, int Y, Qt::MouseButton Button);
  void MapImageMouseMove(int X, int Y, bool LeftDown);
  void MapImageMouseUp();
  void DeleteSelectedCurvePoint();
  // Loads or saves CurrentMap without a file dialog; errors reach the error display and
  // leave the map as it was.
  bool LoadMapFile(const QString& FileName);
  bool SaveMapFile(const QString& FileName);

  // Waits for the preview under way and shows the newest one at once.
  void WaitForPreview();

  void done(int r) override;

  // State the tests and the main window look at.
  const TColorMap& CurrentMap() const;
  const TMapperMaps& Maps() const { return maps_; }
  int Plane() const { return plane_; }
  bool LuminanceMode() const { return target_ != nullptr; }
  bool Applied() const { return applied_; }
  bool Compact() const { return compact_; }
  const THistogram& Histogram() const { return histogram_; }
  const TCurvePoints& CurvePoints() const { return curve_points_; }
  int SelectedCurvePoint() const { return selected_point_; }
  long double Param1() const { return param1_; }
  long double Param2() const { return param2_; }
  // Previews requested and shown since the form was made (for the preview bench).
  uint64_t PreviewsShown() const { return previews_shown_; }

  QGroupBox* GroupBox1 = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QGroupBox* GroupBox3 = nullptr;
  QLabel* HistogramInfoLabel = nullptr;
  TMapperPanel* HistogramFrame = nullptr;
  TMapperPanel* MapFrame = nullptr;
  QLabel* GrayscaleImage1 = nullptr;
  QLabel* GrayscaleImage2 = nullptr;
  QComboBox* PresetBox = nullptr;
  QLabel* ToolLabel1 = nullptr;
  QLabel* ToolLabel2 = nullptr;
  TFloatEdit* FloatEdit1 = nullptr;
  TFloatEdit* FloatEdit2 = nullptr;
  QLabel* ExpressionErrorLabel = nullptr;
  TTrackBar* TrackBar1 = nullptr;
  TTrackBar* TrackBar2 = nullptr;
  QPushButton* SmoothButton = nullptr;
  QPushButton* LoadButton = nullptr;
  QPushButton* SaveButton = nullptr;
  QPushButton* AutoButton = nullptr;
  QCheckBox* NormalizeColorRangeBox = nullptr;
  QLabel* ColorPlaneLabel = nullptr;
  QComboBox* PlaneSelector = nullptr;
  QCheckBox* LogHistogramCheckBox = nullptr;
  QCheckBox* AutoPreviewCheck = nullptr;
  QFrame* Bevel1 = nullptr;
  QLabel* MouseLabel1 = nullptr;
  QLabel* MouseLabel2 = nullptr;
  QPushButton* OkButton = nullptr;
  QPushButton* ApplyButton = nullptr;
  QPushButton* CancelButton = nullptr;
  QPushButton* PreviewButton = nullptr;
  QPushButton* WindowModeButton = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TColorMap& Current();
  void BuildMap();
  void ExpressionChanged();
  void ShowExpressionError();
  void SetupTrackBar(TTrackBar* bar, TFloatEdit* edit, long double& param, double scale,
                     const std::vector<double>& ticks);
  void TrackBarChange(TTrackBar* bar, TFloatEdit* edit, long double& param, double scale);
  void MovePoint(int X, int Level);
  void CurveChanged();
  void AutoPreview();
  void ApplyMaps();
  void RequestPreview();
  void PreviewReady(uint64_t generation, std::unique_ptr<uint8_t[]> picture_block,
                    std::unique_ptr<uint8_t[]> target_block);
  void ShowPreview(std::unique_ptr<uint8_t[]> picture_block,
                   std::unique_ptr<uint8_t[]> target_block);
  void StopPreviews();
  void Commit();
  void RestoreCommitted();
  void EndLuminanceMode();
  void FormClose();
  void CommittedHistogram(THistogram& histogram) const;
  const uint8_t* CommittedPixels() const;
  void RepaintPreviewWindow();
  void DrawHistogram();
  void DrawHistogramImage();
  void DrawMapView();
  void ShowLevel(int X);
  void Relayout();
  QString MapFileDialog(bool save);

  TMapperMaps maps_;
  int plane_ = kPlaneAll;
  TLinearBitmap* picture_ = nullptr;  // the caller's picture, or the YCbCr working copy
  TLinearBitmap* target_ = nullptr;   // luminance mode: the caller's picture
  TLinearBitmap ycc_;                 // luminance mode: the working copy
  QPointer<QWidget> preview_window_;
  // The committed blocks while a preview block is shown in their place; null while the
  // picture shows its committed pixels.
  std::unique_ptr<uint8_t[]> saved_pixels_;
  std::unique_ptr<uint8_t[]> saved_target_pixels_;
  THistogram histogram_;
  THistogram committed_histogram_;
  QImage histogram_image_;
  TCurvePoints curve_points_;
  int selected_point_ = 0;
  int last_x_ = 0, last_y_ = 0;
  long double param1_ = 0, param2_ = 0;
  double scale1_ = 1, scale2_ = 1;
  bool applied_ = false;
  bool map_changed_ = false;
  bool compact_ = false;
  bool tracking_ = false;
  bool setting_up_ = false;  // the program sets the boxes; their handlers wait
  int preset_ = -1;
  QString map_folder_;
  std::unique_ptr<TMapPreviewWorker> worker_;
  uint64_t requested_ = 0;
  uint64_t previews_shown_ = 0;
};

// The colour mapper command: false at once for a picture without an image; otherwise the
// dialog runs and true means OK or Apply was pressed. The form is made on first use and
// kept for the run.
bool RunColorMapper(TLinearBitmap& Picture, QWidget* PreviewWindow, QWidget* Parent = nullptr);

// The form RunColorMapper uses, made when first needed.
TColorMapperForm& ColorMapperForm(QWidget* Parent = nullptr);

}  // namespace tweenix
