// tweenix-cli frame PROJECT.twx INDEX OUTPUT: one frame of a project, rendered by a fresh
// renderer. INDEX counts in playing order from 0, as the export writes the frames.

#include <cstdint>
#include <cstdio>

#include "animation/frame_renderer.h"
#include "cli_args.h"
#include "cli_command.h"
#include "foundation/texts.h"
#include "project_session.h"

namespace tweenix::cli {

namespace {

int RunFrame(const std::vector<std::string>& args) {
  Args a(args, {"background", "threads", "quality"}, {"test"});
  a.RequirePositional(3, 3);
  // The upper limit lets the later casts to int keep the value.
  const long index = Args::Int("INDEX", a.Positional()[1], 0, INT32_MAX);
  // Threads and background are read before the project is opened, so their errors come first. The
  // quality has to wait, since it is written into the loaded AnimDef.
  const int threads = ThreadsOption(a);
  const TColor background = BackgroundOption(a, DefaultFrameBackground);

  auto session = OpenProject(a.Positional()[0], true);
  QualityOption(a, session->AnimDef);
  const auto windows = session->Windows();
  CheckAndTriangulate(session->AnimDef, windows);
  // The images belong to session, which must stay alive until rendering is done.
  TRunPictures pictures =
      ChooseRunPictures(session->AnimDef.AnimType, session->Image1.get(), session->Image2.get());
  TFrameRenderer renderer(background);
  renderer.Threads = threads;
  renderer.PrepareFrames(session->AnimDef, *pictures.A, *pictures.B, a.Flag("test"));
  // LastFrame is read after PrepareFrames, and index may equal it.
  if (index > renderer.LastFrame)
    throw Exception(FmtLoadStr(sFrameOutOfRange, static_cast<int>(index), renderer.LastFrame));
  // Turns the playing position into a frame number: with StartFrame 24 and Step -1, index 3 gives
  // 21.
  renderer.CurrentFrame = renderer.StartFrame + renderer.Step * static_cast<int>(index);
  renderer.RenderFrame();
  renderer.FrameBuffer().SaveToFile(a.Positional()[2]);
  return 0;
}

const CommandRegistration kFrame(
    {"frame",
     "PROJECT.twx INDEX OUTPUT [--test] [--background RRGGBB] [--threads N] "
     "[--quality exact|smooth]",
     "Render frame INDEX (0 = first in playing order) of a project into a picture file", RunFrame});

}  // namespace

}  // namespace tweenix::cli
