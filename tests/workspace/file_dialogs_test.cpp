/*
 * Tests the helpers behind the file dialogs without opening one: the start folder, the filter
 * entries and the suffix proposed for saving. The folder test runs under ScratchHome, so its
 * results depend on folders it makes itself and not on the user's. The filter and suffix tests
 * register the builtin loaders first, because the list of known formats comes from them.
 */
#include "workspace/file_dialogs.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "formats/bitmap_loaders.h"
#include "formats/builtin_loaders.h"
#include "foundation/texts.h"

namespace tweenix {
namespace {

// HOME pointed at a scratch folder for the life of a test.
class ScratchHome {
 public:
  // The old value is read in the initialiser list, before the body replaces it, so the destructor
  // can put it back.
  ScratchHome() : old_(qgetenv("HOME")) { qputenv("HOME", dir_.path().toUtf8()); }
  ~ScratchHome() { qputenv("HOME", old_); }
  QString Path() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
  QByteArray old_;
};

TEST(FileDialogs, StartFolderIsTheRememberedOneOrPicturesOrHome) {
  ScratchHome home;
  // With no Pictures folder the answer is the home folder itself. The second call gives another
  // result after mkdir, so the folder must be looked up anew each time.
  EXPECT_EQ(DefaultPictureFolder(), home.Path());
  ASSERT_TRUE(QDir(home.Path()).mkdir("Pictures"));
  const QString pictures = home.Path() + "/Pictures";
  EXPECT_EQ(DefaultPictureFolder(), pictures);

  QTemporaryDir remembered;
  struct Case {
    QString stored;
    QString expected;
  } cases[] = {
      {remembered.path(), remembered.path()},
      {QString(), pictures},
      {remembered.path() + "/gone", pictures},
      // Settings of older versions stored the program's own folder as the default.
      {QCoreApplication::applicationDirPath(), pictures},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StartFolder(c.stored), c.expected) << c.stored.toStdString();
}

TEST(FileDialogs, FilterEntriesHaveOneDescriptionAndEachPatternOnce) {
  // The JPEG patterns "*.jpg;*.JPG;*.jpeg" differ partly in case only and shrink to "(*.jpg
  // *.jpeg)", which replaces the old bracket. "Nothing" has an empty pattern and is dropped.
  EXPECT_EQ(FilterEntries("Windows Bitmap (*.bmp)|*.bmp|JPEG (*.jpg,*.jpeg)|*.jpg;*.JPG;*.jpeg|"
                          "Nothing|"),
            (QStringList{"Windows Bitmap (*.bmp)", "JPEG (*.jpg *.jpeg)"}));
  RegisterBuiltinLoaders();
  const QStringList entries = FilterEntries(LoadFilterList(LoadStr(sKnownImageFormats)));
  ASSERT_GT(entries.size(), 3);
  EXPECT_TRUE(entries.first().startsWith("Known image formats (*."));
  for (const QString& e : entries) {
    EXPECT_EQ(e.count('('), 1) << e.toStdString();
    // Takes the text after the bracket, cuts the closing one and splits at blanks; a repeated
    // pattern would make the set smaller than the list.
    const QStringList patterns = e.section('(', 1).chopped(1).split(' ');
    EXPECT_EQ(patterns.size(), QSet<QString>(patterns.begin(), patterns.end()).size())
        << e.toStdString();
  }
  EXPECT_EQ(EntryForSuffix(entries, "GIF"), EntryForSuffix(entries, "gif"));
  // The first entry lists all known formats together, so it is skipped to prove that "jpeg" has an
  // entry of its own.
  EXPECT_GT(EntryForSuffix(entries.mid(1), "jpeg"), -1);
  EXPECT_EQ(EntryForSuffix(entries, "xyz"), -1);
  EXPECT_EQ(EntrySuffix("PNG (*.png *.mng)"), "png");
}

TEST(FileDialogs, SaveAsProposesThePicturesOwnFormatWhenItFits) {
  RegisterBuiltinLoaders();
  // Png is the fallback in three situations: a gif name on a 24-bit picture, in either case of
  // letters, a name without suffix such as "Image1", and an unknown suffix such as "xyz".
  struct Case {
    const char* name;
    TPixelFormat format;
    const char* suffix;
  } cases[] = {
      {"/p/a.gif", pf8bit, "gif"},   {"/p/a.gif", pf24bit, "png"}, {"/p/a.GIF", pf24bit, "png"},
      {"/p/a.jpg", pf24bit, "jpg"},  {"/p/a.bmp", pf8bit, "bmp"},  {"/p/a.pcx", pf24bit, "pcx"},
      {"/p/Image1", pf24bit, "png"}, {"/p/a.xyz", pf8bit, "png"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProposedSaveSuffix(c.name, c.format), c.suffix) << c.name << " " << int(c.format);
}

}  // namespace
}  // namespace tweenix
