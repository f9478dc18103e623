// tweenix-cli apply INPUT OUTPUT OPERATION [ARGS]... [OPERATION [ARGS]...]...
// Batch picture preparation with the code of the picture menus. Each operation is one row
// of kOperations below: its name, how many arguments follow it, the "--name value" options
// it takes, and the function that changes the picture.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli_args.h"
#include "cli_command.h"
#include "formats/builtin_loaders.h"
#include "foundation/linear_bitmap.h"
#include "foundation/texts.h"
#include "imaging/adaptive_smooth.h"
#include "imaging/auto_color.h"
#include "imaging/color_map.h"
#include "imaging/color_map_file.h"
#include "imaging/color_mapper.h"
#include "expressions/expression_eval.h"
#include "imaging/filters.h"
#include "imaging/grey_conversion.h"
#include "imaging/resize.h"
#include "imaging/rotate.h"

namespace tweenix::cli {

namespace {

// One operation as written on the command line.
struct ApplyStep {
  std::string name;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> options;

  // A repeated option yields its last value: with "--method 1 --method 4" the loop ends on 4. An
  // option that was not given yields nullopt, so the caller picks the default.
  std::optional<std::string> Option(const std::string& option) const {
    std::optional<std::string> value;
    for (const auto& [n, v] : options)
      if (n == option) value = v;
    return value;
  }
};

struct ApplyOperation {
  // The word looked up by FindOperation. It also ends the optional arguments of the operation
  // before it, so a new name can no longer be used as an optional argument.
  const char* name;
  // ParseSteps takes this many tokens unconditionally, then up to maxArgs while they are neither
  // an option nor an operation name. A run or check function may therefore index args below
  // minArgs without testing the size.
  int minArgs;
  int maxArgs;
  std::vector<std::string> valueOptions;  // without the leading "--"
  void (*run)(TLinearBitmap& picture, const ApplyStep& step);
  // Optional: checks the arguments before any picture is read.
  void (*check)(const ApplyStep& step) = nullptr;
};

// Compares the whole palette, so an 8-bit picture counts as grey only if index and grey level
// agree as in GrayPal. Only then may code treat its pixel bytes as levels.
bool IsGreyPalette(const TLinearBitmap& picture) {
  return picture.PixelFormat == pf8bit && picture.Palette && *picture.Palette == GrayPal;
}

void Grayscale(TLinearBitmap& picture, const ApplyStep&) { ConvertToGrey(picture); }

void To24Bit(TLinearBitmap& picture, const ApplyStep&) { picture.SetPixelFormat(pf24bit); }

int AutoColorMode(const ApplyStep& step) {
  return static_cast<int>(Args::Int("autocolor mode", step.args[0], 0, 2));
}

// Only the possible UsageError matters here. AutoColor parses the same text again, so both share
// one rule for the range 0 to 2.
void CheckAutoColor(const ApplyStep& step) { AutoColorMode(step); }

void AutoColor(TLinearBitmap& picture, const ApplyStep& step) {
  const int mode = AutoColorMode(step);
  // The correction works on grey levels or on colour channels: deep greys become 8-bit
  // grey, other formats (palette colours, 32-bit) become 24-bit colour first.
  if (picture.PixelFormat == pf16bit)
    picture.SetPixelFormat(pf8bit);
  else if (picture.PixelFormat != pf24bit && !IsGreyPalette(picture))
    picture.SetPixelFormat(pf24bit);
  AutoColorCorrection(picture, mode);
}

// This operation has no check function in the table, so an unreadable map file shows up only when
// the step runs, after the picture was loaded but before the output is written.
void ColorMapFile(TLinearBitmap& picture, const ApplyStep& step) {
  TColorMap map;
  LoadMap(map, step.args[0]);
  if (picture.PixelFormat == pf8bit && !IsGreyPalette(picture)) {
    // Indices of a colour palette are no levels: map the palette's colours instead.
    for (auto& entry : *picture.Palette)
      for (auto& channel : entry) channel = map[channel];
    // The pixel indices stay as they are. Running ApplyMap as well would change which palette
    // entry a pixel refers to.
    return;
  }
  ApplyMap(map, picture, 3);
}

// The filters work on grey levels or colour channels: deep greys become 8-bit grey,
// palette colours and 32-bit pictures 24-bit colour, as the picture menus require.
void PrepareForFilter(TLinearBitmap& picture) {
  // A 16-bit picture ends as 8-bit and skips the second test. A 24-bit picture or an 8-bit one
  // with GrayPal passes through untouched, so calling this again between steps costs no quality.
  if (picture.PixelFormat == pf16bit)
    picture.SetPixelFormat(pf8bit);
  else if (picture.PixelFormat != pf24bit && !IsGreyPalette(picture))
    picture.SetPixelFormat(pf24bit);
}

// Flips, turns and resizing move whole 8- or 24-bit pixels; palettes are kept.
void PrepareForGeometry(TLinearBitmap& picture) {
  // Unlike PrepareForFilter, this leaves a colour palette alone: moving pixels doesn't calculate
  // with their values, so indices stay valid.
  if (picture.PixelFormat == pf16bit) picture.SetPixelFormat(pf8bit);
  if (picture.PixelFormat == pf32bit) picture.SetPixelFormat(pf24bit);
}

void InvertOp(TLinearBitmap& picture, const ApplyStep&) {
  // Without this step a palette picture would have its indices inverted instead of its colours.
  // The other filter operations below convert first for the same reason.
  PrepareForFilter(picture);
  Invert(picture);
}

void SmoothOp(TLinearBitmap& picture, const ApplyStep&) {
  PrepareForFilter(picture);
  Smooth(picture);
}

void SharpenOp(TLinearBitmap& picture, const ApplyStep&) {
  PrepareForFilter(picture);
  Sharpen(picture);
}

void JpegFilterOp(TLinearBitmap& picture, const ApplyStep&) {
  PrepareForFilter(picture);
  RemoveBlockEdges(picture);
}

void CheckDeInterlace(const ApplyStep& step) {
  // The comparison is exact, so "Odd" is refused. DeInterlaceOp tests only for "odd" and relies on
  // this check to keep other words from being taken as "even".
  if (step.args[0] != "even" && step.args[0] != "odd")
    throw UsageError{FmtLoadStr(sApplyBadChoice, step.args[0].c_str(), "even|odd")};
}

void DeInterlaceOp(TLinearBitmap& picture, const ApplyStep& step) {
  PrepareForFilter(picture);
  DeInterlace(picture, step.args[0] == "odd");
}

// noise [STRENGTH [SIZE [DOUBLE]]]: the noise reduction dialog's three settings.
struct NoiseSettings {
  // Used when no strength is given; LastStrength is read each time the settings are built.
  int strength = LastStrength;
  int size = 3;
  bool doubleSize = false;
};

// Each argument is optional but positional, so giving the size requires giving the strength first.
// For "noise 40 5" the result is strength 40, size 5 and no doubling.
NoiseSettings ParseNoise(const ApplyStep& step) {
  NoiseSettings settings;
  if (step.args.size() > 0)
    settings.strength = static_cast<int>(Args::Int("noise strength", step.args[0], 1, 100000));
  if (step.args.size() > 1) {
    // The range alone would let 4 and 6 through, so the parity test follows: 4 % 2 is 0 and
    // throws, 5 % 2 is 1 and passes.
    settings.size = static_cast<int>(Args::Int("noise size", step.args[1], 3, 7));
    if (settings.size % 2 == 0)
      throw UsageError{FmtLoadStr(sApplyBadChoice, step.args[1].c_str(), "3|5|7")};
  }
  if (step.args.size() > 2)
    settings.doubleSize = Args::Int("noise double size", step.args[2], 0, 1);
  return settings;
}

void CheckNoise(const ApplyStep& step) { ParseNoise(step); }

void NoiseOp(TLinearBitmap& picture, const ApplyStep& step) {
  const NoiseSettings settings = ParseNoise(step);
  PrepareForFilter(picture);
  AdaptiveSmooth(picture, settings.strength, settings.size, settings.doubleSize);
}

void MirrorOp(TLinearBitmap& picture, const ApplyStep&) {
  PrepareForGeometry(picture);
  FlipHorizontal(picture);
}

void CheckRotate(const ApplyStep& step) {
  // The converted values are dropped; the calls are made for their UsageError, so a bad angle or
  // colour is reported before the picture is read.
  Args::Double("rotate angle", step.args[0]);
  if (auto background = step.Option("background")) Args::Color("--background", *background);
}

// ANGLE in degrees, positive turns left; the background defaults to the picture's
// dominant colour, as in the rotate dialog.
void RotateOp(TLinearBitmap& picture, const ApplyStep& step) {
  const double degrees = Args::Double("rotate angle", step.args[0]);
  // Must come before DominantColor and Rotate, so that both see the reduced pixel format and the
  // background belongs to the picture that is really turned.
  PrepareForGeometry(picture);
  TColor background;
  if (auto text = step.Option("background")) {
    const uint32_t rgb = Args::Color("--background", *text);
    // Args::Color returns 0xRRGGBB while TColor keeps red in the lowest byte, so red and blue
    // change places and green stays. For example FF8000 becomes 0x0080FF.
    background = (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
  } else {
    background = DominantColor(picture);
  }
  // Rotate takes radians: 90 degrees gives 90 / 180 * pi, about 1.571.
  Rotate(picture, background, degrees / 180 * M_PI);
}

struct ResizeSettings {
  // The members have no initial values; ParseResize sets all three before returning.
  int width, height, method;
};

ResizeSettings ParseResize(const ApplyStep& step) {
  ResizeSettings settings;
  settings.width = static_cast<int>(Args::Int("resize width", step.args[0], 1, 32767));
  settings.height = static_cast<int>(Args::Int("resize height", step.args[1], 1, 32767));
  settings.method = 0;
  // Without --method the value stays 0, the same method that ResizeOp forces on colour palettes.
  // The upper bound follows kResizeMethodCount, but the usage text at the end of the file spells
  // out 0-5 by hand.
  if (auto method = step.Option("method"))
    settings.method = static_cast<int>(Args::Int("--method", *method, 0, kResizeMethodCount - 1));
  return settings;
}

void CheckResize(const ApplyStep& step) { ParseResize(step); }

void ResizeOp(TLinearBitmap& picture, const ApplyStep& step) {
  ResizeSettings settings = ParseResize(step);
  // Runs before the palette test below. A 32-bit picture becomes 24-bit, so it keeps the method
  // the user asked for.
  if (picture.PixelFormat == pf32bit) picture.SetPixelFormat(pf24bit);
  // A colour palette offers only the method that keeps indexes.
  if (picture.PixelFormat == pf8bit && !picture.IsGrayScale()) settings.method = 0;
  // Methods 2 and 3 can only enlarge. From 800 by 600 to 1000 by 500 throws because 500 is below
  // 600, while an unchanged size passes. Colour palettes were set to method 0 above and never get
  // here with 2 or 3.
  const bool wiener = settings.method == 2 || settings.method == 3;
  if (wiener && (settings.width < picture.Width || settings.height < picture.Height))
    throw Exception(LoadStr(sFilteringOnlyEnlarging));
  ResizeWithMethod(picture, settings.width, settings.height, settings.method);
}

// --- the colour mapper's presets -------------------------------------------------
// Each builds its map with the dialog's code and applies it to one plane (--plane,
// default all); grey pictures have a single plane.

int MapperPlane(const ApplyStep& step) {
  const auto name = step.Option("plane");
  if (!name) return kPlaneAll;
  static const char* const kNames[] = {"blue", "green", "red", "all", "luminance"};
  // The index in kNames is the plane number handed to the mapper, so "red" gives 2. Reordering the
  // names would silently select other channels.
  for (int i = 0; i < 5; ++i)
    if (*name == kNames[i]) return i;
  throw UsageError{FmtLoadStr(sApplyBadChoice, name->c_str(), "blue|green|red|all|luminance")};
}

// Both limits are allowed values. Args::Double has already refused NaN and infinity, which matters
// because NaN would pass both comparisons.
double RangedDouble(const std::string& what, const std::string& text, double min, double max) {
  const double v = Args::Double(what, text);
  if (v < min || v > max) {
    char low[32], high[32];
    // %g drops trailing zeros, so the message shows 0.1 and 5 instead of 0.100000 and 5.000000.
    std::snprintf(low, sizeof low, "%g", min);
    std::snprintf(high, sizeof high, "%g", max);
    throw UsageError{FmtLoadStr(sApplyValueOutside, what.c_str(), text.c_str(), low, high)};
  }
  return v;
}

// The preset's two parameters from its arguments, in the dialog's ranges.
struct PresetArgs {
  int preset;
  double param1, param2;
};

// Picks the preset by the operation's name, since seven table rows share PresetOp and CheckPreset.
// A new preset needs a branch here as well as a row, otherwise it falls through to the zero point
// at the end.
PresetArgs ParsePreset(const ApplyStep& step) {
  const std::string& n = step.name;
  // Returns argument i checked against its range, or def if it is absent. The table requires the
  // arguments of most presets, so the default takes effect for "equalize" without LEVELS, which
  // gives 256.
  const auto arg = [&](size_t i, const char* what, double min, double max, double def) {
    return i < step.args.size() ? RangedDouble(n + " " + what, step.args[i], min, max) : def;
  };
  if (n == "levels")
    return {mpBlackWhitePoint, arg(0, "black", -127, 255, 0), arg(1, "white", 0, 382, 255)};
  if (n == "gamma") return {mpGamma, arg(0, "gamma", 0.1, 5, 1), 0};
  if (n == "brightness")
    return {mpBrightnessContrast, arg(0, "brightness", -127, 127, 0),
            arg(1, "contrast", -127, 127, 0)};
  if (n == "threshold") return {mpThreshold, arg(0, "threshold", -255, 255, 127), 0};
  if (n == "equalize") return {mpEqualization, arg(0, "levels", 2, 256, 256), 0};
  if (n == "quantize") return {mpQuantizer, arg(0, "levels", 2, 256, 256), 0};
  // Reached by "zeropoint", the one remaining name in the table that uses this function.
  return {mpZeroPoint, arg(0, "zero point", 0, 255, 127), 0};
}

void CheckPreset(const ApplyStep& step) {
  ParsePreset(step);
  MapperPlane(step);
}

void PresetOp(TLinearBitmap& picture, const ApplyStep& step) {
  const PresetArgs preset = ParsePreset(step);
  const int plane = MapperPlane(step);
  // Has to precede MapperHistogram: the histogram must count the same levels that ApplyMapperMap
  // later changes, not palette indices or 16-bit values.
  PrepareForFilter(picture);
  THistogram histogram;
  MapperHistogram(picture, plane, histogram);
  TColorMap map;
  // Gives the map defined contents before the preset is built into it.
  IdentityMap(map);
  TCurvePoints points;
  BuildPresetMap(preset.preset, preset.param1, preset.param2, histogram, map, points);
  ApplyMapperMap(picture, map, plane);
}

TCurvePoints ParseCurve(const ApplyStep& step) {
  TCurvePoints points;
  for (const std::string& text : step.args) {
    // Splits at the first comma: "10,20" gives X 10 and Y 20. In "1,2,3" the Y text is "2,3",
    // which Args::Int refuses.
    const size_t comma = text.find(',');
    if (comma == std::string::npos) throw UsageError{FmtLoadStr(sApplyCurvePoint, text.c_str())};
    TCurvePoint p;
    try {
      // X may lie far outside the 0 to 255 that Y is held to, so a curve can have points beyond
      // the ends of the map.
      p.X = static_cast<int32_t>(Args::Int("curve X", text.substr(0, comma), -100000, 100000));
      p.Y = static_cast<int32_t>(Args::Int("curve Y", text.substr(comma + 1), 0, 255));
    } catch (const UsageError&) {
      // Replaces the message about one coordinate by one that shows the whole point as typed.
      throw UsageError{FmtLoadStr(sApplyCurvePoint, text.c_str())};
    }
    // X must rise strictly. Points 0,0 and 0,50 are refused, so no two neighbours share an X and
    // the distance between them is never zero.
    if (!points.empty() && p.X <= points.back().X) throw UsageError{LoadStr(sApplyCurveOrder)};
    points.push_back(p);
  }
  if (points.size() < 5)
    throw UsageError{FmtLoadStr(sApplyCurveTooFew, static_cast<int>(points.size()))};
  return points;
}

void CheckCurve(const ApplyStep& step) {
  ParseCurve(step);
  MapperPlane(step);
}

// curve X,Y X,Y ...: the curve through the points, drawn over the identity map.
void CurveOp(TLinearBitmap& picture, const ApplyStep& step) {
  const TCurvePoints points = ParseCurve(step);
  const int plane = MapperPlane(step);
  PrepareForFilter(picture);
  TColorMap map;
  IdentityMap(map);
  // Passes the index of the last point, not the count: five points give 4.
  CurveMap(map, points, static_cast<int>(points.size()) - 1);
  ApplyMapperMap(picture, map, plane);
}

// The dialog's value box checks a map function with x = 0.5, hx = 1 and count = 2.
void CheckExpression(const ApplyStep& step) {
  // Called for its UsageError only, so a wrong plane name is reported before the expression is
  // tried.
  MapperPlane(step);
  if (auto range = step.Option("range"); range && *range != "1" && *range != "255")
    throw UsageError{FmtLoadStr(sApplyBadChoice, range->c_str(), "1|255")};
  TSymbolTable& table = DefaultSymbolTable();
  // This is a setting of the default table, not of this one evaluation, and it isn't put back
  // here. ExpressionOp sets it again for its own run.
  table.ErrorOnUndefined = false;
  TTemporaryBinding x(table, "x", 0.5L), hx(table, "hx", 1.0L), count(table, "count", 2.0L);
  try {
    // A trial evaluation whose result is dropped; only an exception counts. It tests one set of
    // values, so an expression that fails just for other x still gets past this check.
    Evaluate(step.args[0], &table, true);
  } catch (const EExpressionError& e) {
    // The position is added to the message only if it is above 0; otherwise the error text stands
    // alone.
    const std::string where =
        e.Position > 0 ? FmtLoadStr(sExprErrorAt, e.what(), e.Position) : std::string(e.what());
    throw UsageError{FmtLoadStr(sApplyExpressionError, where.c_str())};
  } catch (const std::exception& e) {
    throw UsageError{FmtLoadStr(sApplyExpressionError, e.what())};
  }
}

// expression TEXT [--range 1|255]: the map function, x over 0..1 by default as with the
// dialog's "Color range [0;1]".
void ExpressionOp(TLinearBitmap& picture, const ApplyStep& step) {
  const int plane = MapperPlane(step);
  // Any value other than "1" means the 255 range. CheckExpression has already limited the option
  // to "1" and "255".
  const bool unit = step.Option("range").value_or("1") == "1";
  PrepareForFilter(picture);
  THistogram histogram;
  MapperHistogram(picture, plane, histogram);
  TColorMap map;
  IdentityMap(map);
  TSymbolTable& table = DefaultSymbolTable();
  table.ErrorOnUndefined = false;
  ExpressionMap(step.args[0], histogram, unit, map, table);
  ApplyMapperMap(picture, map, plane);
}

// Operations of the picture menus; one row each.
const ApplyOperation kOperations[] = {
    {"grayscale", 0, 0, {}, Grayscale},
    {"24bit", 0, 0, {}, To24Bit},
    {"autocolor", 1, 1, {}, AutoColor, CheckAutoColor},
    {"colormap", 1, 1, {}, ColorMapFile},
    {"invert", 0, 0, {}, InvertOp},
    {"smooth", 0, 0, {}, SmoothOp},
    {"sharpen", 0, 0, {}, SharpenOp},
    {"jpegfilter", 0, 0, {}, JpegFilterOp},
    {"deinterlace", 1, 1, {}, DeInterlaceOp, CheckDeInterlace},
    {"noise", 0, 3, {}, NoiseOp, CheckNoise},
    {"mirror", 0, 0, {}, MirrorOp},
    {"rotate", 1, 1, {"background"}, RotateOp, CheckRotate},
    {"resize", 2, 2, {"method"}, ResizeOp, CheckResize},
    {"levels", 2, 2, {"plane"}, PresetOp, CheckPreset},
    {"gamma", 1, 1, {"plane"}, PresetOp, CheckPreset},
    {"brightness", 2, 2, {"plane"}, PresetOp, CheckPreset},
    {"threshold", 1, 1, {"plane"}, PresetOp, CheckPreset},
    {"equalize", 0, 1, {"plane"}, PresetOp, CheckPreset},
    {"quantize", 1, 1, {"plane"}, PresetOp, CheckPreset},
    {"zeropoint", 1, 1, {"plane"}, PresetOp, CheckPreset},
    {"curve", 5, 1000, {"plane"}, CurveOp, CheckCurve},
    {"expression", 1, 1, {"plane", "range"}, ExpressionOp, CheckExpression},
};

// The match is exact and case matters. The pointer leads into the static table, so ParseSteps can
// store it for the later run.
const ApplyOperation* FindOperation(const std::string& name) {
  for (const auto& op : kOperations)
    if (name == op.name) return &op;
  return nullptr;
}

bool IsOption(const std::string& token) {
  // A lone "--" is no option, and neither is a negative number such as "-90", which can therefore
  // serve as an optional argument too.
  return token.size() > 2 && token.compare(0, 2, "--") == 0;
}

// Reads the tokens from left to right: a name, its arguments, then its options. In "noise 40
// mirror" the word mirror starts a new step, but in "colormap mirror" it is the required file
// name. In "mirror 5" the 5 is looked up as an operation and refused.
std::vector<std::pair<const ApplyOperation*, ApplyStep>> ParseSteps(
    const std::vector<std::string>& tokens) {
  std::vector<std::pair<const ApplyOperation*, ApplyStep>> steps;
  size_t i = 0;
  while (i < tokens.size()) {
    const ApplyOperation* op = FindOperation(tokens[i]);
    if (op == nullptr) throw UsageError{FmtLoadStr(sApplyUnknownOperation, tokens[i].c_str())};
    ApplyStep step;
    step.name = tokens[i++];
    // The first minArgs tokens are arguments whatever they look like; optional ones stop
    // at the next operation or option.
    while (static_cast<int>(step.args.size()) < op->maxArgs && i < tokens.size() &&
           (static_cast<int>(step.args.size()) < op->minArgs ||
            (!IsOption(tokens[i]) && FindOperation(tokens[i]) == nullptr)))
      step.args.push_back(tokens[i++]);
    if (static_cast<int>(step.args.size()) < op->minArgs)
      throw UsageError{FmtLoadStr(sApplyMissingArgument, step.name.c_str(), op->minArgs)};
    while (i < tokens.size() && IsOption(tokens[i])) {
      const std::string option = tokens[i].substr(2);
      if (std::find(op->valueOptions.begin(), op->valueOptions.end(), option) ==
          op->valueOptions.end())
        throw UsageError{FmtLoadStr(sApplyUnknownOption, step.name.c_str(), tokens[i].c_str())};
      if (i + 1 >= tokens.size())
        throw UsageError{FmtLoadStr(sApplyOptionNeedsValue, tokens[i].c_str())};
      // The next token is the value whatever it looks like, even an operation name. Repeats are
      // all stored, and ApplyStep::Option picks the last.
      step.options.emplace_back(option, tokens[i + 1]);
      i += 2;
    }
    // Comes after the option loop because checks such as CheckResize read options too. It must
    // also stay before the move below, which empties step.
    if (op->check != nullptr) op->check(step);
    steps.emplace_back(op, std::move(step));
  }
  return steps;
}

int RunApply(const std::vector<std::string>& args) {
  if (args.size() < 2) throw UsageError{LoadStr(sApplyMissingFiles)};
  if (args.size() < 3) throw UsageError{LoadStr(sApplyNoOperation)};
  const std::string& input = args[0];
  const std::string& output = args[1];
  // Every operation is checked before the picture is read, so a typo costs nothing.
  const auto steps = ParseSteps(std::vector<std::string>(args.begin() + 2, args.end()));

  // Comes before the first file access so that LoadFromFile and SaveToFile find the formats
  // registered.
  RegisterBuiltinLoaders();
  TLinearBitmap picture;
  picture.LoadFromFile(input);
  // Each step changes the same picture in place, so order counts and a format change made by one
  // step is what the next one sees.
  for (const auto& [op, step] : steps) op->run(picture, step);
  // Reached only if no step threw, so a failing operation leaves the output file unwritten.
  picture.SaveToFile(output);
  return 0;
}

// Building this static object registers the command; nothing else refers to it by name.
const CommandRegistration kRegistration({
    "apply",
    "INPUT OUTPUT OPERATION [ARGS]... [OPERATION [ARGS]...]...",
    "Changes a picture with one or more operations in a row: grayscale, 24bit, "
    "autocolor 0|1|2, colormap FILE.col, invert, smooth, sharpen, jpegfilter, "
    "deinterlace even|odd, noise [STRENGTH [3|5|7 [0|1]]], mirror, "
    "rotate DEGREES [--background RRGGBB], resize W H [--method 0-5]; the colour mapper's "
    "presets levels BLACK WHITE, gamma G, brightness B C, threshold T, equalize [LEVELS], "
    "quantize LEVELS, zeropoint Z, curve X,Y X,Y X,Y X,Y X,Y..., expression TEXT "
    "[--range 1|255], each with [--plane blue|green|red|all|luminance]",
    RunApply,
});

}  // namespace

}  // namespace tweenix::cli
