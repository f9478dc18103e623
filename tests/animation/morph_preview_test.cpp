/*
 * Compares RenderPreview with a frame that TFrameRenderer draws directly, then checks its error
 * results and the request handling of TMorphPreview. Scene builds the pictures and the mesh, and
 * its Request packs a copy of the definition with shared pointers to the pictures. RunFrame takes
 * the same scene through triangulation and rendering by hand, so both paths can be compared byte
 * for byte. The last test holds the worker inside its callback while requests pile up.
 */
#include "animation/morph_preview.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>

#include "foundation/texts.h"
#include "project/project_rules.h"
#include "project/triangulation.h"

namespace tweenix {
namespace {

// Two patterned pictures and a mesh whose middle point moves between them.
struct Scene {
  TAnimDef def;
  std::shared_ptr<TLinearBitmap> one = std::make_shared<TLinearBitmap>(40, 30, pf24bit);
  std::shared_ptr<TLinearBitmap> two = std::make_shared<TLinearBitmap>(40, 30, pf24bit);
  Scene() {
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        uint8_t* p = one->ScanLine(y) + 3 * x;
        uint8_t* q = two->ScanLine(y) + 3 * x;
        p[0] = static_cast<uint8_t>(6 * x);
        p[1] = static_cast<uint8_t>(8 * y);
        p[2] = 40;
        q[0] = 200;
        q[1] = static_cast<uint8_t>(5 * x + 3 * y);
        q[2] = static_cast<uint8_t>(7 * y);
      }
    AddCornerPoints(def, 40, 30);
    def.AddPoint(20, 15);
    // The four corners are pairs 1 to 4, so the added point is pair 5: (20, 15) in image 1 and
    // (12, 9) in image 2.
    def.SetPoint(5, 2, 12, 9);
    def.Accelerate = true;
  }
  TPreviewRequest Request(int position) const {
    TPreviewRequest r;
    r.Project = def;
    r.Image1 = one;
    r.Image2 = two;
    r.Position = position;
    return r;
  }
};

// The frame a run of PreviewSteps + 1 frames shows at the position.
TLinearBitmap RunFrame(const Scene& s, int position) {
  // Triangulate writes the mesh into the definition it is given, so the const scene is copied
  // first.
  TAnimDef def = s.def;
  EXPECT_EQ(Triangulate(def), 0);
  def.Frames = PreviewSteps + 1;
  TFrameRenderer r;
  r.PrepareFrames(def, *s.one, *s.two, false);
  // Frames run from image 2 to image 1 while positions run the other way: position 0 is the last
  // frame, which shows image 1.
  r.CurrentFrame = PreviewSteps - position;
  r.RenderFrame();
  return r.FrameBuffer();
}

bool SameBytes(const TLinearBitmap& a, const TLinearBitmap& b) {
  return a.Width == b.Width && a.Height == b.Height && a.Size == b.Size &&
         std::memcmp(a.Map.get(), b.Map.get(), static_cast<size_t>(a.Size)) == 0;
}

TEST(MorphPreview, FrameIsTheRenderersFrameAtThatPosition) {
  Scene s;
  for (int position : {0, 1, 37, 50, 99, 100}) {
    const TPreviewResult r = RenderPreview(s.Request(position));
    ASSERT_TRUE(r.Frame) << r.Message;
    EXPECT_TRUE(r.Message.empty());
    EXPECT_TRUE(SameBytes(*r.Frame, RunFrame(s, position))) << position;
    ASSERT_EQ(r.Vertices.size(), 5u);
    EXPECT_FALSE(r.Triangles.empty());
  }
  // The ends are the pictures; the moving point lies between its two places.
  EXPECT_TRUE(SameBytes(*RenderPreview(s.Request(0)).Frame, *s.one));
  EXPECT_TRUE(SameBytes(*RenderPreview(s.Request(PreviewSteps)).Frame, *s.two));
  const TPreviewResult middle = RenderPreview(s.Request(50));
  // Index 4 is pair 5, as the vector counts from 0. Halfway, x is (20 + 12) / 2 = 16 and y is (15
  // + 9) / 2 = 12.
  EXPECT_DOUBLE_EQ(middle.Vertices[4].first, 16.0);
  EXPECT_DOUBLE_EQ(middle.Vertices[4].second, 12.0);
}

TEST(MorphPreview, NamesWhatKeepsTheMeshFromBeingBuilt) {
  Scene crossing;
  // Pair 5 lies right of pair 6 in image 1 and left of it in image 2.
  crossing.def.AddPoint(30, 15);
  // On row 15 pair 5 goes from x = 20 to 30 and pair 6 from 30 to 12, so their order flips between
  // the images.
  crossing.def.SetPoint(5, 2, 30, 15);
  crossing.def.SetPoint(6, 2, 12, 15);
  TAnimDef copy = crossing.def;
  // A positive result is the number of the pair to blame, and the preview must name the same one.
  const int blamed = Triangulate(copy);
  ASSERT_GT(blamed, 0);
  ASSERT_LE(blamed, copy.PointCount);

  Scene outside;
  outside.def.SetPoint(5, 2, 45, 9);
  Scene few;
  few.def.PointCount = 2;
  Scene missing;
  missing.two.reset();

  struct Case {
    const Scene* scene;
    std::string message;
    int point;
  } cases[] = {
      {&crossing, FmtLoadStr(sCantAvoidCrossingAtPoint, blamed), blamed},
      {&outside, FmtLoadStr(sPointOutsidePicture, 5, 2, 45, 9, 40, 30), 5},
      {&few, FmtLoadStr(sTooFewPointsForMesh, 2), 0},
      {&missing, FmtLoadStr(sAnimTypeNeedsImage, 0, 2), 0},
  };
  for (const Case& c : cases) {
    const TPreviewResult r = RenderPreview(c.scene->Request(50));
    EXPECT_FALSE(r.Frame);
    EXPECT_EQ(r.Message, c.message);
    EXPECT_EQ(r.ProblemPoint, c.point) << c.message;
  }
}

TEST(MorphPreview, BurstRendersTheFirstAndTheNewestOnly) {
  Scene s;
  std::promise<void> all_sent;
  std::shared_future<void> sent = all_sent.get_future().share();
  std::mutex lock;
  std::vector<TPreviewResult> results;
  TMorphPreview preview([&](TPreviewResult r) {
    sent.wait();  // the worker stays busy until every request has come
    std::lock_guard guard(lock);
    results.push_back(std::move(r));
  });
  uint64_t last = 0;
  for (int k = 0; k < 50; ++k) last = preview.Request(s.Request(k * 2));
  // Has to come before the wait below: the callback blocks until the promise is kept, so the
  // worker could not finish.
  all_sent.set_value();
  while (!preview.Idle()) std::this_thread::yield();
  std::lock_guard guard(lock);
  // A single result is possible too, when the worker wakes only after newer requests have replaced
  // the first.
  EXPECT_LE(preview.RenderedCount(), 2);
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results.back().Serial, last);
  EXPECT_EQ(results.back().Position, 98);
  EXPECT_TRUE(SameBytes(*results.back().Frame, RunFrame(s, 98)));
  for (size_t k = 1; k < results.size(); ++k) EXPECT_LT(results[k - 1].Serial, results[k].Serial);
}

}  // namespace
}  // namespace tweenix
