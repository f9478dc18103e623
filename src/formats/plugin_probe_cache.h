#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "formats/plugin_probe.h"

namespace tweenix {

// A library file as it is on the disk now; a verdict holds for one such version only.
struct TLibraryVersion {
  int64_t Size = -1;
  int64_t ModifiedNs = 0;
  uint64_t Device = 0;
  uint64_t Inode = 0;
  bool operator==(const TLibraryVersion&) const = default;
};

// The version of the file at Path (a symbolic link followed); Size -1 when it cannot be read.
TLibraryVersion LibraryVersion(const std::string& Path);

// $XDG_CACHE_HOME/Tweenix/plugins (~/.cache when unset); empty without either variable.
std::string DefaultProbeCacheFile();

// Verdicts of earlier trials, kept in a file, so that a library is tried once per version
// and not at every start. A missing or damaged file is an empty cache; failing to write
// it loses nothing but time at the next start.
class TProbeCache {
 public:
  explicit TProbeCache(std::string FileName);  // empty: keeps nothing
  bool Find(const std::string& Path, const TLibraryVersion& Version, TProbeVerdict& Verdict) const;
  void Put(const std::string& Path, const TLibraryVersion& Version, const TProbeVerdict& Verdict);
  // Writes the file when something changed, leaving out libraries no longer there.
  void Save();

 private:
  struct Entry {
    TLibraryVersion Version;
    TProbeVerdict Verdict;
  };
  std::string FileName_;
  std::map<std::string, Entry> entries_;
  bool changed_ = false;
};

}  // namespace tweenix
