// "Save as video" against targets it cannot write: the message names the format, the file
// and the reason, and the file stays as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDialog>
#include <QFileDialog>
#include <QTemporaryDir>

#include "animation/ui/avi_setup_form.h"
#include "formats/builtin_loaders.h"
#include "modal_driver.h"
#include "widgets/message_dialogs.h"
#include "workspace/main_form.h"
#include "workspace/mdi_child.h"

namespace tweenix {
namespace {

TEST(ExportFaults, VideoThatCannotBeWrittenSaysFormatPathAndReason) {
  RegisterBuiltinLoaders();
  QStringList shown;
  SetMessageHook([&](const QString& text, TMsgDlgType) {
    shown << text;
    return mrOk;
  });
  QTemporaryDir dir;
  TLinearBitmap picture(32, 24, pf24bit);
  picture.Clear(0x406080);
  const QString bmp = dir.filePath("a.bmp");
  picture.SaveToFile(bmp.toStdString());
  const QString locked = dir.filePath("clip.mp4");
  {
    QFile f(locked);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
  }
  ::chmod(locked.toLocal8Bit().constData(), 0444);
  QDir(dir.path()).mkdir("folder.avi");

  auto form = std::make_unique<TMainForm>();
  form->show();
  ASSERT_NE(form->OpenImage(bmp), nullptr);
  TMDIChild* one = form->WindowByNumber(1);
  const struct {
    QString target, reason;
  } cases[] = {{locked, "Error creating MP4 file \"" + locked + "\" - Read-only file"},
               {dir.filePath("folder.avi"),
                "Error creating AVI file \"" + dir.filePath("folder.avi") + "\" - Is a directory"}};
  for (const auto& c : cases) {
    shown.clear();
    WhenModal<QFileDialog>([&](QFileDialog& d) {
      d.selectNameFilter(d.nameFilters().first());  // the video entry
      ChooseFile(d, c.target);
      // Past the dialog's own checks (replace? open the folder?), as if the user insisted.
      static_cast<QDialog&>(d).done(QDialog::Accepted);
    });
    WhenModal<TAVISetupForm>([](TAVISetupForm& d) { d.accept(); });
    EXPECT_EQ(form->ChooseExport(one->Bitmap, one->Bitmap), nullptr);
    ASSERT_EQ(shown.size(), 1) << shown.join("|").toStdString();
    EXPECT_TRUE(shown[0].contains(c.reason)) << shown[0].toStdString();
  }
  QFile f(locked);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("old"));
  EXPECT_TRUE(QFileInfo(dir.filePath("folder.avi")).isDir());
  for (TMDIChild* c : form->ImageWindows()) c->Changes = 0;
  form->close();
  SetMessageHook(nullptr);
}

}  // namespace
}  // namespace tweenix
