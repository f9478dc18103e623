#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "formats/bitmap_loaders.h"
#include "tweenix_image_plugin.h"

namespace tweenix {

// One accepted plug-in library.
struct TImageDLLInfo {
  void* Module = nullptr;  // dlopen handle
  std::string FileName;    // the library's path
  std::string LoadFilter;  // its open-dialog entries, as it returned them
  std::string SaveFilter;  // its save-dialog entries
  TLibLoadImage LoadImage = nullptr;
  TLibSaveImage SaveImage = nullptr;
  TLibFreeImage FreeImage = nullptr;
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
// on files only: the stream operations go through a temporary file. Calls into the
// libraries are made one at a time.
class TImageDLLLoader : public TBitmapLoader {
 public:
  TImageDLLLoader() = default;
  ~TImageDLLLoader() override;  // unloads every library
  TImageDLLLoader(const TImageDLLLoader&) = delete;
  TImageDLLLoader& operator=(const TImageDLLLoader&) = delete;

  // Loads every acceptable "*.so" of Folder, in name order; true when one was accepted.
  // A library is tried in a child process first, so one that crashes or hangs while
  // loading is refused instead of taking the program with it. Refusals are kept in
  // Refused; nothing is raised. Source says where the folder's name came from.
  bool LoadPlugins(const std::string& Folder, const std::string& Source = {});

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

 private:
  const TImageDLLInfo* Find(const std::string& Ext, bool Saving) const;
  void LoadLibrary(const std::string& Path, TSearchedFolder& Folder);

  mutable std::mutex lock_;
  std::vector<TImageDLLInfo> plugins_;
  std::vector<TRefusedPlugin> refused_;
  std::vector<TSearchedFolder> folders_;
};

// The program's handler, registered last by RegisterBuiltinLoaders with no plug-ins.
TImageDLLLoader& ImageDLLLoader();

// Searches every folder of PluginFolders(SiblingFolder) with ImageDLLLoader(), once per
// process; later calls do nothing. Answers one line per refused library ("Plug-in PATH
// refused: why").
std::vector<std::string> LoadImagePlugins(const std::string& SiblingFolder = {});

// The message for a plug-in result code other than 0.
std::string PluginResultMessage(int Code, bool Saving);

}  // namespace tweenix
