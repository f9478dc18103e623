/*
 * Drives the noise reduction dialog by its widgets and handlers and compares the picture it leaves
 * with one filtered directly by AdaptiveSmooth. The dialog works on the caller's bitmap in place,
 * so each test keeps a copy of the original as the reference. Strength, size index and double size
 * live in globals shared by the whole test program; the fixture saves them before each test and
 * puts them back after. The last test goes through RunNoiseReduction, whose modal loop is operated
 * by WhenModal.
 */
#include "imaging/ui/noise_reduction_form.h"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QPushButton>
#include <QWidget>
#include <cstring>

#include "foundation/exceptions.h"
#include "foundation/linear_bitmap.h"
#include "imaging/adaptive_smooth.h"
#include "widgets/message_dialogs.h"
#include "widgets/value_edits.h"
#include "modal_driver.h"

namespace tweenix {
namespace {

// A noisy picture: every sample differs from its neighbours, so each setting of the
// filter gives its own result.
TLinearBitmap Noisy(int w, int h, TPixelFormat format) {
  // The fixed seed and the wrap-around of 32-bit unsigned arithmetic give the same picture on each
  // run. Samples stay within 100 to 155: the first seed becomes 3554416254, its upper half is
  // 54236, the remainder by 56 is 28, and the first sample is 128.
  TLinearBitmap b(w, h, format);
  if (format == pf8bit) *b.Palette = GrayPal;
  uint32_t seed = 12345;
  for (int i = 0; i < b.Size; ++i) {
    seed = seed * 1103515245u + 12345u;
    b.Map[i] = static_cast<uint8_t>(100 + (seed >> 16) % 56);
  }
  return b;
}

// Gives the reference result. The filter changes its bitmap in place, so it runs on a copy and the
// source can serve again for the next expectation.
TLinearBitmap Filtered(const TLinearBitmap& source, int strength, int size, bool twice) {
  TLinearBitmap copy = source;
  AdaptiveSmooth(copy, strength, size, twice);
  return copy;
}

bool Same(const TLinearBitmap& a, const TLinearBitmap& b) {
  // The size and format tests come first and short-circuit, so memcmp only runs on buffers of the
  // same shape. Palettes are not compared.
  return a.Width == b.Width && a.Height == b.Height && a.PixelFormat == b.PixelFormat &&
         std::memcmp(a.Map.get(), b.Map.get(), static_cast<size_t>(a.Size)) == 0;
}

// Keeps the remembered settings of the program run out of the other tests and records the
// message boxes instead of showing them.
class NoiseReductionFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    strength_ = LastStrength;
    size_ = LastSizeIndex;
    double_ = LastDoubleSize;
    // The hook captures this fixture, so TearDown has to remove it before the object goes away.
    // Returning mrOk answers a box as if OK had been pressed.
    SetMessageHook([this](const QString& text, TMsgDlgType) {
      messages.push_back(text.toStdString());
      return static_cast<int>(mrOk);
    });
  }
  void TearDown() override {
    SetMessageHook(nullptr);
    LastStrength = strength_;
    LastSizeIndex = size_;
    LastDoubleSize = double_;
  }
  std::vector<std::string> messages;
  // These initial values are overwritten in SetUp, before a test body can read them.
  int strength_ = 20, size_ = 0;
  bool double_ = false;
};

TEST_F(NoiseReductionFormTest, OpensWithTheRememberedSettings) {
  LastStrength = 35;
  LastSizeIndex = 2;
  LastDoubleSize = true;
  TLinearBitmap image = Noisy(12, 10, pf8bit);
  TAdaptiveSmoothFilterForm form(image, nullptr);
  EXPECT_EQ(form.FilterStrengthEdit->text().toStdString(), "35");
  EXPECT_EQ(form.FilterSizeRadioGroup->checkedId(), 2);
  // FilterSize() is the filter's width, not the button index: button 2 stands for 7, and button 1
  // for the 5 used in the tests below.
  EXPECT_EQ(form.FilterSize(), 7);
  EXPECT_TRUE(form.DoubleSizeCheckBox->isChecked());
  EXPECT_TRUE(form.NeedsPreview());
  EXPECT_TRUE(form.PreviewButton->isHidden());  // nothing to show a preview in

  // A parent window is what makes the preview available; with nullptr, as above, the button is
  // hidden.
  QWidget window;
  TAdaptiveSmoothFilterForm with_window(image, &window);
  EXPECT_FALSE(with_window.PreviewButton->isHidden());

  // Typing is limited to five characters, yet the largest strength shows in full.
  LastStrength = 100000;
  // 100000 has six characters, one more than the edit's limit of five, so the remembered value has
  // to get into the field without being cut to 10000.
  TAdaptiveSmoothFilterForm largest(image, nullptr);
  EXPECT_EQ(largest.FilterStrengthEdit->text().toStdString(), "100000");
  EXPECT_EQ(largest.Strength(), 100000);
  EXPECT_EQ(form.FilterStrengthEdit->maxLength(), 5);
}

TEST_F(NoiseReductionFormTest, EveryPreviewStartsFromTheUnfilteredPicture) {
  QWidget window;
  TLinearBitmap image = Noisy(24, 20, pf24bit);
  const TLinearBitmap original = image;
  TAdaptiveSmoothFilterForm form(image, &window);
  form.FilterStrengthEdit->setText("60");
  form.FilterSizeRadioGroup->button(1)->click();
  form.PreviewButtonClick();
  const TLinearBitmap first = Filtered(original, 60, 5, false);
  // Guards the comparison that follows: if the filter left this picture alone, Same(image, first)
  // would hold even when the preview did nothing.
  ASSERT_FALSE(Same(first, original));
  EXPECT_TRUE(Same(image, first));
  EXPECT_FALSE(form.NeedsPreview());
  EXPECT_FALSE(form.PreviewButton->isEnabled());

  form.DoubleSizeCheckBox->click();  // a change asks for a new preview
  EXPECT_TRUE(form.NeedsPreview());
  EXPECT_TRUE(form.PreviewButton->isEnabled());
  form.PreviewButtonClick();
  // The expectation is computed from the original. A preview that filtered the already filtered
  // picture would give a different result and fail here.
  const TLinearBitmap second = Filtered(original, 60, 5, true);
  ASSERT_FALSE(Same(second, first));
  EXPECT_TRUE(Same(image, second));
}

TEST_F(NoiseReductionFormTest, PreviewThenCancelRestoresThePictureExactly) {
  QWidget window;
  TLinearBitmap image = Noisy(16, 16, pf8bit);
  const TLinearBitmap original = image;
  TAdaptiveSmoothFilterForm form(image, &window);
  form.FilterStrengthEdit->setText("200");
  form.PreviewButtonClick();
  ASSERT_FALSE(Same(image, original));
  // Cancel has to undo the preview, because the preview wrote into the caller's own bitmap. The
  // saved pixels are then given up, so there is nothing left to restore a second time.
  form.reject();
  EXPECT_TRUE(Same(image, original));
  EXPECT_FALSE(form.HasSavedPixels());
  EXPECT_EQ(LastStrength, strength_);  // settings are remembered only on OK

  // Closed by other means after a preview: the picture is put back as well.
  {
    // This form is neither accepted nor rejected. It is destroyed at the end of the block, and
    // that alone has to put the pixels back.
    TAdaptiveSmoothFilterForm dropped(image, &window);
    dropped.FilterStrengthEdit->setText("200");
    dropped.PreviewButtonClick();
    ASSERT_FALSE(Same(image, original));
  }
  EXPECT_TRUE(Same(image, original));
}

TEST_F(NoiseReductionFormTest, OkFiltersOnceAndRemembersTheSettings) {
  // Without a preview, OK filters.
  TLinearBitmap image = Noisy(20, 14, pf8bit);
  const TLinearBitmap original = image;
  TAdaptiveSmoothFilterForm form(image, nullptr);
  // The strength field accepts an expression: 3*10 is evaluated to 30, which is both the strength
  // applied and the value remembered.
  form.FilterStrengthEdit->setText("3*10");
  form.FilterSizeRadioGroup->button(2)->click();
  form.OKBtnClick();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  const TLinearBitmap expected = Filtered(original, 30, 7, false);
  ASSERT_FALSE(Same(expected, original));
  EXPECT_TRUE(Same(image, expected));
  EXPECT_EQ(LastStrength, 30);
  EXPECT_EQ(LastSizeIndex, 2);
  EXPECT_FALSE(LastDoubleSize);

  // After a preview with unchanged settings, OK keeps the preview (not filtered twice).
  QWidget window;
  TLinearBitmap again = original;
  TAdaptiveSmoothFilterForm previewed(again, &window);
  previewed.FilterStrengthEdit->setText("30");
  previewed.FilterSizeRadioGroup->button(2)->click();
  previewed.PreviewButtonClick();
  // Settings have not changed since the preview, so OK only accepts what is in the bitmap. A
  // second pass would filter the filtered pixels and no longer match the expected picture.
  previewed.OKBtnClick();
  EXPECT_EQ(previewed.result(), QDialog::Accepted);
  EXPECT_TRUE(Same(again, expected));
  EXPECT_FALSE(previewed.HasSavedPixels());
}

TEST_F(NoiseReductionFormTest, InvalidStrengthIsReportedAndKeepsTheDialogOpen) {
  QWidget window;
  TLinearBitmap image = Noisy(10, 10, pf8bit);
  const TLinearBitmap original = image;
  // Zero, a negative number, a fraction and plain text are each refused. A new form is made for
  // each text, so one failure can't affect the next.
  for (const char* text : {"0", "-3", "2.5", "x"}) {
    SCOPED_TRACE(text);
    TAdaptiveSmoothFilterForm form(image, &window);
    form.FilterStrengthEdit->setText(text);
    // Calling the handler directly lets the exception reach the test. A click goes through the
    // program's error handling instead, which shows the same text with a full stop added.
    try {
      form.PreviewButtonClick();
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Invalid filter strength");
    }
    // Through the button the error reaches the program's error box.
    messages.clear();
    form.OKBtn->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Invalid filter strength.");
    EXPECT_NE(form.result(), QDialog::Accepted);
    EXPECT_TRUE(Same(image, original));
    EXPECT_EQ(LastStrength, strength_);
  }
}

TEST_F(NoiseReductionFormTest, EntryPointFiltersOnOkAndNotOnCancel) {
  TLinearBitmap image = Noisy(12, 12, pf8bit);
  const TLinearBitmap original = image;
  // The driver has to be set up before RunNoiseReduction, which doesn't return until the dialog
  // closes. The callback must end with a button that closes it, or the test would hang.
  WhenModal<TAdaptiveSmoothFilterForm>([](TAdaptiveSmoothFilterForm& form) {
    form.FilterStrengthEdit->setText("80");
    form.FilterSizeRadioGroup->button(1)->click();
    form.PreviewButton->click();
    form.CancelBtn->click();
  });
  QWidget window;
  EXPECT_FALSE(RunNoiseReduction(image, &window));
  EXPECT_TRUE(Same(image, original));

  // The cancelled run left the picture as it was, so this run starts from the original pixels and
  // can be compared with a single filtering of them.
  WhenModal<TAdaptiveSmoothFilterForm>([](TAdaptiveSmoothFilterForm& form) {
    form.FilterStrengthEdit->setText("80");
    form.FilterSizeRadioGroup->button(1)->click();
    form.OKBtn->click();
  });
  EXPECT_TRUE(RunNoiseReduction(image, nullptr));
  EXPECT_TRUE(Same(image, Filtered(original, 80, 5, false)));
  EXPECT_EQ(LastSizeIndex, 1);
}

}  // namespace
}  // namespace tweenix
