#include "formats/gif/gif_loader.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "formats/builtin_loaders.h"
#include "formats/gif/gif_image.h"
#include "foundation/file_stream.h"
#include "foundation/linear_bitmap.h"
#include "foundation/mem_stream.h"
#include "test_data.h"

namespace tweenix {
namespace {

namespace fs = std::filesystem;

const fs::path kSuite = testing::Corpus("gif-testsuite");
const fs::path kGiflib = testing::Corpus("gif-giflib");

// A file that can't be opened gives an empty vector and no error; the size checks on pixel data in
// the callers catch that.
std::vector<uint8_t> ReadFileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TLinearBitmap LoadGIF(const fs::path& p) {
  TLinearBitmap bmp;
  TFileStream file(p.string(), fsmRead | fsmShareRead);
  GIFLoader().LoadFromStream(file, "GIF", bmp);
  return bmp;
}

// Sections of a .conf file: name -> key -> value.
using Conf = std::map<std::string, std::map<std::string, std::string>>;
Conf ReadConf(const fs::path& p) {
  Conf conf;
  std::ifstream in(p);
  std::string line, section;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    const auto eq = line.find(" = ");
    if (eq != std::string::npos)
      conf[section][line.substr(0, eq)] = line.substr(eq + 3);
    else if (line.back() == '=')
      conf[section][line.substr(0, line.find(' '))] = "";
  }
  return conf;
}

// Empty items are dropped, so an empty value gives an empty list rather than one empty name. The
// suite test relies on this to recognise inputs without expected frames.
std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  std::string item;
  while (std::getline(ss, item, ','))
    if (!item.empty()) out.push_back(item);
  return out;
}

// The list is read when gtest builds the parameters, before any test body runs.
std::vector<std::string> SuiteTests() {
  std::vector<std::string> names;
  std::ifstream in(kSuite / "TESTS");
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) names.push_back(line);
  // Without the suite one test stands in for it and reports the missing folder.
  if (names.empty()) names.push_back("missing");
  return names;
}

// Where this reader knowingly differs from the suite's expectations:
// - indices beyond a colour table are not checked when reading (they show black), and a
//   plain-text extension does not stop the frame after it from being read;
const std::set<std::string> kReadDespiteSuite = {"invalid-colors", "plain-text"};
// - an unknown extension label is an error;
const std::set<std::string> kUnknownExtension = {"unknown-extension"};
// - a file whose only frame is empty or has no data holds no picture;
const std::set<std::string> kNoPicture = {"no-data", "image-zero-width", "image-zero-height",
                                          "image-zero-size"};
// - a frame reaching beyond the logical screen enlarges it;
const std::set<std::string> kScreenGrows = {"image-overlap-bg", "image-outside-bg"};
// - only the NETSCAPE2.0 block carries a loop count.
const std::set<std::string> kNoNetscapeLoop = {"loop-animexts", "gif87a-animation"};

void ExpectRefused(const fs::path& input, const char* message) {
  try {
    TLinearBitmap bmp = LoadGIF(input);
    FAIL() << input << " was read as " << bmp.Width << " x " << bmp.Height;
  } catch (const Exception& e) {
    if (message) {
      EXPECT_STREQ(e.what(), message);
    }
    EXPECT_FALSE(std::string(e.what()).empty());
  }
}

class GIFTestSuite : public ::testing::TestWithParam<std::string> {};

TEST_P(GIFTestSuite, FirstFrameSizeLoopAndDelaysAsExpected) {
  TWEENIX_NEEDS_CORPUS(kSuite);
  const std::string name = GetParam();
  const Conf conf = ReadConf(kSuite / (name + ".conf"));
  const auto& config = conf.at("config");
  const fs::path input = kSuite / config.at("input");
  const auto frames = Split(config.at("frames"));

  if (kUnknownExtension.count(name)) return ExpectRefused(input, "Unknown extension type");
  if (kNoPicture.count(name)) return ExpectRefused(input, nullptr);
  if (frames.empty() && !kReadDespiteSuite.count(name)) return ExpectRefused(input, nullptr);
  if (frames.empty()) {
    EXPECT_NO_THROW(LoadGIF(input));
    return;
  }

  TGIFImage gif;
  gif.LoadFromBytes(ReadFileBytes(input));
  const TGIFSubImage& first = *gif.Images.front();
  const TLinearBitmap bmp = LoadGIF(input);
  ASSERT_EQ(bmp.PixelFormat, pf8bit);
  const int width = std::stoi(config.at("width")), height = std::stoi(config.at("height"));
  if (kScreenGrows.count(name)) {
    EXPECT_EQ(bmp.Width, first.Left + first.Width);
    EXPECT_EQ(bmp.Height, first.Top + first.Height);
  } else {
    EXPECT_EQ(bmp.Width, width);
    EXPECT_EQ(bmp.Height, height);
  }

  // Pixels of the first image that the expected frame shows opaque must match, leaving out
  // those that later images drawn into the same expected frame cover; transparency is not
  // applied.
  size_t images = 0;
  for (const auto& f : gif.Images) images += f->Empty() ? 0 : 1;
  const bool combined = frames.size() < images;
  const auto rgba = ReadFileBytes(kSuite / conf.at(frames[0]).at("pixels"));
  ASSERT_EQ(rgba.size(), static_cast<size_t>(width) * height * 4);
  auto inside = [](const TGIFSubImage& f, int x, int y) {
    return x >= f.Left && x < f.Left + f.Width && y >= f.Top && y < f.Top + f.Height;
  };
  int mismatches = 0, compared = 0;
  for (int y = 0; y < std::min(height, bmp.Height); ++y)
    for (int x = 0; x < std::min(width, bmp.Width); ++x) {
      const uint8_t* e = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      if (e[3] != 255 || !inside(first, x, y)) continue;
      bool later = false;
      for (size_t i = 1; combined && i < gif.Images.size(); ++i)
        later |= inside(*gif.Images[i], x, y);
      if (later) continue;
      ++compared;
      const auto& c = (*bmp.Palette)[*bmp.PixelPtr(x, y)];
      if (c[2] != e[0] || c[1] != e[1] || c[0] != e[2]) ++mismatches;
    }
  EXPECT_EQ(mismatches, 0) << name;
  if (!kScreenGrows.count(name) && !combined) {
    EXPECT_GT(compared, 0) << name;
  }

  // Loop count and delays from the whole GIF.
  const TGIFAppExtNSLoop* loop = nullptr;
  for (const auto& f : gif.Images)
    for (const auto& e : f->Extensions)
      if (!loop) loop = dynamic_cast<const TGIFAppExtNSLoop*>(e.get());
  const std::string loopCount = config.count("loop-count") ? config.at("loop-count") : "0";
  if (kNoNetscapeLoop.count(name)) {
    EXPECT_EQ(loop, nullptr);
  } else if (loopCount == "infinite") {
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->LoopCount, 0);
  } else if (loop) {
    EXPECT_EQ(loop->LoopCount, std::stoi(loopCount));
  } else {
    EXPECT_EQ(loopCount, "0");
  }
  if (config.count("buffer-size") && !kNoNetscapeLoop.count(name)) {
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->BufferSize, std::stoul(config.at("buffer-size")));
  }
  std::vector<int> delays;
  for (const auto& f : gif.Images)
    if (!f->Empty()) {
      const auto* gce = f->GraphicControlExtension();
      delays.push_back(gce ? gce->Delay : 0);
    }
  bool delaysGiven = false;
  for (const auto& fr : frames) delaysGiven |= conf.at(fr).count("delay") > 0;
  if (delaysGiven && delays.size() == frames.size()) {
    for (size_t i = 0; i < frames.size(); ++i) {
      const auto& section = conf.at(frames[i]);
      if (section.count("delay")) {
        EXPECT_EQ(delays[i], std::stoi(section.at("delay"))) << i;
      }
    }
  }
}

// gtest allows only letters, digits and underscores in test names, so "image-zero-size" becomes
// "image_zero_size".
INSTANTIATE_TEST_SUITE_P(Suite, GIFTestSuite, ::testing::ValuesIn(SuiteTests()),
                         [](const auto& info) {
                           std::string n = info.param;
                           // The cast matters because isalnum is undefined for negative values,
                           // which a plain char can have.
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

class GiflibReference : public ::testing::TestWithParam<std::string> {};

// The dump shows every image drawn in turn: a one-image file is compared whole, the last
// image of an animation where it is opaque.
TEST_P(GiflibReference, FramesEqualTheRGBDump) {
  TWEENIX_NEEDS_CORPUS(kGiflib);
  const std::string name = GetParam();
  const fs::path input = kGiflib / "pic" / (name + ".gif");
  const TLinearBitmap bmp = LoadGIF(input);
  const auto rgb = ReadFileBytes(kGiflib / "tests" / (name + ".rgb"));
  ASSERT_EQ(rgb.size(), static_cast<size_t>(bmp.Width) * bmp.Height * 3);
  TGIFImage gif;
  gif.LoadFromBytes(ReadFileBytes(input));
  ASSERT_FALSE(gif.Images.empty());
  int mismatches = 0, compared = 0;
  std::vector<const TGIFSubImage*> images;
  for (const auto& f : gif.Images)
    if (!f->Empty()) images.push_back(f.get());
  if (images.size() == 1) {
    for (int y = 0; y < bmp.Height; ++y)
      for (int x = 0; x < bmp.Width; ++x, ++compared) {
        const uint8_t* e = &rgb[(static_cast<size_t>(y) * bmp.Width + x) * 3];
        const auto& c = (*bmp.Palette)[*bmp.PixelPtr(x, y)];
        if (c[2] != e[0] || c[1] != e[1] || c[0] != e[2]) ++mismatches;
      }
  } else {
    const TGIFSubImage& last = *images.back();
    const TGIFColorMap& map = last.ActiveColorMap();
    const int transparent =
        last.Transparent() ? last.GraphicControlExtension()->TransparentColorIndex : -1;
    for (int y = 0; y < last.Height; ++y)
      for (int x = 0; x < last.Width; ++x) {
        const int index = last.Data[static_cast<size_t>(y) * last.Width + x];
        if (index == transparent) continue;
        ++compared;
        const uint8_t* e =
            &rgb[(static_cast<size_t>(y + last.Top) * bmp.Width + x + last.Left) * 3];
        const TGIFColor c = map.Entries.at(index);
        if (c.Red != e[0] || c.Green != e[1] || c.Blue != e[2]) ++mismatches;
      }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(compared, 0);
}

INSTANTIATE_TEST_SUITE_P(Pictures, GiflibReference,
                         ::testing::Values("fire", "gifgrid", "porsche", "solid2", "treescap",
                                           "treescap-interlaced", "welcome2", "x-trans"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

}  // namespace
}  // namespace tweenix

namespace tweenix {
namespace {

TEST(GIFLoaderRegistry, IsFoundByExtensionAndRoundTripsThroughFiles) {
  RegisterBuiltinLoaders();
  EXPECT_EQ(&FindLoader("gif"), &GIFLoader());
  EXPECT_EQ(&FindSaver("GIF"), &GIFLoader());
  EXPECT_EQ(GIFLoader().GetLoadFilter(), "Graphics Interchange Format (*.gif)|*.gif");
  EXPECT_EQ(GIFLoader().GetSaveFilter(), GIFLoader().GetLoadFilter());
  EXPECT_FALSE(GIFLoader().CanLoad("GIFF"));
  const auto loaders = BitmapLoaders().Loaders();
  const auto at = std::find(loaders.begin(), loaders.end(), &GIFLoader());
  ASSERT_NE(at, loaders.end());
  // Only handlers of the first five formats come before it.
  for (auto it = loaders.begin(); it != at; ++it) EXPECT_FALSE((*it)->CanLoad("GIF"));

  TLinearBitmap bmp(21, 5, pf8bit);
  *bmp.Palette = GrayPal;
  for (int i = 0; i < bmp.Size; ++i) bmp.Map[i] = static_cast<uint8_t>(i * 5);
  const fs::path file =
      fs::temp_directory_path() / ("gif-loader-" + std::to_string(::getpid()) + ".gif");
  bmp.SaveToFile(file.string());
  TLinearBitmap back;
  EXPECT_EQ(back.LoadFromFile(file.string()), &GIFLoader());
  ASSERT_EQ(back.Width, 21);
  ASSERT_EQ(back.Height, 5);
  for (int i = 0; i < bmp.Size; ++i)
    ASSERT_EQ((*back.Palette)[back.Map[i]], (*bmp.Palette)[bmp.Map[i]]) << i;
  fs::remove(file);
}

// The length is one past the last entry that isn't black, and at least 2. Black entries in between
// count: with entries 1 to 8 black and entry 9 coloured the result is 10.
TEST(GIFLoaderRegistry, UsedPaletteLengthCountsToTheLastColouredEntry) {
  TPalette pal{};
  EXPECT_EQ(GIFUsedPaletteLength(pal), 2);
  pal[0] = {1, 1, 1};
  EXPECT_EQ(GIFUsedPaletteLength(pal), 2);
  pal[9] = {0, 0, 3};
  EXPECT_EQ(GIFUsedPaletteLength(pal), 10);
  pal[255] = {1, 0, 0};
  EXPECT_EQ(GIFUsedPaletteLength(pal), 256);
}

}  // namespace
}  // namespace tweenix
