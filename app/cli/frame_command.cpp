// tweenix-cli frame PROJECT.twx|SEQUENCE.twxs (INDEX | --at FRACTION) OUTPUT: one frame of
// a project or a sequence, rendered by a fresh renderer. INDEX counts in playing order from 0, as
// the export writes the frames; FRACTION runs from 0 (the first picture) to 1 (the second).

#include <cstdint>
#include <cstdio>

#include "animation/frame_renderer.h"
#include "animation/timing_curves.h"
#include "cli_args.h"
#include "cli_command.h"
#include "foundation/texts.h"
#include "project/sequence.h"
#include "project_session.h"
#include "sequence_session.h"
#include "timing_options.h"

namespace tweenix::cli {

namespace {

int RunFrame(const std::vector<std::string>& args) {
  Args a(args, {"background", "threads", "quality", "at", "shape-curve", "colour-curve"}, {"test"});
  const auto at = a.Value("at");
  // With --at the fraction stands in place of INDEX.
  a.RequirePositional(at ? 2 : 3, at ? 2 : 3);
  const std::string& output = a.Positional()[at ? 1 : 2];
  const double fraction = at ? FractionArgument(*at) : 0;
  if (at && a.Flag("test")) throw UsageError{LoadStr(sAtWithTest)};
  const long index = at ? 0 : Args::Int("INDEX", a.Positional()[1], 0, INT32_MAX);
  const int threads = ThreadsOption(a);
  const TColor background = BackgroundOption(a, DefaultFrameBackground);
  if (IsSequenceFileName(a.Positional()[0])) return SequenceFrameFile(a, index, output, threads);

  auto session = OpenProject(a.Positional()[0], true);
  QualityOption(a, session->AnimDef);
  CurveOptions(a, session->AnimDef);
  const auto windows = session->Windows();
  CheckAndTriangulate(session->AnimDef, windows);
  TRunPictures pictures =
      ChooseRunPictures(session->AnimDef.AnimType, session->Image1.get(), session->Image2.get());
  TFrameRenderer renderer(background);
  renderer.Threads = threads;
  if (at) {
    RenderFraction(renderer, session->AnimDef, *pictures.A, *pictures.B, fraction);
  } else {
    renderer.PrepareFrames(session->AnimDef, *pictures.A, *pictures.B, a.Flag("test"));
    if (index > renderer.LastFrame)
      throw Exception(FmtLoadStr(sFrameOutOfRange, static_cast<int>(index), renderer.LastFrame));
    renderer.CurrentFrame = renderer.StartFrame + renderer.Step * static_cast<int>(index);
    renderer.RenderFrame();
  }
  renderer.FrameBuffer().SaveToFile(output);
  return 0;
}

const CommandRegistration kFrame(
    {"frame",
     "PROJECT.twx|SEQUENCE.twxs (INDEX | --at FRACTION) OUTPUT [--test] [--background RRGGBB] "
     "[--threads N] [--quality exact|smooth] [--shape-curve C] [--colour-curve C]",
     "Render frame INDEX (0 = first in playing order), or the frame at FRACTION of the morph "
     "(0 = first picture, 1 = second), into a picture file; a sequence takes INDEX, "
     "--background and --threads",
     RunFrame});

}  // namespace

}  // namespace tweenix::cli
