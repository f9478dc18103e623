// The colour mapper's live preview on a 4000 x 3000 24-bit picture in a real image window
// (offscreen platform): from a track bar step to the new preview painted in the window.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>

#include "gui_bench_setup.h"
#include "imaging/color_mapper.h"
#include "imaging/ui/color_mapper_form.h"
#include "workspace/main_form.h"
#include "workspace/mdi_child.h"

using namespace tweenix;

namespace {

using bench::App;
using bench::FillPhotoLike;

// A main window with one 4000 x 3000 picture window and the colour mapper shown on it
// with the gamma preset and the given plane.
struct Setup {
  explicit Setup(int plane) {
    form.setWindowState(Qt::WindowNoState);
    form.resize(1100, 800);
    form.show();
    child = form.CreateImageWindow("photo", 4000, 3000, pf24bit);
    child->ImageNumber = 1;
    FillPhotoLike(child->Bitmap);
    child->UpdateImageType();
    child->Frame()->resize(1000, 700);
    child->SetZoom(-4);
    QApplication::processEvents();
    mapper = &ColorMapperForm(&form);
    mapper->FormShow(child->Bitmap, child->viewport());
    mapper->PlaneSelector->setCurrentIndex(plane);
    mapper->PresetBox->setCurrentIndex(mpGamma);
    mapper->WaitForPreview();
    QApplication::processEvents();
  }
  ~Setup() { mapper->CancelButtonClick(); }

  // One step of the gamma bar (thousandths), alternating so that every step changes the map.
  void Step() {
    position = position == -1500 ? -700 : -1500;
    mapper->TrackBar1->setValue(position);
  }
  // Runs the event loop until the newest preview is in the picture, then paints the window.
  void WaitShown(uint64_t before) {
    while (mapper->PreviewsShown() == before) QApplication::processEvents(QEventLoop::AllEvents, 1);
    child->viewport()->repaint();
  }

  QApplication& app = App();  // before any widget
  TMainForm form;
  TMDIChild* child = nullptr;
  TColorMapperForm* mapper = nullptr;
  int position = -1000;
};

// The figure that matters: a track bar step until its preview is painted.
void BM_TrackBarToPreviewShown(benchmark::State& state) {
  Setup s(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const uint64_t before = s.mapper->PreviewsShown();
    s.Step();
    s.WaitShown(before);
  }
  state.SetLabel(state.range(0) == kPlaneAll   ? "all channels"
                 : state.range(0) == kPlaneRed ? "red"
                                               : "luminance");
}
BENCHMARK(BM_TrackBarToPreviewShown)
    ->Arg(kPlaneAll)
    ->Arg(kPlaneRed)
    ->Arg(kPlaneLuminance)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What the user interface thread spends on a step before it can take the next event.
void BM_TrackBarStepOnTheInterfaceThread(benchmark::State& state) {
  Setup s(kPlaneAll);
  for (auto _ : state) s.Step();
  s.mapper->WaitForPreview();
}
BENCHMARK(BM_TrackBarStepOnTheInterfaceThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A fast drag: ten steps in a row, then the last one shown; stale previews are dropped.
void BM_DragOfTenStepsToLastPreview(benchmark::State& state) {
  Setup s(kPlaneAll);
  for (auto _ : state) {
    for (int i = 0; i < 10; ++i) {
      s.Step();
      QApplication::processEvents();
    }
    s.mapper->WaitForPreview();
    s.child->viewport()->repaint();
  }
}
BENCHMARK(BM_DragOfTenStepsToLastPreview)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
