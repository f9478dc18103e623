// tweenix-cli sequence new A.twx B.twx ... -o S.twxs, and the sequence side of render,
// frame and info.

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "animation/output_size.h"
#include "animation/sequence_export.h"
#include "cli_command.h"
#include "foundation/texts.h"
#include "project_session.h"
#include "sequence_session.h"

namespace tweenix::cli {

namespace {

// What a sequence takes from its projects alone; these options would change one project.
void RefuseProjectOptions(const Args& Options) {
  for (const char* name : {"frames", "type", "quality", "at", "shape-curve", "colour-curve", "fit"})
    if (Options.Value(name))
      throw UsageError{"--" + std::string(name) + " is for a project, not a sequence"};
  for (const char* name : {"antialias", "accelerate", "add-corners", "test"})
    if (Options.Flag(name))
      throw UsageError{"--" + std::string(name) + " is for a project, not a sequence"};
}

void SizeOption(const Args& Options, TSequence& Sequence) {
  const auto text = Options.Value("size");
  if (!text) return;
  int w = 0, h = 0;
  if (!ParseOutputSize(*text, w, h) || w > MaxSequenceSide || h > MaxSequenceSide)
    throw UsageError{"--size: \"" + *text + "\" is not a size such as 1920x1080"};
  Sequence.Width = w;
  Sequence.Height = h;
}

int RunSequence(const std::vector<std::string>& args) {
  Args a(args, {"o", "hold", "size", "background"}, {});
  if (a.Positional().empty() || a.Positional()[0] != "new")
    throw UsageError{"the action must be \"new\""};
  if (a.Positional().size() < 2) throw UsageError{LoadStr(sSequenceNeedsProject)};
  const auto out = a.Value("o");
  if (!out) throw UsageError{"sequence new needs -o S.twxs"};
  TSequence sequence;
  const int hold =
      static_cast<int>(Args::Int("--hold", a.Value("hold").value_or("0"), 0, MaxSequenceHold));
  // Projects named on the command line are found from the current folder, not the file's.
  for (size_t i = 1; i < a.Positional().size(); ++i)
    sequence.Steps.push_back({std::filesystem::absolute(a.Positional()[i]).string(), hold});
  SizeOption(a, sequence);
  sequence.Background = BackgroundOption(a, sequence.Background);
  // Every step must open now, so that a sequence file is never written with a broken step.
  const TSequenceRun run(sequence, *out);
  SaveSequence(sequence, *out);
  std::printf("Wrote %s: %zu steps, %d frames of %dx%d\n", out->c_str(), sequence.Steps.size(),
              run.FrameCount(), run.Width, run.Height);
  return 0;
}

const CommandRegistration kSequence(
    {"sequence", "new A.twx B.twx ... -o S.twxs [--hold N] [--size WxH] [--background RRGGBB]",
     "Make a sequence file that plays the projects one after the other as one clip", RunSequence});

}  // namespace

int RenderSequenceFile(const Args& Options, const std::string& Output, TExportKind Kind,
                       const TExportOptions& Export, int Threads) {
  RefuseProjectOptions(Options);
  const std::string file = Options.Positional()[0];
  TSequence sequence = LoadSequence(file);
  SizeOption(Options, sequence);
  sequence.Background = BackgroundOption(Options, sequence.Background);
  TSequenceRun run(sequence, file);
  run.Threads = Threads;
  TFrameExport exporter(Kind, Output, Export);
  const bool bar = !Options.Flag("quiet") && isatty(STDERR_FILENO);
  const bool done = ExportSequence(run, exporter, [&](int written, int total) {
    if (!bar) return;
    std::fprintf(stderr, "\r%d/%d", written, total);
    std::fflush(stderr);
  });
  if (bar) std::fputc('\n', stderr);
  if (!done) return 1;
  if (!Options.Flag("quiet"))
    std::printf("Wrote %d frames of %dx%d to %s\n", exporter.FramesWritten, exporter.Width,
                exporter.Height, Output.c_str());
  return 0;
}

int SequenceFrameFile(const Args& Options, long Index, const std::string& Output, int Threads) {
  RefuseProjectOptions(Options);
  const std::string file = Options.Positional()[0];
  TSequence sequence = LoadSequence(file);
  sequence.Background = BackgroundOption(Options, sequence.Background);
  TSequenceRun run(sequence, file);
  run.Threads = Threads;
  if (Index >= run.FrameCount())
    throw Exception(FmtLoadStr(sFrameOutOfRange, static_cast<int>(Index), run.FrameCount() - 1));
  run.RenderFrame(static_cast<int>(Index)).SaveToFile(Output);
  return 0;
}

void SequenceInfo(const std::string& File, bool Json) {
  const TSequence sequence = LoadSequence(File);
  const TSequenceRun run(sequence, File);
  char colour[8];
  const TColor c = run.Background;
  std::snprintf(colour, sizeof colour, "%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  if (Json) {
    std::string out = "{\"kind\": \"sequence\", \"width\": " + std::to_string(run.Width) +
                      ", \"height\": " + std::to_string(run.Height) + ", \"background\": \"" +
                      colour + "\", \"frames\": " + std::to_string(run.FrameCount()) +
                      ", \"steps\": [";
    for (size_t i = 0; i < run.Steps.size(); ++i) {
      const TSequenceStepPlan& s = run.Steps[i];
      out += std::string(i ? ", " : "") + "{\"project\": " + JsonString(s.Project) +
             ", \"frames\": " + std::to_string(s.Frames) + ", \"hold\": " + std::to_string(s.Hold) +
             ", \"joined\": " + (s.SkipFirst ? "true" : "false") +
             ", \"width\": " + std::to_string(s.Width) +
             ", \"height\": " + std::to_string(s.Height) + "}";
    }
    std::printf("%s]}\n", out.c_str());
    return;
  }
  std::printf("sequence\nsize %dx%d\nbackground %s\nframes %d\nsteps %zu\n", run.Width, run.Height,
              colour, run.FrameCount(), run.Steps.size());
  for (size_t i = 0; i < run.Steps.size(); ++i) {
    const TSequenceStepPlan& s = run.Steps[i];
    std::printf("%zu: %s frames %d hold %d%s (%dx%d)\n", i + 1, s.Project.c_str(), s.Frames, s.Hold,
                s.SkipFirst ? " joined" : "", s.Width, s.Height);
  }
}

}  // namespace tweenix::cli
