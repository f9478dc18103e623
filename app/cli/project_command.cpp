// tweenix-cli project new --image1 A --image2 B [--corners] [--point X1,Y1,X2,Y2]...
//   [--frames N] [--type T] [--antialias] [--accelerate] -o OUT.twx
// Corner points come first (pairs 1 to 4), then the given points in order.

#include <cstdio>
#include <filesystem>
#include <string>

#include "cli_args.h"
#include "cli_command.h"
#include "foundation/texts.h"
#include "project/project_file.h"
#include "project_session.h"
#include "timing_options.h"

namespace tweenix::cli {

namespace {

// The first three numbers end at a comma and the fourth takes the rest of the text. In
// "10,20,12,25" the commas at 2, 5 and 8 give 10, 20, 12 and then 25. Surplus commas stay in the
// fourth part and reach the number parser with it; fewer than three are refused here.
TPointPair ParsePoint(const std::string& text) {
  TPointPair p;
  int32_t* fields[4] = {&p.X1, &p.Y1, &p.X2, &p.Y2};
  size_t at = 0;
  for (int k = 0; k < 4; ++k) {
    const size_t comma = k < 3 ? text.find(',', at) : text.size();
    if (comma == std::string::npos) throw UsageError{FmtLoadStr(sPointArgument, text.c_str())};
    // After a trailing comma, at equals the text's length, for which substr gives an empty part
    // and doesn't throw.
    const std::string part = text.substr(at, comma - at);
    try {
      *fields[k] = static_cast<int32_t>(Args::Int("point", part, -1000000000, 1000000000));
    } catch (const UsageError&) {
      // Replaces the error about one number with one that quotes the whole argument, so the user
      // sees which --point is meant.
      throw UsageError{FmtLoadStr(sPointArgument, text.c_str())};
    }
    at = comma + 1;
  }
  return p;
}

// A picture beside the project is stored by its bare name so that the two can move
// together; others by their absolute path.
std::string StoredName(const std::string& picture, const std::string& project) {
  if (picture.empty()) return "";
  namespace fs = std::filesystem;
  // Both paths are made absolute and cleared of "." and ".." before comparing, purely as text:
  // symbolic links aren't followed, and the project needn't exist yet. In /w, with the project
  // out.twx, pics/../a.png becomes /w/a.png and is stored as a.png, while pics/a.png is stored as
  // /w/pics/a.png.
  const fs::path pic = fs::absolute(picture).lexically_normal();
  const fs::path proj = fs::absolute(project).lexically_normal();
  if (pic.parent_path() == proj.parent_path()) return pic.filename().string();
  return pic.string();
}

int RunNew(const Args& a) {
  const auto out = a.Value("o");
  if (!out) throw UsageError{LoadStr(sMissingProjectOutput)};
  TAnimDef def;
  def.Frames =
      static_cast<int32_t>(Args::Int("--frames", a.Value("frames").value_or("25"), 2, 500));
  def.AnimType = static_cast<int32_t>(Args::Int("--type", a.Value("type").value_or("0"), 0, 5));
  def.Antialias = a.Flag("antialias");
  def.Accelerate = a.Flag("accelerate");
  CurveOptions(a, def);

  const std::string name1 = a.Value("image1").value_or(""), name2 = a.Value("image2").value_or("");
  const int needed = NeededImage(def.AnimType);
  std::unique_ptr<TLinearBitmap> image1, image2;
  if (!name1.empty()) image1 = LoadPicture(name1);
  if (!name2.empty()) image2 = LoadPicture(name2);
  if (needed != 2 && !image1) throw Exception(FmtLoadStr(sAnimTypeNeedsImage, def.AnimType, 1));
  if (needed != 1 && !image2) throw Exception(FmtLoadStr(sAnimTypeNeedsImage, def.AnimType, 2));

  if (a.Flag("corners")) {
    // A morph joins each picture's own corners; a warp uses its one picture's.
    const TLinearBitmap& one = needed == 2 ? *image2 : *image1;
    const TLinearBitmap& two = needed == 1 || needed == 2 ? one : *image2;
    AddCornerPoints(def, one.Width, one.Height, two.Width, two.Height);
  }
  for (const std::string& text : a.Values("point")) {
    const TPointPair p = ParsePoint(text);
    const int i = def.AddPoint(p.X1, p.Y1);
    if (i == 0) throw Exception(FmtLoadStr(sPointLimitExceeded, MaxPoints));
    def.SetPoint(i, 2, p.X2, p.Y2);
  }
  std::vector<TImagePicture> windows;
  if (image1) windows.push_back({1, image1.get()});
  if (image2) windows.push_back({2, image2.get()});
  const TInvalidPoint bad = FindInvalidProjectPoint(def, windows);
  if (bad.Index != 0) {
    int x = 0, y = 0;
    def.GetPoint(bad.Index, bad.Image, x, y);
    throw Exception(
        FmtLoadStr(sPointOutsidePicture, bad.Index, bad.Image, x, y, bad.Width, bad.Height));
  }
  SaveAnimDef(def, *out, StoredName(name1, *out), StoredName(name2, *out));
  return 0;
}

int RunProject(const std::vector<std::string>& args) {
  Args a(args, {"image1", "image2", "point", "frames", "type", "o", "shape-curve", "colour-curve"},
         {"corners", "antialias", "accelerate"});
  a.RequirePositional(1, 1);
  if (a.Positional()[0] != "new")
    throw UsageError{FmtLoadStr(sUnknownProjectAction, a.Positional()[0].c_str())};
  return RunNew(a);
}

const CommandRegistration kProject(
    {"project",
     "new --image1 A --image2 B [--corners] [--point X1,Y1,X2,Y2]... [--frames N] [--type T] "
     "[--antialias] [--accelerate] [--shape-curve C] [--colour-curve C] -o OUT.twx",
     "Create a project file from two pictures, corner points and point pairs", RunProject});

}  // namespace

}  // namespace tweenix::cli
