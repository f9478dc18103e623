/*
 * Checks the bytes that saving a GIF produces. Bitmaps go through GIFLoader into a memory stream,
 * or a TGIFImage is built by hand and saved to bytes, and the tests then look at fixed offsets for
 * headers, tables and extension blocks. Other tests read the output back with TGIFImage or with
 * giflib and compare pixels or colours. Palette entries are stored blue, green, red in memory but
 * red, green, blue in the file, which is why the comparisons swap the first and third component.
 */
#include <gtest/gtest.h>
#include <gif_lib.h>

#include <cstring>
#include <string>

#include "formats/gif/gif_image.h"
#include "formats/gif/gif_loader.h"
#include "foundation/mem_stream.h"

namespace tweenix {
namespace {

// Writing leaves the position at the end, so the stream is rewound before it is read. An empty
// stream skips the read and gives an empty vector.
std::vector<uint8_t> StreamBytes(TMemStream& s) {
  std::vector<uint8_t> out(static_cast<size_t>(s.Size()));
  s.Seek(0);
  if (!out.empty()) s.Read(out.data(), static_cast<int32_t>(out.size()));
  return out;
}

std::vector<uint8_t> SaveWithLoader(const TLinearBitmap& bmp) {
  TMemStream s;
  GIFLoader().SaveToStream(s, "GIF", bmp);
  return StreamBytes(s);
}

// The blue component i * 20 + 5 is odd even after wrapping at 256, so no used entry is black. The
// last used entry therefore marks the palette's length, while the entries after it stay black.
TLinearBitmap Indexed(int w, int h, int usedEntries) {
  TLinearBitmap bmp(w, h, pf8bit);
  bmp.Palette->fill({0, 0, 0});
  for (int i = 0; i < usedEntries; ++i)
    (*bmp.Palette)[i] = {static_cast<uint8_t>(i * 20 + 5), static_cast<uint8_t>(255 - i * 20), static_cast<uint8_t>(i * 7 + 1)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) *bmp.PixelPtr(x, y) = static_cast<uint8_t>((x + y) % usedEntries);
  return bmp;
}

// The low three bits of framePacked give the table size as 2^(n + 1), so 0x83 means a local table
// of 16 entries. The minimum code size is 4 for 16 entries, but stays at 2 for a 2-entry table.
struct TableCase {
  int usedEntries;
  int tableEntries;
  uint8_t framePacked;
  uint8_t minCodeSize;
};

class GIFTableSize : public ::testing::TestWithParam<TableCase> {};

// Layout of a one-frame GIF without a global table: 13 header bytes, the descriptor
// (10 bytes, packed last), the local table, the minimum code size.
TEST_P(GIFTableSize, PaletteLengthDecidesTheLocalTable) {
  const TableCase c = GetParam();
  const auto bytes = SaveWithLoader(Indexed(9, 5, c.usedEntries));
  // 13 + 10 + 3 * tableEntries + 1 bytes lead up to the image data, so a larger size proves that
  // some data follows and that the offsets used below exist.
  ASSERT_GT(bytes.size(), 24u + 3u * c.tableEntries);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF87a");
  EXPECT_EQ(bytes[10] & 0x80, 0) << "no global colour table";
  // The size bits are filled in even though the global table flag is clear.
  EXPECT_EQ(bytes[10] & 7, c.framePacked & 7);
  EXPECT_EQ(bytes[13], ',');
  EXPECT_EQ(bytes[22], c.framePacked);
  EXPECT_EQ(bytes[23 + 3 * c.tableEntries], c.minCodeSize);
  // The table holds the palette's colours as red, green, blue.
  const TLinearBitmap bmp = Indexed(9, 5, c.usedEntries);
  for (int i = 0; i < c.usedEntries; ++i) {
    const auto& e = (*bmp.Palette)[i];
    EXPECT_EQ(bytes[23 + 3 * i], e[2]);
    EXPECT_EQ(bytes[24 + 3 * i], e[1]);
    EXPECT_EQ(bytes[25 + 3 * i], e[0]);
  }
}

// The cases sit on both sides of each step: 2 and 3 used entries, then 16 and 17. With 9 x 5
// pixels the highest index is 12, so in the cases of 17 and 200 it is the palette and not the
// pixels that asks for 256 entries.
INSTANTIATE_TEST_SUITE_P(Cases, GIFTableSize,
                         ::testing::Values(TableCase{1, 2, 0x80, 2}, TableCase{2, 2, 0x80, 2},
                                           TableCase{3, 16, 0x83, 4}, TableCase{10, 16, 0x83, 4},
                                           TableCase{16, 16, 0x83, 4}, TableCase{17, 256, 0x87, 8},
                                           TableCase{200, 256, 0x87, 8}));

TEST(GIFWriter, TrueColourWithThreeColoursGetsA256EntryTableWithBlackAfterTheLeaves) {
  TLinearBitmap bmp(6, 2, pf24bit);
  const uint8_t colours[3][3] = {{0, 0, 200}, {0, 150, 0}, {90, 0, 0}};  // B, G, R
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 6; ++x) std::memcpy(bmp.PixelPtr(x, y), colours[x % 3], 3);
  const auto bytes = SaveWithLoader(bmp);
  EXPECT_EQ(bytes[22], 0x87);
  // Octree order: blue (child 1), green (2), red (4).
  const std::vector<uint8_t> leaves(bytes.begin() + 23, bytes.begin() + 32);
  EXPECT_EQ(leaves, (std::vector<uint8_t>{0, 0, 90, 0, 150, 0, 200, 0, 0}));
  // Three leaves fill bytes 23 to 31. The other 253 entries must be zero up to the end of the
  // 768-byte table.
  for (int i = 32; i < 23 + 768; ++i) ASSERT_EQ(bytes[i], 0) << i;
  // The program-wide defaults now ask for octree, 8 bits and Floyd-Steinberg.
  const TGIFDefaults d = GIFDefaults();
  EXPECT_EQ(d.ColorReduction, rmQuantize);
  EXPECT_EQ(d.ReductionBits, 8);
  EXPECT_EQ(d.DitherMode, dmFloydSteinberg);
}

TEST(GIFWriter, VersionIs89aOnlyWhenAFrameNeedsIt) {
  TGIFImage gif;
  gif.Assign(Indexed(3, 3, 4), 4);
  // Each call saves the image again, so the version reflects the frame's state at that moment.
  auto version = [&] {
    const auto b = gif.SaveToBytes();
    return std::string(b.begin(), b.begin() + 6);
  };
  EXPECT_EQ(version(), "GIF87a");
  gif.Images[0]->ColorMap.Sorted = true;
  EXPECT_EQ(version(), "GIF89a");
  // Sorted is cleared again so that the extension alone has to account for the second 89a.
  gif.Images[0]->ColorMap.Sorted = false;
  gif.Images[0]->Extensions.push_back(std::make_unique<TGIFGraphicControlExtension>(&gif));
  EXPECT_EQ(version(), "GIF89a");
}

TEST(GIFWriter, ExtensionBlocksHaveTheirExactLayout) {
  TGIFImage gif;
  auto gce = std::make_unique<TGIFGraphicControlExtension>(&gif);
  gce->Packed = 0x09;
  gce->Delay = 0x1234;
  gce->TransparentColorIndex = 7;
  std::vector<uint8_t> out;
  gce->SaveToBytes(out);
  // The delay is written low byte first, so 0x1234 becomes 0x34, 0x12. The 4 before the fields is
  // the block length and the final 0 ends the extension.
  EXPECT_EQ(out, (std::vector<uint8_t>{'!', 0xF9, 4, 0x09, 0x34, 0x12, 7, 0}));

  TGIFAppExtNSLoop loop(&gif);
  // 30207 is 0x75FF, which gives two different bytes, 0xFF then 0x75, and so shows up a swapped
  // byte order.
  loop.LoopCount = 30207;
  out.clear();
  loop.SaveToBytes(out);
  std::vector<uint8_t> expected = {'!', 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0xFF, 0x75, 0};
  EXPECT_EQ(out, expected) << "no buffer-size block when the size is 0";
  loop.BufferSize = 0x01020304;
  out.clear();
  loop.SaveToBytes(out);
  // The buffer-size block belongs before the terminator, so the old 0 is removed and a new one
  // follows the block. The 5 is the block's length, 2 its identifier, and the four size bytes run
  // from low to high.
  expected.pop_back();
  expected.insert(expected.end(), {5, 2, 4, 3, 2, 1, 0});
  EXPECT_EQ(out, expected);

  TGIFCommentExtension comment(&gif);
  comment.Text = {std::string(300, 'c')};
  out.clear();
  comment.SaveToBytes(out);
  // A sub-block holds at most 255 bytes, so 300 characters split into 255 and 45, each with its
  // own length byte. The second length byte is at 2 + 1 + 255 = 258.
  ASSERT_EQ(out.size(), 2u + 1 + 255 + 1 + 45 + 1);
  EXPECT_EQ(out[2], 255);
  EXPECT_EQ(out[258], 45);
  EXPECT_EQ(out.back(), 0);
}

TEST(GIFWriter, RefusesAGIFWithoutFramesAndIndicesOutsideTheTable) {
  TGIFImage empty;
  try {
    empty.SaveToBytes();
    FAIL();
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "Unsupported GIF version");
  }
  TGIFImage gif;
  // Assign accepts the short map; the mismatch is reported only when the frame is encoded on
  // saving.
  gif.Assign(Indexed(4, 1, 4), 2);  // indices 2 and 3 lie outside a 2-entry map
  try {
    gif.SaveToBytes();
    FAIL();
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "Color not in color table");
  }
}

TEST(GIFWriter, InterlacedFrameWithALocalTableKeepsItsFlagAndPixels) {
  TGIFImage gif;
  const TLinearBitmap bmp = Indexed(7, 19, 16);
  gif.Assign(bmp, 16);
  gif.Images[0]->SetInterlaced(true);
  const auto bytes = gif.SaveToBytes();
  // The packed byte combines the local table flag, the interlace flag and size 3 for 16 entries.
  EXPECT_EQ(bytes[22], 0x80 | 0x40 | 3);
  TGIFImage back;
  back.LoadFromBytes(bytes);
  ASSERT_EQ(back.Images.size(), 1u);
  EXPECT_TRUE(back.Images[0]->Interlaced());
  // The rows are stored in pass order in the file, so loading has to put them back for the pixels
  // to match.
  EXPECT_EQ(back.Images[0]->Data, gif.Images[0]->Data);
}

// giflib reading what we wrote: same size, same colours per pixel.
TEST(GIFWriter, GiflibReadsOurFilesWithTheSameColours) {
  // These counts lead to tables of 2, 16 and 256 entries, one for each size the loader writes for
  // a palette bitmap.
  for (int used : {2, 12, 256}) {
    const TLinearBitmap bmp = Indexed(33, 21, used);
    const auto bytes = SaveWithLoader(bmp);
    struct Source {
      const std::vector<uint8_t>* data;
      size_t pos;
    } src{&bytes, 0};
    int error = 0;
    // The lambda captures nothing, because giflib takes a plain function pointer. Data and read
    // position reach it through UserData instead.
    GifFileType* gif = DGifOpen(&src, [](GifFileType* g, GifByteType* buf, int n) {
      auto* s = static_cast<Source*>(g->UserData);
      // Near the end the callback returns fewer bytes than asked for, which is how giflib learns
      // that the input is over.
      const int take = static_cast<int>(std::min<size_t>(n, s->data->size() - s->pos));
      std::memcpy(buf, s->data->data() + s->pos, static_cast<size_t>(take));
      s->pos += static_cast<size_t>(take);
      return take;
    }, &error);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
    ASSERT_EQ(gif->ImageCount, 1);
    const SavedImage& img = gif->SavedImages[0];
    ASSERT_EQ(img.ImageDesc.Width, 33);
    ASSERT_EQ(img.ImageDesc.Height, 21);
    const ColorMapObject* map = img.ImageDesc.ColorMap;
    ASSERT_NE(map, nullptr);
    int mismatches = 0;
    for (int y = 0; y < 21; ++y)
      for (int x = 0; x < 33; ++x) {
        // Colours are compared through both palettes, so the writer is free to number its entries
        // differently from the bitmap.
        const GifColorType c = map->Colors[img.RasterBits[y * 33 + x]];
        const auto& e = (*bmp.Palette)[*bmp.PixelPtr(x, y)];
        if (c.Red != e[2] || c.Green != e[1] || c.Blue != e[0]) ++mismatches;
      }
    EXPECT_EQ(mismatches, 0) << used;
    // Closing frees the file object together with the images and maps that img and map refer to,
    // so it comes after the last comparison.
    DGifCloseFile(gif, &error);
  }
}

}  // namespace
}  // namespace tweenix

namespace tweenix {
namespace {

// A reader takes the length of the global table from this field. If it followed the 64-entry local
// table, the reader would expect 192 bytes of colours where only 6 follow and would take the
// frame's bytes for colours.
TEST(GIFWriter, GlobalTableSizeFieldFollowsTheGlobalTableNotTheLargestLocalOne) {
  TGIFImage gif;
  gif.Header.ColorMap.Entries = {{0, 0, 0}, {255, 255, 255}};
  auto frame = std::make_unique<TGIFSubImage>(&gif);
  frame->Width = 3;
  frame->Height = 1;
  frame->ColorMap.Entries.resize(64, TGIFColor{9, 9, 9});
  // Index 63 is valid only in the local table, so the pixels also show that the frame kept its own
  // map.
  frame->Data = {63, 0, 5};
  gif.Images.push_back(std::move(frame));
  // The frame was pushed straight into Images rather than through Add, so the screen size is set
  // by hand.
  gif.Header.Width = 3;
  gif.Header.Height = 1;
  const auto bytes = gif.SaveToBytes();
  EXPECT_EQ(bytes[10] & 0x87, 0x80);  // 2 entries follow
  TGIFImage back;
  back.LoadFromBytes(bytes);
  ASSERT_EQ(back.Images.size(), 1u);
  EXPECT_EQ(back.Header.ColorMap.Count(), 2);
  EXPECT_EQ(back.Images[0]->ColorMap.Count(), 64);
  EXPECT_EQ(back.Images[0]->Data, (std::vector<uint8_t>{63, 0, 5}));
}

}  // namespace
}  // namespace tweenix

namespace tweenix {
namespace {

TEST(GIFWriter, PixelsOfBlackEntriesBeyondTheSmallTableTakeTheNearestKeptEntry) {
  TLinearBitmap bmp(3, 1, pf8bit);
  bmp.Palette->fill({0, 0, 0});
  (*bmp.Palette)[0] = {255, 255, 255};
  (*bmp.Palette)[1] = {100, 100, 100};
  bmp.Map[0] = 0;
  bmp.Map[1] = 1;
  bmp.Map[2] = 7;  // black, outside the 2-entry table
  TMemStream s;
  GIFLoader().SaveToStream(s, "GIF", bmp);
  TGIFImage gif;
  gif.LoadFromBytes(StreamBytes(s));
  ASSERT_EQ(gif.Images.size(), 1u);
  EXPECT_EQ(gif.Images[0]->ColorMap.Count(), 2);
  // Black is nearer to the grey entry (100, 100, 100) than to white, so the pixel with index 7
  // becomes 1.
  EXPECT_EQ(gif.Images[0]->Data, (std::vector<uint8_t>{0, 1, 1}));
}

}  // namespace
}  // namespace tweenix
