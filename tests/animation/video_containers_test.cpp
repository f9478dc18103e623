/*
 * Checks the rules that tie a video file's extension, its container and its codec together, then
 * how TFrameExport applies them. One export test uses the normal sink to see a bad pair refused;
 * the other swaps in CodecSink, which records the codec handed to it and writes no file.
 */
#include "animation/video_containers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "animation/avi_compressor.h"
#include "animation/frame_export.h"
#include "animation/video_codecs.h"
#include "foundation/exceptions.h"

namespace tweenix {
namespace {

bool Have(const char* code) {
  for (const TVideoCodec& c : AvailableVideoCodecs())
    if (c.Codec == code) return true;
  return false;
}

TEST(VideoContainers, ContainerComesFromTheExtension) {
  // Case does not matter, and both an extension such as mov and a dot that belongs to a directory
  // lead to avi.
  EXPECT_EQ(VideoContainerOf("/a/b.MP4"), "mp4");
  EXPECT_EQ(VideoContainerOf("clip.mkv"), "mkv");
  EXPECT_EQ(VideoContainerOf("clip.webm"), "webm");
  EXPECT_EQ(VideoContainerOf("clip.avi"), "avi");
  EXPECT_EQ(VideoContainerOf("clip.mov"), "avi");
  EXPECT_EQ(VideoContainerOf("dir.mp4/clip"), "avi");
}

TEST(VideoContainers, CodecsFitOnlyWhereTheLibraryStoresThem) {
  struct Case {
    const char* codec;
    const char* container;
    bool fits;
  } cases[] = {
      {"H264", "mp4", true},   {"h264", "mkv", true},  {"MJPG", "avi", true},
      {"CVID", "avi", true},   {"MSVC", "avi", true},  {"DIB ", "avi", true},
      {"CVID", "mp4", false},  {"MSVC", "mp4", false}, {"DIB ", "mp4", false},
      {"H264", "webm", false}, {"IV50", "avi", false}, {"    ", "avi", false},
      {"", "mp4", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CodecFitsContainer(c.codec, c.container), c.fits) << c.codec << " in " << c.container;
}

TEST(VideoContainers, DefaultsAreH264InMp4AndMotionJpegInAvi) {
  if (Have("H264")) {
    EXPECT_EQ(DefaultVideoCodec("mp4"), "H264");
    EXPECT_EQ(DefaultVideoCodec("mkv"), "H264");
  }
  if (Have("MJPG")) {
    EXPECT_EQ(DefaultVideoCodec("avi"), "MJPG");
  }
  for (const std::string& c : VideoContainers()) {
    // The default for webm is left out of this check; for the other containers it must be a codec
    // they can hold.
    if (c != "webm") {
      EXPECT_TRUE(CodecFitsContainer(DefaultVideoCodec(c), c)) << c;
    }
  }
}

TEST(VideoContainers, ExportRefusesACodecTheFileCannotHold) {
  const auto file = std::filesystem::temp_directory_path() / "tweenix_mismatch.mp4";
  // A file left by an earlier run would make the last check fail although this export wrote
  // nothing.
  std::filesystem::remove(file);
  TLinearBitmap a(16, 16, pf24bit);
  TExportOptions options;
  options.Codec = "CVID";
  TFrameExport e(ekVideo, file.string(), options);
  try {
    e.Open(a, a, 3);
    ADD_FAILURE() << "no error";
  } catch (const Exception& error) {
    // The message has to name the container, in capitals.
    EXPECT_NE(std::string(error.what()).find("MP4"), std::string::npos) << error.what();
  }
  EXPECT_FALSE(std::filesystem::exists(file));
}

// Notes the codec the export hands to the video sink.
class CodecSink : public TAVICompressor {
 public:
  // The caller keeps ownership of the string, which has to outlive the sink.
  explicit CodecSink(std::string* codec) : codec_(codec) {}
  int Open(const std::string&, TAVISettings& settings) override {
    *codec_ = settings.Codec;
    return 0;
  }
  int Close() override { return 0; }
  int WriteFrame(const std::vector<uint8_t>&) override { return 0; }

 private:
  std::string* codec_;
};

TEST(VideoContainers, ExportWithoutACodecUsesTheContainersDefault) {
  std::string codec;
  TFrameExport::SetSinkFactory([&](TExportKind) { return std::make_unique<CodecSink>(&codec); });
  TLinearBitmap a(16, 16, pf24bit);
  for (const char* name : {"clip.mp4", "clip.avi", "clip.mkv"}) {
    TFrameExport e(ekVideo, name, {});
    ASSERT_TRUE(e.Open(a, a, 2)) << name;
    EXPECT_EQ(codec, DefaultVideoCodec(VideoContainerOf(name))) << name;
  }
  TExportOptions chosen;
  chosen.Codec = "FFV1";
  // A codec named in the options is passed on unchanged, in place of the container's default.
  TFrameExport e(ekVideo, "clip.avi", chosen);
  ASSERT_TRUE(e.Open(a, a, 2));
  EXPECT_EQ(codec, "FFV1");
  // The factory is static and refers to the local codec string, so it has to go before that string
  // does; later tests would also still get this sink.
  TFrameExport::SetSinkFactory(nullptr);
}

}  // namespace
}  // namespace tweenix
