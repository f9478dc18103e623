#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli_args.h"
#include "foundation/linear_bitmap.h"
#include "project/anim_def.h"
#include "project/project_file.h"
#include "project/project_rules.h"

namespace tweenix::cli {

// A project opened from the command line with the pictures its animation type needs.
struct ProjectSession {
  TAnimDef AnimDef;
  TProjectImages Names;
  std::unique_ptr<TLinearBitmap> Image1;
  std::unique_ptr<TLinearBitmap> Image2;

  // The open pictures as image windows in window order.
  std::vector<TImagePicture> Windows() const;
};

// The image numbers an animation type draws from: 1, 2 or both (0).
int NeededImage(int AnimType);

// Reads the project; with Pictures, also the pictures it needs (a missing name or an
// unreadable file raises the reader's error).
std::unique_ptr<ProjectSession> OpenProject(const std::string& FileName, bool Pictures);

// Loads a picture through the format registry.
std::unique_ptr<TLinearBitmap> LoadPicture(const std::string& FileName);

// "--background RRGGBB" as a colour value (red in the low byte); Default when absent.
TColor BackgroundOption(const Args& Options, TColor Default);

// "--threads N" (1 to 64); all cores when absent. Frames are the same for any count.
int ThreadsOption(const Args& Options);

// "--quality exact|smooth" into the project; the project's own quality when absent.
void QualityOption(const Args& Options, TAnimDef& AnimDef);

// Text as a JSON string literal.
std::string JsonString(const std::string& Text);

// Human-readable pixel format ("24-bit", "8-bit grey", ...).
std::string FormatName(const TLinearBitmap& Picture);

}  // namespace tweenix::cli
