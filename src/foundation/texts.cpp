#include "foundation/texts.h"

#include <map>
#include <mutex>

namespace tweenix {

namespace {

struct TextEntry {
  int id;
  const char* text;
};

// The English texts. Keep each subsystem's block in the order of its ids.
constexpr TextEntry kTexts[] = {
    // Foundation
    {sCannotAssign, "Cannot assign %s to %s"},
    {sReadLessThanExpected, "Read less than expected"},
    {sWriteError, "Error writing file"},
    {sOutOfMemoryForPicture, "Not enough memory for a picture of %d x %d pixels"},
    {sInvalidPixelFormat, "Invalid pixel format"},
    {sStreamNotSeekable, "Stream does not support seeking"},
    {sFileError, "%s: %s"},
    {sSeekError, "Seek error"},
    {sIndexOutOfRange, "Index out of range"},
    {sMatrixSingular, "Matrix is singular"},
    {sMatrixSizeMismatch, "Matrix sizes do not match"},

    // Project

    // Animation

    // Workspace

    // Imaging

    // Formats
    {sUnsupportedFileFormat, "Unsupported file format"},
};

std::mutex& OverrideLock() {
  static std::mutex lock;
  return lock;
}

std::map<int, std::string>& Overrides() {
  static std::map<int, std::string> overrides;
  return overrides;
}

}  // namespace

std::string LoadStr(int id) {
  {
    std::lock_guard<std::mutex> guard(OverrideLock());
    auto& o = Overrides();
    if (auto it = o.find(id); it != o.end()) return it->second;
  }
  for (const auto& e : kTexts)
    if (e.id == id) return e.text;
  return "<text " + std::to_string(id) + ">";
}

void SetLoadedStr(int id, const std::string& text) {
  std::lock_guard<std::mutex> guard(OverrideLock());
  if (text.empty())
    Overrides().erase(id);
  else
    Overrides()[id] = text;
}

std::vector<int> AllTextIds() {
  std::vector<int> ids;
  for (const auto& e : kTexts) ids.push_back(e.id);
  return ids;
}

}  // namespace tweenix
