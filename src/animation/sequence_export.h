#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "animation/frame_export.h"
#include "animation/frame_renderer.h"
#include "foundation/linear_bitmap.h"
#include "project/sequence.h"

namespace tweenix {

// What a sequence's step contributes to the clip, found when the run is checked.
struct TSequenceStepPlan {
  std::string Project;  // the project file to open
  int Frames = 0;       // the project's frames in playing order
  int Hold = 0;         // copies of its last frame after them
  // Its first frame is the frame the step before ended on: both show the same picture (the
  // same file, or another file of the same content) at that picture's own size, a morph's
  // copy of it or a warp's unmoved end.
  bool SkipFirst = false;
  int Width = 0;  // its frames' size before fitting
  int Height = 0;
  bool Grey = false;  // drawn from 8-bit grey pictures
};

struct TOpenSequenceStep;

// A sequence ready to draw: every step read and checked. One step is held open at a time
// (the one checked or drawn last), so memory does not grow with the number of steps; a
// picture the next step shares with it is taken over rather than read again.
class TSequenceRun {
 public:
  // Reads each step's project and pictures and checks its points and triangles; a step
  // that fails raises "Step N (project): reason" before any frame is drawn.
  TSequenceRun(const TSequence& Sequence, const std::string& SequenceFile);
  ~TSequenceRun();
  TSequenceRun(const TSequenceRun&) = delete;
  TSequenceRun& operator=(const TSequenceRun&) = delete;

  int Width = 0;  // the clip's frame size
  int Height = 0;
  TColor Background = DefaultFrameBackground;
  // The renderer's drawing threads: one per core, as a project's export draws.
  int Threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 64u));
  std::vector<TSequenceStepPlan> Steps;
  // Every step is grey and no coloured background shows around a fitted one: the clip is
  // written as 8-bit grey frames, as a project of grey pictures is.
  bool Grey = false;

  // The clip's frames in playing order, holds included.
  int FrameCount() const;
  // Draws the frames in playing order; with Loop, back again without repeating either
  // end. Each frame, fitted to Width x Height, goes to Emit, which returns false to stop;
  // the frame lives only for the call (what is kept must be copied) and Emit must not draw
  // on this run: one run draws at a time.
  void Render(bool Loop, const std::function<bool(const TLinearBitmap&)>& Emit) const;
  // Draws clip frame Index (0 = first in playing order).
  TLinearBitmap RenderFrame(int Index) const;

 private:
  struct TItem {
    int Step;
    int Index;  // in the step's playing order
  };
  std::vector<TItem> Items(bool Loop) const;
  void Draw(const std::vector<TItem>& Items,
            const std::function<bool(const TLinearBitmap&)>& Emit) const;
  void OpenForDrawing(int Step) const;

  // Per step, which picture of the step before (1 or 2) each of its pictures is, or 0.
  std::vector<std::array<int, 2>> Shared_;
  mutable std::mutex OpenLock_;
  mutable std::unique_ptr<TOpenSequenceStep> Open_;
};

// Frame of another size scaled to fit Width x Height (its proportions kept) and centred on
// Background; a frame of the size already comes back as a copy.
TLinearBitmap FitFrame(const TLinearBitmap& Frame, int Width, int Height, TColor Background);

// Writes the whole clip through an export that is not open yet, as the project export
// does: opened for the clip's size, frames written while the next is drawn, finished.
// Returns false when the user cancelled (a compressor's options, or Cancelled turning
// true); the target then stays as it was.
bool ExportSequence(const TSequenceRun& Run, TFrameExport& Export,
                    const std::function<void(int Written, int ToWrite)>& Progress = {},
                    const std::function<bool()>& Cancelled = {});

}  // namespace tweenix
