#include "animation/sequence_export.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "formats/builtin_loaders.h"
#include "foundation/picture_limits.h"
#include "imaging/resize.h"
#include "project/project_file.h"
#include "project/project_rules.h"

namespace tweenix {
namespace {

namespace fs = std::filesystem;

// A picture whose pixels tell apart where they are and which picture they belong to.
void WritePicture(const std::string& Name, int W, int H, int Seed) {
  TLinearBitmap p;
  p.New(W, H, pf24bit);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint8_t* px = p.ScanLine(y) + 3 * x;
      px[0] = static_cast<uint8_t>(x * 7 + Seed * 60);
      px[1] = static_cast<uint8_t>(y * 11 + Seed * 30);
      px[2] = static_cast<uint8_t>((x ^ y) * 5 + Seed * 90);
    }
  p.SaveToFile(Name);
}

// An 8-bit grey picture of the same kind.
void WriteGreyPicture(const std::string& Name, int W, int H, int Seed) {
  TLinearBitmap p;
  p.New(W, H, pf8bit);
  *p.Palette = GrayPal;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) p.ScanLine(y)[x] = static_cast<uint8_t>(x * 5 + y * 3 + Seed * 70);
  p.SaveToFile(Name);
}

std::string Bytes(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool SamePixels(const TLinearBitmap& A, const TLinearBitmap& B) {
  if (A.Width != B.Width || A.Height != B.Height || A.PixelFormat != B.PixelFormat) return false;
  for (int y = 0; y < A.Height; ++y)
    if (std::memcmp(A.ScanLine(y), B.ScanLine(y), static_cast<size_t>(A.Width) * 3) != 0)
      return false;
  return true;
}

class SequenceExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterBuiltinLoaders();
    dir = fs::temp_directory_path() /
          ("tweenix_seq_" +
           std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    WritePicture(Path("a.bmp"), 40, 30, 0);
    WritePicture(Path("b.bmp"), 40, 30, 1);
    WritePicture(Path("c.bmp"), 40, 30, 2);
    WritePicture(Path("big.bmp"), 80, 30, 3);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string Path(const std::string& Name) const { return (dir / Name).string(); }

  // A morph from picture One to picture Two with corner pairs and one moved middle pair.
  std::string Project(const std::string& Name, const std::string& One, const std::string& Two,
                      int W1, int H1, int W2, int H2, int Frames, int Type = 0) {
    TAnimDef def;
    def.Frames = Frames;
    def.AnimType = Type;
    AddCornerPoints(def, W1, H1, W2, H2);
    const int middle = def.AddPoint(W1 / 2, H1 / 2);
    def.SetPoint(middle, 2, W2 / 3, H2 / 2);
    SaveAnimDef(def, Path(Name), Path(One), Path(Two));
    return Path(Name);
  }

  // A project read, checked and ready to draw, as the program runs one.
  struct TPreparedProject {
    TAnimDef Def;
    TLinearBitmap A, B;
    TRunPictures Run;
    TFrameRenderer Renderer;
  };
  static std::unique_ptr<TPreparedProject> Prepare(const std::string& Name) {
    auto p = std::make_unique<TPreparedProject>();
    const TProjectImages names = LoadAnimDef(p->Def, Name);
    p->A.LoadFromFile(names.Name1);
    p->B.LoadFromFile(names.Name2);
    const TImagePicture windows[] = {{1, &p->A}, {2, &p->B}};
    CheckAndTriangulate(p->Def, windows);
    p->Run = ChooseRunPictures(p->Def.AnimType, &p->A, &p->B);
    p->Renderer.PrepareFrames(p->Def, *p->Run.A, *p->Run.B, false);
    return p;
  }

  // A project's frames in playing order, as its own export draws them.
  std::vector<TLinearBitmap> ProjectFrames(const std::string& Name) {
    const auto project = Prepare(Name);
    TFrameRenderer& r = project->Renderer;
    std::vector<TLinearBitmap> frames;
    for (int i = 0; i <= r.LastFrame; ++i) {
      r.CurrentFrame = r.StartFrame + r.Step * i;
      r.RenderFrame();
      frames.emplace_back().Assign(r.FrameBuffer());
    }
    return frames;
  }

  // The files a project's own export writes: its renderer written by the export flow.
  std::vector<std::string> ProjectExportFiles(const std::string& Project,
                                              const std::string& Prefix) {
    TFrameExport single(ekPictureFiles, Path(Prefix + ".bmp"), {});
    const auto project = Prepare(Project);
    EXPECT_TRUE(single.Open(*project->Run.A, *project->Run.B, project->Def.Frames,
                            FrameSizeOf(project->Def)));
    single.WriteAll(project->Renderer);
    single.Finish();
    std::vector<std::string> files;
    for (int i = 0; i < single.FramesWritten; ++i) files.push_back(Bytes(single.FrameFileName(i)));
    return files;
  }

  // The sequence's frames are the projects' frames (fitted to the clip) one after the other
  // with their holds, each step's first left out where the run joins it to the step before.
  void ExpectProjectsFrames(const TSequenceRun& Run, const std::vector<std::string>& Projects) {
    std::vector<TLinearBitmap> expected;
    for (size_t s = 0; s < Projects.size(); ++s) {
      const auto frames = ProjectFrames(Projects[s]);
      auto fit = [&](const TLinearBitmap& f) {
        return FitFrame(f, Run.Width, Run.Height, Run.Background);
      };
      for (size_t i = Run.Steps[s].SkipFirst ? 1 : 0; i < frames.size(); ++i)
        expected.push_back(fit(frames[i]));
      for (int h = 0; h < Run.Steps[s].Hold; ++h) expected.push_back(fit(frames.back()));
    }
    const auto frames = SequenceFrames(Run);
    ASSERT_EQ(frames.size(), expected.size());
    ASSERT_EQ(Run.FrameCount(), static_cast<int>(expected.size()));
    for (size_t i = 0; i < frames.size(); ++i)
      EXPECT_TRUE(SamePixels(frames[i], expected[i])) << "frame " << i;
  }

  static std::vector<TLinearBitmap> SequenceFrames(const TSequenceRun& Run, bool Loop = false) {
    std::vector<TLinearBitmap> frames;
    Run.Render(Loop, [&](const TLinearBitmap& f) {
      frames.emplace_back().Assign(f);
      return true;
    });
    return frames;
  }

  fs::path dir;
};

TEST_F(SequenceExportTest, SharedMiddlePictureIsNotRepeated) {
  TSequence s;
  s.Steps = {{Project("ab.twx", "a.bmp", "b.bmp", 40, 30, 40, 30, 5), 0},
             {Project("bc.twx", "b.bmp", "c.bmp", 40, 30, 40, 30, 4), 0}};
  const TSequenceRun run(s, Path("s.twxs"));
  const auto one = ProjectFrames(Path("ab.twx")), two = ProjectFrames(Path("bc.twx"));
  ASSERT_EQ(one.size(), 5u);
  ASSERT_EQ(two.size(), 4u);
  EXPECT_FALSE(run.Steps[0].SkipFirst);
  EXPECT_TRUE(run.Steps[1].SkipFirst);
  const auto frames = SequenceFrames(run);
  ASSERT_EQ(frames.size(), 8u);
  ASSERT_EQ(run.FrameCount(), 8);
  for (size_t i = 0; i < 5; ++i) EXPECT_TRUE(SamePixels(frames[i], one[i])) << "frame " << i;
  for (size_t i = 1; i < 4; ++i) EXPECT_TRUE(SamePixels(frames[4 + i], two[i])) << "step 2, " << i;
  for (int i : {0, 4, 5, 7}) EXPECT_TRUE(SamePixels(run.RenderFrame(i), frames[size_t(i)])) << i;
  EXPECT_THROW(run.RenderFrame(8), Exception);
}

TEST_F(SequenceExportTest, StepsNotJoinedKeepEveryFrame) {
  // Step 2 starts on picture a, which step 1 did not end on.
  TSequence s;
  s.Steps = {{Project("ab.twx", "a.bmp", "b.bmp", 40, 30, 40, 30, 3), 0},
             {Project("ac.twx", "a.bmp", "c.bmp", 40, 30, 40, 30, 3), 0}};
  const TSequenceRun run(s, Path("s.twxs"));
  EXPECT_FALSE(run.Steps[1].SkipFirst);
  const auto frames = SequenceFrames(run);
  ASSERT_EQ(frames.size(), 6u);
  EXPECT_TRUE(SamePixels(frames[3], ProjectFrames(Path("ac.twx"))[0]));
}

TEST_F(SequenceExportTest, HoldsRepeatTheEndFrame) {
  TSequence s;
  s.Steps = {{Project("ab.twx", "a.bmp", "b.bmp", 40, 30, 40, 30, 3), 2},
             {Project("bc.twx", "b.bmp", "c.bmp", 40, 30, 40, 30, 3), 1}};
  const TSequenceRun run(s, Path("s.twxs"));
  const auto one = ProjectFrames(Path("ab.twx")), two = ProjectFrames(Path("bc.twx"));
  const auto frames = SequenceFrames(run);
  // 3 + 2 held, then 2 (the shared first left out) + 1 held.
  ASSERT_EQ(frames.size(), 8u);
  for (size_t i : {2u, 3u, 4u}) EXPECT_TRUE(SamePixels(frames[i], one[2])) << i;
  EXPECT_TRUE(SamePixels(frames[5], two[1]));
  EXPECT_TRUE(SamePixels(frames[6], two[2]));
  EXPECT_TRUE(SamePixels(frames[7], two[2]));
  EXPECT_FALSE(SamePixels(frames[4], frames[5]));
}

TEST_F(SequenceExportTest, LoopRunsBackWithoutRepeatingTheEnds) {
  TSequence s;
  s.Steps = {{Project("ab.twx", "a.bmp", "b.bmp", 40, 30, 40, 30, 3), 1},
             {Project("bc.twx", "b.bmp", "c.bmp", 40, 30, 40, 30, 3), 0}};
  const TSequenceRun run(s, Path("s.twxs"));
  const auto forward = SequenceFrames(run);
  const auto loop = SequenceFrames(run, true);
  ASSERT_EQ(forward.size(), 6u);
  ASSERT_EQ(loop.size(), 2 * forward.size() - 2);
  for (size_t i = 0; i < loop.size(); ++i) {
    const size_t expected = i < forward.size() ? i : 2 * forward.size() - 2 - i;
    EXPECT_TRUE(SamePixels(loop[i], forward[expected])) << i;
  }
}

TEST_F(SequenceExportTest, StepOfAnotherSizeIsFittedAndCentred) {
  TSequence s;
  s.Background = 0x0000FF;  // red
  s.Steps = {{Project("ab.twx", "a.bmp", "b.bmp", 40, 30, 40, 30, 3), 0},
             {Project("wide.twx", "big.bmp", "big.bmp", 80, 30, 80, 30, 3), 0}};
  const TSequenceRun run(s, Path("s.twxs"));
  EXPECT_EQ(run.Width, 40);
  EXPECT_EQ(run.Height, 30);
  EXPECT_EQ(run.Steps[1].Width, 80);
  const auto frames = SequenceFrames(run);
  ASSERT_EQ(frames.size(), 6u);
  const auto wide = ProjectFrames(Path("wide.twx"));
  TLinearBitmap half;
  InterpolateResizeTo(wide[0], half, 40, 15);
  const TLinearBitmap& f = frames[3];
  ASSERT_EQ(f.Width, 40);
  ASSERT_EQ(f.Height, 30);
  // 80 x 30 halves to 40 x 15, seven and a half lines above and below on the background.
  for (int y = 0; y < 30; ++y) {
    const bool inside = y >= 7 && y < 22;
    for (int x = 0; x < 40; x += 13) {
      const uint8_t* px = f.ScanLine(y) + 3 * x;
      if (inside) {
        EXPECT_EQ(std::memcmp(px, half.ScanLine(y - 7) + 3 * x, 3), 0) << x << "," << y;
      } else {
        EXPECT_EQ(px[0], 0) << y;    // blue
        EXPECT_EQ(px[2], 255) << y;  // red
      }
    }
  }
}

TEST_F(SequenceExportTest, FitFrameKeepsProportionsAndPassesItsOwnSize) {
  TLinearBitmap frame;
  frame.New(20, 40, pf24bit);
  frame.Clear(0x00FF00);
  struct Case {
    int w, h, dx, dy, fw, fh;
  } cases[] = {{20, 40, 0, 0, 20, 40},
               {40, 40, 10, 0, 20, 40},
               {30, 20, 10, 0, 10, 20},
               {10, 80, 0, 30, 10, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const TLinearBitmap fit = FitFrame(frame, c.w, c.h, 0x000000);
    ASSERT_EQ(fit.Width, c.w);
    ASSERT_EQ(fit.Height, c.h);
    auto green = [&](int x, int y) { return fit.ScanLine(y)[3 * x + 1] == 0xFF; };
    EXPECT_TRUE(green(c.dx, c.dy));
    EXPECT_TRUE(green(c.dx + c.fw - 1, c.dy + c.fh - 1));
    if (c.dx > 0) {
      EXPECT_FALSE(green(c.dx - 1, c.dy));
    }
    if (c.dy > 0) {
      EXPECT_FALSE(green(c.dx, c.dy - 1));
    }
    if (c.dx + c.fw < c.w) {
      EXPECT_FALSE(green(c.dx + c.fw, c.dy));
    }
  }
}

TEST_F(SequenceExportTest, ExportWritesTheSameFilesAsTheProjectsDo) {
  TSequence s;
  s.Steps = {{Project("ab.twx", "a.bmp", "b.bmp", 40, 30, 40, 30, 4), 0},
             {Project("bc.twx", "b.bmp", "c.bmp", 40, 30, 40, 30, 3), 0}};
  const TSequenceRun run(s, Path("s.twxs"));
  TFrameExport seq(ekPictureFiles, Path("seq.bmp"), {});
  ASSERT_TRUE(ExportSequence(run, seq));
  EXPECT_EQ(seq.FramesWritten, 6);
  std::vector<std::string> expected;
  for (const char* project : {"ab.twx", "bc.twx"}) {
    const auto files = ProjectExportFiles(Path(project), std::string(project).substr(0, 2) + "_");
    ASSERT_EQ(files.size(), ProjectFrames(Path(project)).size());
    expected.insert(expected.end(), files.begin() + (expected.empty() ? 0 : 1), files.end());
  }
  ASSERT_EQ(expected.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_FALSE(expected[size_t(i)].empty());
    EXPECT_EQ(Bytes(seq.FrameFileName(i)), expected[size_t(i)]) << "frame " << i;
  }
}

TEST_F(SequenceExportTest, GreyStepsWriteTheGreyFramesTheirProjectsWrite) {
  for (const char* name : {"ga.bmp", "gb.bmp", "gc.bmp"})
    WriteGreyPicture(Path(name), 40, 30, name[1] - 'a');
  TSequence s;
  s.Background = 0x0000FF;  // red, which shows nowhere: every step has the clip's size
  s.Steps = {{Project("gab.twx", "ga.bmp", "gb.bmp", 40, 30, 40, 30, 4), 0},
             {Project("gbc.twx", "gb.bmp", "gc.bmp", 40, 30, 40, 30, 3), 1}};
  const TSequenceRun run(s, Path("s.twxs"));
  EXPECT_TRUE(run.Grey);
  TFrameExport seq(ekPictureFiles, Path("seq.bmp"), {});
  ASSERT_TRUE(ExportSequence(run, seq));
  ASSERT_EQ(seq.FramesWritten, 7);
  auto expected = ProjectExportFiles(Path("gab.twx"), "gab_");
  const auto two = ProjectExportFiles(Path("gbc.twx"), "gbc_");
  ASSERT_EQ(two.size(), 3u);
  expected.insert(expected.end(), two.begin() + 1, two.end());
  expected.push_back(two.back());  // held
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(Bytes(seq.FrameFileName(i)), expected[size_t(i)]) << "frame " << i;
    TLinearBitmap frame;
    frame.LoadFromFile(seq.FrameFileName(i));
    EXPECT_EQ(frame.PixelFormat, pf8bit) << "frame " << i;
  }
}

TEST_F(SequenceExportTest, GreyAndColourStepsGiveColourFramesForAll) {
  WriteGreyPicture(Path("ga.bmp"), 40, 30, 0);
  WriteGreyPicture(Path("gb.bmp"), 40, 30, 1);
  TSequence s;
  s.Steps = {{Project("gab.twx", "ga.bmp", "gb.bmp", 40, 30, 40, 30, 3), 0},
             {Project("bc.twx", "b.bmp", "c.bmp", 40, 30, 40, 30, 3), 0}};
  const TSequenceRun run(s, Path("s.twxs"));
  EXPECT_FALSE(run.Grey);
  TFrameExport seq(ekPictureFiles, Path("seq.bmp"), {});
  ASSERT_TRUE(ExportSequence(run, seq));
  ASSERT_EQ(seq.FramesWritten, 6);
  std::vector<TLinearBitmap> expected = ProjectFrames(Path("gab.twx"));
  for (auto& frame : ProjectFrames(Path("bc.twx"))) expected.push_back(std::move(frame));
  for (int i = 0; i < 6; ++i) {
    TLinearBitmap frame;
    frame.LoadFromFile(seq.FrameFileName(i));
    EXPECT_EQ(frame.PixelFormat, pf24bit) << "frame " << i;
    EXPECT_TRUE(SamePixels(frame, expected[size_t(i)])) << "frame " << i;
  }
}

TEST_F(SequenceExportTest, GreyClipOnlyWhereNoColourShowsAroundAFittedStep) {
  WriteGreyPicture(Path("ga.bmp"), 40, 30, 0);
  WriteGreyPicture(Path("gb.bmp"), 40, 30, 1);
  WriteGreyPicture(Path("gwide.bmp"), 80, 30, 2);
  const std::string same = Project("gab.twx", "ga.bmp", "gb.bmp", 40, 30, 40, 30, 3);
  const std::string wide = Project("gw.twx", "gwide.bmp", "gwide.bmp", 80, 30, 80, 30, 3);
  const std::string colour = Project("ab.twx", "a.bmp", "b.bmp", 40, 30, 40, 30, 3);
  struct Case {
    const char* what;
    std::string second;
    TColor background;
    bool grey;
  } cases[] = {{"grey steps of the clip's size", same, 0x0000FF, true},
               {"a fitted grey step on red", wide, 0x0000FF, false},
               {"a fitted grey step on grey", wide, 0x808080, true},
               {"a colour step", colour, 0x808080, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSequence s;
    s.Background = c.background;
    s.Steps = {{same, 0}, {c.second, 0}};
    const TSequenceRun run(s, Path("s.twxs"));
    EXPECT_EQ(run.Grey, c.grey);
    TFrameExport seq(ekPictureFiles, Path("grey.bmp"), {});
    ASSERT_TRUE(ExportSequence(run, seq));
    TLinearBitmap last;
    last.LoadFromFile(seq.FrameFileName(seq.FramesWritten - 1));
    EXPECT_EQ(last.PixelFormat, c.grey ? pf8bit : pf24bit);
  }
}

TEST_F(SequenceExportTest, JoinLeavesOutOnlyAFrameThatShowsThePictureTheStepBeforeEndedOn) {
  fs::create_directories(dir / "other");
  fs::copy_file(Path("b.bmp"), Path("b copy.bmp"));
  WritePicture(Path("other/b.bmp"), 40, 30, 5);  // the same name, another picture
  TLinearBitmap b;
  b.LoadFromFile(Path("b.bmp"));
  b.SaveToFile(Path("b.png"));  // the same pixels in another file format
  const std::string ab = Project("ab.twx", "a.bmp", "b.bmp", 40, 30, 40, 30, 4);
  struct Case {
    const char* what;
    std::string first, second;
    bool joined;
  } cases[] = {
      {"the same file", ab, Project("bc.twx", "b.bmp", "c.bmp", 40, 30, 40, 30, 3), true},
      {"a copy under another name", ab,
       Project("b2c.twx", "b copy.bmp", "c.bmp", 40, 30, 40, 30, 3), true},
      {"the same pixels as PNG", ab, Project("pc.twx", "b.png", "c.bmp", 40, 30, 40, 30, 3), true},
      {"another picture of the same name", ab,
       Project("oc.twx", "other/b.bmp", "c.bmp", 40, 30, 40, 30, 3), false},
      {"a picture the step before began on", ab,
       Project("ac.twx", "a.bmp", "c.bmp", 40, 30, 40, 30, 3), false},
      {"a morph 2 -> 1 from it", ab,
       Project("cb.twx", "c.bmp", "b.bmp", 40, 30, 40, 30, 3, atMorph21), true},
      {"a morph of it to itself", ab, Project("bb.twx", "b.bmp", "b.bmp", 40, 30, 40, 30, 3), true},
      {"a warp that begins on it", ab,
       Project("wb.twx", "b.bmp", "c.bmp", 40, 30, 40, 30, 3, atWarp11), true},
      {"a warp that ends on it", ab, Project("wbe.twx", "b.bmp", "c.bmp", 40, 30, 40, 30, 3, 4),
       false},
      {"after a warp that ends on it", Project("wbe.twx", "b.bmp", "c.bmp", 40, 30, 40, 30, 3, 4),
       Project("bc.twx", "b.bmp", "c.bmp", 40, 30, 40, 30, 3), true},
      {"it in a larger frame", ab, Project("bbig.twx", "b.bmp", "big.bmp", 40, 30, 80, 30, 3),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSequence s;
    s.Steps = {{c.first, 1}, {c.second, 0}};
    const TSequenceRun run(s, Path("s.twxs"));
    EXPECT_FALSE(run.Steps[0].SkipFirst);
    EXPECT_EQ(run.Steps[1].SkipFirst, c.joined);
    ExpectProjectsFrames(run, {c.first, c.second});
  }
}

TEST_F(SequenceExportTest, MissingPictureInAStepIsRefusedBeforeAnythingIsWritten) {
  TSequence s;
  s.Steps = {{Project("ab.twx", "a.bmp", "b.bmp", 40, 30, 40, 30, 3), 0},
             {Project("bc.twx", "b.bmp", "gone.bmp", 40, 30, 40, 30, 3), 0}};
  {
    std::ofstream keep(Path("out.gif"));
    keep << "old clip";
  }
  try {
    const TSequenceRun run(s, Path("s.twxs"));
    TFrameExport gif(ekGIF, Path("out.gif"), {});
    ExportSequence(run, gif);
    FAIL() << "the sequence was accepted";
  } catch (const Exception& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("Step 2"), std::string::npos) << message;
    EXPECT_NE(message.find("bc.twx"), std::string::npos) << message;
    EXPECT_NE(message.find("gone.bmp"), std::string::npos) << message;
  }
  EXPECT_EQ(Bytes(Path("out.gif")), "old clip");
  EXPECT_FALSE(fs::exists(Path("out0.gif")));
}

TEST_F(SequenceExportTest, MissingOrDamagedProjectNamesTheStep) {
  {
    std::ofstream bad(Path("bad.twx"));
    bad << "not a project";
  }
  const std::string missing = Path("missing.twx");
  for (const std::string& project : {missing, Path("bad.twx")}) {
    SCOPED_TRACE(project);
    TSequence s;
    s.Steps = {{Project("ab.twx", "a.bmp", "b.bmp", 40, 30, 40, 30, 3), 0}, {project, 2}};
    try {
      TSequenceRun run(s, Path("s.twxs"));
      ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("Step 2 (" + project + "): ", 0), 0u) << message;
    }
  }
}

// A step's project or picture deleted or replaced after the check, while the clip is being
// written: a clear error naming the step, the target as it was and nothing left beside it.
TEST_F(SequenceExportTest, AStepChangedAfterTheCheckStopsTheExportCleanly) {
  WriteGreyPicture(Path("grey.bmp"), 40, 30, 4);
  const struct {
    const char* Name;
    std::function<void()> Change;
  } cases[] = {
      {"project deleted", [&] { fs::remove(Path("bc.twx")); }},
      {"fewer frames", [&] { Project("bc.twx", "b.bmp", "c.bmp", 40, 30, 40, 30, 2); }},
      {"more frames", [&] { Project("bc.twx", "b.bmp", "c.bmp", 40, 30, 40, 30, 9); }},
      {"picture of another size",
       [&] { Project("bc.twx", "b.bmp", "big.bmp", 40, 30, 80, 30, 5); }},
      {"picture deleted", [&] { fs::remove(Path("c.bmp")); }},
      {"grey pictures", [&] { Project("bc.twx", "grey.bmp", "grey.bmp", 40, 30, 40, 30, 5); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WritePicture(Path("c.bmp"), 40, 30, 2);
    TSequence s;
    s.Steps = {{Project("ab.twx", "a.bmp", "b.bmp", 40, 30, 40, 30, 5), 0},
               {Project("bc.twx", "b.bmp", "c.bmp", 40, 30, 40, 30, 5), 0},
               {Project("ca.twx", "c.bmp", "a.bmp", 40, 30, 40, 30, 5), 1}};
    {
      std::ofstream keep(Path("out.gif"));
      keep << "old clip";
    }
    const TSequenceRun run(s, Path("s.twxs"));
    ASSERT_EQ(run.FrameCount(), 14);
    TFrameExport gif(ekGIF, Path("out.gif"), {});
    bool changed = false;
    try {
      ExportSequence(run, gif, [&](int Written, int) {
        if (Written == 1 && !changed) {
          changed = true;
          c.Change();
        }
      });
      ADD_FAILURE() << "the changed step was drawn";
    } catch (const Exception& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("Step 2 (" + Path("bc.twx") + "): ", 0), 0u) << message;
    }
    EXPECT_TRUE(changed);
    gif.Abandon();
    EXPECT_TRUE(Bytes(Path("out.gif")) == "old clip");
    for (const auto& entry : fs::directory_iterator(dir))
      EXPECT_EQ(entry.path().filename().string().find("out"),
                entry.path().filename() == "out.gif" ? 0u : std::string::npos)
          << entry.path();
  }
}

// The clip's size obeys the picture limit as a project's frames do: refused when the run is
// checked, before anything is drawn or written.
TEST_F(SequenceExportTest, AClipLargerThanThePictureLimitIsRefused) {
  const TScopedPictureLimit limit(1500);  // the steps' own 40 x 30 frames fit
  TSequence s;
  s.Steps = {{Project("ab.twx", "a.bmp", "b.bmp", 40, 30, 40, 30, 3), 0}};
  const struct {
    int Width, Height;
    bool Fits;
  } cases[] = {{0, 0, true}, {50, 30, true}, {50, 31, false}, {32768, 32768, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height));
    s.Width = c.Width;
    s.Height = c.Height;
    if (c.Fits) {
      EXPECT_NO_THROW(TSequenceRun(s, Path("s.twxs")));
      continue;
    }
    try {
      const TSequenceRun run(s, Path("s.twxs"));
      ADD_FAILURE() << "accepted";
    } catch (const EPictureTooLarge& e) {
      EXPECT_NE(std::string(e.what()).find("1500"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace tweenix
