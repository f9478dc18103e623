// tweenix-cli render PROJECT.twx|SEQUENCE.twxs OUTPUT: the whole "Save as video" export in
// batch.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "animation/frame_export.h"
#include "animation/frame_renderer.h"
#include "animation/output_size.h"
#include "animation/video_codecs.h"
#include "animation/video_containers.h"
#include "cli_args.h"
#include "cli_command.h"
#include "foundation/texts.h"
#include "project/project_rules.h"
#include "project/sequence.h"
#include "project_session.h"
#include "sequence_session.h"
#include "timing_options.h"

namespace tweenix::cli {

namespace {

// A dot before the last slash belongs to a directory: out.d/frame has no extension, while
// out.d/A.GIF gives gif. A name that ends in a dot gives an empty result too.
std::string LowerExtension(const std::string& name) {
  const auto slash = name.find_last_of('/');
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = name.substr(dot + 1);
  // tolower is undefined for negative values, hence the step through unsigned char.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

int RunRender(const std::vector<std::string>& args) {
  Args a(
      args,
      {"fps", "codec", "frames", "type", "background", "threads", "quality", "size", "fit",
       "gif-quality", "dither", "at", "shape-curve", "colour-curve"},
      {"loop", "global-palette", "antialias", "accelerate", "add-corners", "quiet", "list-codecs"});
  if (a.Flag("list-codecs")) {
    a.RequirePositional(0, 0);
    std::fputs(VideoCodecList().c_str(), stdout);
    return 0;
  }
  a.RequirePositional(2, 2);
  const std::string output = a.Positional()[1];
  const std::string ext = LowerExtension(output);
  if (ext.empty()) throw UsageError{"OUTPUT needs an extension (.avi, .gif, .png, ...)"};

  TExportOptions options;
  options.FramesPerSecond =
      static_cast<int>(Args::Int("--fps", a.Value("fps").value_or("15"), 1, 1000));
  options.MakeLoop = a.Flag("loop");
  options.GlobalPalette = a.Flag("global-palette");
  if (auto q = a.Value("gif-quality")) {
    if (*q != "classic" && *q != "best")
      throw UsageError{"--gif-quality must be classic or best, not \"" + *q + "\""};
    options.GIFQuality = *q == "classic" ? gqClassic : gqBest;
  }
  if (auto d = a.Value("dither")) {
    if (*d != "none" && *d != "ordered" && *d != "diffusion")
      throw UsageError{"--dither must be none, ordered or diffusion, not \"" + *d + "\""};
    options.GIFDither = *d == "none" ? gdNone : *d == "ordered" ? gdOrdered : gdDiffusion;
  }
  if (auto codec = a.Value("codec")) {
    options.Codec = FindVideoCodec(*codec);
    if (options.Codec.empty()) {
      std::string names;
      for (const TVideoCodec& c : AvailableVideoCodecs())
        names += (names.empty() ? "" : ", ") + c.Caption + " (" + c.Encoder + ")";
      throw UsageError{FmtLoadStr(sUnknownCodec, codec->c_str(), names.c_str())};
    }
  }
  const TExportKind kind = (ext == "avi" || ext == "mp4" || ext == "mkv" || ext == "webm")
                               ? ekVideo
                               : (ext == "gif" ? ekGIF : ekPictureFiles);
  const std::vector<double> fractions = ContinuumOption(a, kind == ekPictureFiles);
  if (kind == ekVideo && !options.Codec.empty() &&
      !CodecFitsContainer(options.Codec, VideoContainerOf(output)))
    throw UsageError{CodecMismatchText(options.Codec, VideoContainerOf(output))};
  const int threads = ThreadsOption(a);
  TOutputSize size;
  for (const char* name : {"size", "fit"}) {
    const auto text = a.Value(name);
    if (!text) continue;
    if (!size.PicturesSize()) throw UsageError{"--size and --fit exclude each other"};
    if (!ParseOutputSize(*text, size.Width, size.Height))
      throw UsageError{"--" + std::string(name) + ": \"" + *text +
                       "\" is not a size such as 1920x1080"};
    // --fit only ever reduces; --size scales the frame to the box either way.
    size.Enlarge = std::string(name) == "size";
  }

  if (IsSequenceFileName(a.Positional()[0]))
    return RenderSequenceFile(a, output, kind, options, threads);
  auto session = OpenProject(a.Positional()[0], true);
  TAnimDef& def = session->AnimDef;
  if (auto frames = a.Value("frames"))
    def.Frames = static_cast<int>(Args::Int("--frames", *frames, 2, 100000));
  if (auto type = a.Value("type"))
    def.AnimType = static_cast<int>(Args::Int("--type", *type, 0, 5));
  if (a.Flag("antialias")) def.Antialias = true;
  if (a.Flag("accelerate")) def.Accelerate = true;
  QualityOption(a, def);
  CurveOptions(a, def);
  if (a.Flag("add-corners") && !HasTopLeftPoint(def)) {
    const TLinearBitmap* first = session->Image1 ? session->Image1.get() : session->Image2.get();
    const TLinearBitmap* second = session->Image2 ? session->Image2.get() : first;
    // A morph joins each picture's own corners; a warp uses its one picture's.
    if (def.AnimType == 2 || def.AnimType == 4) second = first;
    if (def.AnimType == 3 || def.AnimType == 5) first = second;
    if (first && second)
      AddCornerPoints(def, first->Width, first->Height, second->Width, second->Height);
  }
  CheckAndTriangulate(def, session->Windows());
  TRunPictures pictures =
      ChooseRunPictures(def.AnimType, session->Image1.get(), session->Image2.get());

  if (!fractions.empty())
    return WriteContinuum(def, pictures, FrameSizeOf(def), output, options,
                          BackgroundOption(a, DefaultFrameBackground), threads, fractions,
                          a.Flag("quiet"));

  TFrameSize frame = FrameSizeOf(def);
  std::unique_ptr<TScaledRun> scaled;
  if (!size.PicturesSize()) {
    const int full_w = std::max(pictures.A->Width, frame.Width);
    const int full_h = std::max(pictures.A->Height, frame.Height);
    scaled = ScaleRun(def, *pictures.A, *pictures.B, frame,
                      OutputFrameSize(full_w, full_h, size, kind == ekVideo));
  }
  if (scaled) {
    // The frames are drawn from the resampled copies alone.
    pictures = TRunPictures{scaled->A, scaled->B, nullptr, nullptr};
    session->Image1.reset();
    session->Image2.reset();
    frame = scaled->Frame;
  }
  const TAnimDef& run = scaled ? scaled->AnimDef : def;

  TFrameExport exporter(kind, output, options);
  TFrameRenderer renderer(BackgroundOption(a, DefaultFrameBackground));
  renderer.Threads = threads;
  renderer.PrepareFrames(run, *pictures.A, *pictures.B, false);
  if (!exporter.Open(*pictures.A, *pictures.B, run.Frames, frame)) return 1;

  const bool bar = !a.Flag("quiet") && isatty(STDERR_FILENO);
  exporter.WriteAll(renderer, [&](int written, int total) {
    if (!bar) return;
    const int width = 40;
    const int filled = total > 0 ? written * width / total : width;
    std::fprintf(stderr, "\r[%.*s%*s] %d/%d", filled, "########################################",
                 width - filled, "", written, total);
    std::fflush(stderr);
  });
  if (bar) std::fputc('\n', stderr);
  exporter.Finish();
  if (!a.Flag("quiet")) {
    if (kind == ekPictureFiles)
      std::printf("Wrote %d frames: %s ... %s\n", exporter.FramesWritten,
                  exporter.FrameFileName(0).c_str(),
                  exporter.FrameFileName(exporter.FramesWritten - 1).c_str());
    else
      std::printf("Wrote %d frames of %dx%d to %s\n", exporter.FramesWritten, exporter.Width,
                  exporter.Height, output.c_str());
  }
  return 0;
}

const CommandRegistration kRender(
    {"render",
     "PROJECT.twx|SEQUENCE.twxs OUTPUT [--fps N] [--loop] [--global-palette] [--codec NAME] "
     "[--frames N] [--type 0-5] [--antialias] [--accelerate] [--background RRGGBB] "
     "[--add-corners] "
     "[--threads N] [--quality exact|smooth] [--size WxH | --fit WxH] "
     "[--gif-quality classic|best] "
     "[--dither none|ordered|diffusion] [--shape-curve C] [--colour-curve C] [--at F1,F2,...] "
     "[--quiet] | --list-codecs",
     "Export a morph, or a sequence of them as one clip, as a video (.avi .mp4 .mkv .webm), an "
     "animated GIF or numbered picture files (a sequence takes the output options, --size, "
     "--background and --threads)",
     RunRender});

}  // namespace

}  // namespace tweenix::cli
