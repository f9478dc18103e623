#pragma once

#include <string>
#include <vector>

namespace tweenix {

// The folder of the running program's executable.
std::string ProgramFolder();

// The folders the program's data files (manual, language files) may lie in, in the order
// they are searched: the data folder of an installed program (share/tweenix beside its bin
// folder), then, for a program run from its build tree, the source tree's data folder.
std::vector<std::string> ProgramDataFolders();

// The first existing file or folder Relative names under those folders; empty when none.
std::string FindProgramData(const std::string& Relative);

}  // namespace tweenix
