/*
 * Finds data files by trying a folder derived from the running executable first, then one fixed at
 * build time.
 */
#include "foundation/program_folders.h"

#include <filesystem>
#include <system_error>

#include "build_settings.h"

namespace tweenix {

namespace fs = std::filesystem;

// An unreadable link gives an empty string, and ProgramDataFolders then leaves that folder out.
std::string ProgramFolder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

std::vector<std::string> ProgramDataFolders() {
  std::vector<std::string> folders;
  const std::string program = ProgramFolder();
  if (!program.empty())
    folders.push_back((fs::path(program) / TWEENIX_DATA_FROM_BIN).lexically_normal().string());
  folders.push_back(TWEENIX_SOURCE_DATA_DIR);
  return folders;
}

// The first folder that has the file wins; an error while looking counts as absent.
std::string FindProgramData(const std::string& Relative) {
  for (const std::string& folder : ProgramDataFolders()) {
    const fs::path candidate = fs::path(folder) / Relative;
    std::error_code ec;
    if (fs::exists(candidate, ec)) return candidate.string();
  }
  return {};
}

}  // namespace tweenix
