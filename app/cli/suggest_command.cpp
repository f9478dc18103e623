// tweenix-cli suggest PROJECT.twx [-o OUT.twx] [--max N] [--min-distance PX] [--json]: the
// point pairs the program finds in a project's two pictures.

#include <cstdio>
#include <filesystem>
#include <string>

#include "cli_args.h"
#include "cli_command.h"
#include "foundation/texts.h"
#include "matching/point_matcher.h"
#include "project/project_file.h"
#include "project_session.h"

namespace tweenix::cli {

namespace {

// As project new stores them: a picture beside the new project by its bare name, so that
// the two can move together; others by their absolute path.
std::string NameFor(const std::string& Picture, const std::string& Project) {
  if (Picture.empty()) return "";
  namespace fs = std::filesystem;
  const fs::path pic = fs::absolute(Picture).lexically_normal();
  const fs::path proj = fs::absolute(Project).lexically_normal();
  if (pic.parent_path() == proj.parent_path()) return pic.filename().string();
  return pic.string();
}

int RunSuggest(const std::vector<std::string>& args) {
  Args a(args, {"o", "max", "min-distance"}, {"json"});
  a.RequirePositional(1, 1);
  TSuggestOptions options;
  options.MaxPairs =
      static_cast<int>(Args::Int("--max", a.Value("max").value_or("200"), 1, MaxPoints));
  options.MinDistance = static_cast<int>(
      Args::Int("--min-distance", a.Value("min-distance").value_or("16"), 0, 100000));
  auto session = OpenProject(a.Positional()[0], false);
  // A full project would only hear that the pictures match nothing.
  if (session->AnimDef.PointCount >= MaxPoints)
    throw Exception(FmtLoadStr(sPointLimitExceeded, MaxPoints));
  for (int image : {1, 2}) {
    const std::string& name = image == 1 ? session->Names.Name1 : session->Names.Name2;
    if (name.empty()) throw Exception(FmtLoadStr(sSuggestNeedsPicture, image));
    try {
      (image == 1 ? session->Image1 : session->Image2) = LoadPicture(name);
    } catch (Exception& e) {
      e.SetMessage(FmtLoadStr(sProjectPictureFailed, image, e.Message().c_str()));
      throw;
    }
  }
  TAnimDef& def = session->AnimDef;
  const TSuggestResult result = SuggestPoints(*session->Image1, *session->Image2, def, options);

  if (a.Flag("json")) {
    std::string out = "{\"suggestions\": [";
    for (size_t i = 0; i < result.Pairs.size(); ++i) {
      const TSuggestedPair& p = result.Pairs[i];
      char score[32];
      std::snprintf(score, sizeof score, "%.4f", p.Score);
      out += (i ? ", " : "") + std::string("{\"x1\": ") + std::to_string(p.X1) +
             ", \"y1\": " + std::to_string(p.Y1) + ", \"x2\": " + std::to_string(p.X2) +
             ", \"y2\": " + std::to_string(p.Y2) + ", \"score\": " + score + "}";
    }
    out += "]";
    if (result.Pairs.empty())
      out += ", \"message\": " + JsonString(LoadStr(sSuggestNothingToMatch));
    std::printf("%s}\n", out.c_str());
  } else if (result.Pairs.empty()) {
    std::printf("%s\n", LoadStr(sSuggestNothingToMatch).c_str());
  } else {
    std::printf("%s\n", FmtLoadStr(sSuggestCount, static_cast<int>(result.Pairs.size())).c_str());
    for (const TSuggestedPair& p : result.Pairs)
      std::printf("%d,%d,%d,%d %.4f\n", p.X1, p.Y1, p.X2, p.Y2, p.Score);
  }

  if (const auto out = a.Value("o")) {
    for (const TSuggestedPair& p : result.Pairs) {
      const int i = def.AddPoint(p.X1, p.Y1);
      if (i == 0) break;  // the matcher never passes the limit; kept safe all the same
      def.SetPoint(i, 2, p.X2, p.Y2);
    }
    def.TriangleCount = 0;
    SaveAnimDef(def, *out, NameFor(session->Names.Name1, *out),
                NameFor(session->Names.Name2, *out));
  }
  return 0;
}

const CommandRegistration kSuggest(
    {"suggest", "PROJECT.twx [-o OUT.twx] [--max N] [--min-distance PX] [--json]",
     "Find matching point pairs in a project's two pictures; -o writes a copy with them added",
     RunSuggest});

}  // namespace

}  // namespace tweenix::cli
