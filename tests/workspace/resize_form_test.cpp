#include "imaging/ui/resize_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <cstring>

#include "foundation/linear_bitmap.h"
#include "expressions/expression_eval.h"
#include "expressions/expression_symbols.h"
#include "imaging/resize.h"
#include "widgets/message_dialogs.h"
#include "widgets/value_edits.h"
#include "modal_driver.h"

namespace tweenix {
namespace {

// Builds a picture with a grey palette, for which the dialog offers its full list of methods. The
// values step by 7 and stay below 251, so neighbouring pixels differ and a shifted copy is
// noticed.
TLinearBitmap Grey(int w, int h) {
  TLinearBitmap b(w, h, pf8bit);
  *b.Palette = GrayPal;
  for (int i = 0; i < b.Size; ++i) b.Map[i] = static_cast<uint8_t>(i * 7 % 251);
  return b;
}

// The size and format tests come first and stop the chain, so memcmp does not run over maps of
// different length. Palettes are not compared.
bool SamePixels(const TLinearBitmap& a, const TLinearBitmap& b) {
  return a.Width == b.Width && a.Height == b.Height && a.PixelFormat == b.PixelFormat &&
         std::memcmp(a.Map.get(), b.Map.get(), static_cast<size_t>(a.Size)) == 0;
}

std::string Str(const QString& s) { return s.toStdString(); }

// Records the message boxes instead of showing them.
class ResizeFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Finish can overwrite the remembered method, so it is saved here and put back in TearDown.
    saved_method_ = LastResizeMethod;
    SetMessageHook([this](const QString& text, TMsgDlgType) {
      messages.push_back(text.toStdString());
      return static_cast<int>(mrOk);
    });
  }
  void TearDown() override {
    SetMessageHook(nullptr);
    LastResizeMethod = saved_method_;
  }
  std::vector<std::string> messages;
  int saved_method_ = 0;
};

TEST_F(ResizeFormTest, OpensWithTheStartingSizeRatioAndLastMethod) {
  LastResizeMethod = 4;
  TLinearBitmap image = Grey(200, 80);
  TResizeForm form;
  form.Prepare(image);
  EXPECT_EQ(Str(form.XEdit->text()), "200");
  EXPECT_EQ(Str(form.YEdit->text()), "80");
  EXPECT_EQ(Str(form.XProc->text()), "100");
  EXPECT_EQ(Str(form.YProc->text()), "100");
  // The ratio is 200 / 80 = 2.5, and the ampersand is Qt's mark for the shortcut letter.
  EXPECT_EQ(Str(form.CheckBoxAspect->text()), "Maintain aspect &ratio r=2.5");
  EXPECT_TRUE(form.CheckBoxAspect->isChecked());
  EXPECT_TRUE(form.OkBtn->isEnabled());
  ASSERT_EQ(form.MethodComboBox->count(), 6);
  EXPECT_EQ(Str(form.MethodComboBox->itemText(2)), "Wiener filter, M=4");
  EXPECT_EQ(Str(form.MethodComboBox->itemText(5)), "Cardinal sine (sinc)");
  EXPECT_EQ(form.MethodComboBox->currentIndex(), 4);
  form.Finish(image, false);
}

// Each row types into one field of a 200 by 100 picture, so r is 2. Pixel sizes are rounded first
// and the percentages follow from the rounded size: 33.3 percent gives 66.6, so width 67, which is
// 33.5 percent, and height 33.5, so 34. With the aspect box off, the other axis stays at its
// start.
TEST_F(ResizeFormTest, CoupledFieldsFollowWithTiesToEven) {
  struct Case {
    const char* field;  // which box is typed into
    const char* text;
    bool aspect;
    const char *width, *xproc, *height, *yproc;
  } cases[] = {
      {"x", "101", true, "101", "50.5", "50", "50"},   // 50.5 rounds to 50
      {"x", "103", true, "103", "51.5", "52", "52"},   // 51.5 rounds to 52
      {"x", "50", false, "50", "25", "100", "100"},
      {"y", "30", true, "60", "30", "30", "30"},
      {"y", "150", false, "200", "100", "150", "150"},
      {"xp", "33.3", true, "67", "33.5", "34", "34"},  // 66.6 -> 67; 33.5 -> 34
      {"yp", "12.5", true, "24", "12", "12", "12.5"},  // 12.5 -> 12, then 12 * r
      {"xp", "w/4", true, "100", "50", "50", "50"},    // w is the starting width: 50 %
      {"x", "h*r/2", true, "100", "50", "50", "50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " := " + c.text);
    TLinearBitmap image = Grey(200, 100);
    TResizeForm form;
    form.Prepare(image);
    // A click toggles the box, so it is sent only when the state has to change.
    if (form.CheckBoxAspect->isChecked() != c.aspect) form.CheckBoxAspect->click();
    const std::string f = c.field;
    QLineEdit* target = f == "x" ? static_cast<QLineEdit*>(form.XEdit)
                        : f == "y" ? static_cast<QLineEdit*>(form.YEdit)
                        : f == "xp" ? static_cast<QLineEdit*>(form.XProc)
                                    : static_cast<QLineEdit*>(form.YProc);
    target->setText(c.text);
    // The edited field is skipped because it keeps what was typed: "w/4" stays as it is, although
    // the table lists its value 50.
    if (target != form.XEdit) {
      EXPECT_EQ(Str(form.XEdit->text()), c.width);
    }
    if (target != form.XProc) {
      EXPECT_EQ(Str(form.XProc->text()), c.xproc);
    }
    if (target != form.YEdit) {
      EXPECT_EQ(Str(form.YEdit->text()), c.height);
    }
    if (target != form.YProc) {
      EXPECT_EQ(Str(form.YProc->text()), c.yproc);
    }
    EXPECT_TRUE(form.OkBtn->isEnabled());
    form.Finish(image, false);
  }
}

TEST_F(ResizeFormTest, OkIsEnabledOnlyWhileAllFourFieldsAreValid) {
  // The ratio is 3 here, so a height of 20000 asks for a width of 60000.
  TLinearBitmap image = Grey(300, 100);
  TResizeForm form;
  form.Prepare(image);
  form.XEdit->setText("0");
  EXPECT_FALSE(form.OkBtn->isEnabled());
  EXPECT_EQ(Str(form.YEdit->text()), "100");  // an invalid width moves nothing
  form.XEdit->setText("150");
  EXPECT_TRUE(form.OkBtn->isEnabled());
  EXPECT_EQ(Str(form.YEdit->text()), "50");
  // A coupled width beyond 32767 shows as invalid in its box.
  form.YEdit->setText("20000");
  EXPECT_EQ(Str(form.XEdit->text()), "60000");
  EXPECT_FALSE(form.XEdit->Valid);
  EXPECT_FALSE(form.OkBtn->isEnabled());
  // Coming back into range makes it valid again.
  form.YEdit->setText("200");
  EXPECT_EQ(Str(form.XEdit->text()), "600");
  EXPECT_TRUE(form.XEdit->Valid);
  EXPECT_TRUE(form.OkBtn->isEnabled());
  form.YProc->setText("abc");
  EXPECT_FALSE(form.OkBtn->isEnabled());
  form.Finish(image, false);
}

TEST_F(ResizeFormTest, StartingSizeNamesLiveOnlyWhileTheDialogRuns) {
  TSymbolTable& table = DefaultSymbolTable();
  // Checked first, because a name left by an earlier test would make the checks at the end
  // meaningless.
  ASSERT_EQ(table.Find("w"), nullptr);
  TLinearBitmap image = Grey(40, 20);
  {
    TResizeForm form;
    form.Prepare(image);
    // 40 + 20 + 40 / 20 = 62, so one sum proves that the three names are defined.
    EXPECT_DOUBLE_EQ(static_cast<double>(Evaluate("w+h+r")), 62.0);
    form.Finish(image, false);
    EXPECT_DOUBLE_EQ(form.XScale, 1.0);
    EXPECT_DOUBLE_EQ(form.YScale, 1.0);
  }
  EXPECT_EQ(table.Find("w"), nullptr);
  EXPECT_EQ(table.Find("h"), nullptr);
  EXPECT_EQ(table.Find("r"), nullptr);
}

TEST_F(ResizeFormTest, OkResizesWithTheChosenMethodAndReportsTheScales) {
  TLinearBitmap image = Grey(40, 20);
  TLinearBitmap expected = image;
  // The expected picture comes from calling the resampler directly: 150 percent of 40 by 20 is 60
  // by 30, and entry 4 of the method list must lead to this spline.
  KernelResize(expected, 60, 30, nullptr, &SplineLineResample);
  TResizeForm form;
  form.Prepare(image);
  form.MethodComboBox->setCurrentIndex(4);
  form.XProc->setText("150");
  form.OkBtnClick();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  // Accepting only sets the dialog result; the picture changes in this call.
  EXPECT_TRUE(form.Finish(image, true));
  EXPECT_TRUE(SamePixels(image, expected));
  EXPECT_DOUBLE_EQ(form.XScale, 1.5);
  EXPECT_DOUBLE_EQ(form.YScale, 1.5);
  EXPECT_EQ(LastResizeMethod, 4);
  // The form still exists at this point, so it is Finish and not the destructor that removed the
  // names.
  EXPECT_EQ(DefaultSymbolTable().Find("w"), nullptr);
}

TEST_F(ResizeFormTest, CancelAndUnchangedSizeLeaveThePicture) {
  const TLinearBitmap original = Grey(40, 20);
  TLinearBitmap image = original;
  TResizeForm cancelled;
  cancelled.Prepare(image);
  cancelled.XEdit->setText("10");
  EXPECT_FALSE(cancelled.Finish(image, false));
  EXPECT_TRUE(SamePixels(image, original));
  EXPECT_DOUBLE_EQ(cancelled.XScale, 1.0);

  TResizeForm same;
  same.Prepare(image);
  // With the aspect box on, 10 also pulls the height down to 5, and 40 brings it back to 20. An
  // accepted but unchanged size must count as no resize.
  same.XEdit->setText("10");
  same.XEdit->setText("40");  // back to the start
  EXPECT_FALSE(same.Finish(image, true));
  EXPECT_TRUE(SamePixels(image, original));
  EXPECT_DOUBLE_EQ(same.XScale, 1.0);
  EXPECT_DOUBLE_EQ(same.YScale, 1.0);
}

TEST_F(ResizeFormTest, WienerMethodsRefuseToReduce) {
  TLinearBitmap image = Grey(200, 200);
  for (int method : {2, 3}) {
    TResizeForm form;
    form.Prepare(image);
    form.MethodComboBox->setCurrentIndex(method);
    // With the ratio released only the width shrinks, and one reduced side is enough for a
    // refusal. 99.5 percent of 200 is 199; on a much smaller picture it would round back to the
    // full width.
    form.CheckBoxAspect->click();
    form.XProc->setText("99.5");
    form.OkBtnClick();
    EXPECT_NE(form.result(), QDialog::Accepted);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Filtering only supported for enlarging images");
    // Emptied so that the next method is again checked for exactly one message.
    messages.clear();
    form.XProc->setText("200");
    form.OkBtnClick();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_TRUE(messages.empty());
    form.Finish(image, false);
  }
  // Other methods may reduce.
  TResizeForm form;
  form.Prepare(image);
  form.MethodComboBox->setCurrentIndex(0);
  form.XProc->setText("50");
  form.OkBtnClick();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(form.Finish(image, true));
  EXPECT_EQ(image.Width, 100);
  EXPECT_EQ(image.Height, 100);
}

// Palette entries in colour cannot be blended by averaging their indexes, so the list shrinks to
// the one method that copies pixels. The remembered method 3 does not exist in that list and gives
// way to 0.
TEST_F(ResizeFormTest, ColourPalettePictureOffersOnlyPixelResizeAndKeepsItsPalette) {
  LastResizeMethod = 3;
  TLinearBitmap image(3, 1, pf8bit);
  for (int i = 0; i < 256; ++i) (*image.Palette)[i] = {static_cast<uint8_t>(i), 0, 200};
  image.Map[0] = 10;
  image.Map[1] = 20;
  image.Map[2] = 30;
  const TPalette palette = *image.Palette;
  TResizeForm form;
  form.Prepare(image);
  ASSERT_EQ(form.MethodComboBox->count(), 1);
  EXPECT_EQ(Str(form.MethodComboBox->itemText(0)), "Pixel resize");
  EXPECT_EQ(form.MethodComboBox->currentIndex(), 0);
  form.CheckBoxAspect->click();
  form.XEdit->setText("2");
  form.OkBtnClick();
  ASSERT_TRUE(form.Finish(image, true));
  ASSERT_EQ(image.Width, 2);
  EXPECT_EQ(image.Map[0], 10);
  EXPECT_EQ(image.Map[1], 20);  // Trunc(1.5) = 1: indexes copied, never mixed
  EXPECT_TRUE(*image.Palette == palette);
  EXPECT_EQ(LastResizeMethod, 0);
}

TEST_F(ResizeFormTest, EntryPointReportsScalesForThePoints) {
  TLinearBitmap image = Grey(40, 20);
  const TLinearBitmap original = image;
  // Zeros show that the call writes both scales even after a cancel, where they must be 1.
  double xs = 0, ys = 0;
  // The action is registered before the dialog is run, because the modal call does not return
  // until something closes it.
  WhenModal<TResizeForm>([](TResizeForm& form) {
    form.XProc->setText("50");
    form.CancelBtn->click();
  });
  EXPECT_FALSE(RunResizeDialog(image, xs, ys));
  EXPECT_TRUE(SamePixels(image, original));
  EXPECT_DOUBLE_EQ(xs, 1.0);
  EXPECT_DOUBLE_EQ(ys, 1.0);

  WhenModal<TResizeForm>([](TResizeForm& form) {
    // The ratio must be released first; otherwise 150 percent in height would pull the width from
    // 10 to 60.
    form.CheckBoxAspect->click();
    form.MethodComboBox->setCurrentIndex(1);
    form.XEdit->setText("10");
    form.YProc->setText("150");
    form.OkBtn->click();
  });
  EXPECT_TRUE(RunResizeDialog(image, xs, ys));
  EXPECT_EQ(image.Width, 10);
  EXPECT_EQ(image.Height, 30);
  EXPECT_DOUBLE_EQ(xs, 0.25);
  EXPECT_DOUBLE_EQ(ys, 1.5);
  EXPECT_EQ(DefaultSymbolTable().Find("w"), nullptr);
}

}  // namespace
}  // namespace tweenix
