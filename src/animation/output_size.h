#pragma once

#include <memory>
#include <string>
#include <vector>

#include "animation/frame_export.h"
#include "animation/frame_renderer.h"
#include "foundation/linear_bitmap.h"
#include "project/anim_def.h"

namespace tweenix {

// The frame size an export writes: the pictures' own (0 x 0), or a box the frame is fitted
// into keeping its aspect. Enlarge false only ever reduces (a smaller frame stays as it is).
struct TOutputSize {
  int Width = 0;
  int Height = 0;
  bool Enlarge = true;
  bool PicturesSize() const { return Width <= 0 || Height <= 0; }
  friend bool operator==(const TOutputSize&, const TOutputSize&) = default;
};

// The sizes the export dialog offers, "Pictures' size" first.
const std::vector<TOutputSize>& OutputSizePresets();

// "1920x1080" (or "1920X1080"); false for anything else or a side outside 1 to 32768.
bool ParseOutputSize(const std::string& Text, int& Width, int& Height);

// Width x Height scaled to fit inside BoxWidth x BoxHeight, the aspect kept to the nearest
// pixel; Even makes both sides even (at least 2), as 4:2:0 video needs. Without Enlarge a
// frame that already fits keeps its size (made even where asked).
TFrameSize FitFrame(int Width, int Height, int BoxWidth, int BoxHeight, bool Even,
                    bool Enlarge = true);

// What an export of a Width x Height frame to Size writes (Width x Height itself at the
// pictures' size).
TFrameSize OutputFrameSize(int Width, int Height, const TOutputSize& Size, bool Even);

// Every pair's Image coordinates (1 or 2) moved from a picture of From's size onto one of
// To's: each point goes to the pixel that holds its pixel's centre, so corners stay corners.
void MovePoints(TAnimDef& AnimDef, int Image, TFrameSize From, TFrameSize To);

// A run drawn directly at a smaller (or larger) size: both pictures resampled once with the
// program's interpolating resize and every point moved with its picture, so the frames
// are never drawn at full size. A and B point at Picture1 and Picture2 (the same picture
// for a run of one).
struct TScaledRun {
  TAnimDef AnimDef;
  TLinearBitmap Picture1;
  TLinearBitmap Picture2;
  const TLinearBitmap* A = nullptr;
  const TLinearBitmap* B = nullptr;
  TFrameSize Frame;  // the frame size to open the export with
};

// The run for Output when the frame A, B and AnimDef make (Frame, widened to A) is to be
// written at Output; null when Output is that size already, so the run is the same as it
// always was.
std::unique_ptr<TScaledRun> ScaleRun(const TAnimDef& AnimDef, const TLinearBitmap& A,
                                     const TLinearBitmap& B, TFrameSize Frame, TFrameSize Output);

// A reason to ask before an export is written, with the size that avoids it.
enum TExportSizeWarning { ewNone, ewVideoTooLarge, ewGifTooWide, ewGifTooLarge };
struct TExportSizeCheck {
  TExportSizeWarning Warning = ewNone;
  TFrameSize Suggested;
  double EstimatedMB = 0;  // GIF only: the file size expected
};

// H.264 frames above this are beyond what common players decode.
constexpr int kVideoPlayableWidth = 4096;
constexpr int kVideoPlayableHeight = 2304;
// GIF frames whose longer side is above this, or a GIF expected above kGifLargestMB.
constexpr int kGifLongestSide = 1280;
constexpr double kGifLargestMB = 100;
// What a GIF frame of photographs takes, in bytes per pixel (measured on phone photos).
constexpr double kGifBytesPerPixel = 0.7;

// Whether Frames frames of Width x Height written as Kind to FileName with Codec (a
// video codec code; empty: the file type's default) deserve a warning, and the size
// offered instead.
TExportSizeCheck CheckExportSize(TExportKind Kind, const std::string& FileName,
                                 const std::string& Codec, int Width, int Height, int Frames);

}  // namespace tweenix
