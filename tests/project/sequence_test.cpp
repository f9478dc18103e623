#include "project/sequence.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "write_faults.h"

namespace tweenix {
namespace {

namespace fs = std::filesystem;

struct DamagedCase {
  const char* name;
  std::string text;
  int line;
  const char* says;  // a piece of the message
};

TEST(SequenceFile, DamagedFilesNameTheLine) {
  const DamagedCase cases[] = {
      {"empty", "", 1, "TWEENIX SEQUENCE"},
      {"wrong header", "TWEENIX PROJECT 1\nstep 0 a.twx\n", 1, "TWEENIX SEQUENCE"},
      {"header without version", "TWEENIX SEQUENCE\nstep 0 a.twx\n", 1, "TWEENIX SEQUENCE"},
      {"unknown version", "TWEENIX SEQUENCE 2\nstep 0 a.twx\n", 1, "version 2"},
      {"unknown keyword", "TWEENIX SEQUENCE 1\nstep 0 a.twx\nspeed 4\n", 3, "\"speed\""},
      {"negative hold", "TWEENIX SEQUENCE 1\nstep -1 a.twx\n", 2, "hold \"-1\""},
      {"huge hold", "TWEENIX SEQUENCE 1\nstep 9999999 a.twx\n", 2, "hold"},
      {"step without project", "TWEENIX SEQUENCE 1\nstep 3\n", 2, "project"},
      {"size with one side", "TWEENIX SEQUENCE 1\nsize 640 0\nstep 0 a.twx\n", 2, "size"},
      {"size not a number", "TWEENIX SEQUENCE 1\nsize 64x48\nstep 0 a.twx\n", 2, "size"},
      {"size too large", "TWEENIX SEQUENCE 1\nsize 99999 10\nstep 0 a.twx\n", 2, "size"},
      {"background short", "TWEENIX SEQUENCE 1\nbackground FFF\nstep 0 a.twx\n", 2,
       "background \"FFF\""},
      {"background not hex", "TWEENIX SEQUENCE 1\n\nbackground GG0000\nstep 0 a.twx\n", 3,
       "background"},
      {"no steps", "TWEENIX SEQUENCE 1\nsize 0 0\n", 2, "no steps"},
      {"not UTF-8", "TWEENIX SEQUENCE 1\nstep 0 \xC3(.twx\n", 0, "UTF-8"},
      {"NUL byte", std::string("TWEENIX SEQUENCE 1\nstep 0 a\0.twx\n", 32), 0, "UTF-8"},
  };
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ParseSequence(c.text, "clip.twxs");
      ADD_FAILURE() << "read without error";
    } catch (const ESequenceDamaged& e) {
      EXPECT_EQ(e.Line, c.line);
      const std::string message = e.what();
      EXPECT_NE(message.find("clip.twxs"), std::string::npos) << message;
      EXPECT_NE(message.find("line " + std::to_string(c.line)), std::string::npos) << message;
      EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
  }
}

TEST(SequenceFile, ReadsWhatItWrites) {
  TSequence s;
  s.Width = 1920;
  s.Height = 1080;
  s.Background = 0x123456;  // red 56, green 34, blue 12
  s.Steps = {{"a.twx", 0}, {"sub dir/b c.twx", 7}, {"/abs/\xC3\xA4.twx", 100000}};
  const std::string text = FormatSequence(s);
  EXPECT_NE(text.find("background 563412\n"), std::string::npos) << text;
  const TSequence back = ParseSequence(text, "x.twxs");
  EXPECT_EQ(back.Width, 1920);
  EXPECT_EQ(back.Height, 1080);
  EXPECT_EQ(back.Background, 0x123456u);
  ASSERT_EQ(back.Steps.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back.Steps[i].Project, s.Steps[i].Project);
    EXPECT_EQ(back.Steps[i].Hold, s.Steps[i].Hold);
  }
}

TEST(SequenceFile, ToleratesCommentsBlankLinesAndCarriageReturns) {
  const TSequence s = ParseSequence(
      "TWEENIX SEQUENCE 1\r\n# made by hand\r\n\r\nstep 2 a.twx\r\nstep 0 b.twx\r\n", "x.twxs");
  ASSERT_EQ(s.Steps.size(), 2u);
  EXPECT_EQ(s.Steps[0].Project, "a.twx");
  EXPECT_EQ(s.Steps[0].Hold, 2);
  EXPECT_EQ(s.Steps[1].Project, "b.twx");
  EXPECT_EQ(s.Width, 0);
  EXPECT_EQ(s.Background, 0xF0F0F0u);
}

TEST(SequenceFile, StoresProjectsBesideOrBelowRelative) {
  const fs::path dir = fs::temp_directory_path() / "tweenix_sequence_test";
  fs::remove_all(dir);
  fs::create_directories(dir / "clips");
  const std::string file = (dir / "clips" / "s.twxs").string();
  TSequence s;
  s.Steps = {{(dir / "clips" / "a.twx").string(), 1},
             {(dir / "clips" / "deeper" / "b.twx").string(), 0},
             {(dir / "elsewhere.twx").string(), 0}};
  SaveSequence(s, file);
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("step 1 a.twx\n"), std::string::npos) << text;
  EXPECT_NE(text.find("step 0 deeper/b.twx\n"), std::string::npos) << text;
  EXPECT_NE(text.find("step 0 " + (dir / "elsewhere.twx").string() + "\n"), std::string::npos)
      << text;
  const TSequence back = LoadSequence(file);
  ASSERT_EQ(back.Steps.size(), 3u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(ResolvedProjectPath(back.Steps[i].Project, file), s.Steps[i].Project);
  fs::remove_all(dir);
}

TEST(SequenceFile, FailedSaveKeepsTheOldFile) {
  const fs::path dir = fs::temp_directory_path() / "tweenix_sequence_keep";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string file = (dir / "s.twxs").string();
  TSequence s;
  s.Steps = {{"a.twx", 0}};
  SaveSequence(s, file);
  const std::string old = testing::FileBytes(file);
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write |
                            fs::perms::others_write | fs::perms::all);
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  s.Steps.push_back({"b.twx", 0});
  // In a child without root, so that the read-only folder holds.
  const std::string message = testing::InChild([&] {
    if (!testing::BecomeOrdinaryUser()) return std::string("<cannot drop root>");
    try {
      SaveSequence(s, file);
      return std::string("<saved>");
    } catch (const Exception& e) {
      return std::string(e.what());
    }
  });
  fs::permissions(dir, fs::perms::owner_all);
  EXPECT_NE(message.find(file), std::string::npos) << message;
  EXPECT_EQ(testing::FileBytes(file), old);
  EXPECT_EQ(testing::FolderEntries(dir.string()), std::vector<std::string>{"s.twxs"});
  fs::remove_all(dir);
}

TEST(SequenceFile, ProjectNamesTheFileCannotHoldAreRefusedBeforeWriting) {
  const fs::path dir = fs::temp_directory_path() / "tweenix_sequence_names";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string file = (dir / "s.twxs").string();
  TSequence s;
  s.Steps = {{(dir / "a.twx").string(), 0}};
  SaveSequence(s, file);
  const std::string old = testing::FileBytes(file);
  // Each would come back as another path, or break the file at its line.
  for (const char* name : {"two\nlines.twx", "cr\r.twx", " space.twx", "\ttab.twx"}) {
    SCOPED_TRACE(name);
    TSequence bad = s;
    bad.Steps.push_back({(dir / name).string(), 0});
    try {
      SaveSequence(bad, file);
      ADD_FAILURE() << "saved";
    } catch (const EInOutError& e) {
      EXPECT_NE(std::string(e.what()).find("cannot be kept in a sequence file"), std::string::npos)
          << e.what();
    }
    EXPECT_EQ(testing::FileBytes(file), old);
  }
  // Blanks inside or at the end of a name are kept as they are.
  TSequence fine = s;
  fine.Steps.push_back({(dir / "in side .twx").string(), 3});
  SaveSequence(fine, file);
  const TSequence back = LoadSequence(file);
  ASSERT_EQ(back.Steps.size(), 2u);
  EXPECT_EQ(back.Steps[1].Project, "in side .twx");
  EXPECT_EQ(back.Steps[1].Hold, 3);
  fs::remove_all(dir);
}

TEST(SequenceFile, MissingFileIsAnError) {
  EXPECT_THROW(LoadSequence("/nonexistent-tweenix/s.twxs"), EInOutError);
  EXPECT_TRUE(IsSequenceFileName("a/B.TWXS"));
  EXPECT_FALSE(IsSequenceFileName("a/b.twx"));
}

// A named pipe or a folder by a sequence's name is refused at once: reading a pipe would
// wait for a writer that never comes.
TEST(SequenceFile, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
  const fs::path dir = fs::temp_directory_path() / "tweenix_sequence_kinds";
  fs::remove_all(dir);
  fs::create_directories(dir / "folder.twxs");
  const std::string pipe = (dir / "pipe.twxs").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const struct {
    std::string File;
    const char* Says;
  } cases[] = {{pipe, "named pipe"}, {(dir / "folder.twxs").string(), "folder"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    auto load = std::async(std::launch::async, [&] {
      try {
        LoadSequence(c.File);
        return std::string("accepted");
      } catch (const EInOutError& e) {
        return std::string(e.what());
      }
    });
    if (load.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Lets the waiting reader go, so that the test ends.
      const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
      ADD_FAILURE() << "waited for the pipe";
    }
    const std::string message = load.get();
    EXPECT_NE(message.find(c.File), std::string::npos) << message;
    EXPECT_NE(message.find(c.Says), std::string::npos) << message;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tweenix
