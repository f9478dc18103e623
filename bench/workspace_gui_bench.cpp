// Repainting an image window and showing animation frames, measured on real widgets
// (offscreen platform).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QScrollBar>

#include "animation/ui/anim_form.h"
#include "gui_bench_setup.h"
#include "project/project_rules.h"
#include "project/triangulation.h"
#include "workspace/main_form.h"
#include "workspace/mdi_child.h"
#include "workspace/preview_panel.h"

using namespace tweenix;

namespace {

using bench::App;
using bench::FillPhotoLike;

// A full repaint of a 1000 x 700 window onto a 4000 x 3000 picture at 1:1 (render into the
// back buffer, points drawn, shown).
void BM_RepaintLargePictureWindow(benchmark::State& state) {
  App();
  TMainForm form;
  form.setWindowState(Qt::WindowNoState);
  form.resize(1100, 800);
  form.show();
  TMDIChild* c = form.CreateImageWindow("photo", 4000, 3000, pf24bit);
  c->ImageNumber = 1;
  FillPhotoLike(c->Bitmap);
  c->UpdateImageType();
  c->Frame()->resize(1000, 700);
  c->SetZoom(1);
  AddCornerPoints(form.Project, 4000, 3000);
  QApplication::processEvents();
  int scroll = 0;
  for (auto _ : state) {
    c->horizontalScrollBar()->setValue(scroll = (scroll + 16) % 2000);
    c->viewport()->repaint();
  }
  state.counters["viewport_px"] = c->viewport()->width() * c->viewport()->height();
  c->Changes = 0;
}
BENCHMARK(BM_RepaintLargePictureWindow)->Unit(benchmark::kMillisecond);

// One frame of a 1920 x 1080 morph in the animation window: render and paint.
void BM_AnimationFrame1080p(benchmark::State& state) {
  App();
  TAnimDef def;
  TLinearBitmap a(1920, 1080, pf24bit), b(1920, 1080, pf24bit);
  FillPhotoLike(a);
  FillPhotoLike(b);
  AddCornerPoints(def, 1920, 1080);
  for (int i = 0; i < 96; ++i) {
    const int x = 100 + (i % 12) * 140, y = 100 + (i / 12) * 110;
    const int k = def.AddPoint(x, y);
    def.SetPoint(k, 2, x + (i % 5) * 6 - 12, y + (i % 3) * 6 - 6);
  }
  def.Frames = 100;
  if (Triangulate(def) != 0) state.SkipWithError("mesh");
  TAnimForm form;
  form.Renderer.Threads = static_cast<int>(state.range(0));
  form.Prepare(def, a, b, amRun);
  form.show();
  QApplication::processEvents();
  int frame = 0;
  for (auto _ : state) {
    form.Renderer.CurrentFrame = frame = (frame + 1) % 100;
    form.Renderer.RenderFrame();
    form.repaint(form.FrameRect);
  }
}
BENCHMARK(BM_AnimationFrame1080p)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// From a point moved in a 1920 x 1080 project (about 100 pairs) to its preview frame on
// screen: the snapshot, the render on the worker, the delivery and the repaint. Arg:
// quality.
void BM_PreviewLatency1080p(benchmark::State& state) {
  App();
  TMainForm form;
  form.setWindowState(Qt::WindowNoState);
  form.resize(1280, 800);
  form.show();
  for (int number : {1, 2}) {
    TMDIChild* c = form.CreateImageWindow(QString("photo%1").arg(number), 1920, 1080, pf24bit);
    c->ImageNumber = number;
    FillPhotoLike(c->Bitmap);
    c->UpdateImageType();
  }
  TAnimDef& def = form.Project;
  AddCornerPoints(def, 1920, 1080);
  for (int i = 0; i < 96; ++i) {
    const int x = 100 + (i % 12) * 140, y = 100 + (i / 12) * 110;
    const int k = def.AddPoint(x, y);
    def.SetPoint(k, 2, x + (i % 5) * 6 - 12, y + (i % 3) * 6 - 6);
  }
  def.Quality = static_cast<int>(state.range(0));
  form.PreviewPanel->show();
  form.PreviewChanged();
  while (!form.PreviewPanel->UpToDate()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  int step = 0;
  for (auto _ : state) {
    def.SetPoint(50, 1, 800 + (step++ % 20), 500);
    form.PreviewChanged();
    while (!form.PreviewPanel->UpToDate())
      QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    form.PreviewPanel->repaint();
  }
  for (TMDIChild* c : form.ImageWindows()) c->Changes = 0;
  def.PointCount = 0;
}
BENCHMARK(BM_PreviewLatency1080p)->Arg(rqExact)->Arg(rqSmooth)->Unit(benchmark::kMillisecond);

}  // namespace
