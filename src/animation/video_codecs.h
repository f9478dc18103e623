#pragma once

#include <string>
#include <vector>

namespace tweenix {

// A compressor the video export can offer: the caption of the setup dialog, the codec
// name handed to the video sink in TAVISettings::Codec and the video library's encoder.
struct TVideoCodec {
  std::string Caption;
  std::string Codec;
  std::string Encoder;
};

// The compressors this build's video library has, in the order the dialog lists them.
std::vector<TVideoCodec> AvailableVideoCodecs();

// The codec code of an available compressor named by its caption, its code or its
// encoder, in any letter case; empty when this build cannot write it.
std::string FindVideoCodec(const std::string& Name);

// One line per available compressor: "CODE  Caption (encoder)".
std::string VideoCodecList();

// How a video file is written: its container by the file's extension (AVI for any
// other), the encoder that takes the codec code there, its pixel format and the frame
// size. The classic AVI writer centres frames on black at multiples of 4; other
// containers, and lossless FFV1 anywhere, keep the picture's size, made even for 4:2:0
// by repeating the last column and row.
struct TVideoEncoding {
  std::string Container;  // "avi", "mp4", "mkv" or "webm"
  std::string Encoder;    // empty when this build has none for the code
  int PixelFormat = -1;   // an AVPixelFormat
  int Width = 0;
  int Height = 0;
  bool BlackBorder = false;
};
TVideoEncoding ChooseVideoEncoding(const std::string& FileName, const std::string& Codec, int Width,
                                   int Height);

}  // namespace tweenix
