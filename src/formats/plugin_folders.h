#pragma once

#include <string>
#include <vector>

namespace tweenix {

// The environment variable that names extra plug-in folders (separated by ":"), searched
// before the usual ones.
inline constexpr const char* PluginPathVariable = "TWEENIX_PLUGIN_PATH";

// A folder that may hold picture plug-ins, and where its name came from.
struct TPluginFolder {
  std::string Path;
  std::string Source;  // "TWEENIX_PLUGIN_PATH", "LumentryPath", "XDG_DATA_HOME", "XDG_DATA_DIRS"
};

// The folders to search, in order: every entry of TWEENIX_PLUGIN_PATH, then SiblingFolder
// (the sibling program's installation folder from its settings, when it names one), then
// $XDG_DATA_HOME/Lumentry/plugins (~/.local/share when unset), then Lumentry/plugins in
// every folder of $XDG_DATA_DIRS (/usr/local/share:/usr/share when unset). Relative
// entries are kept, so that they can be reported; TrustFolder refuses them.
std::vector<TPluginFolder> PluginFolders(const std::string& SiblingFolder = {});

// Why code must not be loaded from Folder: empty when it is an absolute path of an
// existing folder that not every user may write to. A missing folder gives the text
// "not present".
std::string TrustFolder(const std::string& Folder);

// Why a library file must not be loaded: empty for a regular file (a symbolic link to one
// counts) that not every user may write to. Directories and other non-files give
// "not a file".
std::string TrustLibraryFile(const std::string& Path);

}  // namespace tweenix
