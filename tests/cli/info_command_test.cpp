#include <gtest/gtest.h>

#include "../write_faults.h"
#include "cli_runner.h"

namespace tweenix {
namespace {

class InfoCommand : public testing::CliTest {};

TEST_F(InfoCommand, DescribesPicturesAndProjects) {
  SavePicture("a.bmp", 40, 30, 1);
  ASSERT_EQ(Cli({"info", Path("a.bmp")}), 0) << err_;
  EXPECT_EQ(out_, "picture 40 x 30, 24-bit\n");
  ASSERT_EQ(Cli({"info", Path("a.bmp"), "--json"}), 0);
  EXPECT_EQ(out_, "{\"kind\": \"picture\", \"width\": 40, \"height\": 30, \"format\": \"24-bit\"}\n");

  ASSERT_EQ(Cli({"project", "new", "--image1", Path("a.bmp"), "--type", "2", "--point", "1,2,3,4",
                 "--frames", "9", "--accelerate", "-o", Path("p.twx")}),
            0)
      << err_;
  ASSERT_EQ(Cli({"info", Path("p.twx")}), 0) << err_;
  // The project has no second picture, so the image2 line ends right after its space. The whole
  // text is compared, which also pins the order of the fields.
  EXPECT_EQ(out_, "project\nimage1 " + Path("a.bmp") +
                      "\nimage2 \nframes 9\ntype 2\nantialias 0\naccelerate 1\npoints 1\n1: 1,2 3,4\n");
  ASSERT_EQ(Cli({"info", Path("p.twx"), "--json"}), 0);
  EXPECT_NE(out_.find("\"points\": [[1, 2, 3, 4]]"), std::string::npos) << out_;
  // The project file stores the picture's name relative to itself, while the text output above
  // shows the full path.
  EXPECT_NE(out_.find("\"stored_image1\": \"a.bmp\""), std::string::npos) << out_;
}

// A project in the oldest, uncompressed layout, built field by field so that any one can be
// damaged: name lengths and names, point count, points, frames, type, antialias flag.
std::string OldProject(int32_t length1, const std::string& name1, int32_t length2, int32_t count,
                       int points, bool settings) {
  std::string f;
  auto i32 = [&](int32_t v) {
    for (int shift = 0; shift < 32; shift += 8) f += static_cast<char>((v >> shift) & 0xFF);
  };
  i32(length1);
  f += name1;
  i32(length2);
  i32(count);
  for (int i = 0; i < points * 4; ++i) i32(i);
  if (settings) {
    i32(10);
    i32(0);
    f += '\1';
  }
  return f;
}

TEST_F(InfoCommand, ADamagedProjectIsNamedWithWhatIsWrong) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"negative count", OldProject(0, "", 0, -3, 0, true), "the point count -3 is negative"},
      {"long name", OldProject(6000, std::string(6000, 'n'), 0, 0, 0, true),
       "the name of image 1 is 6000 bytes long; a project allows at most 5000"},
      {"negative name", OldProject(0, "", -7, 0, 0, true),
       "the name of image 2 has a negative length (-7)"},
      {"short points", OldProject(0, "", 0, 5, 2, false), "the file ends early"},
      {"cut settings", OldProject(0, "", 0, 1, 1, false), "the file ends early"},
      {"signature", std::string("TWY\1") + std::string(40, '\0'),
       "it is not a project file (its signature or version is wrong)"},
      {"version", std::string("TWX\7") + std::string(40, '\0'),
       "it is not a project file (its signature or version is wrong)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(testing::WriteBytes(Path("bad.twx"), c.bytes));
    for (const char* command : {"info", "triangulate"}) {
      EXPECT_EQ(Cli({command, Path("bad.twx")}), 1);
      EXPECT_EQ(err_, std::string("tweenix-cli ") + command + ": Error reading \"" +
                          Path("bad.twx") + "\" - " + c.reason + "\n");
    }
  }
  // The same layout undamaged still reads.
  ASSERT_TRUE(testing::WriteBytes(Path("good.twx"), OldProject(0, "", 0, 1, 1, true)));
  ASSERT_EQ(Cli({"info", Path("good.twx")}), 0) << err_;
  EXPECT_NE(out_.find("points 1\n1: 0,1 2,3\n"), std::string::npos) << out_;
}

TEST_F(InfoCommand, ANameWithoutAFormatSaysWhatItIs) {
  SavePicture("a.bmp", 4, 4, 1);
  std::filesystem::copy_file(Path("a.bmp"), Path("noext"));
  std::filesystem::create_directories(Path("folder"));
  struct Case {
    std::string file;
    std::string message;
  } cases[] = {
      {"/dev/urandom",
       "Error opening \"/dev/urandom\" - it is a character device, not a regular "
       "file"},
      {Path("folder"),
       "Error opening \"" + Path("folder") + "\" - it is a folder, not a regular file"},
      {Path("noext"), "Unsupported file format: \"" + Path("noext") +
                          "\" has no extension, and a picture's format is known by its extension"},
      {Path("missing"), "Error opening \"" + Path("missing") + "\" - No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(Cli({"info", c.file}), 1);
    EXPECT_EQ(err_, "tweenix-cli info: " + c.message + "\n");
  }
  EXPECT_EQ(Cli({"convert", Path("a.bmp"), Path("out")}), 1);
  EXPECT_EQ(err_, "tweenix-cli convert: Unsupported file format: \"" + Path("out") +
                      "\" has no extension, and a picture's format is known by its extension\n");
  EXPECT_FALSE(std::filesystem::exists(Path("out")));
}

TEST_F(InfoCommand, UnreadableFileFails) {
  std::ofstream(Path("bad.bmp")) << "not a picture";
  EXPECT_EQ(Cli({"info", Path("bad.bmp")}), 1);
  EXPECT_FALSE(err_.empty());
  EXPECT_TRUE(out_.empty());
}

// The picture has 40 x 30 = 1200 pixels, so a limit of 1199 refuses it and 1200 lets it pass: the
// limit itself is allowed. The option works before or after the file name and with a space or an
// equals sign. A value that is no number is a usage error.
TEST_F(InfoCommand, ThePictureSizeLimitIsAnOptionOfEveryCommand) {
  TLinearBitmap a(40, 30, pf24bit);
  a.Clear(0x102030);
  a.SaveToFile(Path("a.bmp"));
  EXPECT_EQ(Cli({"info", Path("a.bmp"), "--max-pixels", "1199"}), 1);
  EXPECT_NE(err_.find("40 x 30"), std::string::npos) << err_;
  EXPECT_NE(err_.find("limit of 1199 pixels"), std::string::npos) << err_;
  EXPECT_EQ(Cli({"info", "--max-pixels=1200", Path("a.bmp")}), 0) << err_;
  EXPECT_EQ(Cli({"info", Path("a.bmp"), "--max-pixels", "many"}), 2);
}

}  // namespace
}  // namespace tweenix
