#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "formats/bitmap_loaders.h"
#include "formats/plugin_folders.h"
#include "formats/plugin_probe_cache.h"
#include "tweenix_image_plugin.h"

namespace tweenix {

// One accepted plug-in library. The program itself never loads it: every call runs in the
// plug-in helper (plugin_host.h).
struct TImageDLLInfo {
  std::string FileName;            // the library's path
  std::string LoadFilter;          // its open-dialog entries, as it returned them
  std::string SaveFilter;          // its save-dialog entries
  bool Loads = false;              // it exports LibLoadImage
  bool Saves = false;              // it exports LibSaveImage
  uint64_t Device = 0, Inode = 0;  // the file, to take a library found twice once
};

// A library that was not loaded, and why.
struct TRefusedPlugin {
  std::string FileName;
  std::string Reason;
};

// A folder that was searched, and what came of it.
struct TSearchedFolder {
  std::string Path;
  std::string Source;  // where the name came from (see PluginFolders)
  std::string Status;  // empty when searched, else why not ("not present", ...)
  int Accepted = 0;    // libraries taken from it
};

// Picture formats of plug-in libraries (*.so files, see tweenix_image_plugin.h). The last
// handler of the registry, so a built-in handler always wins an extension. Plug-ins work
// on files only: the stream operations go through a temporary file. Every call into a
// library runs in a helper process with a time limit, so that a library that crashes,
// ends its process or hangs costs the call and never the program.
class TImageDLLLoader : public TBitmapLoader {
 public:
  TImageDLLLoader() = default;
  ~TImageDLLLoader() override;  // saves what was learnt about the libraries
  TImageDLLLoader(const TImageDLLLoader&) = delete;
  TImageDLLLoader& operator=(const TImageDLLLoader&) = delete;

  // Takes every acceptable "*.so" of Folder, in name order; true when one was accepted.
  // A library is tried in the helper, once per version of its file (the verdicts are kept
  // in ProbeCache), so one that crashes or hangs while loading is refused instead of
  // taking the program with it. Refusals are kept in Refused; nothing is raised. Source
  // says where the folder's name came from.
  bool LoadPlugins(const std::string& Folder, const std::string& Source = {});
  // Searches Folders with LoadPlugins when a plug-in is first needed (a filter list, an
  // extension no built-in handler serves, the lists below), not before; Report hears
  // each refusal then. Later calls do nothing.
  void SearchWhenNeeded(std::vector<TPluginFolder> Folders,
                        std::function<void(const std::string& Line)> Report);

  std::string GetLoadFilter() override;
  std::string GetSaveFilter() override;
  void LoadFromFile(const std::string& FileName, const std::string& Ext,
                    TLinearBitmap& Bitmap) override;
  void SaveToFile(const std::string& FileName, const std::string& Ext,
                  const TLinearBitmap& Bitmap) override;

  // The plug-in that reads (or writes) Ext (upper case) when the registry hands it here:
  // the first in list order whose filter holds "*." + Ext; null when none.
  const TImageDLLInfo* PluginFor(const std::string& Ext, bool Saving) const;

  std::vector<TImageDLLInfo> Plugins() const;
  std::vector<TRefusedPlugin> Refused() const;
  std::vector<TSearchedFolder> Folders() const;

  // Handed to every plug-in call; nothing changes it.
  std::string Options;
  // How long a library may take to load in the trial process.
  int ProbeTimeoutMs = 10000;
  // How long a load or save may take before the helper is ended.
  int CallTimeoutMs = 60000;
  // Where verdicts of earlier trials are kept (empty: nowhere).
  std::string ProbeCache = DefaultProbeCacheFile();
  // Libraries tried in the helper so far, the others' verdicts came from ProbeCache.
  int Probes() const;

 private:
  const TImageDLLInfo* Find(const std::string& Ext, bool Saving) const;
  void LoadLibrary(const std::string& Path, TSearchedFolder& Folder, TProbeCache& Cache);
  void SearchNow() const;

  mutable std::mutex lock_;
  mutable std::mutex search_lock_;
  mutable std::vector<TPluginFolder> pending_;
  mutable std::function<void(const std::string&)> report_;
  int probes_ = 0;
  std::vector<TImageDLLInfo> plugins_;
  std::vector<TRefusedPlugin> refused_;
  std::vector<TSearchedFolder> folders_;
};

// The program's handler, registered last by RegisterBuiltinLoaders with no plug-ins.
TImageDLLLoader& ImageDLLLoader();

// Makes ImageDLLLoader() search every folder of PluginFolders(SiblingFolder) when a
// plug-in is first needed; the first call decides, later ones do nothing. Report hears one
// line per refused library ("Plug-in PATH refused: why"); without it the line goes to
// stderr after the program's name. Answers the lines of a search already made (none when
// it waits for its first need).
std::vector<std::string> LoadImagePlugins(
    const std::string& SiblingFolder = {},
    std::function<void(const std::string& Line)> Report = nullptr);

// The message for a plug-in result code other than 0.
std::string PluginResultMessage(int Code, bool Saving);

}  // namespace tweenix
