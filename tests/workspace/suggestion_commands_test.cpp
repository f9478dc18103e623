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

// Whether a ghost's ring is drawn over the window's picture at Screen: four points of the
// ring show something else than the picture and markers under them.
static int RingPointsDrawn(TMDIChild* c, QPoint screen) {
  const QImage shown = c->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  int drawn = 0;
  for (QPoint d : {QPoint(5, 0), QPoint(-5, 0), QPoint(0, 5), QPoint(0, -5)}) {
    const QPoint p = screen + d;
    if (shown.pixel(p) != c->BackBuffer.pixel(p)) ++drawn;
  }
  return drawn;
}

// The suggestion farthest from all others, so that no other ghost's ring or score covers it
// (nor will, once it is gone and a neighbour's score finds room there).
static size_t Loneliest(const std::vector<TSuggestedPair>& all) {
  size_t best = 0;
  double best_gap = -1;
  for (size_t i = 0; i < all.size(); ++i) {
    double gap = 1e9;
    bool clear = true;
    for (size_t j = 0; j < all.size(); ++j) {
      if (j == i) continue;
      for (int image : {1, 2}) {
        const int dx = image == 1 ? all[j].X1 - all[i].X1 : all[j].X2 - all[i].X2;
        const int dy = image == 1 ? all[j].Y1 - all[i].Y1 : all[j].Y2 - all[i].Y2;
        gap = std::min(gap, std::hypot(dx, dy));
        if (dx >= -36 && dx <= 0 && std::abs(dy) <= 14) clear = false;
      }
    }
    // Away from the edges as well, where the ring would leave the window.
    if (!clear || all[i].X1 < 12 || all[i].Y1 < 12 || all[i].X1 > 300 || all[i].Y1 > 220) continue;
    if (gap > best_gap) {
      best_gap = gap;
      best = i;
    }
  }
  EXPECT_GE(best_gap, 12) << "no ghost stands apart";
  return best;
}

// Rejecting a ghost drops the pair's ghosts in both pictures and nothing else: no pair, no
// undo step, no change to the project.
TEST_F(SuggestionTest, ARightClickOrDeleteOnAGhostRejectsThatSuggestionAlone) {
  OpenScene();
  enum { RightClick, DeleteKey };
  const struct {
    const char* name;
    int how;
    int image;  // the picture whose ghost the mouse is on
  } cases[] = {{"right-click in 1", RightClick, 1},
               {"right-click in 2", RightClick, 2},
               {"Delete in 1", DeleteKey, 1},
               {"Delete in 2", DeleteKey, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    form->Project.PointCount = 0;
    Trigger("SuggestPointsItem");
    ASSERT_GE(form->Suggestions.size(), 10u);
    // One accepted first: a selected pair that Delete must leave alone.
    Click(one, one->PictureToScreen(form->Suggestions.back().X1, form->Suggestions.back().Y1));
    ASSERT_EQ(form->Project.PointCount, 1);
    ASSERT_EQ(form->SelectedPoint, 1);
    const std::vector<TPointPair> points = Points();
    const QString undo = form->Action("UndoAction")->text();
    const bool modified = form->isWindowModified();

    const std::vector<TSuggestedPair> before = form->Suggestions;
    const size_t k = Loneliest(before);
    const TSuggestedPair victim = before[k];
    TMDIChild* window = c.image == 1 ? one : two;
    TMDIChild* partner = c.image == 1 ? two : one;
    const QPoint at = c.image == 1 ? window->PictureToScreen(victim.X1, victim.Y1)
                                   : window->PictureToScreen(victim.X2, victim.Y2);
    const QPoint partner_at = c.image == 1 ? partner->PictureToScreen(victim.X2, victim.Y2)
                                           : partner->PictureToScreen(victim.X1, victim.Y1);
    ASSERT_EQ(RingPointsDrawn(window, at), 4);
    ASSERT_EQ(RingPointsDrawn(partner, partner_at), 4);

    // The mouse over the ghost says what it is and how to take or drop it.
    QMouseEvent hover(QEvent::MouseMove, QPointF(at), window->viewport()->mapToGlobal(QPointF(at)),
                      Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(window->viewport(), &hover);
    const QString hint = form->StatusPanelText(0);
    EXPECT_TRUE(hint.contains(QString("match %1 %").arg(std::lround(victim.Score * 100))))
        << hint.toStdString();
    EXPECT_TRUE(hint.contains("right-click")) << hint.toStdString();

    if (c.how == RightClick) {
      QTest::mouseClick(window->viewport(), Qt::RightButton, {}, at);
      QApplication::processEvents();
    } else {
      Trigger("Deletepoint1");
    }
    ASSERT_EQ(form->Suggestions.size(), before.size() - 1);
    std::vector<TSuggestedPair> expected = before;
    expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(k));
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(form->Suggestions[i].X1, expected[i].X1);
      EXPECT_EQ(form->Suggestions[i].Y2, expected[i].Y2);
    }
    EXPECT_EQ(Points(), points) << "the selected pair stays, nothing is added";
    EXPECT_EQ(form->SelectedPoint, 1);
    EXPECT_EQ(form->Action("UndoAction")->text(), undo) << "no undo step";
    EXPECT_EQ(form->isWindowModified(), modified);
    QApplication::processEvents();
    EXPECT_EQ(RingPointsDrawn(window, at), 0);
    EXPECT_EQ(RingPointsDrawn(partner, partner_at), 0) << "the partner's ghost goes along";
    EXPECT_TRUE(form->StatusPanelText(0).contains("rejected"));
    Trigger("DiscardSuggestionsItem");
  }
}

// What looks like a rejection but is not one: a right-drag pans, Delete off every ghost
// removes the selected pair, and a marker over a ghost takes the mouse.
TEST_F(SuggestionTest, PansAndDeletesOffAGhostLeaveTheSuggestions) {
  OpenScene();
  Trigger("SuggestPointsItem");
  ASSERT_GE(form->Suggestions.size(), 10u);
  const size_t shown = form->Suggestions.size();
  const size_t lonely = Loneliest(form->Suggestions);
  const TSuggestedPair s = form->Suggestions[lonely];
  QWidget* vp = one->viewport();

  // A right-drag begun on the ghost of a magnified picture: the picture follows the mouse,
  // so the ghost is still under it where the button comes up.
  one->SetZoom(2);
  QScrollBar* h = one->horizontalScrollBar();
  QScrollBar* v = one->verticalScrollBar();
  h->setValue(2 * s.X1 - vp->width() / 2);
  v->setValue(2 * s.Y1 - vp->height() / 2);
  QApplication::processEvents();
  const QPoint start = one->PictureToScreen(s.X1, s.Y1);
  const QPoint step(h->value() + 20 <= h->maximum() ? -20 : 20,
                    v->value() + 15 <= v->maximum() ? -15 : 15);
  QTest::mousePress(vp, Qt::RightButton, {}, start);
  QMouseEvent pan(QEvent::MouseMove, QPointF(start + step), vp->mapToGlobal(QPointF(start + step)),
                  Qt::NoButton, Qt::RightButton, {});
  QApplication::sendEvent(vp, &pan);
  QTest::mouseRelease(vp, Qt::RightButton, {}, start + step);
  ASSERT_EQ(form->Suggestions.size(), shown) << "a pan is no rejection";
  const QPoint under = one->ScreenToPicture(start + step);
  EXPECT_EQ(form->FindSuggestion(1, under.x(), under.y(), one->HitRadius()),
            static_cast<int>(lonely))
      << "the pan moved the picture along, the ghost stayed under the mouse";
  one->SetZoom(1);
  h->setValue(0);
  v->setValue(0);
  const QPoint at = one->PictureToScreen(s.X1, s.Y1);

  // A pair placed far from every ghost, and Delete with the mouse on it.
  QPoint empty;
  bool found = false;
  for (int y = 10; y < 230 && !found; y += 3)
    for (int x = 10; x < 310 && !found; x += 3)
      if (form->FindSuggestion(1, x, y, 12) < 0 && form->FindSuggestion(2, x, y, 12) < 0) {
        empty = QPoint(x, y);
        found = true;
      }
  ASSERT_TRUE(found);
  Click(one, one->PictureToScreen(empty.x(), empty.y()));
  ASSERT_EQ(form->Project.PointCount, 1);
  Trigger("Deletepoint1");
  EXPECT_EQ(form->Project.PointCount, 0) << "Delete off a ghost removes the selected pair";
  EXPECT_EQ(form->Suggestions.size(), shown);

  // The mouse off the window: Delete no longer means the ghost it last passed.
  QMouseEvent hover(QEvent::MouseMove, QPointF(at), vp->mapToGlobal(QPointF(at)), Qt::NoButton,
                    Qt::NoButton, {});
  QApplication::sendEvent(vp, &hover);
  EXPECT_TRUE(form->StatusPanelText(0).contains("Suggested pair"));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(vp, &leave);
  EXPECT_FALSE(form->StatusPanelText(0).contains("Suggested pair")) << "the hint goes with it";
  Trigger("Deletepoint1");
  EXPECT_EQ(form->Suggestions.size(), shown);

  // A pair of the user's on the ghost: the mouse is on the pair, and Delete removes it.
  form->Project.AddPoint(s.X1, s.Y1);
  form->SelectedPoint = 1;
  QApplication::sendEvent(vp, &hover);
  EXPECT_FALSE(form->StatusPanelText(0).contains("Suggested pair"));
  Trigger("Deletepoint1");
  EXPECT_EQ(form->Project.PointCount, 0);
  EXPECT_EQ(form->Suggestions.size(), shown);
}

// A rejected suggestion is not offered again for the same pictures; pictures that changed
// are judged afresh.
TEST_F(SuggestionTest, RejectedSuggestionsStayAwayWhileThePicturesStayTheSame) {
  OpenScene();
  Trigger("SuggestPointsItem");
  const std::vector<TSuggestedPair> first = form->Suggestions;
  ASSERT_GE(first.size(), 10u);
  const size_t k = Loneliest(first);
  const TSuggestedPair victim = first[k];
  QTest::mouseClick(one->viewport(), Qt::RightButton, {},
                    one->PictureToScreen(victim.X1, victim.Y1));
  ASSERT_EQ(form->Suggestions.size(), first.size() - 1);

  const auto offered = [this](const TSuggestedPair& p) {
    return std::any_of(form->Suggestions.begin(), form->Suggestions.end(), [&p](const auto& q) {
      return q.X1 == p.X1 && q.Y1 == p.Y1 && q.X2 == p.X2 && q.Y2 == p.Y2;
    });
  };
  // Asked again, with the ghosts still shown and after Discard alike.
  for (const char* before : {"", "DiscardSuggestionsItem"}) {
    SCOPED_TRACE(before);
    if (*before) Trigger(before);
    Trigger("SuggestPointsItem");
    EXPECT_EQ(form->Suggestions.size(), first.size() - 1);
    EXPECT_FALSE(offered(victim));
  }

  // A picture touched anywhere: the old judgement no longer holds.
  uint8_t* corner = two->Bitmap.PixelPtr(0, 0);
  corner[0] = static_cast<uint8_t>(corner[0] ^ 0x80);
  Trigger("SuggestPointsItem");
  EXPECT_TRUE(offered(victim));

  // Everything found rejected before: said so, not "nothing to match".
  while (!form->Suggestions.empty()) form->RejectSuggestion(0);
  asked.clear();
  Trigger("SuggestPointsItem");
  EXPECT_TRUE(form->Suggestions.empty());
  ASSERT_EQ(asked.size(), 1);
  EXPECT_TRUE(asked[0].contains("were all rejected before")) << asked[0].toStdString();
  EXPECT_EQ(form->Project.PointCount, 0);
}

// A project at the pair limit: the command says that no pair fits, not that the pictures
// match nothing, and leaves the pairs as they were.
TEST_F(SuggestionTest, AFullProjectHearsOfThePointLimit) {
  OpenScene();
  for (int i = 0; i < MaxPoints; ++i) {
    const int x = 4 + (i % 40) * 8, y = 4 + (i / 40) * 11;
    form->Project.SetPoint(form->Project.AddPoint(x, y), 2, x, y);
  }
  ASSERT_EQ(form->Project.PointCount, MaxPoints);
  asked.clear();
  Trigger("SuggestPointsItem");
  EXPECT_TRUE(form->Suggestions.empty());
  ASSERT_EQ(asked.size(), 1);
  EXPECT_TRUE(asked[0].contains("Point limit exceeded (800)")) << asked[0].toStdString();
  EXPECT_EQ(form->Project.PointCount, MaxPoints);
}

// Score labels where ghosts crowd: none covers a ring or another label, so what is shown is
// readable; ghosts with room keep theirs.
TEST(GhostLabelTest, LabelsCoverNoRingAndNoOtherLabel) {
  const QSize tag(20, 13);
  const QRect window(0, 0, 320, 240);
  const struct {
    const char* name;
    std::vector<QPoint> centres;
    size_t labelled;  // how many keep a label
    size_t on_the_left;
  } cases[] = {
      {"apart", {{20, 20}, {100, 20}, {20, 80}, {100, 80}}, 4, 0},
      {"a neighbour on the label's spot", {{40, 20}, {56, 20}}, 2, 1},
      {"one above the other, close", {{40, 20}, {40, 28}}, 2, 1},
      {"hemmed in on both sides", {{60, 20}, {76, 20}, {44, 20}}, 2, 1},
      {"at the window's right edge", {{312, 100}}, 1, 1},
      {"in the corner, no room either side", {{2, 2}}, 0, 0},
      {"a crowd of a zoomed-out picture", {}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<QPoint> centres = c.centres;
    if (centres.empty())
      for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) centres.emplace_back(50 + 6 * x + (y % 2) * 3, 50 + 5 * y);
    const std::vector<QRect> labels =
        PlaceGhostLabels(centres, std::vector<QSize>(centres.size(), tag), window);
    ASSERT_EQ(labels.size(), centres.size());
    size_t shown = 0, left = 0;
    for (size_t i = 0; i < labels.size(); ++i) {
      if (labels[i].isNull()) continue;
      ++shown;
      EXPECT_EQ(labels[i].size(), tag);
      EXPECT_TRUE(window.contains(labels[i]));
      EXPECT_LE(std::abs(labels[i].center().y() - centres[i].y()), 1) << "level with its ring";
      const bool right = labels[i].left() > centres[i].x() + kGhostRadius;
      EXPECT_TRUE(right || labels[i].right() < centres[i].x() - kGhostRadius) << "beside its ring";
      if (!right) ++left;
      for (size_t j = 0; j < centres.size(); ++j) {
        if (j == i) continue;
        const QRect ring(centres[j] - QPoint(kGhostRadius, kGhostRadius),
                         centres[j] + QPoint(kGhostRadius, kGhostRadius));
        EXPECT_FALSE(labels[i].intersects(ring)) << i << " covers ring " << j;
        if (!labels[j].isNull()) {
          EXPECT_FALSE(labels[i].intersects(labels[j])) << i << "," << j;
        }
      }
    }
    if (c.labelled > 0 || !c.centres.empty()) {
      EXPECT_EQ(shown, c.labelled);
      EXPECT_EQ(left, c.on_the_left);
    } else {
      EXPECT_GT(shown, 0u) << "the crowd's edge still has room";
      EXPECT_LT(shown, centres.size() / 4);
    }
  }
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
    bool AltAtDropOnly;  // Alt pressed only for the release, as window managers leave it
    QPoint Lands;
  } cases[] = {{false, {}, false, dropped},
               {true, Qt::AltModifier, false, dropped},
               {true, {}, true, dropped},
               {true, {}, false, truth}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Snap ? "snap" : "no snap") + (c.Keys ? " alt" : "") +
                 (c.AltAtDropOnly ? " alt at the drop" : ""));
    form->Project.PointCount = 0;
    SetSnap(false);
    Activate(one);
    Click(one, one->PictureToScreen(s.X1, s.Y1));  // the pair starts at the same spot in both
    ASSERT_EQ(form->Project.PointCount, 1);
    SetSnap(c.Snap);
    const std::vector<TPointPair> before = Points();
    Activate(two);
    const QPoint from = two->PictureToScreen(s.X1, s.Y1);
    const QPoint to = two->PictureToScreen(dropped.x(), dropped.y());
    if (c.AltAtDropOnly) {
      QWidget* vp = two->viewport();
      QTest::mousePress(vp, Qt::LeftButton, {}, from);
      QMouseEvent move(QEvent::MouseMove, QPointF(to), vp->mapToGlobal(QPointF(to)), Qt::NoButton,
                       Qt::LeftButton, {});
      QApplication::sendEvent(vp, &move);
      QTest::mouseRelease(vp, Qt::LeftButton, Qt::AltModifier, to);
    } else {
      Drag(two, from, to, c.Keys);
    }
    QApplication::processEvents();
    EXPECT_EQ(QPoint(form->Project.Point(1).X2, form->Project.Point(1).Y2), c.Lands);
    if (c.Snap && c.Lands == dropped) {
      EXPECT_TRUE(form->StatusPanelText(0).contains("Not snapped"))
          << form->StatusPanelText(0).toStdString();
    }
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
// Accept all with pairs placed since the suggestions came: what passes the limit stays
// shown and is named, and a command that took nothing leaves no undo step.
TEST_F(WorkspaceTest, AcceptAllAtThePointLimitKeepsWhatDidNotFitAndSaysSo) {
  OpenTwoPictures();
  for (int i = 0; i < MaxPoints - 3; ++i)
    form->Project.SetPoint(form->Project.AddPoint(i % 100, i / 100), 2, i % 100, i / 100);
  form->Suggestions = {{5, 70, 6, 71, 0.9},
                       {25, 70, 26, 71, 0.9},
                       {45, 70, 46, 71, 0.9},
                       {65, 70, 66, 71, 0.9},
                       {85, 70, 86, 71, 0.9}};
  form->UpdateSuggestionActions();
  asked.clear();
  Trigger("AcceptSuggestionsItem");
  EXPECT_EQ(form->Project.PointCount, MaxPoints);
  EXPECT_EQ(form->Project.Point(MaxPoints).X1, 45);
  ASSERT_EQ(form->Suggestions.size(), 2u);
  EXPECT_EQ(form->Suggestions[0].X1, 65);
  ASSERT_EQ(asked.size(), 1);
  EXPECT_TRUE(asked[0].contains("Point limit exceeded (800)")) << asked[0].toStdString();
  EXPECT_TRUE(form->Action("AcceptSuggestionsItem")->isEnabled());
  // Nothing fits now: the pairs, the ghosts and the undo history stay as they are.
  asked.clear();
  Trigger("AcceptSuggestionsItem");
  EXPECT_EQ(form->Project.PointCount, MaxPoints);
  EXPECT_EQ(form->Suggestions.size(), 2u);
  EXPECT_EQ(asked.size(), 1);
  Trigger("UndoAction");
  EXPECT_EQ(form->Project.PointCount, MaxPoints - 3);
  EXPECT_FALSE(form->Action("UndoAction")->isEnabled());
}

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
