/*
 * Checks that TLinearBitmap does its file, stream and DIB work through a replaceable table of
 * hooks. The fixture installs a fake registry that logs its calls as text, and the tests compare
 * that log with the expected sequence: look up the extension first, then load or save. The table
 * is shared by the whole process, so the fixture saves the earlier one and puts it back
 * afterwards.
 */
#include "foundation/bitmap_format_hooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/linear_bitmap.h"
#include "foundation/mem_stream.h"

namespace tweenix {
namespace {

// Stands in for the registry: knows "TST" only and records what it was asked.
struct FakeRegistry {
  // Static, because the hooks are static functions with no object to keep the log in.
  static inline std::vector<std::string> calls;
  // Taken on entry to a load hook, before the fake makes a new picture, so it tells whether the
  // old one was already disposed of.
  static inline bool presentWhenLoading = true;

  static TBitmapLoader* Find(const std::string& ext) {
    calls.push_back("find " + ext);
    if (ext != "TST") throw Exception("Unsupported file format: " + ext);
    // The pointer is only passed around and compared with null; the fake's hooks ignore the loader
    // they are given.
    return reinterpret_cast<TBitmapLoader*>(&calls);  // any non-null identity will do
  }
  static void LoadFile(TBitmapLoader&, const std::string& name, const std::string& ext,
                       TLinearBitmap& bmp) {
    presentWhenLoading = bmp.Present;
    calls.push_back("load " + name + " " + ext);
    bmp.New(2, 2, pf24bit);
    // The low byte of the colour is red, which is stored last in a pixel, so byte 2 becomes 0xFF.
    bmp.Clear(0x0000FF);
  }
  static void SaveFile(TBitmapLoader&, const std::string& name, const std::string& ext,
                       const TLinearBitmap& bmp) {
    calls.push_back("save " + name + " " + ext + " " + std::to_string(bmp.Width));
  }
  static void LoadStream(TBitmapLoader&, TBaseStream&, const std::string& ext, TLinearBitmap& bmp) {
    presentWhenLoading = bmp.Present;
    calls.push_back("load stream " + ext);
  }
  static void SaveStream(TBitmapLoader&, TBaseStream&, const std::string& ext, const TLinearBitmap&) {
    calls.push_back("save stream " + ext);
  }
  // Turns any DIB into a 1 x 1 32-bit picture of (10, 20, 30).
  static void Decode(const uint8_t*, size_t size, TLinearBitmap& bmp) {
    calls.push_back("decode " + std::to_string(size));
    bmp.New(1, 1, pf32bit);
    const uint8_t px[] = {10, 20, 30, 40};
    std::memcpy(bmp.Map.get(), px, 4);
  }
};

class BitmapFormatHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = GetBitmapFormatHooks();
    TBitmapFormatHooks hooks;
    // One function serves both lookups, so loading and saving each log a plain "find".
    hooks.FindLoader = hooks.FindSaver = &FakeRegistry::Find;
    hooks.LoadFromFile = &FakeRegistry::LoadFile;
    hooks.SaveToFile = &FakeRegistry::SaveFile;
    hooks.LoadFromStream = &FakeRegistry::LoadStream;
    hooks.SaveToStream = &FakeRegistry::SaveStream;
    hooks.DecodeDIB = &FakeRegistry::Decode;
    SetBitmapFormatHooks(hooks);
    FakeRegistry::calls.clear();
  }
  void TearDown() override { SetBitmapFormatHooks(saved_); }
  TBitmapFormatHooks saved_;
};

TEST_F(BitmapFormatHooks, LoadFindsByUpperCaseExtensionThenDisposesThenReads) {
  TLinearBitmap bmp(5, 5, pf8bit);
  // The directory name contains a dot too, so the extension must come from the last one.
  TBitmapLoader* loader = bmp.LoadFromFile("dir.d/picture.tst");
  EXPECT_NE(loader, nullptr);
  EXPECT_FALSE(FakeRegistry::presentWhenLoading);
  EXPECT_EQ(FakeRegistry::calls,
            (std::vector<std::string>{"find TST", "load dir.d/picture.tst TST"}));
  EXPECT_EQ(bmp.Width, 2);
  EXPECT_EQ(bmp.PixelPtr(1, 1)[2], 0xFF);
}

TEST_F(BitmapFormatHooks, UnknownExtensionLeavesThePictureAlone) {
  TLinearBitmap bmp(5, 5, pf8bit);
  // The lookup throws before the old picture is disposed of, which is why the 5 x 5 bitmap
  // survives. A name without an extension goes through the same lookup.
  EXPECT_THROW(bmp.LoadFromFile("picture.xyz"), Exception);
  EXPECT_THROW(bmp.LoadFromFile("no_extension"), Exception);
  EXPECT_TRUE(bmp.Present);
  EXPECT_EQ(bmp.Width, 5);
  EXPECT_EQ(FakeRegistry::calls, (std::vector<std::string>{"find XYZ", "find "}));
}

TEST_F(BitmapFormatHooks, SaveAndStreamsPassTheExtension) {
  TLinearBitmap bmp(3, 1, pf24bit);
  bmp.SaveToFile("out.Tst");
  TMemStream stream;  // the fake never touches it
  bmp.SaveToStream(stream, "tst");
  // Loading from a stream disposes of the picture first, just as loading from a file does. The
  // mixed case in the three calls must reach the hooks as TST.
  bmp.LoadFromStream(stream, "tSt");
  EXPECT_FALSE(FakeRegistry::presentWhenLoading);
  EXPECT_EQ(FakeRegistry::calls,
            (std::vector<std::string>{"find TST", "save out.Tst TST 3", "find TST",
                                      "save stream TST", "find TST", "load stream TST"}));
}

TEST_F(BitmapFormatHooks, OtherDIBsGoToTheDecoderAndEndAs24Bit) {
  // A 40-byte header and 8 more bytes, 48 in all as the log shows. The fields set are header size,
  // width 1, height 1, one plane and 32 bits per pixel; each is little-endian and below 256, so
  // its low byte is enough.
  std::vector<uint8_t> dib(40 + 8, 0);
  dib[0] = 40;
  dib[4] = 1;
  dib[8] = 1;
  dib[12] = 1;
  dib[14] = 32;
  TLinearBitmap bmp;
  bmp.LoadFromDIB(dib.data(), dib.size());
  EXPECT_EQ(FakeRegistry::calls, (std::vector<std::string>{"decode 48"}));
  ASSERT_TRUE(bmp.Present);
  // The decoder delivered 32 bits, so LoadFromDIB has to convert afterwards: the fourth byte, 40,
  // goes and 10, 20, 30 stay.
  EXPECT_EQ(bmp.PixelFormat, pf24bit);
  EXPECT_EQ(std::vector<uint8_t>(bmp.Map.get(), bmp.Map.get() + 3),
            (std::vector<uint8_t>{10, 20, 30}));
}

}  // namespace
}  // namespace tweenix
