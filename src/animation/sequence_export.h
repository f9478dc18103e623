#pragma once

#include <functional>
#include <string>
#include <vector>

#include "animation/frame_export.h"
#include "animation/frame_renderer.h"
#include "foundation/linear_bitmap.h"
#include "project/sequence.h"

namespace tweenix {

// What a sequence's step contributes to the clip, found when the run is checked.
struct TSequenceStepPlan {
  std::string Project;     // the project file to open
  int Frames = 0;          // the project's frames in playing order
  int Hold = 0;            // copies of its last frame after them
  bool SkipFirst = false;  // begins on the picture the step before ended on
  int Width = 0;           // its frames' size before fitting
  int Height = 0;
};

// A sequence ready to draw: every step read and checked, nothing held but the plan. Each
// step's pictures are loaded while its frames are drawn and released after, so memory
// does not grow with the number of steps.
class TSequenceRun {
 public:
  // Reads each step's project and pictures and checks its points and triangles; a step
  // that fails raises "Step N (project): reason" before any frame is drawn.
  TSequenceRun(const TSequence& Sequence, const std::string& SequenceFile);

  int Width = 0;  // the clip's frame size
  int Height = 0;
  TColor Background = DefaultFrameBackground;
  int Threads = 1;  // the renderer's drawing threads
  std::vector<TSequenceStepPlan> Steps;

  // The clip's frames in playing order, holds included.
  int FrameCount() const;
  // Draws the frames in playing order; with Loop, back again without repeating either
  // end. Each frame, fitted to Width x Height, goes to Emit, which returns false to stop.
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
};

// Frame of another size scaled to fit Width x Height (its proportions kept) and centred on
// Background; a frame of the size already passes unchanged.
TLinearBitmap FitFrame(const TLinearBitmap& Frame, int Width, int Height, TColor Background);

// Writes the whole clip through an export that is not open yet, as the project export
// does: opened for the clip's size, frames written while the next is drawn, finished.
// Returns false when the user cancelled (a compressor's options, or Cancelled turning
// true); the target then stays as it was.
bool ExportSequence(const TSequenceRun& Run, TFrameExport& Export,
                    const std::function<void(int Written, int ToWrite)>& Progress = {},
                    const std::function<bool()>& Cancelled = {});

}  // namespace tweenix
