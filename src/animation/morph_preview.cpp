#include "animation/morph_preview.h"

#include <algorithm>
#include <exception>

#include "project/project_rules.h"

namespace tweenix {

TPreviewResult RenderPreview(const TPreviewRequest& Request) {
  TPreviewResult result;
  result.Position = std::clamp(Request.Position, 0, PreviewSteps);
  try {
    TAnimDef project = Request.Project;
    std::vector<TImagePicture> windows;
    if (Request.Image1) windows.push_back({1, Request.Image1.get()});
    if (Request.Image2) windows.push_back({2, Request.Image2.get()});
    TMeshProblem problem;
    if (Request.Checked) {
      problem.Message = Request.Problem;
      problem.Point = Request.ProblemPoint;
    } else {
      problem = FindMeshProblem(project, windows);
    }
    if (!problem.Message.empty()) {
      result.Message = problem.Message;
      result.ProblemPoint = problem.Point;
      return result;
    }
    const TRunPictures pictures =
        ChooseRunPictures(project.AnimType, Request.Image1.get(), Request.Image2.get());
    project.Frames = PreviewSteps + 1;
    TFrameRenderer renderer(Request.Background);
    renderer.Threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    renderer.PrepareFrames(project, *pictures.A, *pictures.B, false);
    renderer.CurrentFrame = PreviewSteps - result.Position;
    renderer.RenderFrame();
    result.Frame = std::make_shared<const TLinearBitmap>(renderer.FrameBuffer());
    for (int i = 1; i <= project.PointCount; ++i) {
      const TFrameVertex v = renderer.Vertex(renderer.CurrentFrame, i);
      result.Vertices.emplace_back(v.X / renderer.ScaleX, v.Y / renderer.ScaleY);
    }
    result.Triangles.assign(project.Triangles.begin(),
                            project.Triangles.begin() + project.TriangleCount);
  } catch (const std::exception& e) {
    result.Frame.reset();
    result.Message = e.what();
  }
  return result;
}

// worker_ is the last member, so the lock and the mailbox exist before the thread starts and
// outlive it.
TMorphPreview::TMorphPreview(TDone Done)
    : done_(std::move(Done)), worker_([this](std::stop_token stop) { Work(stop); }) {}

// The jthread joins after this body, so destruction waits for a render or callback in progress;
// the callback must not wait for the destroying thread.
TMorphPreview::~TMorphPreview() {
  worker_.request_stop();
  wake_.notify_all();
}

uint64_t TMorphPreview::Request(TPreviewRequest Request) {
  uint64_t serial;
  {
    std::lock_guard guard(lock_);
    pending_ = std::move(Request);
    // Set together with pending_ under one lock, so the worker pairs them correctly. If 2 and 3
    // arrive while 1 renders, the callback sees 1 and 3.
    serial = pending_serial_ = ++serial_;
  }
  wake_.notify_all();
  return serial;
}

int TMorphPreview::RenderedCount() const {
  std::lock_guard guard(lock_);
  return rendered_;
}

bool TMorphPreview::Idle() const {
  std::lock_guard guard(lock_);
  return !busy_ && !pending_;
}

void TMorphPreview::Work(std::stop_token stop) {
  for (;;) {
    TPreviewRequest request;
    uint64_t serial;
    {
      std::unique_lock guard(lock_);
      // False comes back only when a stop was requested and nothing is pending.
      if (!wake_.wait(guard, stop, [this] { return pending_.has_value(); })) return;
      request = std::move(*pending_);
      pending_.reset();
      serial = pending_serial_;
      busy_ = true;
    }
    TPreviewResult result = RenderPreview(request);
    result.Serial = serial;
    {
      std::lock_guard guard(lock_);
      ++rendered_;
    }
    // Called without the lock, so the callback may call Request; Idle stays false until it
    // returns. An exception leaving it would end the program.
    if (!stop.stop_requested() && done_) done_(std::move(result));
    std::lock_guard guard(lock_);
    busy_ = false;
  }
}

}  // namespace tweenix
