// Hostile and damaged input through the registry, the way the program opens files: each
// is refused from its header, before the picture is allocated, with a message that names
// the file, the format and what is wrong.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "formats/builtin_loaders.h"
#include "formats/gif/gif_image.h"
#include "foundation/linear_bitmap.h"
#include "foundation/picture_limits.h"
#include "foundation/texts.h"
#include "hostile_files.h"

namespace tweenix {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;

class HostileInput : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterBuiltinLoaders();
    char tmpl[] = "/tmp/tweenix-hostile-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = dir_ + "/" + name;
    testing::WriteBytes(path, bytes);
    return path;
  }

  // The message of the failed load. Refused from the header means never allocated.
  std::string LoadError(const std::string& path, bool fromHeader = false) {
    TLinearBitmap bmp;
    try {
      bmp.LoadFromFile(path);
    } catch (const Exception& e) {
      if (fromHeader) {
        EXPECT_FALSE(bmp.Present) << path;
      }
      return e.what();
    }
    ADD_FAILURE() << path << " loaded";
    return {};
  }

  std::string dir_;
};

#define EXPECT_HAS(text, part) EXPECT_NE((text).find(part), std::string::npos) << (text)

TEST_F(HostileInput, HugeClaimsAreRefusedByTheLimitBeforeAllocating) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* size;
  } cases[] = {
      {"one-bit.png", testing::OneBitPng(32768, 32768, false), "32768 x 32768"},
      {"render.png", testing::OneBitPng(16384, 16384, false), "16384 x 16384"},
      {"empty.gif", testing::HugeEmptyGif(46000, 46000, 11500, 11500, 131000), "46000 x 46000"},
      {"runs.bmp", testing::DamagedRleBmp(46341, 46341, 8400000), "46341 x 46341"},
      {"big.pcx", testing::HugePcx(32768, 32768), "32768 x 32768"},
  };
  for (const auto& c : cases) {
    const std::string path = Write(c.name, c.bytes);
    TLinearBitmap bmp;
    EXPECT_THROW(bmp.LoadFromFile(path), EPictureTooLarge) << c.name;
    const std::string msg = LoadError(path, true);
    EXPECT_HAS(msg, path);
    EXPECT_HAS(msg, c.size);
    EXPECT_HAS(msg, std::to_string(DefaultMaxPicturePixels));
    EXPECT_HAS(msg, "--max-pixels");
  }
}

TEST_F(HostileInput, TheLimitIsASettingThatRaisesAndLowers) {
  TLinearBitmap picture(64, 64, pf24bit);
  picture.Clear(0x336699);
  for (const char* ext : {"png", "bmp", "pcx", "gif", "jpg"}) {
    const std::string path = dir_ + "/small." + ext;
    picture.SaveToFile(path);
    TScopedPictureLimit low(64 * 64 - 1);
    EXPECT_HAS(LoadError(path, true), "64 x 64");
    SetMaxPicturePixels(64 * 64);
    TLinearBitmap loaded;
    loaded.LoadFromFile(path);
    EXPECT_EQ(loaded.Width, 64) << ext;
  }
  EXPECT_EQ(MaxPicturePixels(), DefaultMaxPicturePixels);
}

TEST_F(HostileInput, CommentsDoNotCountAsPictureData) {
  const std::string msg =
      LoadError(Write("comment.jpg", testing::HugeJpegWithComments(20000, 20000, 400000)), true);
  EXPECT_HAS(msg, "20000 x 20000");
  EXPECT_HAS(msg, "JPEG");
}

TEST_F(HostileInput, OnlyTheFirstGifFrameIsDecoded) {
  // Every frame after the first is damaged: decoding any of them would fail.
  const Bytes gif = testing::ManyFramesGif(5, 300, 200, true);
  TGIFImage all;
  EXPECT_THROW(all.LoadFromBytes(gif), GIFException);
  TLinearBitmap bmp;
  bmp.LoadFromFile(Write("frames.gif", gif));
  EXPECT_EQ(bmp.Width, 300);
  EXPECT_EQ(bmp.Height, 200);
  EXPECT_EQ(*bmp.PixelPtr(299, 199), 1);
}

TEST_F(HostileInput, JpegScansAreBounded) {
  TLinearBitmap few;
  few.LoadFromFile(Write("few.jpg", testing::ManyScansJpeg(8)));
  EXPECT_EQ(few.Width, 16);
  EXPECT_HAS(LoadError(Write("many.jpg", testing::ManyScansJpeg(2000))), "more than 500 scans");
}

TEST_F(HostileInput, CutJpegKeepsItsPictureAndTheWarningNamesTheFile) {
  Bytes jpeg = testing::SmallJpeg(false);
  jpeg.resize(jpeg.size() - 10);
  const std::string path = Write("cut.jpg", jpeg);
  TLinearBitmap bmp;
  std::string msg;
  try {
    bmp.LoadFromFile(path);
  } catch (const Exception& e) {
    msg = e.what();
  }
  EXPECT_EQ(msg, path + ": " + LoadStr(sJPEGEndsEarly));
  ASSERT_TRUE(bmp.Present);
  EXPECT_EQ(bmp.Width, 16);
  EXPECT_EQ(bmp.Height, 16);
}

TEST_F(HostileInput, DamagedFilesSayWhichFileFormatAndWhat) {
  Bytes pcx = testing::HugePcx(64, 64);
  Bytes oldPcx = pcx;
  oldPcx[1] = 3;
  pcx.resize(128 + 130);  // 65 runs of 63 of the 4096 pixels
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<std::string> parts;
  } cases[] = {
      {"text.png", Bytes{'h', 'e', 'l', 'l', 'o', '\n', 0, 0, 0}, {"as PNG: Invalid PNG header"}},
      {"bad.jpg", Bytes{0xFF, 0xD8, 0xFF, 0x12, 0, 1, 0, 0}, {"as JPEG: JPEG error #", ": "}},
      {"old.pcx", oldPcx, {"as PCX: Unsupported file format (PCX version is 3, expected 5)"}},
      {"cut.pcx", pcx, {"as PCX: Read less than expected: the pixel data ends in line 64 of 64"}},
  };
  for (const auto& c : cases) {
    const std::string path = Write(c.name, c.bytes);
    const std::string msg = LoadError(path);
    EXPECT_HAS(msg, "\"" + path + "\"");
    for (const auto& part : c.parts) EXPECT_HAS(msg, part);
  }
}

TEST_F(HostileInput, OnlyRegularFilesAreOpened) {
  const std::string fifo = dir_ + "/pipe.gif";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string device = dir_ + "/random.gif";
  ASSERT_EQ(symlink("/dev/urandom", device.c_str()), 0);
  const std::string folder = dir_ + "/folder.png";
  fs::create_directory(folder);
  struct Case {
    std::string path;
    const char* kind;
  } cases[] = {{fifo, "a named pipe"}, {device, "a character device"}, {folder, "a folder"}};
  for (const auto& c : cases) {
    TLinearBitmap bmp;
    EXPECT_THROW(bmp.LoadFromFile(c.path), EInOutError) << c.path;
    const std::string msg = LoadError(c.path);
    EXPECT_HAS(msg, "\"" + c.path + "\"");
    EXPECT_HAS(msg, c.kind);
  }
}

}  // namespace
}  // namespace tweenix
