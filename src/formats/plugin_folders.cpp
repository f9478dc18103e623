/*
 * Builds the ordered list of folders to search for picture plug-ins, and names reasons to refuse a
 * folder or library file. PluginFolders only collects names from the environment and its argument,
 * without looking at the disk. TrustFolder and TrustLibraryFile each examine one path and return a
 * refusal text, or an empty string when none of their tests objects.
 */
#include "formats/plugin_folders.h"

#include <sys/stat.h>

#include <cstdlib>

#include "foundation/texts.h"

namespace tweenix {

namespace {

// An unset variable and an empty one give the same result, so both lead to the fallbacks in
// PluginFolders.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::vector<std::string> SplitPath(const std::string& list) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The <= keeps empty parts, also after a final colon: "a::b:" gives "a", "", "b" and "". The
  // callers drop the empty ones.
  while (start <= list.size()) {
    size_t colon = list.find(':', start);
    if (colon == std::string::npos) colon = list.size();
    parts.push_back(list.substr(start, colon - start));
    start = colon + 1;
  }
  return parts;
}

std::string Join(std::string folder, const std::string& tail) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/" + tail;
}

}  // namespace

std::vector<TPluginFolder> PluginFolders(const std::string& SiblingFolder) {
  std::vector<TPluginFolder> folders;
  for (const std::string& p : SplitPath(Env(PluginPathVariable)))
    if (!p.empty()) folders.push_back({p, PluginPathVariable});
  if (!SiblingFolder.empty()) folders.push_back({SiblingFolder, "LumentryPath"});

  const char* kTail = "Lumentry/plugins";
  std::string dataHome = Env("XDG_DATA_HOME");
  if (dataHome.empty() && !Env("HOME").empty()) dataHome = Env("HOME") + "/.local/share";
  if (!dataHome.empty()) folders.push_back({Join(dataHome, kTail), "XDG_DATA_HOME"});

  std::string dataDirs = Env("XDG_DATA_DIRS");
  if (dataDirs.empty()) dataDirs = "/usr/local/share/:/usr/share/";
  for (const std::string& d : SplitPath(dataDirs))
    if (!d.empty()) folders.push_back({Join(d, kTail), "XDG_DATA_DIRS"});
  return folders;
}

std::string TrustFolder(const std::string& Folder) {
  // A relative name would load whatever lies in the current directory.
  if (Folder.empty() || Folder[0] != '/') return LoadStr(sPluginFolderRelative);
  // stat follows symbolic links, so the type and mode tested are those of the target.
  struct stat st {};
  if (::stat(Folder.c_str(), &st) != 0) return LoadStr(sPluginFolderMissing);
  if (!S_ISDIR(st.st_mode)) return LoadStr(sPluginNotFolder);
  // The write bit for others refuses the folder even when the sticky bit is set, as with mode
  // 1777.
  if (st.st_mode & S_IWOTH) return LoadStr(sPluginWorldWritable);
  return {};
}

std::string TrustLibraryFile(const std::string& Path) {
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return LoadStr(sPluginNotFile);
  if (st.st_mode & S_IWOTH) return LoadStr(sPluginWorldWritable);
  return {};
}

}  // namespace tweenix
