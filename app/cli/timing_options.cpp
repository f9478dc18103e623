#include "timing_options.h"

#include <charconv>
#include <cstdio>

#include "animation/timing_curves.h"
#include "cli_command.h"
#include "foundation/texts.h"

namespace tweenix::cli {

namespace {

TTimingCurve CurveArgument(const std::string& Text) {
  if (auto curve = ParseCurve(Text)) return *curve;
  throw UsageError{FmtLoadStr(sUnknownCurve, Text.c_str(), CurvePresetNames().c_str())};
}

std::string CurveJson(const TTimingCurve& Curve) {
  std::string json;
  if (Curve.Preset != tcCustom) {
    json += '"';
    json += CurvePresetName(Curve.Preset);
    json += '"';
    return json;
  }
  // The same shortest round-trip numbers as the curve's text.
  const std::string text = CurveText(Curve);
  json += '[';
  size_t from = 0;
  while (from < text.size()) {
    const size_t to = std::min(text.find(';', from), text.size());
    if (from > 0) json += ", ";
    // "x,y" as [x, y].
    const std::string point = text.substr(from, to - from);
    const size_t comma = point.find(',');
    json += '[';
    json.append(point, 0, comma);
    json += ", ";
    json.append(point, comma + 1);
    json += ']';
    from = to + 1;
  }
  json += ']';
  return json;
}

}  // namespace

void CurveOptions(const Args& Options, TAnimDef& AnimDef) {
  if (auto text = Options.Value("shape-curve")) AnimDef.ShapeCurve = CurveArgument(*text);
  if (auto text = Options.Value("colour-curve")) AnimDef.ColourCurve = CurveArgument(*text);
}

double FractionArgument(const std::string& Text) {
  double v = 0;
  const auto [end, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), v);
  if (Text.empty() || ec != std::errc() || end != Text.data() + Text.size() || !(v >= 0) ||
      !(v <= 1))
    throw UsageError{FmtLoadStr(sBadFraction, Text.c_str())};
  return v;
}

std::vector<double> FractionList(const std::string& Text) {
  std::vector<double> list;
  size_t from = 0;
  while (from <= Text.size()) {
    const size_t to = std::min(Text.find(',', from), Text.size());
    list.push_back(FractionArgument(Text.substr(from, to - from)));
    from = to + 1;
  }
  return list;
}

std::vector<double> ContinuumOption(const Args& Options, bool ToPictures) {
  const auto text = Options.Value("at");
  if (!text) return {};
  if (!ToPictures) throw UsageError{LoadStr(sAtNeedsPictures)};
  return FractionList(*text);
}

int WriteContinuum(const TAnimDef& Run, const TRunPictures& Pictures, TFrameSize Frame,
                   const std::string& Output, const TExportOptions& Options, TColor Background,
                   int Threads, const std::vector<double>& Fractions, bool Quiet) {
  TFrameExport exporter(ekPictureFiles, Output, Options);
  if (!exporter.Open(*Pictures.A, *Pictures.B, static_cast<int>(Fractions.size()), Frame)) return 1;
  TFrameRenderer renderer(Background);
  renderer.Threads = Threads;
  for (const double fraction : Fractions) {
    RenderFraction(renderer, Run, *Pictures.A, *Pictures.B, fraction);
    exporter.WriteFrame(renderer);
  }
  exporter.Finish();
  if (!Quiet)
    std::printf("Wrote %d frames: %s ... %s\n", exporter.FramesWritten,
                exporter.FrameFileName(0).c_str(),
                exporter.FrameFileName(exporter.FramesWritten - 1).c_str());
  return 0;
}

std::string CurvesJson(const TAnimDef& AnimDef) {
  std::string json = "{\"shape\": ";
  json += CurveJson(AnimDef.ShapeCurve);
  json += ", \"colour\": ";
  json += CurveJson(AnimDef.ColourCurve);
  json += '}';
  return json;
}

}  // namespace tweenix::cli
