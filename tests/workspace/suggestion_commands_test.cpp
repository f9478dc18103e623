#include <opencv2/imgproc.hpp>

#include "project/triangulation.h"
#include "workspace/program_setup.h"
#include "workspace_fixture.h"

namespace tweenix {
namespace {

// Two pictures of one scene of soft blobs, picture 2 showing it moved by Shift.
class SuggestionTest : public WorkspaceTest {
 protected:
  const QPoint Shift{6, -3};

  void OpenScene() {
    const int w = 320, h = 240;
    cv::Mat scene(h + 40, w + 40, CV_8UC3, cv::Scalar(90, 120, 60));
    std::mt19937 rng(5);
    for (int i = 0; i < 260; ++i) {
      const cv::Point c(static_cast<int>(rng() % scene.cols), static_cast<int>(rng() % scene.rows));
      const int r = 3 + static_cast<int>(rng() % 9);
      cv::ellipse(scene, c, cv::Size(r, r / 2 + 2), static_cast<double>(rng() % 180), 0, 360,
                  cv::Scalar(rng() % 256, rng() % 256, rng() % 256), cv::FILLED, cv::LINE_AA);
    }
    QString names[2];
    for (int image : {1, 2}) {
      TLinearBitmap b(w, h, pf24bit);
      const int ox = image == 1 ? 20 : 20 - Shift.x(), oy = image == 1 ? 20 : 20 - Shift.y();
      scene(cv::Rect(ox, oy, w, h))
          .copyTo(cv::Mat(h, w, CV_8UC3, b.Map.get(), static_cast<size_t>(b.BytesPerLine)));
      names[image - 1] = dir.filePath(image == 1 ? "one.bmp" : "two.bmp");
      b.SaveToFile(names[image - 1].toStdString());
    }
    one = form->OpenImage(names[0]);
    two = form->OpenImage(names[1]);
    ASSERT_TRUE(one && two);
    for (TMDIChild* c : {one, two}) {
      c->SetZoom(1);
      c->Frame()->resize(c->FittedFrameSize());
    }
    Activate(one);
    form->SetMouseMode(mmPoint);
    QApplication::processEvents();
  }
  void SetSnap(bool on) {
    QAction* snap = form->Action("SnapAction");
    ASSERT_NE(snap, nullptr);
    if (snap->isChecked() != on) snap->trigger();
    ASSERT_EQ(form->SnapOn, on);
  }
};

TEST_F(SuggestionTest, GhostsAreAcceptedOneByOneOrAllInOneUndoStepOrDiscarded) {
  OpenScene();
  EXPECT_FALSE(form->Action("AcceptSuggestionsItem")->isEnabled());
  Trigger("SuggestPointsItem");
  const size_t shown = form->Suggestions.size();
  ASSERT_GE(shown, 10u);
  EXPECT_EQ(form->Project.PointCount, 0) << "suggestions are no pairs yet";
  EXPECT_TRUE(form->Action("AcceptSuggestionsItem")->isEnabled());
  EXPECT_TRUE(form->Action("DiscardSuggestionsItem")->isEnabled());
  for (const TSuggestedPair& p : form->Suggestions) {
    EXPECT_NEAR(p.X2 - p.X1, Shift.x(), 1);
    EXPECT_NEAR(p.Y2 - p.Y1, Shift.y(), 1);
  }

  // A click on a ghost in picture 2 takes that one.
  const TSuggestedPair picked = form->Suggestions[3];
  Activate(two);
  Click(two, two->PictureToScreen(picked.X2, picked.Y2));
  ASSERT_EQ(form->Project.PointCount, 1);
  EXPECT_EQ(form->Project.Point(1), (TPointPair{picked.X1, picked.Y1, picked.X2, picked.Y2}));
  EXPECT_EQ(form->Suggestions.size(), shown - 1);
  EXPECT_EQ(form->Action("UndoAction")->text(), "Undo suggested points");

  // The rest at once: one step to take back.
  Trigger("AcceptSuggestionsItem");
  EXPECT_EQ(form->Project.PointCount, static_cast<int>(shown));
  EXPECT_TRUE(form->Suggestions.empty());
  EXPECT_FALSE(form->Action("AcceptSuggestionsItem")->isEnabled());
  TAnimDef meshed = form->Project;
  EXPECT_EQ(Triangulate(meshed), 0) << "accepted suggestions keep the mesh buildable";
  Trigger("UndoAction");
  EXPECT_EQ(form->Project.PointCount, 1);
  Trigger("RedoAction");
  EXPECT_EQ(form->Project.PointCount, static_cast<int>(shown));

  // Asked again: away from the pairs there are; discarded, nothing changes.
  const std::vector<TPointPair> before = Points();
  Trigger("SuggestPointsItem");
  for (const TSuggestedPair& p : form->Suggestions)
    for (const TPointPair& q : before) EXPECT_GE(std::hypot(p.X1 - q.X1, p.Y1 - q.Y1), 16);
  Trigger("DiscardSuggestionsItem");
  EXPECT_TRUE(form->Suggestions.empty());
  EXPECT_EQ(Points(), before);

  // A new project leaves no suggestion of the old one behind.
  Trigger("UndoAction");
  Trigger("UndoAction");
  ASSERT_EQ(form->Project.PointCount, 0);
  Trigger("SuggestPointsItem");
  ASSERT_FALSE(form->Suggestions.empty());
  answers = {mrNo, mrYes};
  Trigger("New1");
  EXPECT_TRUE(form->Suggestions.empty());
  EXPECT_FALSE(form->Action("AcceptSuggestionsItem")->isEnabled());
}

TEST_F(SuggestionTest, SnapMovesADroppedMarkerToTheMatchUnlessAltOrOff) {
  OpenScene();
  // A pair on a distinct spot: its true partner lies at the spot moved by Shift.
  Trigger("SuggestPointsItem");
  ASSERT_FALSE(form->Suggestions.empty());
  const TSuggestedPair s = form->Suggestions[0];
  Trigger("DiscardSuggestionsItem");
  const QPoint truth(s.X1 + Shift.x(), s.Y1 + Shift.y());
  const QPoint dropped = truth + QPoint(4, -3);

  struct {
    bool Snap;
    Qt::KeyboardModifiers Keys;
    QPoint Lands;
  } cases[] = {{false, {}, dropped}, {true, Qt::AltModifier, dropped}, {true, {}, truth}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Snap ? "snap" : "no snap") + (c.Keys ? " alt" : ""));
    form->Project.PointCount = 0;
    SetSnap(false);
    Activate(one);
    Click(one, one->PictureToScreen(s.X1, s.Y1));  // the pair starts at the same spot in both
    ASSERT_EQ(form->Project.PointCount, 1);
    SetSnap(c.Snap);
    const std::vector<TPointPair> before = Points();
    Activate(two);
    Drag(two, two->PictureToScreen(s.X1, s.Y1), two->PictureToScreen(dropped.x(), dropped.y()),
         c.Keys);
    QApplication::processEvents();
    EXPECT_EQ(QPoint(form->Project.Point(1).X2, form->Project.Point(1).Y2), c.Lands);
    EXPECT_EQ(QPoint(form->Project.Point(1).X1, form->Project.Point(1).Y1), QPoint(s.X1, s.Y1));
    // One step takes the placement back, snap and all.
    Trigger("UndoAction");
    EXPECT_EQ(Points(), before);
  }

  // A new pair placed with Snap on gets its partner at the matching spot.
  form->Project.PointCount = 0;
  SetSnap(true);
  Activate(one);
  Click(one, one->PictureToScreen(s.X1, s.Y1));
  ASSERT_EQ(form->Project.PointCount, 1);
  EXPECT_EQ(form->Project.Point(1), (TPointPair{s.X1, s.Y1, truth.x(), truth.y()}));
  EXPECT_TRUE(form->StatusPanelText(0).contains("Snapped"));
  // Remembered in the settings.
  ASSERT_TRUE(tweenix::Setup);
  EXPECT_TRUE(tweenix::Setup->ReadBool("SnapToMatch", false));
  SetSnap(false);
  EXPECT_FALSE(tweenix::Setup->ReadBool("SnapToMatch", true));
}

TEST_F(SuggestionTest, AWeakMatchLeavesTheMarkerAndSaysSo) {
  OpenScene();
  SetSnap(true);
  // A flat patch painted over picture 1: nothing there to match.
  for (int y = 100; y < 160; ++y)
    for (int x = 100; x < 160; ++x) {
      uint8_t* p = one->Bitmap.PixelPtr(x, y);
      p[0] = p[1] = p[2] = 128;
    }
  Click(one, one->PictureToScreen(130, 130));
  ASSERT_EQ(form->Project.PointCount, 1);
  EXPECT_EQ(form->Project.Point(1), (TPointPair{130, 130, 130, 130}));
  const QString status = form->StatusPanelText(0);
  EXPECT_TRUE(status.contains("No clear match")) << status.toStdString();
  SetSnap(false);
}

}  // namespace
}  // namespace tweenix

namespace tweenix {
namespace {

// Suggestions belong to the pictures and points as they were found: any command that moves a
// picture's content or the point sets drops them, undo included.
TEST_F(WorkspaceTest, CommandsThatMovePicturesOrPointsDropTheSuggestions) {
  OpenTwoPictures();
  const struct {
    const char* action;
  } cases[] = {{"ImageMirrorItem"}, {"Switchimages1"}, {"FilterInvertItem"}, {"UndoAction"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.action);
    form->Suggestions = {{10, 10, 12, 11, 0.9}, {40, 30, 41, 33, 0.8}};
    form->UpdateSuggestionActions();
    ASSERT_TRUE(form->Action("DiscardSuggestionsItem")->isEnabled());
    answers = {mrNo};
    Trigger(k.action);
    EXPECT_TRUE(form->Suggestions.empty());
    EXPECT_FALSE(form->Action("DiscardSuggestionsItem")->isEnabled());
  }
}

}  // namespace
}  // namespace tweenix
