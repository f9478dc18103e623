/*
 * Checks GIF reading from bytes: a small fixture, damaged copies of it, extensions, size limits,
 * truncation and a directory of stored files. SmallGIF builds its bytes with the writer, so tests
 * that start from it depend on writing as well as reading. Load wraps one read and turns a
 * GIFException into text, while another kind of exception escapes and fails the test. Warnings
 * arrive through OnWarning during the read, so a result can hold both warnings and an error.
 */
#include <gtest/gtest.h>

#include <string>

#include "formats/gif/gif_image.h"
#include "formats/gif/gif_loader.h"
#include "foundation/mem_stream.h"

namespace tweenix {
namespace {

// A 2 x 2 GIF with a 2-entry global table (black, white), pixels 0 1 / 1 0.
std::vector<uint8_t> SmallGIF() {
  TGIFImage gif;
  TLinearBitmap bmp(2, 2, pf8bit);
  bmp.Palette->fill({0, 0, 0});
  (*bmp.Palette)[1] = {255, 255, 255};
  const uint8_t px[4] = {0, 1, 1, 0};
  for (int i = 0; i < 4; ++i) bmp.Map[i] = px[i];
  gif.Assign(bmp, 2);
  // Assign gives the table to the frame, and the swap makes it the global one. That puts the table
  // at offset 13 and the frame descriptor at 19, which the tests below rely on when they edit
  // bytes.
  std::swap(gif.Header.ColorMap.Entries, gif.Images[0]->ColorMap.Entries);
  return gif.SaveToBytes();
}

struct Loaded {
  std::vector<std::string> warnings;
  std::string error;
  size_t frames = 0;
};

// frames stays 0 when reading throws, while warnings given before the exception are kept.
Loaded Load(const std::vector<uint8_t>& bytes) {
  Loaded r;
  TGIFImage gif;
  gif.OnWarning = [&](const std::string& w) { r.warnings.push_back(w); };
  try {
    gif.LoadFromBytes(bytes);
    r.frames = gif.Images.size();
  } catch (const GIFException& e) {
    r.error = e.what();
  }
  return r;
}

TEST(GIFReader, ReadsTheSmallFixture) {
  const auto bytes = SmallGIF();
  TGIFImage gif;
  gif.LoadFromBytes(bytes);
  ASSERT_EQ(gif.Images.size(), 1u);
  EXPECT_EQ(gif.Header.ColorMap.Count(), 2);
  EXPECT_EQ(gif.Images[0]->Data, (std::vector<uint8_t>{0, 1, 1, 0}));
}

TEST(GIFReader, AcceptsFourBytesBeforeTheSignatureButNotFive) {
  auto four = SmallGIF();
  four.insert(four.begin(), {'x', 'y', 'z', 'w'});
  EXPECT_EQ(Load(four).error, "");
  EXPECT_EQ(Load(four).frames, 1u);
  auto five = SmallGIF();
  five.insert(five.begin(), {'x', 'y', 'z', 'w', 'v'});
  EXPECT_EQ(Load(five).error, "Invalid GIF signature");
  auto lower = SmallGIF();
  // Only the first two letters change, so the signature has to match in mixed case too.
  lower[0] = 'g';
  lower[1] = 'i';
  EXPECT_EQ(Load(lower).error, "");
}

// One change to a fresh fixture and the exact texts it must produce. The name also becomes part of
// the test name, so it may hold only letters, digits and underscores.
struct Damage {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> apply;
  const char* error;                  // "" = read
  std::vector<std::string> warnings;  // expected in order
};

class GIFReaderDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(GIFReaderDamage, GivesTheExpectedErrorOrWarnings) {
  auto bytes = SmallGIF();
  // In the cases below, offsets 6 and 8 are the low bytes of the screen width and height, and 24
  // is that of the frame width. Setting byte 6 to 1 leaves a screen 1 wide around a frame 2 wide.
  GetParam().apply(bytes);
  const Loaded r = Load(bytes);
  EXPECT_EQ(r.error, GetParam().error);
  EXPECT_EQ(r.warnings, GetParam().warnings);
}

// SmallGIF layout: 13 header bytes, 6 table bytes, frame descriptor at 19 (10 bytes),
// code size at 29, data blocks, trailer last.
INSTANTIATE_TEST_SUITE_P(
    Cases, GIFReaderDamage,
    ::testing::Values(
        Damage{"cut_header", [](auto& b) { b.resize(9); }, "Premature end of data", {}},
        Damage{"cut_table", [](auto& b) { b.resize(16); }, "Premature end of data", {}},
        Damage{"no_trailer", [](auto& b) { b.pop_back(); }, "Premature end of data", {}},
        Damage{"bad_trailer",
               [](auto& b) { b.back() = 'X'; }, "", {"Unknown GIF block type", "Invalid Image trailer"}},
        Damage{"zeros_between_blocks",
               [](auto& b) { b.insert(b.end() - 1, {0, 0, 0}); }, "", {}},
        Damage{"unknown_extension",
               [](auto& b) { b.insert(b.begin() + 19, {'!', 0x02, 0}); }, "Unknown extension type", {}},
        Damage{"frame_wider_than_screen",
               [](auto& b) { b[6] = 1; }, "", {"Image width too small for contained frames"}},
        Damage{"frame_taller_than_screen",
               [](auto& b) { b[8] = 1; }, "", {"Image height too small for contained frames"}},
        Damage{"zero_width_frame",
               [](auto& b) { b[24] = 0; }, "", {"Image exceeds Logical Screen size"}},
        Damage{"block_past_the_end",
               [](auto& b) {
                 // Byte 30 is the length of the first data block, and 200 reaches past the end.
                 // The same text is expected both as a warning and as the final error.
                 b[30] = 200;
                 b.pop_back();
               },
               "Premature end of data", {"Premature end of data"}},
        Damage{"short_loop_block",
               [](auto& b) {
                 // The loop sub-block is 2 bytes long, the id 1 and half of the 16-bit count; a
                 // complete one has 3.
                 const std::vector<uint8_t> ext = {'!', 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 2, 1, 0, 0};
                 b.insert(b.begin() + 19, ext.begin(), ext.end());
               },
               "Invalid GIF data", {}},
        Damage{"extension_then_garbage",
               [](auto& b) {
                 // The comment extension is complete, and Q stands where the next block must
                 // begin. Reading still ends without an error, with three warnings.
                 b.insert(b.begin() + 19, {'!', 0xFE, 1, 'a', 0, 'Q'});
               },
               "", {"Invalid extension introducer", "Unknown GIF block type", "Invalid Image trailer"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GIFReader, KeepsExtensionsThroughAReadWriteRound) {
  auto bytes = SmallGIF();
  // The loop count bytes 4, 0 are read low byte first as 4, and 0, 1, 0, 0 give a buffer of 256.
  // In the graphic control extension 0x05 is binary 101: bit 0 marks transparency and the disposal
  // field starting at bit 2 holds 1.
  const std::vector<uint8_t> exts = {'!', 0xFE, 5, 'h', 'e', 'l', 'l', 'o', 0,
                                     '!', 0xFF, 11, 'X', 'M', 'P', ' ', 'D', 'a', 't', 'a', 'X', 'M', 'P', 2, 9, 8, 0,
                                     '!', 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 4, 0,
                                     5, 2, 0, 1, 0, 0, 0,
                                     '!', 0xF9, 4, 0x05, 10, 0, 1, 0};
  // Offset 19 is just before the frame descriptor, so the four extensions attach to that frame.
  bytes.insert(bytes.begin() + 19, exts.begin(), exts.end());
  // These extensions belong to version 89a, and the byte comparison at the end needs the header to
  // say so.
  bytes[3] = '8', bytes[4] = '9';
  TGIFImage gif;
  gif.LoadFromBytes(bytes);
  ASSERT_EQ(gif.Images.size(), 1u);
  const auto& e = gif.Images[0]->Extensions;
  ASSERT_EQ(e.size(), 4u);
  // A dynamic_cast to a reference throws on a wrong type, so these casts also check the class and
  // the order of the extensions.
  EXPECT_EQ(dynamic_cast<TGIFCommentExtension&>(*e[0]).Text, std::vector<std::string>{"hello"});
  auto& app = dynamic_cast<TGIFUnknownAppExtension&>(*e[1]);
  EXPECT_EQ(app.Identifier, "XMP Data");
  EXPECT_EQ(app.Authentication, "XMP");
  auto& loop = dynamic_cast<TGIFAppExtNSLoop&>(*e[2]);
  EXPECT_EQ(loop.LoopCount, 4);
  EXPECT_EQ(loop.BufferSize, 256u);
  auto* gce = gif.Images[0]->GraphicControlExtension();
  ASSERT_NE(gce, nullptr);
  EXPECT_EQ(gce->Delay, 10);
  EXPECT_TRUE(gce->Transparent());
  EXPECT_EQ(gce->Disposal(), 1);
  EXPECT_TRUE(gif.IsTransparent());
  EXPECT_EQ(gif.SaveToBytes(), bytes) << "written back byte for byte";
}

TEST(GIFReader, RefusesHugeClaimsWithoutAllocatingThem) {
  // A 65535 x 65535 frame with two data bytes.
  std::vector<uint8_t> frame = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                                ',', 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 2, 2, 0x4C, 0x01, 0, ';'};
  // The frame claims about 4.3 billion pixels, and the refusal comes while loading.
  EXPECT_EQ(Load(frame).error, "GIF: a frame of 65535 x 65535 pixels holds too little data to be real");

  // A 65535 x 65535 screen holding a 1 x 1 frame reads, but is not drawn.
  std::vector<uint8_t> screen = {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                                 ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0, ';'};
  TGIFImage gif;
  // Stands outside the try block because loading must succeed; the refusal is expected from
  // AssignTo.
  gif.LoadFromBytes(screen);
  TLinearBitmap bmp;
  try {
    gif.AssignTo(bmp);
    FAIL() << "drawn";
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "GIF: a picture of 65535 x 65535 pixels is too large");
  }
  // The refused drawing leaves the target without a picture.
  EXPECT_FALSE(bmp.Present);
}

TEST(GIFReader, EveryTruncationFailsCleanlyOrReads) {
  const auto full = SmallGIF();
  // n stops one short of the full size, so every prefix, the empty one included, lacks at least
  // the trailer and must give an error.
  for (size_t n = 0; n < full.size(); ++n) {
    const Loaded r = Load(std::vector<uint8_t>(full.begin(), full.begin() + static_cast<ptrdiff_t>(n)));
    EXPECT_FALSE(r.error.empty()) << n;
  }
}

}  // namespace
}  // namespace tweenix

#include <filesystem>
#include <fstream>

namespace tweenix {
namespace {

// Inputs that once broke the reader or the writer: each reads cleanly or fails with a
// GIFException, and what reads writes back to the same pictures.
TEST(GIFReader, ReplaysTheCrashers) {
  const std::filesystem::path dir = std::string(TWEENIX_SOURCE_DIR) + "/tests/crashers/gif";
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ++replayed;
    TGIFImage gif;
    try {
      gif.LoadFromBytes(bytes);
    } catch (const GIFException&) {
      continue;
    }
    std::vector<uint8_t> written;
    try {
      written = gif.SaveToBytes();
    } catch (const GIFException&) {
      continue;
    }
    TGIFImage back;
    // Not caught here: what the writer produced has to load again.
    back.LoadFromBytes(written);
    std::vector<std::vector<uint8_t>> before, after;
    // Empty frames are left out on both sides, so losing one in writing makes no difference. Pixel
    // indices are compared, not sizes or colours.
    for (const auto& f : gif.Images)
      if (!f->Empty()) before.push_back(f->Data);
    for (const auto& f : back.Images)
      if (!f->Empty()) after.push_back(f->Data);
    EXPECT_EQ(before, after) << entry.path();
  }
  // Refused files count too; the bound keeps an empty directory from passing unnoticed.
  EXPECT_GE(replayed, 3);
}

}  // namespace
}  // namespace tweenix
