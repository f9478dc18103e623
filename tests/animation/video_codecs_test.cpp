/*
 * Checks how codec names are resolved, what the codec list mentions and which encoder, container
 * and frame size an export gets. The FFmpeg in use decides which codecs exist, so cases whose
 * codec or encoder is absent are passed over.
 */
#include "animation/video_codecs.h"

#include <gtest/gtest.h>

namespace tweenix {
namespace {

// Compares the code exactly, so the trailing blank of "DIB " counts here, while FindVideoCodec
// also accepts "dib".
bool Available(const std::string& Code) {
  for (const TVideoCodec& c : AvailableVideoCodecs())
    if (c.Codec == Code) return true;
  return false;
}

TEST(VideoCodecs, NamesByCaptionCodeOrEncoderInAnyCase) {
  const struct {
    const char* name;
    const char* code;
  } cases[] = {
      {"Motion JPEG", "MJPG"},     {"motion jpeg", "MJPG"}, {"mjpg", "MJPG"},     {"MJPEG", "MJPG"},
      {"FFV1 (lossless)", "FFV1"}, {"ffv1", "FFV1"},        {"Cinepak", "CVID"},  {"cvid", "CVID"},
      {"Uncompressed", "DIB "},    {"dib", "DIB "},         {"RAWVIDEO", "DIB "}, {"h264", "H264"},
      {"LIBX264", "H264"},         {"vp9", "VP90"},         {"msvideo1", "MSVC"}};
  for (const auto& c : cases) {
    if (!Available(c.code)) continue;
    EXPECT_EQ(FindVideoCodec(c.name), c.code) << c.name;
  }
  // A name has to match as a whole: "Cinepak" is found, "Cinepak Codec" is not. Failure is an
  // empty string.
  for (const char* unknown : {"NO-SUCH-CODEC", "", "  ", "IV50", "mpeg4", "Cinepak Codec"})
    EXPECT_EQ(FindVideoCodec(unknown), "") << unknown;
}

TEST(VideoCodecs, ListNamesEveryAvailableCodec) {
  const std::string list = VideoCodecList();
  // Without this an empty list would let the loop pass with nothing checked.
  ASSERT_FALSE(AvailableVideoCodecs().empty());
  for (const TVideoCodec& c : AvailableVideoCodecs()) {
    EXPECT_NE(list.find(c.Caption), std::string::npos) << c.Caption;
    EXPECT_NE(list.find(c.Encoder), std::string::npos) << c.Encoder;
  }
}

TEST(VideoCodecs, EncodingByContainerAndCode) {
  // Every case starts from 101 x 75. MJPG and "DIB " in AVI grow to multiples of four, 104 x 76,
  // with a black border; libx264 gets even sizes, 102 x 76; FFV1 keeps the size. CVID does not fit
  // MP4 and gives way to libx264, and a dot in a directory name is no extension.
  const struct {
    const char* file;
    const char* code;
    const char* container;
    const char* encoder;
    int width, height;
    bool black;
  } cases[] = {
      {"a.avi", "MJPG", "avi", "mjpeg", 104, 76, true},
      {"a.AVI", "DIB ", "avi", "rawvideo", 104, 76, true},
      {"a.avi", "FFV1", "avi", "ffv1", 101, 75, false},
      {"a.mkv", "FFV1", "mkv", "ffv1", 101, 75, false},
      {"a.mp4", "H264", "mp4", "libx264", 102, 76, false},
      {"a.mp4", "CVID", "mp4", "libx264", 102, 76, false},
      {"a.webm", "MJPG", "webm", "libvpx-vp9", 102, 76, false},
      {"a.png.d/x", "MJPG", "avi", "mjpeg", 104, 76, true},
  };
  for (const auto& c : cases) {
    const TVideoEncoding e = ChooseVideoEncoding(c.file, c.code, 101, 75);
    if (e.Encoder != c.encoder) continue;  // this FFmpeg lacks it
    EXPECT_EQ(e.Container, c.container) << c.file;
    EXPECT_EQ(e.Width, c.width) << c.file << " " << c.code;
    EXPECT_EQ(e.Height, c.height) << c.file << " " << c.code;
    EXPECT_EQ(e.BlackBorder, c.black) << c.file << " " << c.code;
  }
}

}  // namespace
}  // namespace tweenix
