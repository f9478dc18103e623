#include "imaging/ui/color_mapper_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstring>
#include <memory>

#include "foundation/linear_bitmap.h"
#include "imaging/color_map.h"
#include "imaging/color_space.h"
#include "expressions/expression_eval.h"
#include "imaging/histogram.h"
#include "modal_driver.h"
#include "widgets/message_dialogs.h"
#include "widgets/value_edits.h"
#include "workspace/main_form.h"
#include "workspace/mdi_child.h"

namespace tweenix {
namespace {

// Every level occurs, unevenly, and the channels differ from each other.
TLinearBitmap Picture(int w, int h, TPixelFormat format) {
  TLinearBitmap b(w, h, format);
  if (format == pf8bit) *b.Palette = GrayPal;
  // Only the low byte is kept: byte 10 is 370 + 22 = 392, stored as 136.
  for (int i = 0; i < b.Size; ++i) b.Map[i] = static_cast<uint8_t>((i * 37 + (i / 5) * 11) & 255);
  return b;
}

// The sizes are compared first, so memcmp never reads past the shorter picture. Width, height and
// format are not compared.
bool SamePixels(const TLinearBitmap& a, const TLinearBitmap& b) {
  return a.Size == b.Size &&
         std::memcmp(a.Map.get(), b.Map.get(), static_cast<size_t>(a.Size)) == 0;
}

TColorMap Identity() {
  TColorMap m;
  IdentityMap(m);
  return m;
}

class ColorMapperFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMessageHook([this](const QString& text, TMsgDlgType) {
      messages << text;
      return static_cast<int>(mrOk);
    });
    DefaultSymbolTable().ErrorOnUndefined = false;  // as the program runs
  }
  void TearDown() override {
    // The hook holds this fixture and the symbol table is the shared default one, so both are put
    // back before the next test.
    SetMessageHook(nullptr);
    DefaultSymbolTable().ErrorOnUndefined = true;
  }
  // Sets a preset and its boxes as a user types them, and waits for the preview.
  static void Choose(TColorMapperForm& form, int preset, const char* value1, const char* value2) {
    // The preset goes first because it decides what the two boxes mean. A null value leaves a box
    // as the form filled it.
    form.PresetBox->setCurrentIndex(preset);
    if (value1) form.FloatEdit1->setText(value1);
    if (value2) form.FloatEdit2->setText(value2);
    form.WaitForPreview();
  }
  QStringList messages;
  QWidget preview;
};

TEST_F(ColorMapperFormTest, EveryPresetBuildsItsMapAndPreviewsIt) {
  const TLinearBitmap original = Picture(40, 30, pf24bit);
  THistogram all;
  // Counted from the original, since the preview overwrites the picture while the dialog is open.
  // The equalization case needs these counts.
  ComputeHistogram(all, original, kPlaneAll);
  TCurvePoints unused;
  struct Case {
    int preset;
    const char* v1;
    const char* v2;
    std::function<void(TColorMap&)> build;
  } cases[] = {
      {mpBlackWhitePoint, "20", "200", [](TColorMap& m) { BlackWhitePointMap(m, 20, 200); }},
      {mpBlackWhitePoint, "-127", "382", [](TColorMap& m) { BlackWhitePointMap(m, -127, 382); }},
      {mpBlackWhitePoint, "100", "100", [](TColorMap& m) { BlackWhitePointMap(m, 100, 100); }},
      {mpGamma, "2.2", nullptr, [](TColorMap& m) { GammaMap(m, 2.2); }},
      {mpGamma, "0.4", nullptr, [](TColorMap& m) { GammaMap(m, 0.4); }},
      {mpBrightnessContrast, "30", "80",
       [&](TColorMap& m) { BrightnessContrastMap(m, 30, 80, unused); }},
      {mpBrightnessContrast, "-20", "-50",
       [&](TColorMap& m) { BrightnessContrastMap(m, -20, -50, unused); }},
      {mpThreshold, "60", nullptr, [](TColorMap& m) { ThresholdMap(m, 60); }},
      {mpThreshold, "-127", nullptr, [](TColorMap& m) { ThresholdMap(m, -127); }},
      {mpEqualization, "16", nullptr, [&](TColorMap& m) { EqualizationMap(all, m, 16); }},
      {mpQuantizer, "3", nullptr, [](TColorMap& m) { QuantizerMap(m, 3); }},
      {mpZeroPoint, "100", nullptr, [](TColorMap& m) { ZeroPointMap(m, 100); }},
      {mpDefineCurve, nullptr, nullptr, [](TColorMap& m) { IdentityMap(m); }},
      // With "Color range [0;1]" x runs over 0..1 and the result is scaled back.
      {mpExpression, "1-x", nullptr,
       [](TColorMap& m) {
         // Entry 55 has x = 55/255, so 1-x is 200/255 and scales back to 200, which is 255 - 55.
         for (int v = 0; v < 256; ++v) m[v] = static_cast<uint8_t>(255 - v);
       }},
  };
  for (const auto& k : cases) {
    // Each case gets a fresh copy and a fresh form, so no preview or setting carries over from the
    // case before.
    TLinearBitmap picture = original;
    TColorMapperForm form;
    form.FormShow(picture, &preview);
    Choose(form, k.preset, k.v1, k.v2);
    TColorMap expected = Identity();
    k.build(expected);
    EXPECT_EQ(form.CurrentMap(), expected) << "preset " << k.preset << " " << (k.v1 ? k.v1 : "");
    TLinearBitmap mapped = original;
    // The preview is compared with the map applied once to the untouched original. A preview that
    // mapped its own earlier output again would differ here.
    ApplyMap(expected, mapped, kPlaneAll);
    EXPECT_TRUE(SamePixels(picture, mapped)) << "preview of preset " << k.preset;
    form.CancelButtonClick();
    EXPECT_TRUE(SamePixels(picture, original)) << "cancel of preset " << k.preset;
  }
}

TEST_F(ColorMapperFormTest, TrackBarsAndBoxesFollowEachOther) {
  TLinearBitmap picture = Picture(16, 8, pf24bit);
  TColorMapperForm form;
  form.FormShow(picture, &preview);
  Choose(form, mpBlackWhitePoint, nullptr, nullptr);
  // The largest value sits at the top: positions are the negated values.
  EXPECT_EQ(form.TrackBar1->minimum(), -255);
  EXPECT_EQ(form.TrackBar1->maximum(), 127);
  form.TrackBar1->setValue(-50);
  EXPECT_EQ(form.FloatEdit1->text(), "50");
  TColorMap expected = Identity();
  // The second value was not touched, so the white point is still the preset's own 255.
  BlackWhitePointMap(expected, 50, 255);
  EXPECT_EQ(form.CurrentMap(), expected);
  // The boxes accept expressions: 2*100 counts as 200 and moves the bar to -200.
  form.FloatEdit2->setText("2*100");
  EXPECT_EQ(form.TrackBar2->value(), -200);
  BlackWhitePointMap(expected, 50, 200);
  EXPECT_EQ(form.CurrentMap(), expected);
  // Gamma's bar counts thousandths.
  Choose(form, mpGamma, "1.5", nullptr);
  EXPECT_EQ(form.TrackBar1->value(), -1500);
  // The ticks stand at the gamma values 1 and 0, negated and in thousandths.
  EXPECT_EQ(form.TrackBar1->Ticks(), (std::vector<int>{-1000, 0}));
  form.CancelButtonClick();
}

// What a user sees of a track bar: the rows of its handle's face and whether the groove
// is filled (the style's highlight) above and below it. -1 where nothing was found.
struct TBarLook {
  int handle_top = -1, handle_bottom = -1;
  int filled_above = -1, filled_below = -1;  // 1 filled, 0 not, -1 no room to tell
};

TBarLook LookAt(QWidget* bar) {
  const QImage image = bar->grab().toImage();
  const int x = image.width() / 2;
  auto face = [&](int y) {
    const QRgb c = image.pixel(x, y);
    return qRed(c) >= 0xf0 && qGreen(c) >= 0xf0 && qBlue(c) >= 0xf0;
  };
  auto filled = [&](int y) {
    const QRgb c = image.pixel(x, y);
    return qBlue(c) - qRed(c) > 60 ? 1 : 0;
  };
  TBarLook look;
  for (int y = 0; y < image.height(); ++y)
    if (face(y)) {
      if (look.handle_top < 0) look.handle_top = y;
      look.handle_bottom = y;
    }
  if (look.handle_top < 0) return look;
  // Between the groove's rounded ends and the handle's outline.
  if (look.handle_top - 3 >= 3) look.filled_above = filled((look.handle_top - 3 + 3) / 2);
  if (image.height() - 4 - (look.handle_bottom + 3) >= 0)
    look.filled_below = filled((look.handle_bottom + 3 + image.height() - 4) / 2);
  return look;
}

TEST_F(ColorMapperFormTest, TrackBarsSitAtTheirValuesAndFillFromTheBottom) {
  TLinearBitmap original(12, 10, pf24bit);
  original.FillBytes(90);
  THistogram histogram;
  ComputeHistogram(histogram, original, kPlaneAll);
  const double fitted = FitGamma(histogram, 0.6, 2.5);
  ASSERT_GT(std::fabs(fitted - 1), 0.05);
  struct Bar {
    double value, min, max;
  };
  constexpr Bar kHidden{NAN, 0, 0};
  const struct Case {
    const char* what;
    std::function<void(TColorMapperForm&)> act;
    Bar bar1, bar2;
  } cases[] = {
      {"shown", [](TColorMapperForm&) {}, {0, -127, 255}, {255, 0, 382}},
      {"typed",
       [](TColorMapperForm& f) {
         f.FloatEdit1->setText("100");
         f.FloatEdit2->setText("2*100");
       },
       {100, -127, 255},
       {200, 0, 382}},
      {"typed beyond the range",
       [](TColorMapperForm& f) { f.FloatEdit1->setText("300"); },
       {0, -127, 255},
       {255, 0, 382}},
      {"Auto black/white",
       [](TColorMapperForm& f) { f.AutoButton->click(); },
       {90, -127, 255},
       {255, 0, 382}},
      {"Up key on the black point",
       [](TColorMapperForm& f) { QTest::keyClick(f.TrackBar1, Qt::Key_Up); },
       {1, -127, 255},
       {255, 0, 382}},
      {"slider moved",
       [](TColorMapperForm& f) { f.TrackBar2->setSliderPosition(-40); },
       {0, -127, 255},
       {40, 0, 382}},
      {"Gamma preset",
       [](TColorMapperForm& f) { f.PresetBox->setCurrentIndex(mpGamma); },
       {1, 0.1, 5},
       kHidden},
      {"Gamma typed",
       [](TColorMapperForm& f) {
         f.PresetBox->setCurrentIndex(mpGamma);
         f.FloatEdit1->setText("4");
       },
       {4, 0.1, 5},
       kHidden},
      {"Auto gamma",
       [](TColorMapperForm& f) {
         f.PresetBox->setCurrentIndex(mpGamma);
         f.AutoButton->click();
       },
       {fitted, 0.1, 5},
       kHidden},
      {"Threshold preset",
       [](TColorMapperForm& f) { f.PresetBox->setCurrentIndex(mpThreshold); },
       {127, -255, 255},
       kHidden},
      {"Brightness & contrast typed",
       [](TColorMapperForm& f) {
         f.PresetBox->setCurrentIndex(mpBrightnessContrast);
         f.FloatEdit1->setText("-100");
         f.FloatEdit2->setText("50");
       },
       {-100, -127, 127},
       {50, -127, 127}},
      {"Quantizer preset",
       [](TColorMapperForm& f) { f.PresetBox->setCurrentIndex(mpQuantizer); },
       {256, 2, 256},
       kHidden},
      {"back to black/white",
       [](TColorMapperForm& f) {
         f.PresetBox->setCurrentIndex(mpZeroPoint);
         f.FloatEdit1->setText("30");
         f.PresetBox->setCurrentIndex(mpBlackWhitePoint);
       },
       {0, -127, 255},
       {255, 0, 382}},
  };
  // The look is measured in one known style, whatever the desktop has.
  std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
  ASSERT_TRUE(fusion);
  for (const Case& c : cases) {
    TLinearBitmap picture = original;
    TColorMapperForm form;
    form.TrackBar1->setStyle(fusion.get());
    form.TrackBar2->setStyle(fusion.get());
    form.FormShow(picture, &preview);
    form.show();
    c.act(form);
    form.WaitForPreview();
    QApplication::processEvents();
    const std::pair<TTrackBar*, TFloatEdit*> bars[] = {{form.TrackBar1, form.FloatEdit1},
                                                       {form.TrackBar2, form.FloatEdit2}};
    for (int k = 0; k < 2; ++k) {
      const Bar& want = k == 0 ? c.bar1 : c.bar2;
      auto [bar, edit] = bars[k];
      SCOPED_TRACE(testing::Message() << c.what << ", bar " << k + 1);
      if (std::isnan(want.value)) {
        EXPECT_TRUE(bar->isHidden());
        continue;
      }
      ASSERT_FALSE(bar->isHidden());
      EXPECT_NEAR(static_cast<double>(edit->Value()), want.value, 1e-9);
      EXPECT_NEAR(static_cast<double>(edit->Min()), want.min, 1e-9);
      EXPECT_NEAR(static_cast<double>(edit->Max()), want.max, 1e-9);
      const TBarLook look = LookAt(bar);
      ASSERT_GE(look.handle_top, 0);
      // The face of the handle travels from the top (the largest value) to the bottom,
      // its outline a row either side.
      const int face = look.handle_bottom - look.handle_top + 1;
      const double travel = bar->height() - face - 2;
      const double expected_top = 1 + (want.max - want.value) / (want.max - want.min) * travel;
      EXPECT_NEAR(look.handle_top, expected_top, 1.5) << "value " << want.value;
      // The groove is filled from the smallest value at the bottom up to the handle.
      EXPECT_NE(look.filled_below, 0);
      EXPECT_NE(look.filled_above, 1);
      EXPECT_FALSE(look.filled_below < 0 && look.filled_above < 0);
    }
    form.CancelButtonClick();
  }
}

TEST_F(ColorMapperFormTest, ChannelMapsKeepTheAllMapOnTheOtherChannels) {
  const TLinearBitmap original = Picture(20, 10, pf24bit);
  TLinearBitmap picture = original;
  TColorMapperForm form;
  form.FormShow(picture, &preview);
  // isHidden reads the selector's own flag, so the check does not depend on whether the form is on
  // screen.
  EXPECT_FALSE(form.PlaneSelector->isHidden());
  Choose(form, mpGamma, "2", nullptr);
  // From here on the box edits the red map only. Blue and green must keep the gamma of 2 that was
  // set for all channels.
  form.PlaneSelector->setCurrentIndex(kPlaneRed);
  form.FloatEdit1->setText("0.5");
  form.WaitForPreview();
  TColorMap g2 = Identity(), g05 = Identity();
  GammaMap(g2, 2);
  GammaMap(g05, 0.5);
  EXPECT_EQ(form.Maps().Blue, g2);
  EXPECT_EQ(form.Maps().Green, g2);
  EXPECT_EQ(form.Maps().Red, g05);
  TLinearBitmap expected = original;
  ApplyMap(g2, expected, kPlaneBlue);
  ApplyMap(g2, expected, kPlaneGreen);
  ApplyMap(g05, expected, kPlaneRed);
  EXPECT_TRUE(SamePixels(picture, expected));
  form.CancelButtonClick();
  EXPECT_TRUE(SamePixels(picture, original));
}

TEST_F(ColorMapperFormTest, LuminanceMapsTheYPlaneAndCancelGivesTheColoursBack) {
  const TLinearBitmap original = Picture(20, 10, pf24bit);
  TLinearBitmap picture = original;
  TColorMapperForm form;
  form.FormShow(picture, &preview);
  Choose(form, mpGamma, "1.5", nullptr);
  form.PlaneSelector->setCurrentIndex(kPlaneLuminance);
  form.WaitForPreview();
  EXPECT_TRUE(form.LuminanceMode());
  TColorMap g = Identity();
  GammaMap(g, 1.5);
  // In luminance mode the red map carries the curve for Y, because Y sits in the red plane after
  // the conversion. The other two maps must be identities so that the colour parts stay as they
  // are.
  EXPECT_EQ(form.Maps().Red, g);
  EXPECT_EQ(form.Maps().Green, Identity());
  EXPECT_EQ(form.Maps().Blue, Identity());
  TLinearBitmap ycc = original, expected;
  // The expected picture takes the same way there and back as the preview, so any rounding in the
  // two conversions is the same on both sides.
  TransformImage(ycc, YCbCrMatrix);
  ApplyMap(g, ycc, kPlaneRed);
  TransformImage(ycc, YCbCrInverse, &expected);
  EXPECT_TRUE(SamePixels(picture, expected));
  form.CancelButtonClick();
  EXPECT_FALSE(form.LuminanceMode());
  // The comparison is exact, so cancelling cannot rely on converting the mapped picture back. It
  // needs the original bytes.
  EXPECT_TRUE(SamePixels(picture, original));
}

TEST_F(ColorMapperFormTest, GreyPictureHidesThePlanesAndMapsEveryByte) {
  const TLinearBitmap original = Picture(20, 10, pf8bit);
  TLinearBitmap picture = original;
  TColorMapperForm form;
  // A plane is picked before the grey picture arrives, to show that FormShow overrides the choice
  // and Plane() reports all planes.
  form.PlaneSelector->setCurrentIndex(kPlaneGreen);
  form.FormShow(picture, &preview);
  EXPECT_TRUE(form.PlaneSelector->isHidden());
  EXPECT_EQ(form.Plane(), kPlaneAll);
  Choose(form, mpZeroPoint, "255", nullptr);
  for (int i = 0; i < picture.Size; ++i) ASSERT_EQ(picture.Map[i], 255 - original.Map[i]);
  form.CancelButtonClick();
}

TEST_F(ColorMapperFormTest, ExpressionWithAnErrorShowsItAndLeavesTheMap) {
  const TLinearBitmap original = Picture(16, 16, pf8bit);
  TLinearBitmap picture = original;
  TColorMapperForm form;
  form.FormShow(picture, &preview);
  Choose(form, mpExpression, nullptr, nullptr);
  // The default function is the cumulative distribution, scaled to 0..255.
  THistogram h;
  ComputeHistogram(h, original, kPlaneAll);
  uint64_t sum = 0;
  for (int v = 0; v < 256; ++v) {
    sum += h.Counts[v];
    // The factor 255.0 makes this a floating-point division. If half of the pixels lie at or below
    // v, the result is 127.5, which nearbyint rounds to the even 128 in the default rounding mode.
    ASSERT_EQ(form.CurrentMap()[v], static_cast<int>(std::nearbyint(255.0 * sum / h.Total))) << v;
  }
  const TColorMap before = form.CurrentMap();
  // The expression breaks off after the plus sign. The box turns invalid, and the map must stay
  // the one from the last valid expression.
  form.FloatEdit1->setText("x*(2+");
  form.WaitForPreview();
  EXPECT_FALSE(form.FloatEdit1->Valid);
  EXPECT_EQ(form.CurrentMap(), before);
  EXPECT_FALSE(form.ExpressionErrorLabel->isHidden());
  EXPECT_TRUE(form.ExpressionErrorLabel->text().contains("Value expected"))
      << form.ExpressionErrorLabel->text().toStdString();
  // There is no wait here: the error label and the map change as the text is set, and only the
  // preview runs later.
  form.FloatEdit1->setText("x/2");
  EXPECT_TRUE(form.ExpressionErrorLabel->isHidden());
  // 254 / 2 is a whole number, so the check does not hang on rounding.
  EXPECT_EQ(form.CurrentMap()[254], 127);
  form.CancelButtonClick();
  // The level names exist only while the dialog is shown.
  EXPECT_EQ(DefaultSymbolTable().Find("hx"), nullptr);
}

TEST_F(ColorMapperFormTest, DrawnMapSavesAndLoadsBackAndBadFilesChangeNothing) {
  QTemporaryDir dir;
  TLinearBitmap picture = Picture(16, 16, pf24bit);
  TColorMapperForm form;
  form.FormShow(picture, &preview);
  Choose(form, mpBlackWhitePoint, nullptr, nullptr);
  // Free-hand: a press sets one entry, a move draws the line from there.
  form.MapImageMouseDown(10, 255 - 200, Qt::LeftButton);
  // Picture rows count downwards, so a map value v is drawn at y = 255 - v.
  form.MapImageMouseMove(100, 255 - 20, true);
  form.MapImageMouseUp();
  form.WaitForPreview();
  const TColorMap drawn = form.CurrentMap();
  EXPECT_EQ(drawn[10], 200);
  EXPECT_EQ(drawn[100], 20);
  // The line falls from 200 at entry 10 to 20 at entry 100, two levels per entry, so entry 55
  // holds 200 - 45 * 2 = 110.
  EXPECT_EQ(drawn[55], 110);
  // Left of the press nothing is drawn, so entry 9 keeps the value the preset gave it.
  EXPECT_EQ(drawn[9], 9);
  const QString file = dir.filePath("drawn.col");
  ASSERT_TRUE(form.SaveMapFile(file));
  QFile saved(file);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  // The file is the bare map: 256 bytes, entry v at offset v, with no header.
  EXPECT_EQ(saved.readAll(), QByteArray(reinterpret_cast<const char*>(drawn.data()), 256));
  // Another map is put in place first, otherwise loading the file would prove nothing.
  Choose(form, mpThreshold, "10", nullptr);
  ASSERT_NE(form.CurrentMap(), drawn);
  ASSERT_TRUE(form.LoadMapFile(file));
  EXPECT_EQ(form.CurrentMap(), drawn);

  const TColorMap kept = form.CurrentMap();
  const QString shortFile = dir.filePath("short.col");
  QFile f(shortFile);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(100, 'x'));
  f.close();
  // A file that is too short and one that does not exist must behave alike: one message naming the
  // file, and the map left as it was.
  for (const QString& bad : {shortFile, dir.filePath("missing.col")}) {
    messages.clear();
    EXPECT_FALSE(form.LoadMapFile(bad));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QFileInfo(bad).fileName())) << messages[0].toStdString();
    EXPECT_EQ(form.CurrentMap(), kept);
  }
  form.CancelButtonClick();
}

TEST_F(ColorMapperFormTest, CurvePointsAreSelectedInsertedMovedAndDeleted) {
  TLinearBitmap picture = Picture(8, 8, pf8bit);
  TColorMapperForm form;
  form.FormShow(picture, &preview);
  Choose(form, mpDefineCurve, nullptr, nullptr);
  ASSERT_EQ(form.CurvePoints(), DefaultCurvePoints());
  form.DeleteSelectedCurvePoint();  // five points always remain
  EXPECT_EQ(form.CurvePoints().size(), 5u);
  // City-block distance 15 from (127, 127) picks that point up.
  form.MapImageMouseDown(142, 255 - 127, Qt::LeftButton);
  form.MapImageMouseUp();
  EXPECT_EQ(form.CurvePoints().size(), 5u);
  EXPECT_EQ(form.SelectedCurvePoint(), 2);
  // The picked point jumps to the press, so it now lies at (142, 127) and no longer at the centre.
  EXPECT_EQ(form.CurvePoints()[2], (TCurvePoint{142, 127}));
  // 16 or more from every point inserts one, kept in X order.
  form.MapImageMouseDown(100, 255 - 150, Qt::LeftButton);
  form.MapImageMouseUp();
  ASSERT_EQ(form.CurvePoints().size(), 6u);
  // The press is 42 + 23 = 65 away from (142, 127). The new point goes in before that one and
  // takes over index 2.
  EXPECT_EQ(form.CurvePoints()[2], (TCurvePoint{100, 150}));
  EXPECT_EQ(form.SelectedCurvePoint(), 2);
  TColorMap expected = Identity();
  // The last argument is the index of the last point: 5 for six points here, and 4 for five points
  // further down.
  CurveMap(expected, form.CurvePoints(), 5);
  EXPECT_EQ(form.CurrentMap(), expected);
  form.DeleteSelectedCurvePoint();
  EXPECT_EQ(form.CurvePoints().size(), 5u);
  // The first point keeps its X and the box shows 0.
  form.MapImageMouseDown(3, 255 - 4, Qt::LeftButton);
  form.MapImageMouseMove(40, 255 - 30, true);
  form.MapImageMouseUp();
  EXPECT_EQ(form.CurvePoints()[0], (TCurvePoint{0, 30}));
  EXPECT_EQ(form.FloatEdit1->text(), "0");
  EXPECT_EQ(form.FloatEdit2->text(), "30");
  form.WaitForPreview();
  // The expected map still holds the six-point curve, so it is reset before being built again.
  IdentityMap(expected);
  CurveMap(expected, form.CurvePoints(), 4);
  EXPECT_EQ(form.CurrentMap(), expected);
  TLinearBitmap mapped = Picture(8, 8, pf8bit);
  ApplyMap(expected, mapped, kPlaneAll);
  EXPECT_TRUE(SamePixels(picture, mapped));
  // Typing moves the selected point.
  form.FloatEdit2->setText("12");
  EXPECT_EQ(form.CurvePoints()[0], (TCurvePoint{0, 12}));
  form.CancelButtonClick();
}

TEST_F(ColorMapperFormTest, AutoFindsTheLevelsOfTheCommittedPicture) {
  TLinearBitmap picture(10, 10, pf8bit);
  *picture.Palette = GrayPal;
  // With a single level in the picture the darkest and brightest values coincide. The black point
  // goes to 90, while the white point is expected at 255 and not at 90 too.
  picture.FillBytes(90);
  TColorMapperForm form;
  form.FormShow(picture, &preview);
  Choose(form, mpBlackWhitePoint, nullptr, nullptr);
  form.AutoButtonClick();
  EXPECT_EQ(form.FloatEdit1->text(), "90");
  EXPECT_EQ(form.FloatEdit2->text(), "255");
  form.CancelButtonClick();
}

TEST_F(ColorMapperFormTest, CancelRestoresExactlyAndApplyStays) {
  const TLinearBitmap original = Picture(30, 20, pf24bit);
  TLinearBitmap picture = original;
  WhenModal<TColorMapperForm>([this](TColorMapperForm& form) {
    Choose(form, mpGamma, "2", nullptr);
    form.PlaneSelector->setCurrentIndex(kPlaneLuminance);
    form.WaitForPreview();
    // The map was previewed but never applied, so the call must return false and leave the
    // original bytes.
    form.CancelButton->click();
  });
  EXPECT_FALSE(RunColorMapper(picture, &preview, &preview));
  EXPECT_TRUE(SamePixels(picture, original));

  TLinearBitmap applied;
  WhenModal<TColorMapperForm>([&](TColorMapperForm& form) {
    // The run before ended on the luminance plane, so the plane is set again and the result does
    // not depend on whether the dialog remembers it.
    form.PlaneSelector->setCurrentIndex(kPlaneAll);
    Choose(form, mpThreshold, "100", nullptr);
    form.ApplyButton->click();
    // Copied straight after the click, to show that Apply has the finished pixels in the picture
    // without a further wait.
    applied = picture;
    Choose(form, mpZeroPoint, "50", nullptr);
    // Cancel drops only the zero point preview and goes back to the applied threshold. The call
    // still returns true because something was applied.
    form.CancelButton->click();
  });
  EXPECT_TRUE(RunColorMapper(picture, &preview, &preview));
  TLinearBitmap expected = original;
  TColorMap t = Identity();
  ThresholdMap(t, 100);
  ApplyMap(t, expected, kPlaneAll);
  EXPECT_TRUE(SamePixels(picture, expected));
  EXPECT_TRUE(SamePixels(applied, expected));

  TLinearBitmap empty;
  // No step is queued for this call, so it has to return without opening a dialog that nothing
  // would close.
  EXPECT_FALSE(RunColorMapper(empty, &preview, &preview));
}

TEST_F(ColorMapperFormTest, MainWindowRecordsOneUndoEntryAroundTheDialog) {
  auto main = std::make_unique<TMainForm>();
  main->show();
  TMDIChild* c = main->CreateImageWindow("pic", 24, 16, pf24bit);
  c->ImageNumber = 1;
  TLinearBitmap original = Picture(24, 16, pf24bit);
  c->Bitmap = original;
  c->UpdateImageType();
  // Pending window events are handled first, so that the action states are up to date when they
  // are read.
  QApplication::processEvents();
  ASSERT_TRUE(main->Action("ImageColorMapperItem")->isEnabled());

  WhenModal<TColorMapperForm>([](TColorMapperForm& form) { form.CancelButton->click(); });
  main->ImageColorMapperItemClick();
  EXPECT_FALSE(main->Action("UndoAction")->isEnabled());

  WhenModal<TColorMapperForm>([](TColorMapperForm& form) {
    form.PlaneSelector->setCurrentIndex(kPlaneAll);
    Choose(form, mpGamma, "0.5", nullptr);
    form.OkButton->click();
  });
  main->ImageColorMapperItemClick();
  TLinearBitmap expected = original;
  TColorMap g = Identity();
  GammaMap(g, 0.5);
  ApplyMap(g, expected, kPlaneAll);
  EXPECT_TRUE(SamePixels(c->Bitmap, expected));
  EXPECT_EQ(main->Action("UndoAction")->text(), "Undo Color mapper");
  main->EditUndoItemClick();
  EXPECT_TRUE(SamePixels(c->Bitmap, original));
  // One undo must empty the list. A second entry, for instance one left by the cancelled run,
  // would keep the action enabled.
  EXPECT_FALSE(main->Action("UndoAction")->isEnabled());
  c->Changes = 0;
}

}  // namespace
}  // namespace tweenix
