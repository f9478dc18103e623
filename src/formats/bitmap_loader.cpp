#include "formats/bitmap_loaders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/file_stream.h"
#include "foundation/linear_bitmap.h"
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

// A temporary file with an unpredictable name created exclusively by mkstemps; removed
// from the disk when this object goes, whatever happened in between.
class TTempFile {
 public:
  // Errors name errorName: the file the user asked for, not our temporary one.
  TTempFile(const std::string& folder, const std::string& ext, const std::string& errorName) {
    const std::string suffix = ext.empty() ? std::string() : "." + ext;
    std::string pattern = folder + "tweenix-XXXXXX" + suffix;
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    fd_ = ::mkstemps(buf.data(), static_cast<int>(suffix.size()));
    if (fd_ < 0) RaiseSystemError(errorName);
    name_ = buf.data();
  }
  ~TTempFile() {
    if (fd_ >= 0) ::close(fd_);
    ::unlink(name_.c_str());
  }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;

  const std::string& Name() const { return name_; }
  // Hands the descriptor over (to a TFileStream, which closes it).
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::string name_;
};

std::string FolderOf(const std::string& fileName) {
  const size_t slash = fileName.rfind('/');
  return slash == std::string::npos ? std::string("./") : fileName.substr(0, slash + 1);
}

// Permissions a plain create would give: the old file's, or 0666 less the umask.
mode_t NewFileMode(const std::string& fileName) {
  struct stat st {};
  if (::stat(fileName.c_str(), &st) == 0) return st.st_mode & 07777;
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool TBitmapLoader::CanLoad(const std::string& Ext) { return FilterHasExt(GetLoadFilter(), Ext); }

bool TBitmapLoader::CanSave(const std::string& Ext) { return FilterHasExt(GetSaveFilter(), Ext); }

std::string TBitmapLoader::GetLoadFilter() { return {}; }

std::string TBitmapLoader::GetSaveFilter() { return GetLoadFilter(); }

void TBitmapLoader::LoadFromFile(const std::string& FileName, const std::string& Ext,
                                 TLinearBitmap& Bitmap) {
  TFileStream file(FileName, fsmRead | fsmShareRead);
  LoadFromStream(file, Ext, Bitmap);
}

// The picture is written beside the target and renamed over it only when complete, so a
// failed save never leaves a half-written file in place of a good one.
void TBitmapLoader::SaveToFile(const std::string& FileName, const std::string& Ext,
                               const TLinearBitmap& Bitmap) {
  const mode_t mode = NewFileMode(FileName);
  TTempFile temp(FolderOf(FileName), "part", FileName);
  {
    TFileStream file(temp.Release());
    SaveToStream(file, Ext, Bitmap);
  }
  ::chmod(temp.Name().c_str(), mode);
  if (::rename(temp.Name().c_str(), FileName.c_str()) != 0) RaiseSystemError(FileName);
}

void TBitmapLoader::LoadFromStream(TBaseStream& Stream, const std::string& Ext,
                                   TLinearBitmap& Bitmap) {
  const std::string folder = TempFolder();
  TTempFile temp(folder, Ext, folder);
  const bool wasExact = Stream.ExactTransfer;
  struct Restore {
    TBaseStream& s;
    bool exact;
    ~Restore() {
      if (exact) s.SetExactTransfer(true);
    }
  } restore{Stream, wasExact};
  if (wasExact) Stream.SetExactTransfer(false);
  TFileStream file(temp.Release());
  CopyStream(Stream, &file, kMaxTempCopy);
  LoadFromFile(temp.Name(), Ext, Bitmap);
}

void TBitmapLoader::SaveToStream(TBaseStream& Stream, const std::string& Ext,
                                 const TLinearBitmap& Bitmap) {
  const std::string folder = TempFolder();
  TTempFile temp(folder, Ext, folder);
  temp.Close();
  SaveToFile(temp.Name(), Ext, Bitmap);
  TFileStream file(temp.Name(), fsmRead);
  Stream.CopyFrom(file);
}

}  // namespace tweenix
