#include "animation/timing_strip.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "animation/frame_renderer.h"
#include "animation/timing_curves.h"
#include "project/project_rules.h"

namespace tweenix {

TTimingStrip RenderTimingStrip(const TAnimDef& Project, const TLinearBitmap* Image1,
                               const TLinearBitmap* Image2, const std::vector<double>& Fractions,
                               TColor Background) {
  TTimingStrip strip;
  try {
    TAnimDef project = Project;
    std::vector<TImagePicture> windows;
    if (Image1 && Image1->Present) windows.push_back({1, Image1});
    if (Image2 && Image2->Present) windows.push_back({2, Image2});
    const TMeshProblem problem = FindMeshProblem(project, windows);
    if (!problem.Message.empty()) {
      strip.Message = problem.Message;
      return strip;
    }
    const TRunPictures pictures = ChooseRunPictures(project.AnimType, Image1, Image2);
    TFrameRenderer renderer(Background);
    renderer.Threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (const double fraction : Fractions) {
      RenderFraction(renderer, project, *pictures.A, *pictures.B, fraction);
      strip.Frames.push_back(std::make_shared<const TLinearBitmap>(renderer.FrameBuffer()));
    }
  } catch (const std::exception& e) {
    strip.Frames.clear();
    strip.Message = e.what();
  }
  return strip;
}

}  // namespace tweenix
