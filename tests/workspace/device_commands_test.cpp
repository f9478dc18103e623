#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWindow>
#include <cstring>
#include <memory>
#include <random>

#include "animation/ui/anim_form.h"
#include "animation/ui/avi_setup_form.h"
#include "devices/ui/print_form.h"
#include "formats/builtin_loaders.h"
#include "foundation/program_version.h"
#include "foundation/texts.h"
#include "imaging/ui/accommodate_form.h"
#include "imaging/ui/auto_warp_form.h"
#include "imaging/ui/resize_form.h"
#include "modal_driver.h"
#include "project/project_file.h"
#include "widgets/message_dialogs.h"
#include "widgets/value_edits.h"
#include "workspace/format_associate.h"
#include "workspace/main_form.h"
#include "workspace/mdi_child.h"
#include "workspace/preview_panel.h"
#include "workspace_fixture.h"

namespace tweenix {
namespace {

TEST_F(MainFormTest, PrintShowsThePrintWindowForTheActivePicture) {
  form->UpdateMenus();
  EXPECT_FALSE(form->Action("FilePrintItem")->isEnabled());
  Picture(1, 30, 20);
  form->UpdateMenus();
  ASSERT_TRUE(form->Action("FilePrintItem")->isEnabled());
  int width = 0, height = 0;
  QString title;
  WhenModal<TPrintForm>([&](TPrintForm& print) {
    width = print.Layout.PrintWidth;
    height = print.Layout.PrintHeight;
    title = print.windowTitle();
    print.reject();
  });
  form->Action("FilePrintItem")->trigger();
  EXPECT_EQ(width, 30);
  EXPECT_EQ(height, 20);
  EXPECT_EQ(title, "Print");
}

// The X11 bridge's view of a picture another program copied: its encoded bytes under
// their type, and Qt's image type decoded from them on request.
class TForeignPicture : public QMimeData {
 public:
  TForeignPicture(QByteArray bytes, QStringList formats)
      : bytes_(std::move(bytes)), formats_(std::move(formats)) {}
  QStringList formats() const override { return formats_; }
  bool hasFormat(const QString& format) const override { return formats_.contains(format); }

 protected:
  QVariant retrieveData(const QString& format, QMetaType type) const override {
    if (!formats_.contains(format)) return {};
    if (format == "application/x-qt-image" && type.id() == QMetaType::QImage)
      return QImage::fromData(bytes_);
    return bytes_;
  }

 private:
  QByteArray bytes_;
  QStringList formats_;
};

TEST_F(MainFormTest, PastesALargePictureAnotherProgramCopied) {
  // A truecolour photo-like PNG of over 300 KB, as a browser or viewer offers it.
  TLinearBitmap photo(400, 300, pf24bit);
  std::mt19937 noise(7);
  for (int i = 0; i < photo.Size; ++i) photo.Map[i] = static_cast<uint8_t>(noise() >> 24);
  QTemporaryDir dir;
  const QString path = dir.filePath("photo.png");
  photo.SaveToFile(path.toStdString());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray png = f.readAll();
  ASSERT_GT(png.size(), 300 * 1024);
  for (const QStringList& formats :
       {QStringList{"image/png", "application/x-qt-image"}, QStringList{"image/png"}}) {
    for (TMDIChild* w : form->ImageWindows()) w->Frame()->close();
    QApplication::processEvents();
    Picture(1, 10, 10);
    TMDIChild* two = Picture(2, 10, 10);
    two->Changes = 1;
    form->findChild<QMdiArea*>()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(two->Frame()));
    QApplication::processEvents();
    QGuiApplication::clipboard()->setMimeData(new TForeignPicture(png, formats));
    asked.clear();
    answers << mrNo;  // do not save the picture the paste replaces
    form->Paste1Click();
    QApplication::processEvents();
    const std::string label = formats.join(',').toStdString();
    TMDIChild* pasted = form->WindowByNumber(2);
    ASSERT_NE(pasted, nullptr) << label;
    ASSERT_EQ(form->ImageWindows().size(), 2) << label;
    EXPECT_EQ(pasted->Bitmap.Width, 400) << label;
    EXPECT_EQ(pasted->Bitmap.Height, 300) << label;
    ASSERT_EQ(pasted->Bitmap.PixelFormat, pf24bit) << label;
    EXPECT_EQ(
        std::memcmp(pasted->Bitmap.Map.get(), photo.Map.get(), static_cast<size_t>(photo.Size)), 0)
        << label;
    EXPECT_EQ(pasted->Changes, 1);
    EXPECT_EQ(pasted->FileName, QDir(form->ImagePath).filePath("Image2"));
    ASSERT_EQ(asked.size(), 1) << label;  // only the save question
  }
  // The user keeps the picture that was to make room: nothing is pasted, no third window.
  TMDIChild* kept = form->WindowByNumber(2);
  kept->Changes = 1;
  asked.clear();
  answers << mrCancel;
  form->Paste1Click();
  QApplication::processEvents();
  EXPECT_EQ(asked.size(), 1);
  EXPECT_EQ(form->ImageWindows().size(), 2);
  EXPECT_EQ(form->WindowByNumber(2), kept);
  kept->Changes = 0;
}

TEST_F(MainFormTest, PasteWithoutAUsablePictureSaysSoAndClosesNothing) {
  TMDIChild* one = Picture(1, 10, 10);
  TMDIChild* two = Picture(2, 10, 10);
  one->Changes = two->Changes = 1;
  auto* text = new QMimeData;
  text->setText("no picture here");
  QMimeData* broken =
      new TForeignPicture("\x89PNG but not really", {"image/png", "application/x-qt-image"});
  for (QMimeData* content : {text, broken}) {
    QGuiApplication::clipboard()->setMimeData(content);
    asked.clear();
    answers << mrCancel;  // keeps the picture if a close were tried
    form->Paste1Click();
    QApplication::processEvents();
    EXPECT_EQ(form->ImageWindows().size(), 2);
    EXPECT_EQ(form->WindowByNumber(1), one);
    EXPECT_EQ(form->WindowByNumber(2), two);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], "The clipboard holds no picture to paste.");
    answers.clear();
  }
}

}  // namespace
}  // namespace tweenix
