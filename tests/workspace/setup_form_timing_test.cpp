#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <cstring>
#include <random>

#include "animation/timing_curves.h"
#include "animation/ui/setup_form.h"
#include "animation/ui/timing_curve_editor.h"
#include "project/project_rules.h"
#include "project/triangulation.h"

namespace tweenix {
namespace {

void Mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton button) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
  QMouseEvent event(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

void Drag(QWidget* w, QPointF from, QPointF to) {
  Mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
  Mouse(w, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
  Mouse(w, QEvent::MouseMove, to, Qt::LeftButton);
  Mouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton);
}

TLinearBitmap Noise(int w, int h, unsigned seed) {
  TLinearBitmap b(w, h, pf24bit);
  std::mt19937 rng(seed);
  for (int32_t k = 0; k < b.Size; ++k) b.Map[k] = static_cast<uint8_t>(rng());
  return b;
}

TEST(SetupFormTiming, PresetsAreStoredAndTheAcceleratingPlayIsAPreset) {
  TSetupForm form;
  TAnimDef def;
  form.Load(def);
  EXPECT_EQ(form.ShapeBox->currentIndex(), tcLinear);
  EXPECT_EQ(form.ColourBox->currentIndex(), tcLinear);
  EXPECT_EQ(form.ShapeBox->count(), tcCustom + 1);
  form.ShapeBox->setCurrentIndex(tcEaseInOut);
  form.ColourBox->setCurrentIndex(tcHoldStart);
  form.Store(def);
  EXPECT_EQ(def.ShapeCurve, (TTimingCurve{tcEaseInOut, {}}));
  EXPECT_EQ(def.ColourCurve, (TTimingCurve{tcHoldStart, {}}));
  EXPECT_FALSE(def.Accelerate);

  // Ticking the box picks the accelerating shape, which is stored as the flag alone, so
  // the project stays one that every reader knows.
  form.ShapeBox->setCurrentIndex(tcLinear);
  form.AccelerateBox->setChecked(true);
  EXPECT_EQ(form.ShapeBox->currentIndex(), tcAccelerate);
  form.Store(def);
  EXPECT_TRUE(def.Accelerate);
  EXPECT_TRUE(def.ShapeCurve.IsDefault());
  form.ShapeBox->setCurrentIndex(tcEaseIn);
  EXPECT_FALSE(form.AccelerateBox->isChecked());
  form.Store(def);
  EXPECT_FALSE(def.Accelerate);
  EXPECT_EQ(def.ShapeCurve.Preset, tcEaseIn);

  TAnimDef accelerated;
  accelerated.Accelerate = true;
  form.Load(accelerated);
  EXPECT_EQ(form.ShapeBox->currentIndex(), tcAccelerate);
  EXPECT_TRUE(form.AccelerateBox->isChecked());
  form.AccelerateBox->setChecked(false);
  EXPECT_EQ(form.ShapeBox->currentIndex(), tcLinear);
}

TEST(SetupFormTiming, CustomCurveIsEditedWithTheMouse) {
  TSetupForm form;
  TAnimDef def;
  def.ColourCurve = {tcEaseIn, {}};
  form.Load(def);
  form.resize(form.sizeHint());
  form.show();
  QApplication::processEvents();
  TTimingCurveEditor* editor = form.ColourEditor;
  EXPECT_FALSE(editor->isEnabled());
  form.ColourBox->setCurrentIndex(tcCustom);
  ASSERT_TRUE(editor->isEnabled());
  // The custom curve starts as the preset it replaces.
  ASSERT_EQ(editor->Curve().Points.size(), 5u);
  EXPECT_NEAR(editor->Curve().Points[2].Y, 0.25, 1e-12);

  // Drag the middle point up to 0.75 at x 0.5.
  const QPointF middle = editor->PlaceOf(editor->Curve().Points[2]);
  Drag(editor, middle, editor->PlaceOf({0.5, 0.75}));
  EXPECT_NEAR(editor->Curve().Points[2].X, 0.5, 0.02);
  EXPECT_NEAR(editor->Curve().Points[2].Y, 0.75, 0.02);
  // An end point keeps its x.
  Drag(editor, editor->PlaceOf(editor->Curve().Points[4]), editor->PlaceOf({0.6, 0.4}));
  EXPECT_EQ(editor->Curve().Points[4].X, 1);
  EXPECT_NEAR(editor->Curve().Points[4].Y, 0.4, 0.02);
  // A click away from the points adds one; right-click and Delete remove inner ones.
  const QPointF empty = editor->PlaceOf({0.1, 0.9});
  Mouse(editor, QEvent::MouseButtonPress, empty, Qt::LeftButton);
  Mouse(editor, QEvent::MouseButtonRelease, empty, Qt::LeftButton);
  ASSERT_EQ(editor->Curve().Points.size(), 6u);
  EXPECT_NEAR(editor->Curve().Points[1].X, 0.1, 0.02);
  Mouse(editor, QEvent::MouseButtonPress, editor->PlaceOf(editor->Curve().Points[1]),
        Qt::RightButton);
  EXPECT_EQ(editor->Curve().Points.size(), 5u);
  Mouse(editor, QEvent::MouseButtonPress, editor->PlaceOf(editor->Curve().Points[0]),
        Qt::RightButton);
  EXPECT_EQ(editor->Curve().Points.size(), 5u);  // the ends stay
  Mouse(editor, QEvent::MouseButtonPress, editor->PlaceOf(editor->Curve().Points[3]),
        Qt::LeftButton);
  Mouse(editor, QEvent::MouseButtonRelease, editor->PlaceOf(editor->Curve().Points[3]),
        Qt::LeftButton);
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(editor, &del);
  EXPECT_EQ(editor->Curve().Points.size(), 4u);

  form.Store(def);
  EXPECT_EQ(def.ColourCurve, editor->Curve());
  EXPECT_TRUE(ValidTimingCurve(def.ColourCurve));
  EXPECT_NEAR(def.ColourCurve.Points[2].Y, 0.75, 0.02);
}

QImage Shown(const QLabel* label) { return label->pixmap().toImage(); }

TEST(SetupFormTiming, StripShowsTheFramesWithTheCurvesShown) {
  const TLinearBitmap one = Noise(64, 48, 1), two = Noise(64, 48, 2);
  TAnimDef def;
  AddCornerPoints(def, 64, 48);
  const int i = def.AddPoint(20, 20);
  def.SetPoint(i, 2, 40, 30);
  TSetupForm form;
  form.SetPictures(&one, &two);
  form.Load(def);
  for (const QLabel* frame : form.StripFrames) EXPECT_FALSE(frame->pixmap().isNull());
  EXPECT_TRUE(form.StripMessage->isHidden());
  // The ends are the pictures, so they look alike whatever the colour does between them;
  // the middle follows the curve at once.
  const QImage first = Shown(form.StripFrames[0]), middle = Shown(form.StripFrames[2]);
  const int renders = form.StripRenders;
  form.ColourBox->setCurrentIndex(tcConstant0);
  EXPECT_GT(form.StripRenders, renders);
  EXPECT_NE(Shown(form.StripFrames[2]), middle);
  // Colour 0 throughout: the middle frame shows picture 1's colours on the moved mesh,
  // so it differs from the linear middle but is no copy of picture 2 at the end either.
  EXPECT_NE(Shown(form.StripFrames[4]), Shown(form.StripFrames[0]));
  EXPECT_EQ(Shown(form.StripFrames[0]), first);

  // Without pictures the strip says why it is empty.
  form.SetPictures(nullptr, nullptr);
  form.UpdateStrip();
  EXPECT_FALSE(form.StripMessage->isHidden());
  EXPECT_FALSE(form.StripMessage->text().isEmpty());
  for (const QLabel* frame : form.StripFrames) EXPECT_TRUE(frame->pixmap().isNull());
}

}  // namespace
}  // namespace tweenix
