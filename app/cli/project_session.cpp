#include "project_session.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "cli_command.h"
#include "formats/builtin_loaders.h"
#include "foundation/texts.h"

namespace tweenix::cli {

// The pointers are valid only as long as the session keeps its pictures. A picture that isn't open
// is left out, and the other keeps its number.
std::vector<TImagePicture> ProjectSession::Windows() const {
  std::vector<TImagePicture> windows;
  if (Image1) windows.push_back({1, Image1.get()});
  if (Image2) windows.push_back({2, Image2.get()});
  return windows;
}

// Types 2 and 4 use picture 1, types 3 and 5 picture 2; every other value, including 0 and 1,
// means both.
int NeededImage(int AnimType) {
  if (AnimType == 2 || AnimType == 4) return 1;
  if (AnimType == 3 || AnimType == 5) return 2;
  return 0;
}

// Registers the loaders on every call, so callers need no set-up of their own; opening one project
// can do this twice.
std::unique_ptr<TLinearBitmap> LoadPicture(const std::string& FileName) {
  RegisterBuiltinLoaders();
  auto picture = std::make_unique<TLinearBitmap>();
  picture->LoadFromFile(FileName);
  return picture;
}

std::unique_ptr<ProjectSession> OpenProject(const std::string& FileName, bool Pictures) {
  auto session = std::make_unique<ProjectSession>();
  try {
    session->Names = LoadAnimDef(session->AnimDef, FileName);
  } catch (EProjectDamaged& e) {
    e.SetMessage(FmtLoadStr(sProjectReadFailed, FileName.c_str(), e.Reason.c_str()));
    throw;
  }
  if (!Pictures) return session;
  const int type = session->AnimDef.AnimType;
  const int needed = NeededImage(type);
  for (int image : {1, 2}) {
    if (needed != 0 && needed != image) continue;
    const std::string& name = image == 1 ? session->Names.Name1 : session->Names.Name2;
    if (name.empty()) throw Exception(FmtLoadStr(sAnimTypeNeedsImage, type, image));
    try {
      (image == 1 ? session->Image1 : session->Image2) = LoadPicture(name);
    } catch (Exception& e) {
      e.SetMessage(FmtLoadStr(sProjectPictureFailed, image, e.Message().c_str()));
      throw;
    }
  }
  return session;
}

TColor BackgroundOption(const Args& Options, TColor Default) {
  const auto text = Options.Value("background");
  if (!text) return Default;
  const uint32_t rgb = Args::Color("--background", *text);
  // Swaps the red and blue bytes and leaves green in place: FF8000 becomes 0x0080FF.
  return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

int ThreadsOption(const Args& Options) {
  const auto text = Options.Value("threads");
  // hardware_concurrency may return 0 when the count is unknown; the clamp makes that 1, and also
  // turns 128 cores into 64 threads.
  if (!text) return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 64u));
  return static_cast<int>(Args::Int("--threads", *text, 1, 64));
}

void QualityOption(const Args& Options, TAnimDef& AnimDef) {
  const auto text = Options.Value("quality");
  if (!text) return;
  if (*text == "exact")
    AnimDef.Quality = rqExact;
  else if (*text == "smooth")
    AnimDef.Quality = rqSmooth;
  else
    throw UsageError{FmtLoadStr(sUnknownQuality, text->c_str())};
}

std::string JsonString(const std::string& Text) {
  std::string out = "\"";
  for (unsigned char c : Text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string FormatName(const TLinearBitmap& Picture) {
  switch (Picture.PixelFormat) {
    case pf8bit:
      return Picture.IsGrayScale() ? "8-bit grey" : "8-bit palette";
    case pf16bit:
      return "16-bit grey";
    case pf24bit:
      return "24-bit";
    case pf32bit:
      return "32-bit";
    default:
      return "none";
  }
}

}  // namespace tweenix::cli
