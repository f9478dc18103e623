#pragma once

#include <QDialog>
#include <QImage>
#include <QTimer>
#include <memory>
#include <vector>

#include "animation/frame_export.h"
#include "animation/frame_renderer.h"

class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QWidget;

namespace tweenix {

enum TAnimMode { amRun, amTest, amSave };

// The animation window: plays, steps or exports the frames of the current morph. Playing
// is event driven: each 50 ms tick renders and shows at most one frame, so the window and
// its buttons stay responsive throughout. Saving ticks as fast as the writer thread takes
// the frames.
class TAnimForm : public QDialog {
  Q_OBJECT
 public:
  explicit TAnimForm(QWidget* parent = nullptr);
  ~TAnimForm() override;

  // Prepares the frames, lays out the window and shows it modally; releases the renderer
  // (and the export, which finishes its output) when it returns. Export is used in
  // amSave only and must be open.
  void Run(const TAnimDef& AnimDef, const TLinearBitmap& A, const TLinearBitmap& B, TAnimMode Mode,
           TFrameExport* Export = nullptr);
  // Everything of Run except the modal loop, for callers that drive the window themselves.
  void Prepare(const TAnimDef& AnimDef, const TLinearBitmap& A, const TLinearBitmap& B,
               TAnimMode Mode, TFrameExport* Export = nullptr);
  // Plays (amRun) or shows on the slider (amTest) frames drawn elsewhere, such as a
  // sequence's clip: Frames in playing order, 24-bit, outliving the run.
  void RunClip(const std::vector<TLinearBitmap>& Frames, TAnimMode Mode);
  void PrepareClip(const std::vector<TLinearBitmap>& Frames, TAnimMode Mode);

  // Shown in the title beside the program's name and the frame counter.
  QString ProjectName;

  TFrameRenderer Renderer;
  int Step = 1;
  bool Playing = false;
  bool Saving = false;
  bool CloseRequested = false;
  bool Looping = false;
  int Ticks = 0;
  QRect FrameRect;

  QPushButton* PlayButton = nullptr;
  QPushButton* PlayLoopButton = nullptr;
  QPushButton* StopButton = nullptr;
  QPushButton* CloseButton = nullptr;
  QLabel* StatusLabel = nullptr;
  QSlider* Slider = nullptr;
  QTimer Timer;

  // Starts a play; loop turns at both ends.
  void PlayAnim(bool loop);
  void StopAnim() { Playing = false; }
  void RequestClose();
  // Frames shown since the last play started, in order (for tests and the status).
  const std::vector<int>& ShownFrames() const { return shown_; }

  // The size a Frame is shown at in Room: reduced to fit keeping its aspect, never
  // enlarged; at 1:1 (Actual) the frame's own size.
  static QSize FittedFrameSize(QSize Frame, QSize Room, bool Actual = false);
  // Shows frames at 1:1 (panned by dragging) instead of fitted to the screen.
  void SetActualSize(bool Actual);
  bool ActualSize() const { return actual_size_; }
  QMenu* ZoomMenu = nullptr;

 signals:
  void PlayFinished();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  void Tick();
  bool KeepPlaying() const;
  void FinishPlay();
  void ShowFrame(int frame);
  void SliderMoved(int position);
  // Title and status label after the shown frame changed.
  void ShowCounter();
  // Where a frame comes in playing order, from 1.
  int PlayingNumber(int frame) const;
  // The run panel's least width: its buttons and the longest status its label will show.
  int PanelWidth();
  // Window size and frame place for the frame size, the mode and the zoom.
  void LayOut();
  // One frame in playing order (Delta +1 or -1), or to an end.
  void StepFrame(int Delta);
  void GoToEnd(bool Last);
  // The rest of Prepare once the frames are known.
  void PrepareWindow();
  // The shown frame's source: the renderer, or the clip (numbered as the renderer of a
  // morph from picture 1 would be: the last frame first).
  bool Ready() const;
  void DrawCurrent();
  const TLinearBitmap& CurrentBuffer() const;
  const std::vector<TLinearBitmap>* Clip_ = nullptr;

  QWidget* TopPanel = nullptr;
  TAnimMode Mode_ = amRun;
  TFrameExport* Export_ = nullptr;
  // While saving, frames are written on a thread of their own as the next is drawn.
  std::unique_ptr<TFrameExport::TPipeline> Pipe_;
  int Submitted_ = 0;
  bool auto_start_pending_ = false;
  bool prepared_ = false;
  QImage frame_image_;
  // The shown frame reduced for the window, and which frame it is.
  TLinearBitmap reduced_;
  int reduced_frame_ = -1;
  bool actual_size_ = false;
  QPoint pan_;  // at 1:1: the frame's top left against the room's
  QPoint drag_from_;
  std::vector<int> shown_;
};

}  // namespace tweenix
