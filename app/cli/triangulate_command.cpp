// tweenix-cli triangulate PROJECT.twx [--json]: the mesh of a project's points.

#include <cstdio>
#include <string>

#include "cli_args.h"
#include "cli_command.h"
#include "foundation/texts.h"
#include "project/triangulation.h"
#include "project_session.h"

namespace tweenix::cli {

namespace {

// Prints the mesh before it judges the result, so a failed run still shows its counts and whatever
// triangles there are. The error text goes to standard error and leaves the JSON on standard
// output readable.
int RunTriangulate(const std::vector<std::string>& args) {
  Args a(args, {}, {"json"});
  a.RequirePositional(1, 1);
  // The mesh is built from the points alone, so the pictures are not loaded.
  auto session = OpenProject(a.Positional()[0], false);
  TAnimDef& def = session->AnimDef;
  // Starts from zero so that the count printed below belongs to this run.
  def.TriangleCount = 0;
  const int result = Triangulate(def);
  if (a.Flag("json")) {
    std::string out = "{\"result\": " + std::to_string(result) +
                      ", \"points\": " + std::to_string(def.PointCount) + ", \"triangles\": [";
    // Triangles are numbered from 1, like points. A, B and C are printed as they stand, and no
    // triangles give an empty list.
    for (int t = 1; t <= def.TriangleCount; ++t) {
      const TTriangle& tr = def.Triangle(t);
      out += (t > 1 ? ", [" : "[") + std::to_string(tr.A) + ", " + std::to_string(tr.B) + ", " +
             std::to_string(tr.C) + "]";
    }
    std::printf("%s]}\n", out.c_str());
  } else {
    std::printf("result %d\npoints %d\ntriangles %d\n", result, def.PointCount, def.TriangleCount);
    for (int t = 1; t <= def.TriangleCount; ++t)
      std::printf("%d %d %d\n", def.Triangle(t).A, def.Triangle(t).B, def.Triangle(t).C);
  }
  if (result == 0) return 0;
  // The number of points is tested first, because only with at least three does the message use
  // the result as the number of a point.
  if (def.PointCount < 3)
    std::fprintf(stderr, "tweenix-cli triangulate: %s\n",
                 FmtLoadStr(sTooFewPointsForMesh, def.PointCount).c_str());
  else
    std::fprintf(stderr, "tweenix-cli triangulate: %s\n",
                 FmtLoadStr(sCantAvoidCrossingAtPoint, result).c_str());
  return 1;
}

const CommandRegistration kTriangulate({"triangulate", "PROJECT.twx [--json]",
                                        "Build the triangle mesh of a project's points and print it",
                                        RunTriangulate});

}  // namespace

}  // namespace tweenix::cli
