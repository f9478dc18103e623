#include "formats/bitmap_loaders.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/file_stream.h"
#include "foundation/linear_bitmap.h"
#include "foundation/mem_stream.h"
#include "picture_oracles.h"

namespace tweenix {
namespace {

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// Points TMPDIR at a fresh folder for one test so that leftovers can be seen.
class BitmapLoaderDefaults : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tweenix-loader-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    const char* old = std::getenv("TMPDIR");
    oldTmp_ = old ? old : "";
    hadTmp_ = old != nullptr;
    setenv("TMPDIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (hadTmp_)
      setenv("TMPDIR", oldTmp_.c_str(), 1);
    else
      unsetenv("TMPDIR");
    for (const auto& n : ListDir(dir_)) std::remove((dir_ + "/" + n).c_str());
    rmdir(dir_.c_str());
  }
  std::string dir_, oldTmp_;
  bool hadTmp_ = false;
};

// Works on files only, like a plug-in: the stream operations stay the defaults.
class TFileOnly : public TBitmapLoader {
 public:
  std::string GetLoadFilter() override { return "Test (*.tst)|*.tst"; }
  void LoadFromFile(const std::string& FileName, const std::string& Ext, TLinearBitmap& Bitmap) override {
    seenName = FileName;
    seenExt = Ext;
    struct stat st {};
    ASSERT_EQ(stat(FileName.c_str(), &st), 0);
    seenMode = st.st_mode & 0777;
    seenBytes = testing::ReadFileBytes(FileName);
    if (fail) throw ELinearBitmap("refused");
    Bitmap.New(static_cast<int>(seenBytes.size()), 1, pf8bit);
  }
  void SaveToFile(const std::string& FileName, const std::string&, const TLinearBitmap& Bitmap) override {
    seenName = FileName;
    std::ofstream out(FileName, std::ios::binary);
    out << "W=" << Bitmap.Width;
    if (fail) throw ELinearBitmap("refused");
  }
  bool fail = false;
  std::string seenName, seenExt;
  mode_t seenMode = 0;
  std::vector<uint8_t> seenBytes;
};

// Works on streams only, like the built-in handlers: the file operations stay the defaults.
class TStreamOnly : public TBitmapLoader {
 public:
  std::string GetLoadFilter() override { return "Test (*.tst)|*.tst"; }
  void LoadFromStream(TBaseStream& Stream, const std::string&, TLinearBitmap& Bitmap) override {
    uint8_t w = 0;
    Stream.Read(&w, 1);
    Bitmap.New(w, 1, pf8bit);
  }
  void SaveToStream(TBaseStream& Stream, const std::string&, const TLinearBitmap& Bitmap) override {
    const uint8_t w = static_cast<uint8_t>(Bitmap.Width);
    Stream.Write("PART", 4);
    if (fail) throw ELinearBitmap("refused");
    Stream.Write(&w, 1);
  }
  bool fail = false;
};

TEST_F(BitmapLoaderDefaults, LoadFromStreamGoesThroughATemporaryFileThatIsRemoved) {
  TFileOnly loader;
  TMemStream source;
  source.Write("hello", 5);
  source.Seek(0);
  TLinearBitmap bmp;
  loader.LoadFromStream(source, "TST", bmp);
  EXPECT_EQ(bmp.Width, 5);
  EXPECT_EQ(loader.seenBytes, (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(loader.seenExt, "TST");
  EXPECT_EQ(loader.seenName.rfind(dir_ + "/", 0), 0u) << loader.seenName;
  EXPECT_EQ(loader.seenName.substr(loader.seenName.size() - 4), ".TST");
  EXPECT_EQ(loader.seenMode & 077, 0u) << "others must not read the temporary copy";
  EXPECT_TRUE(source.ExactTransfer) << "the flag is given back";
  EXPECT_TRUE(ListDir(dir_).empty());
}

TEST_F(BitmapLoaderDefaults, TemporaryFileIsRemovedWhenTheHandlerFails) {
  TFileOnly loader;
  loader.fail = true;
  TMemStream source;
  source.Write("abc", 3);
  source.Seek(0);
  TLinearBitmap bmp;
  EXPECT_THROW(loader.LoadFromStream(source, "TST", bmp), ELinearBitmap);
  EXPECT_TRUE(source.ExactTransfer);
  EXPECT_TRUE(ListDir(dir_).empty());

  TMemStream dest;
  TLinearBitmap pic(7, 2, pf24bit);
  EXPECT_THROW(loader.SaveToStream(dest, "TST", pic), ELinearBitmap);
  EXPECT_TRUE(ListDir(dir_).empty());
}

TEST_F(BitmapLoaderDefaults, SaveToStreamCopiesTheWrittenFile) {
  TFileOnly loader;
  TMemStream dest;
  TLinearBitmap pic(7, 2, pf24bit);
  loader.SaveToStream(dest, "TST", pic);
  const auto bytes = dest.ToBytes();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "W=7");
  EXPECT_NE(loader.seenName.find(".TST"), std::string::npos);
  EXPECT_TRUE(ListDir(dir_).empty());
}

TEST_F(BitmapLoaderDefaults, TwoTemporaryNamesDiffer) {
  TFileOnly a, b;
  TMemStream s1, s2;
  s1.Write("x", 1);
  s1.Seek(0);
  s2.Write("y", 1);
  s2.Seek(0);
  TLinearBitmap bmp;
  a.LoadFromStream(s1, "TST", bmp);
  b.LoadFromStream(s2, "TST", bmp);
  EXPECT_NE(a.seenName, b.seenName);
}

TEST_F(BitmapLoaderDefaults, FileOperationsWrapTheStreamOperations) {
  TStreamOnly loader;
  const std::string name = dir_ + "/pic.tst";
  TLinearBitmap pic(9, 1, pf8bit);
  loader.SaveToFile(name, "TST", pic);
  EXPECT_EQ(testing::ReadFileBytes(name), (std::vector<uint8_t>{'P', 'A', 'R', 'T', 9}));
  TStreamOnly reader;
  TLinearBitmap back;
  std::ofstream(name, std::ios::binary) << '\x04';
  reader.LoadFromFile(name, "TST", back);
  EXPECT_EQ(back.Width, 4);
  EXPECT_THROW(reader.LoadFromFile(dir_ + "/missing.tst", "TST", back), EInOutError);
  try {
    loader.SaveToFile(dir_ + "/no/such/folder/pic.tst", "TST", pic);
    ADD_FAILURE() << "saved into a missing folder";
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("/no/such/folder/pic.tst"), std::string::npos) << e.what();
  }
}

TEST_F(BitmapLoaderDefaults, FailedSaveKeepsTheOldFile) {
  TStreamOnly loader;
  const std::string name = dir_ + "/keep.tst";
  std::ofstream(name, std::ios::binary) << "GOOD";
  chmod(name.c_str(), 0640);
  loader.fail = true;
  TLinearBitmap pic(9, 1, pf8bit);
  EXPECT_THROW(loader.SaveToFile(name, "TST", pic), ELinearBitmap);
  EXPECT_EQ(testing::ReadFileBytes(name), (std::vector<uint8_t>{'G', 'O', 'O', 'D'}));
  EXPECT_EQ(ListDir(dir_), std::vector<std::string>{"keep.tst"});

  loader.fail = false;
  loader.SaveToFile(name, "TST", pic);
  EXPECT_EQ(testing::ReadFileBytes(name).size(), 5u);
  struct stat st {};
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "a replaced file keeps its permissions";
}

}  // namespace
}  // namespace tweenix
