#include "devices/scanner.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "devices/scan_test_env.h"

namespace tweenix {
namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

struct TScanResult {
  std::vector<TLinearBitmap> Pages;
  bool Finished = false;
};

TScanResult ScanWith(TScanner& scanner, const Settings& settings, int max_pages = 0) {
  for (const auto& [name, value] : settings) scanner.SetOptionText(name, value);
  TScanResult r;
  std::atomic<bool> cancel{false};
  r.Finished = scanner.Scan([&](TLinearBitmap& page) { r.Pages.push_back(std::move(page)); },
                            nullptr, cancel, max_pages);
  return r;
}

// Pixels the scanner delivers for an area in millimetres at a resolution.
int PixelsFor(double mm, double dpi) { return static_cast<int>(std::floor(mm / 25.4 * dpi)); }

class ScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!UseTestScanners()) GTEST_SKIP() << TestScannerSkipReason();
  }
};

TEST_F(ScannerTest, ListsTheConfiguredTestDevicesOnly) {
  TScanSession session;
  std::vector<TScanDevice> devices = session.Devices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].Name, "test:0");
  EXPECT_EQ(devices[1].Name, "test:1");
  EXPECT_EQ(devices[0].Type, "virtual device");
}

struct PixelCase {
  const char* what;
  Settings settings;
  double width_mm, height_mm, dpi;
  TPixelFormat format;
  // x, y and the expected blue, green, red (grey pictures: all three the level).
  std::vector<std::array<int, 5>> pixels;
};

class ScannedPixels : public ScannerTest, public ::testing::WithParamInterface<PixelCase> {};

TEST_P(ScannedPixels, SizeFormatAndKnownPixels) {
  const PixelCase& c = GetParam();
  if (kLeakCheckedBuild && std::string(c.what).find("three passes") != std::string::npos)
    GTEST_SKIP() << "the scanner library leaks in this mode";
  TScanSession session;
  auto owned = OpenTestScanner(session, "test:0");
  TScanner& scanner = *owned;
  TScanResult r = ScanWith(scanner, c.settings);
  ASSERT_TRUE(r.Finished);
  ASSERT_EQ(r.Pages.size(), 1u);
  const TLinearBitmap& page = r.Pages[0];
  EXPECT_EQ(page.Width, PixelsFor(c.width_mm, c.dpi));
  EXPECT_EQ(page.Height, PixelsFor(c.height_mm, c.dpi));
  ASSERT_EQ(page.PixelFormat, c.format);
  if (c.format == pf8bit) {
    EXPECT_EQ(*page.Palette, GrayPal);
  }
  for (const auto& [x, y, b, g, red] : c.pixels) {
    const uint8_t* p = page.PixelPtr(x, y);
    if (c.format == pf8bit) {
      EXPECT_EQ(p[0], b) << "at " << x << "," << y;
    } else {
      EXPECT_EQ(p[0], b) << "blue at " << x << "," << y;
      EXPECT_EQ(p[1], g) << "green at " << x << "," << y;
      EXPECT_EQ(p[2], red) << "red at " << x << "," << y;
    }
  }
}

const Settings kArea = {{"tl-x", "0"}, {"tl-y", "0"}, {"br-x", "80"}, {"br-y", "100"}};

Settings With(Settings base, const Settings& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// The colour pattern at 25 dpi: a grey frame (85) around rows of colour ramps; the red
// ramp starts at full red in row 36, the green one in row 48.
const std::vector<std::array<int, 5>> kPatternPixels = {
    {0, 0, 85, 85, 85}, {4, 36, 0, 0, 255}, {4, 48, 0, 255, 0}, {5, 36, 85, 85, 85}};

INSTANTIATE_TEST_SUITE_P(
    TestBackend, ScannedPixels,
    ::testing::Values(PixelCase{"colour",
                                With(kArea, {{"mode", "Color"},
                                             {"depth", "8"},
                                             {"resolution", "25"},
                                             {"test-picture", "Color pattern"}}),
                                80, 100, 25, pf24bit, kPatternPixels},
                      PixelCase{"colour 16 bit",
                                With(kArea, {{"mode", "Color"},
                                             {"depth", "16"},
                                             {"resolution", "25"},
                                             {"test-picture", "Color pattern"}}),
                                80,
                                100,
                                25,
                                pf24bit,
                                {{0, 0, 85, 85, 85}, {2, 2, 85, 85, 85}}},
                      PixelCase{"colour in three passes",
                                With(kArea, {{"mode", "Color"},
                                             {"depth", "8"},
                                             {"three-pass", "yes"},
                                             {"three-pass-order", "GBR"},
                                             {"resolution", "25"},
                                             {"test-picture", "Color pattern"}}),
                                80, 100, 25, pf24bit, kPatternPixels},
                      PixelCase{"grey black, part of the bed",
                                {{"mode", "Gray"},
                                 {"depth", "8"},
                                 {"resolution", "50"},
                                 {"test-picture", "Solid black"},
                                 {"tl-x", "10"},
                                 {"tl-y", "20"},
                                 {"br-x", "60"},
                                 {"br-y", "50"}},
                                50,
                                30,
                                50,
                                pf8bit,
                                {{0, 0, 0, 0, 0}, {97, 58, 0, 0, 0}}},
                      PixelCase{"grey 16 bit white",
                                With(kArea, {{"mode", "Gray"},
                                             {"depth", "16"},
                                             {"resolution", "30"},
                                             {"test-picture", "Solid white"}}),
                                80,
                                100,
                                30,
                                pf8bit,
                                {{0, 0, 255, 255, 255}, {93, 117, 255, 255, 255}}},
                      PixelCase{"line art white",
                                With(kArea, {{"mode", "Gray"},
                                             {"depth", "1"},
                                             {"resolution", "40"},
                                             {"test-picture", "Solid white"}}),
                                80,
                                100,
                                40,
                                pf8bit,
                                {{0, 0, 255, 255, 255}, {124, 156, 255, 255, 255}}},
                      PixelCase{"line art black",
                                With(kArea, {{"mode", "Gray"},
                                             {"depth", "1"},
                                             {"resolution", "40"},
                                             {"test-picture", "Solid black"}}),
                                80,
                                100,
                                40,
                                pf8bit,
                                {{0, 0, 0, 0, 0}, {124, 156, 0, 0, 0}}}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST_F(ScannerTest, HandScannerOfUnknownLengthStillGivesThePage) {
  if (kLeakCheckedBuild) GTEST_SKIP() << "the scanner library leaks in this mode";
  TScanSession session;
  auto owned = OpenTestScanner(session, "test:0");
  TScanner& scanner = *owned;
  TScanResult r = ScanWith(scanner, {{"mode", "Gray"},
                                     {"depth", "8"},
                                     {"resolution", "20"},
                                     {"test-picture", "Solid white"},
                                     {"hand-scanner", "yes"}});
  ASSERT_EQ(r.Pages.size(), 1u);
  EXPECT_EQ(r.Pages[0].Width, PixelsFor(110, 20));  // a hand scanner is 11 cm wide
  EXPECT_GT(r.Pages[0].Height, 0);
  EXPECT_EQ(r.Pages[0].PixelPtr(0, r.Pages[0].Height - 1)[0], 255);
}

TEST_F(ScannerTest, FeederDeliversEveryPendingPageInOneScan) {
  TScanSession session;
  auto owned = OpenTestScanner(session, "test:0");
  TScanner& scanner = *owned;
  const Settings feeder = {
      {"source", "Automatic Document Feeder"}, {"mode", "Gray"}, {"resolution", "10"}};
  ASSERT_TRUE(scanner.UsesFeeder() == false);
  TScanResult three = ScanWith(scanner, feeder, 3);
  EXPECT_TRUE(scanner.UsesFeeder());
  EXPECT_TRUE(three.Finished);
  EXPECT_EQ(three.Pages.size(), 3u);
  // The rest of the stack (the test feeder holds ten) comes in the next scan, and its
  // running empty ends that scan without an error.
  TScanResult rest = ScanWith(scanner, {}, 7);
  EXPECT_EQ(rest.Pages.size(), 7u);
  // The feeder is empty now: the next scan is refused at its start.
  try {
    ScanWith(scanner, {});
    FAIL() << "an empty feeder scanned";
  } catch (const EScanError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Failed to enable Data Source\nDocument feeder out of documents");
  }
  // Refilled, a scan without a limit takes the whole stack and ends without an error
  // when the feeder runs empty.
  TScanResult all = ScanWith(scanner, {});
  EXPECT_TRUE(all.Finished);
  EXPECT_EQ(all.Pages.size(), 10u);
}

TEST_F(ScannerTest, FlatbedScanIsOnePage) {
  TScanSession session;
  auto owned = OpenTestScanner(session, "test:1");
  TScanner& scanner = *owned;
  TScanResult r = ScanWith(scanner, {{"source", "Flatbed"}, {"resolution", "10"}});
  EXPECT_EQ(r.Pages.size(), 1u);
}

TEST_F(ScannerTest, CancelDropsThePageAndTheDeviceClosesWithTheScanner) {
  TScanSession session;
  {
    auto owned = OpenTestScanner(session, "test:0");
    TScanner& scanner = *owned;
    for (const auto& [n, v] : Settings{{"resolution", "100"},
                                       {"read-limit", "yes"},
                                       {"read-limit-size", "1000"},
                                       {"read-delay", "yes"},
                                       {"read-delay-duration", "1000"}})
      scanner.SetOptionText(n, v);
    std::atomic<bool> cancel{false};
    int pages = 0;
    int progress_calls = 0;
    const bool finished = scanner.Scan([&](TLinearBitmap&) { ++pages; },
                                       [&](int percent) {
                                         ++progress_calls;
                                         EXPECT_GE(percent, 0);
                                         EXPECT_LE(percent, 100);
                                         if (percent >= 10) cancel = true;
                                       },
                                       cancel);
    EXPECT_FALSE(finished);
    EXPECT_EQ(pages, 0);
    EXPECT_GT(progress_calls, 1);
    // While it is open nobody else gets the device.
    EXPECT_THROW(TScanner(session, "test:0"), EScanError);
  }
  EXPECT_NO_THROW(TScanner(session, "test:0"));
}

struct ErrorCase {
  const char* status;
  const char* text;
};

class DeviceErrors : public ScannerTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(DeviceErrors, ReachTheUserInTheDevicesWordsWithNoPage) {
  TScanSession session;
  auto owned = OpenTestScanner(session, "test:0");
  TScanner& scanner = *owned;
  std::atomic<bool> cancel{false};
  int pages = 0;
  scanner.SetOptionText("resolution", "10");
  scanner.SetOptionText("read-return-value", GetParam().status);
  try {
    scanner.Scan([&](TLinearBitmap&) { ++pages; }, nullptr, cancel);
    FAIL() << "no error";
  } catch (const EScanError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().text);
  }
  EXPECT_EQ(pages, 0);
}

INSTANTIATE_TEST_SUITE_P(
    TestBackend, DeviceErrors,
    ::testing::Values(ErrorCase{"SANE_STATUS_JAMMED", "Document feeder jammed"},
                      ErrorCase{"SANE_STATUS_COVER_OPEN", "Scanner cover is open"},
                      ErrorCase{"SANE_STATUS_NO_DOCS", "Document feeder out of documents"},
                      ErrorCase{"SANE_STATUS_IO_ERROR", "Error during device I/O"}));

TEST_F(ScannerTest, ADeviceThatCannotBeOpenedIsNamed) {
  TScanSession session;
  try {
    TScanner scanner(session, "test:9");
    FAIL() << "opened a device that does not exist";
  } catch (const EScanError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Unable to open Data Source\ntest:9: ", 0), 0u)
        << e.what();
  }
}

TEST_F(ScannerTest, OptionTextIsCheckedAgainstWhatTheOptionTakes) {
  TScanSession session;
  auto owned = OpenTestScanner(session, "test:0");
  TScanner& scanner = *owned;
  scanner.SetOptionText("mode", "color");  // any capitals
  EXPECT_EQ(scanner.ValueText(*scanner.FindOption("mode")), "Color");
  scanner.SetOptionText("resolution", "300");
  EXPECT_EQ(scanner.ValueText(*scanner.FindOption("resolution")), "300");
  struct {
    const char* name;
    const char* value;
    const char* message;
  } bad[] = {
      {"mode", "Sepia",
       "\"Sepia\" is not a value of the option mode, which takes one of Gray, Color"},
      {"resolution", "5000",
       "\"5000\" is not a value of the option resolution, which takes 1 to 1200"},
      {"resolution", "high",
       "\"high\" is not a value of the option resolution, which takes 1 to 1200"},
      {"hand-scanner", "maybe",
       "\"maybe\" is not a value of the option hand-scanner, which takes yes or no"},
      {"no-such-option", "1", "The scanner test:0 has no option \"no-such-option\""},
  };
  for (const auto& b : bad) {
    try {
      scanner.SetOptionText(b.name, b.value);
      ADD_FAILURE() << b.name << " took " << b.value;
    } catch (const EScanError& e) {
      EXPECT_EQ(std::string(e.what()), b.message);
    }
  }
}

// Backends ask for asynchronous cancellation of their reader threads; the program keeps it
// deferred, and a backend loaded at run time looks the function up where the program's
// own definition is found first.
TEST(ScannerThreads, AsynchronousCancellationStaysDeferred) {
  if (!ScanningAvailable()) GTEST_SKIP() << TestScannerSkipReason();
  void* found = dlsym(RTLD_DEFAULT, "pthread_setcanceltype");
  Dl_info where{};
  ASSERT_NE(dladdr(found, &where), 0);
  EXPECT_EQ(std::string(where.dli_fname).find("libc.so"), std::string::npos) << where.dli_fname;
  int asked = -1, kept = -1;
  std::thread([&] {
    using SetType = int (*)(int, int*);
    const SetType set = reinterpret_cast<SetType>(found);
    asked = set(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
    set(PTHREAD_CANCEL_DEFERRED, &kept);
  }).join();
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(kept, PTHREAD_CANCEL_DEFERRED);
}

// The library keeps the configuration folder of its first start for the whole process, so
// this runs in a fresh one.
TEST(NoScannerTest, NoScannerConfiguredGivesTheClearMessage) {
  if (!ScanningAvailable()) GTEST_SKIP() << TestScannerSkipReason();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("SANE_CONFIG_DIR", TestScanConfig("sane-none").c_str(), 1);
        TScanSession session;
        if (!session.Devices().empty()) std::_Exit(3);
        try {
          TScanner scanner(session, "");
        } catch (const EScanError& e) {
          std::fprintf(stderr, "[%s]", e.what());
          std::_Exit(0);
        }
        std::_Exit(4);
      },
      ::testing::ExitedWithCode(0), "\\[Unable to open Data Source.No scanner was found\\.\\]");
}

}  // namespace
}  // namespace tweenix
