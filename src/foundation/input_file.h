#pragma once

#include <memory>
#include <string>

#include "foundation/file_stream.h"

namespace tweenix {

// Opens a file for reading only when it is a regular file: a named pipe, a device or a
// folder would block or never end, so they are refused with EInOutError naming the file
// and what it is. Opening never waits for a pipe's writer.
std::unique_ptr<TFileStream> OpenInputFile(const std::string& FileName);

}  // namespace tweenix
