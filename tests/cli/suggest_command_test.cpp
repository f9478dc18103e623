#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/imgproc.hpp>
#include <random>
#include <sstream>

#include "cli_runner.h"
#include "project/anim_def.h"
#include "project/project_file.h"
#include "project/triangulation.h"

namespace tweenix {
namespace {

class SuggestCommand : public testing::CliTest {
 protected:
  // A scene of soft blobs; picture 2 shows it moved by (DX, DY).
  void SavePair(int DX, int DY) {
    const int w = 640, h = 480;
    cv::Mat scene(h + 40, w + 40, CV_8UC3, cv::Scalar(70, 110, 150));
    std::mt19937 rng(11);
    for (int i = 0; i < 500; ++i) {
      const cv::Point c(static_cast<int>(rng() % scene.cols), static_cast<int>(rng() % scene.rows));
      const int r = 3 + static_cast<int>(rng() % 14);
      cv::ellipse(scene, c, cv::Size(r, r / 2 + 2), static_cast<double>(rng() % 180), 0, 360,
                  cv::Scalar(rng() % 256, rng() % 256, rng() % 256), cv::FILLED, cv::LINE_AA);
    }
    for (int image : {1, 2}) {
      TLinearBitmap b(w, h, pf24bit);
      const int ox = image == 1 ? 20 : 20 - DX, oy = image == 1 ? 20 : 20 - DY;
      scene(cv::Rect(ox, oy, w, h))
          .copyTo(cv::Mat(h, w, CV_8UC3, b.Map.get(), static_cast<size_t>(b.BytesPerLine)));
      b.SaveToFile(Path(image == 1 ? "a.bmp" : "b.bmp"));
    }
    ASSERT_EQ(Cli({"project", "new", "--image1", Path("a.bmp"), "--image2", Path("b.bmp"),
                   "--corners", "-o", Path("p.twx")}),
              0)
        << err_;
  }

  struct Line {
    int X1, Y1, X2, Y2;
    double Score;
  };
  static std::vector<Line> Lines(const std::string& Text, std::string& First) {
    std::istringstream in(Text);
    std::getline(in, First);
    std::vector<Line> lines;
    std::string row;
    while (std::getline(in, row)) {
      Line l{};
      EXPECT_EQ(std::sscanf(row.c_str(), "%d,%d,%d,%d %lf", &l.X1, &l.Y1, &l.X2, &l.Y2, &l.Score),
                5)
          << row;
      lines.push_back(l);
    }
    return lines;
  }
};

TEST_F(SuggestCommand, PrintsPairsThatFollowTheMovedScene) {
  SavePair(7, -4);
  ASSERT_EQ(Cli({"suggest", Path("p.twx")}), 0) << err_;
  std::string first;
  const std::vector<Line> lines = Lines(out_, first);
  ASSERT_GE(lines.size(), 30u);
  EXPECT_EQ(first, std::to_string(lines.size()) + " suggested point pairs");
  for (const Line& l : lines) {
    EXPECT_NEAR(l.X2 - l.X1, 7, 1) << l.X1 << "," << l.Y1;
    EXPECT_NEAR(l.Y2 - l.Y1, -4, 1) << l.X1 << "," << l.Y1;
    EXPECT_GE(l.Score, 0.7);
    EXPECT_LE(l.Score, 1.0);
  }
  // The same pairs as JSON, with their scores.
  ASSERT_EQ(Cli({"suggest", Path("p.twx"), "--json"}), 0) << err_;
  EXPECT_EQ(out_.rfind("{\"suggestions\": [{\"x1\": ", 0), 0u) << out_;
  size_t count = 0;
  for (size_t at = out_.find("\"score\": "); at != std::string::npos;
       at = out_.find("\"score\": ", at + 1))
    ++count;
  EXPECT_EQ(count, lines.size());
  char first_pair[96];
  std::snprintf(first_pair, sizeof first_pair, "{\"x1\": %d, \"y1\": %d, \"x2\": %d, \"y2\": %d, ",
                lines[0].X1, lines[0].Y1, lines[0].X2, lines[0].Y2);
  EXPECT_NE(out_.find(first_pair), std::string::npos) << out_;
}

TEST_F(SuggestCommand, WritesACopyWithThePairsAdded) {
  SavePair(-5, 3);
  ASSERT_EQ(
      Cli({"suggest", Path("p.twx"), "--max", "12", "--min-distance", "40", "-o", Path("out.twx")}),
      0)
      << err_;
  std::string first;
  const std::vector<Line> lines = Lines(out_, first);
  ASSERT_GT(lines.size(), 3u);
  ASSERT_LE(lines.size(), 12u);
  TAnimDef def;
  const TProjectImages names = LoadAnimDef(def, Path("out.twx"));
  EXPECT_EQ(names.StoredName1, "a.bmp");
  EXPECT_EQ(names.StoredName2, "b.bmp");
  ASSERT_EQ(def.PointCount, 4 + static_cast<int>(lines.size()));
  for (size_t i = 0; i < lines.size(); ++i) {
    const TPointPair& p = def.Point(5 + static_cast<int>(i));
    EXPECT_EQ(p, (TPointPair{lines[i].X1, lines[i].Y1, lines[i].X2, lines[i].Y2}));
    for (size_t j = 0; j < i; ++j)
      EXPECT_GE(std::hypot(lines[i].X1 - lines[j].X1, lines[i].Y1 - lines[j].Y1), 40);
  }
  EXPECT_EQ(Triangulate(def), 0);
  // The source project is untouched.
  TAnimDef source;
  LoadAnimDef(source, Path("p.twx"));
  EXPECT_EQ(source.PointCount, 4);
}

TEST_F(SuggestCommand, AFlatPictureGivesNoSuggestionAndSaysSo) {
  for (const char* name : {"a.bmp", "b.bmp"}) {
    TLinearBitmap flat(300, 200, pf24bit);
    flat.Clear(0x336699);
    flat.SaveToFile(Path(name));
  }
  ASSERT_EQ(Cli({"project", "new", "--image1", Path("a.bmp"), "--image2", Path("b.bmp"), "-o",
                 Path("p.twx")}),
            0);
  ASSERT_EQ(Cli({"suggest", Path("p.twx"), "-o", Path("out.twx")}), 0) << err_;
  EXPECT_EQ(out_,
            "No matching spots were found. Suggestions need the same subject in both pictures, or "
            "a few point pairs placed by hand first.\n");
  ASSERT_EQ(Cli({"suggest", Path("p.twx"), "--json"}), 0) << err_;
  EXPECT_EQ(out_,
            "{\"suggestions\": [], \"message\": \"No matching spots were found. Suggestions need "
            "the same subject in both pictures, or a few point pairs placed by hand first.\"}\n");
  TAnimDef def;
  LoadAnimDef(def, Path("out.twx"));
  EXPECT_EQ(def.PointCount, 0);
}

TEST_F(SuggestCommand, RefusesWhatItCannotUse) {
  SavePicture("a.bmp", 120, 90, 1);
  ASSERT_EQ(Cli({"project", "new", "--image1", Path("a.bmp"), "--type", "2", "-o", Path("w.twx")}),
            0)
      << err_;
  const struct {
    std::vector<std::string> Args;
    const char* Message;
  } cases[] = {
      {{"suggest", Path("w.twx")}, "the project names no picture 2"},
      {{"suggest", Path("missing.twx")}, "missing.twx"},
      {{"suggest", Path("w.twx"), "--max", "0"}, "--max"},
      {{"suggest", Path("w.twx"), "--max", "801"}, "--max"},
      {{"suggest", Path("w.twx"), "--min-distance", "x"}, "--min-distance"},
      {{"suggest"}, "suggest"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(Cli(c.Args), 0) << c.Message;
    EXPECT_NE(err_.find(c.Message), std::string::npos) << err_;
    EXPECT_EQ(out_, "");
  }
}

// A project at the pair limit has no room for a suggestion: it says so, rather than that
// the pictures match nothing, and writes no copy.
TEST_F(SuggestCommand, AFullProjectSaysThatItHasNoRoom) {
  SavePair(6, -4);
  TAnimDef def;
  const TProjectImages names = LoadAnimDef(def, Path("p.twx"));
  for (int i = def.PointCount; i < MaxPoints; ++i) {
    const int x = 10 + (i % 40) * 15, y = 10 + (i / 40) * 22;
    def.SetPoint(def.AddPoint(x, y), 2, x + 6, y - 4);
  }
  ASSERT_EQ(def.PointCount, MaxPoints);
  SaveAnimDef(def, Path("full.twx"), names.StoredName1, names.StoredName2);
  EXPECT_NE(Cli({"suggest", Path("full.twx"), "-o", Path("out.twx")}), 0);
  EXPECT_NE(err_.find("Point limit exceeded (800)"), std::string::npos) << err_;
  EXPECT_EQ(out_, "");
  EXPECT_FALSE(std::filesystem::exists(Path("out.twx")));
}

}  // namespace
}  // namespace tweenix
