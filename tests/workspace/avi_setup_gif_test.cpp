// The GIF choices of the video setup dialog: classic or best colours and the dithering.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "animation/frame_export.h"
#include "animation/ui/avi_setup_form.h"

namespace tweenix {
namespace {

// Shows the dialog for GIF output, lets Choose set the controls and presses OK.
TExportOptions ExecuteGIF(TAVISetupForm& form, const std::function<void()>& Choose) {
  TExportOptions options;
  QTimer::singleShot(0, &form, [&] {
    Choose();
    form.OkButton->click();
  });
  EXPECT_TRUE(form.Execute(true, options));
  return options;
}

TEST(AVISetupGIF, BestWithErrorDiffusionIsWhatAGIFGetsUnlessChanged) {
  TAVISetupForm form;
  const TExportOptions o = ExecuteGIF(form, [] {});
  EXPECT_EQ(o.GIFQuality, gqBest);
  EXPECT_EQ(o.GIFDither, gdDiffusion);
}

TEST(AVISetupGIF, EachChoiceReachesTheExport) {
  const struct {
    int colours, dither;
    TGIFQuality quality;
    TGIFDither want;
    bool ditherEnabled;
  } cases[] = {{1, 0, gqBest, gdNone, true},
               {1, 1, gqBest, gdOrdered, true},
               {1, 2, gqBest, gdDiffusion, true},
               {0, 1, gqClassic, gdOrdered, false}};
  TAVISetupForm form;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colours * 10 + c.dither);
    bool enabled = !c.ditherEnabled;
    const TExportOptions o = ExecuteGIF(form, [&] {
      form.GIFColorsList->setCurrentIndex(c.colours);
      form.GIFDitherList->setCurrentIndex(c.dither);
      enabled = form.GIFDitherList->isEnabled();
    });
    EXPECT_EQ(o.GIFQuality, c.quality);
    EXPECT_EQ(o.GIFDither, c.want);
    EXPECT_EQ(enabled, c.ditherEnabled);
    // The choice stays for the next use.
    EXPECT_EQ(form.GIFColorsList->currentIndex(), c.colours);
  }
}

TEST(AVISetupGIF, VideoOutputShowsNoGIFChoices) {
  TAVISetupForm form;
  for (bool gif : {true, false, true}) {
    form.SetMode(gif);
    form.show();
    EXPECT_EQ(form.GIFColorsList->isVisible(), gif);
    EXPECT_EQ(form.GIFDitherList->isVisible(), gif);
    EXPECT_EQ(form.GIFDitherList->isEnabled(), gif);
    form.hide();
  }
}

}  // namespace
}  // namespace tweenix
