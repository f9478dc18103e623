#include "workspace/picture_reading.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "modal_driver.h"
#include "workspace/main_form.h"
#include "workspace/mdi_child.h"
#include "workspace_fixture.h"

namespace tweenix {
namespace {

class LargePictureTest : public MainFormTest {
 protected:
  // 7200 x 7000 pixels, just over the size that shows progress; flat, so the file is small.
  QString LargePicture() {
    const QString path = dir.filePath("large.pcx");
    TLinearBitmap large(7200, 7000, pf8bit);
    large.Clear(0x808080);
    large.SaveToFile(path.toStdString());
    return path;
  }
  QTemporaryDir dir;
};

TEST_F(LargePictureTest, CancelWhileALargePictureIsReadLeavesEverythingAsItWas) {
  TMDIChild* one = Picture(1, 16, 16);
  one->Bitmap.Clear(0x123456);
  const std::vector<uint8_t> pixels(one->Bitmap.Map.get(), one->Bitmap.Map.get() + 16 * 16 * 3);
  const QString large = LargePicture();
  QString label;
  WhenModal<QProgressDialog>([&](QProgressDialog& d) {
    label = d.labelText();
    QPushButton* cancel = d.findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), "Cancel");
    cancel->click();
  });
  EXPECT_EQ(form->OpenImage(large), nullptr);
  EXPECT_TRUE(label.contains("7200 x 7000")) << label.toStdString();
  EXPECT_TRUE(label.contains(large)) << label.toStdString();
  // No message, no new window, the open picture untouched; the dialog is gone.
  EXPECT_TRUE(asked.isEmpty()) << asked.join(" | ").toStdString();
  ASSERT_EQ(form->ImageWindows().size(), 1);
  EXPECT_EQ(form->ImageWindows()[0], one);
  EXPECT_EQ(one->Bitmap.Width, 16);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), one->Bitmap.Map.get()));
  EXPECT_EQ(one->Changes, 0);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(LargePictureTest, ALargePictureShowsItsProgressAndOpens) {
  const QString large = LargePicture();
  int shown = 0;
  WhenModal<QProgressDialog>([&](QProgressDialog& d) {
    ++shown;
    EXPECT_TRUE(d.isModal());
    EXPECT_EQ(d.maximum(), 100);
  });
  TMDIChild* child = form->OpenImage(large);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(child->Bitmap.Width, 7200);
  EXPECT_EQ(child->Bitmap.Height, 7000);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(LargePictureTest, SmallPicturesAndReadingErrorsShowNoProgress) {
  const QString small = dir.filePath("small.bmp");
  TLinearBitmap(640, 480, pf24bit).SaveToFile(small.toStdString());
  const QString damaged = dir.filePath("damaged.png");
  QFile file(damaged);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("\x89PNG\r\n\x1a\n not really");
  file.close();
  int dialogs = 0;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    dialogs += qobject_cast<QProgressDialog*>(QApplication::activeModalWidget()) != nullptr;
  });
  watch.start(1);
  ASSERT_NE(form->OpenImage(small), nullptr);
  EXPECT_EQ(form->OpenImage(damaged), nullptr);
  watch.stop();
  EXPECT_EQ(dialogs, 0);
  // The reader's error is reported as before, naming the file.
  ASSERT_EQ(asked.size(), 1);
  EXPECT_TRUE(asked[0].contains(damaged)) << asked[0].toStdString();
}

}  // namespace
}  // namespace tweenix
