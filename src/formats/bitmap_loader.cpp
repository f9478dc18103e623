#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "formats/bitmap_loaders.h"
#include "formats/jpeg_loader.h"
#include "foundation/file_stream.h"
#include "foundation/input_file.h"
#include "foundation/linear_bitmap.h"
#include "foundation/safe_file.h"
#include "foundation/streams.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {

// Streams larger than this are not copied into a temporary file.
constexpr int32_t kMaxTempCopy = 104857600;

std::string UpperText(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool FilterHasExt(const std::string& filter, const std::string& ext) {
  if (ext.empty()) return false;
  return UpperText(filter).find("*." + UpperText(ext)) != std::string::npos;
}

[[noreturn]] void RaiseSystemError(const std::string& what) {
  throw EInOutError(FmtLoadStr(sFileError, what.c_str(), std::strerror(errno)));
}

std::string TempFolder() {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = dir && *dir ? dir : "/tmp";
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) RaiseSystemError(folder);
  if (folder.back() != '/') folder += '/';
  return folder;
}

// The format's usual name for an extension, for messages.
std::string PictureFormatName(const std::string& ext) {
  if (ext == "JPG" || ext == "JPE" || ext == "JPEG") return "JPEG";
  return ext.empty() ? std::string("?") : ext;
}

}  // namespace

bool TBitmapLoader::CanLoad(const std::string& Ext) { return FilterHasExt(GetLoadFilter(), Ext); }

bool TBitmapLoader::CanSave(const std::string& Ext) { return FilterHasExt(GetSaveFilter(), Ext); }

std::string TBitmapLoader::GetLoadFilter() { return {}; }

std::string TBitmapLoader::GetSaveFilter() { return GetLoadFilter(); }

void TBitmapLoader::LoadFromFile(const std::string& FileName, const std::string& Ext,
                                 TLinearBitmap& Bitmap) {
  const auto file = OpenInputFile(FileName);  // its errors name the file already
  try {
    LoadFromStream(*file, Ext, Bitmap);
  } catch (Exception& e) {
    // The JPEG reader keeps a damaged picture and warns in its own words; only the file is
    // added. Other readers may leave a half-made picture behind a real failure.
    if (Bitmap.Present && dynamic_cast<const TJPEGLoader*>(this)) {
      e.SetMessage(FmtLoadStr(sFileError, FileName.c_str(), e.Message().c_str()));
      throw;
    }
    const std::string format = PictureFormatName(Ext);
    std::string what = e.Message();
    // Readers name their format too; once is enough.
    if (what.rfind(format + ": ", 0) == 0) what.erase(0, format.size() + 2);
    e.SetMessage(FmtLoadStr(sReadPictureFailed, FileName.c_str(), format.c_str(), what.c_str()));
    throw;
  }
}

// The picture is written beside the target and renamed over it only when complete, so a
// failed save never leaves a half-written file in place of a good one.
void TBitmapLoader::SaveToFile(const std::string& FileName, const std::string& Ext,
                               const TLinearBitmap& Bitmap) {
  TSafeFile file(FileName);
  SaveToStream(file.Stream(), Ext, Bitmap);
  file.Commit();
}

void TBitmapLoader::LoadFromStream(TBaseStream& Stream, const std::string& Ext,
                                   TLinearBitmap& Bitmap) {
  const std::string folder = TempFolder();
  TScratchFile temp(folder, Ext, folder);
  const bool wasExact = Stream.ExactTransfer;
  struct Restore {
    TBaseStream& s;
    bool exact;
    ~Restore() {
      if (exact) s.SetExactTransfer(true);
    }
  } restore{Stream, wasExact};
  if (wasExact) Stream.SetExactTransfer(false);
  {
    TFileStream file(temp.NewHandle());
    CopyStream(Stream, &file, kMaxTempCopy);
  }
  LoadFromFile(temp.Name(), Ext, Bitmap);
}

void TBitmapLoader::SaveToStream(TBaseStream& Stream, const std::string& Ext,
                                 const TLinearBitmap& Bitmap) {
  const std::string folder = TempFolder();
  TScratchFile temp(folder, Ext, folder);
  SaveToFile(temp.Name(), Ext, Bitmap);
  TFileStream file(temp.Name(), fsmRead);
  Stream.CopyFrom(file);
}

}  // namespace tweenix
