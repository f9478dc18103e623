#pragma once

#include <string>

#include "animation/frame_export.h"
#include "cli_args.h"

namespace tweenix::cli {

// render, frame and info for a .twxs sequence in place of a .twx project.
int RenderSequenceFile(const Args& Options, const std::string& Output, TExportKind Kind,
                       const TExportOptions& Export, int Threads);
int SequenceFrameFile(const Args& Options, long Index, const std::string& Output, int Threads);
void SequenceInfo(const std::string& File, bool Json);

}  // namespace tweenix::cli
