/*
 * Checks that a colour map survives a trip through a file and through a memory stream as a bare
 * table of 256 bytes. The fixture's own helpers read and write the raw bytes on disk, so an error
 * that SaveMap and LoadMap shared would still show. Wrong lengths and a missing file must raise
 * EInOutError, and a refused file or a short stream must leave the prefilled map as it was.
 */
#include "imaging/color_map_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/mem_stream.h"

namespace tweenix {
namespace {

class ColorMapFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep parallel runs from sharing a directory, and so from
    // deleting each other's files in TearDown.
    dir_ = std::filesystem::temp_directory_path() /
           ("tweenix_colmap_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const char* name) const { return (dir_ / name).string(); }

  void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  static std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators do not skip white space, so bytes such as 32 or 10 are kept and the
    // size is the true file length.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  static TColorMap Sample() {
    TColorMap map;
    // 7 is odd, so the 256 values are a permutation of 0 to 255: entry 0 is 3 and entry 255 is
    // 1788 & 255 = 252. A shifted or reversed table cannot equal this one.
    for (int v = 0; v < 256; ++v) map[v] = static_cast<uint8_t>((v * 7 + 3) & 255);
    return map;
  }

  std::filesystem::path dir_;
};

TEST_F(ColorMapFileTest, SaveWritesTheBareTableAndLoadReadsItBack) {
  const std::string path = Path("curve.col");
  SaveMap(Sample(), path);
  const std::vector<uint8_t> bytes = ReadBytes(path);
  ASSERT_EQ(bytes.size(), 256u);
  EXPECT_EQ(bytes[0], 3);  // entry 0 first, no header
  EXPECT_EQ(bytes[255], (255 * 7 + 3) & 255);

  TColorMap loaded;
  loaded.fill(0);
  LoadMap(loaded, path);
  EXPECT_EQ(loaded, Sample());
}

TEST_F(ColorMapFileTest, SaveReplacesALongerFile) {
  const std::string path = Path("old.col");
  // Overwriting in place without truncating would leave the size at 1000.
  WriteBytes(path, std::vector<uint8_t>(1000, 9));
  SaveMap(Sample(), path);
  EXPECT_EQ(ReadBytes(path).size(), 256u);
}

TEST_F(ColorMapFileTest, FilesOfAnyOtherLengthAreRefused) {
  // 0 is the empty file; 255 and 257 lie one byte either side of the accepted length.
  for (size_t size : {size_t{0}, size_t{100}, size_t{255}, size_t{257}, size_t{300}}) {
    const std::string path = Path("wrong.col");
    WriteBytes(path, std::vector<uint8_t>(size, 1));
    TColorMap map;
    map.fill(42);
    try {
      LoadMap(map, path);
      ADD_FAILURE() << "a file of " << size << " bytes was accepted";
    } catch (const EInOutError& e) {
      EXPECT_NE(std::string(e.what()).find(std::to_string(size) + " bytes"), std::string::npos)
          << e.what();
      EXPECT_NE(std::string(e.what()).find("wrong.col"), std::string::npos) << e.what();
    }
    EXPECT_EQ(map[0], 42) << "the map changed on a refused file of " << size << " bytes";
  }
}

TEST_F(ColorMapFileTest, AMissingFileNamesTheFile) {
  TColorMap map;
  try {
    LoadMap(map, Path("missing.col"));
    ADD_FAILURE() << "no error for a missing file";
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("missing.col"), std::string::npos) << e.what();
  }
}

TEST_F(ColorMapFileTest, StreamsCarryExactly256Bytes) {
  TMemStream stream;
  WriteMap(Sample(), stream);
  EXPECT_EQ(stream.Size(), 256);
  stream.Seek(0);
  TColorMap map;
  ReadMap(map, stream);
  EXPECT_EQ(map, Sample());

  // A short stream fails even when the caller allowed short reads; the map keeps its
  // entries.
  TMemStream shortStream;
  const std::vector<uint8_t> bytes(100, 5);
  shortStream.Write(bytes.data(), 100);
  shortStream.Seek(0);
  shortStream.SetExactTransfer(false);
  map.fill(42);
  EXPECT_THROW(ReadMap(map, shortStream), EInOutError);
  EXPECT_EQ(map[0], 42);
  EXPECT_FALSE(shortStream.ExactTransfer);  // the caller's setting comes back
}

}  // namespace
}  // namespace tweenix
