#include "formats/plugin_probe_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "foundation/safe_file.h"
#include "tweenix_image_plugin.h"

namespace tweenix {

namespace {

// A cache is a few lines per library; anything much larger is not ours.
constexpr size_t kMaxCacheFile = 4 * 1024 * 1024;
constexpr size_t kMaxEntries = 1000;

std::string Header() {
  return "Tweenix plug-in cache 1 " + std::to_string(TWEENIX_PLUGIN_INTERFACE_VERSION);
}

std::string Escape(const std::string& s) {
  std::string r;
  for (char c : s) {
    if (c == '\\')
      r += "\\\\";
    else if (c == '\t')
      r += "\\t";
    else if (c == '\n')
      r += "\\n";
    else
      r += c;
  }
  return r;
}

// The tab-separated fields of Line, unescaped; false on a stray escape.
bool SplitLine(const std::string& line, std::vector<std::string>& fields) {
  fields.assign(1, {});
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\') {
      if (++i >= line.size()) return false;
      const char e = line[i];
      if (e == '\\')
        fields.back() += '\\';
      else if (e == 't')
        fields.back() += '\t';
      else if (e == 'n')
        fields.back() += '\n';
      else
        return false;
    } else {
      fields.back() += c;
    }
  }
  return true;
}

bool ToInt(const std::string& s, int64_t& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtoll(s.c_str(), &end, 10);
  return *end == '\0';
}

std::string ReadSmallFile(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  std::string text;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<uint64_t>(st.st_size) <= kMaxCacheFile) {
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() <= kMaxCacheFile)
      text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text.size() <= kMaxCacheFile ? text : std::string();
}

void MakeFolders(const std::string& file) {
  for (size_t p = 1; (p = file.find('/', p)) != std::string::npos; ++p)
    ::mkdir(file.substr(0, p).c_str(), 0700);
}

}  // namespace

TLibraryVersion LibraryVersion(const std::string& Path) {
  TLibraryVersion v;
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0) return v;
  v.Size = st.st_size;
  v.ModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  v.Device = st.st_dev;
  v.Inode = st.st_ino;
  return v;
}

std::string DefaultProbeCacheFile() {
  std::string folder;
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
    folder = cache;
  else if (const char* home = std::getenv("HOME"); home && *home == '/')
    folder = std::string(home) + "/.cache";
  else
    return {};
  return folder + "/Tweenix/plugins";
}

TProbeCache::TProbeCache(std::string FileName) : FileName_(std::move(FileName)) {
  if (FileName_.empty()) return;
  const std::string text = ReadSmallFile(FileName_);
  size_t start = 0;
  bool first = true;
  std::vector<std::string> f;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // a cut last line is not trusted
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (first) {
      if (line != Header()) return;  // another layout or plug-in interface: try again
      first = false;
      continue;
    }
    Entry e;
    int64_t size, modified, device, inode, loads, saves;
    if (!SplitLine(line, f) || f.size() != 11 || f[0].empty() || !ToInt(f[1], size) ||
        !ToInt(f[2], modified) || !ToInt(f[3], device) || !ToInt(f[4], inode) ||
        !ToInt(f[7], loads) || !ToInt(f[8], saves))
      continue;
    e.Version = {size, modified, static_cast<uint64_t>(device), static_cast<uint64_t>(inode)};
    e.Verdict.Code = f[5];
    e.Verdict.Detail = f[6];
    e.Verdict.Loads = loads != 0;
    e.Verdict.Saves = saves != 0;
    e.Verdict.LoadFilter = f[9];
    e.Verdict.SaveFilter = f[10];
    if (e.Verdict.Lasting() && entries_.size() < kMaxEntries) entries_[f[0]] = e;
  }
}

bool TProbeCache::Find(const std::string& Path, const TLibraryVersion& Version,
                       TProbeVerdict& Verdict) const {
  const auto it = entries_.find(Path);
  if (it == entries_.end() || Version.Size < 0 || !(it->second.Version == Version)) return false;
  Verdict = it->second.Verdict;
  return true;
}

void TProbeCache::Put(const std::string& Path, const TLibraryVersion& Version,
                      const TProbeVerdict& Verdict) {
  if (!Verdict.Lasting() || Version.Size < 0) return;
  entries_[Path] = {Version, Verdict};
  changed_ = true;
}

void TProbeCache::Save() {
  if (!changed_ || FileName_.empty()) return;
  changed_ = false;
  std::string text = Header() + "\n";
  size_t kept = 0;
  for (const auto& [path, e] : entries_) {
    if (LibraryVersion(path).Size < 0 || ++kept > kMaxEntries) continue;
    const TProbeVerdict& v = e.Verdict;
    text += Escape(path) + "\t" + std::to_string(e.Version.Size) + "\t" +
            std::to_string(e.Version.ModifiedNs) + "\t" +
            std::to_string(static_cast<int64_t>(e.Version.Device)) + "\t" +
            std::to_string(static_cast<int64_t>(e.Version.Inode)) + "\t" + Escape(v.Code) + "\t" +
            Escape(v.Detail) + "\t" + (v.Loads ? "1" : "0") + "\t" + (v.Saves ? "1" : "0") + "\t" +
            Escape(v.LoadFilter) + "\t" + Escape(v.SaveFilter) + "\n";
  }
  try {
    MakeFolders(FileName_);
    TSafeFile file(FileName_);
    file.Stream().Write(text.data(), static_cast<int32_t>(text.size()));
    file.Commit();
  } catch (const std::exception&) {
    // Only time is lost: the libraries are tried again at the next start.
  }
}

}  // namespace tweenix
