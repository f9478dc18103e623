#include "formats/bitmap_loaders.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "formats/builtin_loaders.h"
#include "formats/pcx_loader.h"

namespace tweenix {
namespace {

// A handler known only by its dialog entries; CanLoad/CanSave are the base tests.
class TFilterOnly : public TBitmapLoader {
 public:
  TFilterOnly(std::string load, std::string save)
      : load_(std::move(load)), save_(std::move(save)) {}
  std::string GetLoadFilter() override { return load_; }
  std::string GetSaveFilter() override { return save_.empty() ? load_ : save_; }

 private:
  std::string load_, save_;
};

// The dialog entries of the seven built-in handlers in registration order.
struct BuiltinLike {
  TFilterOnly pcx{"Zsoft Paintbrush (*.pcx)|*.pcx", ""};
  TFilterOnly jpeg{"Joint Picture Expert Group (*.jpg,*.jpeg,*.jpe)|*.jpg;*.jpeg;*.jpe",
                   "Joint Picture Expert Group (*.jpg)|*.jpg"};
  TFilterOnly bmp{"Windows bitmap (*.bmp)|*.bmp", ""};
  TFilterOnly png{
      "Portable Network Graphics (*.png)|*.png|Multiple-image Network Graphics (*.mng)|*.mng", ""};
  TFilterOnly wmf{"Windows metafile (*.wmf,*.emf)|*.wmf;*.emf",
                  "Windows Enhanced metafile (*.emf)|*.emf|Windows metafile (*.wmf)|*.wmf"};
  TFilterOnly gif{"Graphics Interchange Format (*.gif)|*.gif", ""};
  TBitmapLoaders registry;
  BuiltinLike() {
    for (TBitmapLoader* l : {static_cast<TBitmapLoader*>(&pcx), static_cast<TBitmapLoader*>(&jpeg),
                             static_cast<TBitmapLoader*>(&bmp), static_cast<TBitmapLoader*>(&png),
                             static_cast<TBitmapLoader*>(&wmf), static_cast<TBitmapLoader*>(&gif)})
      registry.RegisterLoader(l);
  }
};

// Turns the outcome of f into a string that can be compared. Only EUnsupportedFileFormat is
// caught; another type of exception escapes and fails the test.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EUnsupportedFileFormat& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(BitmapLoaders, LoadFilterListOfTheBuiltinEntries) {
  BuiltinLike b;
  // The patterns follow the sorted entries, not the order of registration: gif leads because
  // "Graphics" sorts first, although pcx was registered first.
  const std::string all = "*.gif;*.jpg;*.jpeg;*.jpe;*.mng;*.png;*.bmp;*.wmf;*.emf;*.pcx";
  EXPECT_EQ(b.registry.LoadFilterList("Known image formats"),
            "Known image formats (" + all + ")|" + all +
                "|Graphics Interchange Format (*.gif)|*.gif"
                "|Joint Picture Expert Group (*.jpg,*.jpeg,*.jpe)|*.jpg;*.jpeg;*.jpe"
                "|Multiple-image Network Graphics (*.mng)|*.mng"
                "|Portable Network Graphics (*.png)|*.png"
                "|Windows bitmap (*.bmp)|*.bmp"
                "|Windows metafile (*.wmf,*.emf)|*.wmf;*.emf"
                "|Zsoft Paintbrush (*.pcx)|*.pcx|");
}

TEST(BitmapLoaders, SaveFilterListHasEightSortedEntriesAndNoTrailingBar) {
  BuiltinLike b;
  // The order of the Windows entries shows that case is ignored: bitmap, Enhanced, metafile. A
  // plain byte comparison would put the capital E first.
  EXPECT_EQ(b.registry.SaveFilterList(),
            "Graphics Interchange Format (*.gif)|*.gif"
            "|Joint Picture Expert Group (*.jpg)|*.jpg"
            "|Multiple-image Network Graphics (*.mng)|*.mng"
            "|Portable Network Graphics (*.png)|*.png"
            "|Windows bitmap (*.bmp)|*.bmp"
            "|Windows Enhanced metafile (*.emf)|*.emf"
            "|Windows metafile (*.wmf)|*.wmf"
            "|Zsoft Paintbrush (*.pcx)|*.pcx");
}

TEST(BitmapLoaders, SortIgnoresCaseAndPatternsAreListedOnce) {
  TFilterOnly lower("alpha (*.A1)|*.a1|beta|*.a1;*.b_2", "");
  TFilterOnly upper("Alpha2 (*.c3)|*.c3", "");
  TBitmapLoaders r;
  r.RegisterLoader(&upper);
  r.RegisterLoader(&lower);
  EXPECT_EQ(
      r.LoadFilterList("T"),
      "T (*.a1;*.c3;*.b_2)|*.a1;*.c3;*.b_2|alpha (*.A1)|*.a1|Alpha2 (*.c3)|*.c3|beta|*.a1;*.b_2|");
  EXPECT_EQ(TBitmapLoaders().LoadFilterList("T"), "T ()||");
}

TEST(BitmapLoaders, FindLoaderAndSaverByExtension) {
  BuiltinLike b;
  struct Case {
    const char* ext;
    TBitmapLoader* loader;  // null: unsupported
    TBitmapLoader* saver;
  } cases[] = {
      {"jpe", &b.jpeg, nullptr}, {"JpE", &b.jpeg, nullptr}, {"jpeg", &b.jpeg, nullptr},
      {"jpg", &b.jpeg, &b.jpeg}, {"mng", &b.png, &b.png},   {"EMF", &b.wmf, &b.wmf},
      {"pcx", &b.pcx, &b.pcx},   {"tif", nullptr, nullptr}, {"", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    std::string upper = c.ext;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
    if (c.loader)
      EXPECT_EQ(&b.registry.FindLoader(c.ext), c.loader);
    else
      EXPECT_EQ(MessageOf([&] { b.registry.FindLoader(c.ext); }),
                "Unsupported file format: " + upper);
    if (c.saver)
      EXPECT_EQ(&b.registry.FindSaver(c.ext), c.saver);
    else
      EXPECT_EQ(MessageOf([&] { b.registry.FindSaver(c.ext); }),
                "Unsupported file format: " + upper);
  }
}

TEST(BitmapLoaders, EarlierHandlerWinsAnExtension) {
  BuiltinLike b;
  TFilterOnly plugin("Plug-in JPEG (*.jpg)|*.jpg|Targa (*.tga)|*.tga", "");
  b.registry.RegisterLoader(&plugin);
  EXPECT_EQ(&b.registry.FindLoader("JPG"), &b.jpeg);
  EXPECT_EQ(&b.registry.FindLoader("tga"), &plugin);
  // Handlers are counted, not dialog entries: six from BuiltinLike and the plug-in with its two
  // entries.
  EXPECT_EQ(b.registry.Count(), 7);
}

// One name per format: the save dialog's where some handler writes the type, though the
// open dialog lists it under a shared name.
TEST(BitmapLoaders, FormatDescriptionIsTheSaveDialogsNameElseTheOpenDialogs) {
  BuiltinLike b;
  TFilterOnly plugin("Targa (true colour) (*.tga)|*.tga|Raw|*.raw; *.bin|Odd (*.x)|*.", "");
  b.registry.RegisterLoader(&plugin);
  const struct {
    const char* ext;
    const char* name;
  } cases[] = {
      {"emf", "Windows Enhanced metafile"},
      {"EMF", "Windows Enhanced metafile"},
      {"wmf", "Windows metafile"},
      {"jpg", "Joint Picture Expert Group"},
      {"jpe", "Joint Picture Expert Group"},  // read only: the open dialog's name
      {"mng", "Multiple-image Network Graphics"},
      {"tga", "Targa (true colour)"},
      {"bin", "Raw"},
      {"jp", ""},
      {"x", ""},
      {"tif", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(b.registry.FormatDescription(c.ext), c.name) << c.ext;
}

TEST(BitmapLoaders, DefaultCanLoadNeedsAnExtension) {
  // The pattern has nothing after its dot, so an empty extension would match it by plain
  // comparison; CanLoad must still say no.
  TFilterOnly l("Odd (*.)|*.", "");
  EXPECT_FALSE(l.CanLoad(""));
  EXPECT_FALSE(l.CanLoad("PCX"));
}

TEST(BitmapLoaders, BuiltinRegistrationIsInOrderAndOnce) {
  RegisterBuiltinLoaders();
  const int count = BitmapLoaders().Count();
  RegisterBuiltinLoaders();
  EXPECT_EQ(BitmapLoaders().Count(), count);
  ASSERT_GE(count, 1);
  EXPECT_EQ(BitmapLoaders().Loaders()[0], &PCXLoader());
  EXPECT_EQ(&FindLoader("pcx"), &PCXLoader());
}

TEST(BitmapLoaders, RealFilterListsCarryTheBuiltinEntries) {
  RegisterBuiltinLoaders();
  const std::string load = LoadFilterList("Known image formats");
  EXPECT_EQ(load.rfind("Known image formats (", 0), 0u);
  // The bars on both sides make sure that a whole entry is found, not the tail of a longer one.
  for (const char* entry : {"|Windows bitmap (*.bmp)|*.bmp|", "|Zsoft Paintbrush (*.pcx)|*.pcx|",
                            "|Joint Picture Expert Group (*.jpg,*.jpeg,*.jpe)|*.jpg;*.jpeg;*.jpe|"})
    EXPECT_NE(load.find(entry), std::string::npos) << entry;
  EXPECT_NE(load.find("*.jpg;*.jpeg;*.jpe"), std::string::npos);
  EXPECT_EQ(load.back(), '|');
  const std::string save = SaveFilterList();
  EXPECT_NE(save.find("Joint Picture Expert Group (*.jpg)|*.jpg"), std::string::npos);
  // "*.jpe" is also the start of "*.jpeg", so this one search rules out both patterns.
  EXPECT_EQ(save.find("*.jpe"), std::string::npos);
  EXPECT_NE(save.back(), '|');
}

}  // namespace
}  // namespace tweenix
