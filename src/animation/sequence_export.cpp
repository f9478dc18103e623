#include "animation/sequence_export.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

#include "formats/builtin_loaders.h"
#include "foundation/texts.h"
#include "imaging/resize.h"
#include "project/project_file.h"
#include "project/project_rules.h"

namespace tweenix {

namespace {

// A step opened for drawing: its project, pictures and a prepared renderer.
struct TOpenStep {
  TAnimDef AnimDef;
  TProjectImages Names;
  std::unique_ptr<TLinearBitmap> Image1, Image2;
  TRunPictures Pictures;
  std::unique_ptr<TFrameRenderer> Renderer;
};

std::string Canonical(const std::string& Name) {
  std::error_code ec;
  const auto path = std::filesystem::weakly_canonical(Name, ec);
  return ec ? Name : path.string();
}

std::unique_ptr<TOpenStep> OpenStep(const std::string& Project, int Number, TColor Background,
                                    int Threads) {
  auto step = std::make_unique<TOpenStep>();
  try {
    try {
      step->Names = LoadAnimDef(step->AnimDef, Project);
    } catch (const EProjectDamaged& e) {
      throw Exception(e.Reason);
    }
    const int type = step->AnimDef.AnimType;
    const int needed = (type == 2 || type == 4) ? 1 : (type == 3 || type == 5) ? 2 : 0;
    RegisterBuiltinLoaders();
    for (int image : {1, 2}) {
      if (needed != 0 && needed != image) continue;
      const std::string& name = image == 1 ? step->Names.Name1 : step->Names.Name2;
      if (name.empty()) throw Exception(FmtLoadStr(sAnimTypeNeedsImage, type, image));
      auto picture = std::make_unique<TLinearBitmap>();
      try {
        picture->LoadFromFile(name);
      } catch (Exception& e) {
        e.SetMessage(FmtLoadStr(sProjectPictureFailed, image, e.Message().c_str()));
        throw;
      }
      (image == 1 ? step->Image1 : step->Image2) = std::move(picture);
    }
    std::vector<TImagePicture> windows;
    if (step->Image1) windows.push_back({1, step->Image1.get()});
    if (step->Image2) windows.push_back({2, step->Image2.get()});
    CheckAndTriangulate(step->AnimDef, windows);
    step->Pictures = ChooseRunPictures(type, step->Image1.get(), step->Image2.get());
    step->Renderer = std::make_unique<TFrameRenderer>(Background);
    step->Renderer->Threads = Threads;
    step->Renderer->PrepareFrames(step->AnimDef, *step->Pictures.A, *step->Pictures.B, false);
  } catch (const Exception& e) {
    throw Exception(FmtLoadStr(sSequenceStepFailed, Number, Project.c_str(), e.what()));
  }
  return step;
}

// The pictures a morph starts and ends on; none for warps, which end on no picture file.
std::string StartPicture(const TOpenStep& Step) {
  const int type = Step.AnimDef.AnimType;
  if (type == atMorph12) return Canonical(Step.Names.Name1);
  if (type == atMorph21) return Canonical(Step.Names.Name2);
  return {};
}

std::string EndPicture(const TOpenStep& Step) {
  const int type = Step.AnimDef.AnimType;
  if (type == atMorph12) return Canonical(Step.Names.Name2);
  if (type == atMorph21) return Canonical(Step.Names.Name1);
  return {};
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
  std::string previous_end;
  for (size_t i = 0; i < Sequence.Steps.size(); ++i) {
    TSequenceStepPlan plan;
    plan.Project = ResolvedProjectPath(Sequence.Steps[i].Project, SequenceFile);
    plan.Hold = Sequence.Steps[i].Hold;
    const auto step = OpenStep(plan.Project, static_cast<int>(i) + 1, Background, 1);
    plan.Frames = step->Renderer->LastFrame + 1;
    plan.Width = step->Renderer->FrameBuffer().Width;
    plan.Height = step->Renderer->FrameBuffer().Height;
    const std::string start = StartPicture(*step);
    plan.SkipFirst = i > 0 && !start.empty() && start == previous_end && plan.Frames > 1;
    previous_end = EndPicture(*step);
    Steps.push_back(plan);
  }
  if (Width <= 0 || Height <= 0) {
    Width = Steps[0].Width;
    Height = Steps[0].Height;
  }
}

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

void TSequenceRun::Draw(const std::vector<TItem>& Items,
                        const std::function<bool(const TLinearBitmap&)>& Emit) const {
  std::unique_ptr<TOpenStep> open;
  int open_step = -1, drawn = -1;
  std::optional<TLinearBitmap> fitted;
  for (const TItem& item : Items) {
    if (item.Step != open_step) {
      open.reset();  // the pictures of one step at a time
      open = OpenStep(Steps[static_cast<size_t>(item.Step)].Project, item.Step + 1, Background,
                      Threads);
      open_step = item.Step;
      drawn = -1;
    }
    if (item.Index != drawn) {
      TFrameRenderer& r = *open->Renderer;
      r.CurrentFrame = r.StartFrame + r.Step * item.Index;
      r.RenderFrame();
      fitted = FitFrame(r.FrameBuffer(), Width, Height, Background);
      drawn = item.Index;
    }
    if (!Emit(*fitted)) return;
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
  // The clip's first and last frames stand for its pictures (a GIF's palette looks at them).
  const int count = Run.FrameCount();
  const TLinearBitmap first = Run.RenderFrame(0);
  const TLinearBitmap last = count > 1 ? Run.RenderFrame(count - 1) : TLinearBitmap();
  if (!Export.Open(first, count > 1 ? last : first, count, TFrameSize{Run.Width, Run.Height}))
    return false;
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
