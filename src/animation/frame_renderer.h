#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "animation/timing_curves.h"
#include "animation/vector_spans.h"
#include "foundation/linear_bitmap.h"
#include "foundation/worker_pool.h"
#include "project/anim_def.h"

namespace tweenix {

// The light grey of dialog backgrounds, used where no triangle covers the frame.
constexpr TColor DefaultFrameBackground = 0xF0F0F0;

// One point of one frame: column (not rounded) and row in the render buffer, and the
// source pair whose coordinates are sampled there.
struct TFrameVertex {
  double X = 0;
  int32_t Y = 0;
  const TPointPair* Source = nullptr;
};

// The integer mix of one frame. Short runs: sample a of A and b of B give
// BySum[WeightA[a] + WeightB[b]]; long runs, whose sum table would outgrow a table of all
// sample pairs, read ByPair[256 a + b] instead.
struct TMixTables {
  std::array<int32_t, 256> WeightA{};
  std::array<int32_t, 256> WeightB{};
  std::vector<uint8_t> BySum;
  std::vector<uint8_t> ByPair;
};

struct TTriangleWalk;

// Computes the frames of a morph or warp: moves the mesh part of the way between its two
// layouts, warps pictures A (image 1) and B (image 2) onto it triangle by triangle and
// mixes them by the frame's weight. Frame LastFrame shows A's layout and colours, frame 0
// B's. A and B are both 8-bit grey or both 24-bit; a warp passes one picture as both.
// The size of every frame of a project: 1 + the largest coordinate of any pair in either
// picture (1 x 1 without pairs).
struct TFrameSize {
  int32_t Width = 1;
  int32_t Height = 1;
};
TFrameSize FrameSizeOf(const TAnimDef& AnimDef);

class TFrameRenderer {
 public:
  explicit TFrameRenderer(TColor Background = DefaultFrameBackground);
  ~TFrameRenderer();
  TFrameRenderer(const TFrameRenderer&) = delete;
  TFrameRenderer& operator=(const TFrameRenderer&) = delete;

  // Frame count, size, buffers (filled with the background), source pairs and the start
  // frame. Test is the 100-step test slider.
  // A and B must outlive the run and match the project's points and mesh; the points
  // are checked against the pictures; a frame count below 2 and an animation type
  // outside 0 to 5 are refused.
  void PrepareFrames(const TAnimDef& AnimDef, const TLinearBitmap& A, const TLinearBitmap& B,
                     bool Test);
  // Brings the frame buffer up to date for CurrentFrame.
  void RenderFrame();
  // Frees the tables and buffers at the end of a run.
  void Release();

  int LastFrame = 0;
  int CurrentFrame = 0;    // the frame to show; starts at StartFrame
  int RenderedFrame = -1;  // the frame in FrameBuffer
  int StartCopyFrame = -1;
  int EndCopyFrame = -1;
  int StartFrame = 0;  // where the animation type begins
  int Step = 1;        // +1 or -1
  bool SameSize = false;
  bool Antialias = false;
  double ScaleX = 1;
  double ScaleY = 1;
  // Horizontal bands drawn in parallel; the frame is the same for any count.
  int Threads = 1;
  // Vector spans where the processor has them; false forces the plain code. VectorWidth
  // caps their width in bits (512 or 256). The frames are the same either way.
  bool Vector = true;
  int VectorWidth = 512;
  // Antialias draws into rings of two render rows, reduced as they are done, and writes
  // the whole render buffer only where it must keep uncovered pixels; false draws into the
  // whole buffer. The frames are the same either way, and it may change between frames.
  bool Rings = true;
  TColor Background;
  // From the project: rqSmooth draws through its own sampler, rqExact as always.
  int Quality = rqExact;

  bool Prepared() const { return FrameBuffer_ != nullptr; }
  // 24-bit W x H, rows top-down.
  const TLinearBitmap& FrameBuffer() const { return *FrameBuffer_; }
  // Where the triangles are drawn: the frame itself, or with antialias a buffer of twice
  // its size (8-bit for grey pictures, 24-bit otherwise).
  int RenderWidth() const { return RenderWidth_; }
  int RenderHeight() const { return RenderHeight_; }
  // Point (1-based) in Frame. Computed on demand: any frame count the project holds
  // costs the same memory.
  TFrameVertex Vertex(int Frame, int Point) const;
  // How far each frame has come, by the project's timing curves.
  const TFrameTiming& Timing() const { return Timing_; }
  const TPointPair& SourcePair(int Point) const {
    return SourcePairs_[static_cast<size_t>(Point - 1)];
  }

 private:
  // Whether this run's frames can be drawn by the vector spans (and Vector asks for them).
  bool UsesVectorSpans() const;
  void RenderAntialiased();
  void MakeRenderBuffer();
  // Brings every row of the render buffer up to date (see RowFrame_).
  void SyncRenderBuffer();
  // The triangles' walks of Frame, in mesh order.
  std::vector<TTriangleWalk> MeshWalks(int Frame) const;
  // What drawing rows of an earlier frame again needs: its walks in mesh order and the
  // vector spans with its weights, made once for each frame in turn.
  struct TRowRedraw {
    int Frame = -1;
    std::vector<TTriangleWalk> Walks;
    std::optional<TVectorSpans> Spans;
    void Start(const TFrameRenderer& R, int NewFrame);
  };
  // Render row Row of Redraw's frame, as the vector spans draw it.
  void DrawRowOf(TRowRedraw& Redraw, int Row, uint8_t* Out) const;
  // Draws CurrentFrame's triangles; Ring: through rings of render rows (antialias only).
  void DrawFrame(bool Ring);
  // Render rows [RowFrom, RowTo) of the triangles' Walks; with antialias also their
  // frame rows.
  void DrawBand(const std::vector<TTriangleWalk>& Walks, int RowFrom, int RowTo, bool Ring);
  void ReduceRow(const uint8_t* R0, const uint8_t* R1, int Y);
  // One render row of background.
  void FillRow(uint8_t* Row, int Pixels, bool Narrow) const;
  void CopyPicture(const TLinearBitmap& Picture);
  void FillBackground(TLinearBitmap& Buffer);
  void PrepareMix();
  void RenderSmooth();

  std::unique_ptr<TLinearBitmap> FrameBuffer_;
  // The whole antialias render buffer, where it is needed.
  std::unique_ptr<TLinearBitmap> OwnRenderBuffer_;
  int RenderWidth_ = 0, RenderHeight_ = 0;
  TPixelFormat RenderFormat_ = pf24bit;
  const TLinearBitmap* A_ = nullptr;
  const TLinearBitmap* B_ = nullptr;
  bool Grey_ = false;
  TFrameTiming Timing_;
  bool VectorFrame_ = false;             // this frame is drawn by the vector spans
  std::vector<TPointPair> Pairs_;        // the project's own pairs: they move the mesh
  std::vector<TPointPair> SourcePairs_;  // where the pictures are sampled
  // Where the whole antialias render buffer is kept: for each row, -1 if the buffer holds
  // it, else the frame whose drawing covered all of it and is its content.
  std::vector<int> RowFrame_;
  // Whether each render row had columns no triangle covered when last looked at; such
  // rows are looked at again in turns, every sixteenth frame, LookAgain_ counting frames.
  std::vector<uint8_t> RowGaps_;
  unsigned LookAgain_ = 0;
  std::vector<TTriangle> Triangles_;
  std::vector<const uint8_t*> RowsA_, RowsB_;
  std::vector<uint8_t*> RenderRows_;
  TMixTables Mix_;
  std::unique_ptr<TWorkerPool> Pool_;  // the drawing threads beside the caller's
};

// v to the nearest integer, halves to the even neighbour. Adding and removing 1.5 * 2^52
// lets the FPU's round-to-nearest-even mode do it, far cheaper than a library call per
// sample (valid for |v| < 2^31).
constexpr double kNearestMagic = 6755399441055744.0;
inline int NearestInt(double v) { return static_cast<int>((v + kNearestMagic) - kNearestMagic); }

// One frame row from render rows R0 and R1 of twice its width (one byte a pixel where
// NarrowRender), as below.
void ReduceAntialiasRow(const uint8_t* R0, const uint8_t* R1, uint8_t* Out, int Width,
                        bool NarrowRender, bool Grey, int VectorBits);

// Frame rows [RowFrom, RowTo) from a render buffer of twice the size: each pixel is the
// rounded mean of its 2 x 2 block, per byte; Grey averages the first byte only and writes
// it to all three. A grey render buffer (8-bit) holds just that byte. VectorBits caps the
// vector width where the processor has it (512 or 256; 0 for the plain code).
void ReduceAntialias(const TLinearBitmap& Render, TLinearBitmap& Frame, bool Grey, int RowFrom,
                     int RowTo, int VectorBits = 512);

// nearest((B * (LastFrame - Frame) + A * Frame) / LastFrame) with an integer sum.
uint8_t MixSamples(int SampleA, int SampleB, int Frame, int LastFrame);

}  // namespace tweenix
