#pragma once

#include <string>
#include <vector>

namespace tweenix {

// The helper program that makes every call into a plug-in library, so that a library that
// crashes, ends its process or hangs takes only the helper with it. The program starts it
// once per call with one of these command lines:
//   probe LIBRARY
//   load LIBRARY FILE EXT OPTIONS MAXPIXELS
//   save LIBRARY FILE EXT OPTIONS WIDTH HEIGHT BYTESPERLINE FORMAT HASPALETTE
// It answers on descriptor 3 with length-prefixed fields ("5:hello") ending in "end".
// Pixels travel in the memory file on descriptor 4: a load sizes it by the helper's own
// checks of what the library claims, a save reads the picture from it.
inline constexpr const char* PluginHostName = "tweenix-plugin-host";
inline constexpr int PluginHostReplyFd = 3;
inline constexpr int PluginHostPictureFd = 4;
inline constexpr size_t PluginHostPaletteBytes = 768;

// The helper's main(): answers 0 when it could answer, 2 on a command line it cannot read.
int PluginHostMain(int argc, char** argv);

// "5:hello" for each field; the reader of a reply undoes it, refusing anything else.
std::string EncodeHostFields(const std::vector<std::string>& Fields);
bool DecodeHostFields(const std::string& Text, std::vector<std::string>& Fields);

// The bytes a library's picture occupies as it hands them over (Width x Height samples of
// every channel, two bytes each for 16-bit layouts); -1 when they do not fit in 63 bits.
int64_t PluginPictureBytes(int32_t Format, int64_t Width, int64_t Height);

}  // namespace tweenix
