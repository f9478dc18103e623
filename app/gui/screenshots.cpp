// Takes the workspace's reference screenshots: the sample project as it opens, with its
// points at 2:1 and 1:2, in triangle mode, the animation window in run and test mode and
// while it exports, the two setup dialogs and the accommodate window.
// Usage: tweenix-screenshots PROJECT.twx OUTPUT_FOLDER
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "animation/frame_export.h"
#include "animation/ui/anim_form.h"
#include "animation/ui/avi_setup_form.h"
#include "animation/ui/setup_form.h"
#include "formats/builtin_loaders.h"
#include "imaging/ui/accommodate_form.h"
#include "workspace/application.h"
#include "workspace/main_form.h"
#include "workspace/mdi_child.h"
#include "workspace/program_setup.h"

using namespace tweenix;

namespace {

// Five passes rather than one, because handling an event can post new ones, as when a show leads
// to a layout and then a paint.
void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Lets the event loop run for a while (timers included).
void RunFor(int ms) {
  // Each pass returns at once when nothing is pending, so the loop polls; the 10 ms cap keeps a
  // busy queue from overrunning the requested time by much.
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Settles first so that the grab shows the state the caller has just set. A failed write is
// reported and the run goes on with the next picture.
void Save(QWidget* w, const QDir& dir, const QString& name) {
  Settle();
  const QString file = dir.filePath(name + ".png");
  if (!w->grab().save(file)) std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
  std::printf("%s\n", qPrintable(file));
}

}  // namespace

int main(int argc, char** argv) {
  TApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "Usage: tweenix-screenshots PROJECT.twx OUTPUT_FOLDER\n");
    return 2;
  }
  InitSetup("Software\\Orrelwick\\Tweenix");
  RegisterBuiltinLoaders();
  QDir dir(argv[2]);
  // Creates the output folder with any missing parents, and succeeds if it already exists.
  dir.mkpath(".");
  TMainForm form;
  form.setWindowState(Qt::WindowNoState);
  form.resize(1100, 640);
  form.show();
  Settle();
  form.LoadProject(QString::fromLocal8Bit(argv[1]));
  Save(&form, dir, "workspace-two-pictures");
  form.WindowTileItemClick();
  form.SetMouseMode(mmPoint);
  // The selection is set as a bare field, so the repaint is asked for explicitly.
  form.SelectedPoint = 5;
  form.RepaintAll(0);
  Save(&form, dir, "workspace-points");
  for (TMDIChild* c : form.ImageWindows()) c->SetZoom(2);
  Save(&form, dir, "workspace-zoom-2-1");
  // A negative zoom reduces: 2 shows the pictures at 2:1, -2 at 1:2, and 1 restores the plain size
  // for the triangle shot.
  for (TMDIChild* c : form.ImageWindows()) c->SetZoom(-2);
  Save(&form, dir, "workspace-zoom-1-2");
  for (TMDIChild* c : form.ImageWindows()) c->SetZoom(1);
  form.TriangleCheck();
  Save(&form, dir, "workspace-triangles");

  TMDIChild* one = form.WindowByNumber(1);
  TMDIChild* two = form.WindowByNumber(2);
  // These shots need two pictures; a project without both windows still gets the setup dialogs
  // below.
  if (one && two) {
    TAnimForm anim;
    anim.Prepare(form.Project, one->Bitmap, two->Bitmap, amRun);
    // Choosing a frame does not draw it, hence the RenderFrame call. LastFrame is read after
    // Prepare; a value of 24 gives frame 12.
    anim.Renderer.CurrentFrame = anim.Renderer.LastFrame / 2;
    anim.Renderer.RenderFrame();
    anim.show();
    Save(&anim, dir, "animation-run");
    anim.hide();
    TAnimForm test;
    test.Prepare(form.Project, one->Bitmap, two->Bitmap, amTest);
    test.Slider->setValue(30);
    test.show();
    Save(&test, dir, "animation-test");
    test.hide();

    // An export to a scratch file, caught a few frames in.
    QTemporaryDir scratch;
    // Declared after scratch and before the exporting window, so it is destroyed before its folder
    // is removed and outlives the window that holds a pointer to it.
    TFrameExport video(ekVideo, scratch.filePath("clip.mp4").toStdString(), {});
    if (video.Open(one->Bitmap, two->Bitmap, form.Project.Frames)) {
      TAnimForm exporting;
      exporting.ProjectName = QFileInfo(QString::fromLocal8Bit(argv[1])).completeBaseName();
      exporting.Prepare(form.Project, one->Bitmap, two->Bitmap, amSave, &video);
      exporting.show();
      exporting.PlayAnim(false);
      RunFor(400);
      Save(&exporting, dir, "animation-export");
      // The window gets the close request and 200 ms of events to act on it before the output is
      // finished.
      exporting.RequestClose();
      RunFor(200);
      video.Finish();
    }

    TTilpasForm accommodate;
    TLinearBitmap first, second;
    // The conversion to 24 bits is done on separate bitmaps, leaving those of the picture windows
    // in their own format.
    first.Assign(one->Bitmap);
    second.Assign(two->Bitmap);
    first.SetPixelFormat(pf24bit);
    second.SetPixelFormat(pf24bit);
    accommodate.SetPictures(first, 1, second, 2, form.Project);
    accommodate.resize(900, 600);
    accommodate.show();
    Save(&accommodate, dir, "accommodate");
    accommodate.hide();
  }
  TSetupForm setup;
  setup.Load(form.Project);
  setup.show();
  Save(&setup, dir, "setup-dialog");
  setup.hide();
  TAVISetupForm video;
  video.SetMode(false, "mp4");
  video.show();
  Save(&video, dir, "video-setup-mp4");
  video.SetMode(false, "avi");
  Save(&video, dir, "video-setup-avi");
  video.SetMode(true);
  Save(&video, dir, "video-setup-gif");
  video.hide();
  // Resets the change counts so that no picture window counts as modified when the main form is
  // destroyed on return.
  for (TMDIChild* c : form.ImageWindows()) c->Changes = 0;
  return 0;
}
