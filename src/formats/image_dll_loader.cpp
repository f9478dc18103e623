/*
 * Brings picture plug-in libraries into the process and uses them to read and write picture files.
 * LoadPlugins passes each candidate of a folder to LoadLibrary, which checks the file, tries it
 * out, opens it and records either an accepted entry or a refusal. Loading and saving pick an
 * entry through Find, call the library with a TImageContainer, then copy the pixels into a bitmap
 * or the written scratch file over the target. One mutex guards the lists and is held during load
 * and save calls, so helpers that take it must not be called with it held.
 */
#include "formats/image_dll_loader.h"

#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "formats/plugin_folders.h"
#include "formats/plugin_probe.h"
#include "foundation/file_stream.h"
#include "foundation/input_file.h"
#include "foundation/linear_bitmap.h"
#include "foundation/picture_limits.h"
#include "foundation/safe_file.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {

// Longest filter text taken from a library; more is surely not a filter.
constexpr size_t kMaxFilter = 65536;
// Extension buffer handed to the libraries: 260 characters and the terminator.
constexpr size_t kExtBuffer = 261;

// Find applies this to both the extension and the filter text, so matching ignores case. The cast
// is needed because toupper is undefined for negative char values.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A missing export and a null answer both give an empty filter. The text is copied, with its
// length capped so that one lacking a terminator cannot be read without end.
std::string ReadFilter(void* handle, const char* name) {
  auto get = reinterpret_cast<TLibGetFilter>(::dlsym(handle, name));
  if (!get) return {};
  const char* text = get();
  return text ? std::string(text, ::strnlen(text, kMaxFilter)) : std::string();
}

// Why the library behind Handle cannot serve as a plug-in; empty when it can. Also reads
// its filters, so that a trial load runs everything a real one runs.
std::string CheckExports(void* handle) {
  // Required because LoadFromFile calls FreeImage without testing it for null.
  if (!::dlsym(handle, "LibFreeImage")) return LoadStr(sPluginNoFreeImage);
  // One direction is enough. The pointer of the other stays null in TImageDLLInfo, and Find and
  // JoinFilters skip the entry for that direction.
  if (!::dlsym(handle, "LibLoadImage") && !::dlsym(handle, "LibSaveImage"))
    return LoadStr(sPluginNoLoadOrSave);
  auto version = reinterpret_cast<TLibInterfaceVersion>(::dlsym(handle, "LibInterfaceVersion"));
  if (!version) return LoadStr(sPluginNoVersion);
  const int v = version();
  if (v != TWEENIX_PLUGIN_INTERFACE_VERSION)
    return FmtLoadStr(sPluginWrongVersion, v, TWEENIX_PLUGIN_INTERFACE_VERSION);
  ReadFilter(handle, "LibGetLoadFilter");
  ReadFilter(handle, "LibGetSaveFilter");
  return {};
}

// Call with lock_ held. A separator is added only where the text so far does not end in one:
// "A|*.a" and "B|*.b" give "A|*.a|B|*.b", and "A|*.a|" first gives the same.
std::string JoinFilters(const std::vector<TImageDLLInfo>& plugins, bool saving) {
  std::string r;
  for (const auto& p : plugins) {
    const std::string& filter = saving ? p.SaveFilter : p.LoadFilter;
    if (filter.empty() || !(saving ? p.SaveImage != nullptr : p.LoadImage != nullptr)) continue;
    if (!r.empty() && r.back() != '|') r += '|';
    r += filter;
  }
  return r;
}

// A writable copy of the extension for the plug-in calls. At most 260 characters are copied into
// the zeroed array, so the last byte stays 0 and a longer extension is cut.
struct ExtBuffer {
  char text[kExtBuffer] = {};
  explicit ExtBuffer(const std::string& ext) {
    std::memcpy(text, ext.data(), std::min(ext.size(), kExtBuffer - 1));
  }
};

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

// Function pointers in copies obtained from Plugins must not be called after this.
TImageDLLLoader::~TImageDLLLoader() {
  for (auto& p : plugins_)
    if (p.Module) ::dlclose(p.Module);
}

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
    // readdir promises no order. Sorting fixes the list order within a folder, and with it which
    // plug-in wins an extension that several claim.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) LoadLibrary(folder + name, searched);
  }
  // Taken only now because LoadLibrary locks the same non-recursive mutex itself. Folders that
  // were not searched are recorded too, with their Status.
  std::lock_guard<std::mutex> guard(lock_);
  folders_.push_back(searched);
  return searched.Accepted > 0;
}

void TImageDLLLoader::LoadLibrary(const std::string& Path, TSearchedFolder& Folder) {
  auto refuse = [&](const std::string& reason) {
    std::lock_guard<std::mutex> guard(lock_);
    refused_.push_back({Path, reason});
  };
  const std::string distrust = TrustLibraryFile(Path);
  if (distrust == LoadStr(sPluginNotFile)) return;  // folders and the like, as the shell shows them
  if (!distrust.empty()) return refuse(distrust);
  // Runs without the lock, since a trial may last up to ProbeTimeoutMs and would block every other
  // user of the loader.
  if (std::string why = ProbeLibrary(Path, ProbeTimeoutMs, CheckExports); !why.empty())
    return refuse(why);

  // RTLD_NOW makes an unresolved function fail here and not in the middle of a later call;
  // RTLD_LOCAL keeps the library's symbols from serving libraries opened after it.
  void* handle = ::dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return refuse(FmtLoadStr(sPluginNotLoadable, why ? why : "?"));
  }
  // The file may have changed since the trial.
  if (std::string why = CheckExports(handle); !why.empty()) {
    ::dlclose(handle);
    return refuse(why);
  }
  TImageDLLInfo info;
  info.Module = handle;
  info.FileName = Path;
  info.LoadImage = reinterpret_cast<TLibLoadImage>(::dlsym(handle, "LibLoadImage"));
  info.SaveImage = reinterpret_cast<TLibSaveImage>(::dlsym(handle, "LibSaveImage"));
  info.FreeImage = reinterpret_cast<TLibFreeImage>(::dlsym(handle, "LibFreeImage"));
  info.LoadFilter = ReadFilter(handle, "LibGetLoadFilter");
  info.SaveFilter = ReadFilter(handle, "LibGetSaveFilter");

  // The search for a duplicate and the insertion share one lock. dlopen returns the same handle
  // for a library already open and raises its count, so the dlclose below only gives back that
  // extra count and the first entry stays usable. A duplicate does not raise Accepted.
  std::lock_guard<std::mutex> guard(lock_);
  // The same library through a second folder or a link: the first one serves.
  for (const auto& p : plugins_)
    if (p.Module == handle) {
      ::dlclose(handle);
      return;
    }
  plugins_.push_back(std::move(info));
  ++Folder.Accepted;
}

std::string TImageDLLLoader::GetLoadFilter() {
  std::lock_guard<std::mutex> guard(lock_);
  return JoinFilters(plugins_, false);
}

std::string TImageDLLLoader::GetSaveFilter() {
  std::lock_guard<std::mutex> guard(lock_);
  return JoinFilters(plugins_, true);
}

// Call with lock_ held; the result points into plugins_. For "tif" the pattern is "*.TIF".
const TImageDLLInfo* TImageDLLLoader::Find(const std::string& Ext, bool Saving) const {
  const std::string pattern = "*." + Upper(Ext);
  for (const auto& p : plugins_) {
    if (!(Saving ? p.SaveImage != nullptr : p.LoadImage != nullptr)) continue;
    // Found anywhere, also inside a longer extension: "*.TIF" is in "*.TIFF".
    if (Upper(Saving ? p.SaveFilter : p.LoadFilter).find(pattern) != std::string::npos) return &p;
  }
  return nullptr;
}

// The lock ends on return, so the pointer holds only until another library is added, which may
// move the entries.
const TImageDLLInfo* TImageDLLLoader::PluginFor(const std::string& Ext, bool Saving) const {
  std::lock_guard<std::mutex> guard(lock_);
  return Find(Ext, Saving);
}

void TImageDLLLoader::LoadFromFile(const std::string& FileName, const std::string& Ext,
                                   TLinearBitmap& Bitmap) {
  OpenInputFile(FileName);  // a pipe or a device would hang the library; a clear message
  // Held to the end, so the entry behind plugin cannot move while its library works and its data
  // is copied.
  std::lock_guard<std::mutex> guard(lock_);
  const TImageDLLInfo* plugin = Find(Ext, false);
  if (!plugin) throw ELinearBitmap(LoadStr(sUnsupportedFileFormat));
  try {
    TImageContainer container{};
    container.Options = const_cast<char*>(Options.c_str());
    ExtBuffer ext(Ext);
    const int result = plugin->LoadImage(const_cast<char*>(FileName.c_str()), ext.text, &container);
    // Thrown before the guard below exists, so FreeImage runs only after a successful load, but
    // then even when FillBitmap throws.
    if (result != 0) throw Exception(PluginResultMessage(result, false));
    struct Free {
      const TImageDLLInfo* plugin;
      TImageContainer* container;
      ~Free() { plugin->FreeImage(container); }
    } free{plugin, &container};
    FillBitmap(container, FileName, Bitmap);
  } catch (Exception& e) {
    // The message gains the file name and extension, while the bare rethrow keeps the exception's
    // type.
    e.SetMessage(FmtLoadStr(sReadPictureFailed, FileName.c_str(), Ext.c_str(), e.what()));
    throw;
  }
}

void TImageDLLLoader::SaveToFile(const std::string& FileName, const std::string& Ext,
                                 const TLinearBitmap& Bitmap) {
  std::lock_guard<std::mutex> guard(lock_);
  const TImageDLLInfo* plugin = Find(Ext, true);
  if (!plugin) throw ELinearBitmap(LoadStr(sUnsupportedFileFormat));
  TImageContainer container{};
  if (Bitmap.PixelFormat == pf8bit)
    container.Format = TIMAGE_FORMAT_INDEXED;
  else if (Bitmap.PixelFormat == pf24bit)
    container.Format = TIMAGE_FORMAT_BGR;
  else
    throw ELinearBitmap(LoadStr(sUnsupportedPixelFormat));
  container.Width = Bitmap.Width;
  container.Height = Bitmap.Height;
  container.BytesPerLine = Bitmap.BytesPerLine;
  // The library gets the bitmap's own memory, not a copy, so FreeImage is not called for this
  // container.
  container.Data = Bitmap.Map.get();
  container.Palette =
      Bitmap.PixelFormat == pf8bit && Bitmap.Palette ? Bitmap.Palette->front().data() : nullptr;
  container.Options = const_cast<char*>(Options.c_str());
  ExtBuffer ext(Ext);

  // The library writes a scratch file of its own; the target is replaced only by a
  // complete picture.
  TScratchFile scratch(FolderOfPath(FileName), Ext, FileName);
  const int result =
      plugin->SaveImage(const_cast<char*>(scratch.Name().c_str()), ext.text, &container);
  // Names the file the user asked for, not the scratch file the library was given.
  if (result != 0)
    throw Exception(
        FmtLoadStr(sFileError, FileName.c_str(), PluginResultMessage(result, true).c_str()));
  TSafeFile target(FileName);
  {
    // The inner block closes the scratch file before the commit.
    TFileStream written(scratch.Name(), fsmRead);
    target.Stream().CopyFrom(written);
  }
  target.Commit();
}

// Returns a copy, so callers can walk it without the lock. The Module handles still belong to the
// loader and must not be closed.
std::vector<TImageDLLInfo> TImageDLLLoader::Plugins() const {
  std::lock_guard<std::mutex> guard(lock_);
  return plugins_;
}

std::vector<TRefusedPlugin> TImageDLLLoader::Refused() const {
  std::lock_guard<std::mutex> guard(lock_);
  return refused_;
}

std::vector<TSearchedFolder> TImageDLLLoader::Folders() const {
  std::lock_guard<std::mutex> guard(lock_);
  return folders_;
}

TImageDLLLoader& ImageDLLLoader() {
  static TImageDLLLoader loader;
  return loader;
}

// Only the first call's SiblingFolder counts, and simultaneous callers wait until that search
// ends. The lines are rebuilt from Refused each time, so later calls still report the refusals.
std::vector<std::string> LoadImagePlugins(const std::string& SiblingFolder) {
  static std::once_flag once;
  std::call_once(once, [&] {
    for (const auto& f : PluginFolders(SiblingFolder))
      ImageDLLLoader().LoadPlugins(f.Path, f.Source);
  });
  std::vector<std::string> lines;
  for (const auto& r : ImageDLLLoader().Refused())
    lines.push_back(FmtLoadStr(sPluginRefused, r.FileName.c_str(), r.Reason.c_str()));
  return lines;
}

}  // namespace tweenix
