#include "formats/image_dll_loader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "formats/plugin_folders.h"
#include "formats/plugin_host.h"
#include "formats/plugin_probe.h"
#include "foundation/file_stream.h"
#include "foundation/input_file.h"
#include "foundation/linear_bitmap.h"
#include "foundation/picture_limits.h"
#include "foundation/safe_file.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {

// Find applies this to both the extension and the filter text, so matching ignores case. The cast
// is needed because toupper is undefined for negative char values.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string JoinFilters(const std::vector<TImageDLLInfo>& plugins, bool saving) {
  std::string r;
  for (const auto& p : plugins) {
    const std::string& filter = saving ? p.SaveFilter : p.LoadFilter;
    if (filter.empty() || !(saving ? p.Saves : p.Loads)) continue;
    if (!r.empty() && r.back() != '|') r += '|';
    r += filter;
  }
  return r;
}

// A memory file for the pixels the helper hands over or is given; closed on every way out.
class TPictureMemory {
 public:
  explicit TPictureMemory(const std::string& what) {
    fd_ = ::memfd_create("tweenix-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd_ < 0) throw Exception(FmtLoadStr(sPluginCallFailed, what.c_str(), std::strerror(errno)));
  }
  ~TPictureMemory() {
    if (map_ != MAP_FAILED) ::munmap(map_, size_);
    ::close(fd_);
  }
  TPictureMemory(const TPictureMemory&) = delete;
  TPictureMemory& operator=(const TPictureMemory&) = delete;
  int Fd() const { return fd_; }

  // Maps what the helper wrote once it is gone; the size is fixed first, so that nothing
  // the library left running can cut the memory under the program's feet.
  const uint8_t* MapWritten(size_t& size) {
    struct stat st {};
    if (::fcntl(fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0 ||
        ::fstat(fd_, &st) != 0 || st.st_size <= 0)
      return nullptr;
    size_ = static_cast<size_t>(st.st_size);
    map_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
    size = size_;
    return map_ == MAP_FAILED ? nullptr : static_cast<const uint8_t*>(map_);
  }
  // Fills the memory with Size bytes from Parts.
  void Write(const std::vector<std::pair<const void*, size_t>>& parts) {
    size_t total = 0;
    for (const auto& p : parts) total += p.second;
    if (::ftruncate(fd_, static_cast<off_t>(total)) != 0) throw std::bad_alloc();
    void* map = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (map == MAP_FAILED) throw std::bad_alloc();
    size_t at = 0;
    for (const auto& p : parts) {
      std::memcpy(static_cast<uint8_t*>(map) + at, p.first, p.second);
      at += p.second;
    }
    ::munmap(map, total);
  }

 private:
  int fd_ = -1;
  void* map_ = MAP_FAILED;
  size_t size_ = 0;
};

// The helper's way out of a call that gave no answer, in the user's words.
[[noreturn]] void RaiseHostFailure(const THostRun& run, const std::string& plugin, int timeoutMs) {
  switch (run.Outcome) {
    case THostRun::NoAnswer:
      throw Exception(FmtLoadStr(sPluginNoAnswer, plugin.c_str(), (timeoutMs + 999) / 1000));
    case THostRun::Crashed:
      throw Exception(FmtLoadStr(sPluginCallCrashed, plugin.c_str(), run.Signal.c_str()));
    case THostRun::Exited:
      throw Exception(FmtLoadStr(sPluginCallExited, plugin.c_str(), run.ExitStatus));
    case THostRun::NotStarted:
      throw Exception(FmtLoadStr(sPluginCallFailed, plugin.c_str(), run.Error.c_str()));
    case THostRun::Answered:
      break;
  }
  throw Exception(FmtLoadStr(sPluginCallFailed, plugin.c_str(), LoadStr(sPluginBadAnswer).c_str()));
}

[[noreturn]] void RaiseUnreadable(const std::string& plugin, int timeoutMs) {
  THostRun unreadable;
  unreadable.Outcome = THostRun::Answered;
  RaiseHostFailure(unreadable, plugin, timeoutMs);
}

// The result code of a "result" answer, or why the answer is no such thing.
int ResultOf(const THostRun& run, const std::string& plugin, int timeoutMs) {
  if (run.Outcome != THostRun::Answered) RaiseHostFailure(run, plugin, timeoutMs);
  if (run.Fields.size() == 2 && run.Fields[0] == "result") return std::atoi(run.Fields[1].c_str());
  if (!run.Fields.empty() && run.Fields[0] == "refused")
    throw Exception(
        FmtLoadStr(sPluginChanged, plugin.c_str(), RefusalVerdict(run.Fields).Reason().c_str()));
  RaiseUnreadable(plugin, timeoutMs);
}

// Fills Bitmap from what a library handed over.
void FillBitmap(const TImageContainer& c, const std::string& what, TLinearBitmap& bitmap) {
  // The low four bits count the channels and the next four give the layout: 0x12 is two channels
  // in layout 1, separate planes, and 0x21 is one channel in layout 2.
  const int channels = c.Format & 0x0F;
  const int layout = (c.Format >> 4) & 0x0F;
  if (channels == 0) throw ELinearBitmap(LoadStr(sPluginUnsupportedBitmapFormat));
  TPixelFormat format;
  if (channels == 1 && layout != 2)
    format = pf8bit;
  else if (c.Format == 0x21)
    format = pf16bit;
  else if (c.Format == 0x03 || c.Format == 0x12 || (layout == 1 && channels >= 3))
    format = pf24bit;
  else if (c.Format == 0x04)
    format = pf32bit;
  else
    throw ELinearBitmap(LoadStr(sUnsupportedPixelFormat));
  if (c.Width < 1 || c.Height < 1) throw ELinearBitmap(LoadStr(sInvalidBitmapSize));
  CheckPictureSize(what, c.Width, c.Height);
  // Last of the checks made before New, so a refusal up to here leaves the caller's bitmap
  // untouched.
  if (!c.Data) throw ELinearBitmap(LoadStr(sErrorInBitmapData));

  const size_t pixels = static_cast<size_t>(c.Width) * static_cast<size_t>(c.Height);
  const auto* data = static_cast<const uint8_t*>(c.Data);
  bitmap.New(c.Width, c.Height, format);
  if (layout == 1 && channels >= 2) {
    bitmap.FillBytes(0);  // two planes leave Red at 0
    bitmap.InterleavePlanes(data, channels);
  } else {
    // The pixels are taken as one run, so the rows must follow each other without gaps. A single
    // plane (layout 1, one channel) comes this way too.
    std::memcpy(bitmap.Map.get(), data, pixels * static_cast<size_t>(bitmap.PixelSize));
  }
  if (format == pf8bit) {
    if (c.Palette)
      std::memcpy(bitmap.Palette->data(), c.Palette, sizeof(TPalette));
    else
      *bitmap.Palette = GrayPal;
  }
  if (format == pf32bit) bitmap.SetPixelFormat(pf24bit);
  // Thrown last on purpose of order: the bitmap is already filled from the data when the caller
  // learns that there were more than three channels.
  if (channels > 3 && (layout == 1 || c.Format == 0x04))
    throw ELinearBitmap(FmtLoadStr(sPluginPlanes, channels));
}

}  // namespace

// Saving matters only for codes without a text of their own, whose message carries the number.
std::string PluginResultMessage(int Code, bool Saving) {
  switch (Code) {
    case TIMAGE_ERROR_OPEN:
      return LoadStr(sPluginUnableToOpen);
    case TIMAGE_ERROR_DATA:
      return LoadStr(sErrorInBitmapData);
    case TIMAGE_ERROR_PIXEL_FORMAT:
      return LoadStr(sUnsupportedPixelFormat);
    case TIMAGE_ERROR_CLOSE:
      return LoadStr(sPluginUnableToClose);
    default:
      return FmtLoadStr(Saving ? sPluginSaveFailedCode : sPluginLoadFailedCode, Code);
  }
}

TImageDLLLoader::~TImageDLLLoader() = default;

bool TImageDLLLoader::LoadPlugins(const std::string& Folder, const std::string& Source) {
  TSearchedFolder searched{Folder, Source, TrustFolder(Folder), 0};
  if (searched.Status.empty()) {
    std::string folder = Folder;
    if (folder.back() != '/') folder += '/';
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
      while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) names.push_back(name);
      }
      ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    TProbeCache cache(ProbeCache);
    for (const auto& name : names) LoadLibrary(folder + name, searched, cache);
    cache.Save();
  }
  std::lock_guard<std::mutex> guard(lock_);
  folders_.push_back(searched);
  return searched.Accepted > 0;
}

void TImageDLLLoader::LoadLibrary(const std::string& Path, TSearchedFolder& Folder,
                                  TProbeCache& Cache) {
  auto refuse = [&](const std::string& reason) {
    std::lock_guard<std::mutex> guard(lock_);
    refused_.push_back({Path, reason});
  };
  const std::string distrust = TrustLibraryFile(Path);
  if (distrust == LoadStr(sPluginNotFile)) return;  // folders and the like, as the shell shows them
  if (!distrust.empty()) return refuse(distrust);
  const TLibraryVersion version = LibraryVersion(Path);
  TProbeVerdict verdict;
  if (!Cache.Find(Path, version, verdict)) {
    verdict = ProbeLibrary(Path, ProbeTimeoutMs);
    {
      std::lock_guard<std::mutex> guard(lock_);
      ++probes_;
    }
    Cache.Put(Path, version, verdict);
  }
  if (!verdict.Accepted()) return refuse(verdict.Reason());

  TImageDLLInfo info;
  info.FileName = Path;
  info.Loads = verdict.Loads;
  info.Saves = verdict.Saves;
  info.LoadFilter = verdict.LoadFilter;
  info.SaveFilter = verdict.SaveFilter;
  info.Device = version.Device;
  info.Inode = version.Inode;

  std::lock_guard<std::mutex> guard(lock_);
  // The same library through a second folder or a link: the first one serves.
  for (const auto& p : plugins_)
    if (p.Device == info.Device && p.Inode == info.Inode) return;
  plugins_.push_back(std::move(info));
  ++Folder.Accepted;
}

void TImageDLLLoader::SearchWhenNeeded(std::vector<TPluginFolder> Folders,
                                       std::function<void(const std::string&)> Report) {
  std::lock_guard<std::mutex> guard(search_lock_);
  pending_ = std::move(Folders);
  report_ = std::move(Report);
}

void TImageDLLLoader::SearchNow() const {
  std::lock_guard<std::mutex> guard(search_lock_);
  if (pending_.empty()) return;
  const std::vector<TPluginFolder> folders = std::move(pending_);
  pending_.clear();
  auto* self = const_cast<TImageDLLLoader*>(this);
  size_t before;
  {
    std::lock_guard<std::mutex> g(lock_);
    before = refused_.size();
  }
  for (const auto& f : folders) self->LoadPlugins(f.Path, f.Source);
  std::vector<TRefusedPlugin> refused;
  {
    std::lock_guard<std::mutex> g(lock_);
    refused.assign(refused_.begin() + static_cast<std::ptrdiff_t>(before), refused_.end());
  }
  if (report_)
    for (const auto& r : refused)
      report_(FmtLoadStr(sPluginRefused, r.FileName.c_str(), r.Reason.c_str()));
}

int TImageDLLLoader::Probes() const {
  std::lock_guard<std::mutex> guard(lock_);
  return probes_;
}

std::string TImageDLLLoader::GetLoadFilter() {
  SearchNow();
  std::lock_guard<std::mutex> guard(lock_);
  return JoinFilters(plugins_, false);
}

std::string TImageDLLLoader::GetSaveFilter() {
  SearchNow();
  std::lock_guard<std::mutex> guard(lock_);
  return JoinFilters(plugins_, true);
}

const TImageDLLInfo* TImageDLLLoader::Find(const std::string& Ext, bool Saving) const {
  const std::string pattern = "*." + Upper(Ext);
  for (const auto& p : plugins_) {
    if (!(Saving ? p.Saves : p.Loads)) continue;
    // Found anywhere, also inside a longer extension: "*.TIF" is in "*.TIFF".
    if (Upper(Saving ? p.SaveFilter : p.LoadFilter).find(pattern) != std::string::npos) return &p;
  }
  return nullptr;
}

const TImageDLLInfo* TImageDLLLoader::PluginFor(const std::string& Ext, bool Saving) const {
  SearchNow();
  std::lock_guard<std::mutex> guard(lock_);
  return Find(Ext, Saving);
}

void TImageDLLLoader::LoadFromFile(const std::string& FileName, const std::string& Ext,
                                   TLinearBitmap& Bitmap) {
  OpenInputFile(FileName);  // a pipe or a device would hang the library; a clear message
  SearchNow();
  TImageDLLInfo plugin;
  {
    // The call itself runs unlocked: another thread's picture need not wait for it.
    std::lock_guard<std::mutex> guard(lock_);
    const TImageDLLInfo* found = Find(Ext, false);
    if (!found) throw ELinearBitmap(LoadStr(sUnsupportedFileFormat));
    plugin = *found;
  }
  try {
    TPictureMemory memory(plugin.FileName);
    const THostRun run = RunPluginHost(
        {"load", plugin.FileName, FileName, Ext, Options, std::to_string(MaxPicturePixels())},
        memory.Fd(), CallTimeoutMs);
    if (run.Outcome != THostRun::Answered || run.Fields.empty() || run.Fields[0] != "picture") {
      const int result = ResultOf(run, plugin.FileName, CallTimeoutMs);
      throw Exception(PluginResultMessage(result, false));
    }
    if (run.Fields.size() != 6) RaiseUnreadable(plugin.FileName, CallTimeoutMs);
    const std::string& status = run.Fields[1];
    TImageContainer container{};
    container.Format = std::atoi(run.Fields[2].c_str());
    container.Width = std::atoi(run.Fields[3].c_str());
    container.Height = std::atoi(run.Fields[4].c_str());
    const bool palette = run.Fields[5] == "1";
    if (status == "short")
      throw Exception(
          FmtLoadStr(sPluginShortData, plugin.FileName.c_str(), container.Width, container.Height));
    if (status == "nomemory") throw std::bad_alloc();
    if (status == "copied") {
      // Read no byte beyond what the helper's checks made room for, whatever it says.
      const int64_t bytes = PluginPictureBytes(container.Format, container.Width, container.Height);
      size_t size = 0;
      const uint8_t* data = memory.MapWritten(size);
      const size_t need = static_cast<size_t>(bytes) + (palette ? PluginHostPaletteBytes : 0);
      if (!data || bytes < 0 || size != need) RaiseUnreadable(plugin.FileName, CallTimeoutMs);
      container.Data = const_cast<uint8_t*>(data);
      container.Palette = palette ? const_cast<uint8_t*>(data) + bytes : nullptr;
    }
    // "toolarge" and "nodata" leave Data empty; the checks below name what is wrong.
    FillBitmap(container, FileName, Bitmap);
  } catch (Exception& e) {
    e.SetMessage(FmtLoadStr(sReadPictureFailed, FileName.c_str(), Ext.c_str(), e.what()));
    throw;
  }
}

void TImageDLLLoader::SaveToFile(const std::string& FileName, const std::string& Ext,
                                 const TLinearBitmap& Bitmap) {
  SearchNow();
  TImageDLLInfo plugin;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const TImageDLLInfo* found = Find(Ext, true);
    if (!found) throw ELinearBitmap(LoadStr(sUnsupportedFileFormat));
    plugin = *found;
  }
  int format;
  if (Bitmap.PixelFormat == pf8bit)
    format = TIMAGE_FORMAT_INDEXED;
  else if (Bitmap.PixelFormat == pf24bit)
    format = TIMAGE_FORMAT_BGR;
  else
    throw ELinearBitmap(LoadStr(sUnsupportedPixelFormat));
  const bool palette = Bitmap.PixelFormat == pf8bit && Bitmap.Palette;

  TPictureMemory memory(plugin.FileName);
  std::vector<std::pair<const void*, size_t>> parts{
      {Bitmap.Map.get(),
       static_cast<size_t>(Bitmap.BytesPerLine) * static_cast<size_t>(Bitmap.Height)}};
  if (palette) parts.push_back({Bitmap.Palette->front().data(), PluginHostPaletteBytes});
  memory.Write(parts);

  // The library writes a scratch file of its own; the target is replaced only by a
  // complete picture.
  TScratchFile scratch(FolderOfPath(FileName), Ext, FileName);
  int result;
  try {
    const THostRun run = RunPluginHost(
        {"save", plugin.FileName, scratch.Name(), Ext, Options, std::to_string(Bitmap.Width),
         std::to_string(Bitmap.Height), std::to_string(Bitmap.BytesPerLine), std::to_string(format),
         palette ? "1" : "0"},
        memory.Fd(), CallTimeoutMs);
    result = ResultOf(run, plugin.FileName, CallTimeoutMs);
  } catch (Exception& e) {
    e.SetMessage(FmtLoadStr(sFileError, FileName.c_str(), e.what()));
    throw;
  }
  if (result != 0)
    throw Exception(
        FmtLoadStr(sFileError, FileName.c_str(), PluginResultMessage(result, true).c_str()));
  // A library that claims success for a file it never wrote (or could not close) must not
  // empty the target.
  struct stat written_stat {};
  if (::stat(scratch.Name().c_str(), &written_stat) != 0 || !S_ISREG(written_stat.st_mode) ||
      written_stat.st_size == 0)
    throw Exception(FmtLoadStr(sPluginWroteNothing, FileName.c_str(), plugin.FileName.c_str()));
  // Opened before the target, whose start sweeps the folder: a library that wrote a new file
  // under the scratch name left it without our lock.
  TFileStream written(scratch.Name(), fsmRead);
  TSafeFile target(FileName);
  target.Stream().CopyFrom(written);
  target.Commit();
}

std::vector<TImageDLLInfo> TImageDLLLoader::Plugins() const {
  SearchNow();
  std::lock_guard<std::mutex> guard(lock_);
  return plugins_;
}

std::vector<TRefusedPlugin> TImageDLLLoader::Refused() const {
  SearchNow();
  std::lock_guard<std::mutex> guard(lock_);
  return refused_;
}

std::vector<TSearchedFolder> TImageDLLLoader::Folders() const {
  SearchNow();
  std::lock_guard<std::mutex> guard(lock_);
  return folders_;
}

TImageDLLLoader& ImageDLLLoader() {
  static TImageDLLLoader loader;
  return loader;
}

std::vector<std::string> LoadImagePlugins(const std::string& SiblingFolder,
                                          std::function<void(const std::string&)> Report) {
  static std::once_flag once;
  std::call_once(once, [&] {
    if (!Report)
      Report = [](const std::string& line) {
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
      };
    ImageDLLLoader().SearchWhenNeeded(PluginFolders(SiblingFolder), std::move(Report));
  });
  return {};
}

}  // namespace tweenix
