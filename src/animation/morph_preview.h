#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "animation/frame_renderer.h"
#include "foundation/linear_bitmap.h"
#include "project/anim_def.h"

namespace tweenix {

// Positions of the preview slider: 0 shows image 1's layout and colours, PreviewSteps
// image 2's.
constexpr int PreviewSteps = 100;

// What one preview frame is made from: a copy of the project and of the pictures, so
// the editing can go on while it renders.
struct TPreviewRequest {
  TAnimDef Project;  // points and settings; the mesh is built from the points
  std::shared_ptr<const TLinearBitmap> Image1;  // either may be missing
  std::shared_ptr<const TLinearBitmap> Image2;
  int Position = PreviewSteps / 2;
  TColor Background = DefaultFrameBackground;
  // The caller checked the points against the full pictures and built the mesh, then
  // moved the points onto reduced copies of them: the frame is drawn as it is, or
  // Problem (with ProblemPoint) is the answer. Reduced points may meet where the full
  // ones do not, so they are not checked again.
  bool Checked = false;
  std::string Problem;
  int ProblemPoint = 0;
};

struct TPreviewResult {
  uint64_t Serial = 0;
  int Position = 0;
  std::shared_ptr<const TLinearBitmap> Frame;  // missing when Message says why
  std::string Message;
  int ProblemPoint = 0;  // the pair the message names, or 0
  // The mesh as it lies in the frame: each pair's place and the triangles.
  std::vector<std::pair<double, double>> Vertices;
  std::vector<TTriangle> Triangles;
};

// The frame a request asks for: the same frame as a run of PreviewSteps + 1 frames
// shows at frame PreviewSteps - Position, or why there is none.
TPreviewResult RenderPreview(const TPreviewRequest& Request);

// Renders preview requests on a worker thread of its own. Only the newest request
// waiting is rendered; older ones are dropped unseen. Done is called on the worker
// thread with each finished frame.
class TMorphPreview {
 public:
  using TDone = std::function<void(TPreviewResult)>;
  explicit TMorphPreview(TDone Done);
  ~TMorphPreview();
  TMorphPreview(const TMorphPreview&) = delete;
  TMorphPreview& operator=(const TMorphPreview&) = delete;

  // Queues the request in place of any still waiting; its serial number.
  uint64_t Request(TPreviewRequest Request);
  // Frames rendered so far.
  int RenderedCount() const;
  // Nothing waiting and nothing being rendered.
  bool Idle() const;

 private:
  void Work(std::stop_token stop);

  TDone done_;
  mutable std::mutex lock_;
  std::condition_variable_any wake_;
  std::optional<TPreviewRequest> pending_;
  uint64_t serial_ = 0;
  uint64_t pending_serial_ = 0;
  bool busy_ = false;
  int rendered_ = 0;
  std::jthread worker_;
};

}  // namespace tweenix
