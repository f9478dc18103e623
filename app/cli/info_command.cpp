// tweenix-cli info FILE [--json]: a picture's size and format, a project's contents, or a
// sequence's size, frames and steps.

#include <cstdio>
#include <string>

#include "animation/timing_curves.h"
#include "cli_args.h"
#include "cli_command.h"
#include "formats/bitmap_loaders.h"
#include "project/sequence.h"
#include "project_session.h"
#include "sequence_session.h"
#include "timing_options.h"

namespace tweenix::cli {

namespace {

// Prints one line on standard output in either form. Only the format goes through JsonString,
// which adds the quotes itself; the two sizes are plain numbers.
void PictureInfo(const std::string& file, bool json) {
  auto picture = LoadPicture(file);
  if (json)
    std::printf("{\"kind\": \"picture\", \"width\": %d, \"height\": %d, \"format\": %s}\n",
                picture->Width, picture->Height, JsonString(FormatName(*picture)).c_str());
  else
    std::printf("picture %d x %d, %s\n", picture->Width, picture->Height,
                FormatName(*picture).c_str());
}

void ProjectInfo(const std::string& file, bool json) {
  auto session = OpenProject(file, false);
  const TAnimDef& d = session->AnimDef;
  if (json) {
    std::string out = "{\"kind\": \"project\", \"image1\": " + JsonString(session->Names.Name1) +
                      ", \"image2\": " + JsonString(session->Names.Name2) +
                      ", \"stored_image1\": " + JsonString(session->Names.StoredName1) +
                      ", \"stored_image2\": " + JsonString(session->Names.StoredName2) +
                      ", \"frames\": " + std::to_string(d.Frames) +
                      ", \"type\": " + std::to_string(d.AnimType) +
                      ", \"antialias\": " + (d.Antialias ? "true" : "false") +
                      ", \"accelerate\": " + (d.Accelerate ? "true" : "false") +
                      ", \"timing\": " + CurvesJson(d) + ", \"points\": [";
    for (int i = 1; i <= d.PointCount; ++i) {
      const TPointPair& p = d.Point(i);
      out += (i > 1 ? ", [" : "[") + std::to_string(p.X1) + ", " + std::to_string(p.Y1) + ", " +
             std::to_string(p.X2) + ", " + std::to_string(p.Y2) + "]";
    }
    std::printf("%s]}\n", out.c_str());
    return;
  }
  std::printf(
      "project\nimage1 %s\nimage2 %s\nframes %d\ntype %d\nantialias %d\naccelerate %d\npoints %d\n",
      session->Names.Name1.c_str(), session->Names.Name2.c_str(), d.Frames, d.AnimType,
      d.Antialias ? 1 : 0, d.Accelerate ? 1 : 0, d.PointCount);
  for (int i = 1; i <= d.PointCount; ++i) {
    const TPointPair& p = d.Point(i);
    std::printf("%d: %d,%d %d,%d\n", i, p.X1, p.Y1, p.X2, p.Y2);
  }
  if (!d.ShapeCurve.IsDefault() || !d.ColourCurve.IsDefault())
    std::printf("shape-curve %s\ncolour-curve %s\n", CurveText(d.ShapeCurve).c_str(),
                CurveText(d.ColourCurve).c_str());
}

int RunInfo(const std::vector<std::string>& args) {
  Args a(args, {}, {"json"});
  a.RequirePositional(1, 1);
  const std::string& file = a.Positional()[0];
  if (IsSequenceFileName(file))
    SequenceInfo(file, a.Flag("json"));
  else if (UpperFileExt(file) == "TWX")
    ProjectInfo(file, a.Flag("json"));
  else
    PictureInfo(file, a.Flag("json"));
  return 0;
}

const CommandRegistration kInfo(
    {"info", "PICTURE|PROJECT.twx|SEQUENCE.twxs [--json]",
     "Show a picture's size and format, a project's pictures, settings and points, or a "
     "sequence's size, frames and steps",
     RunInfo});

}  // namespace

}  // namespace tweenix::cli
