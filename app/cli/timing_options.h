#pragma once

#include <string>
#include <vector>

#include "animation/frame_export.h"
#include "cli_args.h"
#include "foundation/linear_bitmap.h"
#include "project/anim_def.h"
#include "project/project_rules.h"

namespace tweenix::cli {

// "--shape-curve C" and "--colour-curve C" (a preset name or points x,y;x,y;...) into the
// project; its own curves where absent.
void CurveOptions(const Args& Options, TAnimDef& AnimDef);

// One fraction of a morph, 0 to 1.
double FractionArgument(const std::string& Text);
// "F1,F2,..." as fractions, each 0 to 1.
std::vector<double> FractionList(const std::string& Text);

// "--at F1,F2,..." of render: the fractions, none without the option. Only numbered picture
// files take them (ToPictures).
std::vector<double> ContinuumOption(const Args& Options, bool ToPictures);

// Writes the frames at Fractions of the run as numbered picture files named after Output.
int WriteContinuum(const TAnimDef& Run, const TRunPictures& Pictures, TFrameSize Frame,
                   const std::string& Output, const TExportOptions& Options, TColor Background,
                   int Threads, const std::vector<double>& Fractions, bool Quiet);

// The curves as JSON: {"shape": ..., "colour": ...}, a preset by its name, a custom curve
// as a list of [x, y] points.
std::string CurvesJson(const TAnimDef& AnimDef);

}  // namespace tweenix::cli
