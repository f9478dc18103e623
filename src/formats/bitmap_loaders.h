#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "foundation/exceptions.h"

namespace tweenix {

class TBaseStream;
class TLinearBitmap;

TWEENIX_DECLARE_EXCEPTION(EUnsupportedFileFormat, Exception);

// One picture file format (or a family, chosen by Ext). Ext is always upper case without
// the dot. Every handler overrides at least one operation of each pair (stream or file):
// the defaults of the two pairs call each other.
class TBitmapLoader {
 public:
  virtual ~TBitmapLoader() = default;

  // Defaults: true when "*.EXT" occurs in the upper-cased filter text.
  virtual bool CanLoad(const std::string& Ext);
  virtual bool CanSave(const std::string& Ext);
  // Dialog filter entries: "Description|*.a;*.b|Description 2|*.c".
  virtual std::string GetLoadFilter();
  virtual std::string GetSaveFilter();  // default: GetLoadFilter()

  // Defaults go through a temporary file and the file operations.
  virtual void LoadFromStream(TBaseStream& Stream, const std::string& Ext, TLinearBitmap& Bitmap);
  virtual void SaveToStream(TBaseStream& Stream, const std::string& Ext,
                            const TLinearBitmap& Bitmap);
  // Defaults open a TFileStream and call the stream operations.
  virtual void LoadFromFile(const std::string& FileName, const std::string& Ext,
                            TLinearBitmap& Bitmap);
  virtual void SaveToFile(const std::string& FileName, const std::string& Ext,
                          const TLinearBitmap& Bitmap);

  // Whether several threads may save through this handler at once (numbered frames of
  // an export are then written side by side). Plug-ins and handlers with shared state
  // keep the default.
  virtual bool SavesConcurrently() const { return false; }
};

// The registry. It does not own its handlers.
class TBitmapLoaders {
 public:
  void RegisterLoader(TBitmapLoader* Loader);
  // First handler, in registration order, that reads / writes Ext (any case).
  // None: EUnsupportedFileFormat "Unsupported file format: EXT".
  TBitmapLoader& FindLoader(const std::string& Ext) const;
  TBitmapLoader& FindSaver(const std::string& Ext) const;
  // Open-dialog filter: an all-formats entry titled Title, then every handler's entries
  // sorted by text; ends with a bar.
  std::string LoadFilterList(const std::string& Title) const;
  // Save-dialog filter: the sorted entries, no trailing bar.
  std::string SaveFilterList() const;
  // The name of Ext's format (any case, no dot), one for every list that shows it: the
  // save dialog's where a handler writes Ext (the open dialog may group formats under one
  // name), else the open dialog's; without the pattern list. Empty when none knows Ext.
  std::string FormatDescription(const std::string& Ext) const;

  int Count() const;
  std::vector<TBitmapLoader*> Loaders() const;

 private:
  mutable std::mutex lock_;
  std::vector<TBitmapLoader*> loaders_;
};

// The one program-wide registry.
TBitmapLoaders& BitmapLoaders();

// Shorthands for the program-wide registry.
void RegisterLoader(TBitmapLoader* Loader);
TBitmapLoader& FindLoader(const std::string& Ext);
TBitmapLoader& FindSaver(const std::string& Ext);
std::string LoadFilterList(const std::string& Title);
std::string SaveFilterList();
std::string FormatDescription(const std::string& Ext);

// Upper-case extension of a file name, as TLinearBitmap::LoadFromFile takes it.
std::string UpperFileExt(const std::string& FileName);

}  // namespace tweenix
