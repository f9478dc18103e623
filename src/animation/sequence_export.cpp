#include "animation/sequence_export.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "animation/timing_curves.h"
#include "formats/builtin_loaders.h"
#include "foundation/picture_limits.h"
#include "foundation/texts.h"
#include "imaging/resize.h"
#include "project/project_file.h"
#include "project/project_rules.h"

namespace tweenix {

// A step opened for drawing: its project, pictures and a prepared renderer. Pictures are
// shared so that the next step can take over one it names too.
struct TOpenSequenceStep {
  int Step = -1;
  TAnimDef AnimDef;
  TProjectImages Names;
  std::array<std::shared_ptr<TLinearBitmap>, 2> Images;
  std::array<std::string, 2> Canonical;
  TRunPictures Pictures;
  std::unique_ptr<TFrameRenderer> Renderer;
};

namespace {

using TOpenStep = TOpenSequenceStep;

std::string Canonical(const std::string& Name) {
  std::error_code ec;
  const auto path = std::filesystem::weakly_canonical(Name, ec);
  return ec ? Name : path.string();
}

bool SameContent(const TLinearBitmap& A, const TLinearBitmap& B) {
  if (A.Width != B.Width || A.Height != B.Height || A.PixelFormat != B.PixelFormat ||
      A.Size != B.Size || !A.Map || !B.Map)
    return false;
  if ((A.Palette != nullptr) != (B.Palette != nullptr) || (A.Palette && *A.Palette != *B.Palette))
    return false;
  return std::memcmp(A.Map.get(), B.Map.get(), static_cast<size_t>(A.Size)) == 0;
}

// Runs Work for step Number, its failures named "Step N (project): reason".
template <typename F>
void InStep(int Number, const std::string& Project, F Work) {
  try {
    try {
      Work();
    } catch (const EProjectDamaged& e) {
      throw Exception(e.Reason);
    }
  } catch (const Exception& e) {
    throw Exception(FmtLoadStr(sSequenceStepFailed, Number, Project.c_str(), e.what()));
  }
}

// Opens step Step (0-based). Offered are the pictures of the step before that may be taken
// over: one of the same file, or of the same content, is not read again (or is dropped once
// read). Shared tells which offered picture (1, 2) each picture of the step became, or 0.
std::unique_ptr<TOpenStep> OpenStep(const std::string& Project, int Step, TColor Background,
                                    const TOpenStep* Offered, std::array<int, 2>& Shared) {
  auto step = std::make_unique<TOpenStep>();
  step->Step = Step;
  Shared = {0, 0};
  InStep(Step + 1, Project, [&] {
    step->Names = LoadAnimDef(step->AnimDef, Project);
    const int type = step->AnimDef.AnimType;
    const int needed = (type == 2 || type == 4) ? 1 : (type == 3 || type == 5) ? 2 : 0;
    RegisterBuiltinLoaders();
    for (int image : {1, 2}) {
      if (needed != 0 && needed != image) continue;
      const std::string& name = image == 1 ? step->Names.Name1 : step->Names.Name2;
      if (name.empty()) throw Exception(FmtLoadStr(sAnimTypeNeedsImage, type, image));
      auto& slot = step->Images[static_cast<size_t>(image - 1)];
      auto& shared = Shared[static_cast<size_t>(image - 1)];
      step->Canonical[static_cast<size_t>(image - 1)] = Canonical(name);
      // A morph of one file to itself keeps two pictures: the renderer draws the ends of a
      // run on one picture rather than copying them.
      auto takes = [&](int k) {
        const auto& other = step->Images[static_cast<size_t>(2 - image)];
        return Offered && Offered->Images[static_cast<size_t>(k - 1)] &&
               Offered->Images[static_cast<size_t>(k - 1)] != other;
      };
      for (int k : {1, 2})
        if (!slot && takes(k) &&
            Offered->Canonical[static_cast<size_t>(k - 1)] ==
                step->Canonical[static_cast<size_t>(image - 1)]) {
          slot = Offered->Images[static_cast<size_t>(k - 1)];
          shared = k;
        }
      if (slot) continue;
      auto picture = std::make_shared<TLinearBitmap>();
      try {
        picture->LoadFromFile(name);
      } catch (Exception& e) {
        e.SetMessage(FmtLoadStr(sProjectPictureFailed, image, e.Message().c_str()));
        throw;
      }
      for (int k : {1, 2})
        if (!shared && takes(k) &&
            SameContent(*picture, *Offered->Images[static_cast<size_t>(k - 1)])) {
          picture = Offered->Images[static_cast<size_t>(k - 1)];
          shared = k;
        }
      slot = std::move(picture);
    }
    std::vector<TImagePicture> windows;
    if (step->Images[0]) windows.push_back({1, step->Images[0].get()});
    if (step->Images[1]) windows.push_back({2, step->Images[1].get()});
    CheckAndTriangulate(step->AnimDef, windows);
    step->Pictures = ChooseRunPictures(type, step->Images[0].get(), step->Images[1].get());
    step->Renderer = std::make_unique<TFrameRenderer>(Background);
    step->Renderer->PrepareFrames(step->AnimDef, *step->Pictures.A, *step->Pictures.B, false);
  });
  return step;
}

// The picture (1 or 2) that a step's first or last frame in playing order is, at the
// picture's own size: a morph's end copied from it, or a warp's unmoved end; 0 for none.
int EndPicture(const TOpenStep& Step, bool First) {
  const TFrameRenderer& r = *Step.Renderer;
  const int type = Step.AnimDef.AnimType;
  const int frame = First ? r.StartFrame : r.StartFrame + r.Step * r.LastFrame;
  int image = 0;
  if (type < 2 || type > 5) {
    // Frame 0 is picture 2, the last frame picture 1, where the timing puts them there.
    if (frame == 0 && r.StartCopyFrame == 0) image = 2;
    if (frame == r.LastFrame && r.EndCopyFrame == r.LastFrame) image = 1;
  } else {
    const TFrameTiming timing(Step.AnimDef, r.LastFrame, type == 0 || type == 2 || type == 5);
    const int own = (type == 2 || type == 4) ? 1 : 2;
    // A warp of picture 1 leaves it unmoved at its last frame, one of picture 2 at frame 0.
    if (own == 1 && frame == r.LastFrame && timing.Shape(frame) == 1) image = 1;
    if (own == 2 && frame == 0 && timing.Shape(frame) == 0) image = 2;
  }
  if (image == 0) return 0;
  const TLinearBitmap& picture = *Step.Images[static_cast<size_t>(image - 1)];
  const TLinearBitmap& buffer = r.FrameBuffer();
  return picture.Width == buffer.Width && picture.Height == buffer.Height ? image : 0;
}

TLinearBitmap GreyFrame(const TLinearBitmap& Frame) {
  TLinearBitmap grey;
  grey.New(Frame.Width, Frame.Height, pf8bit);
  *grey.Palette = GrayPal;
  for (int y = 0; y < Frame.Height; ++y) {
    const uint8_t* src = Frame.ScanLine(y);
    uint8_t* dst = grey.ScanLine(y);
    for (int x = 0; x < Frame.Width; ++x) dst[x] = src[3 * x];
  }
  return grey;
}

bool IsGrey(TColor Colour) {
  return (Colour & 0xFF) == ((Colour >> 8) & 0xFF) && (Colour & 0xFF) == ((Colour >> 16) & 0xFF);
}

}  // namespace

TLinearBitmap FitFrame(const TLinearBitmap& Frame, int Width, int Height, TColor Background) {
  TLinearBitmap fitted;
  if (Frame.Width == Width && Frame.Height == Height) {
    fitted.Assign(Frame);
    return fitted;
  }
  // The largest size with the frame's proportions that fits, rounded to the nearest pixel.
  const double scale = std::min(static_cast<double>(Width) / Frame.Width,
                                static_cast<double>(Height) / Frame.Height);
  const int w = std::clamp(static_cast<int>(Frame.Width * scale + 0.5), 1, Width);
  const int h = std::clamp(static_cast<int>(Frame.Height * scale + 0.5), 1, Height);
  if (w == Frame.Width && h == Frame.Height)
    fitted.Assign(Frame);
  else
    InterpolateResizeTo(Frame, fitted, w, h);
  fitted.ResizeCanvas(Width, Height, (Width - w) / 2, (Height - h) / 2, Background);
  return fitted;
}

TSequenceRun::TSequenceRun(const TSequence& Sequence, const std::string& SequenceFile)
    : Width(Sequence.Width), Height(Sequence.Height), Background(Sequence.Background) {
  if (Sequence.Steps.empty()) throw Exception(LoadStr(sSequenceNoSteps));
  std::unique_ptr<TOpenStep> previous;
  int previous_end = 0;
  for (size_t i = 0; i < Sequence.Steps.size(); ++i) {
    TSequenceStepPlan plan;
    plan.Project = ResolvedProjectPath(Sequence.Steps[i].Project, SequenceFile);
    plan.Hold = Sequence.Steps[i].Hold;
    // Only the pictures of the step before stay while the next is checked.
    if (previous) {
      previous->Renderer.reset();
      previous->Pictures = {};
    }
    std::array<int, 2> shared{};
    auto step = OpenStep(plan.Project, static_cast<int>(i), Background, previous.get(), shared);
    plan.Frames = step->Renderer->LastFrame + 1;
    plan.Width = step->Renderer->FrameBuffer().Width;
    plan.Height = step->Renderer->FrameBuffer().Height;
    plan.Grey = step->Pictures.A->PixelFormat == pf8bit;
    // The same picture object is the same content: taken over, or compared equal.
    const int start = EndPicture(*step, true);
    plan.SkipFirst = previous && start != 0 && previous_end != 0 && plan.Frames > 1 &&
                     step->Images[size_t(start - 1)] == previous->Images[size_t(previous_end - 1)];
    previous_end = EndPicture(*step, false);
    previous = std::move(step);
    Steps.push_back(plan);
    Shared_.push_back(shared);
  }
  if (Width <= 0 || Height <= 0) {
    Width = Steps[0].Width;
    Height = Steps[0].Height;
  }
  // Every frame is fitted to this size: it obeys the limit as a project's frames do.
  CheckPictureSize(LoadStr(sFrameWhat), Width, Height);
  Grey = std::all_of(Steps.begin(), Steps.end(), [&](const TSequenceStepPlan& s) {
    return s.Grey && (IsGrey(Background) || (s.Width == Width && s.Height == Height));
  });
  // The last step checked stays open: an export draws its last frame first.
  Open_ = std::move(previous);
}

TSequenceRun::~TSequenceRun() = default;

int TSequenceRun::FrameCount() const {
  int64_t count = 0;
  for (const TSequenceStepPlan& step : Steps)
    count += step.Frames - (step.SkipFirst ? 1 : 0) + step.Hold;
  return static_cast<int>(std::min<int64_t>(count, INT32_MAX));
}

std::vector<TSequenceRun::TItem> TSequenceRun::Items(bool Loop) const {
  std::vector<TItem> items;
  for (size_t s = 0; s < Steps.size(); ++s) {
    const TSequenceStepPlan& step = Steps[s];
    for (int i = step.SkipFirst ? 1 : 0; i < step.Frames; ++i) items.push_back({int(s), i});
    for (int h = 0; h < step.Hold; ++h) items.push_back({int(s), step.Frames - 1});
  }
  if (Loop && items.size() > 2)
    for (size_t i = items.size() - 2; i > 0; --i) items.push_back(items[i]);
  return items;
}

void TSequenceRun::OpenForDrawing(int Step) const {
  const std::array<int, 2>& shared = Shared_[static_cast<size_t>(Step)];
  // What the step takes over from the open one stays; the rest goes before it is read.
  TOpenStep offered;
  if (Open_ && Open_->Step == Step - 1)
    for (size_t k = 0; k < 2; ++k)
      if (shared[0] == int(k) + 1 || shared[1] == int(k) + 1) {
        offered.Images[k] = Open_->Images[k];
        offered.Canonical[k] = Open_->Canonical[k];
      }
  Open_.reset();
  std::array<int, 2> found{};
  const TSequenceStepPlan& plan = Steps[static_cast<size_t>(Step)];
  auto step = OpenStep(plan.Project, Step, Background, &offered, found);
  // The clip's frame count, size and format were fixed by the check: a step that now draws
  // otherwise (its project or pictures replaced meanwhile) would garble the clip.
  const TFrameRenderer& r = *step->Renderer;
  if (r.LastFrame + 1 != plan.Frames || r.FrameBuffer().Width != plan.Width ||
      r.FrameBuffer().Height != plan.Height ||
      (step->Pictures.A->PixelFormat == pf8bit) != plan.Grey)
    throw Exception(FmtLoadStr(sSequenceStepFailed, Step + 1, plan.Project.c_str(),
                               LoadStr(sSequenceStepChanged).c_str()));
  Open_ = std::move(step);
}

void TSequenceRun::Draw(const std::vector<TItem>& Items,
                        const std::function<bool(const TLinearBitmap&)>& Emit) const {
  std::lock_guard<std::mutex> hold(OpenLock_);
  int drawn = -1;
  std::optional<TLinearBitmap> fitted;
  for (const TItem& item : Items) {
    if (!Open_ || Open_->Step != item.Step) {
      OpenForDrawing(item.Step);
      drawn = -1;
    }
    TFrameRenderer& r = *Open_->Renderer;
    if (item.Index != drawn) {
      r.Threads = Threads;
      r.CurrentFrame = r.StartFrame + r.Step * item.Index;
      r.RenderFrame();
      // A frame of the clip's size goes out as it is, without a copy.
      if (r.FrameBuffer().Width == Width && r.FrameBuffer().Height == Height)
        fitted.reset();
      else
        fitted = FitFrame(r.FrameBuffer(), Width, Height, Background);
      drawn = item.Index;
    }
    if (!Emit(fitted ? *fitted : r.FrameBuffer())) return;
  }
}

void TSequenceRun::Render(bool Loop, const std::function<bool(const TLinearBitmap&)>& Emit) const {
  Draw(Items(Loop), Emit);
}

TLinearBitmap TSequenceRun::RenderFrame(int Index) const {
  const std::vector<TItem> items = Items(false);
  if (Index < 0 || Index >= static_cast<int>(items.size()))
    throw Exception(FmtLoadStr(sFrameOutOfRange, Index, static_cast<int>(items.size()) - 1));
  TLinearBitmap frame;
  Draw({items[static_cast<size_t>(Index)]}, [&](const TLinearBitmap& f) {
    frame.Assign(f);
    return false;
  });
  return frame;
}

bool ExportSequence(const TSequenceRun& Run, TFrameExport& Export,
                    const std::function<void(int Written, int ToWrite)>& Progress,
                    const std::function<bool()>& Cancelled) {
  const int count = Run.FrameCount();
  {
    // The clip's first and last frames stand for its pictures (a GIF's palette looks at
    // them). The last is drawn first: its step is the one the check left open, and the
    // first step then stays open for the run.
    TLinearBitmap last = count > 1 ? Run.RenderFrame(count - 1) : TLinearBitmap();
    TLinearBitmap first = Run.RenderFrame(0);
    if (count <= 1) last.Assign(first);
    if (Run.Grey) {
      first = GreyFrame(first);
      last = GreyFrame(last);
    }
    if (!Export.Open(first, last, count, TFrameSize{Run.Width, Run.Height})) return false;
  }
  bool stopped = false;
  {
    TFrameExport::TPipeline pipeline(Export, Progress);
    Run.Render(Export.Loops(), [&](const TLinearBitmap& frame) {
      if (Cancelled && Cancelled()) {
        stopped = true;
        return false;
      }
      pipeline.Submit(frame);
      return true;
    });
    if (!stopped) pipeline.Drain();
  }
  if (stopped) {
    Export.Abandon();
    return false;
  }
  Export.Finish();
  return true;
}

}  // namespace tweenix
