// Plug-in picture formats in the workspace: the open dialog offers them and the image
// windows open and save them.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "formats/builtin_loaders.h"
#include "formats/image_dll_loader.h"
#include "modal_driver.h"
#include "widgets/message_dialogs.h"
#include "workspace/main_form.h"
#include "workspace/mdi_child.h"

namespace tweenix {
namespace {

TEST(ImagePlugins, OpenDialogOffersPluginFormatsAndOpensThem) {
  RegisterBuiltinLoaders();
  ImageDLLLoader().LoadPlugins(std::filesystem::path(TWEENIX_PNM_PLUGIN).parent_path().string());
  ASSERT_NE(ImageDLLLoader().PluginFor("PPM", false), nullptr);
  QStringList asked;
  SetMessageHook([&](const QString& text, TMsgDlgType) {
    asked << text;
    return mrOk;
  });
  TMainForm form;
  form.show();

  QTemporaryDir dir;
  const QString file = dir.filePath("small.ppm");
  std::ofstream(file.toStdString(), std::ios::binary) << "P6\n4 3\n255\n"
                                                      << std::string(36, '\x40');
  QStringList filters;
  WhenModal<QFileDialog>([&](QFileDialog& d) {
    filters = d.nameFilters();
    ChooseFile(d, file);
    QMetaObject::invokeMethod(&d, "accept");
  });
  form.ImageOpenItemClick();

  ASSERT_GT(filters.size(), 1);
  EXPECT_TRUE(filters.first().contains("*.ppm")) << filters.first().toStdString();
  EXPECT_TRUE(filters.contains("Portable anymap (*.pnm *.ppm *.pgm *.pbm)"))
      << filters.join("\n").toStdString();
  EXPECT_TRUE(asked.isEmpty()) << asked.join("\n").toStdString();
  ASSERT_EQ(form.ImageWindows().size(), 1);
  const TLinearBitmap& picture = form.ImageWindows().first()->Bitmap;
  EXPECT_EQ(picture.Width, 4);
  EXPECT_EQ(picture.Height, 3);
  EXPECT_EQ(picture.PixelFormat, pf24bit);
  EXPECT_EQ(picture.Map[5], 0x40);

  for (TMDIChild* c : form.ImageWindows()) c->Changes = 0;
  SetMessageHook(nullptr);
}

}  // namespace
}  // namespace tweenix
