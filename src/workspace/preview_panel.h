#pragma once

#include <QDockWidget>
#include <QImage>
#include <functional>
#include <memory>

#include "animation/morph_preview.h"

class QCheckBox;
class QLabel;
class QSlider;

namespace tweenix {

class TPreviewView;

// The morph at a chosen position, kept up to date while points are placed. Frames are
// rendered on a worker thread from copies of the project and the pictures; while it is
// busy only the newest change waits, so the editing never waits for the preview.
class TPreviewPanel : public QDockWidget {
  Q_OBJECT
 public:
  // What the preview shows: the live project and pictures (either may be missing).
  struct TSource {
    const TAnimDef* Project = nullptr;
    const TLinearBitmap* Image1 = nullptr;
    const TLinearBitmap* Image2 = nullptr;
  };

  explicit TPreviewPanel(QWidget* parent = nullptr);
  ~TPreviewPanel() override;

  std::function<TSource()> Source;

  // The project or a picture changed: the preview asks for a new frame once the
  // current event is handled (several changes in one event make one request).
  void ProjectChanged();

  // Settings: visibility, slider and mesh (the main window keeps the dock's place).
  void LoadSettings();
  void SaveSettings() const;

  QSlider* PositionSlider = nullptr;
  QCheckBox* MeshBox = nullptr;

  // The newest frame or message shown, and the image shown for it.
  const TPreviewResult& Shown() const { return shown_; }
  const QImage& ShownImage() const { return shown_image_; }
  uint64_t LastRequest() const { return last_request_; }
  int RenderedCount() const { return preview_->RenderedCount(); }
  // Nothing waits and the newest request is on screen.
  bool UpToDate() const;

 signals:
  void FrameShown();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Send();
  void Receive(TPreviewResult result, QImage image);
  // A copy of Live that the worker may read; the old copy while the picture is unchanged.
  static std::shared_ptr<const TLinearBitmap> Snapshot(std::shared_ptr<const TLinearBitmap> cached,
                                                       const TLinearBitmap* live);
  // A copy of Live reduced to Width x Height, for pictures larger than the panel shows:
  // the old copy while the picture (known by a checksum) and the size are unchanged.
  struct TReduced {
    std::shared_ptr<const TLinearBitmap> Picture;
    uint64_t Checksum = 0;
  };
  static void Reduce(TReduced& Cache, const TLinearBitmap* Live, int Width, int Height);

 public:
  // The largest frame the panel renders: its view's size in device pixels, at least
  // 1024 x 1024 and rounded up, so that small changes of the panel keep the reduced copies.
  QSize RenderBox() const;

 private:
  TPreviewView* view_ = nullptr;
  std::shared_ptr<const TLinearBitmap> image1_, image2_;
  TReduced reduced1_, reduced2_;
  TPreviewResult shown_;
  QImage shown_image_;
  uint64_t last_request_ = 0;
  bool send_queued_ = false;
  std::unique_ptr<TMorphPreview> preview_;
};

}  // namespace tweenix
