#include "formats/image_dll_loader.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

#include "../write_faults.h"
#include "formats/bmp_loader.h"
#include "formats/builtin_loaders.h"
#include "formats/gif/gif_loader.h"
#include "formats/jpeg_loader.h"
#include "formats/pcx_loader.h"
#include "formats/plugin_folders.h"
#include "formats/plugin_host.h"
#include "formats/plugin_probe.h"
#include "formats/plugin_probe_cache.h"
#include "formats/png_loader.h"
#include "foundation/linear_bitmap.h"
#include "foundation/mem_stream.h"

namespace tweenix {
namespace {

namespace fs = std::filesystem;
using testing::FileBytes;
using testing::FolderEntries;
using testing::WriteBytes;

class ImageDLLLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterBuiltinLoaders();
    dir_ = fs::temp_directory_path() /
           ("tweenix_plugins_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::permissions(dir_, fs::perms(0755));
    // Verdicts of other runs must not decide these.
    cache_ = dir_.string() + "_cache";
    fs::remove_all(cache_);
    ::setenv("XDG_CACHE_HOME", cache_.c_str(), 1);
    loader_.ProbeCache = DefaultProbeCacheFile();
    loader_.CallTimeoutMs = 5000;
    state_ = dir_.string() + "_state";
    fs::remove(state_);
    ::setenv("TWEENIX_TEST_PLUGIN_STATE", state_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(dir_, fs::perms(0755), ignored);
    fs::remove_all(dir_, ignored);
    fs::remove_all(cache_, ignored);
    fs::remove(state_, ignored);
  }

  // Copies a built test plug-in into the scratch folder.
  std::string Install(const std::string& variant, const std::string& name = "") {
    // Tests pass a name of their own when the order of the libraries matters, or to have two
    // variants side by side.
    const fs::path to = dir_ / (name.empty() ? variant + ".so" : name);
    fs::copy_file(fs::path(TWEENIX_TEST_PLUGIN_DIR) / (variant + ".so"), to,
                  fs::copy_options::overwrite_existing);
    return to.string();
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(Path(name), std::ios::binary) << text;
    return Path(name);
  }

  // The test plug-in runs in the helper process: it is steered and reports through a file.
  std::map<std::string, std::string> State() const {
    std::map<std::string, std::string> state;
    std::ifstream in(state_);
    for (std::string line; std::getline(in, line);) {
      const size_t space = line.find(' ');
      if (space != std::string::npos) state[line.substr(0, space)] = line.substr(space + 1);
    }
    return state;
  }
  std::string State(const std::string& key) const {
    const auto state = State();
    const auto it = state.find(key);
    return it == state.end() ? "<unset>" : it->second;
  }
  long StateNumber(const std::string& key) const { return std::stol("0" + State(key)); }
  void SetState(const std::string& key, const std::string& value) {
    auto state = State();
    state[key] = value;
    std::ofstream out(state_);
    for (const auto& [k, v] : state) out << k << ' ' << v << '\n';
  }
  void SetLoad(int format, int width, int height, int result = 0, int palette = 0) {
    SetState("load_format", std::to_string(format));
    SetState("load_width", std::to_string(width));
    SetState("load_height", std::to_string(height));
    SetState("load_result", std::to_string(result));
    SetState("load_palette", std::to_string(palette));
  }
  int Count(const std::string& which) { return static_cast<int>(StateNumber(which)); }

  fs::path dir_;
  std::string cache_, state_;
  TImageDLLLoader loader_;
};

// Turns an exception into its text, so that success and failure can be compared in the same way.
// Anything not derived from std::exception passes through.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no error>";
}

bool EndsWith(const std::string& s, const std::string& tail) {
  // The length is tested first because size() is unsigned: a longer tail would make the
  // subtraction wrap round.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The pattern expected in pictures from the test plug-in: 1, 4, 7 and so on, modulo 256. It has to
// agree with what the plug-in fills in, or the byte comparison of the format codes fails.
uint8_t DataByte(size_t i) { return static_cast<uint8_t>(i * 3 + 1); }

TEST_F(ImageDLLLoaderTest, NoFolderOrAnEmptyFolderLeavesOnlyTheBuiltinFormats) {
  EXPECT_FALSE(loader_.LoadPlugins(Path("missing")));
  EXPECT_FALSE(loader_.LoadPlugins(dir_.string()));
  EXPECT_EQ(loader_.GetLoadFilter(), "");
  EXPECT_EQ(loader_.GetSaveFilter(), "");
  EXPECT_TRUE(loader_.Refused().empty());

  // Two registries with the same built-in loaders; only one of them also gets the plug-in loader
  // below.
  TBitmapLoaders builtins, withPlugins;
  for (TBitmapLoaders* r : {&builtins, &withPlugins})
    for (TBitmapLoader* l :
         {static_cast<TBitmapLoader*>(&PCXLoader()), static_cast<TBitmapLoader*>(&JPEGLoader()),
          static_cast<TBitmapLoader*>(&BMPLoader()), static_cast<TBitmapLoader*>(&PNGLoader()),
          static_cast<TBitmapLoader*>(&GIFLoader())})
      r->RegisterLoader(l);
  // With no plug-ins its filters are empty strings, and joining them must not leave a stray
  // separator in the lists shown to the user.
  withPlugins.RegisterLoader(&loader_);
  EXPECT_EQ(withPlugins.LoadFilterList("Known image formats"),
            builtins.LoadFilterList("Known image formats"));
  EXPECT_EQ(withPlugins.SaveFilterList(), builtins.SaveFilterList());
}

// Libraries that must not become plug-ins, each alone in a folder, with the reason given.
TEST_F(ImageDLLLoaderTest, BrokenAndForeignLibrariesAreRefusedWithTheirReason) {
  struct Case {
    std::string variant;  // empty: the file below
    // Only a part of the reason, since the rest can hold system text or a status that varies.
    std::string expected;
  };
  const Case cases[] = {
      {"no_free", "it exports no LibFreeImage"},
      {"no_load_save", "it exports neither LibLoadImage nor LibSaveImage"},
      {"no_version", "it exports no LibInterfaceVersion"},
      {"other_version", "it was made for plug-in interface version 2; this program uses version 1"},
      {"crash", "while being loaded"},
      // The status is 3 unless a sanitizer's exit check in the trial process changes it.
      {"exit", "it ended the process while being loaded (exit status "},
      {"", "not a library this program can load ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant.empty() ? "text file" : c.variant);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::string path =
        c.variant.empty() ? WriteFile("notes.so", "not a library\n") : Install(c.variant);
    // A new loader for each case, because Refused and Folders keep growing over several
    // LoadPlugins calls.
    TImageDLLLoader loader;
    EXPECT_FALSE(loader.LoadPlugins(dir_.string()));
    EXPECT_TRUE(loader.Plugins().empty());
    ASSERT_EQ(loader.Refused().size(), 1u);
    EXPECT_EQ(loader.Refused()[0].FileName, path);
    EXPECT_NE(loader.Refused()[0].Reason.find(c.expected), std::string::npos)
        << loader.Refused()[0].Reason;
  }
}

TEST_F(ImageDLLLoaderTest, ALibraryThatHangsWhileLoadingIsRefusedAfterTheTimeout) {
  Install("hang");
  // Has to be set before the scan, which does the waiting. The reason gives the time in seconds,
  // so 1000 ms reads as 1.
  loader_.ProbeTimeoutMs = 1000;
  EXPECT_FALSE(loader_.LoadPlugins(dir_.string()));
  ASSERT_EQ(loader_.Refused().size(), 1u);
  EXPECT_EQ(loader_.Refused()[0].Reason, "it did not finish loading within 1 seconds");
}

TEST_F(ImageDLLLoaderTest, GoodLibrariesLoadBesideBadOnesAndFoldersAreSkipped) {
  Install("full", "b_full.so");
  // The name puts the bad library ahead of the good one, so a refusal that ended the scan would be
  // noticed.
  Install("no_free", "a_no_free.so");
  // Has the right ending but is no file. It must be passed over silently, as the single entry in
  // Refused shows; the text file is skipped in the same way.
  fs::create_directories(dir_ / "folder.so");
  WriteFile("readme.txt", "not looked at");
  EXPECT_TRUE(loader_.LoadPlugins(dir_.string(), "test"));
  ASSERT_EQ(loader_.Plugins().size(), 1u);
  EXPECT_EQ(loader_.Plugins()[0].FileName, Path("b_full.so"));
  ASSERT_EQ(loader_.Refused().size(), 1u);
  EXPECT_EQ(loader_.Refused()[0].FileName, Path("a_no_free.so"));
  ASSERT_EQ(loader_.Folders().size(), 1u);
  EXPECT_EQ(loader_.Folders()[0].Accepted, 1);
  EXPECT_EQ(loader_.Folders()[0].Source, "test");
  EXPECT_EQ(loader_.Folders()[0].Status, "");
}

TEST_F(ImageDLLLoaderTest, NothingIsLoadedFromPlacesEveryUserMayWrite) {
  Install("full");
  // With the folder itself open to all, its libraries are not even examined: the refusal appears
  // in the folder's Status and adds nothing to Refused.
  fs::permissions(dir_, fs::perms(0777));
  EXPECT_FALSE(loader_.LoadPlugins(dir_.string()));
  fs::permissions(dir_, fs::perms(0755));
  // Now the folder is acceptable and only the file is open to all, so this time the library is
  // listed in Refused and the folder's Status stays empty.
  fs::permissions(Path("full.so"), fs::perms(0666));
  EXPECT_FALSE(loader_.LoadPlugins(dir_.string()));
  EXPECT_FALSE(loader_.LoadPlugins("relative/plugins"));
  const auto folders = loader_.Folders();
  // One entry for each LoadPlugins call, in call order, including those that accepted nothing.
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0].Status, "every user may write to it");
  EXPECT_EQ(folders[1].Status, "");
  EXPECT_EQ(folders[2].Status, "not an absolute path");
  ASSERT_EQ(loader_.Refused().size(), 1u);
  EXPECT_EQ(loader_.Refused()[0].Reason, "every user may write to it");
  EXPECT_TRUE(loader_.Plugins().empty());
}

TEST_F(ImageDLLLoaderTest, ALoadOnlyLibraryOffersNothingForSaving) {
  Install("load_only");
  ASSERT_TRUE(loader_.LoadPlugins(dir_.string()));
  EXPECT_EQ(loader_.GetLoadFilter(), "Load only (*.tlo)|*.tlo");
  EXPECT_EQ(loader_.GetSaveFilter(), "");
  // The filter says *.tlo, yet the lookup uses the extension in capitals and without its dot.
  EXPECT_TRUE(loader_.CanLoad("TLO"));
  EXPECT_FALSE(loader_.CanSave("TSO"));
  TLinearBitmap b(2, 2, pf24bit);
  EXPECT_EQ(ErrorOf([&] { loader_.SaveToFile(Path("x.tso"), "TSO", b); }),
            "Unsupported file format");
}

TEST_F(ImageDLLLoaderTest, LibrariesWithoutFiltersAreKeptButServeNothing) {
  Install("null_filters");
  // Acceptance depends on the exported functions, not on the filters, so the result is true
  // although no format is added.
  EXPECT_TRUE(loader_.LoadPlugins(dir_.string()));
  EXPECT_EQ(loader_.GetLoadFilter(), "");
  EXPECT_EQ(loader_.GetSaveFilter(), "");
}

TEST_F(ImageDLLLoaderTest, FiltersOfSeveralPluginsAreJoinedInOrder) {
  Install("full", "1.so");
  Install("load_only", "2.so");
  ASSERT_TRUE(loader_.LoadPlugins(dir_.string()));
  EXPECT_EQ(loader_.GetLoadFilter(),
            "Test pictures (*.tst,*.tiff)|*.tst;*.tiff|Fake PNG (*.png)|*.png|"
            "Load only (*.tlo)|*.tlo");
  EXPECT_EQ(loader_.GetSaveFilter(), "Test pictures (*.tst)|*.tst|Fake PNG (*.png)|*.png");
  // The second argument asks for saving when true. A plug-in that only loads is therefore found
  // with false and gives nullptr with true.
  EXPECT_EQ(loader_.PluginFor("TLO", false)->FileName, Path("2.so"));
  EXPECT_EQ(loader_.PluginFor("TLO", true), nullptr);
}

TEST_F(ImageDLLLoaderTest, TiffInTheFilterAnswersForTif) {
  Install("full");
  ASSERT_TRUE(loader_.LoadPlugins(dir_.string()));
  EXPECT_TRUE(loader_.CanLoad("TIF"));
  const std::string file = WriteFile("a.tif", "x");
  TLinearBitmap b;
  loader_.LoadFromFile(file, "TIF", b);
  EXPECT_EQ(State("last_ext"), "TIF");
  EXPECT_EQ(State("last_options"), "");
  EXPECT_EQ(b.PixelFormat, pf24bit);
}

TEST_F(ImageDLLLoaderTest, APluginDeclaringPngNeverReadsPng) {
  Install("full");
  ASSERT_TRUE(loader_.LoadPlugins(dir_.string()));
  TBitmapLoaders registry;
  registry.RegisterLoader(&PNGLoader());
  registry.RegisterLoader(&loader_);
  EXPECT_EQ(&registry.FindLoader("png"), &PNGLoader());
  EXPECT_EQ(&registry.FindSaver("PNG"), &PNGLoader());
  EXPECT_EQ(&registry.FindLoader("TST"), &loader_);

  TLinearBitmap picture(4, 3, pf24bit);
  picture.FillBytes(77);
  picture.SaveToFile(Path("real.png"));
  TLinearBitmap back;
  back.LoadFromFile(Path("real.png"));
  EXPECT_EQ(back.Width, 4);
  EXPECT_EQ(Count("load_count"), 0);
  EXPECT_EQ(Count("save_count"), 0);
}

// What each format code handed over by a library becomes.
TEST_F(ImageDLLLoaderTest, FormatCodesGiveTheirPicturesOrErrors) {
  Install("full");
  ASSERT_TRUE(loader_.LoadPlugins(dir_.string()));
  const std::string file = WriteFile("p.tst", "x");
  const int w = 3, h = 2;
  const size_t n = w * h;
  auto interleaved = [&](int channels) {
    std::vector<uint8_t> v(n * channels);
    for (size_t i = 0; i < v.size(); ++i) v[i] = DataByte(i);
    return v;
  };
  auto planar = [&](int planes) {
    std::vector<uint8_t> v(n * 3, 0);
    for (int c = 0; c < std::min(planes, 3); ++c)
      for (size_t i = 0; i < n; ++i) v[i * 3 + c] = DataByte(c * n + i);
    return v;
  };
  std::vector<uint8_t> bgrx = interleaved(4), bgr;
  for (size_t i = 0; i < n; ++i) bgr.insert(bgr.end(), &bgrx[i * 4], &bgrx[i * 4 + 3]);
  struct Case {
    int format;
    int palette;
    TPixelFormat expected;  // pfCustom: no picture
    std::vector<uint8_t> bytes;
    std::string error;  // the end of the message; empty: none
  };
  const Case cases[] = {
      {0x01, 0, pf8bit, interleaved(1), ""},
      {0x01, 1, pf8bit, interleaved(1), ""},
      {0x11, 0, pf8bit, interleaved(1), ""},
      {0x31, 0, pf8bit, interleaved(1), ""},
      {0x21, 0, pf16bit, interleaved(2), ""},
      {0x03, 0, pf24bit, interleaved(3), ""},
      {0x04, 0, pf24bit, bgr, "The image contains 4 color planes, only 3 were loaded"},
      {0x12, 0, pf24bit, planar(2), ""},
      {0x13, 0, pf24bit, planar(3), ""},
      {0x15, 0, pf24bit, planar(5), "The image contains 5 color planes, only 3 were loaded"},
      {0x00, 0, pfCustom, {}, "Unsupported bitmap format"},
      {0x02, 0, pfCustom, {}, "Unsupported pixel format"},
      {0x22, 0, pfCustom, {}, "Unsupported pixel format"},
      {0x23, 0, pfCustom, {}, "Unsupported pixel format"},
      {0x05, 0, pfCustom, {}, "Unsupported pixel format"},
  };
  int frees = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    SetLoad(c.format, w, h, 0, c.palette);
    TLinearBitmap b;
    const std::string error = ErrorOf([&] { loader_.LoadFromFile(file, "TST", b); });
    if (c.error.empty())
      EXPECT_EQ(error, "<no error>");
    else
      EXPECT_TRUE(EndsWith(error, c.error)) << error;
    // The library gets its memory back whatever became of the picture.
    ++frees;
    EXPECT_EQ(Count("free_count"), frees);
    EXPECT_EQ(Count("free_matched"), frees);
    if (c.expected == pfCustom) {
      EXPECT_FALSE(b.Present);
      continue;
    }
    ASSERT_TRUE(b.Present);
    EXPECT_EQ(b.PixelFormat, c.expected);
    EXPECT_EQ(b.Width, w);
    EXPECT_EQ(b.Height, h);
    ASSERT_EQ(static_cast<size_t>(b.Size), c.bytes.size());
    EXPECT_EQ(std::memcmp(b.Map.get(), c.bytes.data(), c.bytes.size()), 0);
    if (c.expected == pf8bit) {
      TPalette expected = GrayPal;
      if (c.palette)
        for (size_t i = 0; i < 768; ++i) expected[i / 3][i % 3] = static_cast<uint8_t>(255 - i);
      EXPECT_EQ(*b.Palette, expected);
    }
  }
}

TEST_F(ImageDLLLoaderTest, ResultCodesGiveTheirMessagesWithoutFreeing) {
  Install("full");
  ASSERT_TRUE(loader_.LoadPlugins(dir_.string()));
  const std::string file = WriteFile("p.tst", "x");
  const std::pair<int, std::string> cases[] = {
      {2, "Unable to open file"},  {3, "Error in bitmap data"},    {4, "Unsupported pixel format"},
      {5, "Unable to close file"}, {1, "Error in bitmap data: 1"}, {-7, "Error in bitmap data: -7"},
  };
  for (const auto& [code, message] : cases) {
    SCOPED_TRACE(code);
    SetLoad(0x03, 2, 2, code);
    TLinearBitmap b;
    const std::string error = ErrorOf([&] { loader_.LoadFromFile(file, "TST", b); });
    EXPECT_EQ(error, "Cannot read \"" + file + "\" as TST: " + message);
    EXPECT_FALSE(b.Present);
  }
  EXPECT_EQ(Count("free_count"), 0);
  EXPECT_EQ(PluginResultMessage(9, true), "Error writing image file: 9");
}

TEST_F(ImageDLLLoaderTest, SavingHandsThePictureOverAndReplacesTheFileWhole) {
  Install("full");
  ASSERT_TRUE(loader_.LoadPlugins(dir_.string()));
  // What the last save was handed, as the plug-in saw it.
  auto last = [&] {
    TImageContainer c{};
    c.Width = static_cast<int32_t>(StateNumber("save_width"));
    c.Height = static_cast<int32_t>(StateNumber("save_height"));
    c.BytesPerLine = static_cast<int32_t>(StateNumber("save_bpl"));
    c.Format = static_cast<int32_t>(StateNumber("save_format"));
    static uint8_t some;
    c.Palette = StateNumber("save_palette") ? &some : nullptr;
    return c;
  };
  auto sum = [&] { return static_cast<uint32_t>(StateNumber("save_sum")); };

  TLinearBitmap colour(5, 3, pf24bit);
  for (int i = 0; i < colour.Size; ++i) colour.Map[i] = static_cast<uint8_t>(i * 7);
  uint32_t expected = 0;
  for (int i = 0; i < colour.Size; ++i) expected += colour.Map[i];
  loader_.SaveToFile(Path("c.tst"), "TST", colour);
  EXPECT_EQ(last().Width, 5);
  EXPECT_EQ(last().Height, 3);
  EXPECT_EQ(last().BytesPerLine, 15);
  EXPECT_EQ(last().Format, 0x03);
  EXPECT_EQ(last().Palette, nullptr);
  EXPECT_EQ(sum(), expected);
  EXPECT_EQ(State("last_ext"), "TST");
  std::ifstream in(Path("c.tst"));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "saved by test plug-in");

  TLinearBitmap grey(4, 2, pf8bit);
  grey.FillBytes(10);
  *grey.Palette = GrayPal;
  loader_.SaveToFile(Path("g.tst"), "TST", grey);
  EXPECT_EQ(last().Format, 0x01);
  EXPECT_NE(last().Palette, nullptr);
  EXPECT_EQ(sum(), 8u * 10u + 3u * (255u * 256u / 2u));

  // A failing library leaves the file that was there.
  SetState("save_result", "2");
  EXPECT_EQ(ErrorOf([&] { loader_.SaveToFile(Path("c.tst"), "TST", colour); }),
            Path("c.tst") + ": Unable to open file");
  SetState("save_result", "9");
  EXPECT_EQ(ErrorOf([&] { loader_.SaveToFile(Path("c.tst"), "TST", colour); }),
            Path("c.tst") + ": Error writing image file: 9");
  std::ifstream again(Path("c.tst"));
  std::getline(again, line);
  EXPECT_EQ(line, "saved by test plug-in");
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, 3);  // full.so, c.tst, g.tst and no scratch file
}

TEST_F(ImageDLLLoaderTest, ALibraryThatClaimsASaveItNeverWroteKeepsTheTarget) {
  Install("full");
  ASSERT_TRUE(loader_.LoadPlugins(dir_.string()));
  TLinearBitmap colour(5, 3, pf24bit);
  colour.FillBytes(40);
  const std::string good = "a good picture\n";
  const std::string library = (dir_ / "full.so").string();
  for (int lie : {1, 2}) {
    ASSERT_TRUE(WriteBytes(Path("c.tst"), good));
    SetState("save_lie", std::to_string(lie));
    EXPECT_EQ(ErrorOf([&] { loader_.SaveToFile(Path("c.tst"), "TST", colour); }),
              Path("c.tst") + ": the plug-in " + library + " reported success but wrote nothing")
        << "lie " << lie;
    EXPECT_EQ(FileBytes(Path("c.tst")), good) << "lie " << lie;
    EXPECT_EQ(FolderEntries(dir_.string()), (std::vector<std::string>{"c.tst", "full.so"}))
        << "lie " << lie;
  }
  SetState("save_lie", "0");
  loader_.SaveToFile(Path("c.tst"), "TST", colour);
  EXPECT_EQ(FileBytes(Path("c.tst")), "saved by test plug-in\n");
}

TEST_F(ImageDLLLoaderTest, SixteenAndThirtyTwoBitPicturesAreRefusedBeforeTheLibrary) {
  Install("full");
  ASSERT_TRUE(loader_.LoadPlugins(dir_.string()));
  for (TPixelFormat f : {pf16bit, pf32bit}) {
    TLinearBitmap b(2, 2, f);
    b.FillBytes(1);
    EXPECT_EQ(ErrorOf([&] { loader_.SaveToFile(Path("x.tst"), "TST", b); }),
              "Unsupported pixel format");
  }
  EXPECT_EQ(Count("save_count"), 0);
  EXPECT_FALSE(fs::exists(Path("x.tst")));
}

TEST_F(ImageDLLLoaderTest, StreamsGoThroughATemporaryFileThatIsGoneAfterwards) {
  Install("full");
  ASSERT_TRUE(loader_.LoadPlugins(dir_.string()));
  auto lastFile = [&] { return State("last_file"); };
  auto lastSize = [&] { return StateNumber("last_file_size"); };
  for (int result : {0, 3}) {
    SCOPED_TRACE(result);
    SetLoad(0x03, 2, 2, result);
    TMemStream stream;
    const std::string content(1234, 'q');
    stream.Write(content.data(), static_cast<int32_t>(content.size()));
    stream.Seek(0);
    TLinearBitmap b;
    const std::string error = ErrorOf([&] { loader_.LoadFromStream(stream, "TST", b); });
    EXPECT_EQ(error == "<no error>", result == 0) << error;
    EXPECT_EQ(lastSize(), 1234);
    EXPECT_TRUE(EndsWith(lastFile(), ".TST")) << lastFile();
    EXPECT_FALSE(fs::exists(lastFile()));
  }

  TMemStream out;
  TLinearBitmap b(2, 2, pf24bit);
  b.FillBytes(5);
  loader_.SaveToStream(out, "TST", b);
  const auto bytes = out.ToBytes();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "saved by test plug-in\n");
  EXPECT_FALSE(fs::exists(lastFile()));
}

// A library that misbehaves during a load takes only the helper with it: the error names
// the file and the library, and the next load works.
TEST_F(ImageDLLLoaderTest, AMisbehavingLoadBecomesAnErrorNamingTheFileAndThePlugin) {
  const std::string library = Install("full");
  ASSERT_TRUE(loader_.LoadPlugins(dir_.string()));
  loader_.CallTimeoutMs = 1000;
  const std::string file = WriteFile("p.tst", "x");
  const std::string prefix = "Cannot read \"" + file + "\" as TST: ";
  struct Case {
    std::string misbehave;
    int width, height;
    std::string error;  // after the prefix
  };
  const Case cases[] = {
      {"crash", 3, 2, "The plug-in " + library + " crashed (Segmentation fault)"},
      {"abort", 3, 2, "The plug-in " + library + " crashed (Aborted)"},
      // The status is 3 unless a sanitizer's exit check in the helper changes it.
      {"exit", 3, 2, "The plug-in " + library + " ended its process (exit status "},
      {"hang", 3, 2, "The plug-in " + library + " did not answer within 1 seconds"},
      // 48 MB claimed, 16 bytes handed over.
      {"short", 4000, 4000,
       "The plug-in " + library +
           " handed over less data than its picture of 4000 x 4000 "
           "pixels needs"},
      // Claimed beyond the picture limit: nothing is copied, whatever memory is behind it.
      {"short", 100000, 100000,
       file + ": a picture of 100000 x 100000 pixels is larger than the limit of "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.misbehave + " " + std::to_string(c.width));
    SetLoad(0x03, c.width, c.height);
    SetState("misbehave", c.misbehave);
    TLinearBitmap b;
    const std::string error = ErrorOf([&] { loader_.LoadFromFile(file, "TST", b); });
    EXPECT_EQ(error.substr(0, prefix.size() + c.error.size()), prefix + c.error) << error;
    EXPECT_FALSE(b.Present);
  }
  // Nothing was disabled by the failures.
  SetState("misbehave", "none");
  SetLoad(0x03, 3, 2);
  TLinearBitmap b;
  loader_.LoadFromFile(file, "TST", b);
  ASSERT_TRUE(b.Present);
  EXPECT_EQ(b.Width, 3);
  EXPECT_EQ(b.Map[5], DataByte(5));
}

TEST_F(ImageDLLLoaderTest, AMisbehavingSaveKeepsTheTargetAndLeavesNoScratchFile) {
  const std::string library = Install("full");
  ASSERT_TRUE(loader_.LoadPlugins(dir_.string()));
  loader_.CallTimeoutMs = 1000;
  TLinearBitmap colour(5, 3, pf24bit);
  colour.FillBytes(9);
  const std::string target = WriteFile("c.tst", "the old picture\n");
  const std::pair<std::string, std::string> cases[] = {
      {"crash", "crashed (Segmentation fault)"},
      {"abort", "crashed (Aborted)"},
      {"exit", "ended its process (exit status "},
      {"hang", "did not answer within 1 seconds"},
  };
  for (const auto& [misbehave, error] : cases) {
    SCOPED_TRACE(misbehave);
    SetState("misbehave", misbehave);
    const std::string expected = target + ": The plug-in " + library + " " + error;
    const std::string got = ErrorOf([&] { loader_.SaveToFile(target, "TST", colour); });
    EXPECT_EQ(got.substr(0, expected.size()), expected) << got;
    std::ifstream in(target);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "the old picture");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"c.tst", "full.so"}));
  }
}

// A program killed while a library hangs leaves no helper behind.
TEST_F(ImageDLLLoaderTest, TheHelperEndsWithTheProgram) {
  Install("full");
  ASSERT_TRUE(loader_.LoadPlugins(dir_.string()));
  const std::string file = WriteFile("p.tst", "x");
  SetState("misbehave", "hang");
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    TLinearBitmap b;
    try {
      loader_.LoadFromFile(file, "TST", b);
    } catch (...) {
    }
    ::_exit(0);
  }
  // Bounded waits, not timings: the helper shows up, then goes with the program.
  auto gone = [](long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
  };
  long helper = 0;
  for (int i = 0; i < 500 && helper == 0; ++i) {
    helper = StateNumber("helper_pid");
    if (helper == 0) ::usleep(10000);
  }
  ASSERT_NE(helper, 0);
  EXPECT_FALSE(gone(helper));
  ::kill(program, SIGKILL);
  int status = 0;
  ::waitpid(program, &status, 0);
  bool ended = false;
  for (int i = 0; i < 500 && !ended; ++i) {
    ended = gone(helper);
    if (!ended) ::usleep(10000);
  }
  EXPECT_TRUE(ended);
  if (!ended) ::kill(static_cast<pid_t>(helper), SIGKILL);
}

TEST_F(ImageDLLLoaderTest, WithoutTheHelperPluginsAreRefusedAndTriedAgainLater) {
  Install("full");
  const char* old = std::getenv(PluginHostVariable);
  const std::string saved = old ? old : "";
  ::setenv(PluginHostVariable, Path("no-such-helper").c_str(), 1);
  TImageDLLLoader without;
  without.ProbeCache = loader_.ProbeCache;
  EXPECT_FALSE(without.LoadPlugins(dir_.string()));
  ASSERT_EQ(without.Refused().size(), 1u);
  EXPECT_EQ(without.Refused()[0].Reason,
            "it could not be tried in a separate process (its helper program "
            "tweenix-plugin-host was not found beside this program)");
  if (old)
    ::setenv(PluginHostVariable, saved.c_str(), 1);
  else
    ::unsetenv(PluginHostVariable);
  // That verdict was not kept: with the helper back, the library serves.
  EXPECT_TRUE(loader_.LoadPlugins(dir_.string()));
  EXPECT_EQ(loader_.Probes(), 1);
}

// Each library is tried once per version of its file; later loaders take the verdicts of
// the cache, also those of libraries that hung.
TEST_F(ImageDLLLoaderTest, VerdictsAreKeptPerLibraryVersion) {
  Install("full", "a.so");
  Install("crash", "b.so");
  Install("hang", "c.so");
  auto summary = [](const TImageDLLLoader& l) {
    std::string r;
    for (const auto& p : l.Plugins()) r += p.FileName + " " + p.LoadFilter + "\n";
    for (const auto& p : l.Refused()) r += p.FileName + ": " + p.Reason + "\n";
    return r;
  };
  TImageDLLLoader first;
  first.ProbeCache = loader_.ProbeCache;
  first.ProbeTimeoutMs = 1000;
  EXPECT_TRUE(first.LoadPlugins(dir_.string()));
  EXPECT_EQ(first.Probes(), 3);
  ASSERT_TRUE(fs::exists(loader_.ProbeCache));

  TImageDLLLoader second;
  second.ProbeCache = loader_.ProbeCache;
  second.ProbeTimeoutMs = 1000;
  EXPECT_TRUE(second.LoadPlugins(dir_.string()));
  EXPECT_EQ(second.Probes(), 0);
  EXPECT_EQ(summary(second), summary(first));
  EXPECT_NE(summary(second).find("c.so: it did not finish loading within 1 seconds"),
            std::string::npos)
      << summary(second);

  // A new version of one file: that one alone is tried again.
  Install("no_free", "b.so");
  TImageDLLLoader third;
  third.ProbeCache = loader_.ProbeCache;
  third.ProbeTimeoutMs = 1000;
  third.LoadPlugins(dir_.string());
  EXPECT_EQ(third.Probes(), 1);
  EXPECT_NE(summary(third).find("b.so: it exports no LibFreeImage"), std::string::npos)
      << summary(third);
}

TEST_F(ImageDLLLoaderTest, ADamagedCacheIsNotTrusted) {
  Install("full");
  {
    TImageDLLLoader first;
    first.ProbeCache = loader_.ProbeCache;
    ASSERT_TRUE(first.LoadPlugins(dir_.string()));
  }
  std::string good;
  {
    std::ifstream in(loader_.ProbeCache);
    good.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t tab = good.find('\t');
  ASSERT_NE(tab, std::string::npos);
  const std::string cases[] = {
      "",
      "garbage\n",
      "Tweenix plug-in cache 1 99\n" + good.substr(good.find('\n') + 1),   // another interface
      good.substr(0, good.size() - 1),                                     // the last line cut
      good.substr(0, good.find('\n') + 1) + Path("full.so") + "\tx\ty\n",  // a short line
      good.substr(0, good.find('\n') + 1) + Path("full.so") + "\t1\\q\n",  // a stray escape
      std::string(5 * 1024 * 1024, '\n'),                                  // far too long
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    std::ofstream(loader_.ProbeCache, std::ios::binary | std::ios::trunc) << text;
    TImageDLLLoader again;
    again.ProbeCache = loader_.ProbeCache;
    EXPECT_TRUE(again.LoadPlugins(dir_.string()));
    EXPECT_EQ(again.Probes(), 1);
    ASSERT_EQ(again.Plugins().size(), 1u);
    EXPECT_EQ(again.Plugins()[0].LoadFilter,
              "Test pictures (*.tst,*.tiff)|*.tst;*.tiff|Fake PNG (*.png)|*.png");
  }
  // The file as it was written reads back without a trial.
  std::ofstream(loader_.ProbeCache, std::ios::binary | std::ios::trunc) << good;
  TImageDLLLoader again;
  again.ProbeCache = loader_.ProbeCache;
  EXPECT_TRUE(again.LoadPlugins(dir_.string()));
  EXPECT_EQ(again.Probes(), 0);
}

// Folders handed over for later are searched at the first need of a plug-in, never for a
// format a built-in handler serves.
TEST_F(ImageDLLLoaderTest, FoldersAreSearchedOnlyWhenAPluginIsNeeded) {
  Install("full", "a.so");
  Install("crash", "b.so");
  std::vector<std::string> heard;
  loader_.SearchWhenNeeded({{dir_.string(), "test"}},
                           [&](const std::string& line) { heard.push_back(line); });
  TBitmapLoaders registry;
  registry.RegisterLoader(&BMPLoader());
  registry.RegisterLoader(&PNGLoader());
  registry.RegisterLoader(&loader_);
  EXPECT_EQ(&registry.FindLoader("BMP"), &BMPLoader());
  EXPECT_EQ(&registry.FindSaver("png"), &PNGLoader());
  EXPECT_EQ(loader_.Probes(), 0);
  EXPECT_FALSE(fs::exists(loader_.ProbeCache));
  EXPECT_TRUE(heard.empty());

  EXPECT_EQ(&registry.FindLoader("TST"), &loader_);
  EXPECT_EQ(loader_.Probes(), 2);
  EXPECT_EQ(heard, (std::vector<std::string>{"Plug-in " + Path("b.so") +
                                             " refused: it crashed while being loaded "
                                             "(Segmentation fault)"}));
  // Once only.
  loader_.GetLoadFilter();
  EXPECT_EQ(loader_.Folders().size(), 1u);
  EXPECT_EQ(heard.size(), 1u);
}

TEST(PluginHost, FieldsTravelWholeOrNotAtAll) {
  const std::vector<std::string> fields{"picture", "", "a:b", std::string(300, 'x'), "end"};
  std::vector<std::string> back;
  ASSERT_TRUE(DecodeHostFields(EncodeHostFields(fields), back));
  EXPECT_EQ(back, fields);
  const std::string whole = EncodeHostFields(fields);
  const std::string bad[] = {
      "",
      whole.substr(0, whole.size() - 1),        // cut
      EncodeHostFields({"picture", "copied"}),  // no end
      "4:end",                                  // length beyond the text
      "x:end",                                  // no length
      "9999999999:end",                         // a length of ten digits
      "3end",                                   // no colon
  };
  for (const std::string& text : bad) EXPECT_FALSE(DecodeHostFields(text, back)) << text;
}

TEST(PluginHost, PictureBytesCountEverySampleAndRefuseOverflow) {
  struct Case {
    int32_t format;
    int64_t width, height, bytes;
  };
  const Case cases[] = {
      {0x01, 3, 2, 6},
      {0x21, 3, 2, 12},
      {0x03, 3, 2, 18},
      {0x04, 3, 2, 24},
      {0x12, 3, 2, 12},
      {0x15, 3, 2, 30},
      {0x00, 3, 2, 0},
      {0x31, 3, 2, 6},
      {0x2F, 1, 1, 30},
      {0x03, 0, 5, 0},
      {0x01, INT32_MAX, INT32_MAX, int64_t{INT32_MAX} * INT32_MAX},
      {0x03, INT32_MAX, INT32_MAX, -1},
      {0x03, -1, 2, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PluginPictureBytes(c.format, c.width, c.height), c.bytes)
        << c.format << " " << c.width << " x " << c.height;
}

TEST(PluginHost, CommandLinesItCannotReadAreRefused) {
  const std::string host = PluginHostPath();
  ASSERT_FALSE(host.empty());
  const std::vector<std::string> cases[] = {
      {},
      {"probe"},
      {"dance", "x.so"},
      {"load", "x.so", "f", "TST", "", "many"},
      {"save", "x.so", "f", "TST", "", "1", "1", "3", "3"},
  };
  for (const auto& args : cases) {
    std::string command = "'" + host + "'";
    for (const auto& a : args) command += " '" + a + "'";
    const int status = std::system((command + " 3>/dev/null 4>/dev/null").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << command;
  }
}

TEST(PluginFolders, EnvironmentGivesTheFoldersInOrder) {
  struct Saved {
    const char* name;
    std::string value;
    // Tells an unset variable from an empty one, so that the clean-up can restore either state.
    bool set;
  };
  std::vector<Saved> saved;
  for (const char* n : {PluginPathVariable, "XDG_DATA_HOME", "XDG_DATA_DIRS", "HOME"}) {
    const char* v = std::getenv(n);
    saved.push_back({n, v ? v : "", v != nullptr});
  }
  // The empty entry between the two colons is dropped. A relative entry stays in the list with its
  // source, and it is LoadPlugins that later refuses it.
  setenv(PluginPathVariable, "/extra:relative::/more/", 1);
  setenv("XDG_DATA_HOME", "/data/home", 1);
  // The slash at the end of the first entry must not be doubled when the subfolder is added.
  setenv("XDG_DATA_DIRS", "/sys1/:/sys2", 1);
  auto text = [] {
    std::string r;
    for (const auto& f : PluginFolders()) r += f.Path + " (" + f.Source + ")\n";
    return r;
  };
  EXPECT_EQ(text(),
            "/extra (TWEENIX_PLUGIN_PATH)\nrelative (TWEENIX_PLUGIN_PATH)\n"
            "/more/ (TWEENIX_PLUGIN_PATH)\n"
            "/data/home/Lumentry/plugins (XDG_DATA_HOME)\n"
            "/sys1/Lumentry/plugins (XDG_DATA_DIRS)\n/sys2/Lumentry/plugins (XDG_DATA_DIRS)\n");
  unsetenv(PluginPathVariable);
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_DATA_DIRS");
  // With both data variables unset, the usual defaults apply: .local/share below HOME, then the
  // two system folders. Each is still labelled with the variable it stands in for.
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(text(),
            "/home/u/.local/share/Lumentry/plugins (XDG_DATA_HOME)\n"
            "/usr/local/share/Lumentry/plugins (XDG_DATA_DIRS)\n"
            "/usr/share/Lumentry/plugins (XDG_DATA_DIRS)\n");
  // The sibling program's own folder, when its settings name one, comes before the data
  // folders and after the variable's.
  setenv(PluginPathVariable, "/extra", 1);
  std::string with_sibling;
  for (const auto& f : PluginFolders("/opt/lumentry"))
    with_sibling += f.Path + " (" + f.Source + ")\n";
  // The folder passed in is used as it is, without the subfolder that the data folders get.
  EXPECT_EQ(with_sibling,
            "/extra (TWEENIX_PLUGIN_PATH)\n/opt/lumentry (LumentryPath)\n"
            "/home/u/.local/share/Lumentry/plugins (XDG_DATA_HOME)\n"
            "/usr/local/share/Lumentry/plugins (XDG_DATA_DIRS)\n"
            "/usr/share/Lumentry/plugins (XDG_DATA_DIRS)\n");
  // The environment belongs to the whole process, so later tests would see these values. The
  // checks above use EXPECT, which carries on after a failure, so this loop is still reached.
  for (const auto& s : saved)
    if (s.set)
      setenv(s.name, s.value.c_str(), 1);
    else
      unsetenv(s.name);
}

}  // namespace
}  // namespace tweenix
