#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/linear_bitmap.h"

namespace tweenix {

// The widest vectors this processor draws spans with: 512 (AVX-512 with byte operations),
// 256 (AVX2) or 0 (none, or TWEENIX_PLAIN_RENDER set in the environment, which forces the
// plain code, to compare the two).
int VectorSpansWidth();
// VectorSpansWidth() >= 256.
bool VectorSpansAvailable();

// One span to draw: pixels [0, Count) at Out whose source coordinates (X1, Y1, X2, Y2)
// start at Start and advance by Step per pixel.
struct TSpanJob {
  uint8_t* Out;
  int Count;
  double Start[4];
  double Step[4];
};

// What one drawing thread needs to draw spans with AVX2 or AVX-512: both pictures as base and row
// length (each row length and coordinate below 32768, so an offset is one 16-bit
// multiply-add), the frame's weights, and scratch for the samples of queued spans.
class TVectorSpans {
 public:
  TVectorSpans(const TLinearBitmap& A, const TLinearBitmap& B, int Frame, int LastFrame);

  // Queues a span; nothing is written until Flush.
  void Add(uint8_t* Out, int Count, const double* Start, const double* Step);
  // The same for a span from From to To: Step is (To - From) / (Count - 1), or 0 for one
  // pixel.
  void AddBetween(uint8_t* Out, int Count, const double* From, const double* To);
  // Draws the queued spans with the same additions, roundings and mix as the plain
  // drawing; where spans overlap, the one queued later wins, as if drawn one by one.
  void Flush();
  // For the spans queued since the last Fetch or Flush, fetches the source lines a few rows
  // further down each span's path ahead, that row and the Rows - 1 below it: a caller that
  // draws several rows per source row asks once, and one that fetches every few rows asks
  // for as many.
  void Fetch(int Rows);
  bool Empty() const { return Jobs_.empty(); }
  // Add and Flush.
  void Draw(uint8_t* Out, int Count, const double* Start, const double* Step);

  const uint8_t* A;
  const uint8_t* B;
  int StrideA, StrideB;
  bool Grey;
  int WeightA, WeightB;  // Frame, LastFrame - Frame
  int LastFrame;
  // Vector width in bits, VectorSpansWidth() unless lowered (to 256) to compare the two.
  int Width;
  // Grey samples are written as one byte each (a grey render buffer), not three.
  bool Narrow;

 private:
  std::vector<TSpanJob> Jobs_;
  size_t Fetched_ = 0;                  // queued spans whose source lines are fetched
  std::vector<int32_t> At_;             // where each queued span's samples begin in the scratch
  std::unique_ptr<uint8_t[]> Samples_;  // A's samples, then B's at a fixed distance
};

// Frame pixels [0, n) of one row from render rows R0 and R1 of twice its width, each the
// rounded mean of its 2 x 2 block as the plain reduction does; returns n (a multiple of 8
// short of the row's end, which the caller finishes). Bits caps the vector width (512 or
// 256). Needs VectorSpansAvailable().
int ReduceRowVector(const uint8_t* R0, const uint8_t* R1, uint8_t* Out, int Width, bool Grey,
                    int Bits = 512);

// The same from grey render rows (one byte a pixel) into a 24-bit frame row.
int ReduceRowVectorNarrow(const uint8_t* R0, const uint8_t* R1, uint8_t* Out, int Width);

// Whether pictures of these sizes and this frame count fit the vector spans.
bool VectorSpansFit(int WidthA, int HeightA, int WidthB, int HeightB, bool Grey, int LastFrame);

}  // namespace tweenix
